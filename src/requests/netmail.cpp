#include "requests/netmail.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "config/ftn_address.h"
#include "platform/errors.h"
#include "protocol/text.h"

namespace echoreq {
namespace {

// Message numbers are 16-bit.
constexpr int kHighestMessageNumber = 32767;

// The stored-message header.
constexpr std::size_t kFromNameAt = 0, kFromNameWidth = 36;
constexpr std::size_t kToNameAt = 36, kToNameWidth = 36;
constexpr std::size_t kSubjectAt = 72, kSubjectWidth = 72;
constexpr std::size_t kDateTimeAt = 144, kDateTimeWidth = 20;
constexpr std::size_t kTimesReadAt = 164;
constexpr std::size_t kDestNodeAt = 166;
constexpr std::size_t kOrigNodeAt = 168;
constexpr std::size_t kCostAt = 170;
constexpr std::size_t kOrigNetAt = 172;
constexpr std::size_t kDestNetAt = 174;
constexpr std::size_t kDestZoneAt = 176;
constexpr std::size_t kOrigZoneAt = 178;
constexpr std::size_t kDestPointAt = 180;
constexpr std::size_t kOrigPointAt = 182;
constexpr std::size_t kReplyToAt = 184;
constexpr std::size_t kAttributeAt = 186;
constexpr std::size_t kNextReplyAt = 188;
constexpr std::size_t kTextAt = 190, kTextWidth = 400;

// The byte that starts a control line (a kludge) in the message text.
constexpr char kKludgeByte = '\x01';

constexpr std::uint16_t kPrivate = 0x0001;
constexpr std::uint16_t kLocal = 0x0100;

using MessageBytes = std::array<std::uint8_t, kStoredMessageSize>;

void PutWord(MessageBytes& bytes, std::size_t at, int value) {
  const auto word = static_cast<std::uint16_t>(value);
  bytes[at] = static_cast<std::uint8_t>(word & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(word >> 8);
}

// The text, cut so that its NUL still fits inside the field, then spaces.
void PutHeaderText(MessageBytes& bytes, std::size_t at, std::size_t width, std::string_view text) {
  const std::size_t n = std::min(text.size(), width - 1);
  if (n > 0) std::memcpy(bytes.data() + at, text.data(), n);
  bytes[at + n] = 0;
  std::memset(bytes.data() + at + n + 1, ' ', width - n - 1);
}

std::string DateTimeText(const LocalDateTime& now) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = std::clamp(now.month, 1, 12);
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", now.day % 100,
                kMonths[month - 1], now.year % 100, now.hour % 100, now.minute % 100,
                now.second % 100);
  return text;
}

// The attribute word: the record's value when it lies in 1..1410, else 1
// (private). A request also always carries private and local: without the
// local bit a tosser takes the message for received mail and never sends it.
std::uint16_t AttributeWord(NetmailKind kind, std::int16_t stored) {
  std::uint16_t word = (stored >= 1 && stored <= 1410) ? static_cast<std::uint16_t>(stored) : 1;
  if (kind == NetmailKind::kRequest) word = static_cast<std::uint16_t>(word | kPrivate | kLocal);
  return word;
}

// The high-water mark a tosser keeps in 1.msg: its reply-to word.
int HighWaterMark(Files& files, const std::string& path) {
  File file = files.OpenForReading(path);
  std::uint8_t word[2];
  if (file.ReadAt(word, 2, static_cast<off_t>(kReplyToAt)) < 2) return 0;
  const int mark = word[0] | (word[1] << 8);
  return mark <= kHighestMessageNumber ? mark : 0;
}

// The first number worth trying: above the highest numbered message and
// above the high-water mark, and never 1, which tossers keep for the mark.
// Names are matched in any case, so an existing N.MSG counts as well.
int FirstCandidateNumber(Files& files, const std::string& directory,
                         const std::vector<std::string>& names) {
  int highest = 1;
  for (const std::string& name : names) {
    const int number = MessageNumberOf(name);
    if (number == 1) highest = std::max(highest, HighWaterMark(files, directory + name));
    highest = std::max(highest, number);
  }
  return highest + 1;
}

// Removes the temporary file however the claim ends.
class TemporaryFile {
 public:
  TemporaryFile(Files& files, std::string path) : files_(files), path_(std::move(path)) {}
  ~TemporaryFile() {
    try {
      files_.Remove(path_, true);
    } catch (const DoorError&) {
      // A leftover temporary is harmless: no scanner takes it for a message.
    }
  }
  const std::string& path() const { return path_; }

 private:
  Files& files_;
  std::string path_;
};

// A door holds its temporary file for a moment; one older than this whose
// writer no longer runs was left by a door that was killed.
constexpr std::int64_t kLeftoverSeconds = 60;

// Removes the temporary files among `names` that killed doors left in
// `directory`: regular files of the door's own user only, so that a door
// run as root never removes another user's file, nor anything but a file,
// named like one. A leftover is harmless (no scanner takes it for a
// message), so one that cannot be removed is passed over, and a failure
// here never fails the request that found it.
void RemoveLeftovers(Files& files, Processes& processes, const std::string& directory,
                     const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    try {
      const int owner = Processes::TemporaryOwner(name);
      if (owner <= 0 || processes.ProcessRuns(owner)) continue;
      const std::string path = directory + name;
      if (!files.OwnRegularFile(path)) continue;
      const auto age = files.SecondsSinceWritten(path);
      if (!age || *age <= kLeftoverSeconds) continue;
      files.Remove(path, /*missing_ok=*/true);
    } catch (const DoorError&) {
    }
  }
}

std::string ShownDirectory(const std::string& directory) {
  return directory.empty() ? std::string("./") : directory;
}

// Writes the message to a temporary name in `directory`, so that no scanner
// ever sees it half-written, then links it to the first free number: a
// number another door claimed in the meantime makes the link fail, and the
// next one is tried. Then clears what killed doors left there. Returns the
// message's path. A directory with no number left is found before anything
// is written.
std::string StoreMessage(Files& files, Processes& processes, const std::string& directory,
                         const MessageBytes& bytes) {
  const std::vector<std::string> names = files.ListDirectory(directory);
  const int first = FirstCandidateNumber(files, directory, names);
  if (first > kHighestMessageNumber) throw NoMessageNumberLeft(ShownDirectory(directory));

  File file = files.CreateTemporary(directory, processes);
  const std::string temporary = file.Path();
  TemporaryFile guard(files, temporary);
  file.WriteAt(bytes.data(), bytes.size(), 0);
  file.Close();

  for (int number = first; number <= kHighestMessageNumber; ++number) {
    const std::string path = directory + std::to_string(number) + ".msg";
    if (files.Link(temporary, path)) {
      RemoveLeftovers(files, processes, directory, names);
      return path;
    }
  }
  // Other doors took the last numbers meanwhile.
  throw NoMessageNumberLeft(ShownDirectory(directory));
}

}  // namespace

NoMessageNumberLeft::NoMessageNumberLeft(std::string directory, std::source_location where)
    : DoorError(error::kTooManyFiles,
                "store a message in " + directory + ": every message number up to 32767 is taken",
                where),
      directory_(std::move(directory)) {}

std::string FindMailerDirectory(const std::vector<std::string>& environment) {
  const std::size_t entries = std::min<std::size_t>(environment.size(), 99);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::string& entry = environment[i];
    if (entry.size() < 2) break;
    // The variable named FD itself: a host's SOCK_FD=5 names no directory.
    if (!entry.starts_with("FD=")) continue;
    std::string directory = Trim(std::string_view(entry).substr(3));
    if (directory.empty() || directory.back() != '/') directory += '/';
    return directory;
  }
  return {};
}

std::array<std::uint8_t, kStoredMessageSize> BuildStoredMessage(
    NetmailKind kind, const NetworkRecord& record, std::string_view user_name,
    std::string_view echo_name, const LocalDateTime& now, std::string_view msgid) {
  const bool request = kind == NetmailKind::kRequest;
  const FtnAddress origin = record.OwnAddress;
  const FtnAddress destination = request ? record.UplinkAddress : origin;

  MessageBytes bytes;
  bytes.fill(' ');
  PutHeaderText(bytes, kFromNameAt, kFromNameWidth, user_name);
  PutHeaderText(bytes, kToNameAt, kToNameWidth, request ? "AREAFIX" : "SYSOP");
  const std::string subject = request ? TrimRight(record.AreaFixPassword)
                                      : std::string("Unable to request echos in EchoReq");
  PutHeaderText(bytes, kSubjectAt, kSubjectWidth, subject);
  PutHeaderText(bytes, kDateTimeAt, kDateTimeWidth, DateTimeText(now));
  PutWord(bytes, kTimesReadAt, 0);
  PutWord(bytes, kDestNodeAt, destination.node);
  PutWord(bytes, kOrigNodeAt, origin.node);
  PutWord(bytes, kCostAt, 0);
  PutWord(bytes, kOrigNetAt, origin.net);
  PutWord(bytes, kDestNetAt, destination.net);
  PutWord(bytes, kDestZoneAt, destination.zone);
  PutWord(bytes, kOrigZoneAt, origin.zone);
  PutWord(bytes, kDestPointAt, destination.point);
  PutWord(bytes, kOrigPointAt, origin.point);
  PutWord(bytes, kReplyToAt, 0);
  PutWord(bytes, kAttributeAt, AttributeWord(kind, record.NetmailAttribute));
  PutWord(bytes, kNextReplyAt, 0);

  // The zones travel only in the INTL line; tossers misroute mail between
  // zones without it. Each control line starts with the byte 01h, kept apart
  // from its keyword so that no hex escape can swallow the keyword's first
  // letter ("\x01F" would be one byte, 1Fh).
  const auto kludge = [](std::string_view keyword) {
    std::string line(1, kKludgeByte);
    line += keyword;
    line += ' ';
    return line;
  };
  std::string body;
  if (request && !msgid.empty()) {
    body += kKludgeByte;
    body += "MSGID: ";
    body += msgid;
    body += "\r";
  }
  body += kludge("INTL") + destination.ZoneNetNode() + " " + origin.ZoneNetNode() + "\r";
  std::string points;
  if (destination.point > 0) points += "\r" + kludge("TOPT") + std::to_string(destination.point);
  if (origin.point > 0) points += "\r" + kludge("FMPT") + std::to_string(origin.point);
  if (!points.empty()) body += points + "\r";
  if (request) {
    body += "+";
    body += echo_name;
    body += "\r---\r";
  } else {
    body += "This message is to inform you that ";
    body += user_name;
    body += "\rattempted to use The Quorix AreaFix door to access the\r";
    body += TrimRight(record.NetworkName);
    body +=
        " network to request an echo.\r"
        "Evidently this system will not allow any further request\r"
        "and your attention to this matter is needed.\r"
        "\r"
        "---EchoReq\r";
  }
  body += '\0';
  body += '\r';
  std::memcpy(bytes.data() + kTextAt, body.data(), std::min(body.size(), kTextWidth));
  return bytes;
}

std::string WriteNetmailFor(Files& files, Processes& processes, Clock& clock,
                            const std::string& home, const NetworkRecord& record, NetmailKind kind,
                            std::string_view user_name, std::string_view echo_name,
                            std::string_view msgid) {
  const MessageBytes bytes =
      BuildStoredMessage(kind, record, user_name, echo_name, clock.Now(), msgid);
  return StoreMessage(files, processes, NetmailDirectoryOf(files, home, record), bytes);
}

std::string NetmailDirectoryOf(Files& files, const std::string& home, const NetworkRecord& record) {
  // Empty only for a blank path in an empty home: the current directory.
  std::string directory = RecordPathIn(home, record.NetmailPath);
  if (directory.empty()) return directory;
  if (directory.back() != '/') directory += '/';
  return files.FindCaseBlind(directory);
}

int MessageNumberOf(std::string_view name) {
  const auto dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 5) return 0;
  const std::string extension = Upper(name.substr(dot));
  if (extension != ".MSG") return 0;
  int number = 0;
  for (char c : name.substr(0, dot)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number <= kHighestMessageNumber ? number : 0;
}

std::string NameAsSent(std::string_view user_name) {
  return std::string(user_name.substr(0, kFromNameWidth - 1));
}

int NextMessageNumber(Files& files, const std::string& directory) {
  const int number = FirstCandidateNumber(files, directory, files.ListDirectory(directory));
  return number <= kHighestMessageNumber ? number : 0;
}

void SignalRescan(Files& files, const std::string& mailer_directory) {
  if (mailer_directory.size() <= 2) return;
  // Found whatever the letter case of its spelling, as every path is.
  std::string directory = files.FindCaseBlind(mailer_directory);
  if (directory.back() != '/') directory += '/';
  std::optional<File> file = files.OpenOwnEmptied(directory + "FDRESCAN.NOW");
  if (!file) return;  // another user's semaphore: the rescan is asked for already
  file->Append("X\r\n");
  file->Close();
}

}  // namespace echoreq
