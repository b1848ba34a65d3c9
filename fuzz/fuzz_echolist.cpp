// Echo lists come from the uplink and the help file from the sysop: text of
// any shape (CR LF, LF or CR, no final line break, ^Z and what follows it,
// NULs, very long lines). The line reader must give back exactly the file's
// lines, whole or in pieces, and the name match the request uses (the first
// 20 columns, right-trimmed, in proper case) must work on every line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/files.h"
#include "protocol/text.h"
#include "terminal/output.h"

namespace {

const std::string& ListPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/fuzz-echolist-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern) + "/fidonet.na";
  }();
  return path;
}

// The file's lines as the door reads them: the text ends at the first ^Z;
// CR LF, CR alone and LF alone each end a line; a last line without a break
// is kept when it holds anything.
std::string Expected(std::string_view file) {
  file = file.substr(0, file.find('\x1a'));
  std::string out;
  bool open_line = false;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const char c = file[i];
    if (c == '\r' || c == '\n') {
      out.push_back('\n');
      open_line = false;
      if (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
    } else {
      out.push_back(c);
      open_line = true;
    }
  }
  if (open_line) out.push_back('\n');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace echoreq;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  FILE* f = std::fopen(ListPath().c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  Files files;
  std::string read;
  try {
    LineReader reader = files.OpenText(ListPath());
    std::string line;
    while (reader.ReadLine(line)) {
      read += line;
      read.push_back('\n');
      const std::string name = ProperCase(TrimRight(line.substr(0, 20)));
      if (name.size() > 20 || ProperCase(name) != name) std::abort();
    }
    reader.Close();
  } catch (const DoorError&) {
    std::abort();  // a readable file must read
  }
  if (read != Expected(file)) std::abort();

  // Read in pieces of a few bytes, the same lines come back.
  std::string pieces;
  try {
    LineReader reader = files.OpenText(ListPath());
    std::string piece;
    bool ends = false;
    while (reader.ReadPiece(piece, 1 + size % 7, ends)) {
      if (piece.size() > 1 + size % 7 || (piece.empty() && !ends)) std::abort();
      pieces += piece;
      if (ends) pieces.push_back('\n');
    }
  } catch (const DoorError&) {
    std::abort();
  }
  if (pieces != read) std::abort();

  // Read as views, the same lines again; and with a bound on what is kept
  // of a line, the lines that hold a needle (a piece of the file itself)
  // without regard to the case of letters are exactly those found so.
  const std::size_t kept = 1 + size % 61;
  const std::string needle(file.substr(size / 3, 1 + size % 5));
  std::string views, holding, want_holding;
  try {
    LineReader reader = files.OpenText(ListPath());
    for (std::string_view line; reader.ReadLine(line);) {
      views += line;
      views.push_back('\n');
    }
    LineReader bounded = files.OpenText(ListPath(), kept);
    for (std::string line; bounded.ReadLine(line);) {
      if (FindCaseBlind(line, needle) == std::string::npos) continue;
      want_holding += line;
      want_holding.push_back('\n');
    }
    LineReader searched = files.OpenText(ListPath(), kept);
    for (std::string_view line; !needle.empty() && searched.ReadLineHolding(line, needle);) {
      holding += line;
      holding.push_back('\n');
    }
  } catch (const DoorError&) {
    std::abort();
  }
  if (views != read) std::abort();
  if (!needle.empty() && holding != want_holding) std::abort();
  return 0;
}
