#include "platform/errors.h"
#include "requests/dialogue.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

// List lines are shown cut to this width.
constexpr std::size_t kShownWidth = 77;
// What is kept of a list line. The display shows 77 columns and a request
// compares 20, but the keyword search looks at the whole line; a list line
// is a name and a description of well under a hundred bytes, so 64 KiB keeps
// every line a list really holds whole, while a broken list of one huge
// line costs no more memory than that.
constexpr std::size_t kKeptLineBytes = 64 * 1024;
// The listing prompt follows the 20th line and then every 21 lines more.
constexpr int kPageLines = 21;

}  // namespace

Screen Dialogue::NetworkMenu() {
  Output& o = out();
  const std::string name = RightTrim(door_.working.NetworkName);
  o.ClearScreen();
  o.PrintText(door_.colours.FgWhite);
  Centred("You have selected the " + name + " Network.");
  o.PrintLine(door_.colours.ColourReset);
  const std::vector<MenuEntry> entries{
      {1, "1) Exit to main menu"},
      {2, "2) View list of " + name + " echos"},
      {3, "3) KEYWORD SEARCH of " + name + " list"},
      {4, "4) REQUEST an echo from " + name},
  };
  selection_ = ChooseFromMenu("Network menu", entries, true);
  switch (selection_) {
    case 1:
      return Screen::kMainMenu;
    case 2:
      return Screen::kShowList;
    case 3:
      return Screen::kSearchList;
    case 4:
      return Screen::kRequestDialogue;
    default:
      o.BeepCaller();
      return Screen::kNetworkMenu;
  }
}

LineReader Dialogue::OpenEchoList() {
  const std::string path = RightTrim(door_.working.ListingPath);
  LineReader reader = door_.machine.files().OpenText(path, kKeptLineBytes);
  // The sysop-key poll after every block read ends the call on a hang-up or
  // a request to end, however long the list takes to read.
  reader.SetCheck([this] { door_.session.PollSysopKeys(); });
  if (reader.AtEnd()) {
    throw DoorError(error::kInputPastEnd, "read " + path + ": the echo list holds no line");
  }
  return reader;
}

Screen Dialogue::ShowList() {
  Output& o = out();
  o.ClearScreen();
  int line_counter = 1;
  int pause_point = kPageLines;
  LineReader reader = OpenEchoList();
  open_list_ = &reader;
  std::string line;
  while (reader.ReadLine(line)) {
    o.PrintLine(line.substr(0, kShownWidth));
    if (++line_counter == pause_point) {
      if (auto leave = ListingPrompt()) {
        open_list_ = nullptr;
        return *leave;
      }
      pause_point += kPageLines;
    }
  }
  reader.Close();
  open_list_ = nullptr;
  if (auto leave = ListingPrompt()) return *leave;
  return Screen::kNetworkMenu;
}

Screen Dialogue::SearchList() {
  Output& o = out();
  o.ClearScreen();
  o.NewLines(2);
  o.PrintLine("Pressing  ENTER  will show you the entire list, NON-STOP.");
  o.NewLines(1);
  echo_name_input_ = FieldInput(o, door_.keys(), "KEYWORD/partial word: ", 11, 1, -20);
  o.NewLines(1);
  Separator();
  o.PrintLine("NAME:               DESCRIPTION:");
  o.NewLines(1);

  // Both sides in proper case: the match ignores case only at the start of a word.
  const std::string keyword = ProperCase(echo_name_input_);
  bool found = false;
  {
    LineReader reader = OpenEchoList();
    std::string line;
    while (reader.ReadLine(line)) {
      const std::string shown = ProperCase(line);
      // An empty keyword matches every line that is not empty.
      const bool match =
          keyword.empty() ? !shown.empty() : shown.find(keyword) != std::string::npos;
      if (match) {
        found = true;
        o.PrintLine(shown.substr(0, kShownWidth));
      }
    }
  }

  if (found) {
    Separator();
    if (auto leave = ListingPrompt()) return *leave;
  } else {
    Centred("That search string was not located");
    o.NewLines(1);
    Separator();
    o.PrintText("press a key to continue");
    door_.keys().GetKey();
    o.EraseBack(23);
  }
  return Screen::kNetworkMenu;
}

}  // namespace echoreq
