// echoreq-view run as a sysop runs it: --cells must print exactly the cells
// that the door's local screen holds after showing the same file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/presenter.h"
#include "protocol/video.h"
#include "terminal/interpreter.h"

namespace echoreq {
namespace {

std::string ViewerPath() {
  std::string door = ECHOREQ_BINARY;
  return door.substr(0, door.rfind('/') + 1) + "echoreq-view";
}

struct ViewerRun {
  int status = -1;
  std::string out;
};

ViewerRun RunViewer(const std::string& arguments) {
  ViewerRun run;
  FILE* pipe = ::popen((ViewerPath() + " " + arguments + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/echoreq-view-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

// The door's file display: the text up to its first ^Z, every line of it
// (ended by CR LF, CR or LF), then CR LF, through the local interpreter.
VideoCells DoorScreen(const std::string& file, bool avatar) {
  VideoCells cells;
  LocalInterpreter interpreter(cells);
  interpreter.Configure(avatar, 23);
  interpreter.ResetLocalScreen();
  const std::string text = file.substr(0, file.find('\x1a'));
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      shown += "\r\n";
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      shown += text[i];
    }
  }
  if (!text.empty() && text.back() != '\r' && text.back() != '\n') shown += "\r\n";
  for (char c : shown) interpreter.RenderByte(static_cast<std::uint8_t>(c));
  return cells;
}

// The --cells text of a screen.
std::string CellsText(const VideoCells& cells) {
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column)
      out += Cp437ToUtf8(cells.At(row, column).character);
    out += '\n';
  }
  char hex[3];
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      std::snprintf(hex, sizeof hex, "%02X", cells.At(row, column).attribute);
      out += hex;
    }
    out += '\n';
  }
  return out;
}

std::string Hex(const std::string& attribute, int count) {
  std::string hex;
  for (int i = 0; i < count; ++i) hex += attribute;
  return hex;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Colour changes, a double-line box in code page 437 and AVATAR codes: a
// colour set by ^V^A, a row of 30 "=" by ^Y, and a cursor move by ^V^H.
const std::string kScreenFile =
    "\x1b[1;31;44mRED ON BLUE\x1b[0m plain\r\n"
    "\xC9\xCD\xCD\xBB\r\n"
    "\xBA\x1b[33mok\x1b[0m\xBA\r\n"
    "\xC8\xCD\xCD\xBC\r\n"
    "\x16\x01\x1E"
    "avatar\x19=\x1E\r\n"
    "\x16\x08\x09\x05X\r\n";

TEST_F(ViewTest, CellsAreTheDoorsLocalScreen) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* options;
    bool avatar;
  } cases[] = {
      {"screen.ans", kScreenFile, "--cells", true},
      {"screen-lf.ans", "\x1b[32mgreen\n\xDA\xC4\xBF\n\x16\x01\x4Fwhite on red\n", "--cells", true},
      {"no-avatar.ans", kScreenFile, "--cells --no-avatar", false},
      {"cr-only.ans", "\x1b[32mgreen\r\xDA\xC4\xBF\rplain\r", "--cells", true},
      // The SAUCE record after the ^Z is no text; the long line is read in
      // pieces, a colour code split between two of them.
      {"sauce.ans",
       "\x1b[31mred\r\n" + std::string(4093, '.') + "\x1b[1;33mbright\r\n\x1a" + "SAUCE00" +
           std::string(121, 'x'),
       "--cells", true},
      {"long.txt",
       [] {
         std::string text;
         for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\r\n";
         return text;
       }(),
       "--cells", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.bytes);
    const ViewerRun run = RunViewer("'" + path + "' " + c.options);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, CellsText(DoorScreen(c.bytes, c.avatar)));
    EXPECT_EQ(Lines(run.out).size(), 50u);
    EXPECT_EQ(run.out.find("SAUCE"), std::string::npos);
  }
}

// What the door's screen must hold, cell by cell, for the file above; this
// does not lean on the interpreter the viewer itself uses.
TEST_F(ViewTest, CellsShowColoursBoxAndAvatarCodes) {
  const ViewerRun run = RunViewer("--cells '" + Write("screen.ans", kScreenFile) + "'");
  ASSERT_EQ(run.status, 0);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[0].substr(0, 17), "RED ON BLUE plain");
  EXPECT_EQ(lines[1].substr(0, 12), "\u2554\u2550\u2550\u2557");
  EXPECT_EQ(lines[2].substr(0, 8), "\u2551ok\u2551");
  EXPECT_EQ(lines[3].substr(0, 12), "\u255a\u2550\u2550\u255d");
  EXPECT_EQ(lines[4].substr(0, 36), "avatar" + std::string(30, '='));
  EXPECT_EQ(lines[8].substr(0, 5), "    X");  // ^V^H to row 9, column 5
  // Attributes: 1C bright red on blue, 07 after the reset, 06 the yellow of
  // ESC[33m, 1E yellow on blue from ^V^A; untouched rows stay 07.
  EXPECT_EQ(lines[25].substr(0, 34), Hex("1C", 11) + Hex("07", 6));
  EXPECT_EQ(lines[27].substr(0, 8), "07060607");
  EXPECT_EQ(lines[29].substr(0, 72), Hex("1E", 36));
  EXPECT_EQ(lines[49], Hex("07", 80));
}

// --charset writes what the door sends a caller: each line and CR LF, up to
// the ^Z; for UTF-8 the glyphs translated and every code kept.
TEST_F(ViewTest, CharsetWritesWhatTheCallerIsSent) {
  const std::string file = Write("list.na", "A \xb3\x1b[1;31m\xc4\rB\x1a SAUCE");
  const ViewerRun utf8 = RunViewer("--charset=utf-8 '" + file + "'");
  EXPECT_EQ(utf8.status, 0);
  // U+2502 and U+2500 written out byte by byte.
  EXPECT_EQ(utf8.out, std::string("A ") + '\xe2' + '\x94' + '\x82' + "\x1b[1;31m" + '\xe2' +
                          '\x94' + '\x80' + "\r\nB\r\n");
  const ViewerRun cp437 = RunViewer("--charset=cp437 '" + file + "'");
  EXPECT_EQ(cp437.status, 0);
  EXPECT_EQ(cp437.out, "A \xb3\x1b[1;31m\xc4\r\nB\r\n");
  EXPECT_EQ(RunViewer("--charset=latin1 '" + file + "'").status, 2);
  EXPECT_EQ(RunViewer("--charset=utf-8 --cells '" + file + "'").status, 2);
}

TEST_F(ViewTest, WrongCallsSayWhyAndFail) {
  EXPECT_EQ(RunViewer("").status, 2);
  EXPECT_EQ(RunViewer("--bogus x").status, 2);
  EXPECT_EQ(RunViewer("a b").status, 2);
  EXPECT_EQ(RunViewer("'" + dir_ + "/missing.hlp' --cells").status, 1);
  EXPECT_EQ(RunViewer("--help").status, 0);
}

}  // namespace
}  // namespace echoreq
