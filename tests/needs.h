// What a test needs from the machine. A test whose tool is missing skips,
// with one line naming the tool and its package in the same form as the
// script tests ("skipped: TOOL is not installed (Debian package PACKAGE)"):
//
//   if (const std::string missing = MissingProgram("crashmail", "crashmail"); !missing.empty())
//     GTEST_SKIP() << missing;
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace echoreq {

// Empty when `program` (an absolute path, or a name looked up in PATH) is
// there; otherwise the skip line.
inline std::string MissingProgram(const std::string& program, std::string_view package) {
  const auto found = [&program] {
    if (program.find('/') != std::string::npos) return std::filesystem::exists(program);
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::filesystem::path dir(rest.substr(0, colon));
      if (std::filesystem::exists(dir / program)) return true;
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
  };
  if (found()) return {};
  return "skipped: " + std::filesystem::path(program).filename().string() +
         " is not installed (Debian package " + std::string(package) + ")";
}

// The same for a module of /usr/bin/python3.
inline std::string MissingPythonModule(const std::string& module, std::string_view package) {
  if (std::string missing = MissingProgram("/usr/bin/python3", "python3"); !missing.empty())
    return missing;
  const std::string command = "/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) == 0) return {};
  return "skipped: the Python module " + module + " is not installed (Debian package " +
         std::string(package) + ")";
}

}  // namespace echoreq
