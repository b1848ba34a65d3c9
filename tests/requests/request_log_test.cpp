// The request log's lines byte for byte, how the log is read back whatever
// it holds, its marks file and the MSGID serials.
#include "requests/request_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/errors.h"
#include "platform/sim_machine.h"

namespace echoreq {
namespace {

namespace fs = std::filesystem;

// The four kinds of line, with their checks (FNV-1a of the bytes before the
// check's TAB, computed apart from the door's code). "Jürgen Müller" is
// written in code page 437 (81h is u with diaeresis) and stands in UTF-8 in
// the file.
const struct {
  LogEntry entry;
  const char* line;
} kLines[] = {
    {{LogEntry::Kind::kSent,
      {2026, 12, 23, 12, 0, 5},
      "1",
      "J\x81rgen M\x81ller",
      "FidoNet",
      "2:280/5",
      "COMP.LANG",
      "/bbs/nm/2.msg",
      "2:280/6 6b2f0665",
      "",
      ""},
     "2026-12-23 12:00:05\tsent\t1\tJ\xc3\xbcrgen M\xc3\xbcller\tFidoNet\t2:280/5\tCOMP.LANG\t/bbs/"
     "nm/2.msg\t2:280/6 6b2f0665\t3c7c01b6\n"},
    {{LogEntry::Kind::kRefused,
      {2026, 12, 23, 12, 1, 0},
      "",
      "Jane Doe",
      "FidoNet",
      "",
      "",
      "",
      "",
      "allowance used up",
      ""},
     "2026-12-23 12:01:00\trefused\t-\tJane Doe\tFidoNet\t-\tallowance used up\t3dcb7b36\n"},
    {{LogEntry::Kind::kOutcome,
      {2026, 12, 24, 8, 0, 0},
      "",
      "Jane Doe",
      "FidoNet",
      "",
      "COMP.LANG",
      "/bbs/nm/3.msg",
      "2:280/6 6b2f0665",
      "linked",
      "+COMP.LANG                    Attached"},
     "2026-12-24 08:00:00\toutcome\tJane Doe\tFidoNet\tCOMP.LANG\tlinked\t2:280/6 "
     "6b2f0665\t/bbs/nm/3.msg\t+COMP.LANG                    Attached\tbd54b6f2\n"},
    {{LogEntry::Kind::kTold,
      {2026, 12, 24, 9, 30, 0},
      "2",
      "Jane Doe",
      "",
      "",
      "COMP.LANG",
      "",
      "2:280/6 6b2f0665",
      "linked",
      ""},
     "2026-12-24 09:30:00\ttold\t2\tJane Doe\tCOMP.LANG\tlinked\t2:280/6 6b2f0665\t3c37d111\n"},
};

// The fields a kind uses ("-" read back as it stands for an empty one).
std::vector<std::string> Fields(const LogEntry& e) {
  const auto shown = [](const std::string& text) { return text.empty() ? "-" : text; };
  return {LogTime(e.when), shown(e.node), shown(e.caller), shown(e.network), shown(e.uplink),
          shown(e.area),   shown(e.file), shown(e.msgid),  shown(e.outcome), shown(e.words)};
}

TEST(RequestLogLine, EachKindByteForByteAndBack) {
  for (const auto& c : kLines) {
    EXPECT_EQ(LogLine(c.entry), c.line);
    std::string_view line = c.line;
    line.remove_suffix(1);
    const auto read = ParseLogLine(line);
    ASSERT_TRUE(read) << c.line;
    EXPECT_EQ(read->kind, c.entry.kind);
    const auto expected = Fields(c.entry);
    const auto got = Fields(*read);
    // Fields a kind does not use are not stored.
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (got[i] != "-") EXPECT_EQ(got[i], expected[i]) << c.line << " field " << i;
    }
  }
}

TEST(RequestLogLine, ControlCharactersOfAFieldAreWrittenAsHexEscapes) {
  LogEntry e = kLines[2].entry;
  e.words = "+COMP.LANG\tAttached\x1b[2J\r\nnext";
  e.caller = "Jane\x7f";
  const std::string line = LogLine(e);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 9);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  const auto read = ParseLogLine(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->words, "+COMP.LANG\\x09Attached\\x1B[2J\\x0D\\x0Anext");
  EXPECT_EQ(read->caller, "Jane\\x7F");
}

TEST(RequestLogLine, ALineCutShortDamagedOrForeignIsNoEntry) {
  const std::string whole = LogLine(kLines[0].entry);
  // Cut at every byte: only the whole line (with or without its LF) reads.
  for (std::size_t length = 0; length + 1 < whole.size(); ++length)
    EXPECT_FALSE(ParseLogLine(std::string_view(whole).substr(0, length))) << length;
  std::string damaged = whole.substr(0, whole.size() - 1);
  damaged[30] = 'X';
  EXPECT_FALSE(ParseLogLine(damaged));
  for (const char* garbage :
       {"", "\t", "hello", "2026-12-23 12:00:05\tsent\t00000000",
        "2026-13-23 12:00:05\ttold\t2\tJane Doe\tCOMP.LANG\tlinked\t2:280/6 6b2f0665\t3c37d111"}) {
    EXPECT_FALSE(ParseLogLine(garbage)) << garbage;
  }
}

class LogHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/reqlog.XXXXXX";
    home_ = std::string(::mkdtemp(pattern)) + "/";
  }
  void TearDown() override { fs::remove_all(home_); }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(home_ + name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(home_ + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string home_;
  SimMachine machine_;
};

TEST_F(LogHome, ReadsWhatItCanAndCountsWhatItPassesOver) {
  // A line a killed door left without its end, garbage with a ^Z and a CR in
  // it, an empty line, a line far too long: none stops the reading.
  const std::string cut = std::string(kLines[0].line).substr(0, 40);
  Write(RequestLog::kFileName, std::string(kLines[1].line) + "\x1a junk \r more\n\n" +
                                   std::string(20000, 'x') + "\n" + kLines[2].line + cut);
  RequestLog log(machine_.files(), machine_.processes(), home_);
  // The next line goes on a line of its own.
  log.Append(kLines[3].entry);
  EXPECT_EQ(
      Read(RequestLog::kFileName)
          .substr(Read(RequestLog::kFileName).size() - std::string(kLines[3].line).size() - 1),
      "\n" + std::string(kLines[3].line));
  const RequestLog::Contents contents = log.Read();
  ASSERT_EQ(contents.entries.size(), 3u);
  EXPECT_EQ(contents.entries[0].kind, LogEntry::Kind::kRefused);
  EXPECT_EQ(contents.entries[1].kind, LogEntry::Kind::kOutcome);
  EXPECT_EQ(contents.entries[2].kind, LogEntry::Kind::kTold);
  EXPECT_EQ(contents.passed_over, 3);
}

TEST_F(LogHome, IsCreatedForItsOwnerOnlyAndReadOnlyChangesNothing) {
  EXPECT_FALSE(RequestLog::ReadOnly(machine_.files(), home_));
  EXPECT_FALSE(fs::exists(home_ + RequestLog::kFileName));
  { RequestLog(machine_.files(), machine_.processes(), home_).Append(kLines[0].entry); }
  struct stat st {};
  ASSERT_EQ(::stat((home_ + RequestLog::kFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto contents = RequestLog::ReadOnly(machine_.files(), home_);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->entries.size(), 1u);
  EXPECT_FALSE(fs::exists(home_ + RequestLog::kMarksName));
}

TEST_F(LogHome, MarksAreKeptAndDamagedMarksCountAsNone) {
  Marks marks;
  marks.serial = 0x6b2f0665;
  marks.passed_over = 2;
  marks.directories.push_back({"/bbs/nm/",
                               {2049, 1234, 1700000000123456789, 1700000005000000000, true},
                               {{12, 99, 1700000000000000001}, {11, 98, 5}},
                               {12}});
  marks.directories.push_back({"/bbs/other nm/", {2049, 77, 5, 6, true}, {}, {}});
  {
    RequestLog log(machine_.files(), machine_.processes(), home_);
    log.WriteMarks(marks);
    bool damaged = true;
    const Marks read = log.ReadMarks(&damaged);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(MarksText(read), MarksText(marks));
    ASSERT_NE(read.Find("/bbs/nm/"), nullptr);
    EXPECT_EQ(read.Find("/bbs/nm/")->top, marks.directories[0].top);
    EXPECT_EQ(read.Find("/bbs/nm/")->stamp, marks.directories[0].stamp);
    EXPECT_EQ(read.Find("/nowhere/"), nullptr);
  }
  for (const std::string& garbage :
       {std::string(), std::string("ECHOREQ.MRK 1\n"), MarksText(marks).substr(0, 60),
        std::string("ECHOREQ.MRK 1\nserial zz\npassed-over 0\n"), std::string(300, '\0')}) {
    Write(RequestLog::kMarksName, garbage);
    RequestLog log(machine_.files(), machine_.processes(), home_);
    bool damaged = false;
    EXPECT_EQ(log.ReadMarks(&damaged).serial, 0u);
    EXPECT_TRUE(damaged) << garbage;
  }
}

TEST_F(LogHome, SerialsRiseAcrossRestartsWhateverTheClockSays) {
  const LocalDateTime now{2026, 12, 23, 12, 0, 0};
  const auto at_time = static_cast<std::uint32_t>(SecondsOf(now));
  std::set<std::uint32_t> serials;
  std::uint32_t last = 0;
  for (int door = 0; door < 3; ++door) {
    RequestLog log(machine_.files(), machine_.processes(), home_);  // a door started afresh
    for (int i = 0; i < 4; ++i) {
      // The same second, or a clock set back by an hour.
      const std::uint32_t serial =
          log.NextSerial(i == 3 ? LocalDateTime{2026, 12, 23, 11, 0, 0} : now);
      EXPECT_GT(serial, last);
      EXPECT_GE(serial, at_time);
      last = serial;
      serials.insert(serial);
    }
  }
  EXPECT_EQ(serials.size(), 12u);
  EXPECT_EQ(SecondsOf({1970, 1, 2, 0, 0, 1}), 86401);
  EXPECT_EQ(SecondsOf({2000, 3, 1, 0, 0, 0}), 951868800);
}

}  // namespace
}  // namespace echoreq
