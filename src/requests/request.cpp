#include <memory>

#include "platform/errors.h"
#include "protocol/text.h"
#include "requests/dialogue.h"
#include "requests/netmail.h"
#include "requests/stored_message.h"
#include "session/error_trap.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

// Echo names are matched on the first 20 columns of a list line.
constexpr std::size_t kNameColumns = 20;

}  // namespace

Next Dialogue::RequestDialogue(ChosenNetwork network) {
  Output& o = out();
  o.ClearScreen();
  o.NewLines(2);
  const std::string typed = FieldInput(o, door_.keys(), "Echo area name to request: ", kNameField);
  if (typed.size() < 2) {
    Separator();
    Centred("Your response is not acceptable");
    Separator();
    door_.machine.clock().DelayTicks(28);
    return {Screen::kNetworkMenu, network};
  }
  return ProcessRequest(network, typed, nullptr).value_or(Next{Screen::kMainMenu});
}

std::optional<Next> Dialogue::ListingPrompt(ChosenNetwork& network, LineReader* open_list) {
  const ColourStrings& colours = door_.colours;
  const std::string typed = FieldInput(
      out(), door_.keys(),
      colours.FgGreen + "Echo name -:- QUIT -:- ENTER to continue: " + colours.ColourReset,
      kNameField);
  const std::string answer = TrimRight(typed);
  if (answer == "QUIT") return Next{Screen::kNetworkMenu, network};
  if (answer.size() < 2) return std::nullopt;
  return ProcessRequest(network, typed, open_list);
}

std::optional<Next> Dialogue::ProcessRequest(ChosenNetwork& network, const std::string& typed,
                                             LineReader* open_list) {
  if (network.record.RequestAllowance == 0) {
    if (open_list != nullptr) open_list->Close();
    RefuseNetwork(network, typed);
    return Next{Screen::kMainMenu};
  }
  Separator();
  Centred("Please wait while I process your request for " + typed + ".");
  Separator();
  Centred("Checking name");
  Separator();

  // Compared without trailing blanks and without regard to letter case. A
  // name of blanks alone names no echo, though a blank list line would
  // compare equal to it.
  const std::string wanted = ProperCase(TrimRight(typed));
  bool found = false;
  if (!wanted.empty()) {
    LineReader reader = OpenEchoList(network.record);
    std::string line;
    while (!found && reader.ReadLine(line)) {
      found = ProperCase(TrimRight(std::string_view(line).substr(0, kNameColumns))) == wanted;
    }
  }

  if (found) {
    // The stored allowance decides, under the file's lock: callers on other
    // nodes may have used it up since this caller entered the network. It
    // goes to the network the caller chose, wherever that record stands now.
    using Outcome = RecordFile::Spent::Outcome;
    NetworkRecord sent;
    RecordFile::Spent spent;
    try {
      spent =
          Records().SpendAllowance(network.record, network.number, [&](const NetworkRecord& fresh) {
            sent = fresh;
            SendRequest(fresh, typed);
          });
    } catch (const NoMessageNumberLeft& full) {
      // Nothing was written and nothing spent.
      if (open_list != nullptr) open_list->Close();
      LogRefusal(network.record, typed, kNetmailAreaFull);
      ReportFullDirectory(full);
      Separator();
      Centred("The sysop's netmail area for this network is full.");
      Centred("Your request for " + typed + " was not sent; the sysop has been told.");
      Separator();
      door_.machine.clock().DelayTicks(50);
      return Next{Screen::kMainMenu};
    }
    if (spent.outcome != Outcome::kSent) {
      if (open_list != nullptr) open_list->Close();
      if (spent.outcome == Outcome::kGone) {
        LogRefusal(network.record, typed, kNetworkChanged);
        NetworkGone("Your request for " + typed + " was not sent.");
      } else {
        RefuseNetwork(network, typed);
      }
      return Next{Screen::kMainMenu};
    }
    sent.RequestAllowance = static_cast<std::uint8_t>(spent.left);
    network = ChosenNetwork{sent, spent.number};
    SignalRescanForSysop();
    Centred("Your request has been processed.");
    Separator();
  } else {
    Centred("I was not able to locate " + typed);
    Separator();
  }
  door_.machine.clock().DelayTicks(50);
  return std::nullopt;
}

void Dialogue::SendRequest(const NetworkRecord& record, const std::string& typed) {
  Machine& machine = door_.machine;
  const LocalDateTime now = machine.clock().Now();
  // The log's lock is held from the serial to the request's line, so that a
  // look on another node sees the request and its message together.
  std::unique_ptr<RequestLog> log;
  MessageId id{record.OwnAddress, static_cast<std::uint32_t>(SecondsOf(now))};
  try {
    log = std::make_unique<RequestLog>(machine.files(), machine.processes(), door_.home_directory);
    id.serial = log->NextSerial(now);
  } catch (const DoorError& failure) {
    LogFailure(door_, failure);
  }
  const std::string msgid = MessageIdText(id);
  const std::string file =
      WriteNetmailFor(machine.files(), machine.processes(), machine.clock(), door_.home_directory,
                      record, NetmailKind::kRequest, door_.caller.UserName, typed, msgid);
  if (!log) return;
  LogEntry entry;
  entry.kind = LogEntry::Kind::kSent;
  entry.when = now;
  entry.node = NodeText();
  entry.caller = NameAsSent(door_.caller.UserName);
  entry.network = TrimRight(record.NetworkName);
  const FtnAddress& uplink = record.UplinkAddress;
  entry.uplink = uplink.point > 0 ? uplink.ZoneNetNodePoint() : uplink.ZoneNetNode();
  entry.area = TrimRight(typed);
  entry.file = file;
  entry.msgid = msgid;
  try {
    log->Append(entry);
  } catch (const DoorError& failure) {
    LogFailure(door_, failure);
  }
}

}  // namespace echoreq
