// Writing text records into the output channels: the field rules of
// fixed-column records and the free-format line with its 80-column limit.
// The channels themselves and the files behind them live in files.cpp.
#include "config/text/text_output.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "config/text/run_end.h"

namespace {

constexpr int FREE_LINE_WIDTH = 80;                     // free-format line limit, both destinations
constexpr int FREE_INT_WIDTH = 12;
constexpr int FREE_REAL_WIDTH = 15;

// Where a channel's text goes: the memory text itself, or the pending buffer.
inline std::string& SINK(OUTPUT_CHANNEL& ch) { return ch.to_memory ? ch.memory : ch.buffer; }

inline void CHECK_OPEN(const OUTPUT_CHANNEL& ch) {
  if (!ch.is_open) ERROR_REPORT("file is not open", ch.name);
}

inline char* APPEND_LINE_END(char* p, bool crlf) {
  if (crlf) *p++ = '\r';
  *p++ = '\n';
  return p;
}

inline void FILL(char* out, int n, char c) {
  for (int k = 0; k < n; ++k) out[k] = c;
}

// ------------------------------------------------------------ Fw.d helpers

// Places a rounded fixed-point value: digits holds the integer digits then the
// d decimals (a zero integer part is the single digit 0).
void PLACE_FIXED(char* out, int w, int d, bool neg, const char* digits, int ndig) {
  bool zero = true;
  for (int k = 0; k < ndig; ++k)
    if (digits[k] != '0') {
      zero = false;
      break;
    }
  if (zero) neg = false;  // no minus on a value that rounds to zero
  int intlen = ndig - d;
  int len = (neg ? 1 : 0) + intlen + 1 + d;
  if (len > w && intlen == 1 && digits[0] == '0') {  // the lone 0 goes first
    ++digits;
    --intlen;
    --len;
  }
  if (len > w) {
    FILL(out, w, '*');
    return;
  }
  char* p = out;
  FILL(p, w - len, ' ');
  p += w - len;
  if (neg) *p++ = '-';
  std::memcpy(p, digits, static_cast<std::size_t>(intlen));
  p += intlen;
  *p++ = '.';
  std::memcpy(p, digits + intlen, static_cast<std::size_t>(d));
}

// Right-aligns a short word, or fills asterisks when the field has no room.
void PLACE_WORD(char* out, int w, const char* word, int n) {
  if (n > w) {
    FILL(out, w, '*');
    return;
  }
  FILL(out, w - n, ' ');
  std::memcpy(out + (w - n), word, static_cast<std::size_t>(n));
}

void FORMAT_NOT_FINITE(char* out, int w, double v) {
  if (std::isnan(v)) {
    PLACE_WORD(out, w, "NaN", 3);
  } else if (v > 0) {
    if (w >= 8) PLACE_WORD(out, w, "Infinity", 8);
    else PLACE_WORD(out, w, "Inf", 3);
  } else {
    if (w >= 9) PLACE_WORD(out, w, "-Infinity", 9);
    else PLACE_WORD(out, w, "-Inf", 4);
  }
}

// The shortcut for what FIXED_POINT_SHORTCUT leaves: long whole parts, fields
// too narrow for their value, and a 0 dropped before the point. The same
// split and tie test; every whole part below 2^53 is exact.
bool FIXED_POINT_LONG(char* out, int w, int d, double v) {
  using namespace record_fields;
  if (d > SHORTCUT_DECIMALS) return false;
  const double a = std::fabs(v);
  if (!(a < static_cast<double>(std::uint64_t{1} << 53))) return false;  // also what is not finite
  std::uint64_t whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(a));
  const double y = (a - static_cast<double>(whole)) * POW10_REAL[d];
  std::uint64_t n = static_cast<std::uint64_t>(static_cast<std::int64_t>(y));
  const double rest = y - static_cast<double>(n);
  if (rest == 0.5) return false;
  if (rest > 0.5) ++n;
  if (n == POW10_INT[d]) {
    n = 0;
    ++whole;
  }
  const bool neg = std::signbit(v) && (whole | n) != 0;
  const int room = w - 1 - d - (neg ? 1 : 0);  // columns left for the whole part
  // A whole part of 0 drops its digit only when the field has no column for it.
  const bool fits = room >= 1 ? room >= 16 || whole < POW10_INT[room] : room == 0 && whole == 0;
  if (!fits) {
    FILL(out, w, '*');
    return true;
  }
  FILL(out, w, ' ');
  char* p = FIXED_DIGITS_BEFORE(out + w, n, d);
  *--p = '.';
  if (room >= 1) p = DIGITS_BEFORE(p, whole);
  if (neg) *--p = '-';
  return true;
}

// ------------------------------------------------------------- record fields

// A value of the wrong kind is a fault of the calling code; the part of the
// record already built is taken back before the report.
[[noreturn]] void WRONG_KIND(const OUTPUT_CHANNEL& ch, std::string& s, std::size_t start) {
  s.resize(start);
  ERROR_REPORT("record value of the wrong kind for its field", ch.name);
}

// Columns the record can take at most, so one reservation serves it all.
std::size_t RECORD_BOUND(const LAYOUT& layout, const VALUE* v, std::size_t nv) {
  std::size_t n = 2;
  std::size_t next = 0;
  for (int k = 0; k < layout.count; ++k) {
    const FIELD& f = layout.fields[k];
    switch (f.kind) {
      case FIELD_KIND::NX: n += f.w; break;
      case FIELD_KIND::LITERAL: n += f.lit_len; break;
      case FIELD_KIND::I0:
        if (next++ == nv) return n;
        n += 11;
        break;
      case FIELD_KIND::A:
        if (next == nv) return n;
        n += v[next++].t.size();
        break;
      default:
        if (next++ == nv) return n;
        n += f.w;
        break;
    }
  }
  return n;
}

}  // namespace

// ------------------------------------------------------------------ lines

void WRITE_RAW_LINE(OUTPUT_CHANNEL& ch, std::string_view text) {
  CHECK_OPEN(ch);
  std::string& s = SINK(ch);
  s.append(text);
  if (ch.crlf) s.push_back('\r');
  s.push_back('\n');
  FLUSH_WHEN_FULL(ch);
}

// ----------------------------------------------------------- field formatting

void FORMAT_IW(char* out, int w, std::int32_t v) {
  const bool neg = v < 0;
  const std::uint32_t a = neg ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  const int room = w - (neg ? 1 : 0);  // ten columns always suffice
  if (room < 10 && a >= record_fields::POW10_INT[room]) {
    FILL(out, w, '*');
    return;
  }
  FILL(out, w, ' ');
  char* p = record_fields::DIGITS_BEFORE(out + w, a);
  if (neg) *--p = '-';
}

int FORMAT_I0(char* out, std::int32_t v) {
  std::uint32_t a = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  char digits[10];
  const char* p = record_fields::DIGITS_BEFORE(digits + sizeof digits, a);
  int len = static_cast<int>(digits + sizeof digits - p);
  if (v < 0) *out++ = '-';
  std::memcpy(out, p, static_cast<std::size_t>(len));
  return len + (v < 0 ? 1 : 0);
}

// The exact path: libstdc++'s fixed to_chars rounds the exact binary value
// half-to-even, as the field rule asks.
void FORMAT_FWD_EXACT(char* out, int w, int d, double v) {
  if (!std::isfinite(v)) {
    FORMAT_NOT_FINITE(out, w, v);
    return;
  }
  double a = std::fabs(v);
  if (w <= record_fields::MOST_EXACT_POWER && a >= record_fields::POW10_REAL[w]) {  // at least w+1 integer digits
    FILL(out, w, '*');
    return;
  }
  char tmp[640];  // 309 integer digits, a point and up to 255 decimals
  auto r = std::to_chars(tmp, tmp + sizeof tmp, a, std::chars_format::fixed, d);
  char digits[640];
  int n = 0;
  for (char* p = tmp; p < r.ptr; ++p)
    if (*p != '.') digits[n++] = *p;
  PLACE_FIXED(out, w, d, std::signbit(v), digits, n);
}

void FORMAT_FWD(char* out, int w, int d, double v) {
  FILL(out, w, ' ');
  if (record_fields::FIXED_POINT_SHORTCUT(out, w, d, v)) return;
  if (!FIXED_POINT_LONG(out, w, d, v)) FORMAT_FWD_EXACT(out, w, d, v);
}

void FORMAT_FREE_REAL(char* out, float v) {
  double x = v;  // exact
  if (std::isnan(x)) {
    std::memcpy(out, " NaN           ", 15);
    return;
  }
  if (std::isinf(x)) {
    std::memcpy(out, x > 0 ? " Infinity      " : " -Infinity     ", 15);
    return;
  }
  // r: the value at 7 significant digits decides the form.
  char sci[32];  // d.dddddde+xx: a float's decimal exponent has two digits
  std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific, 6);
  int expo = (sci[10] - '0') * 10 + (sci[11] - '0');
  if (sci[9] == '-') expo = -expo;
  bool neg = std::signbit(x) && x != 0;
  if (x == 0 || expo < -1 || expo >= 7) {
    char e[32];
    auto r = std::to_chars(e, e + sizeof e, std::fabs(x), std::chars_format::scientific, 7);
    int n = static_cast<int>(r.ptr - e);  // d.ddddddde+xx: 13 characters
    e[9] = 'E';
    int len = n + (neg ? 1 : 0);
    char* p = out;
    FILL(p, 15 - len, ' ');
    p += 15 - len;
    if (neg) *p++ = '-';
    std::memcpy(p, e, static_cast<std::size_t>(n));
    return;
  }
  // Fixed form from the 7 digits of r: expo + 1 before the point (0. when expo is -1).
  char text[16];
  int n = 0;
  if (neg) text[n++] = '-';
  const char* dg = sci;  // digits at sci[0] and sci[2..7]
  char seven[7] = {dg[0], dg[2], dg[3], dg[4], dg[5], dg[6], dg[7]};
  if (expo < 0) {
    text[n++] = '0';
    text[n++] = '.';
    for (int k = 0; k < 7; ++k) text[n++] = seven[k];
  } else {
    for (int k = 0; k <= expo; ++k) text[n++] = seven[k];
    text[n++] = '.';
    for (int k = expo + 1; k < 7; ++k) text[n++] = seven[k];
  }
  FILL(out, 11 - n, ' ');
  std::memcpy(out + (11 - n), text, static_cast<std::size_t>(n));
  FILL(out + 11, 4, ' ');
}

// ------------------------------------------------------------ WRITE_RECORD

void WRITE_RECORD(OUTPUT_CHANNEL& ch, const LAYOUT& layout, std::span<const VALUE> values) {
  CHECK_OPEN(ch);
  const VALUE* v = values.data();
  const std::size_t nv = values.size();
  std::string& s = SINK(ch);
  const std::size_t start = s.size();
  // Records of known width are built on the stack and appended in one copy.
  char local[1024];
  const bool on_stack = !layout.has_free_text && layout.widest + 2 <= static_cast<int>(sizeof local);
  if (!on_stack) s.resize(start + RECORD_BOUND(layout, v, nv));
  char* const base = on_stack ? local : s.data() + start;
  char* p = base;
  std::size_t next = 0;
  for (int k = 0; k < layout.count; ++k) {
    const FIELD& f = layout.fields[k];
    if (f.kind == FIELD_KIND::NX) {
      FILL(p, f.w, ' ');
      p += f.w;
      continue;
    }
    if (f.kind == FIELD_KIND::LITERAL) {
      std::memcpy(p, f.lit, f.lit_len);
      p += f.lit_len;
      continue;
    }
    if (next == nv) break;  // the record ends at the first field without a value
    const VALUE& x = v[next++];
    switch (f.kind) {
      case FIELD_KIND::IW:
        if (x.kind != VALUE::INT) WRONG_KIND(ch, s, start);
        FORMAT_IW(p, f.w, x.i);
        p += f.w;
        break;
      case FIELD_KIND::I0:
        if (x.kind != VALUE::INT) WRONG_KIND(ch, s, start);
        p += FORMAT_I0(p, x.i);
        break;
      case FIELD_KIND::FWD: {
        double d;
        if (x.kind == VALUE::REAL8) d = x.d;
        else if (x.kind == VALUE::REAL4) d = x.f;  // widening is exact
        else if (x.kind == VALUE::INT) d = x.i;
        else WRONG_KIND(ch, s, start);
        FORMAT_FWD(p, f.w, f.d, d);
        p += f.w;
        break;
      }
      case FIELD_KIND::AW: {
        if (x.kind != VALUE::TEXT) WRONG_KIND(ch, s, start);
        int n = static_cast<int>(x.t.size());
        if (n < f.w) {
          FILL(p, f.w - n, ' ');
          std::memcpy(p + (f.w - n), x.t.data(), static_cast<std::size_t>(n));
        } else {
          std::memcpy(p, x.t.data(), f.w);
        }
        p += f.w;
        break;
      }
      case FIELD_KIND::A:
        if (x.kind != VALUE::TEXT) WRONG_KIND(ch, s, start);
        std::memcpy(p, x.t.data(), x.t.size());
        p += x.t.size();
        break;
      default:
        break;
    }
  }
  p = APPEND_LINE_END(p, ch.crlf);
  if (on_stack) s.append(base, static_cast<std::size_t>(p - base));
  else s.resize(start + static_cast<std::size_t>(p - base));
  FLUSH_WHEN_FULL(ch);
}

void WRITE_RECORD(OUTPUT_CHANNEL& ch, const LAYOUT& layout, std::initializer_list<VALUE> values) {
  WRITE_RECORD(ch, layout, std::span<const VALUE>(values.begin(), values.size()));
}

char* RECORD_ROOM(OUTPUT_CHANNEL& ch, int width, std::int64_t count) {
  CHECK_OPEN(ch);
  std::string& s = SINK(ch);
  const std::size_t start = s.size();
  s.append(static_cast<std::size_t>(count) * static_cast<std::size_t>(width + (ch.crlf ? 2 : 1)), ' ');
  return s.data() + start;
}

void END_RECORD_ROOM(OUTPUT_CHANNEL& ch) { FLUSH_WHEN_FULL(ch); }

// --------------------------------------------------------- WRITE_FREE_LINE

namespace {

// One free-format line being built: at most 80 columns and its line end.
struct FREE_LINE {
  char text[FREE_LINE_WIDTH + 2];
  int used = 0;
  enum LAST : std::uint8_t { NOTHING, NUMBER, WORDS } last = NOTHING;
};

void END_FREE_LINE(OUTPUT_CHANNEL& ch, std::string& s, FREE_LINE& line) {
  char* p = APPEND_LINE_END(line.text + line.used, ch.crlf);
  s.append(line.text, static_cast<std::size_t>(p - line.text));
  line.used = 0;
  line.last = FREE_LINE::NOTHING;
}

// A number field: 12 or 15 columns, never preceded by a blank.
char* NUMBER_FIELD(OUTPUT_CHANNEL& ch, std::string& s, FREE_LINE& line, int width) {
  if (line.used > 0 && FREE_LINE_WIDTH - line.used < width) END_FREE_LINE(ch, s, line);
  char* p = line.text + line.used;
  line.used += width;
  line.last = FREE_LINE::NUMBER;
  return p;
}

void FREE_TEXT(OUTPUT_CHANNEL& ch, std::string& s, FREE_LINE& line, std::string_view t) {
  if (line.used > 0) {
    int gap = line.last == FREE_LINE::NUMBER ? 1 : 0;
    if (static_cast<std::size_t>(gap) + t.size() <=
        static_cast<std::size_t>(FREE_LINE_WIDTH - line.used)) {
      if (gap) line.text[line.used++] = ' ';
      std::memcpy(line.text + line.used, t.data(), t.size());
      line.used += static_cast<int>(t.size());
      line.last = FREE_LINE::WORDS;
      return;
    }
    END_FREE_LINE(ch, s, line);
  }
  // The text begins a line: one blank, then at most 79 characters a line.
  constexpr std::size_t CHUNK = FREE_LINE_WIDTH - 1;
  for (;;) {
    std::size_t k = t.size() < CHUNK ? t.size() : CHUNK;
    line.text[0] = ' ';
    std::memcpy(line.text + 1, t.data(), k);
    line.used = 1 + static_cast<int>(k);
    line.last = FREE_LINE::WORDS;
    t.remove_prefix(k);
    if (t.empty()) return;
    END_FREE_LINE(ch, s, line);
  }
}

void FINISH_FREE_LINE(OUTPUT_CHANNEL& ch, std::string& s, FREE_LINE& line) {
  if (line.used == 0) line.text[line.used++] = ' ';  // the pending blank
  END_FREE_LINE(ch, s, line);
  FLUSH_WHEN_FULL(ch);
}

}  // namespace

void WRITE_FREE_LINE(OUTPUT_CHANNEL& ch, std::span<const FREE_ITEM> items) {
  CHECK_OPEN(ch);
  std::string& s = SINK(ch);
  FREE_LINE line;
  for (const FREE_ITEM& it : items) {
    switch (it.kind) {
      case FREE_ITEM::INT: {
        char* p = NUMBER_FIELD(ch, s, line, FREE_INT_WIDTH);
        FORMAT_IW(p, FREE_INT_WIDTH, it.i);
        break;
      }
      case FREE_ITEM::REAL4:
        FORMAT_FREE_REAL(NUMBER_FIELD(ch, s, line, FREE_REAL_WIDTH), it.f);
        break;
      case FREE_ITEM::TEXT:
        FREE_TEXT(ch, s, line, it.t);
        break;
    }
  }
  FINISH_FREE_LINE(ch, s, line);
}

void WRITE_FREE_LINE(OUTPUT_CHANNEL& ch, std::initializer_list<FREE_ITEM> items) {
  WRITE_FREE_LINE(ch, std::span<const FREE_ITEM>(items.begin(), items.size()));
}

void WRITE_FREE_INTEGERS(OUTPUT_CHANNEL& ch, const std::int32_t* values, std::int64_t n) {
  CHECK_OPEN(ch);
  std::string& s = SINK(ch);
  FREE_LINE line;
  for (std::int64_t k = 0; k < n; ++k) FORMAT_IW(NUMBER_FIELD(ch, s, line, FREE_INT_WIDTH), FREE_INT_WIDTH, values[k]);
  FINISH_FREE_LINE(ch, s, line);
}
