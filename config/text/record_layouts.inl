// Records of a layout known at compile time (the per-atom tables), formatted
// straight into blocks of a channel's pending text: PUT_FIXED_RECORD, RECORD_ROOM.
// The Aw field is here, the other field writers in record_digits, record_fixed_point, record_sse2_pairs.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

namespace record_fields {

// Aw into w blanks: a shorter text right-aligned, a longer one cut to its first w.
[[gnu::always_inline]] inline void PUT_AW(char* out, int w, std::string_view t) {
  const std::size_t n = t.size();
  if (n < static_cast<std::size_t>(w)) std::memcpy(out + (w - static_cast<int>(n)), t.data(), n);
  else std::memcpy(out, t.data(), static_cast<std::size_t>(w));
}

constexpr int WIDTH(const FIELD& f) { return f.kind == FIELD_KIND::LITERAL ? f.lit_len : f.w; }

constexpr bool IS_VALUE_FIELD(const FIELD& f) {
  return f.kind != FIELD_KIND::NX && f.kind != FIELD_KIND::LITERAL;
}

// Iw, Fw.d, Aw and nX only: every column is known before the values are.
constexpr bool FIXED_FIELDS_ONLY(const LAYOUT& L) {
  for (int k = 0; k < L.count; ++k) {
    const FIELD_KIND c = L.fields[k].kind;
    if (c != FIELD_KIND::IW && c != FIELD_KIND::FWD && c != FIELD_KIND::AW && c != FIELD_KIND::NX) return false;
  }
  return true;
}

constexpr int VALUE_COUNT(const LAYOUT& L) {
  int n = 0;
  for (int k = 0; k < L.count; ++k) n += IS_VALUE_FIELD(L.fields[k]) ? 1 : 0;
  return n;
}

// The field that takes value j (0-based).
constexpr int FIELD_OF_VALUE(const LAYOUT& L, int j) {
  for (int k = 0; k < L.count; ++k)
    if (IS_VALUE_FIELD(L.fields[k]) && j-- == 0) return k;
  throw "record layout: more values than value fields";
}

constexpr int COLUMN(const LAYOUT& L, int k) {
  int c = 0;
  for (int j = 0; j < k; ++j) c += WIDTH(L.fields[j]);
  return c;
}

template <const LAYOUT& L, int J, class T>
[[gnu::always_inline]] inline void PUT_VALUE(char* record, const T& value) {
  constexpr int k = FIELD_OF_VALUE(L, J);
  constexpr FIELD f = L.fields[k];
  char* const out = record + COLUMN(L, k);
  if constexpr (f.kind == FIELD_KIND::IW) {
    static_assert(std::is_same_v<T, std::int32_t>, "an Iw field takes a 32-bit integer");
    PUT_IW_OF_WIDTH<f.w>(out, value);
  } else if constexpr (f.kind == FIELD_KIND::FWD) {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, float> || std::is_same_v<T, std::int32_t>,
                  "an Fw.d field takes a real or a 32-bit integer");
    PUT_FWD(out, f.w, f.d, static_cast<double>(value));  // widening is exact
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>, "an Aw field takes a text");
    PUT_AW(out, f.w, std::string_view(value));
  }
}

// Values J and J + 1 go to Fw.d fields that the pair path takes, each with
// 16 columns of the record from its own on.
constexpr bool PAIRS_WITH_NEXT(const LAYOUT& L, int j) {
  if (!PAIRS_IN_REGISTERS || j + 1 >= VALUE_COUNT(L)) return false;
  for (int m = j; m <= j + 1; ++m) {
    const int k = FIELD_OF_VALUE(L, m);
    const FIELD& f = L.fields[k];
    if (f.kind != FIELD_KIND::FWD || !PAIR_TAKES(f.w, f.d) || COLUMN(L, k) + 16 > L.widest) return false;
  }
  return true;
}

template <const LAYOUT& L, int J, class T0, class T1>
[[gnu::always_inline]] inline void PUT_FWD_PAIR(char* record, const T0& v0, const T1& v1) {
  constexpr FIELD f0 = L.fields[FIELD_OF_VALUE(L, J)], f1 = L.fields[FIELD_OF_VALUE(L, J + 1)];
  static_assert(std::is_same_v<T0, double> || std::is_same_v<T0, float> || std::is_same_v<T0, std::int32_t>,
                "an Fw.d field takes a real or a 32-bit integer");
  static_assert(std::is_same_v<T1, double> || std::is_same_v<T1, float> || std::is_same_v<T1, std::int32_t>,
                "an Fw.d field takes a real or a 32-bit integer");
#if defined(__SSE2__)
  char* const out0 = record + COLUMN(L, FIELD_OF_VALUE(L, J));
  char* const out1 = record + COLUMN(L, FIELD_OF_VALUE(L, J + 1));
  const double x0 = static_cast<double>(v0), x1 = static_cast<double>(v1);  // widening is exact
  if (FIXED_POINT_PAIR<f0.w, f0.d, f1.w, f1.d>(out0, out1, x0, x1)) return;
  PUT_FWD(out0, f0.w, f0.d, x0);
  PUT_FWD(out1, f1.w, f1.d, x1);
#else
  static_assert(!PAIRS_WITH_NEXT(L, J), "without SSE2 no pair is taken: PUT_VALUES_FROM writes one field at a time");
#endif
}

// Values from J on, left to right, two neighbouring Fw.d fields at a time where
// the pair path takes them.
template <const LAYOUT& L, int J>
[[gnu::always_inline]] inline void PUT_VALUES_FROM(char*) {}

template <const LAYOUT& L, int J, class T>
[[gnu::always_inline]] inline void PUT_VALUES_FROM(char* record, const T& value) {
  PUT_VALUE<L, J>(record, value);
}

template <const LAYOUT& L, int J, class T0, class T1, class... REST>
[[gnu::always_inline]] inline void PUT_VALUES_FROM(char* record, const T0& v0, const T1& v1, const REST&... rest) {
  if constexpr (PAIRS_WITH_NEXT(L, J)) {
    PUT_FWD_PAIR<L, J>(record, v0, v1);
    PUT_VALUES_FROM<L, J + 2>(record, rest...);
  } else {
    PUT_VALUE<L, J>(record, v0);
    PUT_VALUES_FROM<L, J + 1>(record, v1, rest...);
  }
}

}  // namespace record_fields

// ------------------------------------------ fixed records in blocks of room

// Blank room for `count` records of `width` columns and their line ends, at the
// end of the channel's pending text: the per-atom tables format their records
// straight into it, with no copy. Returns where the first record begins.
char* RECORD_ROOM(OUTPUT_CHANNEL& ch, int width, std::int64_t count);
// After the room is filled: writes out once enough is pending.
void END_RECORD_ROOM(OUTPUT_CHANNEL& ch);

// Records per block of room: about 40 KiB of the per-atom tables at a time.
inline constexpr std::int64_t RECORDS_PER_ROOM = 512;

// PUT_FIXED_RECORD<LAYOUT>(at, ch, v1, v2, ...) fills the blank record at `at`
// in the room of channel ch with what WRITE_RECORD(ch, LAYOUT, {v1, v2, ...})
// writes, for a layout of Iw, Fw.d, Aw and nX fields given a value for every
// value field, and returns where the next record begins. Columns and value
// kinds are settled when it is compiled, so a million records pay for no field
// dispatch. A pair of neighbouring Fw.d fields stores 16 bytes from each field,
// blanks past its end, so the record must be blank when it comes here.
// Always inlined: a caller with several layouts keeps each record's fields in
// its own loop.
template <const LAYOUT& L, class... T>
[[gnu::always_inline]] inline char* PUT_FIXED_RECORD(char* at, const OUTPUT_CHANNEL& ch, const T&... values) {
  static_assert(record_fields::FIXED_FIELDS_ONLY(L), "fixed records take Iw, Fw.d, Aw and nX fields only");
  static_assert(sizeof...(T) == record_fields::VALUE_COUNT(L), "one value for every value field");
  record_fields::PUT_VALUES_FROM<L, 0>(at, values...);
  at += L.widest;
  if (ch.crlf) *at++ = '\r';
  *at++ = '\n';
  return at;
}

// One fixed record on its own: the same text as WRITE_RECORD.
template <const LAYOUT& L, class... T>
inline void WRITE_FIXED_RECORD(OUTPUT_CHANNEL& ch, const T&... values) {
  PUT_FIXED_RECORD<L>(RECORD_ROOM(ch, L.widest, 1), ch, values...);
  END_RECORD_ROOM(ch);
}
