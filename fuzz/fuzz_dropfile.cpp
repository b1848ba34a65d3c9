// Drop files are written by the BBS host, and sometimes by hand: any bytes
// under any of the recognised names must give a caller record or the
// door's one-line reason to stop, never a crash, a hang or a stray
// exception. The first byte picks the name the file is stored under.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "platform/errors.h"
#include "platform/files.h"
#include "session/dropfile.h"

namespace {

const char* const kNames[] = {
    "DORINFO1.DEF", "DOOR.SYS",    "INFO.BBS",   "CALLINFO.BBS", "SFDOORS.DAT",
    "CHAIN.TXT",    "PCBOARD.SYS", "DOOR32.SYS", "door32.sys",   "USERS.BBS",
};

const std::string& Directory() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/fuzz-dropfile-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern) + "/";
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  const std::string path = Directory() + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 1 && std::fwrite(data + 1, 1, size - 1, file) != size - 1) std::abort();
  std::fclose(file);

  echoreq::Files files;
  try {
    // The path as the command line gives it: folded to capitals, found
    // through the case-blind lookup.
    std::string upper = path;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const std::string& given : {path, upper}) {
      auto result = echoreq::ReadDropFile(files, given);
      if (auto* stop = std::get_if<std::string>(&result)) {
        // The reason to stop is one line.
        if (stop->empty() || stop->find('\n') != std::string::npos) std::abort();
      }
    }
  } catch (const echoreq::DoorError&) {
    // A failure the platform reports; the start-up shows it and ends.
  }
  ::unlink(path.c_str());
  return 0;
}
