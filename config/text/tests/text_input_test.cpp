// Tests of line input (files, standard input, texts in memory) and of the
// free-format reading rules; writing lines is tested with text_output.
#include "config/text/text_input.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Every line of src read with READ_LINE into n characters, then the final status.
std::vector<std::string> READ_ALL_LINES(INPUT_SOURCE& src, int n, int& last_status) {
  std::vector<std::string> lines;
  std::string text(static_cast<std::size_t>(n), '#');
  while ((last_status = READ_LINE(src, text.data(), n)) == READ_OK) lines.push_back(text);
  return lines;
}

// ------------------------------------------------------------ READ_LINE

struct LINE_CASE {
  const char* what;
  std::string bytes;
  int n;
  std::vector<std::string> lines;  // as READ_LINE gives them, before padding
};

std::vector<LINE_CASE> LINE_CASES() {
  std::string long150;
  for (int i = 0; i < 150; ++i) long150.push_back(static_cast<char>('a' + i % 26));
  return {
      {"LF line ends", "Version 6f\nAtoms:\n", 80, {"Version 6f", "Atoms:"}},
      {"CR LF reads as LF", "Version 6f\r\nAtoms:\r\n", 80, {"Version 6f", "Atoms:"}},
      {"a 150-character line keeps its first 132", long150 + "\nnext\n", 132, {long150.substr(0, 132), "next"}},
      {"a 150-character line ending CR LF", long150 + "\r\nnext\r\n", 132, {long150.substr(0, 132), "next"}},
      {"last line without LF", "one\ntwo", 100, {"one", "two"}},
      {"last line without LF ending in CR", "one\r\ntwo\r", 100, {"one", "two"}},
      {"empty lines are lines", "\n\r\n\nx\n", 80, {"", "", "", "x"}},
      {"a CR inside a line stays", "a\rb\r\n", 80, {"a\rb"}},
      {"only a CR before the LF is dropped", "a\r\r\n", 80, {"a\r"}},
      {"trailing blanks and tabs are kept", "  x \t \n", 80, {"  x \t "}},
      {"empty file holds no line", "", 80, {}},
      {"cut to a short text", "abcdef\n", 2, {"ab"}},
  };
}

TEST(ReadLine, MemoryAndFileSourcesReadTheSameLines) {
  for (const LINE_CASE& c : LINE_CASES()) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> expected;
    for (const std::string& l : c.lines) expected.push_back(PAD(l.substr(0, c.n), c.n));

    INPUT_SOURCE mem;
    OPEN_MEMORY_INPUT(mem, c.bytes);
    int status = 0;
    EXPECT_EQ(READ_ALL_LINES(mem, c.n, status), expected);
    EXPECT_EQ(status, READ_END);
    EXPECT_EQ(READ_LINE(mem, std::string(c.n, ' ').data(), c.n), READ_END);  // stays at the end
    EXPECT_EQ(mem.line_number, static_cast<std::int64_t>(expected.size()));   // the end adds no line

    std::string path = TEMP_PATH("lines.txt");
    WRITE_FILE(path, c.bytes);
    INPUT_SOURCE file;
    ASSERT_TRUE(OPEN_INPUT(file, path));
    EXPECT_EQ(READ_ALL_LINES(file, c.n, status), expected);
    EXPECT_EQ(status, READ_END);
    CLOSE_INPUT(file);
    std::remove(path.c_str());
  }
}

TEST(ReadLine, LinesAcrossAndBeyondTheBufferAreWhole) {
  // Lines of a million characters and more, a CR LF split by the buffer's end,
  // and many short lines crossing buffer refills.
  const std::size_t MiB = std::size_t{1} << 20;
  std::vector<std::string> lines;
  lines.push_back(std::string(MiB - 1, 'a'));       // its CR is the buffer's last byte
  lines.push_back(std::string(MiB, 'b'));           // exactly a buffer
  lines.push_back(std::string(3 * MiB + 17, 'c'));  // several buffers
  for (int i = 0; i < 200000; ++i) lines.push_back("     " + std::to_string(i) + "   Si  0.1 0.2 0.3");
  lines.push_back("last");
  std::string bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + (i % 2 == 0 ? "\r\n" : "\n");

  std::string path = TEMP_PATH("big.txt");
  WRITE_FILE(path, bytes);
  INPUT_SOURCE src;
  ASSERT_TRUE(OPEN_INPUT(src, path));
  std::string_view line;
  std::size_t i = 0;
  int status;
  while ((status = NEXT_LINE(src, line)) == READ_OK) {
    ASSERT_LT(i, lines.size());
    ASSERT_EQ(line.size(), lines[i].size()) << "line " << i;
    ASSERT_EQ(line, lines[i]) << "line " << i;
    ++i;
    ASSERT_EQ(src.line_number, static_cast<std::int64_t>(i));  // over refills and spilled lines too
  }
  EXPECT_EQ(status, READ_END);
  EXPECT_EQ(i, lines.size());

  // READ_LINE keeps the first n characters of a huge line and goes on after it.
  ASSERT_TRUE(OPEN_INPUT(src, path));
  char text[132];
  ASSERT_EQ(READ_LINE(src, text, 132), READ_OK);
  EXPECT_EQ(src.line_number, 1);  // counted afresh
  EXPECT_EQ(std::string(text, 132), std::string(132, 'a'));
  ASSERT_EQ(READ_LINE(src, text, 132), READ_OK);
  EXPECT_EQ(std::string(text, 132), std::string(132, 'b'));
  ASSERT_EQ(READ_LINE(src, text, 132), READ_OK);
  ASSERT_EQ(READ_LINE(src, text, 132), READ_OK);
  EXPECT_EQ(std::string(text, 132), PAD("     0   Si  0.1 0.2 0.3", 132));
  CLOSE_INPUT(src);
  std::remove(path.c_str());
}

// Lines of `length` characters (then LF) up to `bytes` bytes in all; the last
// one is cut short and has no LF when the total says so.
std::string LINES_OF(std::size_t bytes, std::size_t length) {
  std::string text;
  for (std::size_t k = 0; text.size() < bytes; ++k)
    text += text.size() % (length + 1) == length ? '\n' : static_cast<char>('a' + k % 26);
  return text;
}

// The lines NEXT_LINE should give for text without CR: split at LF, a last
// part without LF is a line too.
std::vector<std::string> SPLIT_AT_LF(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(text.substr(from, at - from));
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// Every line left in src, reading the slack after each one (the sanitizer
// build reports a read beyond the buffer).
std::vector<std::string> LINES_AND_SLACK(INPUT_SOURCE& src) {
  std::vector<std::string> lines;
  std::string_view line;
  volatile unsigned sum = 0;  // the reads themselves are the check
  while (NEXT_LINE(src, line) == READ_OK) {
    lines.emplace_back(line);
    for (std::size_t k = 0; k < INPUT_SLACK; ++k)
      sum = sum + static_cast<unsigned char>(line.data()[line.size() + k]);
  }
  return lines;
}

// A parser may load whole groups of bytes past a line's end: every line is
// followed by INPUT_SLACK readable bytes, at the buffer's end and after a line
// longer than the buffer too (the sanitizer build reports any read beyond).
TEST(ReadLine, EveryLineIsFollowedByItsSlack) {
  const std::size_t MiB = std::size_t{1} << 20;
  const std::string bytes = std::string(MiB - 1, 'a') + "\n" + std::string(2 * MiB, 'b') + "\r\nshort\nlast";
  std::string path = TEMP_PATH("slack.txt");
  WRITE_FILE(path, bytes);
  for (int from_file = 0; from_file < 2; ++from_file) {
    SCOPED_TRACE(from_file ? "file" : "memory");
    INPUT_SOURCE src;
    if (from_file)
      ASSERT_TRUE(OPEN_INPUT(src, path));
    else
      OPEN_MEMORY_INPUT(src, bytes);
    EXPECT_EQ(LINES_AND_SLACK(src), (std::vector<std::string>{std::string(MiB - 1, 'a'), std::string(2 * MiB, 'b'),
                                                                "short", "last"}));
  }
  std::remove(path.c_str());
}

// A file gets a buffer of its own size when it is smaller than the usual one:
// one source opened in turn on files around the sizes where that changes
// (empty, a page, a MiB), from small to large and back, gives every line with
// its slack; a file that grows after it opened is read to its new end.
TEST(ReadLine, OneSourceReadsFilesOfAnySizeInTurn) {
  const std::size_t PAGE = std::size_t{4} << 10, MiB = std::size_t{1} << 20;
  const std::size_t sizes[] = {0, 1, 100, PAGE - 1, PAGE, PAGE + 1, 3 * PAGE + 7,
                               MiB - 1, MiB, MiB + 1, 2 * MiB + 5, 10};
  const std::string path = TEMP_PATH("sizes.txt");
  INPUT_SOURCE src;
  for (std::size_t size : sizes) {
    for (std::size_t length : {std::size_t{66}, size}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, lines of " + std::to_string(length));
      const std::string text = LINES_OF(size, length);
      WRITE_FILE(path, text);
      ASSERT_TRUE(OPEN_INPUT(src, path));
      EXPECT_EQ(LINES_AND_SLACK(src), SPLIT_AT_LF(text));
    }
  }

  const std::string more = LINES_OF(3 * PAGE, 70);
  for (const std::string& start : {std::string(), LINES_OF(100, 9)}) {
    SCOPED_TRACE("grows from " + std::to_string(start.size()) + " bytes");
    WRITE_FILE(path, start);
    INPUT_SOURCE fresh;
    ASSERT_TRUE(OPEN_INPUT(fresh, path));
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(more.data(), 1, more.size(), f), more.size());
    std::fclose(f);
    EXPECT_EQ(LINES_AND_SLACK(fresh), SPLIT_AT_LF(start + more));
  }
  std::remove(path.c_str());
}

// NEXT_LINE_LIKE_LAST checks a line as long as the one before instead of
// searching it: lines mostly of one length, now and then shorter (an LF within
// the guessed bytes, in the first block or the last), longer, empty, with CR LF,
// LF, CR CR LF or a CR inside, over the ends of the buffer: the same lines as
// NEXT_LINE, from a file and from memory.
TEST(ReadLine, LikeLastGivesTheLinesNextLineGives) {
  std::mt19937 random(5150);
  const auto UP_TO = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::string bytes;
  while (bytes.size() < (std::size_t{5} << 19)) {  // 2.5 buffers
    const int kind = UP_TO(20);
    const int length = kind < 13 ? 66 : kind < 15 ? 66 - 1 - UP_TO(50) : kind < 17 ? 67 + UP_TO(3) : kind < 19 ? UP_TO(20) : 200;
    for (int k = 0; k < length; ++k) bytes += " 0123456789.-aZ\r"[UP_TO(UP_TO(8) == 0 ? 17 : 16)];
    const char* endings[] = {"\r\n", "\r\n", "\n", "\r\r\n"};
    bytes += endings[UP_TO(4)];
  }
  bytes += std::string(66, '7') + "\r";  // a last line without LF

  const std::string path = TEMP_PATH("like_last.txt");
  WRITE_FILE(path, bytes);
  for (int from_file = 0; from_file < 2; ++from_file) {
    SCOPED_TRACE(from_file ? "file" : "memory");
    INPUT_SOURCE searched, checked;
    if (from_file) {
      ASSERT_TRUE(OPEN_INPUT(searched, path));
      ASSERT_TRUE(OPEN_INPUT(checked, path));
    } else {
      OPEN_MEMORY_INPUT(searched, bytes);
      OPEN_MEMORY_INPUT(checked, bytes);
    }
    std::string_view expected, line;
    std::size_t last = 0, lines = 0;
    int status;
    do {
      status = NEXT_LINE(searched, expected);
      ASSERT_EQ(NEXT_LINE_LIKE_LAST(checked, line, last), status) << "line " << lines;
      if (status == READ_OK) {
        ASSERT_EQ(line, expected) << "line " << lines;
      }
      ASSERT_EQ(checked.line_number, searched.line_number) << "line " << lines;
      ++lines;
    } while (status == READ_OK);
    EXPECT_EQ(status, READ_END);
    EXPECT_GT(lines, 30000u);
  }
  std::remove(path.c_str());
}

TEST(ReadLine, ClosedSourceAndReadErrorReportAnError) {
  INPUT_SOURCE closed;
  char text[10];
  EXPECT_EQ(READ_LINE(closed, text, 10), READ_ERROR);

  // A source whose descriptor cannot be read (a folder) fails, and stays failed.
  INPUT_SOURCE broken;
  broken.fd = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(broken.fd, 0);
  broken.is_open = true;
  broken.buf.reset(new char[4096]);
  broken.cap = 4096;
  EXPECT_EQ(READ_LINE(broken, text, 10), READ_ERROR);
  EXPECT_EQ(READ_LINE(broken, text, 10), READ_ERROR);
  int32_t v = 5;
  EXPECT_EQ(READ_FREE(broken, {v}), READ_ERROR);
  EXPECT_EQ(v, 5);
}

TEST(OpenInput, OnlyReadableRegularFilesOpen) {
  std::string file = TEMP_PATH("open.rmc6f");
  WRITE_FILE(file, "x\n");
  std::string folder = TEMP_PATH("folder.rmc6f");
  ::mkdir(folder.c_str(), 0755);

  INPUT_SOURCE src;
  EXPECT_TRUE(OPEN_INPUT(src, file));
  EXPECT_EQ(src.name, file);
  EXPECT_FALSE(OPEN_INPUT(src, folder));
  EXPECT_FALSE(src.is_open);
  EXPECT_FALSE(OPEN_INPUT(src, TEMP_PATH("missing.rmc6f")));

  std::remove(file.c_str());
  ::rmdir(folder.c_str());
}

// What a child that tried OPEN_INPUT without root's rights reports in its exit status.
enum UNPRIVILEGED_OPEN : int { LOCKED_REFUSED, LOCKED_OPENED, READABLE_REFUSED, STILL_ROOT };

constexpr uid_t NOBODY = 65534;  // the unprivileged user and group the child becomes

// Tries readable, then locked, in a forked child; one that runs as root first
// becomes NOBODY, since root reads every file whatever its mode. -1: no child.
int OPEN_IN_UNPRIVILEGED_CHILD(const std::string& readable, const std::string& locked) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Groups before the user id: afterwards there is no right left to change them.
    // A setuid(0) that succeeds would mean root could be taken back.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0 || ::setuid(0) == 0))
      ::_exit(STILL_ROOT);
    INPUT_SOURCE src;
    if (!OPEN_INPUT(src, readable)) ::_exit(READABLE_REFUSED);  // the path itself is closed to the child
    ::_exit(OPEN_INPUT(src, locked) ? LOCKED_OPENED : LOCKED_REFUSED);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(OpenInput, FileWithoutReadPermissionDoesNotOpen) {
  // A folder that others may pass through but not list, so NOBODY reaches the
  // files by name whatever the umask.
  const std::string folder = TEMP_PATH("access");
  ASSERT_EQ(::mkdir(folder.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
  const std::string readable = folder + "/readable.rmc6f", locked = folder + "/locked.rmc6f";
  WRITE_FILE(readable, "x\n");
  WRITE_FILE(locked, "x\n");
  ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);

  const int result = OPEN_IN_UNPRIVILEGED_CHILD(readable, locked);

  std::remove(readable.c_str());
  std::remove(locked.c_str());
  ::rmdir(folder.c_str());
  if (result == STILL_ROOT) GTEST_SKIP() << "running as root, and the child could not give up root";
  if (result == READABLE_REFUSED) GTEST_SKIP() << "the child cannot open even a readable file in " << folder;
  EXPECT_EQ(result, LOCKED_REFUSED) << (result == LOCKED_OPENED ? "a file of mode 000 opened" : "the child failed");
}

// ------------------------------------------------------ READ_FREE: numbers

constexpr int32_t U = -999;  // a target's contents before the read

struct INT_CASE {
  const char* text;
  std::vector<int32_t> expected;  // the targets after the read (U: untouched)
  int status;
};

TEST(ReadFree, IntegersFromAText) {
  const std::vector<INT_CASE> cases = {
      {"1,,3", {1, U, 3}, READ_OK},
      {"1 2 / 3", {1, 2, U}, READ_OK},
      {"4*0", {0, 0, 0, 0}, READ_OK},
      {"1.0", {U}, READ_ERROR},
      {"1e5", {U}, READ_ERROR},
      {"1Si", {U}, READ_ERROR},
      {"12 1Si", {12, U}, READ_ERROR},
      {"  +5\t-12 , 0", {5, -12, 0}, READ_OK},
      {"1\t\t2,\t3", {1, 2, 3}, READ_OK},
      {"1 , , 3", {1, U, 3}, READ_OK},
      {",2,3", {U, 2, 3}, READ_OK},
      {",,3", {U, U, 3}, READ_OK},
      {"1,2,", {1, 2, U}, READ_END},
      {"1/2", {1, U}, READ_OK},
      {"/ 1 2", {U, U}, READ_OK},
      {"2147483647 -2147483648", {2147483647, -2147483648}, READ_OK},
      {"2147483648", {U}, READ_ERROR},
      {"-2147483649", {U}, READ_ERROR},
      {"99999999999999999999", {U}, READ_ERROR},
      {"1 2", {1, 2, U}, READ_END},
      {"", {U}, READ_END},
      {"   \t ", {U}, READ_END},
      {"+", {U}, READ_ERROR},
      {"-", {U}, READ_ERROR},
      {"- 5", {U}, READ_ERROR},
      {"0x10", {U}, READ_ERROR},
      {"'7'", {U}, READ_ERROR},
      {"2*5 7", {5, 5, 7}, READ_OK},
      {"2* 7", {U, U, 7}, READ_OK},
      {"2*,7", {U, U, 7}, READ_OK},
      {"1 2*/ 7", {1, U, U}, READ_OK},
      {"5*1", {1, 1, 1}, READ_OK},
      {"2*-3 +4", {-3, -3, 4}, READ_OK},
      {"0*5", {U}, READ_ERROR},
      {"2*1.5", {U}, READ_ERROR},
      {"3000000000*1", {U}, READ_ERROR},
      {"1 2 3 junk after the last value", {1, 2, 3}, READ_OK},
      {"7 8 9", {7}, READ_OK},
  };
  for (const INT_CASE& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<int32_t> v(c.expected.size(), U);
    std::vector<FREE_TARGET> targets;
    for (int32_t& x : v) targets.emplace_back(x);
    EXPECT_EQ(READ_FREE(c.text, targets), c.status);
    EXPECT_EQ(v, c.expected);
  }
}

struct REAL_CASE {
  const char* text;
  double expected;  // NaN: the target keeps its contents
  int status;
};

TEST(ReadFree, RealsFromAText) {
  const double KEEP = std::numeric_limits<double>::quiet_NaN();
  const double INF = std::numeric_limits<double>::infinity();
  const std::vector<REAL_CASE> cases = {
      {"0.1", 0.1, READ_OK},
      {"5.", 5.0, READ_OK},
      {".5", 0.5, READ_OK},
      {"-.5", -0.5, READ_OK},
      {"+2.5e-3", 2.5e-3, READ_OK},
      {"1E+5", 1e5, READ_OK},
      {"1e5", 1e5, READ_OK},
      {"7", 7.0, READ_OK},
      {"0.123456789012345678901234567890", 0.123456789012345678901234567890, READ_OK},
      {"3*2.5", 2.5, READ_OK},
      {"1.7976931348623157e308", 1.7976931348623157e308, READ_OK},
      {"1e309", INF, READ_OK},
      {"-1e400", -INF, READ_OK},
      {"2.5e-324", 4.9406564584124654e-324, READ_OK},  // rounds up to the least subnormal
      {"1e-310", 1e-310, READ_OK},
      {"1e-400", 0.0, READ_OK},
      {"1d5", KEEP, READ_ERROR},
      {"1D5", KEEP, READ_ERROR},
      {"1q5", KEEP, READ_ERROR},
      {"1e", KEEP, READ_ERROR},
      {"1e+", KEEP, READ_ERROR},
      {"1.5x", KEEP, READ_ERROR},
      {"1.2.3", KEEP, READ_ERROR},
      {".", KEEP, READ_ERROR},
      {"-.e1", KEEP, READ_ERROR},
      {"e5", KEEP, READ_ERROR},
      {"inf", KEEP, READ_ERROR},
      {"Infinity", KEEP, READ_ERROR},
      {"nan", KEEP, READ_ERROR},
      {"0x1p3", KEEP, READ_ERROR},
      {"", KEEP, READ_END},
      {",", KEEP, READ_OK},
  };
  for (const REAL_CASE& c : cases) {
    SCOPED_TRACE(c.text);
    double v = KEEP;
    EXPECT_EQ(READ_FREE(c.text, {v}), c.status);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(v)) << v;
    else
      EXPECT_EQ(v, c.expected);
  }
  double tiny = 1;
  ASSERT_EQ(READ_FREE("-1e-400", {tiny}), READ_OK);
  EXPECT_TRUE(tiny == 0 && std::signbit(tiny));  // a negative value keeps its sign
}

TEST(ReadFree, MixedTargetsTakeValuesInOrder) {
  // One atom-line field set: an integer, three reals, then a text.
  int32_t n = 0;
  double x = 0, y = 0, z = 0;
  char sym[2];
  ASSERT_EQ(READ_FREE("  17,0.25 -0.5\t1e-1 Si", {n, x, y, z, FREE_TARGET(sym, 2)}), READ_OK);
  EXPECT_EQ(n, 17);
  EXPECT_EQ(x, 0.25);
  EXPECT_EQ(y, -0.5);
  EXPECT_EQ(z, 0.1);
  EXPECT_EQ(std::string(sym, 2), "Si");

  // A repeat fills targets of different kinds when its value suits each.
  n = 0;
  x = 0;
  ASSERT_EQ(READ_FREE("2*3", {n, x}), READ_OK);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(x, 3.0);
  EXPECT_EQ(READ_FREE("2*3.5", {x, n}), READ_ERROR);
  EXPECT_EQ(x, 3.5);  // values before the faulty one are stored

  // A number may follow a closing quote directly.
  char text[2];
  n = 0;
  ASSERT_EQ(READ_FREE("'ab'12", {FREE_TARGET(text, 2), n}), READ_OK);
  EXPECT_EQ(std::string(text, 2), "ab");
  EXPECT_EQ(n, 12);
  ASSERT_EQ(READ_FREE("'a'''-7", {FREE_TARGET(text, 2), n}), READ_OK);
  EXPECT_EQ(std::string(text, 2), "a'");
  EXPECT_EQ(n, -7);
  EXPECT_EQ(READ_FREE("'ab'1.5", {FREE_TARGET(text, 2), n}), READ_ERROR);
}

// What an error report says of a read that fails: the value's text and why, or
// that a value is not there.
TEST(ReadFree, FaultNamesTheValueAndWhy) {
  struct CASE {
    const char* text;
    bool all;          // READ_FREE_ALL
    int status;
    std::string described;
    bool missing;
  };
  const std::string long_value = std::string(45, '7') + "x";
  std::string long_described(1, '"');
  long_described.append(40, '7').append("...\", not a number");
  const std::vector<CASE> cases = {
      {"1 4120000000 3", false, READ_ERROR, "\"4120000000\", outside the 32-bit range", false},
      {"1 -2147483649", false, READ_ERROR, "\"-2147483649\", outside the 32-bit range", false},
      {"1 2.5", false, READ_ERROR, "\"2.5\", not an integer", false},
      {"1,1e3", false, READ_ERROR, "\"1e3\", not an integer", false},
      {"12x", false, READ_ERROR, "\"12x\", not a number", false},
      {"- 1 2", false, READ_ERROR, "\"-\", not a number", false},
      {"1 'two' 3", false, READ_ERROR, "a quoted text, not a number", false},
      {"0*4", false, READ_ERROR, "\"0*4\", a repeat count of 0", false},
      {"99999999999*4", false, READ_ERROR, "\"99999999999*4\", a repeat count outside the 32-bit range", false},
      {"1 2", false, READ_END, "too few values", true},
      {"1 'two", false, READ_END, "a quoted text that is not closed", false},
      {long_value.c_str(), false, READ_ERROR, long_described, false},
      {"1,,3", true, READ_ERROR, "a value is missing", true},
      {"1 2 /", true, READ_ERROR, "a value is missing", true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t a = 0, b = 0, d = 0;
    FREE_FAULT fault;
    EXPECT_EQ(c.all ? READ_FREE_ALL(c.text, {a, b, d}, &fault) : READ_FREE(c.text, {a, b, d}, &fault), c.status);
    EXPECT_EQ(DESCRIBE_FAULT(fault), c.described);
    EXPECT_EQ(fault.missing, c.missing);
  }
  // A real target: only "not a number".
  double x = 0;
  FREE_FAULT fault;
  EXPECT_EQ(READ_FREE("NaN", {x}, &fault), READ_ERROR);
  EXPECT_EQ(DESCRIBE_FAULT(fault), "\"NaN\", not a number");
}

TEST(ReadFree, ReadFailureTextSaysWhereTheFileEnded) {
  INPUT_SOURCE src;
  OPEN_MEMORY_INPUT(src, "");
  std::string_view line;
  EXPECT_EQ(NEXT_LINE(src, line), READ_END);
  EXPECT_EQ(READ_FAILURE_TEXT(src, READ_END), "unexpected end of file (the file is empty)");
  OPEN_MEMORY_INPUT(src, "one\r\ntwo\r\n");
  while (NEXT_LINE(src, line) == READ_OK) {
  }
  EXPECT_EQ(READ_FAILURE_TEXT(src, READ_END, "the line \"Atoms:\""),
            "unexpected end of file before the line \"Atoms:\" (after line 2)");
  EXPECT_EQ(READ_FAILURE_TEXT(src, READ_ERROR), "cannot read line 3");
}

// -------------------------------------------------------- READ_FREE: texts

struct TEXT_CASE {
  const char* text;
  int len;
  std::vector<std::string> expected;  // "~": untouched
  int status;
};

TEST(ReadFree, TextsFromAText) {
  const std::vector<TEXT_CASE> cases = {
      {"abc", 5, {"abc  "}, READ_OK},
      {"abcdef", 3, {"abc"}, READ_OK},
      {"a,b c\td", 2, {"a ", "b ", "c ", "d "}, READ_OK},
      {"cell/rest", 5, {"cell ", "~~~~~"}, READ_OK},
      {"'a b,c/d'", 9, {"a b,c/d  "}, READ_OK},
      {"\"a b,c/d\"", 9, {"a b,c/d  "}, READ_OK},
      {"'it''s'", 6, {"it's  "}, READ_OK},
      {"\"say \"\"hi\"\"\"", 10, {"say \"hi\"  "}, READ_OK},
      {"'don\"t'", 5, {"don\"t"}, READ_OK},
      {"\"it's\"", 4, {"it's"}, READ_OK},
      {"''", 3, {"   "}, READ_OK},  // a quoted empty text is a value: all blanks
      {"'' x", 3, {"   ", "x  "}, READ_OK},
      {"2*'Si O' x", 4, {"Si O", "Si O", "x   "}, READ_OK},
      {"2*Fe", 2, {"Fe", "Fe"}, READ_OK},
      {"3* x", 2, {"~~", "~~", "~~", "x "}, READ_OK},
      {"'a','b'", 1, {"a", "b"}, READ_OK},
      {"ab'c d", 4, {"ab'c", "d   "}, READ_OK},
      {"1.0", 4, {"1.0 "}, READ_OK},
      {"'abc", 5, {"~~~~~"}, READ_END},
      // A quoted text ends at its closing mark: what follows is the next value,
      // or not read when no target is left.
      {"'sam'ple", 5, {"sam  "}, READ_OK},
      {"'sam'ple", 5, {"sam  ", "ple  "}, READ_OK},
      {"'a''b'c", 3, {"a'b", "c  "}, READ_OK},
      {"\"a\"\"b\"'c'", 3, {"a\"b", "c  "}, READ_OK},
      {"'ab'',c'd", 5, {"ab',c", "d    "}, READ_OK},
      {"'ab',,x", 2, {"ab", "~~", "x "}, READ_OK},  // the comma after the mark separates
      {"'ab' ,x", 2, {"ab", "x "}, READ_OK},
      {"'abc'/", 5, {"abc  ", "~~~~~"}, READ_OK},
      {", x", 1, {"~", "x"}, READ_OK},
  };
  for (const TEXT_CASE& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> v(c.expected.size(), std::string(static_cast<std::size_t>(c.len), '~'));
    std::vector<FREE_TARGET> targets;
    for (std::string& s : v) targets.emplace_back(s.data(), c.len);
    EXPECT_EQ(READ_FREE(c.text, targets), c.status);
    EXPECT_EQ(v, c.expected);
  }
}

// ------------------------------------------------- READ_FREE: across lines

// Fields a line must give: every target has to receive a value.
TEST(ReadFree, AllTargetsMustBeFilledWhenAsked) {
  struct CASE {
    const char* text;
    int status;
  };
  const std::vector<CASE> cases = {
      {"1 2 3", READ_OK},        {"1,2,3 / 4", READ_OK},  {"3*7", READ_OK},
      {"1,,3", READ_ERROR},      {"1 2 / 3", READ_ERROR}, {",2,3", READ_ERROR},
      {"3*", READ_ERROR},        {"1 2", READ_END},       {"1 x 3", READ_ERROR},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t a = -1, b = -1, d = -1;
    EXPECT_EQ(READ_FREE_ALL(c.text, {a, b, d}), c.status);
    // The plain read takes the same values; only its status differs.
    std::int32_t a2 = -1, b2 = -1, d2 = -1;
    const int plain = READ_FREE(std::string_view(c.text), {a2, b2, d2});
    EXPECT_EQ(plain == READ_OK && c.status == READ_ERROR, c.status != plain);
    EXPECT_EQ(std::vector<std::int32_t>({a, b, d}), std::vector<std::int32_t>({a2, b2, d2}));
  }
}

TEST(ReadFree, NineLatticeNumbersOverLinesThenTheNextLine) {
  // As after the "Lattice vectors" keyword: blank lines are passed over, the
  // rest of the line holding the ninth number is dropped.
  const std::string lines[] = {
      "  10.0 0.0 0.0\n\n   \n  0.0 20.0\n 0.0, 0.0 0.0 30.0  junk 99\nAtoms:\n",
      "  10.0 0.0 0.0\r\n\r\n   \r\n  0.0 20.0\r\n 0.0, 0.0 0.0 30.0  junk 99\r\nAtoms:\r\n",
      "10.0 0.0 0.0 0.0 20.0 0.0 0.0 0.0 30.0\nAtoms:",
  };
  for (const std::string& text : lines) {
    SCOPED_TRACE(text);
    for (bool from_file : {false, true}) {
      INPUT_SOURCE src;
      std::string path = TEMP_PATH("vectors.txt");
      if (from_file) {
        WRITE_FILE(path, text);
        ASSERT_TRUE(OPEN_INPUT(src, path));
      } else {
        OPEN_MEMORY_INPUT(src, text);
      }
      double v[9];
      std::vector<FREE_TARGET> targets(v, v + 9);
      ASSERT_EQ(READ_FREE(src, targets), READ_OK);
      EXPECT_EQ(std::vector<double>(v, v + 9), (std::vector<double>{10, 0, 0, 0, 20, 0, 0, 0, 30}));
      char next[10];
      ASSERT_EQ(READ_LINE(src, next, 10), READ_OK);
      EXPECT_EQ(std::string(next, 10), "Atoms:    ");
      if (from_file) std::remove(path.c_str());
    }
  }
}

struct SOURCE_CASE {
  const char* what;
  const char* text;
  std::vector<int32_t> expected;
  int status;
  const char* next_line;  // the line a READ_LINE gives after the read (null: none)
};

TEST(ReadFree, IntegersOverLinesOfASource) {
  const std::vector<SOURCE_CASE> cases = {
      {"line end separates", "1\n2\n3\nnext", {1, 2, 3}, READ_OK, "next"},
      {"trailing comma makes no empty value", "1,\n2,\n3\nnext", {1, 2, 3}, READ_OK, "next"},
      {"comma after a line end separates the value before", "1\n,2\n3\nnext", {1, 2, 3}, READ_OK, "next"},
      {"two commas over a line end: empty value", "1,\n,3\nnext", {1, U, 3}, READ_OK, "next"},
      {"comma before the first value", ",2 3\nnext", {U, 2, 3}, READ_OK, "next"},
      {"slash ends the read and its line", "1 / 2\n3\nnext", {1, U, U}, READ_OK, "3"},
      {"slash on a later line", "1\n\n2 /\n3", {1, 2, U}, READ_OK, "3"},
      {"repeat over the end of its line", "2*4\n5 6\nnext", {4, 4, 5}, READ_OK, "next"},
      {"repeat larger than the targets", "9*1 2\nnext", {1, 1, 1}, READ_OK, "next"},
      {"end of file before the targets are filled", "1\n2\n", {1, 2, U}, READ_END, nullptr},
      {"end of file in a file of blank lines", "\n  \n\t\n", {U, U, U}, READ_END, nullptr},
      {"a wrong value ends the read", "1\nx 3\nnext", {1, U, U}, READ_ERROR, "next"},
      {"a CR LF file reads alike", "1\r\n2\r\n3 4\r\nnext\r\n", {1, 2, 3}, READ_OK, "next"},
  };
  for (const SOURCE_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    INPUT_SOURCE src;
    OPEN_MEMORY_INPUT(src, c.text);
    std::vector<int32_t> v(c.expected.size(), U);
    std::vector<FREE_TARGET> targets;
    for (int32_t& x : v) targets.emplace_back(x);
    EXPECT_EQ(READ_FREE(src, targets), c.status);
    EXPECT_EQ(v, c.expected);
    char next[4];
    if (c.next_line) {
      ASSERT_EQ(READ_LINE(src, next, 4), READ_OK);
      EXPECT_EQ(std::string(next, 4), PAD(c.next_line, 4));
    } else {
      EXPECT_EQ(READ_LINE(src, next, 4), READ_END);
    }
  }
}

struct QUOTE_CASE {
  const char* text;
  std::string expected;
  int status;
};

TEST(ReadFree, UnclosedQuoteGoesOnOverLineEnds) {
  // The line end adds nothing to the text; an end of file inside it is an end.
  const std::vector<QUOTE_CASE> cases = {
      {"'my\ncell' rest\n", "mycell", READ_OK},
      {"\"a\r\n\r\nb\"\"c\"\n", "ab\"c", READ_OK},
      {"'ab'\n", "ab", READ_OK},
      {"'never closed\nstill open\n", "~~~~~~", READ_END},
  };
  for (const QUOTE_CASE& c : cases) {
    SCOPED_TRACE(c.text);
    INPUT_SOURCE src;
    OPEN_MEMORY_INPUT(src, c.text);
    std::string v(6, '~');
    EXPECT_EQ(READ_FREE(src, {FREE_TARGET(v.data(), 6)}), c.status);
    EXPECT_EQ(v, PAD(c.expected, 6));
  }
}

// --------------------------------------------------------- standard input

class StandardInput : public testing::Test {
 protected:
  void TearDown() override { CLOSE_INPUT(STANDARD_INPUT()); }  // back to fd 0
};

TEST_F(StandardInput, GivenATextReadsLikeTheNamePrompt) {
  // Blank lines before the answer are passed over; the rest of its line is not used.
  OPEN_MEMORY_INPUT(STANDARD_INPUT(), "\n   \n'my cell' rest\r\nSiO2\n\n");
  EXPECT_EQ(STANDARD_INPUT().name, "standard input");
  char name[80];
  ASSERT_EQ(READ_FREE(STANDARD_INPUT(), {FREE_TARGET(name, 80)}), READ_OK);
  EXPECT_EQ(std::string(name, 80), PAD("my cell", 80));
  ASSERT_EQ(READ_FREE(STANDARD_INPUT(), {FREE_TARGET(name, 80)}), READ_OK);
  EXPECT_EQ(std::string(name, 80), PAD("SiO2", 80));
  char line[4];
  ASSERT_EQ(READ_LINE(STANDARD_INPUT(), line, 4), READ_OK);  // the closing pause's empty line
  EXPECT_EQ(std::string(line, 4), "    ");
  EXPECT_EQ(READ_LINE(STANDARD_INPUT(), line, 4), READ_END);
  EXPECT_EQ(READ_FREE(STANDARD_INPUT(), {FREE_TARGET(name, 80)}), READ_END);
}

TEST_F(StandardInput, ARealPipeGivesEachLineWithoutWaitingForMore) {
  // Interactive use: a typed line is read while the writer still holds the pipe.
  int saved = ::dup(0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::dup2(fds[0], 0), 0);
  ::close(fds[0]);
  CLOSE_INPUT(STANDARD_INPUT());  // reopens on the new fd 0

  const char first[] = "  'quartz \"A\"'\r\n";
  ASSERT_EQ(::write(fds[1], first, sizeof first - 1), static_cast<ssize_t>(sizeof first - 1));
  char name[12];
  EXPECT_EQ(READ_FREE(STANDARD_INPUT(), {FREE_TARGET(name, 12)}), READ_OK);
  EXPECT_EQ(std::string(name, 12), "quartz \"A\"  ");

  const char second[] = "\r\nnot empty";
  ASSERT_EQ(::write(fds[1], second, sizeof second - 1), static_cast<ssize_t>(sizeof second - 1));
  ::close(fds[1]);
  char line[12];
  ASSERT_EQ(READ_LINE(STANDARD_INPUT(), line, 12), READ_OK);
  EXPECT_EQ(std::string(line, 12), std::string(12, ' '));
  ASSERT_EQ(READ_LINE(STANDARD_INPUT(), line, 12), READ_OK);
  EXPECT_EQ(std::string(line, 12), "not empty   ");
  EXPECT_EQ(READ_LINE(STANDARD_INPUT(), line, 12), READ_END);

  ::dup2(saved, 0);
  ::close(saved);
}

}  // namespace
