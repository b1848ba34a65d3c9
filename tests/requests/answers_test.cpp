// The look for the uplinks' answers at the start of a call, on real files:
// which message answers which request, and what the look passes over.
#include "requests/answers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/sim_machine.h"
#include "requests/answer_fixture.h"

namespace echoreq {
namespace {

namespace fs = std::filesystem;
using namespace testing_answers;

// The look runs 21 hours after the request, well inside the fourteen days after which a request
// counts as unanswered, so a case built on these two times sees that outcome only if it passes a
// later time.
constexpr LocalDateTime kSentAt{2026, 12, 23, 12, 0, 0};
constexpr LocalDateTime kNextDay{2026, 12, 24, 9, 0, 0};
// The REPLY in the table below names this same request as "21:3/150@harbournet 0000ABCD", so a
// match has to allow for a domain after the address and for hex digits in capitals.
const std::string kMsgid = "21:3/150 0000abcd";

// crashmail's answer as it stores it at the BBS: no INTL, the addresses in
// the header's words.
Bytes CrashmailAnswer(Header h = {},
                      const Bytes& result_line = "+HARBOUR.CHAT                  Attached") {
  // The second line is a result for the request's own "---" line, which came back as if it were a
  // command. It names no area, and the look has to take the outcome from the result line before
  // it.
  return StoredMessage(h, Lines({result_line, "---                            Unknown area",
                                 Kludge("Via 21:1/100 @20261224.080000 CrashMail II/Linux 1.7")}));
}

// Runs the look on a real directory under /tmp. Sent logs a request, Put stores a message, and
// LookAt runs one look over both. The log and the marks lie in home_ and outlive each LookAt, so
// several calls in one test act like successive calls to the door.
class Look : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it made over the X's, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/answers.XXXXXX";
    home_ = std::string(::mkdtemp(pattern)) + "/";
    // Both paths end in a slash because file names are appended to them by plain concatenation.
    netmail_ = home_ + "nm/";
    fs::create_directories(netmail_);
    // The parts are zone, net, node and point, so this is 21:1/100, the uplink that Sent logs. The
    // cases below change orig[2] for another node and orig[3] for a point.
    network_.UplinkAddress = {21, 1, 100, 0};
    network_.OwnAddress = {21, 3, 150, 0};
    network_.NetworkName = FixedWidth("HarbourNet", 40);
    // The record holds the path in a field of 40. "/tmp/answers.XXXXXX/nm/" takes 23 characters; a
    // longer pattern or directory name has to stay within that width.
    network_.NetmailPath = FixedWidth(netmail_, 40);
  }
  // Tests also call this with SetUp halfway through to get an empty directory. machine_ is not
  // renewed then, but the ages set in it are keyed by full path, and the new directory has a new
  // name.
  void TearDown() override { fs::remove_all(home_); }

  // A request in the log, as the door sends it.
  void Sent(const std::string& area = "HARBOUR.CHAT", const std::string& msgid = kMsgid,
            LocalDateTime when = kSentAt, const std::string& caller = "John Caller") {
    LogEntry e;
    e.kind = LogEntry::Kind::kSent;
    e.when = when;
    e.node = "1";
    e.caller = caller;
    // Network and uplink repeat in text what SetUp put in the network record; change them
    // together.
    e.network = "HarbourNet";
    e.uplink = "21:1/100";
    e.area = area;
    // Names the file the request would have been stored in. Sent writes the log entry alone, so a
    // test that needs a message there has to Put it.
    e.file = netmail_ + "2.msg";
    e.msgid = msgid;
    // The log object lives for this one append, so the look learns of the request from the file on
    // disk and from nothing in memory.
    RequestLog(files(), machine_.processes(), home_).Append(e);
  }
  void Put(const std::string& name, const Bytes& bytes) {
    // The stream is a temporary and closes at the end of the statement, so the bytes are on disk
    // when Put returns. An existing file of that name is replaced, which the tests use for a
    // message that grows or a number that is taken again.
    std::ofstream(netmail_ + name, std::ios::binary) << bytes;
  }
  // The file as written `ago` before now.
  void Written(const std::string& name, std::chrono::seconds ago) {
    // Sets the real modification time on disk, whereas files().ages gives a file its age in the
    // simulated machine.
    fs::last_write_time(netmail_ + name, fs::file_time_type::clock::now() - ago);
  }
  LookReport LookAt(LocalDateTime now = kNextDay) {
    // Nothing is carried over in memory from an earlier look except machine_; what was read before
    // is known from the files in home_.
    return LookForAnswers(files(), machine_.processes(), home_, {network_}, now);
  }
  // The outcomes the look wrote, as "AREA: words".
  static std::vector<std::string> Outcomes(const LookReport& report) {
    std::vector<std::string> found;
    // The entries cover the log so far and not just this look. A second look that finds nothing
    // new therefore still gives the first one's outcome, and the tests count on that when they
    // expect a size of 1 again.
    for (const LogEntry& e : report.entries)
      if (e.kind == LogEntry::Kind::kOutcome) found.push_back(e.area + ": " + e.outcome);
    return found;
  }
  SimFiles& files() { return machine_.files(); }

  std::string home_, netmail_;
  NetworkRecord network_;
  SimMachine machine_;
};

// The cases that expect nothing differ from a fitting answer in one respect each, so a failure
// points at the one check that let the message through.
TEST_F(Look, TakesOnlyTheUplinksAnswerToTheCallerWrittenAfterTheRequest) {
  const Bytes linked = "HARBOUR.CHAT: linked";
  const auto header = [](auto change) {
    Header h;
    change(h);
    return h;
  };
  // The two dates bound the tolerance for clocks: 02:00 on the day of a request sent at 12:00 is
  // ten hours early and still taken, while 20 December is three days early and refused. An answer
  // without a REPLY is taken on its other marks, but a REPLY that is there has to name the
  // request, so "nonsense" rules the message out.
  const struct {
    const char* what;
    Bytes message;
    // Empty means that the message was passed over and the request stays open.
    std::vector<std::string> outcomes;
  } cases[] = {
      {"crashmail's answer", CrashmailAnswer(), {linked}},
      {"the name in other letters",
       CrashmailAnswer(header([](Header& h) { h.to = "JOHN CALLER"; })),
       {linked}},
      {"dated ten hours before: the uplink's clock keeps another zone",
       CrashmailAnswer(header([](Header& h) { h.date = "23 Dec 26  02:00:00"; })),
       {linked}},
      {"an answer with an INTL and the REPLY of the request",
       StoredMessage(Header{}, Lines({Kludge("INTL 21:3/150 21:1/100"),
                                      Kludge("REPLY: 21:3/150@harbournet 0000ABCD"),
                                      " HARBOUR.CHAT ........  added"})),
       {linked}},
      {"from another system", CrashmailAnswer(header([](Header& h) { h.orig[2] = 101; })), {}},
      {"from the uplink's point", CrashmailAnswer(header([](Header& h) { h.orig[3] = 1; })), {}},
      {"to another system", CrashmailAnswer(header([](Header& h) { h.dest[2] = 151; })), {}},
      {"from another zone",
       StoredMessage(Header{}, Lines({Kludge("INTL 21:3/150 22:1/100"), "+HARBOUR.CHAT Attached"})),
       {}},
      {"to another caller", CrashmailAnswer(header([](Header& h) { h.to = "Jane Doe"; })), {}},
      {"older than the request",
       CrashmailAnswer(header([](Header& h) { h.date = "20 Dec 26  12:00:00"; })),
       {}},
      {"the REPLY of another request",
       StoredMessage(Header{},
                     Lines({Kludge("REPLY: 21:3/150 0000abce"), "+HARBOUR.CHAT Attached"})),
       {}},
      {"a REPLY that names nothing",
       StoredMessage(Header{}, Lines({Kludge("REPLY: nonsense"), "+HARBOUR.CHAT Attached"})),
       {}},
      {"about another area",
       CrashmailAnswer(Header{}, "+HARBOUR.CODE                  Attached"),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a log and marks of its own; otherwise the request answered by one case, or
    // the mark behind its 3.msg, would decide the next.
    TearDown();
    SetUp();
    Sent();
    Put("3.msg", c.message);
    const LookReport report = LookAt();
    EXPECT_EQ(Outcomes(report), c.outcomes);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(report.sysop_lines.empty()) << report.sysop_lines.front();
  }
}

TEST_F(Look, AWrongPasswordAnswersOneRequestAndTellsTheSysop) {
  // The requests are five minutes apart and differ in area and MSGID, so the expected outcome
  // shows which of them the refusal was given to.
  Sent("HARBOUR.CHAT", "21:3/150 00000001", kSentAt);
  Sent("HARBOUR.CODE", "21:3/150 00000002", {2026, 12, 23, 12, 5, 0});
  Header h;
  h.from = "SBBSecho";
  h.subject = "Area Management Request";
  Put("3.msg", StoredMessage(h, Lines({"Invalid Password."})));
  const LookReport report = LookAt();
  // "Invalid Password." names no area, so it goes to the oldest open request. One message settles
  // one request: HARBOUR.CODE stays open.
  EXPECT_EQ(Outcomes(report), std::vector<std::string>{"HARBOUR.CHAT: wrong password"});
  ASSERT_EQ(report.sysop_lines.size(), 1u);
  EXPECT_NE(report.sysop_lines[0].find("HarbourNet: the AreaFix of 21:1/100 answered John "
                                       "Caller's request for HARBOUR.CHAT with \"Invalid "
                                       "Password.\""),
            std::string::npos)
      << report.sysop_lines[0];
  // Beyond quoting the robot, the line tells the sysop which setting the refusal is about.
  EXPECT_NE(report.sysop_lines[0].find("AreaFix password"), std::string::npos);

  // The second request's own answer follows.
  Put("4.msg", StoredMessage(h, Lines({"Invalid Password."})));
  // The bytes are the same as in 3.msg, but under a new number they count as another answer.
  // HARBOUR.CHAT has its outcome by now, so HARBOUR.CODE is the oldest one open.
  EXPECT_EQ(Outcomes(LookAt()), (std::vector<std::string>{"HARBOUR.CHAT: wrong password",
                                                          "HARBOUR.CODE: wrong password"}));
}

// Three requests are open and the answer names one area. HARBOUR.CHAT, though logged first, must
// stay open, unlike with a refusal of the whole request.
TEST_F(Look, EachAreaOfAnAnswerGoesToItsOwnRequest) {
  Sent("HARBOUR.CHAT", "21:3/150 00000001");
  Sent("HARBOUR.CODE", "21:3/150 00000002");
  // Same area and same time as the request before it, so the order in the log is what makes the
  // other one older.
  Sent("HARBOUR.CODE", "21:3/150 00000003");
  Put("3.msg", StoredMessage(Header{}, Lines({"+HARBOUR.CODE                  Unknown area"})));
  LookReport report = LookAt();
  ASSERT_EQ(Outcomes(report), std::vector<std::string>{"HARBOUR.CODE: unknown at the uplink"});
  EXPECT_EQ(report.entries.back().msgid, "21:3/150 00000002");  // the older of the two
  // An outcome's file is the answer's own, where the request's entry has 2.msg.
  EXPECT_EQ(report.entries.back().file, netmail_ + "3.msg");
  EXPECT_EQ(report.entries.back().words, "+HARBOUR.CODE                  Unknown area");
}

// A message that is not whole yet must not be marked as read, or the finished one under the same
// name would be missed.
TEST_F(Look, AMessageBeingWrittenIsReadOnceItIsWhole) {
  Sent();
  const Bytes whole = CrashmailAnswer();
  // A stored message begins with a header of 190 bytes, so this cut leaves a full header and ten
  // bytes of text.
  Put("3.msg", whole.substr(0, 200));  // the tosser is still writing it
  EXPECT_TRUE(Outcomes(LookAt()).empty());
  Put("3.msg", whole);
  EXPECT_EQ(Outcomes(LookAt()), std::vector<std::string>{"HARBOUR.CHAT: linked"});

  // One left unfinished for long was cut short: passed over for good.
  TearDown();
  SetUp();
  Sent();
  // Just the last byte is missing, and that is enough for the message not to count as whole.
  Put("3.msg", whole.substr(0, whole.size() - 1));
  // An hour, set in the simulated machine instead of waited for, tells this file from one the
  // tosser is still writing.
  files().ages[netmail_ + "3.msg"] = 3600;
  EXPECT_TRUE(Outcomes(LookAt()).empty());
}

// Several of these files hold a fitting answer and are ruled out by size or name alone; if one
// were read, the request would come out as linked.
TEST_F(Look, PassesOverGarbageHugeMessagesAndWhatIsNoMessage) {
  Sent();
  Put("3.msg", Bytes(5000, '\xff'));
  Put("4.msg", "short");
  // A fitting answer with 102400 bytes more behind it, so its size is the reason to pass it over.
  Put("5.msg", CrashmailAnswer() + Bytes(100 * 1024, 'x'));
  fs::create_directories(netmail_ + "6.msg");
  // The next two are good answers under names that are not a number with .msg, so neither is a
  // message of this directory.
  Put("x.msg", CrashmailAnswer());
  Put("7.txt", CrashmailAnswer());
  // Five bytes could also be the start of a message being written. The age of an hour settles that
  // it will not grow.
  files().ages[netmail_ + "4.msg"] = 3600;
  EXPECT_TRUE(Outcomes(LookAt()).empty());
  // What it passed over is not read again; the next answer is.
  Put("8.msg", CrashmailAnswer());
  EXPECT_EQ(Outcomes(LookAt()), std::vector<std::string>{"HARBOUR.CHAT: linked"});
}

// The first half checks that an old answer is not used twice, the second that a number used again
// is not mistaken for the message read before.
TEST_F(Look, ReadsOnlyWhatIsNewSinceTheLastLook) {
  Sent("HARBOUR.CHAT", "21:3/150 00000001");
  Put("2.msg", CrashmailAnswer());
  Written("2.msg", std::chrono::hours(1));
  EXPECT_EQ(Outcomes(LookAt()).size(), 1u);
  // A second request for the same area: the old answer, which would suit it
  // as well, is behind the mark.
  Sent("HARBOUR.CHAT", "21:3/150 00000002", {2026, 12, 24, 8, 30, 0});
  EXPECT_EQ(Outcomes(LookAt()).size(), 1u);
  Header request;
  // With the addresses swapped this is the caller's own message to the uplink. It holds the line
  // "+HARBOUR.CHAT" and still must not count as an answer.
  std::swap(request.orig, request.dest);
  request.to = "AREAFIX";
  Put("3.msg",
      StoredMessage(request, Lines({Kludge("MSGID: 21:3/150 00000002"), "+HARBOUR.CHAT", "---"})));
  // Dated a minute back, so the file that takes this name below has a clearly later time of
  // writing, even if the test runs within one tick of the file clock.
  Written("3.msg", std::chrono::minutes(1));
  EXPECT_EQ(Outcomes(LookAt()).size(), 1u);

  // The tosser sent the request and deleted it; the answer takes its number
  // (and maybe its inode).
  fs::remove(netmail_ + "3.msg");
  Put("3.msg",
      CrashmailAnswer(Header{},
                      "+HARBOUR.CHAT                  You are already attached to that area"));
  const auto outcomes = Outcomes(LookAt());
  ASSERT_EQ(outcomes.size(), 2u);
  // The words differ from the first answer's "linked", which proves that the new 3.msg was read
  // and not 2.msg again.
  EXPECT_EQ(outcomes.back(), "HARBOUR.CHAT: already linked");
}

TEST_F(Look, ARequestWithoutAnAnswerForFourteenDaysIsUnansweredUntilOneComes) {
  Sent();
  // Fourteen days from 23 December 12:00:00 end on 6 January 12:00:00. One second earlier the
  // request is still open, and at that very second it is unanswered.
  EXPECT_TRUE(Outcomes(LookAt({2027, 1, 6, 11, 59, 59})).empty());
  EXPECT_EQ(Outcomes(LookAt({2027, 1, 6, 12, 0, 0})),
            std::vector<std::string>{"HARBOUR.CHAT: unanswered"});
  EXPECT_EQ(Outcomes(LookAt({2027, 1, 8, 12, 0, 0})).size(), 1u);  // said once
  Put("3.msg", CrashmailAnswer([] {
        Header h;
        h.date = "08 Jan 27  10:00:00";
        return h;
      }()));
  // "Unanswered" does not close the request: the late answer adds its outcome after it, and both
  // stay in the log.
  EXPECT_EQ(Outcomes(LookAt({2027, 1, 9, 12, 0, 0})),
            (std::vector<std::string>{"HARBOUR.CHAT: unanswered", "HARBOUR.CHAT: linked"}));
}

TEST_F(Look, WithoutAMarkReadsTheMessagesWrittenSinceTheOldestOpenRequest) {
  // A directory of old mail, then the answer; the marks are lost.
  for (int n = 2; n < 40; ++n) {
    Put(std::to_string(n) + ".msg", CrashmailAnswer());
    // Each of these 38 messages would suit the request by its bytes. Only their age of thirty
    // days, against a request 21 hours old at the look, keeps them out.
    files().ages[netmail_ + std::to_string(n) + ".msg"] = 30 * 86400;
  }
  Sent();
  Put("40.msg", CrashmailAnswer());
  // Removing a file that does not exist is no error, so this holds whether or not a marks file has
  // been written by now.
  fs::remove(home_ + RequestLog::kMarksName);
  EXPECT_EQ(Outcomes(LookAt()), std::vector<std::string>{"HARBOUR.CHAT: linked"});
  // An old message would have given the same "linked", so the file name is what shows that the
  // right one was read.
  EXPECT_EQ(LookAt().entries.back().file, netmail_ + "40.msg");
}

TEST_F(Look, DoesNothingWithoutARequestLogAndSaysWhatItPassedOver) {
  Put("2.msg", CrashmailAnswer());
  EXPECT_TRUE(LookAt().entries.empty());
  // A look without a log must leave the directory as it was, so it creates neither file.
  EXPECT_FALSE(fs::exists(home_ + RequestLog::kFileName));
  EXPECT_FALSE(fs::exists(home_ + RequestLog::kMarksName));

  Sent();
  // Appended after a good entry, so the look has to skip one line and still use the request before
  // it.
  std::ofstream(home_ + RequestLog::kFileName, std::ios::app) << "garbage\n";
  std::ofstream(home_ + RequestLog::kMarksName) << "garbage";
  const LookReport report = LookAt();
  // The order is fixed: first the marks, then the log. Neither kind of damage stops the look,
  // which still finds the answer.
  ASSERT_EQ(report.sysop_lines.size(), 2u);
  EXPECT_NE(report.sysop_lines[0].find("ECHOREQ.MRK could not be read"), std::string::npos);
  EXPECT_NE(report.sysop_lines[1].find("1 line(s) of"), std::string::npos);
  EXPECT_EQ(Outcomes(report), std::vector<std::string>{"HARBOUR.CHAT: linked"});
  // Told once: the next look says nothing of the same line.
  EXPECT_TRUE(LookAt().sysop_lines.empty());
}

TEST(NewsFor, TheCallersOutcomesHeWasNotToldOf) {
  const auto entry = [](LogEntry::Kind kind, const char* caller, const char* msgid,
                        const char* outcome) {
    LogEntry e;
    e.kind = kind;
    e.caller = caller;
    e.msgid = msgid;
    e.outcome = outcome;
    // The area repeats the MSGID, so each line of news shows which request it came from.
    e.area = msgid;
    return e;
  };
  using K = LogEntry::Kind;
  // Being told covers one outcome of one request: A's "unanswered" was told, its later "linked"
  // was not. C has the same outcome twice, under two spellings of the name, and must come out
  // once.
  const std::vector<LogEntry> entries = {
      entry(K::kSent, "John Caller", "A", ""),
      entry(K::kOutcome, "John Caller", "A", "unanswered"),
      entry(K::kTold, "John Caller", "A", "unanswered"),
      entry(K::kOutcome, "John Caller", "A", "linked"),
      entry(K::kOutcome, "Jane Doe", "B", "linked"),
      entry(K::kOutcome, "JOHN CALLER", "C", "no access"),
      entry(K::kOutcome, "John Caller", "C", "no access"),
  };
  std::vector<std::string> news;
  for (const LogEntry& e : NewsFor(entries, "john caller"))
    news.push_back(e.area + " " + e.outcome);
  EXPECT_EQ(news, (std::vector<std::string>{"A linked", "C no access"}));
}

}  // namespace
}  // namespace echoreq
