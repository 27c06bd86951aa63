// Hostile inputs on the built rmcaverage: broken, huge, binary and non-finite
// configurations, names taken by folders, a read-only working folder, a lost
// standard input and too little memory. Each run must end with its status and
// message, never a signal or a hang, leave the input as it was and leave the
// files it did not reach.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string READING = " Reading configuration file sample.rmc6f\n";
const std::string ELEMENT_LINES = "Info> Elements in configuration:\nSr\nO \n";        // the reader's last lines
const std::string RUN_LINES = "           1           2\n           3           4\n";  // Sr Sr O O

constexpr auto HANG = std::chrono::seconds(20);     // a run still going then is killed
constexpr rlim_t LARGEST_FILE = 64 << 20;           // no row writes more; a runaway run stops here
constexpr rlim_t LARGEST_MEMORY = rlim_t{8} << 30;  // nor takes more memory (not set under ASan, which maps far more)
constexpr rlim_t MIB = rlim_t{1} << 20;

// AddressSanitizer reserves terabytes of address space for its shadow memory:
// no cap on the address space leaves room for it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_ASAN = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UNDER_ASAN = true;
#else
constexpr bool UNDER_ASAN = false;
#endif
#else
constexpr bool UNDER_ASAN = false;
#endif

// The four files of configuration "sample" as bits, in the order of SAMPLE_OUTPUTS.
enum OUTPUT : unsigned { THERMAL = 1, CIF = 2, AVERAGE = 4, CART = 8, ALL = 15, NONE = 0 };
const std::string MARKER = "left here before the run\n";

// ------------------------------------------------------------ configurations

const std::string VERSION = "(Version 6f format configuration file)\n";
const std::string COUNT = "Number of atoms:   4\n";
const std::string SUPERCELL = "Supercell dimensions:   2   1   1\n";
const std::string CELL = "Cell (Ang/deg):   8.0  8.0  4.0  90.0  90.0  90.0\n";
const std::string FIRST_ATOM = "     1   Sr  0.0000000  0.0000000  0.0000000   1   0   0   0\n";
const std::string LATER_ATOMS =
    "     2   Sr  0.5000000  0.0000000  0.0000000   1   1   0   0\n"
    "     3   O   0.2500000  0.5000000  0.5000000   2   0   0   0\n"
    "     4   O   0.7500000  0.5000000  0.5000000   2   1   0   0\n";

// A loadable configuration with these header lines and atom lines.
std::string CONFIG(const std::string& header, const std::string& atoms = FIRST_ATOM + LATER_ATOMS) {
  return VERSION + header + "Atoms:\n" + atoms;
}
const std::string GOOD_HEADER = COUNT + SUPERCELL + CELL;

// Bytes of a fixed pseudo-random sequence; with high_bit every byte is 128 or
// more, so they hold no line end and no digit.
std::string GARBAGE(std::size_t n, bool high_bit) {
  std::string bytes(n, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(high_bit ? (x & 0x7f) | 0x80 : x & 0xff);
  }
  return bytes;
}

// Exactly READ_BUFFER bytes of atom lines of one site, the last one short, so
// that it ends at the last byte of the reader's buffer: the wide loads of the
// atom-line parse past a line's end must stay within the buffer's slack.
constexpr std::size_t READ_BUFFER = std::size_t{1} << 20;  // the input buffer of text_input.cpp
std::string LAST_LINE_AT_BUFFER_END() {
  const std::string atom = "Sr 0.0 0.0 0.0 1 0 0 0\n";
  const std::string head = VERSION + "Supercell dimensions: 1 1 1\n" + CELL + "Metadata comment: ";
  const std::string tail = "\nAtoms:\n";
  const std::size_t atoms = (READ_BUFFER - head.size() - tail.size()) / atom.size();
  const std::size_t pad = READ_BUFFER - head.size() - tail.size() - atoms * atom.size();
  std::string text = head + std::string(pad, 'z') + tail;
  for (std::size_t k = 0; k < atoms; ++k) text += atom;
  return text;
}

// ------------------------------------------------------------ one run

enum class ARRANGEMENT {
  NONE,
  CONFIG_IS_FOLDER,  // sample.rmc6f is a folder
  OUTPUT_IS_FOLDER,  // the output named by `blocked` is a folder
  STDIN_CLOSED,      // the tool starts without file descriptor 0
  STDIN_IS_FOLDER,   // standard input cannot be read (EISDIR)
  STDOUT_FULL,       // every write to standard output fails (ENOSPC)
  STDOUT_NO_READER,  // standard output is a pipe whose read end is closed (EPIPE)
  READ_ONLY_FOLDER,  // the working folder takes no writes
};

struct RUN_RESULT {
  bool exited = false;
  int status = -1;
  int signal = 0;
  bool hung = false;
  std::string out, err;
};

// As root, permissions do not stop writes: the working folder is bind-mounted
// read-only over itself in a mount namespace of the child. False if that fails.
bool MOUNT_READ_ONLY(const fs::path& folder) {
  if (::geteuid() != 0) return true;  // the folder's mode does it (set by the caller)
  const char* path = folder.c_str();
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(path, path, nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

constexpr int CANNOT_ARRANGE = 125;  // the child could not set up the run

// How the tool's process ended; it is killed when still running after HANG.
RUN_RESULT WAIT_FOR(pid_t pid) {
  RUN_RESULT r;
  if (pid < 0) return r;
  const auto deadline = std::chrono::steady_clock::now() + HANG;
  int raw = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &raw, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      r.hung = true;
      break;
    }
    const timespec pause{0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  r.exited = !r.hung && WIFEXITED(raw);
  r.status = r.exited ? WEXITSTATUS(raw) : -1;
  r.signal = !r.hung && WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  return r;
}

// Runs the tool in `work` with this standard input and at most `address_space`
// bytes of address space; console captures go to `io`.
RUN_RESULT RUN_TOOL(const fs::path& work, const fs::path& io, const std::string& input, ARRANGEMENT arrangement,
                    rlim_t address_space = LARGEST_MEMORY) {
  WRITE_FILE(io / "stdin", input);
  fs::remove(io / "stdout");
  fs::remove(io / "stderr");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (arrangement == ARRANGEMENT::READ_ONLY_FOLDER && !MOUNT_READ_ONLY(work)) ::_exit(CANNOT_ARRANGE);
    // After the mount: a working folder entered before it would still take writes.
    if (::chdir(work.c_str()) != 0) ::_exit(CANNOT_ARRANGE);
    int pipe_ends[2] = {-1, -1};
    if (arrangement == ARRANGEMENT::STDOUT_NO_READER && ::pipe(pipe_ends) == 0) ::close(pipe_ends[0]);
    const int out = arrangement == ARRANGEMENT::STDOUT_FULL        ? ::open("/dev/full", O_WRONLY)
                    : arrangement == ARRANGEMENT::STDOUT_NO_READER ? pipe_ends[1]
                                                                   : ::open((io / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = arrangement == ARRANGEMENT::STDIN_IS_FOLDER ? ::open(io.c_str(), O_RDONLY | O_DIRECTORY)
                                                               : ::open((io / "stdin").c_str(), O_RDONLY);
    if (out < 0 || err < 0 || in < 0) ::_exit(CANNOT_ARRANGE);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::dup2(in, 0);
    ::close(out);
    ::close(err);
    ::close(in);
    if (arrangement == ARRANGEMENT::STDIN_CLOSED) ::close(0);
    // A runaway writer meets a failed write (EFBIG), not a full disk.
    const rlimit limit{LARGEST_FILE, LARGEST_FILE};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit memory{address_space, address_space};
    if (!UNDER_ASAN) ::setrlimit(RLIMIT_AS, &memory);
    ::execl(XOTA_TOOL_PATH, XOTA_TOOL_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  RUN_RESULT r = WAIT_FOR(pid);
  r.out = READ_FILE(io / "stdout");
  r.err = READ_FILE(io / "stderr");
  return r;
}


// ------------------------------------------------------------ the table

struct HOSTILE_CASE {
  const char* what;
  std::string config;  // the bytes of sample.rmc6f (unused when it is a folder)
  std::string input;   // standard input
  ARRANGEMENT arrangement;
  int blocked;  // OUTPUT_IS_FOLDER: index into SAMPLE_OUTPUTS
  int status;
  std::string out_tail;  // what standard output ends with
  std::string report;    // the error report's line without its end ("" when none)
  unsigned written;      // the outputs the run writes; the others keep the marker
};

class HostileInputs : public SCRATCH_FOLDER {
 protected:
  fs::path work_, io_;
  void SetUp() override {
    SCRATCH_FOLDER::SetUp();
    work_ = folder_ / "work";
    io_ = folder_ / "io";
    fs::create_directories(io_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(work_, fs::perms::owner_all, ignored);
    SCRATCH_FOLDER::TearDown();
  }

  // A marker in each of the four output files.
  void MARK_OUTPUTS() const {
    for (int k = 0; k < 4; ++k) WRITE_FILE(work_ / SAMPLE_OUTPUTS[k], MARKER);
  }
  // The four output files' bytes, in the order of SAMPLE_OUTPUTS.
  std::vector<std::string> OUTPUT_FILES() const {
    std::vector<std::string> files;
    for (int k = 0; k < 4; ++k) files.push_back(READ_FILE(work_ / SAMPLE_OUTPUTS[k]));
    return files;
  }

  // A fresh working folder: the configuration, and a marker in each output file
  // (or a folder in its place).
  void PREPARE(const HOSTILE_CASE& c) {
    fs::remove_all(work_);
    fs::create_directories(work_);
    if (c.arrangement == ARRANGEMENT::CONFIG_IS_FOLDER)
      fs::create_directory(work_ / "sample.rmc6f");
    else
      WRITE_FILE(work_ / "sample.rmc6f", c.config);
    for (int k = 0; k < 4; ++k) {
      if (c.arrangement == ARRANGEMENT::OUTPUT_IS_FOLDER && k == c.blocked)
        fs::create_directory(work_ / SAMPLE_OUTPUTS[k]);
      else
        WRITE_FILE(work_ / SAMPLE_OUTPUTS[k], MARKER);
    }
  }

  void CHECK(const HOSTILE_CASE& c, const RUN_RESULT& r) {
    ASSERT_FALSE(r.hung) << "still running after " << HANG.count() << " s";
    ASSERT_EQ(r.signal, 0) << "ended by signal " << r.signal << "\n" << r.err;
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(r.out.ends_with(c.out_tail)) << "standard output ends:\n"
                                              << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
    EXPECT_EQ(r.out.ends_with(CLOSING), c.status == 0);
    if (c.report.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      // One report, on one line, beginning with the expected words.
      EXPECT_EQ(r.err.rfind("rmcaverage: error: " + c.report, 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    if (c.arrangement == ARRANGEMENT::CONFIG_IS_FOLDER)
      EXPECT_TRUE(fs::is_directory(work_ / "sample.rmc6f") && fs::is_empty(work_ / "sample.rmc6f"));
    else
      EXPECT_TRUE(READ_FILE(work_ / "sample.rmc6f") == c.config) << "the input file changed";
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(SAMPLE_OUTPUTS[k]);
      const fs::path file = work_ / SAMPLE_OUTPUTS[k];
      if (c.arrangement == ARRANGEMENT::OUTPUT_IS_FOLDER && k == c.blocked) {
        EXPECT_TRUE(fs::is_directory(file) && fs::is_empty(file));
      } else if (c.written & (1u << k)) {
        EXPECT_TRUE(fs::is_regular_file(file));
        EXPECT_NE(READ_FILE(file), MARKER) << "not written";
      } else {
        EXPECT_EQ(READ_FILE(file), MARKER) << "a file the run did not reach was changed";
      }
    }
  }

  void RUN_TABLE(const std::vector<HOSTILE_CASE>& cases) {
    for (const HOSTILE_CASE& c : cases) {
      SCOPED_TRACE(c.what);
      PREPARE(c);
      CHECK(c, RUN_TOOL(work_, io_, c.input, c.arrangement));
    }
  }
};

// The reports name the line: the header capture's the last line there was.
std::string CAPTURE_END(const std::string& where) {
  return "unexpected end of file before the line \"Atoms:\" " + where + ": sample.rmc6f";
}
std::string CAPTURE_END(std::size_t lines) { return CAPTURE_END("(after line " + std::to_string(lines) + ")"); }
// Lines of a file that holds no "Atoms:": every LF ends one, and so does the end after other bytes.
std::size_t LINES_OF(const std::string& bytes) {
  const auto lf = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  return lf + (!bytes.empty() && bytes.back() != '\n');
}
const std::string NAME_END = "unexpected end of input at the configuration name: standard input";
const std::string NAME_UNREADABLE = "cannot read the configuration name: standard input";
// A value of 40 or more characters c as a report shows it.
std::string CUT_VALUE(char c) {
  std::string shown(1, '"');
  return shown.append(40, c).append("...\"");
}
// The first atom line of CONFIG is line 6.
std::string BAD_FIRST_ATOM(const std::string& detail) {
  return "malformed atom line on line 6 (atom 1: " + detail + "): sample.rmc6f";
}
const std::string EARLY_END = "Exit> End of rmc6f file encountered during atom read\n";
const std::string NO_LATTICE = "Info> No lattice information given in rmc6f file\n";
const std::string NO_ATOMS = "Exit> No atoms found in rmc6f file\n";
const std::string WRONG_VERSION = " Configuration file has wrong format; expected type version 6f\n";

std::string CANNOT_CREATE(int k) { return std::string("cannot create file: ") + SAMPLE_OUTPUTS[k]; }

TEST_F(HostileInputs, EndWithTheirStatusAndMessageAndLeaveFilesAlone) {
  const std::string million(1000000, 'x');
  const std::string beyond_buffer(3u << 20, 'y');  // longer than the reader's 1 MiB buffer
  const std::string go = "sample\n\n";
  const std::vector<HOSTILE_CASE> cases = {
      // Nothing usable before "Atoms:": the capture reports the end of the file.
      {"empty file", "", go, ARRANGEMENT::NONE, 0, 2, PROMPT, CAPTURE_END("(the file is empty)"), NONE},
      {"file of NUL bytes", std::string(4096, '\0'), go, ARRANGEMENT::NONE, 0, 2, PROMPT, CAPTURE_END(1), NONE},
      {"NUL bytes before the line Atoms:", std::string(4096, '\0') + "\nAtoms:\n", go, ARRANGEMENT::NONE, 0, 1,
       READING + WRONG_VERSION, "", NONE},
      {"binary garbage", GARBAGE(1 << 16, false), go, ARRANGEMENT::NONE, 0, 2, PROMPT,
       CAPTURE_END(LINES_OF(GARBAGE(1 << 16, false))), NONE},
      // Bytes that do not print are shown as "?".
      {"binary garbage as the atom lines", CONFIG(GOOD_HEADER, GARBAGE(1 << 16, true)), go, ARRANGEMENT::NONE, 0, 2,
       READING, BAD_FIRST_ATOM(CUT_VALUE('?') + ", not a number"), NONE},
      {"version line only", VERSION, go, ARRANGEMENT::NONE, 0, 2, PROMPT, CAPTURE_END(1), NONE},
      {"header without the line Atoms:", VERSION + GOOD_HEADER, go, ARRANGEMENT::NONE, 0, 2, PROMPT, CAPTURE_END(4),
       NONE},

      // Lines far longer than any text they are read into.
      {"header line of a million characters", CONFIG("Metadata comment: " + million + "\n" + GOOD_HEADER), go,
       ARRANGEMENT::NONE, 0, 0, CLOSING, "", ALL},
      {"header line longer than the read buffer", CONFIG(GOOD_HEADER + beyond_buffer + "\n"), go, ARRANGEMENT::NONE, 0,
       0, CLOSING, "", ALL},
      {"atom line of a million characters after its fields",
       CONFIG(GOOD_HEADER,
              FIRST_ATOM.substr(0, FIRST_ATOM.size() - 1) + std::string(1000000, ' ') + "junk 9\n" + LATER_ATOMS),
       go, ARRANGEMENT::NONE, 0, 0, CLOSING, "", ALL},
      {"last atom line ending at the end of the read buffer", LAST_LINE_AT_BUFFER_END(), go, ARRANGEMENT::NONE, 0, 0,
       CLOSING, "", ALL},
      {"atom line of a million digits", CONFIG(GOOD_HEADER, std::string(1000000, '1') + "\n" + LATER_ATOMS), go,
       ARRANGEMENT::NONE, 0, 2, READING,
       BAD_FIRST_ATOM(CUT_VALUE('1') + ", outside the 32-bit range"), NONE},
      {"answer of a million characters at the prompt", CONFIG(GOOD_HEADER), million + "\n", ARRANGEMENT::NONE, 0, 2,
       PROMPT + RETRY + PROMPT, NAME_END, NONE},

      // Counts that do not fit what the file holds, or a 32-bit integer.
      {"Number of atoms 2147483647 with four atom lines", CONFIG("Number of atoms: 2147483647\n" + SUPERCELL + CELL),
       go, ARRANGEMENT::NONE, 0, 1, READING + EARLY_END, "", NONE},
      {"Number of atoms 99999999999", CONFIG("Number of atoms: 99999999999\n" + SUPERCELL + CELL), go,
       ARRANGEMENT::NONE, 0, 2, READING,
       "malformed number on line 2 (\"99999999999\", outside the 32-bit range): sample.rmc6f", NONE},
      {"an atom number outside 32 bits on a later line",
       CONFIG(GOOD_HEADER, FIRST_ATOM + "4120000000   Sr  0.5 0.0 0.0   1   1   0   0\n"), go, ARRANGEMENT::NONE, 0, 2,
       READING, "malformed atom line on line 7 (atom 2: \"4120000000\", outside the 32-bit range): sample.rmc6f",
       NONE},
      {"Number of atoms -5 and no count to go by", CONFIG("Number of atoms: -5\n" + SUPERCELL + CELL), go,
       ARRANGEMENT::NONE, 0, 0, CLOSING, "", ALL},
      // Nothing tests the supercell counts: the run goes on to NaN and infinities.
      {"negative supercell count", CONFIG(COUNT + "Supercell dimensions: -2 1 1\n" + CELL), go, ARRANGEMENT::NONE, 0, 0,
       CLOSING, "", ALL},
      {"zero supercell counts", CONFIG(COUNT + "Supercell dimensions: 0 0 0\n" + CELL), go, ARRANGEMENT::NONE, 0, 0,
       CLOSING, "", ALL},

      // Non-finite coordinates: NaN and Infinity are no reals; an overflowing
      // exponent reads as an infinity and the run goes on.
      {"NaN as a coordinate", CONFIG(GOOD_HEADER, "     1   Sr  NaN 0.0 0.0   1   0   0   0\n" + LATER_ATOMS), go,
       ARRANGEMENT::NONE, 0, 2, READING, BAD_FIRST_ATOM("\"NaN\", not a number"), NONE},
      {"Infinity as a coordinate", CONFIG(GOOD_HEADER, "     1   Sr  0.0 Infinity 0.0   1   0   0   0\n" + LATER_ATOMS),
       go, ARRANGEMENT::NONE, 0, 2, READING, BAD_FIRST_ATOM("\"Infinity\", not a number"), NONE},
      {"-Inf as a coordinate", CONFIG(GOOD_HEADER, "     1   Sr  0.0 0.0 -Inf   1   0   0   0\n" + LATER_ATOMS), go,
       ARRANGEMENT::NONE, 0, 2, READING, BAD_FIRST_ATOM("\"-Inf\", not a number"), NONE},
      {"1e999 as a coordinate", CONFIG(GOOD_HEADER, "     1   Sr  1e999 0.0 0.0   1   0   0   0\n" + LATER_ATOMS), go,
       ARRANGEMENT::NONE, 0, 0, CLOSING, "", ALL},

      // A lattice-vector block cut short by the line "Atoms:".
      {"lattice block cut short, no cell line", CONFIG(COUNT + SUPERCELL + "Lattice vectors (Ang):\n 16 0 0\n 0 8 0\n"),
       go, ARRANGEMENT::NONE, 0, 1, READING + NO_LATTICE, "", NONE},
      {"lattice block cut short after a cell line",
       CONFIG(COUNT + SUPERCELL + CELL + "Lattice vectors (Ang):\n 16 0 0\n 0 8\n"), go, ARRANGEMENT::NONE, 0, 1,
       READING + NO_ATOMS, "", NONE},

      // Names taken by folders.
      {"configuration name that is a folder", "", "sample\n", ARRANGEMENT::CONFIG_IS_FOLDER, 0, 2,
       PROMPT + RETRY + PROMPT, NAME_END, NONE},
      {"thermal-ellipsoid report name taken by a folder", CONFIG(GOOD_HEADER), go, ARRANGEMENT::OUTPUT_IS_FOLDER, 0, 2,
       RUN_LINES, CANNOT_CREATE(0), NONE},
      {"CIF name taken by a folder", CONFIG(GOOD_HEADER), go, ARRANGEMENT::OUTPUT_IS_FOLDER, 1, 2, RUN_LINES,
       CANNOT_CREATE(1), THERMAL},
      {"average configuration name taken by a folder", CONFIG(GOOD_HEADER), go, ARRANGEMENT::OUTPUT_IS_FOLDER, 2, 2,
       RUN_LINES, CANNOT_CREATE(2), THERMAL | CIF},
      {"Cartesian table name taken by a folder", CONFIG(GOOD_HEADER), go, ARRANGEMENT::OUTPUT_IS_FOLDER, 3, 2,
       RUN_LINES, CANNOT_CREATE(3), THERMAL | CIF | AVERAGE},

      // Standard input lost at the prompt, or at the closing pause.
      {"standard input empty at the prompt", CONFIG(GOOD_HEADER), "", ARRANGEMENT::NONE, 0, 2, PROMPT, NAME_END, NONE},
      {"standard input closed at the prompt", CONFIG(GOOD_HEADER), "", ARRANGEMENT::STDIN_CLOSED, 0, 2, PROMPT,
       NAME_UNREADABLE, NONE},
      {"standard input unreadable at the prompt", CONFIG(GOOD_HEADER), "", ARRANGEMENT::STDIN_IS_FOLDER, 0, 2, PROMPT,
       NAME_UNREADABLE, NONE},
      {"standard input ends at the closing pause", CONFIG(GOOD_HEADER), "sample\n", ARRANGEMENT::NONE, 0, 0, CLOSING,
       "", ALL},
      {"standard input ends after a line of blanks at the pause", CONFIG(GOOD_HEADER), "sample\n \n", ARRANGEMENT::NONE,
       0, 0, CLOSING + CLOSING, "", ALL},

      // Standard output that takes no writes: the prompt is the first write,
      // before any output file is begun.
      {"standard output on a full device", CONFIG(GOOD_HEADER), go, ARRANGEMENT::STDOUT_FULL, 0, 2, "",
       "cannot write file: standard output", NONE},
      {"standard output a pipe whose read end is closed before the run", CONFIG(GOOD_HEADER), go,
       ARRANGEMENT::STDOUT_NO_READER, 0, 2, "", "cannot write file: standard output", NONE},
  };
  RUN_TABLE(cases);
}

// A site number far beyond the atoms makes every site pass walk billions of
// sites that no atom carries: a configuration with more sites than atoms is
// refused before the folding, like one whose site numbers start below 1.
TEST_F(HostileInputs, SiteNumbersBeyondTheAtomCount) {
  const std::string go = "sample\n\n";
  const std::string tail = LATER_ATOMS.substr(LATER_ATOMS.find("     3"));
  const std::vector<HOSTILE_CASE> cases = {
      {"reference number 2147483647, the largest 32-bit site number",
       CONFIG(GOOD_HEADER, FIRST_ATOM + "     2   Sr  0.5 0.0 0.0   2147483647   1   0   0\n" + tail), go,
       ARRANGEMENT::NONE, 0, 2, ELEMENT_LINES,
       "cannot fold the configuration: on line 7, atom 2 of the atom block has the reference number 2147483647", NONE},
      {"reference number 100000000",
       CONFIG(GOOD_HEADER, FIRST_ATOM + "     2   Sr  0.5 0.0 0.0   100000000   1   0   0\n" + tail), go,
       ARRANGEMENT::NONE, 0, 2, ELEMENT_LINES,
       "cannot fold the configuration: on line 7, atom 2 of the atom block has the reference number 100000000", NONE},
      {"reference number 5 with four atoms",
       CONFIG(GOOD_HEADER, FIRST_ATOM + LATER_ATOMS.substr(0, LATER_ATOMS.find("     4")) +
                               "     4   O   0.7500000  0.5000000  0.5000000   5   1   0   0\n"),
       go, ARRANGEMENT::NONE, 0, 2, ELEMENT_LINES,
       "cannot fold the configuration: on line 9, atom 4 of the atom block has the reference number 5", NONE},
      {"reference number 4 with four atoms: site 3 carries no atom, and the run goes on",
       CONFIG(GOOD_HEADER, FIRST_ATOM + LATER_ATOMS.substr(0, LATER_ATOMS.find("     4")) +
                               "     4   O   0.7500000  0.5000000  0.5000000   4   1   0   0\n"),
       go, ARRANGEMENT::NONE, 0, 0, CLOSING, "", ALL},
  };
  RUN_TABLE(cases);
}

// ------------------------------------------------------------ odd paths

// What a name of the run is made, in place of a plain file, before the run.
enum class ODD : int {
  FIFO,             // a FIFO that no process holds open
  FIFO_WITH_READER, // a FIFO whose read end the test holds open
  LINK_TO_NULL,     // a symbolic link to /dev/null
  LINK_TO_FULL,     // a symbolic link to /dev/full: every write fails
  LINK_TO_INPUT,    // a symbolic link to sample.rmc6f
  HARD_LINK_TO_INPUT,
  LINK_TO_OUTPUT,   // a symbolic link to the output `target`
  HARD_LINK_TO_OUTPUT,
  LINK_TO_STDOUT,   // a symbolic link to /dev/stdout (standard output is a file)
  LINK_TO_STDERR,   // a symbolic link to /dev/stderr (standard error is a file)
};

struct ODD_PATH {
  int file;  // index into SAMPLE_OUTPUTS, or -1 for the configuration
  ODD kind;
  int target = -1;  // the links to an output: index into SAMPLE_OUTPUTS
};

struct ODD_PATHS_CASE {
  const char* what;
  std::vector<ODD_PATH> paths;
  std::string input;
  int status;
  std::string out_tail;
  std::string report;  // the one line on standard error, "" when none
  unsigned as_normal;  // outputs that hold exactly what a normal run writes
  unsigned begun;      // outputs begun, but not complete (an early end)
};

// Makes the name an odd path; returns the test's read end of a FIFO, or -1.
int MAKE_ODD(const fs::path& work, const ODD_PATH& odd) {
  const fs::path name = work / (odd.file < 0 ? std::string("sample.rmc6f") : SAMPLE_OUTPUTS[odd.file]);
  fs::remove(name);
  switch (odd.kind) {
    case ODD::FIFO:
    case ODD::FIFO_WITH_READER:
      EXPECT_EQ(::mkfifo(name.c_str(), 0644), 0);
      // A reader that does not wait for a writer; the pipe holds the small report.
      return odd.kind == ODD::FIFO ? -1 : ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
    case ODD::LINK_TO_NULL: fs::create_symlink("/dev/null", name); break;
    case ODD::LINK_TO_FULL: fs::create_symlink("/dev/full", name); break;
    case ODD::LINK_TO_INPUT: fs::create_symlink("sample.rmc6f", name); break;
    case ODD::HARD_LINK_TO_INPUT: fs::create_hard_link(work / "sample.rmc6f", name); break;
    case ODD::LINK_TO_OUTPUT: fs::create_symlink(SAMPLE_OUTPUTS[odd.target], name); break;
    case ODD::HARD_LINK_TO_OUTPUT: fs::create_hard_link(work / SAMPLE_OUTPUTS[odd.target], name); break;
    case ODD::LINK_TO_STDOUT: fs::create_symlink("/dev/stdout", name); break;
    case ODD::LINK_TO_STDERR: fs::create_symlink("/dev/stderr", name); break;
  }
  return -1;
}

// Everything a FIFO's read end holds now.
std::string DRAIN(int fd) {
  std::string bytes;
  char block[4096];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<std::size_t>(n));
  return bytes;
}

// Outputs that are FIFOs, devices or links, and a configuration name that is a
// FIFO: no run waits for a FIFO's other end, none writes over its own input,
// and a run that writes one file to /dev/null writes the others as always.
TEST_F(HostileInputs, OddPathsNeitherHangNorOverwriteTheInput) {
  const std::string go = "sample\n\n";
  const std::string overwrite = "output file is the configuration file itself: ";
  const std::string another = "output file is another output file of this run: ";
  const std::vector<ODD_PATHS_CASE> cases = {
      {"configuration name that is a FIFO without a writer", {{-1, ODD::FIFO}}, "sample\n", 2,
       PROMPT + RETRY + PROMPT, NAME_END, NONE, NONE},
      {"thermal-ellipsoid report that is a FIFO without a reader", {{0, ODD::FIFO}}, go, 2, RUN_LINES,
       CANNOT_CREATE(0), NONE, NONE},
      {"Cartesian table that is a FIFO without a reader", {{3, ODD::FIFO}}, go, 2, RUN_LINES, CANNOT_CREATE(3),
       AVERAGE, THERMAL | CIF},
      {"thermal-ellipsoid report that is a FIFO with a reader", {{0, ODD::FIFO_WITH_READER}}, go, 0, CLOSING, "",
       ALL & ~THERMAL, NONE},
      {"Cartesian table linked to /dev/null", {{3, ODD::LINK_TO_NULL}}, go, 0, CLOSING, "", ALL & ~CART, NONE},
      {"average configuration that is a symbolic link to the input", {{2, ODD::LINK_TO_INPUT}}, go, 2, RUN_LINES,
       overwrite + SAMPLE_OUTPUTS[2], NONE, THERMAL | CIF},
      {"Cartesian table that is a hard link of the input", {{3, ODD::HARD_LINK_TO_INPUT}}, go, 2, RUN_LINES,
       overwrite + SAMPLE_OUTPUTS[3], AVERAGE, THERMAL | CIF},
      {"CIF that is a symbolic link to the input", {{1, ODD::LINK_TO_INPUT}}, go, 2, RUN_LINES,
       overwrite + SAMPLE_OUTPUTS[1], NONE, THERMAL},
      // No two outputs are one file, nor an output the file of standard
      // output or error (the test sends both to files); devices may be shared.
      {"CIF that is a hard link of the thermal-ellipsoid report", {{1, ODD::HARD_LINK_TO_OUTPUT, 0}}, go, 2,
       RUN_LINES, another + SAMPLE_OUTPUTS[1], NONE, THERMAL},
      {"Cartesian table that is a symbolic link to the average configuration", {{3, ODD::LINK_TO_OUTPUT, 2}}, go, 2,
       RUN_LINES, another + SAMPLE_OUTPUTS[3], AVERAGE, THERMAL | CIF},
      {"CIF linked to /dev/stdout", {{1, ODD::LINK_TO_STDOUT}}, go, 2, RUN_LINES,
       "output file is the file standard output writes to: " + SAMPLE_OUTPUTS[1], NONE, THERMAL},
      {"thermal-ellipsoid report linked to /dev/stderr", {{0, ODD::LINK_TO_STDERR}}, go, 2, RUN_LINES,
       "output file is the file standard error writes to: " + SAMPLE_OUTPUTS[0], NONE, NONE},
      {"thermal-ellipsoid report and Cartesian table linked to /dev/null",
       {{0, ODD::LINK_TO_NULL}, {3, ODD::LINK_TO_NULL}}, go, 0, CLOSING, "", CIF | AVERAGE, NONE},
      // The first write that fails is the one report: the Cartesian table's
      // close; the report and the CIF, closed by the early end, fail quietly.
      {"three outputs linked to a full device",
       {{0, ODD::LINK_TO_FULL}, {1, ODD::LINK_TO_FULL}, {3, ODD::LINK_TO_FULL}}, go, 2, RUN_LINES,
       "cannot write file: " + SAMPLE_OUTPUTS[3], AVERAGE, NONE},
  };

  // The files of a normal run, to hold the others against.
  fs::create_directories(work_);
  const std::string config = CONFIG(GOOD_HEADER);
  WRITE_FILE(work_ / "sample.rmc6f", config);
  ASSERT_EQ(RUN_TOOL(work_, io_, go, ARRANGEMENT::NONE).status, 0);
  const std::vector<std::string> normal = OUTPUT_FILES();

  for (const ODD_PATHS_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_);
    fs::create_directories(work_);
    WRITE_FILE(work_ / "sample.rmc6f", config);
    MARK_OUTPUTS();
    std::vector<int> readers;
    for (const ODD_PATH& odd : c.paths)
      if (const int fd = MAKE_ODD(work_, odd); fd >= 0) readers.push_back(fd);

    const RUN_RESULT r = RUN_TOOL(work_, io_, c.input, ARRANGEMENT::NONE);
    ASSERT_FALSE(r.hung) << "still running after " << HANG.count() << " s";
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(r.out.ends_with(c.out_tail)) << r.out;
    EXPECT_EQ(r.err, c.report.empty() ? "" : "rmcaverage: error: " + c.report + "\n");

    const bool config_is_fifo = !c.paths.empty() && c.paths[0].file < 0;
    if (config_is_fifo)
      EXPECT_TRUE(fs::is_fifo(work_ / "sample.rmc6f"));
    else
      EXPECT_TRUE(READ_FILE(work_ / "sample.rmc6f") == config) << "the input file changed";
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(SAMPLE_OUTPUTS[k]);
      const auto odd = std::find_if(c.paths.begin(), c.paths.end(), [k](const ODD_PATH& p) { return p.file == k; });
      if (odd != c.paths.end()) {
        // Still what the test made: no FIFO or link is replaced by a file.
        const fs::file_status st = fs::symlink_status(work_ / SAMPLE_OUTPUTS[k]);
        if (odd->kind == ODD::FIFO || odd->kind == ODD::FIFO_WITH_READER) {
          EXPECT_TRUE(fs::is_fifo(st));
        } else if (odd->kind != ODD::HARD_LINK_TO_INPUT && odd->kind != ODD::HARD_LINK_TO_OUTPUT) {
          EXPECT_TRUE(fs::is_symlink(st));
        }
        continue;
      }
      const std::string file = READ_FILE(work_ / SAMPLE_OUTPUTS[k]);
      if (c.as_normal & (1u << k))
        EXPECT_TRUE(file == normal[k]) << "not what a normal run writes";
      else if (c.begun & (1u << k))
        EXPECT_TRUE(file != MARKER && normal[k].starts_with(file) && file.size() < normal[k].size()) << file;
      else
        EXPECT_EQ(file, MARKER) << "a file the run did not reach was changed";
    }
    for (const int fd : readers) {
      EXPECT_TRUE(DRAIN(fd) == normal[0]) << "the FIFO's reader did not get the report";
      ::close(fd);
    }
  }
  // The device behind the link is still the device.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Can the working folder be made read-only for a child here? Root ignores the
// folder's mode, so this needs a mount namespace; a probe child tries it.
bool READ_ONLY_FOLDER_WORKS(const fs::path& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!MOUNT_READ_ONLY(work)) ::_exit(1);
    const int fd = ::open((work / "probe").c_str(), O_WRONLY | O_CREAT, 0644);
    ::_exit(fd < 0 && errno == (::geteuid() == 0 ? EROFS : EACCES) ? 0 : 1);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

// Without root the modes do it: the folder and the files in it lose their write bits.
void SET_WRITABLE(const fs::path& work, bool writable) {
  if (::geteuid() == 0) return;
  const fs::perms read_only = fs::perms::owner_read | fs::perms::owner_exec;
  for (const fs::directory_entry& entry : fs::directory_iterator(work))
    if (entry.is_regular_file())
      fs::permissions(entry.path(), writable ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::owner_read);
  fs::permissions(work, writable ? fs::perms::owner_all : read_only);
}

TEST_F(HostileInputs, ReadOnlyWorkingFolder) {
  const std::vector<HOSTILE_CASE> cases = {
      {"a run that reaches its first output", CONFIG(GOOD_HEADER), "sample\n\n", ARRANGEMENT::READ_ONLY_FOLDER, 0, 2,
       RUN_LINES, CANNOT_CREATE(0), NONE},
      {"a stop before any output", CONFIG(GOOD_HEADER, "     1   Sr  0.0 0.0 0.0   1   0\n"), "sample\n\n",
       ARRANGEMENT::READ_ONLY_FOLDER, 0, 2, READING,
       BAD_FIRST_ATOM("two integers after the coordinates, where 0, 1, 3 or 4 are read"), NONE},
  };
  fs::create_directories(work_);
  SET_WRITABLE(work_, false);
  const bool works = READ_ONLY_FOLDER_WORKS(work_);
  SET_WRITABLE(work_, true);
  if (!works) GTEST_SKIP() << "cannot make a folder read-only here (root without a private mount namespace)";
  for (const HOSTILE_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    PREPARE(c);
    SET_WRITABLE(work_, false);
    const RUN_RESULT r = RUN_TOOL(work_, io_, c.input, c.arrangement);
    SET_WRITABLE(work_, true);
    CHECK(c, r);
  }
}

// ------------------------------------------------------------ exhausted memory

// 150,000 atoms of one site, one in each unit cell of 100 x 50 x 30, each a
// little off the site; with `counted` the file declares them.
std::string MANY_ATOMS(bool counted) {
  std::string text = VERSION + (counted ? "Number of atoms:   150000\n" : "") +
                     "Supercell dimensions:   100   50   30\nCell (Ang/deg):   400.0  200.0  120.0  90.0  90.0  90.0\n"
                     "Atoms:\n";
  char line[96];
  int n = 0;
  for (int a = 0; a < 100; ++a)
    for (int b = 0; b < 50; ++b)
      for (int c = 0; c < 30; ++c) {
        ++n;
        const double shift = 0.01 * (n % 5 - 2);
        const int len = std::snprintf(line, sizeof line, "%6d Fe %.6f %.6f %.6f 1 %d %d %d\n", n,
                                      (a + 0.25 + shift) / 100, (b + 0.5) / 50, (c + 0.75 - shift) / 30, a, b, c);
        text.append(line, static_cast<std::size_t>(len));
      }
  return text;
}

// How a run under a cap on its address space ended.
enum class MEMORY_END { FULL_RUN, READER_REPORT, BEFORE_THE_FILES, AFTER_FILES_BEGAN };

// The run must end normally, exactly as without the cap, or with one line on
// standard error and status 2: the reader's report while it makes its atom
// arrays, with no file touched, or "out of memory" later, with the console a
// part of the normal run's and each file either as it was or begun in the run's
// order with whole lines of the normal run's file.
MEMORY_END CHECK_MEMORY_RUN(const RUN_RESULT& r, const RUN_RESULT& normal, const std::vector<std::string>& files,
                            const std::vector<std::string>& normal_files, const std::string& reader_report) {
  EXPECT_FALSE(r.hung);
  EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal << "\n" << r.err;
  if (r.exited && r.status == 0) {
    EXPECT_EQ(r.out, normal.out);
    EXPECT_EQ(r.err, "");
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(files[k] == normal_files[k]) << SAMPLE_OUTPUTS[k];
    return MEMORY_END::FULL_RUN;
  }
  EXPECT_EQ(r.status, 2) << r.err;
  if (r.err == "rmcaverage: error: " + reader_report + "\n") {
    EXPECT_EQ(r.out, PROMPT + READING);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(files[k], MARKER) << SAMPLE_OUTPUTS[k];
    return MEMORY_END::READER_REPORT;
  }
  EXPECT_EQ(r.err, "rmcaverage: error: out of memory\n");
  EXPECT_EQ(normal.out.compare(0, r.out.size(), r.out), 0) << r.out;
  int begun = 0;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(SAMPLE_OUTPUTS[k]);
    if (files[k] == MARKER) continue;
    EXPECT_EQ(begun, k) << "begun before a file that comes earlier in the run";
    begun = k + 1;
    EXPECT_EQ(normal_files[k].compare(0, files[k].size(), files[k]), 0) << "not the normal run's lines";
    EXPECT_TRUE(files[k].empty() || files[k].ends_with("\r\n")) << "ends inside a line";
  }
  // Lines written before a later file was created are in their files: the
  // first site pass's (the report's heading and site line, the CIF's 27 header
  // lines and site line) before the average configuration, and the whole
  // average configuration before the Cartesian table.
  if (begun >= 3) {
    EXPECT_GE(CRLF_LINES(files[0]).size(), 2u);
    EXPECT_GE(CRLF_LINES(files[1]).size(), 28u);
  }
  if (begun == 4) {
    EXPECT_TRUE(files[2] == normal_files[2]) << "average configuration not complete";
  }
  return begun == 0 ? MEMORY_END::BEFORE_THE_FILES : MEMORY_END::AFTER_FILES_BEGAN;
}

// A large configuration under ever larger caps on the address space, from the
// least one in which a small configuration runs up to the least one in which
// this one runs: every cap on the way must end in one of the ways above, and
// the reader's arrays must have run out on the way (and, where the memory held
// only grows after the reader, the site analysis's working arrays and a step
// after the first files were created).
TEST_F(HostileInputs, ExhaustedMemoryEndsWithAReportWhereverItRunsOut) {
  if (UNDER_ASAN) GTEST_SKIP() << "AddressSanitizer reserves far more address space than any cap leaves";
  const std::string go = "sample\n\n";
  // The reader words its report the same way whether or not the file declares a count.
  const std::string reader_report = "not enough memory for the declared number of atoms: sample.rmc6f";
  struct CASE {
    const char* what;
    std::string config;
    // The memory held only grows after the reader: its working arrays and a
    // step after the first files were created must run out too.
    bool grows_after_reading;
  };
  const std::vector<CASE> cases = {
      {"atoms declared and held: the arrays are made once, for the count", MANY_ATOMS(true), true},
      // Each doubling holds the old and the new arrays at once, which may be
      // more than all that the rest of the run needs.
      {"no atom count: the arrays grow as the atoms come", MANY_ATOMS(false), false},
  };
  fs::create_directories(work_);
  const auto run = [&](rlim_t cap) {
    MARK_OUTPUTS();
    return RUN_TOOL(work_, io_, go, ARRANGEMENT::NONE, cap);
  };

  // Below this cap the program does not start or stops before it reads anything.
  WRITE_FILE(work_ / "sample.rmc6f", CONFIG(GOOD_HEADER));
  rlim_t low = 1, high = 256;  // MiB: low fails, high runs
  ASSERT_EQ(run(high * MIB).status, 0);
  while (high - low > 1) {
    const rlim_t mid = (low + high) / 2;
    (run(mid * MIB).status == 0 ? high : low) = mid;
  }
  const rlim_t start = high * MIB;

  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    WRITE_FILE(work_ / "sample.rmc6f", c.config);
    const RUN_RESULT normal = run(LARGEST_MEMORY);
    ASSERT_EQ(normal.status, 0) << normal.err;
    const std::vector<std::string> normal_files = OUTPUT_FILES();
    std::vector<int> seen(4, 0);
    const auto check = [&](rlim_t cap) {
      SCOPED_TRACE("address space " + std::to_string(cap) + " bytes");
      const RUN_RESULT r = run(cap);
      const MEMORY_END end = CHECK_MEMORY_RUN(r, normal, OUTPUT_FILES(), normal_files, reader_report);
      ++seen[static_cast<int>(end)];
      return end == MEMORY_END::FULL_RUN;
    };
    // Steps of 2 MiB up to the first cap that is enough, then the last step
    // halved down to 64 KiB, so that the run's very last allocation runs out too.
    const rlim_t step = 2 * MIB;
    rlim_t cap = start;
    while (!check(cap)) {
      ASSERT_LT(cap, start + 1024 * MIB) << "no cap up to 1 GiB more lets the run end";
      cap += step;
    }
    for (rlim_t failing = cap - step, enough = cap; enough - failing > 64 * 1024;) {
      const rlim_t mid = (failing + enough) / 2 & ~rlim_t{4095};
      (check(mid) ? enough : failing) = mid;
    }
    EXPECT_TRUE(READ_FILE(work_ / "sample.rmc6f") == c.config) << "the input file changed";
    EXPECT_GT(seen[static_cast<int>(MEMORY_END::READER_REPORT)], 0);
    if (c.grows_after_reading) {
      EXPECT_GT(seen[static_cast<int>(MEMORY_END::BEFORE_THE_FILES)], 0);
      EXPECT_GT(seen[static_cast<int>(MEMORY_END::AFTER_FILES_BEGAN)], 0);
    }
  }
}

// ------------------------------------------------------------ a small cap

// The linked LAPACK must start and decompose in little address space (a
// shared OpenBLAS in its place hangs before main under such a cap): a small
// configuration under 128 MiB runs to its normal end, with the console and the
// four files of a run without the cap.
TEST_F(HostileInputs, SmallRunUnderA128MiBCapEndsAsWithoutIt) {
  if (UNDER_ASAN) GTEST_SKIP() << "AddressSanitizer reserves far more address space than any cap leaves";
  // The second atom of each site off the first in all three directions, so
  // that SSYEV gets tensors that are neither zero nor diagonal.
  const std::string off_site =
      "     2   Sr  0.5100000  0.0200000  0.0300000   1   1   0   0\n"
      "     3   O   0.2500000  0.5000000  0.5000000   2   0   0   0\n"
      "     4   O   0.7300000  0.4900000  0.5300000   2   1   0   0\n";
  fs::create_directories(work_);
  WRITE_FILE(work_ / "sample.rmc6f", CONFIG(GOOD_HEADER, FIRST_ATOM + off_site));
  const auto run = [&](rlim_t cap, std::vector<std::string>& files) {
    MARK_OUTPUTS();
    const RUN_RESULT r = RUN_TOOL(work_, io_, "sample\n\n", ARRANGEMENT::NONE, cap);
    files = OUTPUT_FILES();
    return r;
  };
  std::vector<std::string> normal_files, capped_files;
  const RUN_RESULT normal = run(RLIM_INFINITY, normal_files);
  ASSERT_EQ(normal.status, 0) << normal.err;
  ASSERT_TRUE(normal.out.ends_with(CLOSING)) << normal.out;
  EXPECT_EQ(normal.out.find("WARNING"), std::string::npos) << "a zero tensor: " << normal.out;
  for (int k = 0; k < 4; ++k) ASSERT_NE(normal_files[k], MARKER) << SAMPLE_OUTPUTS[k];

  const RUN_RESULT capped = run(128 * MIB, capped_files);
  ASSERT_FALSE(capped.hung) << "still running after " << HANG.count() << " s";
  ASSERT_EQ(capped.signal, 0) << "ended by signal " << capped.signal << "\n" << capped.err;
  ASSERT_TRUE(capped.exited);
  EXPECT_EQ(capped.status, 0) << capped.err;
  EXPECT_EQ(capped.err, "");
  EXPECT_EQ(capped.out, normal.out);
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(capped_files[k] == normal_files[k]) << SAMPLE_OUTPUTS[k];
}

// ------------------------------------------------------------ readers that go away

// A reader that takes the first `count` bytes of the FIFO's read end (opened
// before the run, so the tool's open finds a reader) and then closes it.
void READ_THEN_CLOSE(int fd, std::size_t count) {
  std::size_t got = 0;
  char block[4096];
  while (got < count) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(HANG.count() * 1000)) <= 0) break;
    const ssize_t n = ::read(fd, block, std::min(sizeof block, count - got));
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (n == 0 || errno != EAGAIN) break;  // the writer has gone
  }
  ::close(fd);
}

// The tool with standard input and output on pipes: the reader of standard
// output takes the prompt and goes away, and only then is the input given.
RUN_RESULT RUN_WITH_CONSOLE_READER_GONE(const fs::path& work, const fs::path& io, const std::string& input) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  fs::remove(io / "stderr");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::chdir(work.c_str()) != 0 || err < 0) ::_exit(CANNOT_ARRANGE);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err, 2);
    for (const int fd : {in[0], in[1], out[0], out[1], err}) ::close(fd);
    ::execl(XOTA_TOOL_PATH, XOTA_TOOL_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::string prompt;
  char block[256];
  for (ssize_t n; prompt.size() < PROMPT.size() && (n = ::read(out[0], block, sizeof block)) > 0;)
    prompt.append(block, static_cast<std::size_t>(n));
  ::close(out[0]);
  const bool given = ::write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
  ::close(in[1]);
  RUN_RESULT r = WAIT_FOR(pid);
  EXPECT_TRUE(given);
  r.out = prompt;
  r.err = READ_FILE(io / "stderr");
  return r;
}

// A pipe or FIFO whose reader has gone makes a failed write of that channel:
// the run's one report and status 2, never SIGPIPE, and the other files are
// closed holding what was written.
TEST_F(HostileInputs, AReaderThatGoesAwayIsAFailedWrite) {
  const std::string go = "sample\n\n";
  // The Cartesian table of so many atoms is far more than a pipe holds.
  const std::string config = MANY_ATOMS(true);
  fs::create_directories(work_);
  WRITE_FILE(work_ / "sample.rmc6f", config);
  const RUN_RESULT normal = RUN_TOOL(work_, io_, go, ARRANGEMENT::NONE);
  ASSERT_EQ(normal.status, 0) << normal.err;
  const std::vector<std::string> normal_files = OUTPUT_FILES();

  const auto CHECK_ENDED = [&](const RUN_RESULT& r, const std::string& report, unsigned as_normal) {
    ASSERT_FALSE(r.hung) << "still running after " << HANG.count() << " s";
    ASSERT_EQ(r.signal, 0) << "ended by signal " << r.signal;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "rmcaverage: error: " + report + "\n");
    EXPECT_TRUE(READ_FILE(work_ / "sample.rmc6f") == config) << "the input file changed";
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(SAMPLE_OUTPUTS[k]);
      if (fs::is_fifo(work_ / SAMPLE_OUTPUTS[k])) continue;  // an open to read it would wait for a writer
      const std::string file = READ_FILE(work_ / SAMPLE_OUTPUTS[k]);
      if (as_normal & (1u << k))
        EXPECT_TRUE(file == normal_files[k]);
      else  // the report and the CIF: begun, and closed with what was written
        EXPECT_TRUE(file != MARKER && !file.empty() && normal_files[k].starts_with(file));
    }
  };
  {
    SCOPED_TRACE("Cartesian table a FIFO whose reader closes after 1,000 bytes");
    MARK_OUTPUTS();
    const fs::path fifo = work_ / SAMPLE_OUTPUTS[3];
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Not inherited by the tool, which would then hold a read end itself.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::thread reader(READ_THEN_CLOSE, fd, std::size_t{1000});
    const RUN_RESULT r = RUN_TOOL(work_, io_, go, ARRANGEMENT::NONE);
    reader.join();
    CHECK_ENDED(r, "cannot write file: " + SAMPLE_OUTPUTS[3], AVERAGE);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(normal.out.starts_with(r.out) && !r.out.ends_with(CLOSING)) << r.out;
    fs::remove(fifo);
  }
  {
    SCOPED_TRACE("standard output a pipe whose reader goes away after the prompt");
    MARK_OUTPUTS();
    const RUN_RESULT r = RUN_WITH_CONSOLE_READER_GONE(work_, io_, go);
    CHECK_ENDED(r, "cannot write file: standard output", AVERAGE | CART);
    EXPECT_EQ(r.out, PROMPT);
  }
}

}  // namespace
