/*
 * Checks a door's setup in a home directory and returns a report of two lists: problems, worded
 * with what to do about them, and summary lines for what was found. The home directory is checked
 * first, because the other paths start from it; then the records are read, and their paths,
 * addresses and security levels are tested one by one and against each other. Most failures become
 * report lines instead of ending the run, so one pass shows as much as possible. The check is not
 * purely a reader: it creates and removes temporary files in the netmail and mailer directories to
 * prove that they can be written.
 */
#include "app/check_setup.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "config/network_record.h"
#include "platform/errors.h"
#include "protocol/text.h"
#include "requests/dialogue.h"
#include "requests/netmail.h"

namespace echoreq {
namespace {

constexpr std::string_view kHelpFileName = "Echoreq.hlp";

std::string Shown(std::string_view text) {
  return ShownSafely(text);
}

// "Z:N/F" for a node, "Z:N/F.P" for a point.
std::string AddressText(const FtnAddress& address) {
  return address.point == 0 ? address.ZoneNetNode() : address.ZoneNetNodePoint();
}

// Exactly 1 takes the singular; 0 takes the plural, as in "0 networks".
std::string Plural(std::int64_t n, std::string_view one, std::string_view many) {
  return NumberText(n) + " " + std::string(n == 1 ? one : many);
}

// The reason a DoorError carries after its "operation path: ".
std::string ReasonOf(const DoorError& failure) {
  const std::string what = failure.what();
  // The search runs from the end because a path may itself hold ": ". From "open /a: b/list:
  // Permission denied" it takes "Permission denied", where a search from the front would give
  // "b/list: Permission denied". A text without the separator is returned whole.
  const auto colon = what.rfind(": ");
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

// The lines of a text file as the door reads them; a DoorError when it
// cannot be read.
int CountLines(Files& files, const std::string& path) {
  // The bound of 1 limits what is kept of a line. The text is not needed for counting, so a very
  // long line costs no memory here.
  LineReader reader = files.OpenText(path, 1);
  std::string line;
  int lines = 0;
  while (reader.ReadLine(line)) ++lines;
  return lines;
}

// Good for one run: Run moves the report out, so a second call would start from a moved-from
// report. The machine is held by reference and must outlive the object.
class SetupCheck {
 public:
  SetupCheck(Machine& machine, std::string home)
      : machine_(machine), files_(machine.files()), home_(std::move(home)) {}

  SetupReport Run() {
    // With no home directory the later checks would only repeat the same fault under other names,
    // so the run ends here.
    if (!HomeIsADirectory()) return std::move(report_);
    const std::vector<NetworkRecord> records = ReadRecords();
    // Records are numbered from 1 in the report, while the vector counts from 0. With no records
    // this loop and the next two checks do nothing, but the help file and the mailer directory are
    // still looked at.
    for (std::size_t i = 0; i < records.size(); ++i) CheckRecord(static_cast<int>(i) + 1, records);
    CheckTwins(records);
    CheckSysopLevel(records);
    CheckHelpFile();
    CheckMailerDirectory();
    return std::move(report_);
  }

 private:
  // CheckRecord counts the entries of report_.problems to learn whether a record is in order, so a
  // fault must be added here and not through Summary.
  void Problem(std::string text) { report_.problems.push_back(std::move(text)); }
  void Summary(std::string text) { report_.summary.push_back(std::move(text)); }

  // An empty home stands for the current directory and is shown as "./", so that the messages
  // never have a blank where the path belongs.
  std::string HomeShown() const { return home_.empty() ? std::string("./") : Shown(home_); }

  bool HomeIsADirectory() {
    const Files::PathKind kind = files_.KindOf(home_);
    if (kind == Files::PathKind::kDirectory) return true;
    Problem("home directory " + HomeShown() +
            (kind == Files::PathKind::kMissing ? " does not exist" : " is not a directory") +
            ": create it, or name the door directory with --home=DIR");
    return false;
  }

  // Gives the whole records of the file, or none when it is missing or cannot be read; a problem
  // has been reported in those cases. A wrong length or loose access rights are reported too, but
  // the records are still returned for checking.
  std::vector<NetworkRecord> ReadRecords() {
    RecordFile file(files_, home_);
    const std::string path = Shown(file.Path());
    if (!file.Exists()) {
      Problem("ECHOREQ.DAT: " + path +
              " not found: make the networks in the record editor (start the door on the "
              "console with --home=" +
              HomeShown() + " and choose Sysop Functions)");
      return {};
    }
    std::vector<NetworkRecord> records;
    try {
      const std::string data = files_.ReadAll(file.Path());
      // The length is tested apart from the decoding. A file of 500 bytes leaves 500 % 225 = 50
      // and is reported, yet the loop below still decodes the records at 0 and 225; at 450 it
      // stops, since 675 is past the end.
      if (data.size() % kRecordSize != 0) {
        Problem("ECHOREQ.DAT: " + path + " is " +
                NumberText(static_cast<std::int64_t>(data.size())) +
                " bytes, not whole records of 225: restore it from a backup, or make the "
                "networks anew in the record editor");
      }
      for (std::size_t at = 0; at + kRecordSize <= data.size(); at += kRecordSize) {
        records.push_back(
            DecodeRecord(reinterpret_cast<const std::uint8_t*>(data.data()) + at, kRecordSize));
      }
      // The octal mask 077 covers every right of the group and of others. Mode 0600 gives 0 and
      // passes; 0640 gives 040 and is reported, though just the group can read it.
      if ((files_.AccessRightsOf(file.Path()) & 077) != 0) {
        Problem("ECHOREQ.DAT: " + path +
                " can be read or written by other users, and it holds the AreaFix passwords: "
                "chmod 600 " +
                path);
      }
    } catch (const DoorError& failure) {
      Problem("ECHOREQ.DAT: " + path + " cannot be read (" + ReasonOf(failure) +
              "): let the door's user read and write it");
      return {};
    }
    // An empty file passes the length test, as 0 is a multiple of any record size, so it needs
    // this test of its own. A file shorter than one record gets both problems.
    if (records.empty()) {
      Problem("ECHOREQ.DAT: " + path + " holds no network: add one in the record editor");
    }
    Summary("home directory " + HomeShown() + ": ECHOREQ.DAT holds " +
            Plural(static_cast<std::int64_t>(records.size()), "network", "networks"));
    return records;
  }

  static std::string Named(int number, const NetworkRecord& record) {
    return "record " + NumberText(number) + " (" + Shown(TrimRight(record.NetworkName)) + ")";
  }

  void CheckRecord(int number, const std::vector<NetworkRecord>& records) {
    const NetworkRecord& r = records[static_cast<std::size_t>(number - 1)];
    const std::string named = Named(number, r);
    // Remembered so that the end of the method can tell this record's problems from those of the
    // records before it.
    const std::size_t before = report_.problems.size();
    if (number > kMenuNetworks) {
      Problem(named + ": the main menu offers the first " + NumberText(kMenuNetworks) +
              " networks only, so no caller can choose this one: remove a network before it");
    }
    if (TrimRight(r.NetworkName).empty())
      Problem(named + ": no network name: set K) Network name in the record editor");
    CheckAddress(named, "uplink", r.UplinkAddress, "A) to D)");
    CheckAddress(named, "own", r.OwnAddress, "E) to H)");
    if (TrimRight(r.AreaFixPassword).empty()) {
      Problem(named +
              ": no AreaFix password: set I) Areafix Password to the one the uplink gave you");
    }
    if (r.RequestAllowance == 0) {
      Problem(named +
              ": the allowance is 0: every caller is refused and you get a notice each time; set "
              "O) Maximum Request");
    }
    // Both checks run before either result is looked at, so a record with a bad echo list and a
    // bad netmail directory has both reported at once.
    const std::optional<int> lines = CheckEchoList(named, r);
    const std::optional<std::string> netmail = CheckNetmailDirectory(named, r);
    // The summary line is for a record without problems. The tests of lines and netmail also guard
    // the dereferences below.
    if (report_.problems.size() != before || !lines || !netmail) return;
    Summary(named + ": " + AddressText(r.OwnAddress) + " to AreaFix at " +
            AddressText(r.UplinkAddress) + ", echo list " +
            Shown(RecordPathIn(home_, r.ListingPath)) + " (" + Plural(*lines, "line", "lines") +
            "), netmail " + Shown(*netmail) + ", allowance " + NumberText(r.RequestAllowance) +
            ", callers at level " + NumberText(r.UserSecurity) + " or above");
  }

  void CheckAddress(const std::string& named, std::string_view which, const FtnAddress& address,
                    std::string_view fields) {
    // Net 0 or node 0 is accepted alone, but not both together: 2:280/0 passes and 2:0/0 does not.
    // The zone starts at 1, and point 0 means the node itself.
    if (address.zone >= 1 && address.net >= 0 && address.node >= 0 && address.point >= 0 &&
        !(address.net == 0 && address.node == 0))
      return;
    Problem(named + ": the " + std::string(which) + " address " + AddressText(address) +
            " is not a node's address: set " + std::string(fields) + " in the record editor");
  }

  // The echo list's number of lines, or nothing after a problem.
  std::optional<int> CheckEchoList(const std::string& named, const NetworkRecord& r) {
    // The tests go from blank path to missing file, unreadable file and empty file, and the first
    // that fails ends the check, so a record gets at most one echo list problem.
    const std::string what = named + ": echo list ";
    const std::string todo = "set J) Areafix listing in the record editor";
    if (TrimRight(r.ListingPath).empty()) {
      Problem(named + ": no echo list: " + todo);
      return std::nullopt;
    }
    const std::string path = RecordPathIn(home_, r.ListingPath);
    if (!files_.FileExists(path)) {
      // FileExists has already said no; KindOf separates a path where nothing is from one that
      // holds something else, such as a directory.
      const bool there = files_.KindOf(path) != Files::PathKind::kMissing;
      Problem(what + Shown(path) + (there ? " is not a file" : " not found") +
              ": put the list there, or " + todo + RelativeNote(r.ListingPath));
      return std::nullopt;
    }
    int lines = 0;
    try {
      lines = CountLines(files_, path);
    } catch (const DoorError& failure) {
      Problem(what + Shown(path) + " cannot be read (" + ReasonOf(failure) +
              "): let the door's user read it");
      return std::nullopt;
    }
    if (lines == 0) {
      Problem(what + Shown(path) + " holds no line: put the uplink's list of echo areas there");
      return std::nullopt;
    }
    return lines;
  }

  // Where a relative path was looked for, for a path not found.
  std::string RelativeNote(std::string_view stored) const {
    // A blank or absolute path gets no note, since the home directory plays no part in finding it.
    const std::string path = TrimRight(stored);
    if (path.empty() || path.front() == '/') return {};
    return " (a relative path is taken from the home directory " + HomeShown() + ")";
  }

  // The netmail directory as the door writes into it, or nothing after a
  // problem.
  std::optional<std::string> CheckNetmailDirectory(const std::string& named,
                                                   const NetworkRecord& r) {
    const std::string todo = "set P) Netmail path in the record editor";
    // Tested on the stored field, before a directory is made from it: a blank path would lead to
    // the home directory, which exists and could pass the tests below.
    if (TrimRight(r.NetmailPath).empty()) {
      Problem(named + ": no netmail directory (messages would go into the home directory): " +
              todo + " to the netmail area your tosser reads");
      return std::nullopt;
    }
    const std::string directory = NetmailDirectoryOf(files_, home_, r);
    const std::string what = named + ": netmail directory " + Shown(directory);
    switch (files_.KindOf(directory)) {
      case Files::PathKind::kMissing:
        Problem(what + " does not exist: create it (mkdir -p " + Shown(directory) + "), or " +
                todo + RelativeNote(r.NetmailPath));
        return std::nullopt;
      case Files::PathKind::kOther:
        Problem(what + " is not a directory: " + todo);
        return std::nullopt;
      case Files::PathKind::kDirectory:
        break;
    }
    // The link is tried as well because a message gets its number through a hard link, and a
    // directory can accept new files on a file system that has no such links.
    if (const std::string failed = TryWriting(directory, true); !failed.empty()) {
      Problem(what + " cannot take a message (" + failed +
              "): let the door's user write there, on a file system with hard links, or " + todo);
      return std::nullopt;
    }
    try {
      // 0 is the answer for no number left, not a message number. It is a problem even though the
      // directory has just proved writable.
      if (NextMessageNumber(files_, directory) == 0) {
        Problem(what +
                " has no message number left (32767.msg, or a high-water mark of 32767, is "
                "there): have the tosser send or renumber its messages");
        return std::nullopt;
      }
    } catch (const DoorError& failure) {
      Problem(what + " cannot be read (" + ReasonOf(failure) + "): let the door's user read it");
      return std::nullopt;
    }
    return directory;
  }

  // Writes a temporary file into `directory` as the door writes a message
  // (and, with `link`, links it to a second name, as a message is numbered),
  // then removes it. The reason when that fails; empty when it works.
  std::string TryWriting(const std::string& directory, bool link) {
    Processes& processes = machine_.processes();
    std::string made, linked;
    std::string failed;
    try {
      File file = files_.CreateTemporary(directory, processes);
      // Noted as soon as the file exists, so that the clean-up below removes it even when the
      // writing, closing or linking throws.
      made = file.Path();
      file.Append("echoreq --check\r\n");
      file.Close();
      if (link) {
        // The name is joined without a separator, so `directory` must already end in a slash.
        const std::string second = directory + processes.NextTemporaryName();
        // The second name is noted only when the link was made; otherwise the clean-up could
        // remove a file that this call did not create.
        if (files_.Link(made, second)) linked = second;
      }
    } catch (const DoorError& failure) {
      failed = ReasonOf(failure);
    }
    for (const std::string& path : {made, linked}) {
      if (path.empty()) continue;
      // Each removal has its own try, so a failure on the first name does not keep the second from
      // being removed. A failed removal does not change the result.
      try {
        files_.Remove(path, true);
      } catch (const DoorError&) {
      }
    }
    return failed;
  }

  void CheckTwins(const std::vector<NetworkRecord>& records) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      // Starting at i + 1 compares each pair once and no record with itself. Three records alike
      // give three problems: 1 with 2, 1 with 3 and 2 with 3.
      for (std::size_t j = i + 1; j < records.size(); ++j) {
        if (!SameNetwork(records[i], records[j])) continue;
        Problem(Named(static_cast<int>(i) + 1, records[i]) + " and record " +
                NumberText(static_cast<std::int64_t>(j) + 1) +
                " are alike in every field but the allowance: the door cannot tell them apart; "
                "change or remove one");
      }
    }
  }

  // The last record the main menu reads decides who is offered the record
  // editor: callers at its sysop security level or above.
  void CheckSysopLevel(const std::vector<NetworkRecord>& records) {
    if (records.empty()) return;
    // The menu reads one record past those it offers. With more than kMenuNetworks records the
    // deciding one is therefore a record no caller can choose; with fewer it is simply the last.
    const int deciding = std::min<int>(static_cast<int>(records.size()), kMenuNetworks + 1);
    const NetworkRecord& r = records[static_cast<std::size_t>(deciding - 1)];
    const std::string named = Named(deciding, r);
    if (r.SysopSecurity < 1) {
      Summary("Sysop Functions: on the local console only (" + named +
              ", the last one the "
              "main menu reads, decides: its sysop security is " +
              NumberText(r.SysopSecurity) + ")");
      return;
    }
    for (int n = 1; n <= std::min<int>(static_cast<int>(records.size()), kMenuNetworks); ++n) {
      const NetworkRecord& offered = records[static_cast<std::size_t>(n - 1)];
      // Equal levels clash, because a caller at the level itself is let in: user security 50
      // against sysop security 50 is reported, 49 against 50 is not. The first clash ends the
      // check, as one change to the deciding record answers them all.
      if (offered.UserSecurity < r.SysopSecurity) continue;
      Problem(named + ": its sysop security " + NumberText(r.SysopSecurity) +
              " decides who is offered Sysop Functions (it is the last record the main menu "
              "reads), and callers at the user security " +
              NumberText(offered.UserSecurity) + " of record " + NumberText(n) +
              " reach it: set M) Sysop security above every user security");
      return;
    }
    Summary("Sysop Functions: callers at level " + NumberText(r.SysopSecurity) +
            " or above, and the local console (" + named + " decides)");
  }

  void CheckHelpFile() {
    const std::string path = home_ + std::string(kHelpFileName);
    // A missing help file goes into the summary, not the problems; one that exists but cannot be
    // read is a problem.
    if (!files_.FileExists(path)) {
      Summary("no help file " + Shown(path) + " (it is optional)");
      return;
    }
    int lines = 0;
    try {
      lines = CountLines(files_, path);
    } catch (const DoorError& failure) {
      Problem("help file " + Shown(path) + " cannot be read (" + ReasonOf(failure) +
              "): let the door's user read it, or remove it");
      return;
    }
    Summary("help file " + Shown(files_.FindCaseBlind(path)) + " (" +
            Plural(lines, "line", "lines") + ")");
  }

  void CheckMailerDirectory() {
    const std::string directory = FindMailerDirectory(machine_.Environment());
    // A result of two characters or fewer counts as FD not being set, which is a valid setup and
    // no problem.
    if (directory.size() <= 2) {
      Summary("FD is not set: no rescan semaphore is written");
      return;
    }
    const std::string what = "FD directory " + Shown(directory);
    if (files_.KindOf(directory) != Files::PathKind::kDirectory) {
      Problem(what + " is not a directory: create it, or set FD to the mailer's directory");
      return;
    }
    // No link is tried here: the semaphore is a plain file under a fixed name, so being able to
    // create and write a file is enough.
    if (const std::string failed = TryWriting(files_.FindCaseBlind(directory), false);
        !failed.empty()) {
      Problem(what + " cannot take the semaphore (" + failed +
              "): let the door's user write there");
      return;
    }
    const std::string semaphore = files_.FindCaseBlind(directory) + "FDRESCAN.NOW";
    const bool there = files_.KindOf(semaphore) != Files::PathKind::kMissing;
    // A symbolic link is refused whatever it points to, even a plain file. A semaphore that is not
    // there yet is fine, so FileExists is asked only when something has the name.
    if (files_.IsSymbolicLink(semaphore) || (there && !files_.FileExists(semaphore))) {
      Problem(what + ": " + Shown(semaphore) +
              " is no plain file (a link, a directory, a FIFO): the door writes no semaphore "
              "through it; remove it");
      return;
    }
    Summary(what + ": the rescan semaphore " + Shown(semaphore));
  }

  Machine& machine_;
  Files& files_;
  // File names are appended to it directly, so it must end in a slash or be empty.
  std::string home_;
  SetupReport report_;
};

}  // namespace

SetupReport CheckSetup(Machine& machine, const std::string& home) {
  return SetupCheck(machine, home).Run();
}

}  // namespace echoreq
