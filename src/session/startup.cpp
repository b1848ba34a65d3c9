#include "session/startup.h"

namespace echoreq {

// Placeholder until the start-up lands.
std::variant<LinuxOptions, std::string> ParseLinuxOptions(const std::vector<std::string>& words) {
  LinuxOptions options;
  for (const auto& word : words) {
    if (!options.tail.empty()) options.tail += ' ';
    options.tail += word;
  }
  return options;
}

int RunDoor(Machine&, const LinuxOptions&) { return 0; }

}  // namespace echoreq
