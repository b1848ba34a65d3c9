#include "requests/service.h"

#include <algorithm>
#include <new>
#include <source_location>
#include <stdexcept>
#include <utility>

#include "platform/errors.h"
#include "requests/answers.h"
#include "requests/dialogue.h"
#include "requests/netmail.h"
#include "session/error_trap.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

// The look for the uplinks' answers at the start of the call (answers.h):
// the outcomes of the caller's requests he has not been told of. Whatever
// fails here is the sysop's to see; the call goes on.
std::vector<LogEntry> LookForNews(const Door& door) {
  Files& files = door.machine.files();
  try {
    std::vector<NetworkRecord> networks;
    RecordFile records(files, door.home_directory);
    if (records.Exists()) {
      records.Open();
      const int count = records.Count();
      networks.resize(static_cast<std::size_t>(std::max(count, 0)));
      for (int r = 1; r <= count; ++r) records.Read(r, networks[static_cast<std::size_t>(r - 1)]);
      records.Close();
    }
    const LookReport report = LookForAnswers(files, door.machine.processes(), door.home_directory,
                                             networks, door.machine.clock().Now());
    for (const std::string& line : report.sysop_lines) door.machine.ReportToSysop(line);
    return NewsFor(report.entries, NameAsSent(door.caller.UserName));
  } catch (const DoorError& failure) {
    LogFailure(door, failure);
    return {};
  }
}

[[noreturn]] void RunService(const Door& door) {
  std::string mailer_directory = FindMailerDirectory(door.machine.Environment());
  std::vector<LogEntry> news = LookForNews(door);
  const std::string help = door.home_directory + "Echoreq.hlp";
  Output& out = door.out();
  if (door.machine.files().FileExists(help)) {
    out.ClearScreen();
    ShowFile(out, door.keys(), door.session.messages(), door.session.settings(), help);
    out.PrintText("end of file, press a key to continue");
    door.keys().GetKey();
  }
  const Screen first = news.empty() ? Screen::kMainMenu : Screen::kNews;
  Dialogue dialogue(door, std::move(mailer_directory), std::move(news));
  dialogue.Run({first});
}

}  // namespace

void StartService(const Door& door) {
  // Every failure leaves as a DoorError, so that the error trap reports it;
  // the library's own ones cannot be placed on a line (0), and carry the
  // library's text for the sysop.
  const std::source_location unplaced{};
  try {
    RunService(door);
  } catch (const DoorError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw DoorError(error::kOutOfMemory, "out of memory", unplaced);
  } catch (const std::length_error& e) {
    throw DoorError(error::kOutOfStringSpace, std::string("text too long: ") + e.what(), unplaced);
  } catch (const std::out_of_range& e) {
    throw DoorError(error::kSubscriptOutOfRange, std::string("index out of range: ") + e.what(),
                    unplaced);
  } catch (const std::exception& e) {
    throw DoorError(error::kIllegalFunctionCall, std::string("run-time failure: ") + e.what(),
                    unplaced);
  }
}

}  // namespace echoreq
