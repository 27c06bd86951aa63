// Atom lines into the per-atom arrays: [number] symbol [[label]] x y z and 0, 1,
// 3 or 4 integers (reference number and/or unit-cell indices). The header loop,
// the cell geometry and the element runs are elsewhere.
//
// A line goes first through the fast parse of plain lines (plain_atom_line);
// whatever that parse does not take goes through the general parse here, which
// follows the rules step by step and gives the same results on plain lines.
//
// The line is parsed where it lies, as its first 132 characters followed by
// blanks: a LINE_REST marks where its unconsumed text begins, which gives the
// same results as shifting the text left. Blank means the space character alone.
#include "config/atom_block.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "config/mod_commons.h"
#include "config/text/run_end.h"
#include "config/text/text_output.h"

namespace {

constexpr int LINE_LENGTH = ATOM_LINE_LENGTH;
constexpr std::int64_t UNCOUNTED_START = 1 << 16;   // first capacity when no count was given
constexpr std::int64_t MOST_ATOMS = INT32_MAX;      // NATOMS is a 32-bit integer
constexpr LAYOUT EARLY_END_LINE{"(A)"};             // the plain line of an early end

// The unconsumed text of the line: characters p .. e-1, then blanks.
struct LINE_REST {
  const char* s;
  int p;
  int e;
};

char CHAR_AT(const LINE_REST& B, int q) { return q < B.e ? B.s[q] : ' '; }

std::string_view REST(const LINE_REST& B) { return {B.s + B.p, static_cast<std::size_t>(B.e - B.p)}; }

// The rest is blank once a left-adjusted rest is empty.
bool NOTHING_LEFT(const LINE_REST& B) { return B.p == B.e; }

void LEFT_ADJUST_REST(LINE_REST& B) {
  while (B.p < B.e && B.s[B.p] == ' ') ++B.p;
}

// A word ends at a blank only: tabs and commas belong to it.
void DROP_WORD(LINE_REST& B) {
  while (B.p < B.e && B.s[B.p] != ' ') ++B.p;
  LEFT_ADJUST_REST(B);
}

// ------------------------------------------------------------ numbers
// Numbers of an atom line by the free-format rules; a read that leaves its
// target unfilled (a slash, an empty value) makes the line malformed.

// The first value of the text as a free-format integer.
bool READ_INTEGER(std::string_view text, std::int32_t& v, FREE_FAULT* fault) {
  return READ_FREE_ALL(text, {v}, fault) == READ_OK;
}

// The first three values of the text as free-format double-precision numbers.
bool READ_THREE_REALS(std::string_view text, double* f, FREE_FAULT* fault) {
  return READ_FREE_ALL(text, {f[0], f[1], f[2]}, fault) == READ_OK;
}

// False, with the reason when asked: for the error report.
bool REFUSE(FREE_FAULT* fault, const char* why) {
  if (fault) *fault = FREE_FAULT{{}, why};
  return false;
}

// A value that is not there says more as the field it was read for.
bool REFUSE_MISSING(FREE_FAULT* fault, const char* why) {
  if (fault && fault->missing) fault->why = why;
  return false;
}

// ------------------------------------------------------------ arrays

[[noreturn]] void OUT_OF_MEMORY(std::string_view FILE_NAME) {
  ERROR_REPORT("not enough memory for the declared number of atoms", FILE_NAME);
}

// An upper bound on the atom lines the file can still hold: the shortest atom
// line, "XX3*0" with its line end, takes 6 bytes. Only sizes the arrays.
std::int64_t LINE_BOUND(std::string_view FILE_NAME) {
  std::error_code ec;
  std::uintmax_t bytes = std::filesystem::file_size(std::filesystem::path(FILE_NAME), ec);
  if (ec) return 1;
  std::uintmax_t lines = bytes / 6 + 1;
  return lines < static_cast<std::uintmax_t>(MOST_ATOMS) ? static_cast<std::int64_t>(lines) : MOST_ATOMS;
}

// Not filled: only the pages of atoms actually read take memory.
void MAKE_ATOM_ARRAYS(std::int64_t capacity, std::string_view FILE_NAME) {
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  R.REFERENCE_NUMBER.RELEASE();
  R.REFERENCE_CELL.RELEASE();
  try {
    R.ATOMS.ALLOCATE(3, capacity);
    R.ELEMENT_SYMBOL.ALLOCATE(capacity);
    R.ATOM_NUMBER.ALLOCATE(capacity);
    R.ATOM_LABEL.ALLOCATE(capacity);
    R.LINE_GAVE.ALLOCATE(capacity);
  } catch (const std::bad_alloc&) {
    OUT_OF_MEMORY(FILE_NAME);
  }
}

// Changes the capacity of every per-atom array, keeping the atoms already read.
void RESIZE_ATOM_ARRAYS(std::int64_t capacity, std::string_view FILE_NAME) {
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  try {
    ARRAY2<double> atoms;
    atoms.ALLOCATE(3, capacity);
    std::int64_t keep = R.ATOMS.COLS() < capacity ? R.ATOMS.COLS() : capacity;
    if (keep > 0) std::memcpy(atoms.DATA(), R.ATOMS.DATA(), sizeof(double) * 3 * static_cast<std::size_t>(keep));
    R.ATOMS = std::move(atoms);
    R.ELEMENT_SYMBOL.RESIZE(capacity);
    R.ATOM_NUMBER.RESIZE(capacity);
    R.ATOM_LABEL.RESIZE(capacity);
    R.LINE_GAVE.RESIZE(capacity);
    if (R.REFERENCE_NUMBER.ALLOCATED()) R.REFERENCE_NUMBER.RESIZE(capacity);
    if (R.REFERENCE_CELL.ALLOCATED()) R.REFERENCE_CELL.RESIZE_ROWS(capacity);
  } catch (const std::bad_alloc&) {
    OUT_OF_MEMORY(FILE_NAME);
  }
}

// The block's first line decides which optional arrays exist.
void MAKE_REFERENCE_ARRAYS(int NTRAILING, std::int64_t capacity, std::string_view FILE_NAME) {
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  try {
    if (NTRAILING == 1 || NTRAILING == 4) R.REFERENCE_NUMBER.ALLOCATE(capacity);
    if (NTRAILING == 4) R.REFERENCE_CELL.ALLOCATE(capacity, 3);
  } catch (const std::bad_alloc&) {
    OUT_OF_MEMORY(FILE_NAME);
  }
}

}  // namespace

// ------------------------------------------------------------ one atom line

bool PARSE_ATOM_LINE(std::string_view line, std::int64_t i, ATOM_LINE& A, FREE_FAULT* fault) {
  LINE_REST B{line.data(), 0, line.size() < LINE_LENGTH ? static_cast<int>(line.size()) : LINE_LENGTH};
  LEFT_ADJUST_REST(B);

  A.NUMBER = static_cast<std::int32_t>(i);
  if (IS_DIGIT(CHAR_AT(B, B.p))) {  // a sign is no digit
    if (!READ_INTEGER(REST(B), A.NUMBER, fault)) return false;
    DROP_WORD(B);
  }

  // Exactly two characters, whatever they are: "O " keeps its blank.
  A.ELEMENT[0] = CHAR_AT(B, B.p);
  A.ELEMENT[1] = CHAR_AT(B, B.p + 1);
  B.p = B.p + 2 < B.e ? B.p + 2 : B.e;
  LEFT_ADJUST_REST(B);

  // A label only directly after the symbol; the text after "]" is not left-adjusted.
  A.LABEL = 0;
  if (CHAR_AT(B, B.p) == '[') {
    const void* close = std::memchr(B.s + B.p, ']', static_cast<std::size_t>(B.e - B.p));
    if (close == nullptr) return REFUSE(fault, "a \"[\" without \"]\"");
    int k = static_cast<int>(static_cast<const char*>(close) - B.s);
    if (!READ_INTEGER({B.s + B.p + 1, static_cast<std::size_t>(k - B.p - 1)}, A.LABEL, fault))
      return REFUSE_MISSING(fault, "an empty label");
    B.p = k + 1;
  }

  if (!READ_THREE_REALS(REST(B), A.F, fault)) return REFUSE_MISSING(fault, "fewer than three coordinates");
  LEFT_ADJUST_REST(B);
  DROP_WORD(B);
  DROP_WORD(B);
  DROP_WORD(B);

  // 0, 1, 3 or 4 integers; two leave the third read without a value.
  A.NTRAILING = 0;
  if (NOTHING_LEFT(B)) return true;
  if (!READ_INTEGER(REST(B), A.TRAILING_INTS(1), fault)) return false;
  DROP_WORD(B);
  if (NOTHING_LEFT(B)) {
    A.NTRAILING = 1;
    return true;
  }
  if (!READ_INTEGER(REST(B), A.TRAILING_INTS(2), fault)) return false;
  DROP_WORD(B);
  if (!READ_INTEGER(REST(B), A.TRAILING_INTS(3), fault))
    return REFUSE_MISSING(fault, "two integers after the coordinates, where 0, 1, 3 or 4 are read");
  DROP_WORD(B);
  if (NOTHING_LEFT(B)) {
    A.NTRAILING = 3;
    return true;
  }
  if (!READ_INTEGER(REST(B), A.TRAILING_INTS(4), fault)) return false;
  A.NTRAILING = 4;
  return true;
}

namespace {

// Keeps what the line gave; in the optional arrays that exist the entries the
// line does not fill hold 0. LINE_GAVE marks those that hold the line's values.
void STORE_ATOM(std::int64_t i, const ATOM_LINE& A) {
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  R.ATOM_NUMBER(i) = A.NUMBER;
  R.ELEMENT_SYMBOL(i) = A.ELEMENT;
  R.ATOM_LABEL(i) = A.LABEL;
  // Fractional f held as the box coordinate 2f - 1, not wrapped.
  R.ATOMS(1, i) = 2 * A.F[0] - 1;
  R.ATOMS(2, i) = 2 * A.F[1] - 1;
  R.ATOMS(3, i) = 2 * A.F[2] - 1;

  const FIXED1<std::int32_t, 4>& TRAILING_INTS = A.TRAILING_INTS;
  const int NTRAILING = A.NTRAILING;
  std::uint8_t gave = 0;
  if (R.REFERENCE_NUMBER.ALLOCATED()) {
    if (NTRAILING == 1 || NTRAILING == 4) {
      R.REFERENCE_NUMBER(i) = TRAILING_INTS(1);
      gave |= GAVE_REFERENCE_NUMBER;
    } else {
      R.REFERENCE_NUMBER(i) = 0;
    }
  }
  if (R.REFERENCE_CELL.ALLOCATED()) {
    if (NTRAILING == 3 || NTRAILING == 4) {
      const int first = NTRAILING == 3 ? 1 : 2;
      for (int axis = 1; axis <= 3; ++axis) R.REFERENCE_CELL(i, axis) = TRAILING_INTS(first + axis - 1);
      gave |= GAVE_CELL_INDICES;
    } else {
      for (int axis = 1; axis <= 3; ++axis) R.REFERENCE_CELL(i, axis) = 0;
    }
  }
  R.LINE_GAVE(i) = gave;
}

// Names the line in the file, the atom, and what the general parse found wrong.
[[noreturn]] void MALFORMED_LINE(const INPUT_SOURCE& CONFIG, std::int64_t i, const FREE_FAULT& fault,
                                 std::string_view FILE_NAME) {
  std::string what =
      "malformed atom line on line " + std::to_string(CONFIG.line_number) + " (atom " + std::to_string(i);
  if (*fault.why != '\0') what += ": " + DESCRIBE_FAULT(fault);
  what += ')';
  ERROR_REPORT(what, FILE_NAME);
}

}  // namespace

int READ_ATOM_BLOCK(INPUT_SOURCE& CONFIG, std::string_view FILE_NAME) {
  CONFIGURATION_RECORD& R = MOD_COMMONS;
  const bool COUNTED = R.NATOMS > 0;
  const std::int64_t bound = LINE_BOUND(FILE_NAME);
  const std::int64_t limit = COUNTED ? R.NATOMS : MOST_ATOMS;
  std::int64_t capacity = COUNTED ? (R.NATOMS < bound ? R.NATOMS : bound) : (bound < UNCOUNTED_START ? bound : UNCOUNTED_START);
  MAKE_ATOM_ARRAYS(capacity, FILE_NAME);
  if (!COUNTED) R.NATOMS = 0;
  R.FIRST_ATOM_LINE = CONFIG.line_number + 1;

  ATOM_LINE A;
  FREE_FAULT fault;
  std::string_view line;
  std::size_t last = 0;  // bytes of the line before with its end: atom lines mostly share a length
  for (std::int64_t i = 1; !COUNTED || i <= limit; ++i) {
    const int IOS = NEXT_LINE_LIKE_LAST(CONFIG, line, last);
    if (IOS != READ_OK) {
      if (COUNTED) {
        WRITE_RECORD(CONSOLE(), EARLY_END_LINE, {"Exit> End of rmc6f file encountered during atom read"});
        END_RUN(EXIT_STOP);
      }
      if (capacity != R.NATOMS) RESIZE_ATOM_ARRAYS(R.NATOMS, FILE_NAME);
      return IOS;  // without a count the end of the file ends the block, and the header loop
    }
    if (i > capacity) {
      if (i > limit)
        ERROR_REPORT("too many atom lines at line " + std::to_string(CONFIG.line_number) + " (more than " +
                         std::to_string(limit) + ")",
                     FILE_NAME);
      capacity = capacity < limit / 2 ? capacity * 2 : limit;
      RESIZE_ATOM_ARRAYS(capacity, FILE_NAME);
    }
    if (!COUNTED) R.NATOMS = static_cast<std::int32_t>(i);
    if (!PARSE_PLAIN_ATOM_LINE(line, i, A) && !PARSE_ATOM_LINE(line, i, A, &fault))
      MALFORMED_LINE(CONFIG, i, fault, FILE_NAME);
    if (i == 1) MAKE_REFERENCE_ARRAYS(A.NTRAILING, capacity, FILE_NAME);
    STORE_ATOM(i, A);
  }
  return READ_OK;
}
