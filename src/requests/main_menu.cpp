#include <optional>
#include <utility>

#include "platform/errors.h"
#include "protocol/text.h"
#include "requests/dialogue.h"
#include "requests/netmail.h"
#include "session/error_trap.h"

namespace echoreq {
namespace {

constexpr int kMenuRecords = kMenuNetworks;
constexpr int kExitItem = 1;

}  // namespace

Next Dialogue::MainMenu() {
  Output& o = out();
  const ColourStrings& colours = door_.colours;
  o.ClearScreen();
  o.PrintText(colours.FgWhite);
  Centred("Hello " + door_.caller.UserName + ", welcome to Quorix's AreaFix door " +
          std::string(kVersionText));
  o.PrintText(colours.ColourReset);

  const std::int64_t level = door_.caller.SecurityLevel;
  std::vector<MenuEntry> entries{{kExitItem, "1) Exit to BBS"}};
  // The networks offered, as read, by their item numbers.
  std::vector<std::pair<int, ChosenNetwork>> offered;
  std::optional<NetworkRecord> last_read;
  int highest_network = kExitItem;
  RecordFile records = Records();
  if (records.Exists()) {
    records.Open();
    const int count = records.Count();
    for (int r = 1; r <= count; ++r) {
      NetworkRecord record;
      records.Read(r, record);
      last_read = record;
      // The 9th record is read, so that it decides the sysop item, but not offered.
      if (r == kMenuRecords + 1) break;
      if (record.UserSecurity <= level) {
        entries.push_back({r + 1, NumberText(r + 1) + ") " + TrimRight(record.NetworkName)});
        offered.push_back({r + 1, ChosenNetwork{record, r}});
        highest_network = r + 1;
      }
    }
    records.Close();
  } else {
    // The sysop learns of it once a call, in the error log too: a door
    // without its data file serves no caller.
    if (!missing_data_file_logged_) {
      missing_data_file_logged_ = true;
      LogFailure(door_, DoorError(error::kFileNotFound,
                                  "open " + records.Path() + ": No such file or directory"));
    }
    o.PrintText(colours.ColourBold + colours.FgWhite);
    Centred("I was not able to locate the data file.");
    o.NewLines(1);
    o.PrintLine(colours.ColourReset);
  }

  // The last record read decides the sysop item. Without any record the
  // sysop item would open the record editor to every caller, so it is
  // offered then only to the sysop at the console; so is it when the record
  // asks for level 0 or less, which no record grants to a remote caller. It
  // takes the number after the highest network item, so that no number names
  // two items.
  const bool console = door_.session.LocalMode();
  const bool granted =
      last_read ? (last_read->SysopSecurity >= 1 || console) && last_read->SysopSecurity <= level
                : console;
  int sysop_item = 0;
  if (granted) {
    sysop_item = highest_network + 1;
    entries.push_back({sysop_item, NumberText(sysop_item) + ") Sysop Functions"});
  }

  const int selection = ChooseFromMenu("Main menu", entries, false);
  if (sysop_item != 0 && selection == sysop_item) return {Screen::kEditor};
  if (selection == kExitItem) return {Screen::kCloseService};
  for (const auto& [item, network] : offered) {
    if (item == selection) return {Screen::kEnterNetwork, network};
  }
  o.BeepCaller();
  return {Screen::kMainMenu};
}

Next Dialogue::EnterNetwork(const ChosenNetwork& shown) {
  // The network the menu showed under that item, wherever it stands now.
  const RecordFile::Found found = Records().Find(shown.record, shown.number);
  if (found.number == 0) {
    LogRefusal(shown.record, {}, kNetworkChanged);
    NetworkGone("Please choose again from the main menu.");
    return {Screen::kMainMenu};
  }
  const ChosenNetwork network{found.record, found.number};
  if (network.record.RequestAllowance >= 1) return {Screen::kNetworkMenu, network};
  RefuseNetwork(network, {});
  return {Screen::kMainMenu};
}

void Dialogue::RefuseNetwork(const ChosenNetwork& network, std::string_view area) {
  LogRefusal(network.record, area, kAllowanceUsedUp);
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
  const RecordFile::Found found = Records().Find(network.record, network.number);
  if (found.number == 0) return;
  try {
    WriteNetmail(found.record, NetmailKind::kSysopNotice, {});
  } catch (const NoMessageNumberLeft& full) {
    ReportFullDirectory(full);
    return;
  }
  SignalRescanForSysop();
}

void Dialogue::WriteNetmail(const NetworkRecord& record, NetmailKind kind,
                            std::string_view echo_name) {
  Machine& machine = door_.machine;
  WriteNetmailFor(machine.files(), machine.processes(), machine.clock(), door_.home_directory,
                  record, kind, door_.caller.UserName, echo_name);
}

void Dialogue::ReportFullDirectory(const NoMessageNumberLeft& full) {
  if (full_directories_reported_.insert(full.directory()).second) LogFailure(door_, full);
}

void Dialogue::NetworkGone(std::string_view what_failed) {
  Separator();
  Centred("That network has been changed or removed by the sysop.");
  Centred(what_failed);
  Separator();
  door_.machine.clock().DelayTicks(50);
}

void Dialogue::Log(LogEntry entry) {
  entry.when = door_.machine.clock().Now();
  entry.caller = NameAsSent(door_.caller.UserName);
  if (entry.kind != LogEntry::Kind::kOutcome) entry.node = NodeText();
  try {
    RequestLog(door_.machine.files(), door_.machine.processes(), door_.home_directory)
        .Append(entry);
  } catch (const DoorError& failure) {
    LogFailure(door_, failure);
  }
}

std::string Dialogue::NodeText() const {
  return door_.caller.Node ? NumberText(*door_.caller.Node) : std::string();
}

void Dialogue::LogRefusal(const NetworkRecord& network, std::string_view area,
                          std::string_view reason) {
  LogEntry entry;
  entry.kind = LogEntry::Kind::kRefused;
  entry.network = TrimRight(network.NetworkName);
  entry.area = TrimRight(area);
  entry.outcome = std::string(reason);
  Log(std::move(entry));
}

void Dialogue::SignalRescanForSysop() {
  try {
    SignalRescan(door_.machine.files(), mailer_directory_);
  } catch (const DoorError& failure) {
    LogFailure(door_, failure);
  }
}

}  // namespace echoreq
