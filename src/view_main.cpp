// echoreq-view: shows a file (a help file, an echo list, any ANSI or AVATAR
// screen) the way the door's local screen shows it, without starting a call.
// The file's lines, read as the door reads text (up to the first ^Z; CR LF,
// LF or CR end a line), go through the door's own interpreter, each followed
// by CR LF as the door's file display sends them, into the 80 x 25 screen cells.
// The cells are then drawn on this terminal, or printed as text with --cells:
// 25 rows of characters (code page 437 as UTF-8), then 25 rows of attributes,
// two hex digits per cell. With --charset the file goes out instead as the
// door sends it to a caller with that character set, for the terminal the
// viewer runs on to show as the caller's would.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "protocol/charset.h"
#include "protocol/presenter.h"
#include "protocol/video.h"
#include "terminal/interpreter.h"

namespace {

constexpr const char* kViewUsage =
    "Usage: echoreq-view [--cells] [--avatar | --no-avatar] FILE\n"
    "Shows FILE as the door's local screen shows it.\n"
    "  --cells       print the 80 x 25 cells: 25 rows of characters (UTF-8),\n"
    "                then 25 rows of attributes, two hex digits per cell\n"
    "  --avatar      interpret AVATAR codes (^V, ^Y), as the door's local screen\n"
    "                does; this is the default\n"
    "  --no-avatar   drop AVATAR codes, as the interpreter does with them off\n"
    "  --charset=utf-8|cp437\n"
    "                write the file as the door sends it to a caller with that\n"
    "                character set (each line and CR LF; utf-8 translated as the\n"
    "                door translates it), to see it as such a caller does\n"
    "  -h, --help    this text\n"
    "  --version     the version\n";

// The door's text window is rows 1-23; an AVATAR area command asking for 0
// lines scrolls that many.
constexpr int kTextRows = 23;
constexpr std::size_t kPieceBytes = 4096;

struct ViewOptions {
  std::string path;
  bool cells = false;
  bool avatar = true;
  std::optional<echoreq::Charset> charset;  // write as the door sends it
};

// A wrong call: one line naming the mistake and where to read more, on the
// standard error, as GNU tools do.
bool WrongCall(const std::string& mistake, int& exit_code) {
  std::fprintf(stderr, "echoreq-view: %s\nTry 'echoreq-view --help' for more information.\n",
               mistake.c_str());
  exit_code = 2;
  return false;
}

// Returns false (after printing why) when the words are not a valid call.
bool ParseViewOptions(const std::vector<std::string>& words, ViewOptions& options, int& exit_code) {
  for (const std::string& word : words) {
    if (word == "--help" || word == "-h") {
      std::fputs(kViewUsage, stdout);
      exit_code = 0;
      return false;
    }
    if (word == "--version") {
      std::printf("echoreq-view %s\n", ECHOREQ_VERSION);
      exit_code = 0;
      return false;
    }
    if (word == "--cells") {
      options.cells = true;
    } else if (word == "--avatar") {
      options.avatar = true;
    } else if (word == "--no-avatar") {
      options.avatar = false;
    } else if (word == "--charset=utf-8" || word == "--charset=utf8") {
      options.charset = echoreq::Charset::kUtf8;
    } else if (word == "--charset=cp437") {
      options.charset = echoreq::Charset::kCp437;
    } else if (word.starts_with("--charset")) {
      return WrongCall(
          "--charset must be utf-8 or cp437, not \"" + word.substr(word.find('=') + 1) + "\"",
          exit_code);
    } else if (word.starts_with("-") && word != "-") {
      return WrongCall("unknown option " + word, exit_code);
    } else if (options.path.empty()) {
      options.path = word;
    } else {
      return WrongCall("only one file can be shown, not also " + word, exit_code);
    }
  }
  if (options.path.empty()) return WrongCall("no file named", exit_code);
  if (options.charset && options.cells)
    return WrongCall("--cells shows the local screen; --charset writes the caller's bytes",
                     exit_code);
  return true;
}

void Render(echoreq::LocalInterpreter& interpreter, std::string_view bytes) {
  for (char c : bytes) interpreter.RenderByte(static_cast<std::uint8_t>(c));
}

std::string CellsText(const echoreq::VideoCells& cells) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int row = 1; row <= echoreq::kScreenRows; ++row) {
    for (int column = 1; column <= echoreq::kScreenColumns; ++column)
      out += echoreq::Cp437ToUtf8(cells.At(row, column).character);
    out += '\n';
  }
  for (int row = 1; row <= echoreq::kScreenRows; ++row) {
    for (int column = 1; column <= echoreq::kScreenColumns; ++column) {
      const std::uint8_t attribute = cells.At(row, column).attribute;
      out += kHex[attribute >> 4];
      out += kHex[attribute & 15];
    }
    out += '\n';
  }
  return out;
}

bool WriteAll(const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
         std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace echoreq;
  ViewOptions options;
  int exit_code = 0;
  if (!ParseViewOptions(std::vector<std::string>(argv + 1, argv + argc), options, exit_code))
    return exit_code;

  VideoCells cells;
  LocalInterpreter interpreter(cells);
  interpreter.Configure(options.avatar, kTextRows);
  interpreter.ResetLocalScreen();
  Utf8Encoder encoder;
  std::string sent;  // what the door sends the caller, with --charset
  const auto send = [&](std::string_view bytes) {
    if (!options.charset) {
      Render(interpreter, bytes);
    } else if (*options.charset == Charset::kUtf8) {
      encoder.Encode(bytes, sent);
    } else {
      sent.append(bytes);
    }
  };
  try {
    Files files;
    LineReader reader = files.OpenText(options.path);
    // In pieces, as the door's file display reads a long line.
    std::string piece;
    bool line_ends = true;
    while (reader.ReadPiece(piece, kPieceBytes, line_ends)) {
      send(piece);
      if (line_ends) send("\r\n");
    }
    reader.Close();
  } catch (const DoorError& e) {
    std::fprintf(stderr, "echoreq-view: cannot read %s: %s\n", options.path.c_str(), e.what());
    return 1;
  }
  if (options.charset) return WriteAll(sent) ? 0 : 1;
  cells.SetCursor(interpreter.CursorRow(), interpreter.CursorColumn());

  if (options.cells) return WriteAll(CellsText(cells)) ? 0 : 1;

  // Draw the whole screen from the top-left corner, then leave the terminal's
  // cursor under the picture in the terminal's own colours.
  ConsolePresenter presenter;
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  out += presenter.Render(cells, true);
  out += "\x1b[0m\x1b[25;1H\r\n";
  return WriteAll(out) ? 0 : 1;
}
