// Whole calls through the dialogue on the simulated machine, in each of the
// caller's emulations: the caller's bytes are scripted against what the door
// has sent, and the test reads what the caller received through a terminal
// of its own, row by row where the caller sees it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <fstream>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "requests/caller_screen.h"
#include "requests/sim_call.h"

namespace echoreq {
namespace {

// What the caller saw: the bytes the caller received, read in order through
// the caller's own terminal (caller_screen.h).
class CallerView {
 public:
  CallerView(const std::string& received, bool avatar) : received_(received), screen_(avatar) {}
  // Reads on through the next `text` as the door sent it; false when it
  // never came.
  bool Through(std::string_view text) {
    const std::size_t at = received_.find(text, read_);
    if (at == std::string::npos) return false;
    ReadTo(at + text.size());
    return true;
  }
  void ReadTo(std::size_t end) {
    if (end > read_) screen_.Feed(std::string_view(received_).substr(read_, end - read_));
    read_ = std::max(read_, end);
  }
  void ReadAll() { ReadTo(received_.size()); }
  const CallerScreen& screen() const { return screen_; }
  std::vector<std::string> Rows(int from, int to) const { return screen_.Rows(from, to); }
  std::string Row(int r) const { return screen_.Row(r); }
  // Every screen the caller was shown, as it stood when it was cleared,
  // then the last one; screens left empty are not counted.
  std::vector<std::vector<std::string>> Screens() {
    ReadAll();
    std::vector<std::vector<std::string>> screens;
    auto all = screen_.ClearedScreens();
    all.push_back(screen_.AllRows());
    for (auto& screen : all) {
      if (std::any_of(screen.begin(), screen.end(), [](const auto& row) { return !row.empty(); }))
        screens.push_back(std::move(screen));
    }
    return screens;
  }

 private:
  const std::string& received_;
  std::size_t read_ = 0;
  CallerScreen screen_;
};

bool IsAscii(const std::string& emulation) {
  return emulation == "0";
}

// A centred line as the caller's screen shows it: the text from column
// (80 - length) / 2, one column further right for plain ASCII, which is
// centred with blanks after a CR rather than moved to.
std::string CentredRow(const std::string& emulation, const std::string& text) {
  const std::size_t column = (80 - text.size()) / 2;
  const std::string row(IsAscii(emulation) ? column : column - 1, ' ');
  const std::string shown = row + text;
  return shown.substr(0, shown.find_last_not_of(' ') + 1);
}

// The menu items on a screen, in order: the plain list's lines, or the
// lines inside the pointer menu's frame with the pointers taken off.
std::vector<std::string> MenuItems(const std::vector<std::string>& rows) {
  const auto trim = [](std::string text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
  };
  std::vector<std::string> items;
  for (const std::string& row : rows) {
    std::string text = row;
    const auto left = row.find('\xB3');
    const auto right = row.rfind('\xB3');
    if (left != std::string::npos && right > left) text = row.substr(left + 1, right - left - 1);
    text = trim(text);
    if (text.starts_with(">")) text = trim(text.substr(1));
    if (text.ends_with("<")) text = trim(text.substr(0, text.size() - 1));
    const auto close = text.find(") ");
    if (close != std::string::npos && close > 0 &&
        std::all_of(text.begin(), text.begin() + static_cast<long>(close),
                    [](char c) { return c >= '0' && c <= '9'; }))
      items.push_back(text);
  }
  return items;
}

std::string Dashes() {
  return std::string(79, '-');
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
// The listing prompt's row with the answer typed into it.
std::string PromptRow(const std::string& typed = "") {
  const std::string row = "Echo name -:- QUIT -:- ENTER to continue: " + typed;
  return row.substr(0, row.find_last_not_of(' ') + 1);
}
// Row n of a numbered list.
std::string ListRow(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "ECHO%02d", n);
  return ListLine(name, "Echo number " + std::to_string(n));
}
std::vector<std::string> ListRows(int from, int to) {
  std::vector<std::string> rows;
  for (int n = from; n <= to; ++n) rows.push_back(ListRow(n));
  return rows;
}
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> rows;
  for (const auto& part : parts) rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}
std::vector<std::string> Blank(int rows) {
  return std::vector<std::string>(static_cast<std::size_t>(rows), "");
}

class Dialogue : public ::testing::TestWithParam<const char*> {
 protected:
  Dialogue() : call(GetParam()) {
    call.machine.clock().on_delay = [this](int ticks) {
      pauses_.push_back({ticks, call.Sent().size()});
      if (on_delay) on_delay(ticks);
    };
  }
  bool Avatar() const { return std::string(GetParam()) == "2"; }
  std::string Centred(const std::string& text) const { return CentredRow(GetParam(), text); }
  CallerView View() { return CallerView(call.Sent(), Avatar()); }
  // The caller's screen during the nth pause of `ticks` (from 1).
  std::vector<std::string> AtPause(int ticks, int nth = 1) {
    for (const auto& [length, at] : pauses_) {
      if (length == ticks && --nth == 0) {
        CallerView view = View();
        view.ReadTo(at);
        return view.screen().AllRows();
      }
    }
    ADD_FAILURE() << "no such pause of " << ticks << " ticks";
    return {};
  }
  int Pauses(int ticks) const {
    return static_cast<int>(std::count_if(pauses_.begin(), pauses_.end(),
                                          [&](const auto& p) { return p.first == ticks; }));
  }
  // The screens the caller was shown whose rows from `first` on are `rows`.
  int ScreensShowing(int first, const std::vector<std::string>& rows) {
    int n = 0;
    for (const auto& screen : View().Screens()) {
      const auto from = screen.begin() + (first - 1);
      if (screen.end() - from >= static_cast<long>(rows.size()) &&
          std::equal(rows.begin(), rows.end(), from))
        ++n;
    }
    return n;
  }
  // The screen that shows the request of `typed` from the menu, with what
  // came of it (`outcome`).
  std::vector<std::string> RequestScreen(const std::string& typed, const std::string& outcome) {
    const std::string upper = [&] {
      std::string u = typed;
      for (char& c : u) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
      return u;
    }();
    std::string prompt = "Echo area name to request: " + upper;
    prompt = prompt.substr(0, prompt.find_last_not_of(' ') + 1);
    return Joined(
        {Blank(2),
         {prompt, Dashes(), Centred("Please wait while I process your request for " + upper + "."),
          Dashes(), Centred("Checking name"), Dashes(), Centred(outcome), Dashes()},
         Blank(15)});
  }
  std::vector<std::string> RefusalRows() const {
    return {"",
            "",
            Dashes(),
            Centred("Sorry but that network is not allowing request at this time."),
            Dashes(),
            Centred("Please wait while I send a message to the sysop informing him"),
            Centred("of this matter."),
            Dashes()};
  }
  // Keys typed at the main menu and the network menu: the digit chooses the
  // item in the plain menu and is the item's hotkey in the pointer menu.
  void AtMainMenu(const std::string& key) { call.Caller(key, "Exit to BBS"); }
  void AtNetworkMenu(const std::string& key) { call.Caller(key, "Exit to main menu"); }
  void AtListingPrompt(const std::string& answer) { call.Caller(answer, kListingPrompt); }

  SimCall call;
  std::function<void(int)> on_delay;

 private:
  std::vector<std::pair<int, std::size_t>> pauses_;
};

INSTANTIATE_TEST_SUITE_P(
    Emulations, Dialogue, ::testing::Values("0", "1", "2"), [](const auto& info) {
      return std::string(info.param[0] == '0' ? "Ascii" : info.param[0] == '1' ? "Ansi" : "Avatar");
    });

// The main menu's pointer box for the items of the welcome test.
std::vector<std::string> PointerMenuRows() {
  const std::string frame(29, ' ');
  const std::string shadow = "\xDB\xDB";
  const std::string bar = "\xB3";
  return {frame + "\xD5\xCD" + "Main menu" + std::string(10, '\xCD') + "\xB8",
          frame + bar + std::string(20, ' ') + bar + shadow,
          frame + bar + " > 1) Exit to BBS < " + bar + shadow,
          frame + bar + "   2) Fidonet       " + bar + shadow,
          frame + bar + "   3) Zone Net      " + bar + shadow,
          frame + bar + std::string(20, ' ') + bar + shadow,
          frame + "\xD4" + std::string(20, '\xCD') + "\xBE" + shadow,
          std::string(31, ' ') + std::string(22, '\xDB')};
}

TEST_P(Dialogue, WelcomeMenuAndClosingScreen) {
  call.WriteRecords({call.Network("Fidonet"), call.Network("Zone Net")});
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());

  CallerView view = View();
  if (IsAscii(GetParam())) {
    ASSERT_TRUE(view.Through("Your selection: "));
    EXPECT_EQ(view.screen().AllRows(),
              Joined({{Centred(kWelcome), "  1) Exit to BBS", "  2) Fidonet", "  3) Zone Net", "",
                       "  Your selection:"},
                      Blank(19)}));
    // Plain text: the separator has no colour.
    EXPECT_NE(call.Sent().find("\r\n" + Dashes() + "\r\n"), std::string::npos);
  } else {
    ASSERT_TRUE(view.Through("<\x1b[D"));
    EXPECT_EQ(view.screen().AllRows(),
              Joined({{Centred(kWelcome)}, Blank(3), PointerMenuRows(), Blank(13)}));
  }
  EXPECT_EQ(MenuItems(view.screen().AllRows()),
            (std::vector<std::string>{"1) Exit to BBS", "2) Fidonet", "3) Zone Net"}));

  // The closing screen while it pauses, then fifty new lines leave the
  // caller's screen empty.
  EXPECT_EQ(AtPause(28), Joined({Blank(2),
                                 {Dashes(),
                                  Centred("Thank you for using the Quorix Areafix door by "
                                          "Martin Quorin"),
                                  Dashes()},
                                 Blank(20)}));
  view.ReadAll();
  EXPECT_EQ(view.screen().AllRows(), Blank(25));
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "\r\n";
  EXPECT_NE(call.Sent().find(fifty), std::string::npos);
  if (IsAscii(GetParam())) {
    // The prompt was wiped off once the key was read.
    EXPECT_EQ(view.Screens().at(0).at(5), "");
  }
}

struct MenuCase {
  const char* name;
  std::vector<std::pair<int, int>> records;  // user and sysop security of each record
  std::int64_t caller_level;
  std::vector<std::string> items;  // the menu as shown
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
  CallerView view(call.Sent(), std::string(emulation) == "2");
  ASSERT_TRUE(view.Through(IsAscii(emulation) ? "Your selection: " : "<\x1b[D"));
  EXPECT_EQ(MenuItems(view.screen().AllRows()), c.items);
}

std::vector<std::pair<int, int>> Twelve(int ninth_sysop) {
  std::vector<std::pair<int, int>> records(12, {10, 100});
  records[8].second = ninth_sysop;
  return records;
}

std::vector<std::string> ExitAndNetworks(int last) {
  std::vector<std::string> items{"1) Exit to BBS"};
  for (int n = 1; n <= last; ++n)
    items.push_back(std::to_string(n + 1) + ") Net" + std::to_string(n));
  return items;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainMenuNumbering,
    ::testing::Combine(
        ::testing::Values("0", "1", "2"),
        ::testing::Values(
            MenuCase{
                "ThreeNetworksNoSysop", {{10, 100}, {10, 100}, {10, 100}}, 10, ExitAndNetworks(3)},
            MenuCase{"OnlyEightRecordsAndTheNinthAllowsTheSysop", Twelve(5), 10,
                     Joined({ExitAndNetworks(8), {"10) Sysop Functions"}})},
            MenuCase{"TheNinthRecordRefusesTheSysop", Twelve(100), 10, ExitAndNetworks(8)},
            MenuCase{"SysopBelowEveryNetwork",
                     {{200, 50}, {200, 50}},
                     100,
                     {"1) Exit to BBS", "2) Sysop Functions"}},
            // A stored sysop level of 0 (or below) grants the editor to no
            // remote caller, whatever the caller's level.
            MenuCase{"SysopLevelZeroGrantsNoRemoteCaller", {{10, 0}}, 20, ExitAndNetworks(1)},
            MenuCase{
                "NegativeSysopLevelGrantsNoRemoteCaller", {{10, -5}}, 32000, ExitAndNetworks(1)},
            // A hidden record before visible ones: networks keep their record
            // numbers and the sysop item follows the highest of them.
            MenuCase{"HiddenRecordFirst",
                     {{50, 10}, {10, 10}, {10, 10}},
                     20,
                     {"1) Exit to BBS", "3) Net2", "4) Net3", "5) Sysop Functions"}})),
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
  EXPECT_EQ(ScreensShowing(1, {Centred("You have selected the Gamma Network.")}), 1);
  EXPECT_EQ(ScreensShowing(1, {Centred("You have selected the Alpha Network.")}), 0);
  EXPECT_EQ(ScreensShowing(1, {Centred(kWelcome)}), 2);
}

TEST(DialogueMenu, PointerChoosesTheNetworkOnItsLinePastAHiddenRecord) {
  for (const char* emulation : {"1", "2"}) {
    SimCall call(emulation, 20);
    TestNetwork hidden = call.Network("Hidden");
    hidden.user_security = 50;
    call.WriteRecords({hidden, call.Network("Beta"), call.Network("Gamma")});
    // Lines: 1) Exit, 3) Beta, 4) Gamma.
    call.Caller("\x1b[B", "<\x1b[D");
    call.Caller("\x1b[B", "<\x1b[D");
    call.Caller("\r", "<\x1b[D");
    call.Caller("1", "Exit to main menu");
    call.Caller("1", "Exit to BBS");
    ASSERT_TRUE(call.Run());
    CallerView view(call.Sent(), std::string(emulation) == "2");
    ASSERT_TRUE(view.Through("Exit to main menu"));
    EXPECT_EQ(view.Row(1), CentredRow(emulation, "You have selected the Gamma Network."))
        << emulation;
  }
}

TEST(DialogueMenu, PlainMenuBeepsAtKeysThatNameNoShownItem) {
  SimCall call("0", 20);
  TestNetwork hidden = call.Network("Hidden");
  hidden.user_security = 50;
  call.WriteRecords({hidden, call.Network("Beta")});
  // Lines: 1) Exit, 3) Beta (no sysop item: Beta asks level 100).
  for (const char* key : {"x", "0", "2", "9"}) call.Caller(key, "Your selection: ");
  call.Caller("1", "Your selection: ");
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(call.Count("\a"), 4);
  CallerView view(call.Sent(), false);
  const auto screens = view.Screens();
  const std::vector<std::string> menu{
      CentredRow("0", kWelcome), "  1) Exit to BBS", "  3) Beta", "", "", ""};
  // Five main menus, the prompt wiped after each key (the closing screen
  // scrolls away).
  ASSERT_EQ(screens.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(std::vector<std::string>(screens[i].begin(), screens[i].begin() + 6), menu) << i;
}

TEST(DialogueMenu, WithoutDataFileOnlyTheConsoleGetsTheSysopItem) {
  {
    SimCall call("1", 32000);
    call.Caller("1", "Exit to BBS");
    ASSERT_TRUE(call.Run());
    CallerView view(call.Sent(), false);
    ASSERT_TRUE(view.Through("<\x1b[D"));
    EXPECT_EQ(view.Row(2), CentredRow("1", "I was not able to locate the data file."));
    EXPECT_EQ(MenuItems(view.screen().AllRows()), std::vector<std::string>{"1) Exit to BBS"});
  }
  {
    SimCall call("2", 32768, /*local=*/true);
    call.machine.keyboard().Type("2", "2) Sysop Functions");
    call.machine.keyboard().Type("Q", "Q) Quit/Exit");
    call.machine.keyboard().Type("1", "Exit to BBS");
    ASSERT_TRUE(call.Run());
    EXPECT_TRUE(call.machine.keyboard().Idle());  // the editor was reached and left
  }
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

  CallerView view = View();
  ASSERT_TRUE(view.Through(kListingPrompt));
  EXPECT_EQ(view.screen().AllRows(), Joined({ListRows(1, 20), {PromptRow()}, Blank(4)}));
  // Each Enter goes on below the prompt; the screen scrolls.
  ASSERT_TRUE(view.Through(kListingPrompt));
  EXPECT_EQ(view.screen().AllRows(),
            Joined({ListRows(19, 20), {PromptRow()}, ListRows(21, 41), {PromptRow()}}));
  ASSERT_TRUE(view.Through(kListingPrompt));
  EXPECT_EQ(view.screen().AllRows(),
            Joined({ListRows(23, 41), {PromptRow()}, ListRows(42, 45), {PromptRow()}}));
  EXPECT_FALSE(view.Through(kListingPrompt));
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

  std::vector<std::string> first_page = ListRows(1, 20);
  first_page[6] = "X" + std::string(19, 'y') + "Echo number 7";
  CallerView view = View();
  for (const char* typed : {"QUIT", "QUIT"}) {
    ASSERT_TRUE(view.Through(kListingPrompt));
    EXPECT_EQ(view.Rows(1, 20), first_page);
    // The network menu follows at once: the list as it was left.
    ASSERT_TRUE(view.Through("Exit to main menu"));
    EXPECT_EQ(view.screen().ClearedScreens().back(),
              Joined({first_page, {PromptRow(typed)}, Blank(4)}));
    EXPECT_EQ(view.Row(1), Centred("You have selected the Fidonet Network."));
  }
  EXPECT_EQ(ScreensShowing(1, {Centred("You have selected the Fidonet Network.")}), 3);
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
  CallerView view = View();
  ASSERT_TRUE(view.Through(kListingPrompt));
  EXPECT_EQ(view.Rows(1, 3), (std::vector<std::string>{std::string(70, 'a') + std::string(7, 'b'),
                                                       PromptRow(), ""}));
}

TEST_P(Dialogue, KeywordSearchMatchesAtTheStartOfAWord) {
  call.WriteRecords({call.Network("Fidonet")});
  call.WriteFile("fido.lst", ListLine("HAM_RADIO", "Ham radio operators") + "\r\n" +
                                 ListLine("AMATEUR_RADIO", "Licensed operators") + "\r\n" +
                                 ListLine("GAMES", "All about GAMES") + "\r\n" +
                                 ListLine("VIDEOGAMES", "Videogames talk") + "\r\n" + "\r\n" +
                                 ListLine("COMP.LANG", "Computer languages") + "\r\n");
  const std::string ham = "Ham_radio           Ham Radio Operators";
  const std::string games = "Games               All About Games";
  struct Search {
    std::string keyword;
    std::vector<std::string> shown;  // empty: not located
  } searches[] = {
      {"ham", {ham}},
      {"GAMES", {games}},
      {"radio", {ham}},  // an underscore starts no word
      {"mat", {}},       // nor does the middle of a word
      {"",
       {ham, "Amateur_radio       Licensed Operators", games, "Videogames          Videogames Talk",
        "Comp.Lang           Computer Languages"}},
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

  CallerView view = View();
  for (const Search& s : searches) {
    SCOPED_TRACE("keyword " + s.keyword);
    std::string typed = s.keyword;
    for (char& c : typed) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    const std::vector<std::string> top{
        "",
        "",
        "Pressing  ENTER  will show you the entire list, NON-STOP.",
        "",
        typed.empty() ? "KEYWORD/partial word:" : "KEYWORD/partial word: " + typed,
        "",
        Dashes(),
        "NAME:               DESCRIPTION:",
        ""};
    std::vector<std::string> rest;
    if (s.shown.empty()) {
      ASSERT_TRUE(view.Through("press a key to continue"));
      rest = {Centred("That search string was not located"), "", Dashes(),
              "press a key to continue"};
    } else {
      ASSERT_TRUE(view.Through(kListingPrompt));
      rest = Joined({s.shown, {Dashes(), PromptRow()}});
    }
    const int used = static_cast<int>(top.size() + rest.size());
    EXPECT_EQ(view.screen().AllRows(), Joined({top, rest, Blank(25 - used)}));
  }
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

// A 16-bit field of the message header.
int Word(const std::string& message, std::size_t at) {
  return static_cast<unsigned char>(message.at(at)) | static_cast<unsigned char>(message.at(at + 1))
                                                          << 8;
}

// Where nobody sees the local screen (the Linux machine without a console)
// its cells are not kept. The caller must get the same bytes either way:
// what the door sends reads the interpreter's colour and cursor, which it
// keeps itself, never the cells. The call goes through the pointer menus,
// a listing with a request at its prompt, searches that find lines and
// one that finds none.
TEST_P(Dialogue, TheCallerGetsTheSameWhetherTheLocalScreenIsKeptOrNot) {
  std::string sent[2];
  for (const bool kept : {false, true}) {
    SimCall run(GetParam());
    run.WriteRecords({run.Network("Fidonet")});
    run.WriteFile("fido.lst", NumberedList(45));
    run.machine.video().KeepCells(kept);
    run.Caller("2", "Exit to BBS");
    run.Caller("2", "Exit to main menu");
    run.Caller("echo03\r", kListingPrompt);
    run.Caller("QUIT\r", kListingPrompt);
    run.Caller("3", "Exit to main menu");
    run.Caller("echo1\r", "partial word: ");
    run.Caller("\r", kListingPrompt);
    run.Caller("3", "Exit to main menu");
    run.Caller("zzz\r", "partial word: ");
    run.Caller(" ", "press a key to continue");
    run.Caller("1", "Exit to main menu");
    run.Caller("1", "Exit to BBS");
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Netmail().size(), 1u);
    EXPECT_EQ(run.Count("Echo19 "), 1);
    EXPECT_EQ(run.Count("That search string was not located"), 1);
    EXPECT_EQ(run.machine.video().RowText(25) == std::string(80, ' '), !kept);
    sent[kept] = run.Sent();
  }
  EXPECT_EQ(sent[false], sent[true]);
}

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
  EXPECT_EQ(AtPause(50), RequestScreen("comp.lang", "Your request has been processed."));
  EXPECT_EQ(AtPause(45), Joined({RefusalRows(), Blank(17)}));
  EXPECT_EQ(ScreensShowing(1, {Centred("You have selected the Fidonet Network.")}), 1);
  EXPECT_EQ(ScreensShowing(1, {Centred(kWelcome)}), 3);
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

// The rows from the listing prompt at which `typed` was requested to the
// end of what came of it, once the screen has scrolled them up to row 17.
std::vector<std::string> ListingRequestRows(const std::string& emulation, const std::string& typed,
                                            const std::string& outcome) {
  return {PromptRow(typed),
          Dashes(),
          CentredRow(emulation, "Please wait while I process your request for " + typed + "."),
          Dashes(),
          CentredRow(emulation, "Checking name"),
          Dashes(),
          CentredRow(emulation, outcome),
          Dashes(),
          ""};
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
  {
    const auto first = AtPause(50, 1);
    EXPECT_EQ(std::vector<std::string>(first.begin() + 16, first.end()),
              ListingRequestRows(GetParam(), "ECHO03", "Your request has been processed."));
    const auto second = AtPause(50, 2);
    EXPECT_EQ(std::vector<std::string>(second.begin() + 16, second.end()),
              ListingRequestRows(GetParam(), "ECHO30  ", "Your request has been processed."));
  }
  EXPECT_EQ(Pauses(50), 2);
  // The list went on after each request, to its last line; the third
  // answer is refused before anything is said of it.
  CallerView view = View();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(view.Through(kListingPrompt));
  EXPECT_EQ(view.Row(24), ListRow(45));
  ASSERT_TRUE(view.Through("Sorry but that network"));
  EXPECT_EQ(std::vector<std::string>(view.screen().ClearedScreens().back().end() - 3,
                                     view.screen().ClearedScreens().back().end()),
            (std::vector<std::string>{ListRow(45), PromptRow("ECHO44"), ""}));
  EXPECT_EQ(AtPause(45), Joined({RefusalRows(), Blank(17)}));

  const auto mail = call.Netmail();
  ASSERT_EQ(mail.size(), 3u);
  EXPECT_EQ(RequestLine(call.Message(mail[0])), "+ECHO03\r");
  // Sent with the trailing blanks as typed.
  EXPECT_EQ(RequestLine(call.Message(mail[1])), "+ECHO30  \r");
  EXPECT_EQ(Field(call.Message(mail[2]), 36, 6), std::string("SYSOP") + '\0');
}

// Another node's caller uses up the allowance while this caller reads the
// list: the stored value decides, so the request is refused, not sent.
TEST_P(Dialogue, AllowanceUsedUpOnAnotherNodeMeanwhileRefusesTheRequest) {
  TestNetwork net = call.Network("Fidonet");
  net.allowance = 2;
  call.WriteRecords({net});
  call.WriteFile("fido.lst", NumberedList(45));
  // The pause after the first request stands for the other node's request.
  on_delay = [&](int ticks) {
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
  EXPECT_EQ(Pauses(50), 1);  // one request came to an end
  {
    const auto first = AtPause(50);
    EXPECT_EQ(std::vector<std::string>(first.begin() + 16, first.end()),
              ListingRequestRows(GetParam(), "ECHO03", "Your request has been processed."));
  }
  EXPECT_EQ(AtPause(45), Joined({RefusalRows(), Blank(17)}));
  EXPECT_EQ(ScreensShowing(1, RefusalRows()), 1);
  const auto mail = call.Netmail();
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_EQ(RequestLine(call.Message(mail[0])), "+ECHO03\r");
  EXPECT_EQ(Field(call.Message(mail[1]), 36, 6), std::string("SYSOP") + '\0');
}

// The sysop removes the record before the chosen network on another node
// while the caller reads its list: the network moves up one place, and
// what the caller asks for afterwards still goes to it there.
TEST_P(Dialogue, RequestsFollowTheChosenNetworkWhenARemovalMovesIt) {
  TestNetwork alpha = call.Network("Alpha");
  TestNetwork beta = call.Network("Beta");
  beta.uplink[1] = 281;
  beta.uplink[2] = 7;
  beta.allowance = 5;
  call.WriteRecords({alpha, beta});
  call.WriteFile("fido.lst", NumberedList(45));
  on_delay = [&, removed = false](int ticks) mutable {
    if (ticks != 50 || removed) return;
    removed = true;
    const std::string data = call.ReadFile(call.home + "ECHOREQ.DAT");
    call.WriteFile("ECHOREQ.DAT", data.substr(225));
  };
  AtMainMenu("3");
  AtNetworkMenu("2");
  AtListingPrompt("echo03\r");
  AtListingPrompt("echo30\r");
  AtListingPrompt("\r");
  AtNetworkMenu("1");
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());

  // Beta, now record 1, was lowered twice; the network menu after the list
  // still names it.
  const std::string data = call.ReadFile(call.home + "ECHOREQ.DAT");
  ASSERT_EQ(data.size(), 225u);
  EXPECT_EQ(data.substr(95, 4), "Beta");
  EXPECT_EQ(call.StoredAllowance(1), 3);
  EXPECT_EQ(ScreensShowing(1, {Centred("You have selected the Beta Network.")}), 2);
  const auto mail = call.Netmail();
  ASSERT_EQ(mail.size(), 2u);
  for (const std::string& name : mail) {
    const std::string message = call.Message(name);
    EXPECT_EQ(Word(message, 174), 281) << name;  // the uplink's net
    EXPECT_EQ(Word(message, 166), 7) << name;    // and node
  }
  EXPECT_EQ(RequestLine(call.Message(mail[1])), "+ECHO30\r");
}

TEST_P(Dialogue, RefusedAtTheGateEveryTimeWithANoticeEachTime) {
  TestNetwork net = call.Network("Fidonet");
  net.allowance = 0;
  call.WriteRecords({net});
  AtMainMenu("2");
  AtMainMenu("2");
  AtMainMenu("1");
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(ScreensShowing(1, RefusalRows()), 2);
  EXPECT_EQ(ScreensShowing(1, {Centred("You have selected the Fidonet Network.")}), 0);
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
  EXPECT_EQ(AtPause(28), Joined({Blank(2),
                                 {"Echo area name to request: X", Dashes(),
                                  Centred("Your response is not acceptable"), Dashes()},
                                 Blank(19)}));
  EXPECT_EQ(AtPause(50, 1), RequestScreen("no.such", "I was not able to locate NO.SUCH"));
  // Centred with the blanks as typed.
  EXPECT_EQ(AtPause(50, 2), RequestScreen("  ", "I was not able to locate   "));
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
  const std::vector<std::string> list{ListLine("Comp.Lang", "Computer languages"),
                                      "A_VERY_LONG_ECHO_NAME_INDEED Long one",
                                      ListLine("AB", "Two letters")};
  for (const auto& [nth, typed] : {std::pair{1, std::string("COMP.LANG")},
                                   std::pair{2, std::string("A_VERY_LONG_ECHO_NAM")}}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(AtPause(50, nth),
              Joined({list,
                      {PromptRow(typed), Dashes(),
                       Centred("Please wait while I process your request for " + typed + "."),
                       Dashes(), Centred("Checking name"), Dashes(),
                       Centred("Your request has been processed."), Dashes()},
                      Blank(14)}));
  }
  EXPECT_EQ(AtPause(50, 3), RequestScreen("ab  ", "Your request has been processed."));
  const auto mail = call.Netmail();
  ASSERT_EQ(mail.size(), 3u);
  EXPECT_EQ(RequestLine(call.Message(mail[2])), "+AB  \r");
  EXPECT_EQ(call.StoredAllowance(1), 2);
}

std::vector<std::string> HelpRows(int from, int to) {
  std::vector<std::string> rows;
  for (int n = from; n <= to; ++n) rows.push_back("Help line " + std::to_string(n));
  return rows;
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
  CallerView view = View();
  // A page of the 23 rows the door counts on: the hint, an empty row, 20
  // lines and the question.
  ASSERT_TRUE(view.Through(" ? "));
  EXPECT_EQ(
      view.screen().AllRows(),
      Joined({{"Press S to Stop or P to Pause", ""}, HelpRows(1, 20), {"More Y/N ?"}, Blank(2)}));
  // Each answer is wiped off and the next line written over the question;
  // S stops after line 50.
  ASSERT_TRUE(view.Through("end of file, press a key to continue"));
  EXPECT_EQ(view.screen().AllRows(),
            Joined({HelpRows(27, 50), {"end of file, press a key to continue"}}));
  EXPECT_FALSE(view.Through(" ? "));
  EXPECT_EQ(ScreensShowing(1, {Centred(kWelcome)}), 1);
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
  const std::string line = call.Sent().substr(at + report.size(), end - at - report.size());
  EXPECT_FALSE(line.empty());
  EXPECT_TRUE(std::all_of(line.begin(), line.end(), ::isdigit)) << line;
  EXPECT_EQ(call.Sent().substr(end, 4 + reset.size()), "\r\n" + reset + "\r\n");
  // The cleared list screen, rows 4 to 6, on the caller's screen and the
  // sysop's alike.
  const std::vector<std::string> shown{"<ERROR><ERROR><ERROR><ERROR><ERROR><ERROR><ERROR>",
                                       "Please notify SYSOP: Pgm failure in ECHOREQ.EXE",
                                       "Error 53 in line " + line};
  CallerView view = View();
  view.ReadAll();
  EXPECT_EQ(view.Rows(1, 7), Joined({Blank(3), shown, {""}}));
  std::vector<std::string> local;
  for (int row = 4; row <= 6; ++row) {
    const std::string text = call.machine.video().RowText(row);
    local.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  EXPECT_EQ(local, shown);
  const std::string log = call.ReadFile(call.home + "ECHOREQ.ERR");
  EXPECT_EQ(log.rfind("ECHOREQ.EXE ERROR  53  AT LINE  ", 0), 0u) << log;
  EXPECT_NE(log.find("  ON 12-23-2026 AT 12:0"), std::string::npos) << log;
  // Under the line, indented, what failed.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_TRUE(
      log.ends_with("\r\n    open " + call.home + "missing.lst: No such file or directory\r\n"))
      << log;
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
  CallerView view = View();
  view.ReadAll();
  EXPECT_EQ(view.Row(5), "Please notify SYSOP: Pgm failure in ECHOREQ.EXE");
  EXPECT_EQ(view.Row(6).rfind("Error 62 in line ", 0), 0u) << view.Row(6);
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
  // The four lines, then the prompt at the end of the list; nothing of what
  // follows the ^Z.
  const std::vector<std::string> list{ListLine("ECHO01", "Crlf"), ListLine("ECHO02", "Cr"),
                                      ListLine("ECHO03", "Lf"), ListLine("ECHO04", "Last")};
  CallerView view = View();
  ASSERT_TRUE(view.Through(kListingPrompt));
  EXPECT_EQ(view.screen().AllRows(), Joined({list, {PromptRow()}, Blank(20)}));
  EXPECT_EQ(AtPause(50, 1),
            Joined({list,
                    {PromptRow("ECHO02"), Dashes(),
                     Centred("Please wait while I process your request for ECHO02."), Dashes(),
                     Centred("Checking name"), Dashes(),
                     Centred("Your request has been processed."), Dashes()},
                    Blank(13)}));
  EXPECT_EQ(AtPause(50, 2), RequestScreen("echo05", "I was not able to locate ECHO05"));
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
