// echoreq: a BBS door that lets callers request echomail areas from the
// BBS's uplinks by AreaFix netmail.
//
// Every way out of a call returns exit code 0: the host BBS takes any other
// code as a failed door. Only a wrong Linux option, which no call has begun
// for, ends with 2, as GNU tools do, so that a host's door setup can see it;
// and --check, the sysop's test of the setup, which no host runs, ends with
// 1 when it finds a problem.
#include <cstdio>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "app/check_setup.h"
#include "app/run_door.h"
#include "platform/errors.h"
#include "platform/linux_machine.h"
#include "requests/request_log.h"
#include "requests/requests_report.h"
#include "session/startup.h"

namespace {

using namespace echoreq;

// --check: one line per problem of the setup and exit code 1, or a short
// summary and 0.
int CheckTheSetup(const LinuxMachineOptions& machine_options, const LinuxOptions& options) {
  LinuxMachine machine(machine_options);
  const SetupReport report = CheckSetup(machine, HomeDirectoryFor(machine, options));
  for (const std::string& line : report.problems) std::printf("%s\n", line.c_str());
  if (!report.problems.empty()) {
    std::printf("echoreq --check: %zu problem%s found\n", report.problems.size(),
                report.problems.size() == 1 ? "" : "s");
    return 1;
  }
  for (const std::string& line : report.summary) std::printf("%s\n", line.c_str());
  std::printf("echoreq --check: all is well\n");
  return 0;
}

// --requests: the request log as a table. Reads the log and changes
// nothing, so that a sysop who runs it as another user (root) leaves no file
// the doors cannot open.
int ShowTheRequests(const LinuxMachineOptions& machine_options, const LinuxOptions& options) {
  LinuxMachine machine(machine_options);
  const std::string home = HomeDirectoryFor(machine, options);
  if (machine.files().KindOf(home) != Files::PathKind::kDirectory) {
    std::fprintf(stderr, "echoreq: ERROR: home directory %s is no directory\n",
                 home.empty() ? "./" : home.c_str());
    return 0;
  }
  try {
    const auto contents = RequestLog::ReadOnly(machine.files(), home);
    std::fputs(RequestsTable(contents, home + RequestLog::kFileName, machine.clock().Now()).c_str(),
               stdout);
  } catch (const DoorError& failure) {
    std::fprintf(stderr, "echoreq: error %d: %s\n", failure.number(), failure.what());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = ParseLinuxOptions(words);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "echoreq: %s\nTry 'echoreq --help' for more information.\n",
                 message->c_str());
    return 2;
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
  machine_options.argv0 = argc > 0 && argv[0] ? argv[0] : "echoreq";
  if (options.check) return CheckTheSetup(machine_options, options);
  if (options.requests) return ShowTheRequests(machine_options, options);
  machine_options.console_device = options.console.value_or("");
  machine_options.console_from_controlling_terminal = true;
  LinuxMachine machine(machine_options);
  // A banner or the drop-file stop is reported as it is shown, so that the
  // sysop reads it during the banner's wait: no console is attached before
  // the line is open.
  const auto report = [](const std::string& text) {
    std::fprintf(stderr, "echoreq: %s\n", text.c_str());
    std::fflush(stderr);
  };
  try {
    RunDoor(machine, options, report);
  } catch (const DoorExit&) {
  } catch (const StartupStop&) {
    machine.Present();
  } catch (const DoorError& failure) {
    // A failure before the error trap is installed: the platform's report.
    machine.RestoreConsole();
    std::fprintf(stderr, "echoreq: error %d: %s\n", failure.number(), failure.what());
    return 0;
  } catch (const std::exception& failure) {
    machine.RestoreConsole();
    std::fprintf(stderr, "echoreq: %s\n", failure.what());
    return 0;
  }
  machine.Present();
  machine.RestoreConsole();
  return 0;
}
