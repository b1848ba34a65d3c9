#include "session/error_trap.h"

#include <cstdio>

#include "protocol/text.h"
#include "terminal/output.h"

namespace echoreq {
namespace {

// A number with a blank in front when it is not negative, and one behind.
std::string NumberField(std::int64_t n) {
  return (n >= 0 ? " " : "") + NumberText(n) + " ";
}

std::string TwoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

}  // namespace

std::string ErrorLogLine(int number, std::int64_t line, const LocalDateTime& when) {
  char year[8];
  std::snprintf(year, sizeof year, "%04d", when.year);
  return "ECHOREQ.EXE ERROR " + NumberField(number) + " AT LINE " + NumberField(line) + " ON " +
         TwoDigits(when.month) + "-" + TwoDigits(when.day) + "-" + year + " AT " +
         TwoDigits(when.hour) + ":" + TwoDigits(when.minute) + ":" + TwoDigits(when.second);
}

std::string ErrorLogDetail(std::string_view what) {
  if (what.empty()) return {};
  return "    " + ShownSafely(what);
}

std::string SysopReportLine(int number, std::int64_t line, std::string_view what) {
  std::string report = "error " + NumberText(number) + " in line " + NumberText(line);
  if (!what.empty()) {
    report += ": ";
    report += what;
  }
  return report;
}

namespace {

// One entry at the end of ECHOREQ.ERR: the line as the DOS door wrote it,
// and under it what failed; a DoorError when it cannot be written.
void AppendToLog(const Door& door, const DoorError& failure) {
  std::string entry =
      ErrorLogLine(failure.number(), failure.line(), door.machine.clock().Now()) + "\r\n";
  if (const std::string detail = ErrorLogDetail(failure.what()); !detail.empty())
    entry += detail + "\r\n";
  File log = door.machine.files().OpenForAppend(door.home_directory + "ECHOREQ.ERR");
  log.Append(entry);
  log.Close();
}

}  // namespace

void LogFailure(const Door& door, const DoorError& failure) {
  door.machine.ReportToSysop(SysopReportLine(failure.number(), failure.line(), failure.what()));
  try {
    AppendToLog(door, failure);
  } catch (const DoorError&) {
    // Nowhere left to record it; the sysop has the report above.
  }
}

void ErrorReport(const Door& door, const DoorError& failure) {
  const int number = failure.number();
  const std::int64_t line = failure.line();
  // Only the two numbers are shown and logged: the failure's own text may
  // name paths or data that are not for the caller's eyes. The sysop gets
  // the same numbers with that text (the operation, the path and the
  // system's reason) on a line of their own, first, so that nothing that
  // follows can keep it back.
  door.machine.ReportToSysop(SysopReportLine(number, line, failure.what()));
  try {
    Output& out = door.out();
    out.NewLines(3);
    // Open files were closed as the failed operation unwound.
    out.PrintLine("<ERROR><ERROR><ERROR><ERROR><ERROR><ERROR><ERROR>");
    out.PrintLine("Please notify SYSOP: Pgm failure in ECHOREQ.EXE");
    out.PrintLine("Error " + NumberText(number) + " in line " + NumberText(line));
    out.PrintLine(door.colours.ColourReset);
    door.machine.clock().DelayTicks(36);

    AppendToLog(door, failure);
  } catch (const DoorError& report_failure) {
    // A failure of the report itself (a log that cannot be written) is not
    // reported again to the caller, only to the sysop: the call still ends
    // below, once.
    door.machine.ReportToSysop(
        SysopReportLine(report_failure.number(), report_failure.line(), report_failure.what()));
  }
  door.session.CloseCommunications();
}

}  // namespace echoreq
