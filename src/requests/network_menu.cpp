#include "platform/errors.h"
#include "protocol/text.h"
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

Next Dialogue::NetworkMenu(const ChosenNetwork& network) {
  Output& o = out();
  const std::string name = TrimRight(network.record.NetworkName);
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
  switch (ChooseFromMenu("Network menu", entries, true)) {
    case 1:
      return {Screen::kMainMenu};
    case 2:
      return {Screen::kShowList, network};
    case 3:
      return {Screen::kSearchList, network};
    case 4:
      return {Screen::kRequestDialogue, network};
    default:
      o.BeepCaller();
      return {Screen::kNetworkMenu, network};
  }
}

LineReader Dialogue::OpenEchoList(const NetworkRecord& network) {
  if (TrimRight(network.ListingPath).empty())
    throw DoorError(error::kFileNotFound, "open the echo list: the record names none");
  const std::string path = RecordPathIn(door_.home_directory, network.ListingPath);
  LineReader reader = door_.machine.files().OpenText(path, kKeptLineBytes);
  // The sysop-key poll after every block read ends the call on a hang-up or
  // a request to end, however long the list takes to read.
  reader.SetCheck([this] { door_.session.PollSysopKeys(); });
  if (reader.AtEnd()) {
    throw DoorError(error::kInputPastEnd, "read " + path + ": the echo list holds no line");
  }
  return reader;
}

Next Dialogue::ShowList(ChosenNetwork network) {
  Output& o = out();
  o.ClearScreen();
  int line_counter = 1;
  int pause_point = kPageLines;
  LineReader reader = OpenEchoList(network.record);
  std::string_view line;
  while (reader.ReadLine(line)) {
    o.PrintLine(line.substr(0, kShownWidth));
    if (++line_counter == pause_point) {
      if (auto leave = ListingPrompt(network, &reader)) return *leave;
      pause_point += kPageLines;
    }
  }
  reader.Close();
  if (auto leave = ListingPrompt(network, nullptr)) return *leave;
  return {Screen::kNetworkMenu, network};
}

Next Dialogue::SearchList(ChosenNetwork network) {
  Output& o = out();
  o.ClearScreen();
  o.NewLines(2);
  o.PrintLine("Pressing  ENTER  will show you the entire list, NON-STOP.");
  o.NewLines(1);
  const std::string typed = FieldInput(o, door_.keys(), "KEYWORD/partial word: ", kNameField);
  o.NewLines(1);
  Separator();
  o.PrintLine("NAME:               DESCRIPTION:");
  o.NewLines(1);

  // Both sides in proper case: the match ignores case only at the start of a word.
  const std::string keyword = ProperCase(typed);
  bool found = false;
  {
    LineReader reader = OpenEchoList(network.record);
    std::string_view line;
    std::string shown;
    // A line can hold the keyword in proper case only if it holds it with
    // the case of its letters left aside: the reader passes over the others
    // without looking at them one by one. An empty keyword matches every
    // line that is not empty.
    while (keyword.empty() ? reader.ReadLine(line) : reader.ReadLineHolding(line, keyword)) {
      ProperCaseInto(line, shown);
      const bool match =
          keyword.empty() ? !shown.empty() : shown.find(keyword) != std::string::npos;
      if (match) {
        found = true;
        o.PrintLine(std::string_view(shown).substr(0, kShownWidth));
      }
    }
  }

  if (found) {
    Separator();
    if (auto leave = ListingPrompt(network, nullptr)) return *leave;
  } else {
    Centred("That search string was not located");
    o.NewLines(1);
    Separator();
    o.PrintText("press a key to continue");
    door_.keys().GetKey();
    o.EraseBack(23);
  }
  return {Screen::kNetworkMenu, network};
}

}  // namespace echoreq
