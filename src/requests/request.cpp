#include "requests/dialogue.h"
#include "requests/netmail.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

// Echo names are matched on the first 20 columns of a list line.
constexpr std::size_t kNameColumns = 20;
constexpr int kNameLength = -20;  // 20 characters, upper case

}  // namespace

Screen Dialogue::RequestDialogue() {
  Output& o = out();
  o.ClearScreen();
  o.NewLines(2);
  echo_name_input_ = FieldInput(o, door_.keys(), "Echo area name to request: ", 11, 1, kNameLength);
  if (echo_name_input_.size() < 2) {
    Separator();
    Centred("Your response is not acceptable");
    Separator();
    door_.machine.clock().DelayTicks(28);
    return Screen::kNetworkMenu;
  }
  from_listing_ = false;
  ProcessRequest();
  return Screen::kMainMenu;
}

std::optional<Screen> Dialogue::ListingPrompt() {
  const ColourStrings& colours = door_.colours;
  echo_name_input_ = FieldInput(
      out(), door_.keys(),
      colours.FgGreen + "Echo name -:- QUIT -:- ENTER to continue: " + colours.ColourReset, 11, 1,
      kNameLength);
  const std::string answer = RightTrim(echo_name_input_);
  if (answer == "QUIT") return Screen::kNetworkMenu;
  if (answer.size() < 2) return std::nullopt;
  from_listing_ = true;
  std::optional<Screen> next = ProcessRequest();
  from_listing_ = false;
  return next;
}

std::optional<Screen> Dialogue::ProcessRequest() {
  if (allowance_left_ == 0) {
    if (open_list_ != nullptr) open_list_->Close();
    RefuseNetwork();
    return Screen::kMainMenu;
  }
  const std::string& typed = echo_name_input_;
  Separator();
  Centred("Please wait while I process your request for " + typed + ".");
  Separator();
  Centred("Checking name");
  Separator();

  // Compared without trailing blanks and without regard to letter case. A
  // name of blanks alone names no echo, though a blank list line would
  // compare equal to it.
  const std::string wanted = ProperCase(RightTrim(typed));
  bool found = false;
  if (!wanted.empty()) {
    LineReader reader = OpenEchoList();
    std::string line;
    while (!found && reader.ReadLine(line)) {
      found = ProperCase(RightTrim(std::string_view(line).substr(0, kNameColumns))) == wanted;
    }
  }

  if (found) {
    // The stored allowance decides, under the file's lock: callers on other
    // nodes may have used it up since this caller entered the network. It
    // goes to the network the caller chose, wherever that record stands now.
    using Outcome = RecordFile::Spent::Outcome;
    const RecordFile::Spent spent =
        Records().SpendAllowance(chosen_network_, chosen_record_, [&](const NetworkRecord& fresh) {
          door_.working = fresh;
          WriteNetmailFor(door_.machine.files(), door_.machine.clock(), door_.working,
                          NetmailKind::kRequest, door_.caller.UserName, typed);
        });
    if (spent.outcome != Outcome::kSent) {
      allowance_left_ = 0;
      if (open_list_ != nullptr) open_list_->Close();
      if (spent.outcome == Outcome::kGone) {
        NetworkGone("Your request for " + typed + " was not sent.");
      } else {
        RefuseNetwork();
      }
      return Screen::kMainMenu;
    }
    chosen_record_ = spent.number;
    allowance_left_ = spent.left;
    door_.working.RequestAllowance = static_cast<std::uint8_t>(spent.left);
    SignalRescanForSysop();
    Centred("Your request has been processed.");
    Separator();
  } else {
    Centred("I was not able to locate " + typed);
    Separator();
  }
  door_.machine.clock().DelayTicks(50);
  if (from_listing_) return std::nullopt;
  return Screen::kMainMenu;
}

}  // namespace echoreq
