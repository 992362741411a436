#include "engine/base/units.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>

#include "engine/base/format.h"
#include "engine/base/report.h"

namespace karvo {

namespace {

// Bytes asked of the system in one read of a file opened for reading, and
// the buffer of a file opened for writing.
constexpr std::size_t kBlock = 64 * 1024;

// The longest record any file of the engine may hold. A data line is short
// (a few hundred characters at most); a longer one is refused before it is
// held whole, so that a file without line ends (or a device that never
// ends) cannot take the memory.
constexpr std::size_t kMaxRecord = std::size_t{1} << 20;

// A record longer than kMaxRecord: a data error naming the file and the
// record's number.
[[noreturn]] void record_too_long(const std::string& path, std::int64_t number) {
  const std::string text = "KARVO: Line " + std::to_string(number) + " of " +
                           (path.empty() ? std::string("the console input") : "file " + path) +
                           " is longer than " + std::to_string(kMaxRecord) + " characters";
  say({std::string_view(text)});
  karvo_quit("READ", 0);
}

// A record of n characters (its line feed excluded) within the bound, a
// trailing carriage return not counted.
bool record_fits(const char* p, std::size_t n) {
  if (n > 0 && p[n - 1] == '\r') --n;
  return n <= kMaxRecord;
}

// std::getline with the record bound: false at the end of the stream (or on
// a failed read) before any character; a record beyond the bound stops the
// run.
bool bounded_getline(std::istream& in, std::string& line, const std::string& path, std::int64_t number) {
  line.clear();
  std::streambuf* b = in.rdbuf();
  if (b == nullptr || !in.good()) {
    in.setstate(std::ios::failbit);
    return false;
  }
  bool any = false;
  while (true) {
    const std::istream::int_type c = b->sbumpc();
    if (std::istream::traits_type::eq_int_type(c, std::istream::traits_type::eof())) {
      in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
      return any;
    }
    any = true;
    const char ch = std::istream::traits_type::to_char_type(c);
    if (ch == '\n') break;
    // One character beyond the bound is held for a carriage return, which
    // the caller drops.
    if (line.size() > kMaxRecord) record_too_long(path, number);
    line.push_back(ch);
  }
  if (!record_fits(line.data(), line.size())) record_too_long(path, number);
  return true;
}

std::map<integer, std::unique_ptr<Unit>>& unit_table() {
  // The units of the process. Not a table of the data model: a unit is an
  // open file handle, which no snapshot could hold.
  static std::map<integer, std::unique_ptr<Unit>> table;
  return table;
}

}  // namespace

bool Unit::open(const std::string& path, Access access) {
  close();
  if (access == Access::kRead) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    fd_ = fd;
    path_ = path;
    buf_.reserve(kBlock);
    return true;
  }
  std::ios::openmode mode = std::ios::binary;
  switch (access) {
    case Access::kRead:
      mode |= std::ios::in;
      break;
    case Access::kWrite:
      mode |= std::ios::out | std::ios::trunc;
      break;
    case Access::kReadWrite:
      mode |= std::ios::in | std::ios::out;
      break;
  }
  auto f = std::make_unique<std::fstream>();
  if (access == Access::kWrite) {
    // Files written row by row (the output channel files) go out in large
    // blocks: fewer system calls than with the stream's own small buffer.
    if (!write_buffer_) write_buffer_ = std::make_unique<char[]>(kBlock);
    f->rdbuf()->pubsetbuf(write_buffer_.get(), static_cast<std::streamsize>(kBlock));
  }
  f->open(path, mode);
  if (!f->is_open() && access == Access::kReadWrite) {
    // Create the file, then open it for both directions.
    { std::ofstream create(path, std::ios::binary | std::ios::app); }
    f = std::make_unique<std::fstream>(path, mode);
  }
  if (!f->is_open()) return false;
  file_ = std::move(f);
  path_ = path;
  writing_ = access == Access::kWrite;
  return true;
}

void Unit::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buf_.clear();
  next_ = 0;
  last_ = 0;
  at_end_ = false;
  failed_ = false;
  if (file_) file_->close();
  file_.reset();
  in_ = nullptr;
  out_ = nullptr;
  path_.clear();
  last_pos_ = -1;
  last_line_.clear();
  have_last_ = false;
  pushed_back_ = false;
  writing_ = false;
  records_ = 0;
}

bool Unit::close_checked() {
  bool ok = true;
  if (out_ != nullptr) ok = static_cast<bool>(out_->flush());
  if (file_) {
    file_->close();
    ok = !file_->fail();
  }
  if (fd_ >= 0) {
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
  }
  close();
  return ok;
}

void Unit::bind(std::istream* in, std::ostream* out) {
  close();
  in_ = in;
  out_ = out;
}

bool Unit::read_record(std::string& line) {
  line.clear();
  read_failed_ = false;
  if (in_ != nullptr) {
    if (pushed_back_) {
      pushed_back_ = false;
      line = last_line_;
      ++records_;
      return true;
    }
    if (!bounded_getline(*in_, line, path_, records_ + 1)) {
      read_failed_ = in_->bad();
      line.clear();
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    last_line_ = line;
    have_last_ = true;
    ++records_;
    return true;
  }
  if (fd_ >= 0) return read_buffered(line);
  if (!file_) {
    read_failed_ = true;  // no file is open on the unit
    return false;
  }
  if (writing_) {
    file_->flush();
    writing_ = false;
  }
  file_->clear(file_->rdstate() & ~std::ios::failbit);
  const std::streampos pos = file_->tellg();
  if (!bounded_getline(*file_, line, path_, records_ + 1)) {
    read_failed_ = file_->bad();
    line.clear();
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  last_pos_ = pos;
  have_last_ = true;
  ++records_;
  return true;
}

bool Unit::fill() {
  // Drop what lies before the last record read: stepping back reaches no
  // further than that.
  const std::size_t keep_from = std::min(last_, next_);
  if (keep_from > 0) {
    buf_.erase(0, keep_from);
    last_ -= keep_from;
    next_ -= keep_from;
  }
  const std::size_t old = buf_.size();
  buf_.resize(old + kBlock);
  ssize_t n;
  do {
    n = ::read(fd_, buf_.data() + old, kBlock);
  } while (n < 0 && errno == EINTR);
  buf_.resize(old + static_cast<std::size_t>(n > 0 ? n : 0));
  if (n < 0) failed_ = true;
  if (n <= 0) at_end_ = true;
  return n > 0;
}

bool Unit::read_buffered(std::string& line) {
  std::size_t scan = next_;
  while (true) {
    const void* nl = scan < buf_.size() ? std::memchr(buf_.data() + scan, '\n', buf_.size() - scan) : nullptr;
    if (nl != nullptr) {
      const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data());
      if (!record_fits(buf_.data() + next_, end - next_)) record_too_long(path_, records_ + 1);
      line.assign(buf_, next_, end - next_);
      last_ = next_;
      next_ = end + 1;
      break;
    }
    if (at_end_) {
      if (next_ >= buf_.size() || failed_) {
        // The end of the file (or a failed read): no record.
        read_failed_ = failed_;
        line.clear();
        return false;
      }
      // A last record without a line feed.
      if (!record_fits(buf_.data() + next_, buf_.size() - next_)) record_too_long(path_, records_ + 1);
      line.assign(buf_, next_, std::string::npos);
      last_ = next_;
      next_ = buf_.size();
      break;
    }
    const std::size_t scanned = buf_.size() - next_;
    // The record so far already passes the bound: no more of it is held.
    if (scanned > kMaxRecord + 1) record_too_long(path_, records_ + 1);
    fill();
    scan = next_ + scanned;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  have_last_ = true;
  ++records_;
  return true;
}

bool Unit::backspace() {
  if (!have_last_) return false;
  have_last_ = false;
  if (in_ != nullptr) {
    pushed_back_ = true;
    --records_;
    return true;
  }
  if (fd_ >= 0) {
    next_ = last_;
    --records_;
    return true;
  }
  if (!file_ || last_pos_ == std::streampos(-1)) return false;
  file_->clear();
  file_->seekg(last_pos_);
  --records_;
  return static_cast<bool>(*file_);
}

bool Unit::write_record(std::string_view line) {
  if (out_ != nullptr) {
    out_->write(line.data(), static_cast<std::streamsize>(line.size()));
    out_->put('\n');
    return static_cast<bool>(*out_);
  }
  if (!file_) return false;
  writing_ = true;
  file_->write(line.data(), static_cast<std::streamsize>(line.size()));
  file_->put('\n');
  have_last_ = false;
  return static_cast<bool>(*file_);
}

bool Unit::write_records(std::string_view text) {
  if (out_ != nullptr) {
    out_->write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(*out_);
  }
  if (!file_ || !*file_) return false;
  writing_ = true;
  // Straight into the file's buffer, as the stream's write does it, less
  // its per-call checks (no tied stream, no format state).
  const auto n = static_cast<std::streamsize>(text.size());
  if (file_->rdbuf()->sputn(text.data(), n) != n) file_->setstate(std::ios::badbit);
  have_last_ = false;
  return static_cast<bool>(*file_);
}

bool Unit::write_text(std::string_view text) {
  std::ostream* o = out_ != nullptr ? out_ : file_.get();
  if (o == nullptr) return false;
  o->write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(*o);
}

bool Unit::flush() {
  if (out_ != nullptr) return static_cast<bool>(out_->flush());
  if (file_) return static_cast<bool>(file_->flush());
  return true;
}

bool Unit::rewind() {
  if (fd_ >= 0) {
    have_last_ = false;
    records_ = 0;
    buf_.clear();
    next_ = 0;
    last_ = 0;
    at_end_ = false;
    failed_ = false;
    return ::lseek(fd_, 0, SEEK_SET) == 0;
  }
  if (!file_) return false;
  file_->clear();
  file_->seekg(0);
  file_->seekp(0);
  have_last_ = false;
  records_ = 0;
  return static_cast<bool>(*file_);
}

Unit& unit(integer n) {
  auto& t = unit_table();
  auto it = t.find(n);
  if (it == t.end()) {
    it = t.emplace(n, std::make_unique<Unit>()).first;
    if (n == 5) it->second->bind(&std::cin, nullptr);
    if (n == 6) it->second->bind(nullptr, &std::cout);
  }
  return *it->second;
}

void bind_console(std::istream& in, std::ostream& out) {
  unit(5).bind(&in, nullptr);
  unit(6).bind(nullptr, &out);
}

void reset_units() {
  auto& t = unit_table();
  for (auto& [n, u] : t) u->close();
  t.clear();
}

std::string file_path(std::string_view name) {
  std::string p(name.substr(0, name.find_last_not_of(' ') + 1));
  if (name.find_last_not_of(' ') == std::string_view::npos) p.clear();
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

}  // namespace karvo
