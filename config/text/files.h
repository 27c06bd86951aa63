// What the tool does to files: opens that never wait (a FIFO without its other
// end, a folder, a device), the regular files of a run that no output may be,
// the buffered output channels over write(2), the console, and the close of
// every channel at the end of a run. Formatting records is text_output.h's,
// reading lines and values text_input.h's.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ---------------------------------------------------------------- a run's files

// From BEGIN_RUN_FILES to END_RUN_FILES the regular files of the run are noted
// by device and inode: the configuration at each of its opens, each output as
// it is created, and the files that standard output and standard error write
// to. An output that is one of them, under whatever name (a symbolic or hard
// link), is an error report before it is cut; character devices such as
// /dev/null are never noted, so any number of outputs may go there. A write to
// a pipe or FIFO whose reader has gone fails (EPIPE) and is reported like any
// failed write, instead of ending the process by SIGPIPE.
void BEGIN_RUN_FILES();
void END_RUN_FILES();

// Opens an existing regular file for reading, at once even when it is a FIFO
// without a writer; -1 when it is missing, not a regular file or not readable.
// `size` gets the file's size. Within a run the file is noted as one it reads.
int OPEN_FOR_READING(const std::string& path, off_t& size);

// ---------------------------------------------------------------- channels

struct OUTPUT_CHANNEL {
  int fd = -1;              // -1 when closed or when writing to memory
  bool is_open = false;
  bool crlf = true;         // line end: CR LF (files) or LF (console)
  bool to_memory = false;   // tests: everything written collects in `memory`
  std::string name;         // named in error reports
  std::string buffer;       // bytes not yet written to fd
  std::uint64_t written = 0;   // bytes handed to fd
  std::uint64_t reserved = 0;  // file blocks set aside ahead of the writes (0: none)
  std::string memory;
  OUTPUT_CHANNEL() = default;
  OUTPUT_CHANNEL(const OUTPUT_CHANNEL&) = delete;
  OUTPUT_CHANNEL& operator=(const OUTPUT_CHANNEL&) = delete;
  ~OUTPUT_CHANNEL();        // flushes and closes quietly if still open
};

// Pending text is written out once this much has collected.
inline constexpr std::size_t CHANNEL_FLUSH_AT = std::size_t{1} << 20;

// Creates or replaces the file; a file that cannot be created is an error
// report, as is one of the run's files (reported before it is opened or cut).
// A FIFO without a reader cannot be created: the open does not wait for one.
void OPEN_OUTPUT(OUTPUT_CHANNEL& ch, std::string_view file_name);
// Opens a channel that collects its text in ch.memory (tests).
void OPEN_MEMORY_OUTPUT(OUTPUT_CHANNEL& ch, bool crlf = true, std::string_view name = "(memory)");
// Writes out and closes; a failed write or close is an error report naming the file.
// Closing the console only flushes it.
void CLOSE_OUTPUT(OUTPUT_CHANNEL& ch);
// Hands the pending lines to the file without closing it; a failed write is an
// error report naming the file (and the channel is closed).
void FLUSH_OUTPUT(OUTPUT_CHANNEL& ch);
// After a record: writes out once enough is pending.
inline void FLUSH_WHEN_FULL(OUTPUT_CHANNEL& ch) {
  if (!ch.to_memory && ch.buffer.size() >= CHANNEL_FLUSH_AT) FLUSH_OUTPUT(ch);
}
// At the end of the run: closes every channel still open (the CIF, or the files
// an early end left open), so each holds the lines written so far, and flushes
// the console. Every channel is closed even when one fails; then RUN_END{2} is
// thrown, after the run's one error report.
void CLOSE_ALL_OUTPUTS();

// Standard output (LF line ends). Tests may send it to memory.
OUTPUT_CHANNEL& CONSOLE();
void FLUSH_CONSOLE();
void SET_CONSOLE_TO_MEMORY(bool on);  // on: CONSOLE().memory collects; off: real stdout
