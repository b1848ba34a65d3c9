// The screens of the caller's dialogue. Each screen does its work and names
// the screen that comes next; one flat loop runs them, so the stack stays
// the same however long the caller goes back and forth.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/network_record.h"
#include "platform/files.h"
#include "session/door.h"

namespace echoreq {

enum class Screen {
  kMainMenu,
  kEnterNetwork,
  kNetworkMenu,
  kShowList,
  kSearchList,
  kRequestDialogue,
  kEditor,
  kCloseService,
};

// The version text of the welcome line.
inline constexpr std::string_view kVersionText = "v4.1alpha";
// The name the closing screen thanks.
inline constexpr std::string_view kAuthorName = "Martin Quorin";

class Dialogue {
 public:
  explicit Dialogue(Door& door) : door_(door) {}

  // Runs screens from `first` on; every way out throws (DoorExit, DoorError).
  [[noreturn]] void Run(Screen first);

  Screen MainMenu();
  Screen EnterNetwork();
  Screen NetworkMenu();
  Screen ShowList();
  Screen SearchList();
  Screen RequestDialogue();
  // Empty: the list goes on; otherwise the list is left for that screen.
  std::optional<Screen> ListingPrompt();
  // Empty: back to the listing that asked; otherwise the screen to go to.
  std::optional<Screen> ProcessRequest();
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
  // The chosen network's echo list, open at its start; a list without any
  // line is an error.
  LineReader OpenEchoList();
  // A menu of `entries` as the caller's emulation shows it: the pointer menu,
  // or the plain list read by one key (`blank_first` puts an empty line
  // above it). Returns the number of the chosen item: the item on the line
  // the pointers chose, or the digit typed (0 for any other key).
  int ChooseFromMenu(std::string_view title, const std::vector<MenuEntry>& entries,
                     bool blank_first);
  // The refusal of a network whose allowance is used up, and the notice to
  // the sysop.
  void RefuseNetwork();
  // The chosen network is no longer in the data file as it was chosen (the
  // sysop removed or changed it meanwhile): says so; `what_failed` is the
  // line that tells the caller what did not happen.
  void NetworkGone(std::string_view what_failed);
  // The rescan semaphore after a message went out; a failure is the sysop's
  // to see, not the caller's, for the message was written.
  void SignalRescanForSysop();

  Door& door_;
  int selection_ = 0;
  // The networks the main menu offers, by record number (entry 0 unused).
  std::vector<NetworkRecord> offered_;
  // The network the caller chose as it was read, and where it stood then:
  // what is sent is checked against it, since records are positions.
  NetworkRecord chosen_network_;
  int chosen_record_ = 0;
  int allowance_left_ = 0;
  bool from_listing_ = false;
  std::string echo_name_input_;
  LineReader* open_list_ = nullptr;  // the list a display has open, if any
};

}  // namespace echoreq
