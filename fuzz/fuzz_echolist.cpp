// Echo lists come from the uplink and the help file from the sysop: text of
// any shape (CR LF or LF, no final line break, NULs, very long lines). The
// line reader must give back exactly the file's lines, and the name match
// the request uses (the first 20 columns, right-trimmed, in proper case)
// must work on every line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/files.h"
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

// The file's lines as the door reads them: split at LF, a CR before the LF
// dropped, a last line without LF kept (and a CR that ends the file taken as
// its line break).
std::string Expected(std::string_view file) {
  std::string out;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    const bool broken = end != std::string_view::npos;
    if (!broken) end = file.size();
    std::string_view line = file.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.append(line);
    out.push_back('\n');
    start = end + 1;
  }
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
      const std::string name = ProperCase(RightTrim(line.substr(0, 20)));
      if (name.size() > 20 || ProperCase(name) != name) std::abort();
    }
    reader.Close();
  } catch (const DoorError&) {
    std::abort();  // a readable file must read
  }
  if (read != Expected(file)) std::abort();
  return 0;
}
