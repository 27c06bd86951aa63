// Fixed-length texts as the records hold them (trailing blanks are characters),
// small 1-based fixed arrays, and the blank/left-adjust helpers used by readers.
#pragma once
#include <array>
#include <cstddef>
#include <string_view>

template <std::size_t N>
using TEXT = std::array<char, N>;

template <std::size_t N>
inline std::string_view VIEW(const TEXT<N>& t) { return {t.data(), N}; }

// The text without its trailing blanks.
inline std::string_view TRIM_TRAILING(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}
template <std::size_t N>
inline std::string_view TRIMMED(const TEXT<N>& t) { return TRIM_TRAILING(VIEW(t)); }

// Stores s left-aligned, cut to N characters or padded with blanks.
template <std::size_t N>
inline void SET_TEXT(TEXT<N>& t, std::string_view s) {
  std::size_t k = s.size() < N ? s.size() : N;
  for (std::size_t i = 0; i < k; ++i) t[i] = s[i];
  for (std::size_t i = k; i < N; ++i) t[i] = ' ';
}
template <std::size_t N>
inline TEXT<N> MAKE_TEXT(std::string_view s) {
  TEXT<N> t;
  SET_TEXT(t, s);
  return t;
}

inline bool IS_BLANK(std::string_view s) {
  for (char c : s)
    if (c != ' ') return false;
  return true;
}

// Moves the leading blanks of p[0..n) to its end (blank means the space alone).
inline void LEFT_ADJUST(char* p, std::size_t n) {
  std::size_t lead = 0;
  while (lead < n && p[lead] == ' ') ++lead;
  if (lead == 0 || lead == n) return;
  for (std::size_t i = lead; i < n; ++i) p[i - lead] = p[i];
  for (std::size_t i = n - lead; i < n; ++i) p[i] = ' ';
}

// 1-based fixed vector and 3 x 3 column-major matrix: (k, j) is row k, column j.
template <class T, int N>
struct FIXED1 {
  T v[N] = {};
  T& operator()(int i) { return v[i - 1]; }
  const T& operator()(int i) const { return v[i - 1]; }
};
template <class T>
struct MAT3 {
  T v[9] = {};
  T& operator()(int k, int j) { return v[(k - 1) + (j - 1) * 3]; }
  const T& operator()(int k, int j) const { return v[(k - 1) + (j - 1) * 3]; }
};
