// Reading text records: line input from a file, standard input or a text in
// memory, and free-format (list-directed) reading of integers, reals and texts.
// Opening files and the console live in files.cpp.
#include "config/text/text_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "config/text/files.h"
#include "config/text/text_output.h"  // the table of exact powers of ten

namespace {

constexpr std::size_t INPUT_BUFFER_BYTES = std::size_t{1} << 20;  // 1 MiB; longer lines spill into long_line
// A file smaller than the buffer gets a buffer of its own size (one read holds
// it all), but not below a page: a file that gives no size (st_size 0, as in
// /proc) is still read in blocks.
constexpr std::size_t LEAST_FILE_BUFFER_BYTES = std::size_t{4} << 10;
static_assert(LEAST_FILE_BUFFER_BYTES <= INPUT_BUFFER_BYTES);

bool IS_MEMORY(const INPUT_SOURCE& src) { return src.is_open && src.fd < 0; }

const char* DATA(const INPUT_SOURCE& src) { return IS_MEMORY(src) ? src.memory.data() : src.buf.get(); }

void RESET(INPUT_SOURCE& src) {
  if (src.fd > 2) ::close(src.fd);
  src.fd = -1;
  src.is_open = false;
  src.is_stdin = false;
  src.begin = src.end = 0;
  src.at_eof = false;
  src.failed = false;
  src.line_number = 0;
  src.memory.clear();
  src.long_line.clear();
}

void ENSURE_BUFFER(INPUT_SOURCE& src, std::size_t bytes = INPUT_BUFFER_BYTES) {
  if (!src.buf || src.cap < bytes) {
    src.buf.reset(new char[bytes + INPUT_SLACK]());  // zeroed: bytes past the data are read too
    src.cap = bytes;
  }
}

// The buffer for a regular file of `size` bytes: one byte more than the file,
// so its last line never fills the buffer and is not spilled.
std::size_t FILE_BUFFER_BYTES(off_t size) {
  const std::size_t whole = static_cast<std::size_t>(size) + 1;
  return std::clamp(whole, LEAST_FILE_BUFFER_BYTES, INPUT_BUFFER_BYTES);
}

// Appends what read(2) gives at the end of the buffer; false on a read error.
// On standard input read(2) returns what is there, so a typed line is taken at once.
bool FILL(INPUT_SOURCE& src) {
  if (src.is_stdin) FLUSH_CONSOLE();  // the prompt must be visible before we wait
  for (;;) {
    ssize_t got = ::read(src.fd, src.buf.get() + src.end, src.cap - src.end);
    if (got > 0) {
      src.end += static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) {
      src.at_eof = true;
      return true;
    }
    if (errno == EINTR) continue;
    src.failed = true;
    return false;
  }
}

std::string_view DROP_CR(std::string_view s) {
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

// The spilled line with its last part, followed by its slack.
std::string_view FINISH_LONG_LINE(INPUT_SOURCE& src, std::string_view part) {
  src.long_line.append(part);
  const std::size_t n = src.long_line.size();
  src.long_line.append(INPUT_SLACK, ' ');
  return DROP_CR(std::string_view(src.long_line.data(), n));
}

}  // namespace

INPUT_SOURCE::~INPUT_SOURCE() {
  if (fd > 2) ::close(fd);
}

bool OPEN_INPUT(INPUT_SOURCE& src, std::string_view file_name) {
  RESET(src);
  std::string path(file_name);
  off_t size = 0;
  const int fd = OPEN_FOR_READING(path, size);
  if (fd < 0) return false;
  ENSURE_BUFFER(src, FILE_BUFFER_BYTES(size));
  src.fd = fd;
  src.is_open = true;
  src.name = std::move(path);
  return true;
}

void OPEN_MEMORY_INPUT(INPUT_SOURCE& src, std::string text, std::string_view name) {
  bool standard = &src == &STANDARD_INPUT();
  RESET(src);
  src.memory = std::move(text);
  src.end = src.memory.size();
  src.memory.append(INPUT_SLACK, ' ');
  src.is_open = true;
  src.at_eof = true;
  // Standard input given a text keeps its name, so error reports read the same.
  src.name = standard && name == "(memory)" ? std::string("standard input") : std::string(name);
}

void CLOSE_INPUT(INPUT_SOURCE& src) { RESET(src); }

INPUT_SOURCE& STANDARD_INPUT() {
  static INPUT_SOURCE standard;
  if (!standard.is_open) {  // first use, or closed after a test gave it a text
    ENSURE_BUFFER(standard);
    standard.fd = 0;
    standard.is_open = true;
    standard.is_stdin = true;
    standard.begin = standard.end = 0;
    standard.at_eof = standard.failed = false;
    standard.line_number = 0;
    standard.name = "standard input";
  }
  return standard;
}

int NEXT_LINE(INPUT_SOURCE& src, std::string_view& line) {
  if (!src.is_open || src.failed) return READ_ERROR;
  src.long_line.clear();
  bool spilled = false;
  std::size_t scan = src.begin;
  for (;;) {
    const char* base = DATA(src);
    const void* lf = scan < src.end ? std::memchr(base + scan, '\n', src.end - scan) : nullptr;
    if (lf != nullptr) {
      std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
      std::string_view part(base + src.begin, at - src.begin);
      src.begin = at + 1;
      ++src.line_number;
      line = spilled ? FINISH_LONG_LINE(src, part) : DROP_CR(part);
      return READ_OK;
    }
    if (src.at_eof) {
      if (src.begin == src.end && !spilled) return READ_END;
      std::string_view part(base + src.begin, src.end - src.begin);
      src.begin = src.end;
      ++src.line_number;
      // A last line without LF is still a line; a CR left at its end is dropped too.
      line = spilled ? FINISH_LONG_LINE(src, part) : DROP_CR(part);
      return READ_OK;
    }
    // Make room: move the unfinished line to the front, or spill a full buffer.
    if (src.begin > 0) {
      std::size_t keep = src.end - src.begin;
      std::memmove(src.buf.get(), src.buf.get() + src.begin, keep);
      src.begin = 0;
      src.end = keep;
    }
    if (src.end == src.cap) {
      src.long_line.append(src.buf.get(), src.end);
      spilled = true;
      src.begin = src.end = 0;
    }
    scan = src.end;
    if (!FILL(src)) return READ_ERROR;
  }
}

namespace {

// Whether the n bytes from p (at least 16) hold no LF: blocks of 16 from p, the
// last one ending at p + n.
bool HOLDS_NO_LF(const char* p, std::size_t n) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  __m128i found = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)), lf);
  for (std::size_t k = 0; k + 16 < n; k += 16)
    found = _mm_or_si128(found, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), lf));
  return _mm_movemask_epi8(found) == 0;
#else
  return std::memchr(p, '\n', n) == nullptr;
#endif
}

}  // namespace

int NEXT_LINE_LIKE_LAST(INPUT_SOURCE& src, std::string_view& line, std::size_t& last) {
  // With the first LF ahead at last - 1, NEXT_LINE would give the bytes before it.
  if (last > 16 && src.is_open && !src.failed && src.end - src.begin >= last) {
    const char* const p = DATA(src) + src.begin;
    if (p[last - 1] == '\n' && HOLDS_NO_LF(p, last - 1)) {
      src.begin += last;
      ++src.line_number;
      line = DROP_CR(std::string_view(p, last - 1));
      return READ_OK;
    }
  }
  const int status = NEXT_LINE(src, line);
  // Only a guess at the next line: a CR or LF, or a slack byte, follows the line.
  last = status == READ_OK ? line.size() + (line.data()[line.size()] == '\r' ? 2 : 1) : 0;
  return status;
}

int READ_LINE(INPUT_SOURCE& src, char* text, int n) {
  std::string_view line;
  int status = NEXT_LINE(src, line);
  if (status != READ_OK) return status;
  std::size_t k = line.size() < static_cast<std::size_t>(n) ? line.size() : static_cast<std::size_t>(n);
  std::memcpy(text, line.data(), k);
  std::memset(text + k, ' ', static_cast<std::size_t>(n) - k);
  return READ_OK;
}

// ------------------------------------------------------------ free format
//
// The reader walks the values of one line at a time; from a source it takes
// further lines as the targets need them, the end of a line counting as a blank.
// A comma right after a value (blanks aside) is that value's separator; a
// further comma, or a comma before the first value, stands for an empty value.

namespace {

struct FREE_CURSOR {
  const char* p;
  const char* e;
  INPUT_SOURCE* src;  // null for a text in memory (a single line)
};

bool IS_BLANK_OR_TAB(char c) { return c == ' ' || c == '\t'; }

// A value ends at a blank, tab, comma, slash or the end of the line.
bool ENDS_VALUE(const char* p, const char* e) {
  return p == e || *p == ' ' || *p == '\t' || *p == ',' || *p == '/';
}

// Takes the next line of the source; the status when there is none.
int NEXT_FREE_LINE(FREE_CURSOR& cur) {
  if (cur.src == nullptr) return READ_END;
  std::string_view line;
  int status = NEXT_LINE(*cur.src, line);
  if (status != READ_OK) return status;
  cur.p = line.data();
  cur.e = line.data() + line.size();
  return READ_OK;
}

// Integer: an optional sign and decimal digits, nothing else, within 32 bits.
bool PARSE_INT(const char* p, const char* e, std::int32_t& out) {
  const char* q = p;
  if (q != e && (*q == '+' || *q == '-')) ++q;
  if (q == e) return false;
  for (const char* r = q; r != e; ++r)
    if (!IS_DIGIT(*r)) return false;
  const char* start = *p == '+' ? p + 1 : p;  // from_chars takes no plus sign
  std::int32_t v = 0;
  auto res = std::from_chars(start, e, v);
  if (res.ec != std::errc{} || res.ptr != e) return false;  // outside the 32-bit range
  out = v;
  return true;
}

// Real: an optional sign, digits with or without a point (at least one digit),
// and an optional exponent E or e with an optional sign and at least one digit.
bool PARSE_REAL(const char* p, const char* e, double& out) {
  const char* q = p;
  if (q != e && (*q == '+' || *q == '-')) ++q;
  int digits = 0;
  while (q != e && IS_DIGIT(*q)) ++q, ++digits;
  if (q != e && *q == '.') {
    ++q;
    while (q != e && IS_DIGIT(*q)) ++q, ++digits;
  }
  if (digits == 0) return false;
  if (q != e && (*q == 'E' || *q == 'e')) {
    ++q;
    if (q != e && (*q == '+' || *q == '-')) ++q;
    if (q == e || !IS_DIGIT(*q)) return false;
    while (q != e && IS_DIGIT(*q)) ++q;
  }
  if (q != e) return false;
  const char* start = *p == '+' ? p + 1 : p;
  double v = 0;
  auto res = std::from_chars(start, e, v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: strtod rounds correctly to the
    // infinity, the subnormal or the zero (the token is already checked).
    std::string copy(start, e);
    v = std::strtod(copy.c_str(), nullptr);
  } else if (res.ec != std::errc{} || res.ptr != e) {
    return false;
  }
  out = v;
  return true;
}

void STORE_TEXT(const FREE_TARGET& t, std::string_view s) {
  char* dst = static_cast<char*>(t.p);
  std::size_t n = static_cast<std::size_t>(t.len);
  std::size_t k = s.size() < n ? s.size() : n;
  std::memcpy(dst, s.data(), k);
  std::memset(dst + k, ' ', n - k);
}

// A quoted text from the opening mark at cur.p up to its closing mark, which
// ends it whatever follows; a doubled mark stands for one, and an unclosed text
// goes on over the next lines (line ends add nothing).
int READ_QUOTED(FREE_CURSOR& cur, std::string& out) {
  char mark = *cur.p++;
  out.clear();
  for (;;) {
    while (cur.p != cur.e) {
      char c = *cur.p++;
      if (c != mark) {
        out.push_back(c);
        continue;
      }
      if (cur.p != cur.e && *cur.p == mark) {
        out.push_back(mark);
        ++cur.p;
        continue;
      }
      return READ_OK;
    }
    int status = NEXT_FREE_LINE(cur);
    if (status != READ_OK) return status;
  }
}

// Stores one value (the characters [p, e), or the quoted text) in a target.
bool STORE_VALUE(const FREE_TARGET& t, const char* p, const char* e, const std::string* quoted) {
  switch (t.kind) {
    case FREE_TARGET::INT:
      return quoted == nullptr && PARSE_INT(p, e, *static_cast<std::int32_t*>(t.p));
    case FREE_TARGET::REAL8:
      return quoted == nullptr && PARSE_REAL(p, e, *static_cast<double*>(t.p));
    case FREE_TARGET::TEXT:
      STORE_TEXT(t, quoted ? std::string_view(*quoted) : std::string_view(p, static_cast<std::size_t>(e - p)));
      return true;
  }
  return false;
}

// ------------------------------------------------------------ faults
// Worked out only once a read fails.

// The characters of the value that starts at p.
std::string_view VALUE_AT(const char* p, const char* e) {
  const char* q = p;
  while (!ENDS_VALUE(q, e)) ++q;
  return {p, static_cast<std::size_t>(q - p)};
}

// Why the unquoted value [p, e) does not read into a target of this kind.
const char* WHY_NOT_READ(FREE_TARGET::KIND kind, const char* p, const char* e) {
  if (kind == FREE_TARGET::INT) {
    const char* q = p != e && (*p == '+' || *p == '-') ? p + 1 : p;
    bool digits = q != e;
    for (; q != e; ++q) digits = digits && IS_DIGIT(*q);
    if (digits) return "outside the 32-bit range";
    double ignored = 0;
    if (PARSE_REAL(p, e, ignored)) return "not an integer";
  }
  return "not a number";
}

// A failed read of a line, or the end of the input inside a quoted text.
FREE_FAULT INPUT_FAULT(int status, bool in_quotes) {
  if (status != READ_END) return {{}, "the input cannot be read", false};
  return in_quotes ? FREE_FAULT{{}, "a quoted text that is not closed", false} : FREE_FAULT{{}, "too few values", true};
}

int FAIL(FREE_FAULT* fault, int status, const FREE_FAULT& what) {
  if (fault) *fault = what;
  return status;
}

// `skipped` (when given) becomes true when a target is passed over: an empty
// value, r*, or a slash before the last target.
int READ_FREE_FROM(FREE_CURSOR& cur, std::span<const FREE_TARGET> targets, FREE_FAULT* fault,
                   bool* skipped = nullptr) {
  std::size_t next = 0;
  bool skip = false;
  bool after_comma = true;  // the start of the read counts as just after a separator
  std::string quoted;
  while (next < targets.size()) {
    while (cur.p != cur.e && IS_BLANK_OR_TAB(*cur.p)) ++cur.p;
    if (cur.p == cur.e) {
      int status = NEXT_FREE_LINE(cur);
      if (status != READ_OK) return FAIL(fault, status, INPUT_FAULT(status, false));
      continue;
    }
    char c = *cur.p;
    if (c == '/') {  // unfilled targets keep their contents
      if (skipped) *skipped = true;
      return READ_OK;
    }
    if (c == ',') {
      ++cur.p;
      if (after_comma) {  // an empty value
        ++next;
        skip = true;
      }
      after_comma = true;
      continue;
    }
    after_comma = false;
    // r*v or r*: a repeat count of decimal digits right before a star.
    std::int64_t repeat = 1;
    const char* q = cur.p;
    while (q != cur.e && IS_DIGIT(*q)) ++q;
    if (q != cur.p && q != cur.e && *q == '*') {
      std::int32_t r = 0;
      const bool fits = PARSE_INT(cur.p, q, r);
      if (!fits || r == 0)
        return FAIL(fault, READ_ERROR,
                    {VALUE_AT(cur.p, cur.e), fits ? "a repeat count of 0" : "a repeat count outside the 32-bit range"});
      repeat = r;
      cur.p = q + 1;
      if (ENDS_VALUE(cur.p, cur.e)) {  // r* alone: r empty values
        std::size_t left = targets.size() - next;
        next += static_cast<std::size_t>(repeat) < left ? static_cast<std::size_t>(repeat) : left;
        skip = true;
        continue;
      }
    }
    const char* vp = cur.p;
    const std::string* text = nullptr;
    if (*cur.p == '\'' || *cur.p == '"') {
      int status = READ_QUOTED(cur, quoted);
      if (status != READ_OK) return FAIL(fault, status, INPUT_FAULT(status, true));
      text = &quoted;
    } else {
      while (!ENDS_VALUE(cur.p, cur.e)) ++cur.p;
    }
    const char* ve = cur.p;
    for (; repeat > 0 && next < targets.size(); --repeat, ++next) {
      if (STORE_VALUE(targets[next], vp, ve, text)) continue;
      // A quoted text may have begun on a line that is gone: its characters are not shown.
      return FAIL(fault, READ_ERROR,
                  text ? FREE_FAULT{{}, "a quoted text, not a number"}
                       : FREE_FAULT{{vp, static_cast<std::size_t>(ve - vp)}, WHY_NOT_READ(targets[next].kind, vp, ve)});
    }
  }
  if (skipped) *skipped = skip;
  return READ_OK;
}

}  // namespace

int READ_FREE(std::string_view text, std::span<const FREE_TARGET> targets, FREE_FAULT* fault) {
  FREE_CURSOR cur{text.data(), text.data() + text.size(), nullptr};
  return READ_FREE_FROM(cur, targets, fault);
}

int READ_FREE_ALL(std::string_view text, std::span<const FREE_TARGET> targets, FREE_FAULT* fault) {
  FREE_CURSOR cur{text.data(), text.data() + text.size(), nullptr};
  bool skipped = false;
  const int status = READ_FREE_FROM(cur, targets, fault, &skipped);
  if (status == READ_OK && skipped) return FAIL(fault, READ_ERROR, {{}, "a value is missing", true});
  return status;
}

int READ_FREE(INPUT_SOURCE& src, std::span<const FREE_TARGET> targets) {
  if (targets.empty()) return READ_OK;
  FREE_CURSOR cur{nullptr, nullptr, &src};
  return READ_FREE_FROM(cur, targets, nullptr);
}

// ------------------------------------------------------------ error texts

std::string DESCRIBE_FAULT(const FREE_FAULT& fault) {
  if (fault.text.empty()) return fault.why;
  const std::size_t shown = fault.text.size() < FAULT_TEXT_SHOWN ? fault.text.size() : FAULT_TEXT_SHOWN;
  std::string s = "\"";
  for (std::size_t k = 0; k < shown; ++k) {
    const char c = fault.text[k];
    s.push_back(c >= ' ' && c <= '~' ? c : '?');  // no control bytes onto the user's terminal
  }
  if (shown < fault.text.size()) s += "...";
  s += "\", ";
  s += fault.why;
  return s;
}

std::string READ_FAILURE_TEXT(const INPUT_SOURCE& src, int status, std::string_view awaited) {
  if (status != READ_END) return "cannot read line " + std::to_string(src.line_number + 1);
  std::string s = "unexpected end of file";
  if (!awaited.empty()) {
    s += " before ";
    s += awaited;
  }
  s += src.line_number == 0 ? std::string(" (the file is empty)")
                            : " (after line " + std::to_string(src.line_number) + ")";
  return s;
}

// ------------------------------------------------------------ plain numbers
//
// A real takes Clinger's fast path when it can: a mantissa of at most 19
// significant digits that is at most 2^53 is exact in a double, and so is every
// power of ten up to 10^22, so one correctly rounded multiply or divide gives
// the correctly rounded value, which is what std::from_chars gives. Any other
// real goes to std::from_chars itself.

namespace {

using record_fields::MOST_EXACT_POWER;  // 10^22, the last power of ten a double holds exactly
using record_fields::POW10_REAL;
constexpr std::uint64_t MOST_EXACT_MANTISSA = std::uint64_t{1} << 53;
constexpr int MOST_MANTISSA_DIGITS = 19;  // 10^19 - 1 still fits 64 bits
constexpr int MOST_INT_DIGITS = 10;       // significant digits; 11 are past 32 bits for sure
constexpr int EXPONENT_CEILING = 100000;  // past any double; larger exponents stop growing here

bool ENDS_PLAIN(const char* p, const char* e) { return p == e || *p == ' '; }

int DIGIT_VALUE(char c) { return c - '0'; }

}  // namespace

const char* SCAN_PLAIN_INT(const char* p, const char* e, std::int32_t& v) {
  const char* q = p;
  bool negative = false;
  if (q != e && (*q == '-' || *q == '+')) negative = *q++ == '-';
  const char* digits = q;
  while (q != e && *q == '0') ++q;  // leading zeros count for nothing
  const char* significant = q;
  std::uint64_t m = 0;
  for (; q != e && IS_DIGIT(*q); ++q) {
    if (q - significant == MOST_INT_DIGITS) return nullptr;
    m = m * 10 + static_cast<std::uint64_t>(DIGIT_VALUE(*q));
  }
  if (q == digits || !ENDS_PLAIN(q, e)) return nullptr;
  if (m > (negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1)) return nullptr;
  v = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(m) : static_cast<std::int64_t>(m));
  return q;
}

const char* SCAN_PLAIN_REAL(const char* p, const char* e, double& v) {
  const char* q = p;
  bool negative = false;
  if (q != e && (*q == '-' || *q == '+')) negative = *q++ == '-';
  std::uint64_t m = 0;
  int taken = 0;       // significant digits held in m
  int exponent = 0;    // the value is m * 10^exponent while every digit is held
  bool whole = true;   // every significant digit is held in m
  bool any_digit = false;
  // A digit joins m while m holds fewer than the most significant digits;
  // true when it did.
  auto HOLD_DIGIT = [&](char c) {
    any_digit = true;
    if (taken == MOST_MANTISSA_DIGITS) {
      whole = false;
      return false;
    }
    m = m * 10 + static_cast<std::uint64_t>(DIGIT_VALUE(c));
    if (m != 0) ++taken;
    return true;
  };
  for (; q != e && IS_DIGIT(*q); ++q) HOLD_DIGIT(*q);
  if (q != e && *q == '.')
    for (++q; q != e && IS_DIGIT(*q); ++q)
      if (HOLD_DIGIT(*q)) --exponent;
  if (!any_digit) return nullptr;
  if (q != e && (*q == 'E' || *q == 'e')) {
    ++q;
    bool negative_exponent = false;
    if (q != e && (*q == '-' || *q == '+')) negative_exponent = *q++ == '-';
    const char* exponent_digits = q;
    int x = 0;
    for (; q != e && IS_DIGIT(*q); ++q)
      if (x < EXPONENT_CEILING) x = x * 10 + DIGIT_VALUE(*q);
    if (q == exponent_digits) return nullptr;
    exponent += negative_exponent ? -x : x;
  }
  if (!ENDS_PLAIN(q, e)) return nullptr;
  if (whole && m <= MOST_EXACT_MANTISSA && exponent >= -MOST_EXACT_POWER && exponent <= MOST_EXACT_POWER) {
    double d = static_cast<double>(m);
    d = exponent < 0 ? d / POW10_REAL[-exponent] : d * POW10_REAL[exponent];
    v = negative ? -d : d;
    return q;
  }
  double d = 0;
  std::from_chars_result r = std::from_chars(*p == '+' ? p + 1 : p, q, d, std::chars_format::general);
  if (r.ec != std::errc{} || r.ptr != q) return nullptr;
  v = d;
  return q;
}
