// The caller's news screen on the simulated machine: what became of his
// requests, once, before the main menu is first drawn; read through the
// caller's own terminal (caller_screen.h).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "requests/answer_fixture.h"
#include "requests/caller_screen.h"
#include "requests/request_log.h"
#include "requests/sim_call.h"

namespace echoreq {
namespace {

using namespace testing_answers;

const std::string kDashes(79, '-');

class News : public ::testing::TestWithParam<const char*> {
 protected:
  News() : call(GetParam()) {
    network = call.Network("HarbourNet");
    network.uplink[0] = 21, network.uplink[1] = 1, network.uplink[2] = 100;
    network.own[0] = 21, network.own[1] = 3, network.own[2] = 150;
    call.WriteRecords({network});
  }
  bool Ascii() const { return std::string(GetParam()) == "0"; }
  bool Avatar() const { return std::string(GetParam()) == "2"; }

  // A request of `caller` in the log, and its outcome when one is given.
  void Logged(const std::string& area, const std::string& msgid, const std::string& outcome,
              const std::string& caller = "Jane Doe") {
    RequestLog log(call.machine.files(), call.machine.processes(), call.home);
    LogEntry e;
    e.kind = LogEntry::Kind::kSent;
    e.when = {2026, 12, 20, 10, 0, 0};
    e.caller = caller;
    e.network = "HarbourNet";
    e.uplink = "21:1/100";
    e.area = area;
    e.msgid = msgid;
    log.Append(e);
    if (outcome.empty()) return;
    e.kind = LogEntry::Kind::kOutcome;
    e.when = {2026, 12, 22, 8, 0, 0};
    e.outcome = outcome;
    e.words = "+" + area + " Attached";
    log.Append(e);
  }
  // The call: a key at the news screen when there is one, then the exit.
  void Run(bool news) {
    if (news) call.Caller(" ", "press a key to continue");
    call.Caller("1", "Exit to BBS");
    ASSERT_TRUE(call.Run());
  }
  // The screen that showed the news, as it stood when it was cleared.
  std::vector<std::string> NewsScreen() {
    CallerScreen screen(Avatar());
    screen.Feed(call.Sent());
    for (const auto& rows : screen.ClearedScreens()) {
      if (rows.size() > 3 && rows[3].ends_with("News of your echo requests")) return rows;
    }
    return {};
  }
  std::string Row(const std::string& area, const std::string& outcome) {
    std::string row = area;
    row.resize(21, ' ');
    row += "HarbourNet ";
    row += outcome;
    row.resize(21 + 11 + 37, ' ');
    return row + "22 Dec 26";
  }

  SimCall call;
  TestNetwork network;
};

INSTANTIATE_TEST_SUITE_P(Emulations, News, ::testing::Values("0", "1", "2"), [](const auto& info) {
  return std::string(info.param[0] == '0' ? "Ascii" : info.param[0] == '1' ? "Ansi" : "Avatar");
});

TEST_P(News, OneLineForEachAnsweredRequestThenTheMainMenu) {
  Logged("HARBOUR.CHAT", "21:3/150 00000001", "linked");
  Logged("HARBOUR.NOPE", "21:3/150 00000002", "unknown at the uplink");
  Logged("HARBOUR.WAIT", "21:3/150 00000003", "");  // still open
  Logged("HARBOUR.CODE", "21:3/150 00000004", "linked", "Joe Other");
  Run(true);
  const auto screen = NewsScreen();
  ASSERT_EQ(screen.size(), 25u);
  const std::string title = std::string(Ascii() ? 27 : 26, ' ') + "News of your echo requests";
  EXPECT_EQ(std::vector<std::string>(screen.begin(), screen.begin() + 10),
            (std::vector<std::string>{"", "", kDashes, title, kDashes,
                                      "Echo area            Network    Outcome                   "
                                      "           Date",
                                      Row("HARBOUR.CHAT", "linked"),
                                      Row("HARBOUR.NOPE", "unknown at the uplink"), kDashes,
                                      "press a key to continue"}));
  // Then the main menu, as every call starts it.
  EXPECT_NE(call.Sent().find("Hello Jane Doe, welcome"), std::string::npos);
  // Colours for ANSI and AVATAR callers (the outcome green or red), none in
  // plain ASCII.
  const std::string& sent = call.Sent();
  const std::string news = sent.substr(0, sent.find("press a key to continue"));
  if (Ascii()) {
    EXPECT_EQ(news.find('\x1b'), std::string::npos);
  } else {
    EXPECT_NE(news.find("\x1b[32mlinked"), std::string::npos);
    EXPECT_NE(news.find("\x1b[31munknown at the uplink"), std::string::npos);
  }

  // The next call shows nothing again.
  SimCall next(GetParam());
  next.home = call.home;
  next.Caller("1", "Exit to BBS");
  ASSERT_TRUE(next.Run());
  EXPECT_EQ(next.Sent().find("News of your echo requests"), std::string::npos);
}

TEST_P(News, ACallerWithoutNewsSeesWhatHeSawBefore) {
  // Without a log.
  Run(false);
  const std::string without = call.Sent();
  // With a log that holds news for others only, and requests of his still open.
  SimCall other(GetParam());
  other.home = call.home;
  Logged("HARBOUR.CODE", "21:3/150 00000004", "linked", "Joe Other");
  Logged("HARBOUR.WAIT", "21:3/150 00000005", "");
  other.Caller("1", "Exit to BBS");
  ASSERT_TRUE(other.Run());
  EXPECT_EQ(other.Sent(), without);
}

TEST_P(News, ComesAfterTheHelpFileAndBeforeTheMainMenu) {
  call.WriteFile("Echoreq.hlp", "The help.\r\n");
  Logged("HARBOUR.CHAT", "21:3/150 00000001", "linked");
  call.Caller(" ", "end of file, press a key to continue");
  Run(true);
  const std::string& sent = call.Sent();
  const auto help = sent.find("The help.");
  const auto news = sent.find("News of your echo requests");
  const auto menu = sent.find("Exit to BBS");
  ASSERT_NE(help, std::string::npos);
  ASSERT_NE(news, std::string::npos);
  EXPECT_LT(help, news);
  EXPECT_LT(news, menu);
  // Told: the log says so.
  const auto contents = RequestLog::ReadOnly(call.machine.files(), call.home);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->entries.back().kind, LogEntry::Kind::kTold);
  EXPECT_EQ(contents->entries.back().msgid, "21:3/150 00000001");
  EXPECT_EQ(contents->entries.back().outcome, "linked");
}

// What a call writes into the log: the request with the MSGID its message
// carries, and the refusal of a network whose allowance it used up.
TEST(RequestLogOfACall, HoldsTheRequestAndTheRefusal) {
  SimCall call("1");
  TestNetwork network = call.Network("HarbourNet");
  network.own[0] = 21, network.own[1] = 3, network.own[2] = 150, network.own[3] = 2;
  network.allowance = 1;
  call.WriteRecords({network});
  call.WriteFile("fido.lst", "HARBOUR.CHAT        Chat\r\n");
  call.Caller("2", "Exit to BBS");
  call.Caller("4", "Exit to main menu");
  call.Caller("harbour.chat\r", "Echo area name to request: ");
  call.Caller("2", "Exit to BBS");
  call.Caller("1", "Exit to BBS");
  ASSERT_TRUE(call.Run());

  const auto contents = RequestLog::ReadOnly(call.machine.files(), call.home);
  ASSERT_TRUE(contents);
  ASSERT_EQ(contents->entries.size(), 2u);
  const LogEntry& sent = contents->entries[0];
  EXPECT_EQ(sent.kind, LogEntry::Kind::kSent);
  EXPECT_EQ(sent.caller, "Jane Doe");
  EXPECT_EQ(sent.network, "HarbourNet");
  EXPECT_EQ(sent.uplink, "2:280/5");
  EXPECT_EQ(sent.area, "HARBOUR.CHAT");
  EXPECT_EQ(sent.file, call.home + "netmail/2.msg");
  ASSERT_EQ(sent.msgid.size(), std::string("21:3/150.2 ").size() + 8);
  EXPECT_TRUE(sent.msgid.starts_with("21:3/150.2 ")) << sent.msgid;
  const std::string message = call.Message("2.msg");
  EXPECT_EQ(message.substr(190, sent.msgid.size() + 9), Kludge("MSGID: " + sent.msgid) + "\r");
  const LogEntry& refused = contents->entries[1];
  EXPECT_EQ(refused.kind, LogEntry::Kind::kRefused);
  EXPECT_EQ(refused.area, "-");
  EXPECT_EQ(refused.outcome, "allowance used up");
  EXPECT_EQ(contents->passed_over, 0);
}

}  // namespace
}  // namespace echoreq
