// The interpreter against an independent terminal emulator (pyte, from
// Debian's python3-pyte) on a corpus of ANSI streams: the characters and
// colours of the 23-row window must agree cell by cell, except where the
// door's local screen deliberately behaves as the PC's ANSI driver and not
// as a VT100; those streams are listed and must differ.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "needs.h"
#include "terminal/interpreter.h"

namespace echoreq {
namespace {

// Prints, for each stream file named on the command line, 23 lines of the
// window: the characters in hex, a blank, the PC attributes in hex. pyte's
// colour names are turned into PC colours, or, for a file named *.ansi.bin,
// into the ANSI colour numbers a VT100 keeps; reverse swaps them as shown.
constexpr const char* kPyteScript = R"(
import sys
import pyte
PC = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5,
      "brown": 6, "white": 7}
ANSI = {"black": 0, "red": 1, "green": 2, "brown": 3, "blue": 4, "magenta": 5,
        "cyan": 6, "white": 7}
for path in sys.argv[1:]:
    colours = ANSI if path.endswith(".ansi.bin") else PC
    screen = pyte.Screen(80, 23)
    stream = pyte.Stream(screen)
    stream.feed(open(path, "rb").read().decode("latin-1"))
    for row in range(23):
        chars, attrs = "", ""
        for column in range(80):
            cell = screen.buffer[row][column]
            fg = colours.get(cell.fg, 7)
            bg = colours.get(cell.bg, 0)
            if cell.reverse:
                fg, bg = bg, fg
            attr = fg | (8 if cell.bold else 0) | bg << 4
            chars += "%02x" % ord(cell.data[:1] or " ")
            attrs += "%02x" % attr
        print(chars, attrs)
)";

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The window as the same lines. pyte keeps no blink, so bit 7 is left out
// here (the unit tests check it).
std::vector<std::string> DoorWindow(const std::string& stream) {
  VideoCells cells;
  LocalInterpreter interpreter(cells);
  interpreter.Configure(true, 23);
  interpreter.ResetLocalScreen();
  interpreter.Render(stream);
  std::vector<std::string> rows;
  for (int row = 1; row <= 23; ++row) {
    std::string attributes = cells.RowAttributes(row);
    for (char& a : attributes) a = static_cast<char>(a & 0x7f);
    rows.push_back(Hex(cells.RowText(row)) + " " + Hex(attributes));
  }
  return rows;
}

struct Stream {
  const char* name;
  std::string bytes;
  const char* difference = nullptr;   // why the door differs; nullptr: it must not
  bool vt100_colour_numbers = false;  // compare with the VT100's own colour numbers
};

std::string Sgr(int fg, int bg) {
  return "\x1b[" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
}

std::vector<Stream> Corpus() {
  std::string all_colours;
  for (int fg = 30; fg <= 37; ++fg)
    for (int bg = 40; bg <= 47; ++bg) all_colours += Sgr(fg, bg) + "X\x1b[1mY\x1b[0m";
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "line " + std::to_string(i) + "\r\n";
  std::string long_text;
  for (int i = 0; i < 70; ++i) long_text += "word" + std::to_string(i) + " ";
  return {
      {"Text", "Hello, world\r\nSecond line\r\n  indented\n  stair"},
      {"TextRunsOn", long_text.substr(0, 79) + "\r\n" + long_text.substr(0, 150)},
      {"CursorPosition", "\x1b[5;10HA\x1b[30;5HB\x1b[10;90HC\x1b[12;40fD\x1b[HF"},
      {"CursorMovesClamp",
       "\x1b[10;10H\x1b[3AU\x1b[40BD\x1b[200DL\x1b[40A\x1b[3Cx\x1b[B\x1b[Dy\x1b[6;1H\x1b[100CR"},
      {"Colours", "\x1b[31mred\x1b[42mon green\x1b[1;34mbright\x1b[0m plain \x1b[33;41myel"},
      {"EveryColourPair", all_colours},
      {"ReverseFromPlain", "\x1b[7mreversed\x1b[0m back"},
      {"BlinkBitIgnoredHere", "\x1b[5;32mblink\x1b[0m"},
      {"EraseDisplayThenPosition", "junk\r\nmore\x1b[2J\x1b[3;3Hafter"},
      {"EraseLine", "abcdefgh\x1b[4D\x1b[44m\x1b[K\x1b[0m\r\n\x1b[43mxy\x1b[5D\x1b[0K"},
      {"ReturnLineFeedBackspace", "abc\bX\rY\nZ\r\n\r\nq\b\b\bw"},
      {"Scrolling", lines + "last"},
      {"ScrollingAfterClampedMoves", "\x1b[23;1Hbottom\n\ndown\x1b[99Bz"},
      // Where the door's screen is not a VT100.
      {"FormFeed", "abc\fdef", "FF clears the window in attribute 3 (a VT100 takes it as LF)"},
      {"ColourMap", "\x1b[31mR\x1b[44mB\x1b[33mY\x1b[46mC",
       "the cells hold PC colours: ANSI red (1) is PC 4, blue (4) is 1, yellow (3) is 6, cyan (6)"
       " is 3",
       true},
      {"WrapAtColumn80", std::string(80, 'x') + "\ry",
       "the 80th character moves the cursor to the next row at once (no pending wrap)"},
      {"ReverseThenColour", "\x1b[7m\x1b[31mX",
       "reverse swaps the attribute's colours once; later 30-37 set the shown foreground"},
      {"EraseBelow", "abc\x1b[2;1Hdef\x1b[1;2H\x1b[J",
       "ESC[J clears the whole window and homes the cursor, whatever its parameter"},
      {"ClearHomes", "abc\x1b[2Jx", "ESC[2J puts the cursor at the window's top-left"},
      {"DestructiveBackspace", "abc\b", "BS blanks the cell it moves onto"},
      {"ZeroCountMovesNothing", "\x1b[5;5H\x1b[0Ax", "a count of 0 moves 0 (a VT100 moves 1)"},
      {"EmptyParameter", "\x1b[;7HE",
       "an empty parameter takes no slot: ESC[;7H goes to row 7, column 1"},
      {"TabStops", "\tx", "TAB from column 1 goes to column 8, not 9"},
      {"EraseLineParameter", "abcdef\x1b[1;4H\x1b[1K",
       "ESC[K erases from the cursor to the right whatever its parameter"},
      {"NewLinesTakeTheColour", "\x1b[44m\x1b[23;1H\nx",
       "lines scrolled in are blanks in the current attribute"},
  };
}

TEST(InterpreterDifferential, AgainstPyte) {
  if (const std::string missing = MissingPythonModule("pyte", "python3-pyte"); !missing.empty())
    GTEST_SKIP() << missing;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("echoreq-pyte-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "screen.py") << kPyteScript;
  const std::vector<Stream> corpus = Corpus();
  std::string command = "/usr/bin/python3 " + (dir / "screen.py").string();
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    const std::filesystem::path file =
        dir / (std::to_string(i) + (corpus[i].vt100_colour_numbers ? ".ansi.bin" : ".bin"));
    std::ofstream(file, std::ios::binary) << corpus[i].bytes;
    command += " " + file.string();
  }
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0) << output;
  std::filesystem::remove_all(dir);

  std::istringstream lines(output);
  for (const Stream& stream : corpus) {
    std::vector<std::string> vt100(23);
    for (std::string& row : vt100) ASSERT_TRUE(std::getline(lines, row)) << stream.name;
    const std::vector<std::string> door = DoorWindow(stream.bytes);
    if (stream.difference) {
      EXPECT_NE(door, vt100) << stream.name << ": expected to differ, as " << stream.difference;
      continue;
    }
    for (int row = 0; row < 23; ++row)
      EXPECT_EQ(door[static_cast<std::size_t>(row)], vt100[static_cast<std::size_t>(row)])
          << stream.name << ", row " << row + 1 << " (characters, then attributes, in hex)";
  }
}

}  // namespace
}  // namespace echoreq
