// Fixed-length, blank-padded texts.
//
// FStr<N> always holds exactly N characters. Construction and assignment
// from a shorter text pad it with blanks, from a longer one cut it. Two texts
// compare as if the shorter were padded with blanks to the longer's length,
// so "MAP:" equals "MAP:   ". Positions are 1-based, as in the data files.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace karvo {

// Blank-padded comparison of two texts of any lengths.
inline bool blank_padded_equal(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) std::swap(a, b);
  if (a.compare(0, b.size(), b) != 0) return false;
  return a.find_first_not_of(' ', b.size()) == std::string_view::npos;
}

// The text without its trailing blanks.
inline std::string_view trim_trailing(std::string_view s) {
  const std::size_t n = s.find_last_not_of(' ');
  return n == std::string_view::npos ? std::string_view{} : s.substr(0, n + 1);
}

template <std::size_t N>
class FStr {
  static_assert(N > 0);

 public:
  FStr() { c_.fill(' '); }
  FStr(std::string_view s) { assign(s); }  // NOLINT: texts convert implicitly
  FStr(const char* s) { assign(s); }       // NOLINT
  FStr(const std::string& s) { assign(s); }  // NOLINT

  FStr& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  FStr& operator=(const char* s) {
    assign(s);
    return *this;
  }
  FStr& operator=(const std::string& s) {
    assign(s);
    return *this;
  }

  // Copy a text of another length: cut or pad.
  template <std::size_t M>
  FStr(const FStr<M>& o) {  // NOLINT
    assign(o.view());
  }

  static constexpr std::size_t size() { return N; }
  static constexpr int length() { return static_cast<int>(N); }

  std::string_view view() const { return {c_.data(), N}; }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  // The text without trailing blanks, and its length.
  std::string_view trim() const { return trim_trailing(view()); }
  int len_trim() const { return static_cast<int>(trim().size()); }

  // Characters i..j (1-based, inclusive), clamped to the text; empty when
  // j < i.
  std::string_view sub(int i, int j) const {
    i = std::max(i, 1);
    j = std::min(j, static_cast<int>(N));
    if (j < i) return {};
    return view().substr(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(j - i + 1));
  }

  // Character at 1-based position i.
  char& at(int i) { return c_[static_cast<std::size_t>(i - 1)]; }
  char at(int i) const { return c_[static_cast<std::size_t>(i - 1)]; }

  char* data() { return c_.data(); }
  const char* data() const { return c_.data(); }

  // Writes s into positions i.. (1-based), cut at the end of the text.
  void put(int i, std::string_view s) {
    for (std::size_t k = 0; k < s.size(); ++k) {
      const long p = static_cast<long>(i) - 1 + static_cast<long>(k);
      if (p < 0) continue;
      if (p >= static_cast<long>(N)) break;
      c_[static_cast<std::size_t>(p)] = s[k];
    }
  }

  bool is_blank() const { return trim().empty(); }

  friend bool operator==(const FStr& a, const FStr& b) { return a.c_ == b.c_; }
  template <std::size_t M>
  friend bool operator==(const FStr& a, const FStr<M>& b) {
    return blank_padded_equal(a.view(), b.view());
  }
  friend bool operator==(const FStr& a, std::string_view b) { return blank_padded_equal(a.view(), b); }
  friend bool operator==(const FStr& a, const char* b) { return blank_padded_equal(a.view(), b); }
  friend bool operator==(const FStr& a, const std::string& b) { return blank_padded_equal(a.view(), b); }

 private:
  void assign(std::string_view s) {
    const std::size_t n = std::min(s.size(), N);
    std::copy_n(s.data(), n, c_.data());
    std::fill(c_.begin() + static_cast<std::ptrdiff_t>(n), c_.end(), ' ');
  }
  std::array<char, N> c_;
};

}  // namespace karvo
