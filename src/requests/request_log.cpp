/*
 * Turns log entries and directory marks into text and back, and keeps both texts in files under
 * one lock. Writing goes from LogLine through FieldText to RequestLog::Append; reading goes from
 * ReadEntries through ParseLogLine to FieldValue, with the hash compared before a field is looked
 * at. The lock taken on the log by the constructor also covers the marks file, so reading marks,
 * changing them and writing them back belongs inside the life of one RequestLog. A bad log line
 * costs only itself, while a bad marks text is refused whole.
 */
#include "requests/request_log.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/errors.h"
#include "protocol/charset.h"
#include "protocol/text.h"

namespace echoreq {
namespace {

constexpr char kTab = '\t';
// More than any line the door writes; a longer line is no entry.
constexpr std::size_t kLongestLine = 8 * 1024;

// A row ties a kind to its word in the file and to the exact count of parts ParseLogLine demands.
// A sent entry has 7 fields in LogLine, plus date and kind, which makes 9; a change there must be
// matched here and in the switch of ParseLogLine.
struct KindName {
  LogEntry::Kind kind;
  std::string_view name;
  std::size_t fields;  // with the date and the kind, without the check
};
constexpr KindName kKinds[] = {
    {LogEntry::Kind::kSent, "sent", 9},
    {LogEntry::Kind::kRefused, "refused", 7},
    {LogEntry::Kind::kOutcome, "outcome", 9},
    {LogEntry::Kind::kTold, "told", 7},
};

std::uint32_t Fnv1a(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (char c : bytes) {
    // Without the cast a byte from 0x80 up could be sign-extended where char is signed, and would
    // then change the upper 24 bits of the hash as well.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::string Hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// A field as the file holds it: control characters shown as "\xNN", the code
// page 437 text in UTF-8, "-" for nothing.
std::string FieldText(std::string_view cp437) {
  if (cp437.empty()) return "-";
  std::string utf8;
  // Escaping comes before the translation, so a TAB or LF inside a field is already spelled out in
  // visible characters and cannot split the line.
  Utf8Encoder().Encode(ShownSafely(cp437), utf8);
  return utf8;
}

// A field as the door holds it: code page 437 (a character it has no glyph
// for is dropped), control characters as "\xNN".
std::string FieldValue(std::string_view utf8) {
  std::string cp437;
  Utf8KeyDecoder().Decode(utf8, cp437);
  return ShownSafely(cp437);
}

// The parts are views into `text`, which must outlive them. There is one part more than there are
// separators: "a,,b" gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

template <typename Number>
std::optional<Number> NumberOf(std::string_view text, int base = 10) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text has to be a number that fits: "12x", " 12", "+12" and an overflowing value all
  // give nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<LocalDateTime> ParseLogTime(std::string_view text) {
  // YYYY-MM-DD HH:MM:SS
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  const auto part = [&](std::size_t at, std::size_t width) {
    return NumberOf<int>(text.substr(at, width));
  };
  const auto year = part(0, 4), month = part(5, 2), day = part(8, 2), hour = part(11, 2),
             minute = part(14, 2), second = part(17, 2);
  // The day is not matched against the month, so 02-31 passes; DaysFromCivil then counts it as
  // 03-03 in a common year. A second of 60 is let through, as a leap second is written.
  if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 ||
      *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  return LocalDateTime{*year, *month, *day, *hour, *minute, *second};
}

// Days since 1970-01-01 of a civil date (the proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  // The year is made to begin in March, so that a leap day comes last and does not shift the
  // months after it.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 719468 moves day 0 to 1970-01-01. That date has era
  // 4, year_of_era 369 and day_of_era 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

constexpr std::string_view kMarksHeader = "ECHOREQ.MRK 1";

}  // namespace

std::int64_t SecondsOf(const LocalDateTime& when) {
  return DaysFromCivil(when.year, when.month, when.day) * 86400 + when.hour * 3600 +
         when.minute * 60 + when.second;
}

std::string LogTime(const LocalDateTime& when) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when.year % 10000,
                when.month % 100, when.day % 100, when.hour % 100, when.minute % 100,
                when.second % 100);
  return text;
}

std::string LogLine(const LogEntry& e) {
  std::vector<std::string_view> fields;
  switch (e.kind) {
    case LogEntry::Kind::kSent:
      fields = {e.node, e.caller, e.network, e.uplink, e.area, e.file, e.msgid};
      break;
    case LogEntry::Kind::kRefused:
      fields = {e.node, e.caller, e.network, e.area, e.outcome};
      break;
    case LogEntry::Kind::kOutcome:
      fields = {e.caller, e.network, e.area, e.outcome, e.msgid, e.file, e.words};
      break;
    case LogEntry::Kind::kTold:
      fields = {e.node, e.caller, e.area, e.outcome, e.msgid};
      break;
  }
  std::string line = LogTime(e.when);
  line += kTab;
  for (const KindName& kind : kKinds) {
    if (kind.kind == e.kind) line += kind.name;
  }
  for (std::string_view field : fields) {
    line += kTab;
    line += FieldText(field);
  }
  // Taken before the next TAB is added, because ParseLogLine hashes the line up to, but not
  // including, its last TAB.
  const std::uint32_t check = Fnv1a(line);
  line += kTab;
  line += Hex8(check);
  line += '\n';
  return line;
}

std::optional<LogEntry> ParseLogLine(std::string_view line) {
  const auto last_tab = line.rfind(kTab);
  if (last_tab == std::string_view::npos) return std::nullopt;
  const std::string_view check = line.substr(last_tab + 1);
  if (check.size() != 8 || check != Hex8(Fnv1a(line.substr(0, last_tab)))) return std::nullopt;
  const std::vector<std::string_view> parts = SplitAt(line.substr(0, last_tab), kTab);
  if (parts.size() < 2) return std::nullopt;
  const KindName* kind = nullptr;
  for (const KindName& k : kKinds) {
    if (k.name == parts[1]) kind = &k;
  }
  // The exact count is what makes the fixed indexes below valid, up to 8 for the kinds with 9
  // parts.
  if (kind == nullptr || parts.size() != kind->fields) return std::nullopt;
  const auto when = ParseLogTime(parts[0]);
  if (!when) return std::nullopt;
  LogEntry e;
  e.kind = kind->kind;
  e.when = *when;
  // A field that was empty when written comes back as "-", not as an empty text.
  const auto field = [&parts](std::size_t i) { return FieldValue(parts[i]); };
  switch (e.kind) {
    case LogEntry::Kind::kSent:
      e.node = field(2), e.caller = field(3), e.network = field(4), e.uplink = field(5);
      e.area = field(6), e.file = field(7), e.msgid = field(8);
      break;
    case LogEntry::Kind::kRefused:
      e.node = field(2), e.caller = field(3), e.network = field(4), e.area = field(5);
      e.outcome = field(6);
      break;
    case LogEntry::Kind::kOutcome:
      e.caller = field(2), e.network = field(3), e.area = field(4), e.outcome = field(5);
      e.msgid = field(6), e.file = field(7), e.words = field(8);
      break;
    case LogEntry::Kind::kTold:
      e.node = field(2), e.caller = field(3), e.area = field(4), e.outcome = field(5);
      e.msgid = field(6);
      break;
  }
  return e;
}

// Names are compared byte for byte and the first match wins. The pointer leads into `directories`,
// so it must not be kept once that vector changes; null means there is no mark.
const DirectoryMark* Marks::Find(const std::string& directory) const {
  for (const DirectoryMark& mark : directories) {
    if (mark.directory == directory) return &mark;
  }
  return nullptr;
}

std::string MarksText(const Marks& marks) {
  std::string text(kMarksHeader);
  text += "\nserial " + Hex8(marks.serial) + "\npassed-over " + std::to_string(marks.passed_over) +
          "\n";
  for (const DirectoryMark& mark : marks.directories) {
    // A directory whose name the file cannot hold goes without a mark.
    if (mark.directory.find_first_of("\t\n\r") != std::string::npos) continue;
    text += "dir\t" + mark.directory + "\t" + std::to_string(mark.stamp.device) + "\t" +
            std::to_string(mark.stamp.inode) + "\t" + std::to_string(mark.stamp.changed_ns) + "\t" +
            std::to_string(mark.stamp.now_ns) + "\t";
    // The triples are number:inode:changed_ns with commas between, such as
    // "12:345:678,11:344:670". An empty list leaves its field empty but keeps the TABs, so the
    // line still has the 8 parts ParseMarks demands.
    for (std::size_t i = 0; i < mark.top.size(); ++i) {
      if (i > 0) text += ',';
      text += std::to_string(mark.top[i].number) + ":" + std::to_string(mark.top[i].inode) + ":" +
              std::to_string(mark.top[i].changed_ns);
    }
    text += "\t";
    for (std::size_t i = 0; i < mark.pending.size(); ++i) {
      if (i > 0) text += ',';
      text += std::to_string(mark.pending[i]);
    }
    text += "\n";
  }
  return text;
}

std::optional<Marks> ParseMarks(std::string_view text) {
  const std::vector<std::string_view> lines = SplitAt(text, '\n');
  // Without directories the text has three lines, and the LF at its end makes a fourth, empty
  // part. A text cut off in the middle of a line lacks that empty part and is refused.
  if (lines.size() < 4 || lines[0] != kMarksHeader || !lines.back().empty()) return std::nullopt;
  Marks marks;
  if (!lines[1].starts_with("serial ") || !lines[2].starts_with("passed-over "))
    return std::nullopt;
  const auto serial = NumberOf<std::uint32_t>(lines[1].substr(7), 16);
  const auto passed_over = NumberOf<int>(lines[2].substr(12));
  if (!serial || !passed_over) return std::nullopt;
  marks.serial = *serial;
  marks.passed_over = *passed_over;
  for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
    const std::vector<std::string_view> f = SplitAt(lines[i], kTab);
    if (f.size() != 8 || f[0] != "dir" || f[1].empty()) return std::nullopt;
    DirectoryMark mark;
    mark.directory = std::string(f[1]);
    const auto device = NumberOf<std::uint64_t>(f[2]);
    const auto inode = NumberOf<std::uint64_t>(f[3]);
    const auto changed = NumberOf<std::int64_t>(f[4]);
    const auto now = NumberOf<std::int64_t>(f[5]);
    if (!device || !inode || !changed || !now) return std::nullopt;
    mark.stamp = {*device, *inode, *changed, *now, true};
    if (!f[6].empty()) {
      for (std::string_view seen : SplitAt(f[6], ',')) {
        const std::vector<std::string_view> parts = SplitAt(seen, ':');
        if (parts.size() != 3) return std::nullopt;
        const auto number = NumberOf<int>(parts[0]);
        const auto file = NumberOf<std::uint64_t>(parts[1]);
        const auto written = NumberOf<std::int64_t>(parts[2]);
        if (!number || !file || !written) return std::nullopt;
        mark.top.push_back({*number, *file, *written});
      }
    }
    if (!f[7].empty()) {
      for (std::string_view number_text : SplitAt(f[7], ',')) {
        const auto number = NumberOf<int>(number_text);
        if (!number) return std::nullopt;
        mark.pending.push_back(*number);
      }
    }
    marks.directories.push_back(std::move(mark));
  }
  return marks;
}

// `home` is joined to the file names as it is, so it must end in the path separator. file_ is
// built from files_ and home_ and therefore has to be declared after them.
RequestLog::RequestLog(Files& files, Processes& processes, std::string home)
    : files_(files),
      processes_(processes),
      home_(std::move(home)),
      file_(files_.OpenForLog(home_ + kFileName)) {
  file_.Lock();
}

namespace {

// Lines end at LF alone: no other byte (a CR, a ^Z) of a damaged line ends
// the reading early.
RequestLog::Contents ReadEntries(File& file) {
  RequestLog::Contents contents;
  const auto take = [&contents](std::string_view line) {
    if (line.empty()) return;
    std::optional<LogEntry> entry;
    if (line.size() <= kLongestLine) entry = ParseLogLine(line);
    if (entry) {
      contents.entries.push_back(std::move(*entry));
    } else {
      ++contents.passed_over;
    }
  };
  constexpr std::size_t kBlock = 64 * 1024;
  std::string block(kBlock, '\0');
  std::string line;
  bool too_long = false;
  off_t offset = 0;
  for (;;) {
    const std::size_t n = file.ReadAt(block.data(), kBlock, offset);
    if (n == 0) break;
    offset += static_cast<off_t>(n);
    std::string_view rest(block.data(), n);
    for (auto end = rest.find('\n');; end = rest.find('\n')) {
      const std::string_view piece = rest.substr(0, end);
      // Of a line too long to be an entry only its length is kept.
      if (!too_long) line.append(piece);
      if (line.size() > kLongestLine) {
        too_long = true;
        // One character over the limit is enough for `take` to count the line as passed over: 8193
        // spaces stand for the longer line, and its further pieces are skipped up to the LF.
        line.assign(kLongestLine + 1, ' ');
      }
      if (end == std::string_view::npos) break;
      take(line);
      line.clear();
      too_long = false;
      rest.remove_prefix(end + 1);
    }
  }
  // The last line may lack its LF; if its check is whole it still counts as an entry.
  take(line);
  return contents;
}

}  // namespace

RequestLog::Contents RequestLog::Read() {
  return ReadEntries(file_);
}

void RequestLog::Append(const LogEntry& entry) {
  std::string line = LogLine(entry);
  // A line a stopped door left without its end is ended first.
  const off_t size = file_.Size();
  char last = '\n';
  // The missing LF goes in front of the new line in the same text, so one write ends the old line
  // and adds the new one.
  if (size > 0 && file_.ReadAt(&last, 1, size - 1) == 1 && last != '\n') line.insert(0, 1, '\n');
  file_.Append(line);
}

Marks RequestLog::ReadMarks(bool* damaged) {
  if (damaged != nullptr) *damaged = false;
  const std::string path = home_ + kMarksName;
  if (!files_.FileExists(path)) return {};
  const std::optional<Marks> marks = ParseMarks(files_.ReadAll(path));
  if (!marks && damaged != nullptr) *damaged = true;
  return marks.value_or(Marks{});
}

void RequestLog::WriteMarks(const Marks& marks) {
  const std::string path = home_ + kMarksName;
  // Other nodes may run as other users of the file's group: the new file
  // gets the rights of the one it replaces.
  const std::optional<mode_t> rights =
      files_.FileExists(path) ? std::optional<mode_t>(files_.AccessRightsOf(path)) : std::nullopt;
  // Made in home_, where the marks file is, so that the rename stays within one directory.
  File file = files_.CreateTemporary(home_, processes_);
  const std::string temporary = file.Path();
  try {
    if (rights) files_.SetAccessRights(file, *rights);
    const std::string text = MarksText(marks);
    file.WriteAt(text.data(), text.size(), 0);
    file.Close();
    files_.Rename(temporary, files_.FindCaseBlind(path));
  } catch (...) {
    // A DoorError from the removal is dropped, so that the caller gets the failure that came
    // first.
    try {
      files_.Remove(temporary, true);
    } catch (const DoorError&) {
    }
    throw;
  }
}

// The lock held since construction keeps two doors from being given the same serial. Marks read
// before this call and written after it would bring the old serial back, so they must be read
// again.
std::uint32_t RequestLog::NextSerial(const LocalDateTime& now) {
  Marks marks = ReadMarks();
  const auto by_time = static_cast<std::uint32_t>(SecondsOf(now));
  // With 1000 stored, a time of 990 gives 1001 and a time of 1005 gives 1005.
  marks.serial = std::max(by_time, marks.serial + 1);
  WriteMarks(marks);
  return marks.serial;
}

// Static, because the constructor would create a missing log, and here a missing one must stay
// missing.
std::optional<RequestLog::Contents> RequestLog::ReadOnly(Files& files, const std::string& home) {
  const std::string path = home + kFileName;
  if (!files.FileExists(path)) return std::nullopt;
  File file = files.OpenForReading(path);
  file.Lock();
  return ReadEntries(file);
}

}  // namespace echoreq
