#include "config/editor.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/ftn_address.h"
#include "protocol/text.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

// Numbers are typed into a bar of 5 characters (in the bar's usual colours,
// light cyan on blue, as every field of the editor).
constexpr FieldOptions kNumberField{.length = 5};

constexpr std::int16_t kHold = 896;
constexpr std::int16_t kCrashDirect = 1410;

constexpr int kRangePauseTicks = 30;
constexpr int kLargestNumber = 32000;
constexpr int kLargestAllowance = 250;

constexpr std::string_view kRemoveLine = "S) Remove this record";
constexpr std::string_view kNextLine = "T) Next record";

// The two addresses' parts, each a number of the form.
struct AddressCommand {
  char key;
  std::string_view prompt;
  FtnAddress NetworkRecord::*address;
  std::int16_t FtnAddress::*part;
};

constexpr FtnAddress NetworkRecord::*kThem = &NetworkRecord::UplinkAddress;
constexpr FtnAddress NetworkRecord::*kYou = &NetworkRecord::OwnAddress;

constexpr AddressCommand kAddressCommands[] = {
    {'A', "New ZONE NUMBER for them (receiving node): ", kThem, &FtnAddress::zone},
    {'B', "New NET NUMBER for them (receiving node): ", kThem, &FtnAddress::net},
    {'C', "New NODE NUMBER for them (receiving node): ", kThem, &FtnAddress::node},
    {'D', "New POINT NUMBER for them (receiving node): ", kThem, &FtnAddress::point},
    {'E', "New ZONE NUMBER for you (sending node): ", kYou, &FtnAddress::zone},
    {'F', "New NET NUMBER for you (sending node): ", kYou, &FtnAddress::net},
    {'G', "New NODE NUMBER for you (sending node): ", kYou, &FtnAddress::node},
    {'H', "New POINT NUMBER for you (sending node): ", kYou, &FtnAddress::point},
};

struct NumberCommand {
  char key;
  std::string_view prompt;
  std::int16_t NetworkRecord::*field;
};

constexpr NumberCommand kNumberCommands[] = {
    {'M', "New Sysop security level: ", &NetworkRecord::SysopSecurity},
    {'N', "New User security level: ", &NetworkRecord::UserSecurity},
};

struct TextCommand {
  char key;
  std::string_view heading;  // printed before the prompt, with an empty line after it
  std::string_view prompt;
  int length;            // characters the sysop may type (always in capitals)
  std::size_t shortest;  // a shorter answer leaves the field as it was
  std::size_t width;     // of the record's field
  std::string NetworkRecord::*field;
  bool masked;
  bool directory;  // the platform's separator is appended
};

const TextCommand kTextCommands[] = {
    {'I', {}, "New Areafix password: ", 35, 1, 35, &NetworkRecord::AreaFixPassword, true, false},
    {'J', "Be sure to include the PATH and FILENAME", "New Areafix listing: ", 40, 2, 40,
     &NetworkRecord::ListingPath, false, false},
    {'K', {}, "New Network name: ", 20, 1, 40, &NetworkRecord::NetworkName, false, false},
    {'P', {}, "New Netmail path: ", 40, 2, 40, &NetworkRecord::NetmailPath, false, true},
};

constexpr std::string_view kAllowanceHelp[] = {
    "  This number is absolute.",
    "  ie: let's say you put 5.  Every time anyone request",
    "      a echo this number is reduced by 1.  When it gets",
    "      to 0 no one will be allowed to request any echos'",
    "      from this system until you adjust this value.",
    "  The minimum value is 0 and the maximum is 250.",
    "",
};

std::string Number(std::int64_t n) {
  return NumberText(n);
}

std::string_view FlagsText(std::int16_t attribute) {
  if (attribute == kHold) return "HOLD";
  if (attribute == kCrashDirect) return "CRASH/DIRECT";
  return "UNKNOWN";
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

class Editor {
 public:
  explicit Editor(const EditorContext& context) : c_(context) {}

  void Run() {
    n_ = 1;
    for (;;) {
      const char command = ShowForm();
      if (command < 'A' || command > 'T') {
        c_.out.BeepCaller();
        continue;
      }
      if (command == 'Q') return;
      Execute(command);
    }
  }

 private:
  // Draws the form of record n from the file and returns the command key in
  // upper case, with the last command line erased.
  char ShowForm() {
    c_.out.ClearScreen();
    RecordFile file(c_.files, c_.home_directory);
    file.Open();
    m_ = file.Count();
    file.Read(n_, shown_);
    file.Close();

    const NetworkRecord& r = shown_;
    Output& out = c_.out;
    out.PrintLine("");
    out.PrintLine("Receiving node (them)" + std::string(26, ' ') + "Record number " + Number(n_) +
                  " of " + Number(m_));
    const std::string indent(24, ' ');
    out.PrintLine(indent + "A) Zone.: " + Number(r.UplinkAddress.zone));
    out.PrintLine(indent + "B) Net..: " + Number(r.UplinkAddress.net));
    out.PrintLine(indent + "C) Node.: " + Number(r.UplinkAddress.node));
    out.PrintLine(indent + "D) Point: " + Number(r.UplinkAddress.point));
    out.PrintLine("Sending node (you)");
    out.PrintLine(indent + "E) Zone.: " + Number(r.OwnAddress.zone));
    out.PrintLine(indent + "F) Net..: " + Number(r.OwnAddress.net));
    out.PrintLine(indent + "G) Node.: " + Number(r.OwnAddress.node));
    out.PrintLine(indent + "H) Point: " + Number(r.OwnAddress.point));
    out.PrintLine("I) Areafix Password: " + std::string(TrimRight(r.AreaFixPassword).size(), '*'));
    out.PrintLine("J) Areafix listing.: " + r.ListingPath);
    out.PrintLine("K) Network name....: " + r.NetworkName);
    out.PrintLine("L) Netmail Flags...: " + std::string(FlagsText(r.NetmailAttribute)));
    out.PrintLine("M) Sysop security..: " + Number(r.SysopSecurity));
    out.PrintLine("N) User security...: " + Number(r.UserSecurity));
    out.PrintLine("O) Maximum Request.: " + Number(r.RequestAllowance));
    out.PrintLine("P) Netmail path....: " + r.NetmailPath);
    out.PrintLine("Q) Quit/Exit");
    out.PrintLine("R) Add a Record");
    out.PrintText(kRemoveLine);
    std::size_t last_line = kRemoveLine.size();
    if (m_ > 1) {
      out.PrintText("\r\n");
      out.PrintText(kNextLine);
      last_line = kNextLine.size();
    }

    const std::string key = c_.keys.GetKey();
    out.EraseBack(static_cast<int>(last_line));
    out.PrintText("\r\n");
    return key.empty() ? '\0' : UpperAscii(key[0]);
  }

  void Execute(char command) {
    for (const AddressCommand& c : kAddressCommands) {
      if (c.key == command)
        return EditNumber(c.prompt, [&](NetworkRecord& r, std::int16_t value) {
          (r.*c.address).*c.part = value;
        });
    }
    for (const NumberCommand& c : kNumberCommands) {
      if (c.key == command)
        return EditNumber(c.prompt,
                          [&](NetworkRecord& r, std::int16_t value) { r.*c.field = value; });
    }
    for (const TextCommand& text : kTextCommands) {
      if (text.key == command) return EditText(text);
    }
    switch (command) {
      case 'L':
        return EditFlags();
      case 'O':
        return EditAllowance();
      case 'R':
        return AddRecord();
      case 'S':
        if (RemoveRecord(c_, n_, shown_)) n_ = 1;
        return;
      case 'T':
        n_ = n_ + 1 > m_ ? 1 : n_ + 1;
        return;
      default:
        return;
    }
  }

  void StartFieldScreen() {
    c_.out.ClearScreen();
    c_.out.PrintLine("");
  }

  // The form's network read afresh where it stands now, changed by `change`
  // and written back, so that only the field the sysop changed reaches the
  // file, and only the network on the form. A form past the end of the file
  // (an empty file shows record 1 of 0) writes the record there, unless
  // another node has stored one there meanwhile.
  void Store(const std::function<void(NetworkRecord&)>& change) {
    RecordFile file(c_.files, c_.home_directory);
    int at = 0;
    if (n_ <= m_) {
      at = file.Update(shown_, n_, change);
    } else {
      file.Open();
      {
        RecordFile::Lock lock(file);
        if (file.Count() < n_) {
          NetworkRecord record;
          file.Read(n_, record);
          change(record);
          file.Write(n_, record);
          at = n_;
        }
      }
      file.Close();
    }
    if (at != 0) {
      n_ = at;
      return;
    }
    c_.out.NewLines(1);
    c_.out.PrintLine(c_.out.CentreText(kRecordMovedText));
    c_.clock.DelayTicks(kRangePauseTicks);
    n_ = 1;
  }

  void RejectNumber(std::string_view message) {
    c_.out.NewLines(2);
    c_.out.PrintLine(c_.separator_line);
    c_.out.PrintLine(message);
    c_.out.PrintLine(c_.separator_line);
    c_.clock.DelayTicks(kRangePauseTicks);
  }

  void EditNumber(std::string_view prompt,
                  const std::function<void(NetworkRecord&, std::int16_t)>& set) {
    StartFieldScreen();
    const std::string answer = FieldInput(c_.out, c_.keys, prompt, kNumberField);
    const double value = NumericValue(answer);
    bool rejected = false;
    if (value > kLargestNumber) {
      RejectNumber("Values greater than 32000 are not supported");
      rejected = true;
    }
    if (value < 0) {
      RejectNumber("Values less than 0 are not supported");
      rejected = true;
    }
    if (rejected) return;
    const auto stored = static_cast<std::int16_t>(RoundHalfEven(value));
    Store([&](NetworkRecord& r) { set(r, stored); });
  }

  void EditText(const TextCommand& command) {
    StartFieldScreen();
    if (!command.heading.empty()) {
      c_.out.PrintLine(command.heading);
      c_.out.PrintLine("");
    }
    std::string answer =
        FieldInput(c_.out, c_.keys, command.prompt,
                   {.length = command.length, .upper_case = true, .masked = command.masked});
    if (answer.size() < command.shortest) return;
    if (command.directory) answer = WithSeparator(answer);
    const std::string stored = FixedWidth(answer, command.width);
    Store([&](NetworkRecord& r) { r.*command.field = stored; });
  }

  void EditFlags() {
    for (;;) {
      StartFieldScreen();
      c_.out.PrintLine("1) HOLD messages created for this system");
      c_.out.PrintLine("2) CRASH/DIRECT messages created for this system");
      c_.out.PrintLine("");
      const std::string key = c_.keys.GetKey();
      const char choice = key.empty() ? '\0' : key[0];
      if (choice == '1' || choice == '2') {
        const std::int16_t attribute = choice == '1' ? kHold : kCrashDirect;
        Store([&](NetworkRecord& r) { r.NetmailAttribute = attribute; });
        return;
      }
      c_.out.BeepCaller();
    }
  }

  void EditAllowance() {
    StartFieldScreen();
    for (std::string_view line : kAllowanceHelp) c_.out.PrintLine(line);
    std::string answer = FieldInput(
        c_.out, c_.keys, "  Number of available request from this system: ", kNumberField);
    if (NumericValue(answer) < 1) answer = "0";
    if (NumericValue(answer) > kLargestAllowance) answer = "250";
    const auto allowance = static_cast<std::uint8_t>(RoundHalfEven(NumericValue(answer)));
    Store([&](NetworkRecord& r) { r.RequestAllowance = allowance; });
  }

  // The record on the form, with the new-record defaults, as a new last record.
  void AddRecord() {
    NetworkRecord added = shown_;
    ApplyNewRecordDefaults(added);
    RecordFile file(c_.files, c_.home_directory);
    file.Open();
    {
      RecordFile::Lock lock(file);
      n_ = file.Count() + 1;
      file.Write(n_, added);
    }
    file.Close();
  }

  const EditorContext& c_;
  NetworkRecord shown_;  // the network on the form, as it was read
  int n_ = 1;            // the record on the form
  int m_ = 0;            // the records in the file when the form was drawn
};

}  // namespace

void RunEditor(const EditorContext& context) {
  Editor(context).Run();
}

}  // namespace echoreq
