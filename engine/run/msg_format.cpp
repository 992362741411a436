#include "engine/base/msg_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/abnormal_stop.h"
#include "engine/base/units.h"
#include "engine/link/exchange.h"
#include "engine/run/catalog.h"

namespace karvo {

namespace {

constexpr std::size_t content_limit = 31;   // characters of a placeholder's content
constexpr std::size_t text_value_limit = 255;

// One placeholder of a text, split into its parts.
struct Placeholder {
  int position = 0;          // 1..9, or 0 when none is given
  std::string content;       // from the type letter on
  char type = '\0';
  int size = 0;
  std::string conversion;    // the printf conversion, or empty
};

Placeholder parse(std::string_view inside) {
  Placeholder p;
  inside = inside.substr(0, content_limit);
  std::size_t i = 0;
  if (i < inside.size() && inside[i] >= '1' && inside[i] <= '9') p.position = inside[i++] - '0';
  p.content = std::string(inside.substr(i));
  if (i < inside.size()) p.type = inside[i++];
  while (i < inside.size() && inside[i] >= '0' && inside[i] <= '9') {
    if (p.size < 100000) p.size = p.size * 10 + (inside[i] - '0');
    ++i;
  }
  p.conversion = std::string(inside.substr(i));
  return p;
}

// Walks a text: literal characters and "[[" go to on_char, placeholders to
// on_placeholder (with whether the closing "]" was found). on_placeholder
// returns false to stop the walk.
template <class OnChar, class OnPlaceholder>
void walk(const char* text, OnChar on_char, OnPlaceholder on_placeholder) {
  const std::string_view t(text);
  std::size_t i = 0;
  while (i < t.size()) {
    if (t[i] != '[') {
      on_char(t[i]);
      ++i;
      continue;
    }
    if (i + 1 < t.size() && t[i + 1] == '[') {
      on_char('[');
      i += 2;
      continue;
    }
    const std::size_t close = t.find(']', i + 1);
    const bool closed = close != std::string_view::npos;
    const std::size_t end = closed ? close : t.size();
    if (!on_placeholder(parse(t.substr(i + 1, end - i - 1)), closed)) return;
    i = closed ? close + 1 : t.size();
  }
}

// The number of placeholders of a text: every "[" not followed by "[".
std::size_t count_placeholders(const char* text) {
  std::size_t n = 0;
  walk(text, [](char) {}, [&](const Placeholder&, bool) {
    ++n;
    return true;
  });
  return n;
}

// A text value: with a size n > 0, up to a zero byte or n characters, and
// without trailing blanks unless a zero byte ended it; else up to the zero
// byte. At most 255 characters.
std::string text_value(std::string_view v, int size) {
  const std::size_t zero = v.find('\0');
  const bool ended = zero != std::string_view::npos && (size <= 0 || zero < static_cast<std::size_t>(size));
  if (zero != std::string_view::npos) v = v.substr(0, zero);
  if (size > 0) {
    v = v.substr(0, static_cast<std::size_t>(size));
    if (!ended) v = trim_trailing(v);
  }
  return std::string(v.substr(0, text_value_limit));
}

// Whether a printf conversion suits the placeholder's type. Empty is fine
// (the type's default is used).
bool conversion_suits(const std::string& c, char type) {
  if (c.empty()) return true;
  if (c[0] != '%') return false;
  std::size_t i = 1;
  std::string flags;
  while (i < c.size() && std::string_view("-+ #0").find(c[i]) != std::string_view::npos) flags += c[i++];
  std::size_t digits = 0;
  while (i < c.size() && c[i] >= '0' && c[i] <= '9') ++i, ++digits;
  if (digits > 3) return false;
  if (i < c.size() && c[i] == '.') {
    ++i;
    digits = 0;
    while (i < c.size() && c[i] >= '0' && c[i] <= '9') ++i, ++digits;
    if (digits > 3) return false;
  }
  if (type == 'R' && i < c.size() && c[i] == 'l') ++i;
  if (i + 1 != c.size()) return false;  // exactly one conversion letter ends it
  const char conv = c[i];
  const auto has = [&](char f) { return flags.find(f) != std::string::npos; };
  switch (type) {
    case 'I':
      if (std::string_view("diouxX").find(conv) == std::string_view::npos) return false;
      return !has('#') || std::string_view("oxX").find(conv) != std::string_view::npos;
    case 'R':
      return std::string_view("fFeEgGaA").find(conv) != std::string_view::npos;
    case 'S':
      return conv == 's' && flags.find_first_not_of('-') == std::string::npos;
    default:
      return false;
  }
}

template <class T>
std::string printf_value(const std::string& conversion, T value) {
  const int n = std::snprintf(nullptr, 0, conversion.c_str(), value);
  if (n < 0) return {};
  std::vector<char> buf(static_cast<std::size_t>(n) + 1);
  std::snprintf(buf.data(), buf.size(), conversion.c_str(), value);
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

// The console form of one placeholder's value.
std::string console_value(const Placeholder& p, const MsgArg& a) {
  const std::string unsupported = "<Format code not support '" + p.content + "'>";
  if (p.type != 'I' && p.type != 'R' && p.type != 'S') return unsupported;
  const bool kind_ok = (p.type == 'I' && a.is_integer()) || (p.type == 'R' && a.is_real()) ||
                       (p.type == 'S' && a.is_text());
  if (!kind_ok) return "<Invalid arg for '" + p.content + "'>";
  if (!conversion_suits(p.conversion, p.type)) return unsupported;
  switch (p.type) {
    case 'I': {
      const std::string c = p.conversion.empty() ? "%d" : p.conversion;
      if (std::string_view("ouxX").find(c.back()) != std::string_view::npos) {
        return printf_value(c, static_cast<unsigned>(a.as_integer()));
      }
      return printf_value(c, static_cast<int>(a.as_integer()));
    }
    case 'R':
      return printf_value(p.conversion.empty() ? "%g" : p.conversion, static_cast<double>(a.as_real()));
    default:
      return printf_value(p.conversion.empty() ? "%s" : p.conversion, text_value(a.text(), p.size).c_str());
  }
}

const char* catalogue_text(integer table, integer number) {
  return catKARVO != nullptr ? catKARVO->GetDefaultText(table, number) : nullptr;
}

}  // namespace

// ------------------------------------------------------------------ MsgArg

integer MsgArg::as_integer() const {
  switch (v_.index()) {
    case 0:
      return std::get<0>(v_);
    case 1:
      return std::get<1>(v_);
    case 2:
    case 3: {
      const real r = v_.index() == 2 ? std::get<2>(v_) : static_cast<real>(std::get<3>(v_));
      if (std::isnan(r)) return 0;
      if (r >= static_cast<real>(std::numeric_limits<integer>::max())) return std::numeric_limits<integer>::max();
      if (r <= static_cast<real>(std::numeric_limits<integer>::min())) return std::numeric_limits<integer>::min();
      return static_cast<integer>(r);
    }
    default:
      return 0;
  }
}

real MsgArg::as_real() const {
  switch (v_.index()) {
    case 0:
      return std::get<0>(v_);
    case 1:
      return std::get<1>(v_);
    case 2:
      return std::get<2>(v_);
    case 3:
      return std::get<3>(v_);
    default:
      return 0.0;
  }
}

std::string_view MsgArg::text() const { return v_.index() == 4 ? std::get<4>(v_) : std::string_view{}; }

// --------------------------------------------------------------- formatter

bool front_end_message(integer code) {
  return code == 1002 || (code >= 5040 && code <= 5043) || code == 5070 || (code >= 5080 && code <= 5086);
}

void OutMsg(integer table, integer number, std::span<const MsgArg> args, std::size_t& cursor,
            const char* text) {
  if (text == nullptr) text = catalogue_text(table, number);

  // Collect one argument per placeholder.
  std::vector<const MsgArg*> collected;
  if (text != nullptr) {
    const std::size_t wanted = count_placeholders(text);
    while (collected.size() < wanted && cursor < args.size()) collected.push_back(&args[cursor++]);
  }

  if (exNEBIS != nullptr) {
    if (!front_end_message(table * 1000 + number)) return;
    Exchange& link = *exNEBIS;
    link << 5 << static_cast<int>(table) << static_cast<int>(number);
    std::size_t served = 0;
    if (text != nullptr) {
      walk(text, [](char) {}, [&](const Placeholder& p, bool) {
        if (served >= collected.size()) return false;
        const MsgArg& a = *collected[served++];
        switch (p.type) {
          case 'I':
            link << static_cast<int>(a.as_integer());
            break;
          case 'R':
            link << static_cast<double>(a.as_real());
            break;
          case 'S':
            link << std::string_view(text_value(a.text(), p.size));
            break;
          default:
            break;  // takes its argument and appends nothing
        }
        return served < collected.size();
      });
    }
    link.SendMsg();
    return;
  }

  if (number != 0) text = catalogue_text(table, number);
  if (text == nullptr || *text == '\0') return;
  std::string out;
  std::size_t p = 0;
  walk(text, [&](char c) { out += c; }, [&](const Placeholder& ph, bool closed) {
    if (!closed) return false;  // a placeholder without its "]" ends the text
    if (ph.position > 0) p = static_cast<std::size_t>(ph.position - 1);
    if (p >= collected.size()) {
      out += "<Invalid arg for '" + ph.content + "'>";
      return true;
    }
    out += console_value(ph, *collected[p++]);
    return true;
  });
  unit(6).write_text(out);
}

void OutputMessage(integer table, integer number, const char* text, std::span<const MsgArg> args,
                   std::size_t& cursor) {
  if (table != 2 || number < 0 || (number >= 1 && number <= 9)) {
    OutMsg(table, number, args, cursor, text);
    return;
  }
  // A data error: header, the message, and back to the abnormal-stop point.
  OutMsg(2, 1, args, cursor, nullptr);
  if (number >= 30 && number <= 39) {
    OutMsg(2, 2, args, cursor, nullptr);
    OutMsg(2, number, args, cursor, text);
    OutMsg(2, 3, args, cursor, nullptr);
  } else {
    OutMsg(2, number, args, cursor, text);
  }
  unit(6).flush();
  const std::int64_t status = 2000 + static_cast<std::int64_t>(number);
  throw AbnormalStop{static_cast<integer>(std::min<std::int64_t>(status, std::numeric_limits<integer>::max()))};
}

namespace {
void issue(const integer& table, const integer& number, std::initializer_list<MsgArg> args) {
  const std::span<const MsgArg> a(args.begin(), args.size());
  std::size_t cursor = 0;
  std::string free_text;
  const char* text = nullptr;
  if (number == 0 && !a.empty()) {
    // The free text, up to its zero byte.
    const std::string_view t = a[0].text();
    free_text = std::string(t.substr(0, t.find('\0')));
    text = free_text.c_str();
    cursor = 1;
  }
  OutputMessage(table, number, text, a, cursor);
}
}  // namespace

void outxmsg(const integer& table, const integer& number, std::initializer_list<MsgArg> args) {
  issue(table, number, args);
}
void outxmsgi4(const integer& table, const integer& number, std::initializer_list<MsgArg> args) {
  issue(table, number, args);
}
void outxmsgr1(const integer& table, const integer& number, std::initializer_list<MsgArg> args) {
  issue(table, number, args);
}

}  // namespace karvo
