#include "requests/answers.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "platform/errors.h"
#include "protocol/text.h"
#include "requests/areafix_answer.h"
#include "requests/netmail.h"
#include "requests/stored_message.h"

namespace echoreq {
namespace {

// A message written to in the last minute without its end may still be
// being written: the next look reads it again.
constexpr std::int64_t kStillWritingSeconds = 60;
// An AreaFix answer is a few lines; a longer message is read no further.
constexpr std::size_t kMostMessageBytes = 64 * 1024;
// The uplink's clock may keep another time zone than this system's.
constexpr std::int64_t kClockDifferenceSeconds = 24 * 3600;
// A directory's change time is only trusted once it lies this far before
// the look that read it: the file system keeps it in steps of a few
// milliseconds, so a name added in the same step as the look would leave it
// as it was.
constexpr std::int64_t kSettledNanoseconds = 2'000'000'000;
// How many of a directory's highest messages the mark keeps.
constexpr std::size_t kTopKept = 8;
// The first look at a directory without a mark reads the messages written
// since the oldest open request, with this much to spare (a change of
// summer time, the seconds of the log's times).
constexpr std::int64_t kFirstLookSpareSeconds = 3600 + 60;
// ... and stops once this many messages in a row are older than that.
constexpr int kOldRun = 64;

// A request still waiting for its answer.
struct OpenRequest {
  const LogEntry* sent;
  FtnAddress uplink;
  MessageId msgid;
  bool unanswered_logged = false;
  bool answered = false;
};

bool SameName(std::string_view a, std::string_view b) {
  return Lower(TrimRight(a)) == Lower(TrimRight(b));
}

// Two addresses of one system; zones count only where the message names them.
bool SameSystem(const FtnAddress& in_message, const FtnAddress& of_request, bool zones_known) {
  return (!zones_known || in_message.zone == of_request.zone) && in_message.net == of_request.net &&
         in_message.node == of_request.node && in_message.point == of_request.point;
}

// A list the robot was asked for (%LIST and its kind) names areas without
// answering for them.
bool IsListOfAreas(std::string_view subject) {
  const std::string small = Lower(subject);
  return small.find("list") != std::string::npos ||
         small.find("linked request") != std::string::npos;
}

std::string FirstLine(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const std::string shown = Trim(line);
    if (!shown.empty()) return ShownSafely(shown);
  }
  return {};
}

class Look {
 public:
  Look(Files& files, RequestLog& log, const LocalDateTime& now)
      : files_(files), log_(log), now_(now) {}

  LookReport Run(const std::vector<NetworkRecord>& networks, const std::string& home) {
    RequestLog::Contents contents = log_.Read();
    entries_ = std::move(contents.entries);
    bool marks_damaged = false;
    Marks marks = log_.ReadMarks(&marks_damaged);
    const std::string marks_before = marks_damaged ? std::string() : MarksText(marks);
    if (marks_damaged) {
      report_.sysop_lines.push_back(home + RequestLog::kMarksName +
                                    " could not be read; the netmail directories are looked "
                                    "through afresh");
    }
    if (contents.passed_over > marks.passed_over) {
      report_.sysop_lines.push_back(std::to_string(contents.passed_over) + " line(s) of " + home +
                                    RequestLog::kFileName + " cut short or damaged, passed over");
    }
    marks.passed_over = contents.passed_over;
    FindOpenRequests();

    std::vector<DirectoryMark> kept;
    std::set<std::string> seen;
    for (const NetworkRecord& network : networks) {
      const std::string directory = NetmailDirectoryOf(files_, home, network);
      if (!seen.insert(directory).second) continue;
      const DirectoryMark* mark = marks.Find(directory);
      std::optional<DirectoryMark> looked;
      try {
        looked = LookThrough(directory, mark);
      } catch (const DoorError& failure) {
        report_.sysop_lines.push_back(std::string("the answers in ") + directory +
                                      " could not be read: " + failure.what());
      }
      if (looked) {
        kept.push_back(std::move(*looked));
      } else if (mark != nullptr) {
        kept.push_back(*mark);
      }
    }
    RecordUnanswered();
    marks.directories = std::move(kept);
    for (const LogEntry& entry : added_) log_.Append(entry);
    // A look that found the directories as they were leaves the file alone.
    if (MarksText(marks) != marks_before) log_.WriteMarks(marks);

    entries_.insert(entries_.end(), added_.begin(), added_.end());
    report_.entries = std::move(entries_);
    return std::move(report_);
  }

 private:
  void FindOpenRequests() {
    std::set<std::string> closed, unanswered;
    for (const LogEntry& entry : entries_) {
      if (entry.kind != LogEntry::Kind::kOutcome) continue;
      if (entry.outcome == OutcomeWords(RequestOutcome::kUnanswered)) {
        unanswered.insert(entry.msgid);
      } else {
        closed.insert(entry.msgid);
      }
    }
    for (const LogEntry& entry : entries_) {
      if (entry.kind != LogEntry::Kind::kSent || closed.contains(entry.msgid)) continue;
      const auto uplink = FtnAddress::Parse(entry.uplink);
      const auto msgid = ParseMessageId(entry.msgid);
      if (!uplink || !msgid) continue;
      open_.push_back({&entry, *uplink, *msgid, unanswered.contains(entry.msgid)});
      closed.insert(entry.msgid);  // a second line for the same request counts once
    }
  }

  std::optional<LocalDateTime> OldestOpen() const {
    std::optional<LocalDateTime> oldest;
    for (const OpenRequest& request : open_) {
      if (request.answered) continue;
      if (!oldest || SecondsOf(request.sent->when) < SecondsOf(*oldest))
        oldest = request.sent->when;
    }
    return oldest;
  }

  // Reads what is new in `directory`; the directory's new mark, or empty
  // when it is not there.
  std::optional<DirectoryMark> LookThrough(const std::string& directory,
                                           const DirectoryMark* mark) {
    const std::optional<Files::Stamp> stamp = files_.StampOf(directory);
    if (!stamp || !stamp->directory) return std::nullopt;
    const bool same_directory =
        mark != nullptr && mark->stamp.device == stamp->device && mark->stamp.inode == stamp->inode;
    if (same_directory && mark->pending.empty() && mark->stamp.changed_ns == stamp->changed_ns &&
        mark->stamp.now_ns - mark->stamp.changed_ns >= kSettledNanoseconds)
      return *mark;  // not a name changed since the last look

    const std::optional<LocalDateTime> oldest = OldestOpen();
    const std::vector<Files::DirectoryEntry> entries = files_.ListEntries(directory);
    std::map<int, const Files::DirectoryEntry*> messages;
    for (const Files::DirectoryEntry& entry : entries) {
      if (const int number = MessageNumberOf(entry.name); number > 0) messages[number] = &entry;
    }

    // The highest message read before that still is the same file: the
    // tossers number new messages above it.
    std::optional<int> read_up_to;
    if (same_directory) {
      for (const DirectoryMark::Seen& seen : mark->top) {
        const auto found = messages.find(seen.number);
        if (found == messages.end() || found->second->inode != seen.inode ||
            (read_up_to && seen.number < *read_up_to))
          continue;
        const auto file = files_.StampOf(directory + found->second->name);
        if (file && file->inode == seen.inode && file->changed_ns == seen.changed_ns)
          read_up_to = seen.number;
      }
    }

    DirectoryMark looked;
    looked.directory = directory;
    looked.stamp = *stamp;
    std::vector<int> candidates;
    if (read_up_to) {
      for (const auto& [number, entry] : messages) {
        if (number > *read_up_to) candidates.push_back(number);
      }
      for (int number : mark->pending) {
        if (number <= *read_up_to && messages.contains(number)) candidates.push_back(number);
      }
    } else if (oldest) {
      // No mark to go by: the messages written since the oldest open
      // request, by their files' times. The tossers number new messages
      // above the old ones, so they are sought from the highest number down,
      // until a run of older ones shows that the rest is old mail.
      const std::int64_t limit = SecondsOf(now_) - SecondsOf(*oldest) + kFirstLookSpareSeconds;
      int older_in_a_row = 0;
      for (auto it = messages.rbegin(); it != messages.rend() && older_in_a_row < kOldRun; ++it) {
        const auto age = files_.SecondsSinceWritten(directory + it->second->name);
        if (age && *age > limit) {
          ++older_in_a_row;
          continue;
        }
        older_in_a_row = 0;
        candidates.push_back(it->first);
      }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    // With no request open, nothing new can be an answer.
    if (oldest) {
      for (int number : candidates) {
        if (!Read(directory + messages[number]->name)) looked.pending.push_back(number);
      }
    }
    for (auto it = messages.rbegin(); it != messages.rend() && looked.top.size() < kTopKept; ++it) {
      if (const auto file = files_.StampOf(directory + it->second->name))
        looked.top.push_back({it->first, file->inode, file->changed_ns});
    }
    return looked;
  }

  // Reads one message; false when it may still be being written.
  bool Read(const std::string& path) {
    std::string bytes(kMostMessageBytes + 1, '\0');
    try {
      File file = files_.OpenForReading(path);
      bytes.resize(file.ReadAt(bytes.data(), bytes.size(), 0));
    } catch (const DoorError& failure) {
      report_.sysop_lines.push_back(std::string("an answer could not be read: ") + failure.what());
      return true;
    }
    if (bytes.size() > kMostMessageBytes) return true;  // too long to be an answer
    const std::optional<ReadMessage> message = ReadStoredMessage(bytes);
    if (!message || !message->text_ended) {
      // Without its end it is still being written, or was cut short.
      const auto age = files_.SecondsSinceWritten(path);
      return !age || *age > kStillWritingSeconds;
    }
    Match(*message, path);
    return true;
  }

  void Match(const ReadMessage& message, const std::string& path) {
    const MessageLines lines = SplitMessageText(message.text);
    const std::optional<MessageAddresses> addresses = AddressesOf(message, lines);
    if (!addresses) return;
    const std::optional<LocalDateTime> written = ParseMessageDate(message.date_time);
    const std::string* reply_text = lines.Kludge("REPLY");
    const std::optional<MessageId> reply =
        reply_text != nullptr ? ParseMessageId(*reply_text) : std::nullopt;

    std::vector<OpenRequest*> matching;
    for (OpenRequest& request : open_) {
      if (request.answered) continue;
      const LogEntry& sent = *request.sent;
      if (!SameSystem(addresses->from, request.uplink, addresses->zones_known) ||
          !SameSystem(addresses->to, request.msgid.address, addresses->zones_known) ||
          !SameName(message.to_name, sent.caller))
        continue;
      if (written && SecondsOf(*written) < SecondsOf(sent.when) - kClockDifferenceSeconds) continue;
      if (reply_text != nullptr && (!reply || *reply != request.msgid)) continue;
      matching.push_back(&request);
    }
    if (matching.empty()) return;
    std::sort(matching.begin(), matching.end(), [](const OpenRequest* a, const OpenRequest* b) {
      return SecondsOf(a->sent->when) < SecondsOf(b->sent->when);
    });

    // One answer for the whole request goes to one request, the oldest.
    if (const auto whole = ReadWholeAnswer(lines.lines)) {
      Record(*matching.front(), *whole, path);
      return;
    }
    bool any = false;
    std::set<std::string> areas;
    for (OpenRequest* request : matching) {
      const std::string area = Upper(TrimRight(request->sent->area));
      if (areas.contains(area)) continue;  // each line answers one request
      auto reading = ReadAreaAnswer(lines.lines, area);
      if (!reading) continue;
      if (reading->outcome == RequestOutcome::kAnswered && IsListOfAreas(message.subject)) continue;
      areas.insert(area);
      Record(*request, *reading, path);
      any = true;
    }
    // An answer that names the request but nothing this door can read.
    if (!any && reply)
      Record(*matching.front(), {RequestOutcome::kAnswered, FirstLine(lines.lines)}, path);
  }

  // The log's line for an outcome of the request `sent`, read back now.
  LogEntry OutcomeEntry(const LogEntry& sent, RequestOutcome outcome) const {
    LogEntry entry;
    entry.kind = LogEntry::Kind::kOutcome;
    entry.when = now_;
    entry.caller = sent.caller;
    entry.network = sent.network;
    entry.area = sent.area;
    entry.outcome = std::string(OutcomeWords(outcome));
    entry.msgid = sent.msgid;
    return entry;
  }

  void Record(OpenRequest& request, const AnswerReading& reading, const std::string& path) {
    request.answered = true;
    const LogEntry& sent = *request.sent;
    LogEntry entry = OutcomeEntry(sent, reading.outcome);
    entry.file = path;
    entry.words = reading.words;
    added_.push_back(entry);
    if (IsSetupFault(reading.outcome)) {
      const std::string fix = reading.outcome == RequestOutcome::kWrongPassword
                                  ? "check the network's AreaFix password in the record editor"
                                  : "the uplink has not set up " +
                                        request.msgid.address.ZoneNetNodePoint() +
                                        " as its downlink";
      report_.sysop_lines.push_back(
          sent.network + ": the AreaFix of " + sent.uplink + " answered " + sent.caller +
          "'s request for " + sent.area + " with \"" + reading.words + "\" (" + path +
          "): " + std::string(OutcomeWords(reading.outcome)) + "; " + fix);
    }
  }

  void RecordUnanswered() {
    for (OpenRequest& request : open_) {
      if (request.answered || request.unanswered_logged) continue;
      const LogEntry& sent = *request.sent;
      if (SecondsOf(now_) - SecondsOf(sent.when) < std::int64_t{kUnansweredDays} * 86400) continue;
      added_.push_back(OutcomeEntry(sent, RequestOutcome::kUnanswered));
      request.unanswered_logged = true;
    }
  }

  Files& files_;
  RequestLog& log_;
  const LocalDateTime now_;
  std::vector<LogEntry> entries_;
  std::vector<OpenRequest> open_;
  std::vector<LogEntry> added_;
  LookReport report_;
};

}  // namespace

LookReport LookForAnswers(Files& files, Processes& processes, const std::string& home,
                          const std::vector<NetworkRecord>& networks, const LocalDateTime& now) {
  if (!files.FileExists(home + RequestLog::kFileName)) return {};
  RequestLog log(files, processes, home);
  return Look(files, log, now).Run(networks, home);
}

std::vector<LogEntry> NewsFor(const std::vector<LogEntry>& entries, std::string_view caller) {
  std::set<std::pair<std::string, std::string>> told;
  for (const LogEntry& entry : entries) {
    if (entry.kind == LogEntry::Kind::kTold) told.insert({entry.msgid, entry.outcome});
  }
  std::vector<LogEntry> news;
  for (const LogEntry& entry : entries) {
    if (entry.kind != LogEntry::Kind::kOutcome || !SameName(entry.caller, caller)) continue;
    if (!told.insert({entry.msgid, entry.outcome}).second) continue;
    news.push_back(entry);
  }
  return news;
}

}  // namespace echoreq
