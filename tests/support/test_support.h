// Support shared by every test: a fresh scratch folder per test, whole files
// read and written, CR LF records split and checked, expected texts written
// with blank markers, and the fixed console lines of the tool's dialogue.
// It uses no part of the tool itself, so the text-layer tests need nothing else.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// ------------------------------------------------------------ folders and files

// Each test runs in a fresh, empty folder of its own under the temporary
// directory, entered as the current directory; afterwards the previous
// directory is current again and the folder is removed with all it holds.
class SCRATCH_FOLDER : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "rmcaverage-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // Empties the folder again, for the next case of a table.
  void CLEAR_FOLDER() const {
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder_))
      std::filesystem::remove_all(entry.path());
  }

  std::filesystem::path home_, folder_;
};

// A path in the temporary directory that no other test process uses, for the
// tests that run without a scratch folder.
inline std::string TEMP_PATH(const std::string& leaf) {
  return ::testing::TempDir() + "rmcaverage_" + std::to_string(::getpid()) + "_" + leaf;
}

// The bytes of a file; empty when there is none.
inline std::string READ_FILE(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates or replaces a file holding exactly these bytes.
inline void WRITE_FILE(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  ASSERT_TRUE(out.is_open()) << "cannot create " << path;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  EXPECT_TRUE(out) << "cannot write " << path;
}

// ------------------------------------------------------------ records

// The records of a text whose every record must end with CR LF, without their
// line ends; a record that does not (or a stray CR or LF) fails the test where
// it is.
inline std::vector<std::string> CRLF_LINES(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    EXPECT_NE(lf, std::string::npos) << "last record has no line end";
    if (lf == std::string::npos) break;
    EXPECT_TRUE(lf > start && text[lf - 1] == '\r') << "record " << lines.size() + 1 << " ends without CR LF";
    std::string line = text.substr(start, lf > start && text[lf - 1] == '\r' ? lf - 1 - start : lf - start);
    EXPECT_EQ(line.find('\r'), std::string::npos) << "stray CR in record " << lines.size() + 1;
    lines.push_back(line);
    start = lf + 1;
  }
  return lines;
}

// The records of a file the tool wrote (every one ends with CR LF).
inline std::vector<std::string> FILE_LINES(const std::filesystem::path& path) {
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return CRLF_LINES(READ_FILE(path));
}

// ------------------------------------------------------------ expected texts

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// n blanks.
inline std::string B(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The text cut or padded with blanks to n characters, as a fixed-length text holds it.
inline std::string PAD(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// Expected records are written with · for each blank, as the layouts are read.
inline std::string L(std::string_view marked) {
  std::string out;
  for (std::size_t i = 0; i < marked.size(); ++i) {
    if (marked.compare(i, 2, "\xC2\xB7") == 0) {
      out.push_back(' ');
      ++i;
    } else {
      out.push_back(marked[i]);
    }
  }
  return out;
}

// ------------------------------------------------------------ the tool's dialogue

// The console lines of the name prompt, of a name that does not open, and of
// the closing pause.
inline const std::string PROMPT = "  Enter the name of configuration file (skip the extention)\n";
inline const std::string RETRY = "  NO SUCH FILE IN THE WORKING DIRECTORY. TRY AGAIN\n \n \n";
inline const std::string CLOSING = " Output files have been created. Push ENTER to exit.\n";

// The four files of a run on the configuration "sample", in the order the run
// creates them.
inline const std::string SAMPLE_OUTPUTS[] = {"Thermal_ellipsoids_sample.txt", "sample.cif", "sampleAVERAGE.rmc6f",
                                             "Cart_coord_sample.txt"};
