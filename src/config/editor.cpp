#include "config/editor.h"

#include <cstdint>
#include <functional>
#include <optional>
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

// What a text field holds: a plain text, or a path (shown before the
// prompt, refused when longer than the field, looked for once typed).
enum class TextKind { kText, kFilePath, kDirectoryPath };

struct TextCommand {
  char key;
  std::string_view heading;  // printed before the prompt, with an empty line after it
  std::string_view prompt;
  int length;            // characters the sysop may type (always in capitals)
  std::size_t shortest;  // a shorter answer leaves the field as it was
  std::size_t width;     // of the record's field
  std::string NetworkRecord::*field;
  bool masked;
  TextKind kind;  // a directory path has the platform's separator appended
};

// A path's bar is wider than its field, so that a path too long for the
// field is seen whole and refused, not cut where the typing stopped.
constexpr int kPathBar = 56;

const TextCommand kTextCommands[] = {
    {'I',
     {},
     "New Areafix password: ",
     35,
     1,
     35,
     &NetworkRecord::AreaFixPassword,
     true,
     TextKind::kText},
    {'J', "Be sure to include the PATH and FILENAME", "New Areafix listing: ", kPathBar, 2,
     kRecordPathWidth, &NetworkRecord::ListingPath, false, TextKind::kFilePath},
    {'K', {}, "New Network name: ", 20, 1, 40, &NetworkRecord::NetworkName, false, TextKind::kText},
    {'P',
     {},
     "New Netmail path: ",
     kPathBar,
     2,
     kRecordPathWidth,
     &NetworkRecord::NetmailPath,
     false,
     TextKind::kDirectoryPath},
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

// The form on the screen: the record shown, where it stood, and how many
// records the file held when the form was drawn. Each command is handed the
// form it was typed on and returns the number of the record to show next;
// the next form is read from the file afresh.
struct Form {
  int number = 1;       // the record on the form, from 1
  int count = 0;        // the records in the file when the form was drawn
  NetworkRecord shown;  // the network on the form, as it was read
};

class Editor {
 public:
  explicit Editor(const EditorContext& context) : context_(context) {}

  void Run() {
    int number = 1;
    for (;;) {
      const Form form = ReadForm(number);
      const char command = ShowForm(form);
      number = form.number;
      if (command < 'A' || command > 'T') {
        context_.out.BeepCaller();
        continue;
      }
      if (command == 'Q') return;
      number = Execute(command, form);
    }
  }

 private:
  // Record `number` and the count, from the file.
  Form ReadForm(int number) {
    Form form;
    form.number = number;
    RecordFile file(context_.files, context_.home_directory);
    file.Open();
    form.count = file.Count();
    file.Read(number, form.shown);
    file.Close();
    return form;
  }

  // Draws `form` and returns the command key in upper case, with the last
  // command line erased.
  char ShowForm(const Form& form) {
    Output& out = context_.out;
    out.ClearScreen();
    const NetworkRecord& r = form.shown;
    out.PrintLine("");
    out.PrintLine("Receiving node (them)" + std::string(26, ' ') + "Record number " +
                  Number(form.number) + " of " + Number(form.count));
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
    if (form.count > 1) {
      out.PrintText("\r\n");
      out.PrintText(kNextLine);
      last_line = kNextLine.size();
    }

    const std::string key = context_.keys.GetKey();
    out.EraseBack(static_cast<int>(last_line));
    out.PrintText("\r\n");
    return key.empty() ? '\0' : UpperAscii(key[0]);
  }

  // Runs `command` (A to T, not Q) typed on `form`; returns the record to
  // show next.
  int Execute(char command, const Form& form) {
    for (const AddressCommand& c : kAddressCommands) {
      if (c.key != command) continue;
      const std::optional<std::int16_t> value = AskNumber(c.prompt);
      if (!value) return form.number;
      return Store(form, [&](NetworkRecord& r) { (r.*c.address).*c.part = *value; });
    }
    for (const NumberCommand& c : kNumberCommands) {
      if (c.key != command) continue;
      const std::optional<std::int16_t> value = AskNumber(c.prompt);
      if (!value) return form.number;
      return Store(form, [&](NetworkRecord& r) { r.*c.field = *value; });
    }
    for (const TextCommand& c : kTextCommands) {
      if (c.key != command) continue;
      const std::optional<std::string> value = AskText(c, form.shown.*c.field);
      if (!value) return form.number;
      return Store(form, [&](NetworkRecord& r) { r.*c.field = *value; });
    }
    switch (command) {
      case 'L': {
        const std::int16_t attribute = AskFlags();
        return Store(form, [&](NetworkRecord& r) { r.NetmailAttribute = attribute; });
      }
      case 'O': {
        const std::uint8_t allowance = AskAllowance();
        return Store(form, [&](NetworkRecord& r) { r.RequestAllowance = allowance; });
      }
      case 'R':
        return AddRecord(form);
      case 'S':
        return RemoveRecord(context_, form.number, form.shown) ? 1 : form.number;
      case 'T':
        return form.number + 1 > form.count ? 1 : form.number + 1;
      default:
        return form.number;
    }
  }

  void StartFieldScreen() {
    context_.out.ClearScreen();
    context_.out.PrintLine("");
  }

  // The form's network read afresh where it stands now, changed by `change`
  // and written back, so that only the field the sysop changed reaches the
  // file, and only the network on the form. A form past the end of the file
  // (an empty file shows record 1 of 0) writes the record there, unless
  // another node has stored one there meanwhile. Returns where the network
  // stands now, or 1 (after telling the sysop) when nothing was stored.
  int Store(const Form& form, const std::function<void(NetworkRecord&)>& change) {
    RecordFile file(context_.files, context_.home_directory);
    int at = 0;
    if (form.number <= form.count) {
      at = file.Update(form.shown, form.number, change);
    } else {
      file.Open();
      {
        RecordFile::Lock lock(file);
        if (file.Count() < form.number) {
          NetworkRecord record;
          file.Read(form.number, record);
          change(record);
          file.Write(form.number, record);
          at = form.number;
        }
      }
      file.Close();
    }
    if (at != 0) return at;
    context_.out.NewLines(1);
    context_.out.PrintLine(context_.out.CentreText(kRecordMovedText));
    context_.clock.DelayTicks(kRangePauseTicks);
    return 1;
  }

  // A message between two separator lines, and the pause to read it.
  void TellSysop(std::string_view message) {
    Output& out = context_.out;
    out.NewLines(2);
    out.PrintLine(context_.separator_line);
    out.PrintLine(message);
    out.PrintLine(context_.separator_line);
    context_.clock.DelayTicks(kRangePauseTicks);
  }

  // A number field's screen: the value to store, or nothing when the answer
  // is out of range (after telling the sysop).
  std::optional<std::int16_t> AskNumber(std::string_view prompt) {
    StartFieldScreen();
    const std::string answer = FieldInput(context_.out, context_.keys, prompt, kNumberField);
    const double value = NumericValue(answer);
    bool rejected = false;
    if (value > kLargestNumber) {
      TellSysop("Values greater than 32000 are not supported");
      rejected = true;
    }
    if (value < 0) {
      TellSysop("Values less than 0 are not supported");
      rejected = true;
    }
    if (rejected) return std::nullopt;
    return static_cast<std::int16_t>(RoundHalfEven(value));
  }

  // A text field's screen: the field's new contents, or nothing when the
  // answer is too short to be taken or (a path) too long for the field.
  // `now` is the field as the form shows it.
  std::optional<std::string> AskText(const TextCommand& command, const std::string& now) {
    Output& out = context_.out;
    StartFieldScreen();
    if (!command.heading.empty()) {
      out.PrintLine(command.heading);
      out.PrintLine("");
    }
    const bool path = command.kind != TextKind::kText;
    if (path) {
      out.PrintLine("Now: " + TrimRight(now));
      out.PrintLine("A relative path is taken from the door's home directory; " +
                    Number(static_cast<std::int64_t>(command.width)) + " characters at most.");
      out.PrintLine("");
    }
    std::string answer =
        FieldInput(out, context_.keys, command.prompt,
                   {.length = command.length, .upper_case = true, .masked = command.masked});
    if (answer.size() < command.shortest) return std::nullopt;
    if (path && !PathFits(command, answer)) return std::nullopt;
    if (command.kind == TextKind::kDirectoryPath) answer = WithSeparator(answer);
    std::string stored = FixedWidth(answer, command.width);
    if (path) WarnWhenMissing(command, stored);
    return stored;
  }

  // True when `answer` fits the path's field (a directory's final "/" may
  // be left out, as the door adds it); otherwise the sysop is told and
  // nothing is stored.
  bool PathFits(const TextCommand& command, const std::string& answer) {
    std::string_view bare = answer;
    if (command.kind == TextKind::kDirectoryPath && bare.ends_with('/')) bare.remove_suffix(1);
    if (bare.size() <= command.width) return true;
    TellSysop("That path has " + Number(static_cast<std::int64_t>(answer.size())) +
              " characters; the field holds " + Number(static_cast<std::int64_t>(command.width)) +
              ". Nothing was changed.");
    return false;
  }

  // Tells the sysop when the path just typed names nothing there yet: the
  // path is stored all the same (the directory may be made later), but a
  // caller would meet the error trap.
  void WarnWhenMissing(const TextCommand& command, const std::string& stored) {
    const std::string path = RecordPathIn(context_.home_directory, stored);
    Files& files = context_.files;
    const bool directory = command.kind == TextKind::kDirectoryPath;
    const bool there =
        directory ? files.KindOf(path) == Files::PathKind::kDirectory : files.FileExists(path);
    if (there) return;
    TellSysop("Stored, but there is no " + std::string(directory ? "directory " : "file ") + path +
              " yet.");
  }

  // The flags screen, until the sysop chooses 1 or 2.
  std::int16_t AskFlags() {
    for (;;) {
      StartFieldScreen();
      context_.out.PrintLine("1) HOLD messages created for this system");
      context_.out.PrintLine("2) CRASH/DIRECT messages created for this system");
      context_.out.PrintLine("");
      const std::string key = context_.keys.GetKey();
      const char choice = key.empty() ? '\0' : key[0];
      if (choice == '1') return kHold;
      if (choice == '2') return kCrashDirect;
      context_.out.BeepCaller();
    }
  }

  std::uint8_t AskAllowance() {
    StartFieldScreen();
    for (std::string_view line : kAllowanceHelp) context_.out.PrintLine(line);
    std::string answer =
        FieldInput(context_.out, context_.keys,
                   "  Number of available request from this system: ", kNumberField);
    if (NumericValue(answer) < 1) answer = "0";
    if (NumericValue(answer) > kLargestAllowance) answer = "250";
    return static_cast<std::uint8_t>(RoundHalfEven(NumericValue(answer)));
  }

  // The record on the form, with the new-record defaults, as a new last
  // record; returns its number.
  int AddRecord(const Form& form) {
    NetworkRecord added = form.shown;
    ApplyNewRecordDefaults(added);
    RecordFile file(context_.files, context_.home_directory);
    file.Open();
    int number = 0;
    {
      RecordFile::Lock lock(file);
      number = file.Count() + 1;
      file.Write(number, added);
    }
    file.Close();
    return number;
  }

  const EditorContext& context_;
};

}  // namespace

void RunEditor(const EditorContext& context) {
  Editor(context).Run();
}

}  // namespace echoreq
