// Compile-time parse of a record layout text: (I6, 2X, A2, 3F11.7, 4I4).
// Included by text_output.h; a malformed layout fails to compile.

namespace layout_detail {
consteval bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Widths, decimals and counts are held in one byte each.
consteval int read_number(const char* s, int& p) {
  if (!is_digit(s[p])) throw "record layout: number expected";
  int v = 0;
  while (is_digit(s[p])) {
    v = v * 10 + (s[p++] - '0');
    if (v > 255) throw "record layout: number above 255";
  }
  return v;
}
consteval void skip_blanks(const char* s, int& p) {
  while (s[p] == ' ') ++p;
}
}  // namespace layout_detail

consteval LAYOUT::LAYOUT(const char* s) {
  using namespace layout_detail;
  int p = 0;
  skip_blanks(s, p);
  if (s[p] != '(') throw "record layout: '(' expected";
  ++p;
  for (;;) {
    skip_blanks(s, p);
    FIELD f{};
    int repeat = 1;
    if (s[p] == '"') {
      ++p;
      f.kind = FIELD_KIND::LITERAL;
      f.lit = s + p;
      int n = 0;
      while (s[p] != '"') {
        if (s[p] == '\0') throw "record layout: unclosed literal";
        ++p;
        if (++n > 255) throw "record layout: literal above 255 characters";
      }
      ++p;
      f.lit_len = static_cast<std::uint8_t>(n);
    } else {
      if (is_digit(s[p])) repeat = read_number(s, p);
      char c = s[p++];
      if (c == 'X') {
        if (repeat == 0) throw "record layout: 0X";
        f.kind = FIELD_KIND::NX;
        f.w = static_cast<std::uint8_t>(repeat);
        repeat = 1;
      } else if (c == 'I') {
        int w = read_number(s, p);
        f.kind = w == 0 ? FIELD_KIND::I0 : FIELD_KIND::IW;
        f.w = static_cast<std::uint8_t>(w);
      } else if (c == 'F') {
        f.kind = FIELD_KIND::FWD;
        f.w = static_cast<std::uint8_t>(read_number(s, p));
        if (s[p++] != '.') throw "record layout: Fw.d expected";
        f.d = static_cast<std::uint8_t>(read_number(s, p));
      } else if (c == 'A') {
        if (is_digit(s[p])) {
          f.kind = FIELD_KIND::AW;
          f.w = static_cast<std::uint8_t>(read_number(s, p));
        } else {
          f.kind = FIELD_KIND::A;
        }
      } else {
        throw "record layout: unknown field";
      }
    }
    for (int r = 0; r < repeat; ++r) {
      if (count == MAX_FIELDS) throw "record layout: too many fields";
      fields[count++] = f;
      if (f.kind == FIELD_KIND::A) has_free_text = true;
      else widest += f.kind == FIELD_KIND::I0 ? 11 : f.kind == FIELD_KIND::LITERAL ? f.lit_len : f.w;
    }
    skip_blanks(s, p);
    if (s[p] == ',') {
      ++p;
      continue;
    }
    if (s[p] == ')') break;
    throw "record layout: ',' or ')' expected";
  }
  ++p;
  skip_blanks(s, p);
  if (s[p] != '\0') throw "record layout: text after ')'";
}
