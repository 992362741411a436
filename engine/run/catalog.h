// The message catalogue: the fixed texts of the messages that the engine
// reports to the front end, addressed by table and number (code = table x
// 1000 + number).
//
// The catalogue data msg_karvo is a static array of tables ending with a
// null entry; entry 0 names the catalogue ("karvo"). Each table is a static
// array of texts ending with a null entry; its entry 0 is the table's name
// and entries 1..n the texts of messages 1..n (some are empty, which keeps
// the numbering). Texts hold literal characters and placeholders, read by
// the message formatter (msg_format.h).
#pragma once

#include <memory>

#include "engine/base/types.h"

namespace karvo {

using CatalogTable = const char* const*;

// The catalogue data: six tables, "general", "data_errs", "warnings",
// "multirun", "runinfo" and "csmf".
extern const CatalogTable msg_karvo[];

class Catalog {
 public:
  explicit Catalog(const CatalogTable* tables);
  ~Catalog() = default;
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  // The text of (table, number), null outside 1..count and 1..counts[table].
  const char* GetText(integer table, integer number) const;
  const char* GetDefaultText(integer table, integer number) const;

  integer count() const { return count_; }
  integer count(integer table) const { return table >= 1 && table <= count_ ? counts_[table] : 0; }
  // The table's name (entry 0), null outside 1..count.
  const char* name(integer table) const;

 private:
  const CatalogTable* tables_;
  integer count_ = 0;
  std::unique_ptr<integer[]> counts_;  // counts_[t], t = 1..count_
};

// The catalogue of the front-end start, created by the start-up layer
// before the front-end link and deleted after the exit handshake; null in
// standalone mode.
inline Catalog* catKARVO = nullptr;

}  // namespace karvo
