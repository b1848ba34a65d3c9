// The request log, ECHOREQ.LOG in the home directory: one line for each
// event of a request, shared by the doors of every node.
//
//   2026-12-23
//   12:00:05<TAB>sent<TAB>NODE<TAB>CALLER<TAB>NETWORK<TAB>UPLINK<TAB>AREA<TAB>FILE<TAB>MSGID<TAB>CHECK
//   2026-12-23 12:00:05<TAB>refused<TAB>NODE<TAB>CALLER<TAB>NETWORK<TAB>AREA<TAB>REASON<TAB>CHECK
//   2026-12-24
//   08:00:00<TAB>outcome<TAB>CALLER<TAB>NETWORK<TAB>AREA<TAB>OUTCOME<TAB>MSGID<TAB>FILE<TAB>WORDS<TAB>CHECK
//   2026-12-24 09:30:00<TAB>told<TAB>NODE<TAB>CALLER<TAB>AREA<TAB>OUTCOME<TAB>MSGID<TAB>CHECK
//
// Lines end in LF and are UTF-8 (the door's code page 437 texts translated),
// with every control character of a field written as "\xNN"; an empty field is
// "-". CHECK is 8 hex digits, the FNV-1a hash of the line's bytes before the
// TAB in front of it: a line whose check fails (cut short by a kill or a full
// disk, or damaged by hand) is passed over, and so is any line that is not
// one of the four.
//
// Every line is appended with one write, under the file's lock (flock), at
// the end (O_APPEND); a line left without its LF by a door that was stopped
// while writing is ended first, so that it never swallows the next one.
//
// Beside it, ECHOREQ.MRK holds the marks of the start-of-call look through
// the netmail directories (how far each was read) and the last MSGID serial
// given. It is read and replaced (a new file renamed over it) only under the
// log's lock; one that cannot be read counts as holding no marks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace echoreq {

struct LogEntry {
  enum class Kind { kSent, kRefused, kOutcome, kTold };
  Kind kind = Kind::kSent;
  LocalDateTime when;
  // Texts in code page 437, as the door holds them. Which kinds use which:
  std::string node;     // sent, refused, told: the BBS node ("-": not known)
  std::string caller;   // all: the name the request was sent from
  std::string network;  // sent, refused, outcome
  std::string uplink;   // sent: the uplink's address
  std::string area;     // all ("-" for a refusal before any area was named)
  std::string file;     // sent: the request's message; outcome: the answer's
  std::string msgid;    // sent: the request's MSGID; outcome, told: the request's
  std::string outcome;  // refused: the reason; outcome, told: OutcomeWords
  std::string words;    // outcome: the robot's own line for the area
};

// The reasons of a refusal: the network's allowance is used up; the network
// is no longer in the data file as the caller chose it; its netmail
// directory has no message number left.
inline constexpr std::string_view kAllowanceUsedUp = "allowance used up";
inline constexpr std::string_view kNetworkChanged = "network changed or removed";
inline constexpr std::string_view kNetmailAreaFull = "netmail area full";

// "YYYY-MM-DD HH:MM:SS".
std::string LogTime(const LocalDateTime& when);
// The line of an entry, with its check and its LF.
std::string LogLine(const LogEntry& entry);
// An entry from a line (without its line end); empty for a line that is cut
// short, fails its check or is not an entry.
std::optional<LogEntry> ParseLogLine(std::string_view line);

// How far the look at the start of a call has read one netmail directory.
struct DirectoryMark {
  std::string directory;
  // The directory as it was at the last look.
  Files::Stamp stamp;
  // The highest message numbers that were read, with their files' inodes and
  // times: a message numbered above the highest of them that still is the
  // same file is new.
  struct Seen {
    int number = 0;
    std::uint64_t inode = 0;
    std::int64_t changed_ns = 0;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  std::vector<Seen> top;
  // Messages that were still being written: read again by the next look.
  std::vector<int> pending;
};

struct Marks {
  std::uint32_t serial = 0;  // the last MSGID serial given
  int passed_over = 0;       // log lines passed over, as the sysop was last told
  std::vector<DirectoryMark> directories;
  const DirectoryMark* Find(const std::string& directory) const;
};

std::string MarksText(const Marks& marks);
// Empty when the text is no marks file.
std::optional<Marks> ParseMarks(std::string_view text);

// The log of `home`, open and locked from construction to destruction: the
// transaction of one look or one request.
class RequestLog {
 public:
  static constexpr const char* kFileName = "ECHOREQ.LOG";
  static constexpr const char* kMarksName = "ECHOREQ.MRK";

  // Opens the log (created, owner-only, when missing) and waits for its
  // lock. `processes` names the temporary file that replaces the marks.
  RequestLog(Files& files, Processes& processes, std::string home);
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  struct Contents {
    std::vector<LogEntry> entries;
    int passed_over = 0;  // lines that are no entry
  };
  Contents Read();
  // One line at the end, in one write.
  void Append(const LogEntry& entry);

  // The marks; `damaged` tells when a marks file was there but could not be
  // read (it then counts as holding none).
  Marks ReadMarks(bool* damaged = nullptr);
  void WriteMarks(const Marks& marks);
  // The serial of a new MSGID: above the last one given and at least the
  // seconds since 1970 of `now` (a clock set back, or many messages in one
  // second, still give new ones), stored as the last one given.
  std::uint32_t NextSerial(const LocalDateTime& now);

  // The log read by a reader who changes nothing (waiting for the lock, so
  // that no line is read half-written); empty when there is no log.
  static std::optional<Contents> ReadOnly(Files& files, const std::string& home);

 private:
  Files& files_;
  Processes& processes_;
  std::string home_;
  File file_;
};

// Seconds since 1970 of a local time, as if it were universal time: for
// reckoning differences of the door's own times.
std::int64_t SecondsOf(const LocalDateTime& when);

}  // namespace echoreq
