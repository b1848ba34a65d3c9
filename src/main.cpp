// echoreq: a BBS door that lets callers request echomail areas from the
// BBS's uplinks by AreaFix netmail.
#include <csignal>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "platform/errors.h"
#include "platform/linux_machine.h"
#include "session/startup.h"

int main(int argc, char** argv) {
  using namespace echoreq;
  std::vector<std::string> words(argv + 1, argv + argc);
  auto parsed = ParseLinuxOptions(words);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "echoreq: %s\n%s", message->c_str(), kUsageText);
    return 0;
  }
  const LinuxOptions& options = std::get<LinuxOptions>(parsed);
  if (options.help) {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("echoreq %s\n", ECHOREQ_VERSION);
    return 0;
  }
  LinuxMachineOptions machine_options;
  machine_options.argv0 = argc > 0 ? argv[0] : "echoreq";
  machine_options.console_device = options.console.value_or("");
  LinuxMachine machine(machine_options);
  int code = 0;
  try {
    code = RunDoor(machine, options);
  } catch (const DoorExit&) {
  } catch (const StartupStop&) {
  }
  machine.Present();
  machine.RestoreConsole();
  (void)code;
  return 0;
}
