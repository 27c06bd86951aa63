// What the tool does to files: the non-blocking opens, the regular-file and
// FIFO rules, the run's files by device and inode, the output channels over
// write(2) with the blocks reserved ahead of large files, the console, and the
// close of every channel at the end of a run. No record is formatted here.
#include "config/text/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/text/run_end.h"

namespace {

// Above the flush threshold: room for a block of records or a long line.
constexpr std::size_t ROOM_SLACK = std::size_t{128} << 10;

// ------------------------------------------------------------ a run's files

enum class ROLE : std::uint8_t { READ, WRITTEN, STANDARD_OUTPUT, STANDARD_ERROR };

struct RUN_FILE {
  dev_t device;
  ino_t inode;
  ROLE role;
};

// A run notes the configuration (opened twice, once by the dialogue and once by
// the reader), four outputs and the two standard streams; a list that is full
// refuses the run rather than let an output through unchecked.
constexpr int MAX_RUN_FILES = 16;
RUN_FILE RUN_FILES[MAX_RUN_FILES];
int RUN_FILE_COUNT = 0;
bool IN_A_RUN = false;  // single steps under test note nothing

constexpr const char* TOO_MANY_FILES = "too many files for one run";

const RUN_FILE* FIND_RUN_FILE(const struct stat& st) {
  for (int k = 0; k < RUN_FILE_COUNT; ++k)
    if (RUN_FILES[k].device == st.st_dev && RUN_FILES[k].inode == st.st_ino) return &RUN_FILES[k];
  return nullptr;
}

// Why an output may not be this file, or null when it may.
const char* REFUSAL(const struct stat& st) {
  const RUN_FILE* f = FIND_RUN_FILE(st);
  if (f == nullptr) return nullptr;
  switch (f->role) {
    case ROLE::READ: return "output file is the configuration file itself";
    case ROLE::WRITTEN: return "output file is another output file of this run";
    case ROLE::STANDARD_OUTPUT: return "output file is the file standard output writes to";
    case ROLE::STANDARD_ERROR: return "output file is the file standard error writes to";
  }
  return nullptr;
}

// Notes a regular file of the run once; false when the list is full. Outside
// a run nothing is noted.
bool NOTE_RUN_FILE(const struct stat& st, ROLE role) {
  if (!IN_A_RUN || !S_ISREG(st.st_mode) || FIND_RUN_FILE(st) != nullptr) return true;
  if (RUN_FILE_COUNT == MAX_RUN_FILES) return false;
  RUN_FILES[RUN_FILE_COUNT++] = RUN_FILE{st.st_dev, st.st_ino, role};
  return true;
}

// The list is empty when the standard streams are noted: they always fit.
void NOTE_STANDARD_STREAM(int fd, ROLE role) {
  struct stat st {};
  if (::fstat(fd, &st) == 0) static_cast<void>(NOTE_RUN_FILE(st, role));
}

// Takes O_NONBLOCK off again once the open is done: reads and writes wait as usual.
bool CLEAR_NONBLOCK(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// ------------------------------------------------------------ channel list

// Channels that are open, so that the end of a run can close each of them.
// A plain array: still valid while static channels are destroyed at exit.
constexpr int MAX_OPEN = 256;  // channels open at once; more is an error report
OUTPUT_CHANNEL* OPEN_LIST[MAX_OPEN];
int OPEN_COUNT = 0;

void REGISTER(OUTPUT_CHANNEL& ch) {
  for (int k = 0; k < OPEN_COUNT; ++k)
    if (OPEN_LIST[k] == &ch) return;
  if (OPEN_COUNT == MAX_OPEN) ERROR_REPORT("too many open files", ch.name);
  OPEN_LIST[OPEN_COUNT++] = &ch;
}

void UNREGISTER(OUTPUT_CHANNEL& ch) {
  for (int k = 0; k < OPEN_COUNT; ++k)
    if (OPEN_LIST[k] == &ch) {
      OPEN_LIST[k] = OPEN_LIST[--OPEN_COUNT];
      return;
    }
}

// ------------------------------------------------------------ writing

// Writes all of p[0..n) to fd; false on a failure other than an interruption
// (a full disk, a reader that has gone: EPIPE once SIGPIPE is ignored).
bool WRITE_ALL(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// A large file gets its blocks set aside in steps ahead of the writes: the
// file system then allocates once per step instead of on every page written,
// which takes a third off the cost of writing. The size the file shows grows
// with the writes only; the blocks past its end are given back at the close.
// Where the file system cannot, the file is written as it comes.
constexpr std::uint64_t RESERVE_FROM = std::uint64_t{4} << 20;   // smaller files never reserve
constexpr std::uint64_t RESERVE_STEP = std::uint64_t{32} << 20;
constexpr std::uint64_t NO_RESERVING = ~std::uint64_t{0};

void RESERVE_AHEAD(OUTPUT_CHANNEL& ch, std::size_t n) {
  const std::uint64_t end = ch.written + n;
  if (end <= ch.reserved || end < RESERVE_FROM) return;
  const std::uint64_t upto = end + RESERVE_STEP;
  if (::fallocate(ch.fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(ch.reserved),
                  static_cast<off_t>(upto - ch.reserved)) == 0)
    ch.reserved = upto;
  else
    ch.reserved = NO_RESERVING;
}

// Gives back the blocks set aside past the file's end: the end is where the
// writes reached, a failed one's part included, so no written byte is cut.
void RELEASE_RESERVED(OUTPUT_CHANNEL& ch) {
  if (ch.reserved != 0 && ch.reserved != NO_RESERVING) {
    const off_t end = ::lseek(ch.fd, 0, SEEK_CUR);
    if (end >= 0) static_cast<void>(::ftruncate(ch.fd, end));
  }
  ch.reserved = 0;
}

// Writes out what is pending. A file that fails is dropped before the report,
// so the end of the run does not try it again; the console stays open.
void FLUSH_CHANNEL(OUTPUT_CHANNEL& ch) {
  if (ch.to_memory || ch.buffer.empty()) return;
  if (&ch != &CONSOLE()) RESERVE_AHEAD(ch, ch.buffer.size());
  bool written = WRITE_ALL(ch.fd, ch.buffer.data(), ch.buffer.size());
  if (written) ch.written += ch.buffer.size();
  ch.buffer.clear();
  if (written) return;
  RELEASE_RESERVED(ch);
  if (&ch != &CONSOLE()) {
    if (ch.fd > 2) ::close(ch.fd);
    ch.fd = -1;
    ch.is_open = false;
    UNREGISTER(ch);
  }
  ERROR_REPORT("cannot write file", ch.name);
}

constexpr const char* CANNOT_CREATE = "cannot create file";

// Why the output just opened on fd may not be written, or null when it may:
// then it is noted as an output of the run, a regular file is cut to nothing
// and writes wait again (a FIFO's reader may be slow). The run's files are
// checked again here, for a link made between the check by name and the open.
const char* PREPARE_OUTPUT(int fd, struct stat& st) {
  if (::fstat(fd, &st) != 0) return CANNOT_CREATE;
  if (const char* refusal = REFUSAL(st)) return refusal;
  if (!NOTE_RUN_FILE(st, ROLE::WRITTEN)) return TOO_MANY_FILES;
  if ((S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) || !CLEAR_NONBLOCK(fd)) return CANNOT_CREATE;
  return nullptr;
}

}  // namespace

// ------------------------------------------------------------ a run's files

void BEGIN_RUN_FILES() {
  // A reader that has gone is a failed write of its own channel, reported as
  // such, and the other files are still closed with what was written.
  ::signal(SIGPIPE, SIG_IGN);
  RUN_FILE_COUNT = 0;
  IN_A_RUN = true;
  NOTE_STANDARD_STREAM(1, ROLE::STANDARD_OUTPUT);
  NOTE_STANDARD_STREAM(2, ROLE::STANDARD_ERROR);
}

// Forgets the run's files: a later run's inodes may be reused ones.
void END_RUN_FILES() {
  RUN_FILE_COUNT = 0;
  IN_A_RUN = false;
}

int OPEN_FOR_READING(const std::string& path, off_t& size) {
  // O_NONBLOCK: a FIFO without a writer would hold the open until one comes;
  // it opens at once and is then refused below, as a folder is.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // A folder opens read-only without complaint.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !CLEAR_NONBLOCK(fd)) {
    ::close(fd);
    return -1;
  }
  if (!NOTE_RUN_FILE(st, ROLE::READ)) {
    ::close(fd);
    ERROR_REPORT(TOO_MANY_FILES, path);
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // read once, front to back: a larger read-ahead
  size = st.st_size;
  return fd;
}

// ------------------------------------------------------------------ channels

OUTPUT_CHANNEL::~OUTPUT_CHANNEL() {
  if (is_open && !to_memory && fd >= 0) {
    WRITE_ALL(fd, buffer.data(), buffer.size());
    RELEASE_RESERVED(*this);
    if (fd > 2) ::close(fd);
  }
  UNREGISTER(*this);
}

void OPEN_OUTPUT(OUTPUT_CHANNEL& ch, std::string_view file_name) {
  if (ch.is_open) CLOSE_OUTPUT(ch);
  ch.name.assign(file_name);
  struct stat st {};
  if (::stat(ch.name.c_str(), &st) == 0)
    if (const char* refusal = REFUSAL(st)) ERROR_REPORT(refusal, ch.name);
  // Opened without O_TRUNC and truncated only once it is known to be no file
  // of the run; O_NONBLOCK makes a FIFO without a reader fail at once (ENXIO)
  // instead of waiting for one.
  int fd;
  do {
    fd = ::open(ch.name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ERROR_REPORT(CANNOT_CREATE, ch.name);
  if (const char* failure = PREPARE_OUTPUT(fd, st)) {
    ::close(fd);
    ERROR_REPORT(failure, ch.name);
  }
  ch.fd = fd;
  ch.is_open = true;
  ch.crlf = true;
  ch.to_memory = false;
  ch.written = 0;
  ch.reserved = 0;
  ch.buffer.clear();
  ch.buffer.reserve(CHANNEL_FLUSH_AT + ROOM_SLACK);
  REGISTER(ch);
}

void OPEN_MEMORY_OUTPUT(OUTPUT_CHANNEL& ch, bool crlf, std::string_view name) {
  if (ch.is_open) CLOSE_OUTPUT(ch);
  ch.name.assign(name);
  ch.fd = -1;
  ch.is_open = true;
  ch.crlf = crlf;
  ch.to_memory = true;
  ch.buffer.clear();
  ch.memory.clear();
  REGISTER(ch);
}

void FLUSH_OUTPUT(OUTPUT_CHANNEL& ch) {
  if (ch.is_open) FLUSH_CHANNEL(ch);
}

void CLOSE_OUTPUT(OUTPUT_CHANNEL& ch) {
  if (&ch == &CONSOLE()) {
    FLUSH_CONSOLE();
    return;
  }
  if (!ch.is_open) return;
  if (!ch.to_memory) {
    FLUSH_CHANNEL(ch);
    RELEASE_RESERVED(ch);
    int fd = ch.fd;
    ch.fd = -1;
    ch.is_open = false;
    UNREGISTER(ch);
    if (::close(fd) != 0 && errno != EINTR) ERROR_REPORT("cannot write file", ch.name);
    return;
  }
  ch.is_open = false;
  UNREGISTER(ch);
}

void CLOSE_ALL_OUTPUTS() {
  // Every channel is closed even when one fails; within a run only the first
  // failure writes a report, and a failed close here ends the run with status 2.
  bool failed = false;
  while (OPEN_COUNT > 0) {
    OUTPUT_CHANNEL& ch = *OPEN_LIST[OPEN_COUNT - 1];
    try {
      CLOSE_OUTPUT(ch);
    } catch (const RUN_END&) {
      failed = true;
    }
    UNREGISTER(ch);
  }
  FLUSH_CONSOLE();
  if (failed) END_RUN(EXIT_ERROR);
}

OUTPUT_CHANNEL& CONSOLE() {
  static OUTPUT_CHANNEL console;
  static bool ready = false;
  if (!ready) {
    ready = true;
    console.fd = 1;
    console.is_open = true;
    console.crlf = false;
    console.name = "standard output";
    console.buffer.reserve(CHANNEL_FLUSH_AT + (std::size_t{64} << 10));
  }
  return console;
}

void FLUSH_CONSOLE() {
  OUTPUT_CHANNEL& c = CONSOLE();
  if (c.to_memory || c.buffer.empty()) return;
  if (!WRITE_ALL(1, c.buffer.data(), c.buffer.size())) {
    c.buffer.clear();  // ERROR_REPORT flushes the console again: nothing left to write
    ERROR_REPORT("cannot write file", c.name);
  }
  c.buffer.clear();
}

void SET_CONSOLE_TO_MEMORY(bool on) {
  OUTPUT_CHANNEL& c = CONSOLE();
  if (on) {
    FLUSH_CONSOLE();
    c.to_memory = true;
    c.fd = -1;
    c.memory.clear();
  } else {
    c.to_memory = false;
    c.fd = 1;
  }
}
