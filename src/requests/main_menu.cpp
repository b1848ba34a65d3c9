#include <algorithm>

#include "platform/errors.h"
#include "requests/dialogue.h"
#include "requests/netmail.h"
#include "session/error_trap.h"

namespace echoreq {
namespace {

// Records from the 9th on are never offered to callers.
constexpr int kMenuRecords = 8;
constexpr int kExitItem = 1;

}  // namespace

Screen Dialogue::MainMenu() {
  Output& o = out();
  const ColourStrings& colours = door_.colours;
  o.ClearScreen();
  o.PrintText(colours.FgWhite);
  Centred("Hello " + door_.caller.UserName + ", welcome to Quorix's AreaFix door " +
          std::string(kVersionText));
  o.PrintText(colours.ColourReset);

  const std::int64_t level = SecurityLevel(door_.caller);
  std::vector<MenuEntry> entries{{kExitItem, "1) Exit to BBS"}};
  bool record_read = false;
  int highest_network = kExitItem;
  offered_.assign(kMenuRecords + 1, NetworkRecord{});
  RecordFile records = Records();
  if (records.Exists()) {
    records.Open();
    const int count = records.Count();
    for (int r = 1; r <= count; ++r) {
      records.Read(r, door_.working);
      record_read = true;
      // The 9th record is read, so that it decides the sysop item, but not offered.
      if (r == kMenuRecords + 1) break;
      if (door_.working.UserSecurity <= level) {
        entries.push_back({r + 1, NumberText(r + 1) + ") " + RightTrim(door_.working.NetworkName)});
        offered_[static_cast<std::size_t>(r)] = door_.working;
        highest_network = r + 1;
      }
    }
    records.Close();
  } else {
    o.PrintText(colours.ColourBold + colours.FgWhite);
    Centred("I was not able to locate the data file.");
    o.NewLines(1);
    o.PrintLine(colours.ColourReset);
  }

  // Without any record the sysop item would open the record editor to every
  // caller, so it is offered then only to the sysop at the console; so is it
  // when the record asks for level 0 or less, which no record grants to a
  // remote caller. It takes the number after the highest network item, so
  // that no number names two items.
  const bool console = door_.session.LocalMode();
  const std::int16_t sysop_level = door_.working.SysopSecurity;
  const bool granted =
      record_read ? (sysop_level >= 1 || console) && sysop_level <= level : console;
  int sysop_item = 0;
  if (granted) {
    sysop_item = highest_network + 1;
    entries.push_back({sysop_item, NumberText(sysop_item) + ") Sysop Functions"});
  }

  selection_ = ChooseFromMenu("Main menu", entries, false);
  if (sysop_item != 0 && selection_ == sysop_item) return Screen::kEditor;
  if (selection_ == kExitItem) return Screen::kCloseService;
  const bool shown_network =
      selection_ > kExitItem && selection_ != sysop_item &&
      std::any_of(entries.begin(), entries.end(),
                  [&](const MenuEntry& entry) { return entry.number == selection_; });
  if (shown_network) return Screen::kEnterNetwork;
  o.BeepCaller();
  return Screen::kMainMenu;
}

Screen Dialogue::EnterNetwork() {
  // The network the menu showed under that item, wherever it stands now.
  const int shown_at = selection_ - 1;
  const RecordFile::Found found =
      Records().Find(offered_[static_cast<std::size_t>(shown_at)], shown_at);
  if (found.number == 0) {
    NetworkGone("Please choose again from the main menu.");
    return Screen::kMainMenu;
  }
  chosen_record_ = found.number;
  chosen_network_ = found.record;
  door_.working = found.record;
  allowance_left_ = door_.working.RequestAllowance;
  if (allowance_left_ >= 1) return Screen::kNetworkMenu;
  RefuseNetwork();
  return Screen::kMainMenu;
}

void Dialogue::RefuseNetwork() {
  Output& o = out();
  o.ClearScreen();
  o.NewLines(2);
  Separator();
  Centred("Sorry but that network is not allowing request at this time.");
  Separator();
  Centred("Please wait while I send a message to the sysop informing him");
  Centred("of this matter.");
  Separator();
  door_.machine.clock().DelayTicks(45);
  // From the record as stored now; a network that is gone needs no notice.
  const RecordFile::Found found = Records().Find(chosen_network_, chosen_record_);
  if (found.number == 0) return;
  door_.working = found.record;
  WriteNetmailFor(door_.machine.files(), door_.machine.clock(), door_.working,
                  NetmailKind::kSysopNotice, door_.caller.UserName, {});
  SignalRescanForSysop();
}

void Dialogue::NetworkGone(std::string_view what_failed) {
  Separator();
  Centred("That network has been changed or removed by the sysop.");
  Centred(what_failed);
  Separator();
  door_.machine.clock().DelayTicks(50);
}

void Dialogue::SignalRescanForSysop() {
  try {
    SignalRescan(door_.machine.files(), door_.mailer_directory);
  } catch (const DoorError& failure) {
    LogFailure(door_, failure);
  }
}

}  // namespace echoreq
