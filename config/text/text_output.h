// Writing text records into output channels (files end records with CR LF,
// the console with LF): fixed-column records laid out by a record layout such as
// (I6, 2X, A2, 3F11.7, 4I4), and free-format lines of at most 80 columns.
// Every number is formatted exactly: round-half-even on the exact binary value.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "config/text/files.h"

// Appends text then the channel's line end (the closing prompt, which is not a record).
void WRITE_RAW_LINE(OUTPUT_CHANNEL& ch, std::string_view text);

// ----------------------------------------------------------- record layouts

enum class FIELD_KIND : std::uint8_t { IW, I0, FWD, AW, A, NX, LITERAL };

struct FIELD {
  FIELD_KIND kind{};
  std::uint8_t w = 0;   // width (Iw, Fw.d, Aw), count of blanks (nX)
  std::uint8_t d = 0;   // decimals (Fw.d)
  const char* lit = nullptr;  // literal's characters (inside the layout text)
  std::uint8_t lit_len = 0;
};

// A record layout parsed at compile time from its Fortran-style text, e.g.
//   constexpr LAYOUT ATOM_RECORD{"(I6, 2X, A2, 3F11.7, 4I4)"};
// Repeat counts are expanded; a literal is written in double quotes.
struct LAYOUT {
  static constexpr int MAX_FIELDS = 48;
  FIELD fields[MAX_FIELDS]{};
  int count = 0;
  int widest = 0;           // columns of all fields but A (I0 counted as 11)
  bool has_free_text = false;  // an A field: the record's length depends on its text
  consteval LAYOUT(const char* text);
};

// One value of a record: a 32-bit integer, a double or single real, or a text.
struct VALUE {
  enum KIND : std::uint8_t { INT, REAL8, REAL4, TEXT } kind;
  std::int32_t i = 0;
  double d = 0;
  float f = 0;
  std::string_view t;
  VALUE(std::int32_t v) : kind(INT), i(v) {}
  VALUE(double v) : kind(REAL8), d(v) {}
  VALUE(float v) : kind(REAL4), f(v) {}
  VALUE(std::string_view v) : kind(TEXT), t(v) {}
  VALUE(const char* v) : kind(TEXT), t(v) {}
};

// Writes one fixed-column record; the record ends at the first value field
// for which no value is left, and values beyond the value fields are not used.
// An integer given to an Fw.d field is written as a real; any other value of
// the wrong kind for its field is an error report (a fault of the caller).
// Writing to a channel that is not open is an error report too.
void WRITE_RECORD(OUTPUT_CHANNEL& ch, const LAYOUT& layout, std::initializer_list<VALUE> values);
void WRITE_RECORD(OUTPUT_CHANNEL& ch, const LAYOUT& layout, std::span<const VALUE> values);

// ------------------------------------------------------ free-format lines

// A free-format item: an integer, a single-precision real or a text.
// (No free-format line carries a double: the constructor is deleted.)
struct FREE_ITEM {
  enum KIND : std::uint8_t { INT, REAL4, TEXT } kind;
  std::int32_t i = 0;
  float f = 0;
  std::string_view t;
  FREE_ITEM(std::int32_t v) : kind(INT), i(v) {}
  FREE_ITEM(float v) : kind(REAL4), f(v) {}
  FREE_ITEM(double) = delete;
  FREE_ITEM(std::string_view v) : kind(TEXT), t(v) {}
  FREE_ITEM(const char* v) : kind(TEXT), t(v) {}
};

void WRITE_FREE_LINE(OUTPUT_CHANNEL& ch, std::initializer_list<FREE_ITEM> items = {});
void WRITE_FREE_LINE(OUTPUT_CHANNEL& ch, std::span<const FREE_ITEM> items);
// The free-format line of n integers (6 a line), without building n items.
void WRITE_FREE_INTEGERS(OUTPUT_CHANNEL& ch, const std::int32_t* values, std::int64_t n);

// --------------------------------------------------- field formatting
// Each writes exactly its field's width at out (no terminator).

void FORMAT_IW(char* out, int w, std::int32_t v);
int FORMAT_I0(char* out, std::int32_t v);           // returns the length (at most 11)
void FORMAT_FWD(char* out, int w, int d, double v);  // a float converts exactly
// The same field by the exact path alone; FORMAT_FWD takes a shortcut away
// from rounding ties and must always give these characters.
void FORMAT_FWD_EXACT(char* out, int w, int d, double v);
void FORMAT_FREE_REAL(char* out, float v);           // the 15-column free-format real

#include "config/text/layout_parse.inl"
// Records of a layout known at compile time, formatted straight into blocks of
// a channel's pending text (the per-atom tables): PUT_FIXED_RECORD, RECORD_ROOM.
// Their field writers, each file on the ones before it: integer digits and Iw,
// the Fw.d fixed-point shortcut, two Fw.d fields in SSE2 registers, then the
// records of a compile-time layout.
#include "config/text/record_digits.inl"
#include "config/text/record_fixed_point.inl"
#include "config/text/record_sse2_pairs.inl"
#include "config/text/record_layouts.inl"
