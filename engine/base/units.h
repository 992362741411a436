// Input and output units.
//
// A Unit is one sequential text file, or the console: read_record() takes
// the next line without its line feed (and one trailing carriage return),
// backspace() steps back over the last record read, write_record() writes a
// line. A file opened for reading is read through the unit's own buffer, in
// large blocks: taking a record, stepping back over it or rewinding costs no
// system call of its own; a file opened for writing goes out in blocks of
// the same size (flushed when it is closed). Units 5 and 6 are console input and output; they are bound to
// streams that tests can replace, and every line meant for the console goes
// through unit 6 so that lines keep their order. Standard error stays apart.
#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "engine/base/types.h"

namespace karvo {

class Unit {
 public:
  enum class Access { kRead, kWrite, kReadWrite };

  Unit() = default;
  ~Unit() { close(); }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  // Opens a file. kWrite creates or truncates, kReadWrite opens or creates
  // without truncating and positions at the start. Returns false (the unit
  // stays closed) when the file cannot be opened.
  bool open(const std::string& path, Access access);
  void close();
  // Closes the unit; false when the file's last writes or its close failed.
  bool close_checked();
  bool is_open() const { return fd_ >= 0 || file_ != nullptr || in_ != nullptr || out_ != nullptr; }
  bool is_console() const { return in_ != nullptr || out_ != nullptr; }
  const std::string& path() const { return path_; }

  // Next record; false at the end of the file or on a failed read (line
  // left empty); read_failed() then tells the two apart.
  bool read_record(std::string& line);
  bool read_failed() const { return read_failed_; }
  // Steps back over the last record read; false when there is none.
  bool backspace();
  // Records taken since the unit was opened (or rewound), less those
  // stepped back over: where the next read starts.
  std::int64_t records_read() const { return records_; }
  // Writes one record; false on a write error.
  bool write_record(std::string_view line);
  // Writes records already ended by line feeds, in one write.
  bool write_records(std::string_view text);
  // Writes text without ending the record (console prompts).
  bool write_text(std::string_view text);
  bool flush();
  // Positions a file at its start.
  bool rewind();

  // Binds the unit to console streams (either may be null).
  void bind(std::istream* in, std::ostream* out);

 private:
  // Takes the next record of a file opened for reading from the buffer.
  bool read_buffered(std::string& line);
  // Appends the next block of the file to the buffer; false at its end or
  // on a failed read (read_failed_ set).
  bool fill();

  // The buffer of a file opened for writing (kept for the next file; it
  // outlives the stream that uses it, declared before it).
  std::unique_ptr<char[]> write_buffer_;
  std::unique_ptr<std::fstream> file_;
  // A file opened for reading: its descriptor and the buffered text from
  // the start of the last record read (or further back) onwards.
  int fd_ = -1;
  std::string buf_;
  std::size_t next_ = 0;   // where the next record starts in buf_
  std::size_t last_ = 0;   // where the last record read starts in buf_
  bool at_end_ = false;    // the file has no further block
  bool failed_ = false;    // a read of the file failed
  std::istream* in_ = nullptr;
  std::ostream* out_ = nullptr;
  std::string path_;
  // Position of the start of the last record read (files), or that record
  // (console input), for one-record backspace.
  std::streampos last_pos_ = -1;
  std::string last_line_;
  bool have_last_ = false;
  bool pushed_back_ = false;
  bool writing_ = false;
  bool read_failed_ = false;  // the last read failed for another reason than the end
  std::int64_t records_ = 0;
};

// The unit with number n (created closed on first use).
Unit& unit(integer n);

// Binds units 5 and 6 to the given streams (the process's console by default).
void bind_console(std::istream& in, std::ostream& out);

// Closes every unit and binds 5 and 6 to the process's console again.
void reset_units();

// The file name as the engine uses it: trailing blanks dropped and "\"
// turned into "/" (no case folding).
std::string file_path(std::string_view name);

}  // namespace karvo
