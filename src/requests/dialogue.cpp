// The flat loop that runs the caller's screens, the pieces every screen
// uses, and the closing screen.
#include "requests/dialogue.h"

#include <string>
#include <utility>
#include <vector>

#include "config/editor.h"
#include "requests/netmail.h"
#include "terminal/widgets.h"

namespace echoreq {

// The loop has no exit of its own: it ends only when a screen throws, and the exception passes
// through here uncaught.
void Dialogue::Run(Next first) {
  Next next = std::move(first);
  for (;;) {
    switch (next.screen) {
      case Screen::kNews:
        next = News();
        break;
      case Screen::kMainMenu:
        next = MainMenu();
        break;
      case Screen::kEnterNetwork:
        // `value()` throws if the screen before named a network screen without handing over a
        // network. The reference points into `next`, which is overwritten only after the screen
        // has returned.
        next = EnterNetwork(next.network.value());
        break;
      case Screen::kNetworkMenu:
        next = NetworkMenu(next.network.value());
        break;
      case Screen::kShowList:
        next = ShowList(next.network.value());
        break;
      case Screen::kSearchList:
        next = SearchList(next.network.value());
        break;
      case Screen::kRequestDialogue:
        next = RequestDialogue(next.network.value());
        break;
      case Screen::kEditor:
        RunEditor(EditorContext{out(), door_.keys(), door_.machine.clock(), door_.machine.files(),
                                door_.home_directory, door_.separator_line});
        next = {Screen::kMainMenu};
        break;
      case Screen::kCloseService:
        // Needs no `break`, as CloseService never returns.
        CloseService();
    }
  }
}

void Dialogue::Centred(std::string_view text) {
  out().PrintLine(out().CentreText(text));
}

void Dialogue::Separator() {
  out().PrintLine(door_.separator_line);
}

int Dialogue::ChooseFromMenu(std::string_view title, const std::vector<MenuEntry>& entries,
                             bool blank_first) {
  Output& o = out();
  if (o.emulation() != Emulation::kAscii) {
    std::vector<std::string> texts;
    for (const auto& entry : entries) texts.push_back(entry.text);
    const int position = PointerMenu(o, door_.keys(), title, texts);
    if (position < 1 || position > static_cast<int>(entries.size())) return 0;
    // A line's position and its item number differ when networks are left out: with records 1 and
    // 3 offered, the items are 1, 2 and 4, so position 3 gives 4.
    return entries[static_cast<std::size_t>(position - 1)].number;
  }
  if (blank_first) o.NewLines(1);
  for (const auto& entry : entries) o.PrintLine("  " + entry.text);
  o.NewLines(1);
  o.PrintText("  Your selection: ");
  const std::string k = door_.keys().GetKey();
  // 18 is the length of the prompt above, its blanks included; a changed prompt needs a changed
  // count.
  o.EraseBack(18);
  if (k.size() == 1 && k[0] >= '0' && k[0] <= '9') return k[0] - '0';
  return 0;
}

void Dialogue::CloseService() {
  Output& o = out();
  o.ClearScreen();
  o.NewLines(2);
  Separator();
  Centred("Thank you for using the Quorix Areafix door by " + std::string(kAuthorName));
  Separator();
  o.NewLines(2);
  // The pause leaves the thanks readable before the empty lines scroll them away.
  door_.machine.clock().DelayTicks(28);
  o.NewLines(50);
  // Has to leave by an exception, since this method is declared `[[noreturn]]`.
  door_.session.CloseCommunications();
}

}  // namespace echoreq
