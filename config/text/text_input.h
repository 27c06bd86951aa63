// Reading text records: input sources (a file, standard input, or a text in
// memory for tests), whole lines into texts of fixed length (LF and CR LF read
// alike), and free-format reading of integers, reals and texts.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// Status of a read, as IOS holds it.
inline constexpr int READ_OK = 0;
inline constexpr int READ_END = -1;   // no further line
inline constexpr int READ_ERROR = 1;  // unreadable, or a value of the wrong kind

// Every line that NEXT_LINE gives is followed in memory by at least this many
// readable bytes (what they hold means nothing), so a parser may load whole
// 16-byte groups past the line's end.
inline constexpr std::size_t INPUT_SLACK = 64;

struct INPUT_SOURCE {
  int fd = -1;
  bool is_open = false;
  bool is_stdin = false;       // flushes the console before it waits
  std::string name;            // named in error reports
  std::unique_ptr<char[]> buf; // large read buffer: cap bytes, then INPUT_SLACK more
  std::size_t cap = 0, begin = 0, end = 0;
  bool at_eof = false, failed = false;
  std::string memory;          // the text of a memory source, then INPUT_SLACK blanks
  std::string long_line;       // a line longer than the buffer, then INPUT_SLACK blanks
  std::int64_t line_number = 0;  // lines given so far: the 1-based number of the last one
  INPUT_SOURCE() = default;
  INPUT_SOURCE(const INPUT_SOURCE&) = delete;
  INPUT_SOURCE& operator=(const INPUT_SOURCE&) = delete;
  ~INPUT_SOURCE();
};

// Opens an existing regular file for reading; false when it is missing, not a
// regular file (a folder, a FIFO, a device) or not readable. It never waits.
// Within a run the file is noted as one that no output may be (files.h).
bool OPEN_INPUT(INPUT_SOURCE& src, std::string_view file_name);
void OPEN_MEMORY_INPUT(INPUT_SOURCE& src, std::string text, std::string_view name = "(memory)");
void CLOSE_INPUT(INPUT_SOURCE& src);

// Standard input; tests give it a text with OPEN_MEMORY_INPUT(STANDARD_INPUT(), ...)
// (it keeps the name "standard input"); after CLOSE_INPUT it reads fd 0 again.
INPUT_SOURCE& STANDARD_INPUT();

// The next line without its line end (a CR right before LF is dropped, and one
// that ends a last line without LF). The view lives until the next read from src;
// INPUT_SLACK readable bytes follow it.
int NEXT_LINE(INPUT_SOURCE& src, std::string_view& line);

// NEXT_LINE for a loop over lines mostly of one length: `last` holds the bytes
// the line before took with its line end (0 at first) and is kept up to date.
// Gives what NEXT_LINE gives; a line as long as the last one is only checked
// for an LF, not searched for.
int NEXT_LINE_LIKE_LAST(INPUT_SOURCE& src, std::string_view& line, std::size_t& last);

// READ_LINE: the next line as a text of n characters, cut or padded with blanks;
// at the end or on an error the text keeps its contents.
int READ_LINE(INPUT_SOURCE& src, char* text, int n);

// A decimal digit (the characters '0' to '9' alone), for every number reader.
inline bool IS_DIGIT(char c) { return c >= '0' && c <= '9'; }

// Plain numbers for hot loops: one number at p that ends at a blank or at e,
// read as free-format reading reads it. Each returns the end of the number, or
// null when the text there is no such number; the caller then reads it
// free-format, which decides. Integer: an optional sign and decimal digits,
// within 32 bits.
const char* SCAN_PLAIN_INT(const char* p, const char* e, std::int32_t& v);
// Real: an optional sign, digits with or without a point, an optional exponent
// (E or e, optional sign, digits); bit for bit std::from_chars. Null also for a
// value beyond the range of a double, which free-format reading rounds itself.
const char* SCAN_PLAIN_REAL(const char* p, const char* e, double& v);

// A free-format target: a 32-bit integer, a double, or a text of fixed length.
struct FREE_TARGET {
  enum KIND : std::uint8_t { INT, REAL8, TEXT } kind;
  void* p;
  int len = 0;
  FREE_TARGET(std::int32_t& v) : kind(INT), p(&v) {}
  FREE_TARGET(double& v) : kind(REAL8), p(&v) {}
  FREE_TARGET(char* text, int n) : kind(TEXT), p(text), len(n) {}
};

// Why a free-format read failed, for an error report: the characters of the
// value at fault as the line holds them (empty when none are shown) and what is
// wrong with it. `missing`: the text ended, or (for READ_FREE_ALL) a target got
// no value.
struct FREE_FAULT {
  std::string_view text;
  const char* why = "";
  bool missing = false;
};

// Free-format reading. Values are separated by blanks, tabs, a comma (blanks
// around it allowed) or a line end; a slash ends the read. A further comma, or
// one before the first value, is an empty value (its target keeps its contents);
// a comma at the end of a line only separates. r*v is r copies of v, r* is r
// empty values (r = 0 is an error; a larger r fills the targets left). An
// integer is a sign and digits within 32 bits; a real is a sign, digits with or
// without a point and an exponent E/e with at least one digit (too large reads
// as an infinity); a number must end at a separator. Texts are quoted ('...' or
// "..." with doubled marks, going on over line ends) or end at a separator, and
// are stored cut or padded with blanks. A quoted text ends at its closing mark:
// the next value, if a target is left, starts right after it. Status: READ_OK;
// READ_END when the text or source ends before the targets are filled;
// READ_ERROR for a value of the wrong kind or a failed read. Targets before a
// faulty value keep what they got; `fault`, when given, says what failed.
//
// From a text in memory (a single line).
int READ_FREE(std::string_view text, std::span<const FREE_TARGET> targets, FREE_FAULT* fault = nullptr);
inline int READ_FREE(std::string_view text, std::initializer_list<FREE_TARGET> targets, FREE_FAULT* fault = nullptr) {
  return READ_FREE(text, std::span<const FREE_TARGET>(targets.begin(), targets.size()), fault);
}
// The same from a text, but every target must receive a value: a slash, an
// empty value or r* before the last target is READ_ERROR (for fields that a
// line must give, such as the numbers of an atom line).
int READ_FREE_ALL(std::string_view text, std::span<const FREE_TARGET> targets, FREE_FAULT* fault = nullptr);
inline int READ_FREE_ALL(std::string_view text, std::initializer_list<FREE_TARGET> targets,
                         FREE_FAULT* fault = nullptr) {
  return READ_FREE_ALL(text, std::span<const FREE_TARGET>(targets.begin(), targets.size()), fault);
}
// Free-format read from the lines of src that follow, as many as the targets
// need; the rest of the line that holds the last value is not used. No targets:
// nothing is read.
int READ_FREE(INPUT_SOURCE& src, std::span<const FREE_TARGET> targets);
inline int READ_FREE(INPUT_SOURCE& src, std::initializer_list<FREE_TARGET> targets) {
  return READ_FREE(src, std::span<const FREE_TARGET>(targets.begin(), targets.size()));
}

// ------------------------------------------------------------ error texts

// The fault as an error report gives it: the value's text in double quotes
// (cut after FAULT_TEXT_SHOWN characters, with "...", and a byte that does not
// print shown as ?), a comma and why; why alone when there is no text.
inline constexpr std::size_t FAULT_TEXT_SHOWN = 40;
std::string DESCRIBE_FAULT(const FREE_FAULT& fault);

// An error report's text for a line read of src that gave READ_END or
// READ_ERROR: "unexpected end of file", then " before " and `awaited` when
// given, then " (after line N)" or " (the file is empty)"; or "cannot read line N".
std::string READ_FAILURE_TEXT(const INPUT_SOURCE& src, int status, std::string_view awaited = {});
