// The screens of the caller's dialogue. Each screen does its work and names
// the screen that comes next, handing it what it needs; one flat loop runs
// them, so the stack stays the same however long the caller goes back and
// forth. Nothing passes between screens but what they hand over.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/network_record.h"
#include "platform/files.h"
#include "requests/netmail.h"
#include "requests/request_log.h"
#include "session/door.h"
#include "terminal/widgets.h"

namespace echoreq {

enum class Screen {
  kNews,
  kMainMenu,
  kEnterNetwork,
  kNetworkMenu,
  kShowList,
  kSearchList,
  kRequestDialogue,
  kEditor,
  kCloseService,
};

// A network as the dialogue holds it: the record as it was last read, and
// the position it had then. Records are positions that a removal on another
// node shifts, so whatever is sent or stored for it is first looked up by the
// record (RecordFile::Find, SpendAllowance), the position serving as a hint.
struct ChosenNetwork {
  NetworkRecord record;
  int number = 0;
};

// What a screen hands to the next: the screen, and for the screens inside a
// network (from kEnterNetwork to kRequestDialogue) that network.
struct Next {
  Screen screen;
  std::optional<ChosenNetwork> network = std::nullopt;
};

// The main menu offers the first 8 records; the 9th is read (the last
// record read decides who is offered the sysop functions), later ones never.
inline constexpr int kMenuNetworks = 8;

// The version text of the welcome line.
inline constexpr std::string_view kVersionText = "v4.1alpha";
// The name the closing screen thanks.
inline constexpr std::string_view kAuthorName = "Martin Quorin";
// The field of an echo name or a search keyword: 20 characters, in capitals.
inline constexpr FieldOptions kNameField{.length = 20, .upper_case = true};

class Dialogue {
 public:
  // `mailer_directory`: where the rescan semaphore goes (FindMailerDirectory);
  // `news`: the outcomes of the caller's requests he has not been told of
  // (NewsFor), for the news screen.
  Dialogue(const Door& door, std::string mailer_directory, std::vector<LogEntry> news = {})
      : door_(door), mailer_directory_(std::move(mailer_directory)), news_(std::move(news)) {}

  // Runs screens from `first` on; every way out throws (DoorExit, DoorError).
  [[noreturn]] void Run(Next first);

  // What became of the caller's requests, before the main menu is first
  // drawn; then the main menu.
  Next News();
  Next MainMenu();
  // `shown` is the network as the main menu read it, at the position it had.
  Next EnterNetwork(const ChosenNetwork& shown);
  Next NetworkMenu(const ChosenNetwork& network);
  Next ShowList(ChosenNetwork network);
  Next SearchList(ChosenNetwork network);
  Next RequestDialogue(ChosenNetwork network);
  // The prompt of a listing; `open_list` is the list the listing reads, or
  // null when it has been read to its end. Empty: the list goes on;
  // otherwise the list is left for that screen. A request sent updates
  // `network` to the record as it was sent.
  std::optional<Next> ListingPrompt(ChosenNetwork& network, LineReader* open_list);
  // The request for the echo `typed` (as the caller typed it) in `network`;
  // `open_list` (or null) is closed before a refusal. Empty: the request was
  // handled and the screen that asked goes on; otherwise the screen to go
  // to. A request sent updates `network` to the record as it was sent.
  std::optional<Next> ProcessRequest(ChosenNetwork& network, const std::string& typed,
                                     LineReader* open_list);
  [[noreturn]] void CloseService();

 private:
  struct MenuEntry {
    int number;
    std::string text;
  };

  Output& out() { return door_.out(); }
  RecordFile Records() { return RecordFile(door_.machine.files(), door_.home_directory); }
  void Centred(std::string_view text);
  void Separator();
  // The echo list of `network`, open at its start; a list without any line
  // is an error.
  LineReader OpenEchoList(const NetworkRecord& network);
  // A menu of `entries` as the caller's emulation shows it: the pointer menu,
  // or the plain list read by one key (`blank_first` puts an empty line
  // above it). Returns the number of the chosen item: the item on the line
  // the pointers chose, or the digit typed (0 for any other key).
  int ChooseFromMenu(std::string_view title, const std::vector<MenuEntry>& entries,
                     bool blank_first);
  // The refusal of a network whose allowance is used up, and the notice to
  // the sysop; `area` is the echo the caller asked for ("" at the gate).
  void RefuseNetwork(const ChosenNetwork& network, std::string_view area);
  // The chosen network is no longer in the data file as it was chosen (the
  // sysop removed or changed it meanwhile): says so; `what_failed` is the
  // line that tells the caller what did not happen.
  void NetworkGone(std::string_view what_failed);
  // The rescan semaphore after a message went out; a failure is the sysop's
  // to see, not the caller's, for the message was written.
  void SignalRescanForSysop();
  // A message of `kind` for `record` from the caller, into its netmail
  // directory.
  void WriteNetmail(const NetworkRecord& record, NetmailKind kind, std::string_view echo_name);
  // A netmail directory with no message number left, for the sysop's
  // report and the error log: once a call for each directory, not on every
  // request.
  void ReportFullDirectory(const NoMessageNumberLeft& full);
  // A request's message and its line in the request log, with the request's
  // MSGID (the log's next serial); called under the record file's lock. A
  // log that cannot be written is the sysop's to see: the request goes out.
  void SendRequest(const NetworkRecord& record, const std::string& typed);
  // A line in the request log (its time, node and caller filled in); a
  // failure is the sysop's to see.
  void Log(LogEntry entry);
  // The caller's node as the log names it ("" when the drop file names none).
  std::string NodeText() const;
  void LogRefusal(const NetworkRecord& network, std::string_view area, std::string_view reason);

  const Door& door_;
  const std::string mailer_directory_;
  // What the sysop has been told once this call already.
  std::set<std::string> full_directories_reported_;
  bool missing_data_file_logged_ = false;
  std::vector<LogEntry> news_;
};

}  // namespace echoreq
