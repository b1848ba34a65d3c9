// Whole calls through the dialogue on the simulated machine, in each of the
// caller's emulations: the caller's bytes are scripted against what the door
// has sent, and the test reads what the caller received.
#include <gtest/gtest.h>

#include <pthread.h>
#include <fstream>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "requests/sim_call.h"

namespace echoreq {
namespace {

// What the caller's terminal shows as text: ANSI sequences and AVATAR codes
// taken out.
std::string Stripped(const std::string& sent) {
  std::string text;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const char c = sent[i];
    if (c == '\x1b' && i + 1 < sent.size() && sent[i + 1] == '[') {
      i += 2;
      while (i < sent.size() && !(sent[i] >= '@' && sent[i] <= '~')) ++i;
    } else if (c == '\x16' && i + 1 < sent.size()) {
      const char code = sent[++i];
      if (code == '\x01') i += 1;
      if (code == '\x08') i += 2;
    } else if (c == '\x19') {
      i += 2;
    } else {
      text += c;
    }
  }
  return text;
}

std::string ListLine(const std::string& name, const std::string& description) {
  return name + std::string(name.size() < 20 ? 20 - name.size() : 0, ' ') + description;
}

// An echo list of `count` lines ECHO01, ECHO02, ...
std::string NumberedList(int count) {
  std::string list;
  for (int n = 1; n <= count; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "ECHO%02d", n);
    list += ListLine(name, "Echo number " + std::to_string(n)) + "\r\n";
  }
  return list;
}

const char* kWelcome = "Hello Jane Doe, welcome to Quorix's AreaFix door v4.1alpha";
const char* kListingPrompt = "Echo name -:- QUIT -:- ENTER to continue: ";

class Dialogue : public ::testing::TestWithParam<const char*> {
 protected:
  Dialogue() : call(GetParam()) {}
  std::string Text() { return Stripped(call.Sent()); }
  int TextCount(const std::string& what) {
    const std::string text = Text();
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Keys typed at the main menu and the network menu: the digit chooses the
  // item in the plain menu and is the item's hotkey in the pointer menu.
  void AtMainMenu(const std::string& key) { call.Caller(key, "Exit to BBS"); }
  void AtNetworkMenu(const std::string& key) { call.Caller(key, "Exit to main menu"); }
  void AtListingPrompt(const std::string& answer) { call.Caller(answer, kListingPrompt); }

  SimCall call;
};

INSTANTIATE_TEST_SUITE_P(
    Emulations, Dialogue, ::testing::Values("0", "1", "2"), [](const auto& info) {
      return std::string(info.param[0] == '0' ? "Ascii" : info.param[0] == '1' ? "Ansi" : "Avatar");
    });

TEST_P(Dialogue, WelcomeMenuAndClosingScreen) {
  call.WriteRecords({call.Network("Fidonet"), call.Network("Zone Net")});
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());
  const std::string text = Text();
  EXPECT_NE(text.find(kWelcome), std::string::npos);
  EXPECT_NE(text.find("1) Exit to BBS"), std::string::npos);
  EXPECT_NE(text.find("2) Fidonet"), std::string::npos);
  EXPECT_NE(text.find("3) Zone Net"), std::string::npos);
  EXPECT_EQ(text.find("Sysop Functions"), std::string::npos);  // level 10, sysop level 100
  const std::string dashes(79, '-');
  EXPECT_NE(text.find(dashes + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("Thank you for using the Quorix Areafix door by Martin Quorin\r\n" + dashes +
                      "\r\n\r\n\r\n"),
            std::string::npos);
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "\r\n";
  EXPECT_NE(call.Sent().find(fifty), std::string::npos);
  if (std::string(GetParam()) == "0") {
    // Plain text: the separator has no colour, centring uses blanks.
    EXPECT_NE(call.Sent().find("\r\n" + dashes + "\r\n"), std::string::npos);
    EXPECT_NE(call.Sent().find("\r" + std::string((80 - 58) / 2, ' ') + kWelcome),
              std::string::npos);
    EXPECT_NE(call.Sent().find("  Your selection: \b \b"), std::string::npos);
  }
}

struct MenuCase {
  const char* name;
  std::vector<std::pair<int, int>> records;  // user and sysop security of each record
  const char* caller_level;
  std::vector<std::string> shown;
  std::vector<std::string> not_shown;
  friend void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }
};

class MainMenuNumbering : public ::testing::TestWithParam<std::tuple<const char*, MenuCase>> {};

TEST_P(MainMenuNumbering, ShowsTheItems) {
  const auto& [emulation, c] = GetParam();
  SimCall call(emulation, c.caller_level);
  std::vector<TestNetwork> networks;
  for (std::size_t i = 0; i < c.records.size(); ++i) {
    TestNetwork n = call.Network("Net" + std::to_string(i + 1));
    n.user_security = static_cast<std::int16_t>(c.records[i].first);
    n.sysop_security = static_cast<std::int16_t>(c.records[i].second);
    networks.push_back(n);
  }
  call.WriteRecords(networks);
  call.Caller("1", "Exit to BBS");
  ASSERT_TRUE(call.Run());
  const std::string text = Stripped(call.Sent());
  for (const auto& item : c.shown) EXPECT_NE(text.find(item), std::string::npos) << item;
  for (const auto& item : c.not_shown) EXPECT_EQ(text.find(item), std::string::npos) << item;
}

std::vector<std::pair<int, int>> Twelve(int ninth_sysop) {
  std::vector<std::pair<int, int>> records(12, {10, 100});
  records[8].second = ninth_sysop;
  return records;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainMenuNumbering,
    ::testing::Combine(
        ::testing::Values("0", "1", "2"),
        ::testing::Values(MenuCase{"ThreeNetworksNoSysop",
                                   {{10, 100}, {10, 100}, {10, 100}},
                                   "10",
                                   {"2) Net1", "3) Net2", "4) Net3"},
                                   {"5) ", "Sysop Functions"}},
                          MenuCase{"OnlyEightRecordsAndTheNinthAllowsTheSysop",
                                   Twelve(5),
                                   "10",
                                   {"9) Net8", "10) Sysop Functions"},
                                   {"Net9", "Net12"}},
                          MenuCase{"TheNinthRecordRefusesTheSysop",
                                   Twelve(100),
                                   "10",
                                   {"9) Net8"},
                                   {"Net9", "Sysop Functions"}},
                          MenuCase{"SysopBelowEveryNetwork",
                                   {{200, 50}, {200, 50}},
                                   "100",
                                   {"1) Exit to BBS", "2) Sysop Functions"},
                                   {"Net1", "Net2"}},
                          // A stored sysop level of 0 (or below) grants the editor to no
                          // remote caller, whatever the caller's level.
                          MenuCase{"SysopLevelZeroGrantsNoRemoteCaller",
                                   {{10, 0}},
                                   "20",
                                   {"2) Net1"},
                                   {"Sysop Functions"}},
                          MenuCase{"NegativeSysopLevelGrantsNoRemoteCaller",
                                   {{10, -5}},
                                   "32000",
                                   {"2) Net1"},
                                   {"Sysop Functions"}},
                          // A hidden record before visible ones: networks keep their record
                          // numbers and the sysop item follows the highest of them.
                          MenuCase{"HiddenRecordFirst",
                                   {{50, 10}, {10, 10}, {10, 10}},
                                   "20",
                                   {"3) Net2", "4) Net3", "5) Sysop Functions"},
                                   {"Net1", "4) Sysop"}})),
    [](const auto& info) {
      return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param);
    });

TEST_P(Dialogue, KeyChoosesTheNetworkByItsNumber) {
  std::vector<TestNetwork> networks{call.Network("Alpha"), call.Network("Beta"),
                                    call.Network("Gamma")};
  call.WriteRecords(networks);
  AtMainMenu("4");
  AtNetworkMenu("1");  // back to the main menu, which reads the file again
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(TextCount("You have selected the Gamma Network."), 1);
  EXPECT_EQ(TextCount(kWelcome), 2);
}

TEST(DialogueMenu, PointerChoosesTheNetworkOnItsLinePastAHiddenRecord) {
  for (const char* emulation : {"1", "2"}) {
    SimCall call(emulation, "20");
    TestNetwork hidden = call.Network("Hidden");
    hidden.user_security = 50;
    call.WriteRecords({hidden, call.Network("Beta"), call.Network("Gamma")});
    // Lines: 1) Exit, 3) Beta, 4) Gamma, 5) Sysop Functions.
    call.Caller("\x1b[B", "<\x1b[D");
    call.Caller("\x1b[B", "<\x1b[D");
    call.Caller("\r", "<\x1b[D");
    call.Caller("1", "Exit to main menu");
    call.Caller("1", "Exit to BBS");
    ASSERT_TRUE(call.Run());
    EXPECT_NE(Stripped(call.Sent()).find("You have selected the Gamma Network."), std::string::npos)
        << emulation;
  }
}

TEST(DialogueMenu, PlainMenuBeepsAtKeysThatNameNoShownItem) {
  SimCall call("0", "20");
  TestNetwork hidden = call.Network("Hidden");
  hidden.user_security = 50;
  call.WriteRecords({hidden, call.Network("Beta")});
  // Lines: 1) Exit, 3) Beta, 4) Sysop Functions.
  for (const char* key : {"x", "0", "2", "9"}) call.Caller(key, "Your selection: ");
  call.Caller("1", "Your selection: ");
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(call.Count("\a"), 4);
  EXPECT_EQ(call.Count(kWelcome), 5);
  EXPECT_EQ(call.Count("You have selected"), 0);
}

TEST(DialogueMenu, WithoutDataFileOnlyTheConsoleGetsTheSysopItem) {
  {
    SimCall call("1", "32000");
    call.Caller("1", "Exit to BBS");
    ASSERT_TRUE(call.Run());
    const std::string text = Stripped(call.Sent());
    EXPECT_NE(text.find("I was not able to locate the data file."), std::string::npos);
    EXPECT_EQ(text.find("Sysop Functions"), std::string::npos);
  }
  {
    SimCall call("2", "32768", /*local=*/true);
    call.machine.keyboard().Type("2", "2) Sysop Functions");
    call.machine.keyboard().Type("Q", "Q) Quit/Exit");
    call.machine.keyboard().Type("1", "Exit to BBS");
    ASSERT_TRUE(call.Run());
    EXPECT_TRUE(call.machine.keyboard().Idle());  // the editor was reached and left
  }
}

TEST(DialogueMenu, TheConsoleKeepsTheSysopItemOfALevelZeroRecord) {
  SimCall call("2", "32768", /*local=*/true);
  TestNetwork network = call.Network("Net1");
  network.sysop_security = 0;
  call.WriteRecords({network});
  call.machine.keyboard().Type("3", "3) Sysop Functions");
  call.machine.keyboard().Type("Q", "Q) Quit/Exit");
  call.machine.keyboard().Type("1", "Exit to BBS");
  ASSERT_TRUE(call.Run());
  EXPECT_TRUE(call.machine.keyboard().Idle());  // the editor was reached and left
}

TEST_P(Dialogue, BrowsingPromptsAfterLines20And41AndAtTheEnd) {
  call.WriteRecords({call.Network("Fidonet")});
  call.WriteFile("fido.lst", NumberedList(45));
  AtMainMenu("2");
  AtNetworkMenu("2");
  for (int i = 0; i < 3; ++i) AtListingPrompt("\r");
  AtNetworkMenu("1");
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());
  const std::string text = Text();
  EXPECT_EQ(TextCount(kListingPrompt), 3);
  for (const char* after : {"Echo number 20\r\n", "Echo number 41\r\n", "Echo number 45\r\n"}) {
    EXPECT_NE(text.find(std::string(after) + kListingPrompt), std::string::npos) << after;
  }
}

TEST_P(Dialogue, QuitAtTheFirstPromptLeavesTheListAndTheNextDisplayStartsAgain) {
  TestNetwork net = call.Network("Fidonet");
  call.WriteRecords({net});
  std::string list = NumberedList(45);
  list.replace(list.find("ECHO07 "), 20, ListLine("X" + std::string(120, 'y'), "").substr(0, 20));
  call.WriteFile("fido.lst", list + std::string(100, 'L') + "\r\n");
  AtMainMenu("2");
  AtNetworkMenu("2");
  AtListingPrompt("quit  \r");
  AtNetworkMenu("2");
  AtListingPrompt("QUIT\r");
  AtNetworkMenu("1");
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(TextCount("Echo number 1\r\n"), 2);
  EXPECT_EQ(TextCount("Echo number 21"), 0);
  EXPECT_EQ(TextCount("You have selected the Fidonet Network."), 3);
}

TEST_P(Dialogue, LongLinesAreCutTo77Characters) {
  call.WriteRecords({call.Network("Fidonet")});
  call.WriteFile("fido.lst", std::string(70, 'a') + std::string(30, 'b') + "\r\n");
  AtMainMenu("2");
  AtNetworkMenu("2");
  AtListingPrompt("\r");
  AtNetworkMenu("1");
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(TextCount(std::string(70, 'a') + std::string(7, 'b') + "\r\n"), 1);
}

TEST_P(Dialogue, KeywordSearchMatchesAtTheStartOfAWord) {
  call.WriteRecords({call.Network("Fidonet")});
  call.WriteFile("fido.lst", ListLine("HAM_RADIO", "Ham radio operators") + "\r\n" +
                                 ListLine("AMATEUR_RADIO", "Licensed operators") + "\r\n" +
                                 ListLine("GAMES", "All about GAMES") + "\r\n" +
                                 ListLine("VIDEOGAMES", "Videogames talk") + "\r\n" + "\r\n" +
                                 ListLine("COMP.LANG", "Computer languages") + "\r\n");
  const std::string ham = "Ham_radio           Ham Radio Operators\r\n";
  struct Search {
    std::string keyword;
    std::string shown;  // empty: not located
  } searches[] = {
      {"ham", ham},
      {"GAMES", "Games               All About Games\r\n"},
      {"radio", ham},  // an underscore starts no word
      {"mat", ""},     // nor does the middle of a word
      {"", ham + "Amateur_radio       Licensed Operators\r\n" +
               "Games               All About Games\r\n" +
               "Videogames          Videogames Talk\r\n" +
               "Comp.Lang           Computer Languages\r\n"},
  };
  AtMainMenu("2");
  for (const Search& s : searches) {
    AtNetworkMenu("3");
    call.Caller(s.keyword + "\r", "partial word: ");
    if (s.shown.empty()) {
      call.Caller(" ", "press a key to continue");
    } else {
      AtListingPrompt("\r");
    }
  }
  AtNetworkMenu("1");
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());

  const std::string text = Text();
  const std::string header = "NAME:               DESCRIPTION:\r\n\r\n";
  std::size_t at = 0;
  for (const Search& s : searches) {
    SCOPED_TRACE("keyword " + s.keyword);
    at = text.find(header, at);
    ASSERT_NE(at, std::string::npos);
    at += header.size();
    const std::size_t end = text.find(std::string(79, '-'), at);
    ASSERT_NE(end, std::string::npos);
    const std::string results = text.substr(at, end - at);
    if (s.shown.empty()) {
      EXPECT_NE(results.find("That search string was not located"), std::string::npos);
      EXPECT_EQ(results.find("Amateur"), std::string::npos);
    } else {
      EXPECT_EQ(results, s.shown);
      // The only prompt follows the results.
      EXPECT_EQ(text.find(kListingPrompt, end), text.find(kListingPrompt, at));
    }
  }
  EXPECT_EQ(TextCount("Pressing  ENTER  will show you the entire list, NON-STOP.\r\n\r\n"), 5);
}

std::string Field(const std::string& message, std::size_t at, std::size_t width) {
  return message.substr(at, width);
}

// The message text area up to its NUL.
std::string Body(const std::string& message) {
  const std::string text = message.substr(190);
  return text.substr(0, text.find('\0'));
}

// The line of the body that carries the request.
std::string RequestLine(const std::string& message) {
  const std::string body = Body(message);
  const auto plus = body.find('+');
  if (plus == std::string::npos || (plus > 0 && body[plus - 1] != '\r')) return body;
  return body.substr(plus, body.find('\r', plus) + 1 - plus);
}

const char* kRefusal = "Sorry but that network is not allowing request at this time.";

TEST_P(Dialogue, RequestThroughTheMenuUsesTheLastAllowanceThenTheGateRefuses) {
  TestNetwork net = call.Network("Fidonet");
  net.allowance = 1;
  call.WriteRecords({net});
  call.WriteFile("fido.lst", ListLine("Comp.Lang", "Computer languages") + "\r\n");
  AtMainMenu("2");
  AtNetworkMenu("4");
  call.Caller("comp.lang\r", "Echo area name to request: ");
  AtMainMenu("2");  // the gate now refuses
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());

  EXPECT_EQ(call.StoredAllowance(1), 0);
  EXPECT_EQ(TextCount("You have selected the Fidonet Network."), 1);
  EXPECT_EQ(TextCount("Please wait while I process your request for COMP.LANG."), 1);
  EXPECT_EQ(TextCount("Checking name"), 1);
  EXPECT_EQ(TextCount("Your request has been processed."), 1);
  EXPECT_EQ(TextCount(kRefusal), 1);
  EXPECT_EQ(TextCount("Please wait while I send a message to the sysop informing him"), 1);
  EXPECT_EQ(TextCount(kWelcome), 3);
  const auto mail = call.Netmail();
  ASSERT_EQ(mail.size(), 2u);
  const std::string request = call.Message(mail[0]);
  const std::string notice = call.Message(mail[1]);
  ASSERT_EQ(request.size(), 590u);
  ASSERT_EQ(notice.size(), 590u);
  EXPECT_EQ(Field(request, 36, 8), std::string("AREAFIX") + '\0');
  EXPECT_EQ(Field(request, 72, 7), std::string("SECRET") + '\0');
  EXPECT_NE(Body(request).find("\r+COMP.LANG\r---\r"), std::string::npos) << Body(request);
  EXPECT_EQ(Field(notice, 36, 6), std::string("SYSOP") + '\0');
}

TEST_P(Dialogue, TwoRequestsFromListingPromptsThenTheThirdIsRefused) {
  TestNetwork net = call.Network("Fidonet");
  net.allowance = 2;
  call.WriteRecords({net});
  call.WriteFile("fido.lst", NumberedList(45));
  AtMainMenu("2");
  AtNetworkMenu("2");
  AtListingPrompt("echo03\r");
  AtListingPrompt("Echo30  \r");
  AtListingPrompt("echo44\r");
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());

  EXPECT_EQ(call.StoredAllowance(1), 0);
  EXPECT_EQ(TextCount("Your request has been processed."), 2);
  EXPECT_EQ(TextCount(kRefusal), 1);
  // The list went on after each request: all 45 lines were shown.
  EXPECT_EQ(TextCount("Echo number 45\r\n"), 1);
  const auto mail = call.Netmail();
  ASSERT_EQ(mail.size(), 3u);
  EXPECT_EQ(RequestLine(call.Message(mail[0])), "+ECHO03\r");
  // Sent with the trailing blanks as typed.
  EXPECT_EQ(RequestLine(call.Message(mail[1])), "+ECHO30  \r");
  EXPECT_EQ(Field(call.Message(mail[2]), 36, 6), std::string("SYSOP") + '\0');
  EXPECT_EQ(TextCount("Please wait while I process your request for ECHO44."), 0);
}

// Another node's caller uses up the allowance while this caller reads the
// list: the stored value decides, so the request is refused, not sent.
TEST_P(Dialogue, AllowanceUsedUpOnAnotherNodeMeanwhileRefusesTheRequest) {
  TestNetwork net = call.Network("Fidonet");
  net.allowance = 2;
  call.WriteRecords({net});
  call.WriteFile("fido.lst", NumberedList(45));
  // The pause after the first request stands for the other node's request.
  call.machine.clock().on_delay = [&](int ticks) {
    if (ticks != 50) return;
    std::fstream file(call.home + "ECHOREQ.DAT", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(177);
    file.put('\0');
  };
  AtMainMenu("2");
  AtNetworkMenu("2");
  AtListingPrompt("echo03\r");
  AtListingPrompt("echo30\r");
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());

  EXPECT_EQ(call.StoredAllowance(1), 0);
  EXPECT_EQ(TextCount("Your request has been processed."), 1);
  EXPECT_EQ(TextCount(kRefusal), 1);
  const auto mail = call.Netmail();
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_EQ(RequestLine(call.Message(mail[0])), "+ECHO03\r");
  EXPECT_EQ(Field(call.Message(mail[1]), 36, 6), std::string("SYSOP") + '\0');
}

TEST_P(Dialogue, RefusedAtTheGateEveryTimeWithANoticeEachTime) {
  TestNetwork net = call.Network("Fidonet");
  net.allowance = 0;
  call.WriteRecords({net});
  AtMainMenu("2");
  AtMainMenu("2");
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(TextCount(kRefusal), 2);
  EXPECT_EQ(TextCount("You have selected"), 0);
  EXPECT_EQ(call.Netmail().size(), 2u);
  EXPECT_EQ(call.StoredAllowance(1), 0);
}

TEST_P(Dialogue, ShortAnswerIsNotAcceptableAndAnUnknownNameSendsNothing) {
  call.WriteRecords({call.Network("Fidonet")});
  call.WriteFile("fido.lst", ListLine("COMP.LANG", "Computer languages") + "\r\n" + "\r\n");
  AtMainMenu("2");
  AtNetworkMenu("4");
  call.Caller("x\r", "Echo area name to request: ");
  AtNetworkMenu("4");
  call.Caller("no.such\r", "Echo area name to request: ");
  AtMainMenu("2");
  AtNetworkMenu("4");
  call.Caller("  \r", "Echo area name to request: ");  // blanks alone name no echo
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(TextCount("Your response is not acceptable"), 1);
  EXPECT_EQ(TextCount("I was not able to locate NO.SUCH\r\n"), 1);
  EXPECT_EQ(TextCount("I was not able to locate   \r\n"), 1);
  EXPECT_TRUE(call.Netmail().empty());
  EXPECT_EQ(call.StoredAllowance(1), 5);
}

TEST_P(Dialogue, NamesMatchOnTheFirst20ColumnsWithoutRegardToCase) {
  call.WriteRecords({call.Network("Fidonet")});
  call.WriteFile("fido.lst", ListLine("Comp.Lang", "Computer languages") + "\r\n" +
                                 "A_VERY_LONG_ECHO_NAME_INDEED Long one\r\n" +
                                 ListLine("AB", "Two letters") + "\r\n");
  AtMainMenu("2");
  AtNetworkMenu("2");
  AtListingPrompt("COMP.LANG\r");
  AtNetworkMenu("2");
  AtListingPrompt("a_very_long_echo_nam\r");
  AtNetworkMenu("2");
  AtListingPrompt("q\r");  // one character: the list goes on, here to its end
  AtNetworkMenu("4");
  call.Caller("ab  \r", "Echo area name to request: ");
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(TextCount("Your request has been processed."), 3);
  const auto mail = call.Netmail();
  ASSERT_EQ(mail.size(), 3u);
  EXPECT_EQ(RequestLine(call.Message(mail[2])), "+AB  \r");
  EXPECT_EQ(call.StoredAllowance(1), 2);
}

TEST_P(Dialogue, HelpFilePagesWithMorePauseAndStop) {
  call.WriteRecords({call.Network("Fidonet")});
  std::string help;
  for (int n = 1; n <= 80; ++n) help += "Help line " + std::to_string(n) + "\r\n";
  call.WriteFile("Echoreq.hlp", help);
  SimLine& line = call.machine.sim_line();
  line.Script("y", " ? ");
  line.Script("p", "Help line 30\r\n");
  line.Script("x", {}, 40);  // ends the pause, then is thrown away
  line.Script("\r", " ? ");
  line.Script("s", "Help line 50\r\n");
  line.Script(" ", "end of file, press a key to continue");
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(TextCount("Press S to Stop or P to Pause\r\n"), 1);
  EXPECT_EQ(TextCount("More Y/N ? "), 2);
  EXPECT_EQ(TextCount("Help line 50\r\n"), 1);
  EXPECT_EQ(TextCount("Help line 51\r\n"), 0);
  EXPECT_EQ(TextCount("Help line 50\r\nend of file, press a key to continue"), 1);
  EXPECT_EQ(TextCount(kWelcome), 1);
}

TEST_P(Dialogue, MissingEchoListIsError53OnBothScreensAndOneLogLine) {
  TestNetwork net = call.Network("Fidonet", "missing.lst");
  call.WriteRecords({net});
  AtMainMenu("2");
  AtNetworkMenu("2");
  ASSERT_TRUE(call.Run());
  const std::string reset = std::string(GetParam()) == "0" ? "" : "\x1b[0m";
  const std::string report =
      "\r\n\r\n\r\n<ERROR><ERROR><ERROR><ERROR><ERROR><ERROR><ERROR>\r\n"
      "Please notify SYSOP: Pgm failure in ECHOREQ.EXE\r\nError 53 in line ";
  const auto at = call.Sent().find(report);
  ASSERT_NE(at, std::string::npos);
  const auto end = call.Sent().find("\r\n", at + report.size());
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(call.Sent().substr(end, 4 + reset.size()), "\r\n" + reset + "\r\n");
  EXPECT_TRUE(call.machine.ScreenContains("Please notify SYSOP: Pgm failure in ECHOREQ.EXE"));
  EXPECT_TRUE(call.machine.ScreenContains("Error 53 in line "));
  const std::string log = call.ReadFile(call.home + "ECHOREQ.ERR");
  EXPECT_EQ(log.rfind("ECHOREQ.EXE ERROR  53  AT LINE  ", 0), 0u) << log;
  EXPECT_NE(log.find("  ON 12-23-2026 AT 12:0"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  // The sysop's line names the numbers, the operation, the path and the reason.
  const std::string number = call.Sent().substr(at + report.size(), end - at - report.size());
  EXPECT_EQ(call.machine.sysop_reports,
            std::vector<std::string>{"error 53 in line " + number + ": open " + call.home +
                                     "missing.lst: No such file or directory"});
}

TEST_P(Dialogue, EchoListWithoutAnyLineIsAnError) {
  call.WriteRecords({call.Network("Fidonet")});
  call.WriteFile("fido.lst", "");
  AtMainMenu("2");
  AtNetworkMenu("2");
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(TextCount("Please notify SYSOP: Pgm failure in ECHOREQ.EXE"), 1);
  EXPECT_NE(call.ReadFile(call.home + "ECHOREQ.ERR").find("ERROR  62  AT LINE"), std::string::npos);
  ASSERT_EQ(call.machine.sysop_reports.size(), 1u);
  EXPECT_TRUE(call.machine.sysop_reports[0].ends_with(": read " + call.home +
                                                      "fido.lst: the echo list holds no line"))
      << call.machine.sysop_reports[0];
}

TEST_P(Dialogue, EchoListsAreReadAsDosReadsText) {
  // CR LF, LF alone and CR alone each end a line; the list ends at its ^Z.
  call.WriteRecords({call.Network("Fidonet")});
  call.WriteFile("fido.lst", ListLine("ECHO01", "Crlf") + "\r\n" + ListLine("ECHO02", "Cr") + "\r" +
                                 ListLine("ECHO03", "Lf") + "\n" + ListLine("ECHO04", "Last") +
                                 "\r\n\x1a" + ListLine("ECHO05", "Beyond the end") + "\r\n");
  AtMainMenu("2");
  AtNetworkMenu("2");
  AtListingPrompt("echo02\r");  // the prompt at the end of the list
  AtNetworkMenu("4");
  call.Caller("echo05\r", "Echo area name to request: ");
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());
  const std::string text = Text();
  for (const char* line : {"ECHO01              Crlf\r\n", "ECHO02              Cr\r\n",
                           "ECHO03              Lf\r\n", "ECHO04              Last\r\n"})
    EXPECT_EQ(TextCount(line), 1) << line;
  EXPECT_EQ(TextCount("ECHO04              Last\r\n" + std::string(kListingPrompt)), 1);
  EXPECT_EQ(TextCount("Beyond the end"), 0);
  EXPECT_EQ(TextCount("Your request has been processed."), 1);
  EXPECT_EQ(TextCount("I was not able to locate ECHO05"), 1);
  EXPECT_EQ(call.Netmail().size(), 1u);
}

TEST_P(Dialogue, HangUpDuringALongReadEndsTheCallThere) {
  // One line of 4 MiB, then the requested name: the name check reads the
  // list block by block and stops at the hang-up; nothing is sent.
  call.WriteRecords({call.Network("Fidonet")});
  call.WriteFile("fido.lst", ListLine("ECHO01", std::string(4 << 20, 'x')) + "\r\n" +
                                 ListLine("ECHO02", "The one asked for") + "\r\n");
  AtMainMenu("2");
  AtNetworkMenu("4");
  call.Caller("echo02\r", "Echo area name to request: ");
  call.machine.sim_line().DropCarrier("Checking name");
  ASSERT_TRUE(call.Run());
  EXPECT_TRUE(call.machine.sim_line().Closed());
  EXPECT_EQ(call.Netmail(), std::vector<std::string>{});
  EXPECT_EQ(call.StoredAllowance(1), 5);
  EXPECT_FALSE(call.machine.ScreenContains("I was not able to locate"));
  EXPECT_FALSE(call.machine.ScreenContains("Your request has been processed."));
}

TEST_P(Dialogue, HelpFileEndsAtCtrlZAndSendsLongLinesWhole) {
  call.WriteRecords({call.Network("Fidonet")});
  // A picture line longer than a piece, with colour codes throughout; a
  // SAUCE record after the ^Z.
  std::string picture;
  while (picture.size() < 10000) picture += "\x1b[1;3" + std::to_string(picture.size() % 8) + "m#";
  call.WriteFile("Echoreq.hlp", "First\rSecond\n" + picture + "\r\nLast\r\n\x1a" + "SAUCE00" +
                                    std::string(121, ' '));
  call.Caller(" ", "end of file, press a key to continue");
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(call.Count("Press S to Stop or P to Pause\r\n\r\nFirst\r\nSecond\r\n" + picture +
                       "\r\nLast\r\nend of file, press a key to continue"),
            1);
  EXPECT_EQ(call.Count("SAUCE"), 0);
}

TEST_P(Dialogue, HangUpDuringAHugeHelpFileEndsTheCallThere) {
  call.WriteRecords({call.Network("Fidonet")});
  call.WriteFile("Echoreq.hlp", std::string(4 << 20, 'x') + "\r\nLast\r\n");
  call.machine.sim_line().DropCarrier("Press S to Stop or P to Pause");
  ASSERT_TRUE(call.Run());
  EXPECT_TRUE(call.machine.sim_line().Closed());
  EXPECT_FALSE(call.machine.ScreenContains(std::string(80, 'x')));
  EXPECT_FALSE(call.machine.ScreenContains(kWelcome));
}

TEST(DialogueStack, GoingBackAndForthDoesNotGrowTheStack) {
  SimCall call("0");
  call.WriteRecords({call.Network("Fidonet")});
  constexpr int kRounds = 3000;
  for (int i = 0; i < kRounds; ++i) {
    call.Caller("2", "Your selection: ");
    call.Caller("1", "Your selection: ");
  }
  call.Caller("1", "Your selection: ");
  // The call runs on a thread with a 1 MiB stack: screens that called each
  // other would need thousands of nested frames and overflow it.
  struct Job {
    SimCall* call;
    bool ended = false;
  } job{&call};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* j = static_cast<Job*>(arg);
                  j->ended = j->call->Run();
                  return nullptr;
                },
                &job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(job.ended);
  EXPECT_EQ(call.Count("You have selected the Fidonet Network."), kRounds);
}

}  // namespace
}  // namespace echoreq
