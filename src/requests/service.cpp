#include "requests/service.h"

#include <new>
#include <source_location>
#include <stdexcept>
#include <utility>

#include "platform/errors.h"

#include "config/editor.h"
#include "requests/dialogue.h"
#include "requests/netmail.h"
#include "terminal/widgets.h"

namespace echoreq {

namespace {

// The error number of a text that outgrew its storage.
constexpr int kOutOfStringSpace = 14;

[[noreturn]] void RunService(const Door& door) {
  std::string mailer_directory = FindMailerDirectory(door.machine.Environment());
  const std::string help = door.home_directory + "Echoreq.hlp";
  Output& out = door.out();
  if (door.machine.files().FileExists(help)) {
    out.ClearScreen();
    ShowFile(out, door.keys(), door.session.messages(), door.session.settings(), help);
    out.PrintText("end of file, press a key to continue");
    door.keys().GetKey();
  }
  Dialogue dialogue(door, std::move(mailer_directory));
  dialogue.Run({Screen::kMainMenu});
}

}  // namespace

void StartService(const Door& door) {
  // Every failure leaves as a DoorError, so that the error trap reports it;
  // the library's own ones cannot be placed on a line (0), and carry the
  // library's text for the sysop.
  const std::source_location unplaced{};
  try {
    RunService(door);
  } catch (const DoorError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw DoorError(error::kOutOfMemory, "out of memory", unplaced);
  } catch (const std::length_error& e) {
    throw DoorError(kOutOfStringSpace, std::string("text too long: ") + e.what(), unplaced);
  } catch (const std::out_of_range& e) {
    throw DoorError(error::kSubscriptOutOfRange, std::string("index out of range: ") + e.what(),
                    unplaced);
  } catch (const std::exception& e) {
    throw DoorError(error::kIllegalFunctionCall, std::string("run-time failure: ") + e.what(),
                    unplaced);
  }
}

void Dialogue::Run(Next first) {
  Next next = std::move(first);
  for (;;) {
    switch (next.screen) {
      case Screen::kMainMenu:
        next = MainMenu();
        break;
      case Screen::kEnterNetwork:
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
    return entries[static_cast<std::size_t>(position - 1)].number;
  }
  if (blank_first) o.NewLines(1);
  for (const auto& entry : entries) o.PrintLine("  " + entry.text);
  o.NewLines(1);
  o.PrintText("  Your selection: ");
  const std::string k = door_.keys().GetKey();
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
  door_.machine.clock().DelayTicks(28);
  o.NewLines(50);
  door_.session.CloseCommunications();
}

}  // namespace echoreq
