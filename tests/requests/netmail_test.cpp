#include "requests/netmail.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "platform/errors.h"
#include "platform/sim_machine.h"
#include "requests/answer_fixture.h"
#include "requests/netmail_fixture.h"

namespace echoreq {
namespace {

namespace fs = std::filesystem;
using namespace testing_netmail;
using testing_answers::Kludge;
using testing_answers::Lines;
using Bytes = std::string;

// The stored-message layout as the message format defines it, independent
// of the code under test: a 190-byte header, a 400-byte text area.
struct FieldAt {
  std::size_t offset;
  std::size_t width;
};
constexpr FieldAt kFromName{0, 36}, kToName{36, 36}, kSubject{72, 72}, kDateTime{144, 20},
    kTimesRead{164, 2}, kDestNode{166, 2}, kOrigNode{168, 2}, kCost{170, 2}, kOrigNet{172, 2},
    kDestNet{174, 2}, kDestZone{176, 2}, kOrigZone{178, 2}, kDestPoint{180, 2}, kOrigPoint{182, 2},
    kReplyTo{184, 2}, kAttribute{186, 2}, kNextReply{188, 2}, kText{190, 400};

void PutWord(Bytes& bytes, const FieldAt& field, int value) {
  bytes[field.offset] = static_cast<char>(value & 0xFF);
  bytes[field.offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}
// Header text: the text, a NUL, spaces to the field's end.
void PutText(Bytes& bytes, const FieldAt& field, const Bytes& text) {
  Bytes value = text + '\0';
  value.resize(field.width, ' ');
  bytes.replace(field.offset, field.width, value);
}
// Message text: the body, NUL, CR, spaces; cut at the end of the area.
void PutBody(Bytes& bytes, const Bytes& body) {
  Bytes value = body + '\0' + '\r';
  value.resize(kText.width, ' ');
  bytes.replace(kText.offset, kText.width, value);
}
int Word(const Bytes& bytes, const FieldAt& field) {
  return static_cast<unsigned char>(bytes[field.offset]) |
         static_cast<unsigned char>(bytes[field.offset + 1]) << 8;
}

// A whole expected message built from the layout above.
Bytes ExpectedMessage(const Bytes& from, const Bytes& to, const Bytes& subject, FtnAddress dest,
                      FtnAddress orig, int attribute, const Bytes& body) {
  Bytes m(590, ' ');
  PutText(m, kFromName, from);
  PutText(m, kToName, to);
  PutText(m, kSubject, subject);
  PutText(m, kDateTime, "05 Mar 95  14:03:09");
  for (const FieldAt* f : {&kTimesRead, &kCost, &kReplyTo, &kNextReply}) PutWord(m, *f, 0);
  PutWord(m, kDestZone, dest.zone);
  PutWord(m, kDestNet, dest.net);
  PutWord(m, kDestNode, dest.node);
  PutWord(m, kDestPoint, dest.point);
  PutWord(m, kOrigZone, orig.zone);
  PutWord(m, kOrigNet, orig.net);
  PutWord(m, kOrigNode, orig.node);
  PutWord(m, kOrigPoint, orig.point);
  PutWord(m, kAttribute, attribute);
  PutBody(m, body);
  return m;
}

constexpr LocalDateTime kWhen{1995, 3, 5, 14, 3, 9};

NetworkRecord Network(FtnAddress uplink, FtnAddress own, std::int16_t attribute = 0) {
  NetworkRecord r = AddressedRecord(uplink, own, attribute);
  r.AreaFixPassword = FixedWidth("SECRET", 35);
  r.NetworkName = FixedWidth("FidoNet", 40);
  r.RequestAllowance = 5;
  return r;
}

Bytes Built(NetmailKind kind, const NetworkRecord& r, std::string_view user = "Joe Caller",
            std::string_view echo = "COMP.LANG") {
  const auto bytes = BuildStoredMessage(kind, r, user, echo, kWhen);
  return Bytes(bytes.begin(), bytes.end());
}

TEST(StoredMessage, RequestsByteForByte) {
  const struct {
    const char* what;
    FtnAddress uplink, own;
    Bytes body;
  } cases[] = {
      {"plain nodes",
       {2, 250, 10, 0},
       {2, 250, 20, 0},
       Lines({Kludge("INTL 2:250/10 2:250/20"), "+COMP.LANG", "---"})},
      {"uplink is a point",
       {2, 250, 10, 5},
       {2, 250, 20, 0},
       Lines({Kludge("INTL 2:250/10 2:250/20"), "", Kludge("TOPT 5"), "+COMP.LANG", "---"})},
      {"we are a point",
       {2, 250, 10, 0},
       {2, 250, 20, 3},
       Lines({Kludge("INTL 2:250/10 2:250/20"), "", Kludge("FMPT 3"), "+COMP.LANG", "---"})},
      {"both points",
       {2, 250, 10, 5},
       {2, 250, 20, 3},
       Lines({Kludge("INTL 2:250/10 2:250/20"), "", Kludge("TOPT 5"), Kludge("FMPT 3"),
              "+COMP.LANG", "---"})},
      {"other zone",
       {1, 234, 5, 0},
       {2, 250, 20, 0},
       Lines({Kludge("INTL 1:234/5 2:250/20"), "+COMP.LANG", "---"})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Built(NetmailKind::kRequest, Network(c.uplink, c.own)),
              ExpectedMessage("Joe Caller", "AREAFIX", "SECRET", c.uplink, c.own, 0x0101, c.body))
        << c.what;
  }
}

TEST(StoredMessage, ARequestCarriesItsMsgidAsItsFirstControlLine) {
  const FtnAddress uplink{2, 250, 10, 0}, own{2, 250, 20, 3};
  const auto bytes = BuildStoredMessage(NetmailKind::kRequest, Network(uplink, own), "Joe Caller",
                                        "COMP.LANG", kWhen, "2:250/20.3 6b2f0665");
  EXPECT_EQ(
      Bytes(bytes.begin(), bytes.end()),
      ExpectedMessage("Joe Caller", "AREAFIX", "SECRET", uplink, own, 0x0101,
                      Lines({Kludge("MSGID: 2:250/20.3 6b2f0665"), Kludge("INTL 2:250/10 2:250/20"),
                             "", Kludge("FMPT 3"), "+COMP.LANG", "---"})));
  // The notice to the sysop never leaves this system: it carries none.
  const auto notice = BuildStoredMessage(NetmailKind::kSysopNotice, Network(uplink, own),
                                         "Joe Caller", {}, kWhen, "2:250/20.3 6b2f0665");
  EXPECT_EQ(Bytes(notice.begin(), notice.end()),
            Built(NetmailKind::kSysopNotice, Network(uplink, own)));
}

TEST(StoredMessage, SysopNoticeGoesToThisSystem) {
  const FtnAddress own{2, 250, 20, 7};
  const Bytes body = Lines({Kludge("INTL 2:250/20 2:250/20"), "", Kludge("TOPT 7"),
                            Kludge("FMPT 7"), "This message is to inform you that Joe Caller",
                            "attempted to use The Quorix AreaFix door to access the",
                            "FidoNet network to request an echo.",
                            "Evidently this system will not allow any further request",
                            "and your attention to this matter is needed.", "", "---EchoReq"});
  EXPECT_EQ(Built(NetmailKind::kSysopNotice, Network({1, 1, 1, 0}, own)),
            ExpectedMessage("Joe Caller", "SYSOP", "Unable to request echos in EchoReq", own, own,
                            1, body));
}

TEST(StoredMessage, AttributeWord) {
  const struct {
    int stored;
    int request;
    int notice;
  } cases[] = {
      {0, 0x0101, 1}, {1411, 0x0101, 1}, {32000, 0x0101, 1}, {-1, 0x0101, 1},
      {1, 0x0101, 1}, {5, 0x0105, 5},    {896, 0x0381, 896}, {1410, 0x0583, 1410},
  };
  for (const auto& c : cases) {
    const NetworkRecord r =
        Network({2, 2, 2, 0}, {2, 2, 3, 0}, static_cast<std::int16_t>(c.stored));
    EXPECT_EQ(Word(Built(NetmailKind::kRequest, r), kAttribute), c.request) << c.stored;
    EXPECT_EQ(Word(Built(NetmailKind::kSysopNotice, r), kAttribute), c.notice) << c.stored;
  }
}

TEST(StoredMessage, HeaderTextsEndInANulInsideTheirField) {
  NetworkRecord r = Network({2, 2, 2, 0}, {2, 2, 3, 0});
  r.AreaFixPassword = Bytes(35, 'P');
  const Bytes m = Built(NetmailKind::kRequest, r, Bytes(40, 'N'));
  EXPECT_EQ(m.substr(kFromName.offset, 36), Bytes(35, 'N') + '\0');
  EXPECT_EQ(m.substr(kSubject.offset, 72), Bytes(35, 'P') + '\0' + Bytes(36, ' '));
  EXPECT_EQ(m.substr(kDateTime.offset, 20), Bytes("05 Mar 95  14:03:09") + '\0');

  // Password with trailing blanks is sent trimmed; a blank one is empty.
  r.AreaFixPassword = FixedWidth("", 35);
  EXPECT_EQ(Built(NetmailKind::kRequest, r).substr(kSubject.offset, 2), Bytes("\0 ", 2));
}

TEST(StoredMessage, ALongBodyIsCutAtTheEndOfTheTextArea) {
  const Bytes name(500, 'x');
  const Bytes m = Built(NetmailKind::kSysopNotice, Network({2, 2, 2, 0}, {2, 2, 3, 0}), name);
  ASSERT_EQ(m.size(), 590u);
  const Bytes start = Kludge("INTL 2:2/3 2:2/3") + "\rThis message is to inform you that ";
  EXPECT_EQ(m.substr(190), (start + name).substr(0, 400));
}

TEST(MailerDirectory, FoundInTheEnvironment) {
  const struct {
    std::vector<std::string> environment;
    std::string directory;
  } cases[] = {
      {{"HOME=/home/bbs", "FD=/opt/fd"}, "/opt/fd/"},
      {{"FD=/opt/fd/"}, "/opt/fd/"},
      {{"FD=  /opt/fd  "}, "/opt/fd/"},
      // Only the variable named FD: a host's SOCK_FD or a lower-case fd are others.
      {{"SOCK_FD=5", "XFD=/x", "fd=/opt/fd"}, ""},
      {{"SOCK_FD=5", "FD=/opt/fd"}, "/opt/fd/"},
      {{"PATH=/bin"}, ""},
      {{}, ""},
      {{"PATH=/bin", "X", "FD=/opt/fd"}, ""},  // a short entry ends the environment
      {{"FD=/a", "FD=/b"}, "/a/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindMailerDirectory(c.environment), c.directory) << c.directory;

  std::vector<std::string> many(98, "PATH=/bin");
  many.push_back("FD=/ninety-nine");
  EXPECT_EQ(FindMailerDirectory(many), "/ninety-nine/");
  many.insert(many.begin(), "PATH=/bin");
  EXPECT_EQ(FindMailerDirectory(many), "");  // the 100th entry is never looked at
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "netmail.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    path_ += '/';
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  Bytes Read(const std::string& name) const {
    std::ifstream in(path_ + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& name, const Bytes& bytes) const {
    fs::create_directories(fs::path(path_ + name).parent_path());
    std::ofstream(path_ + name, std::ios::binary) << bytes;
  }
  std::set<std::string> Names(const std::string& sub = "") const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_ + sub))
      names.insert(entry.path().filename().string());
    return names;
  }

 private:
  std::string path_;
};

// A home with ECHOREQ.DAT holding `networks`, netmail going to home/net/.
// Messages go out as the door sends them: a request from the network's
// record as stored, under the lock of its allowance; a notice to the sysop
// from the record as it is stored now; then the rescan.
struct Door {
  explicit Door(std::vector<NetworkRecord> networks = {Network({2, 250, 10, 0}, {2, 250, 20, 0})}) {
    Bytes data;
    for (NetworkRecord& r : networks) {
      if (r.NetmailPath == Bytes(40, ' ')) r.NetmailPath = FixedWidth(home.path() + "net/", 40);
      const auto bytes = EncodeRecord(r);
      data.append(bytes.begin(), bytes.end());
    }
    home.Write("ECHOREQ.DAT", data);
    fs::create_directories(home.path() + "net");
    chosen = networks;
  }
  // The message for network `record` (from 1, as the caller chose it) written
  // through `through` (asking `asked`, or the real machine, about the
  // processes); empty when that network is no longer in the file or its
  // allowance is used up, and nothing was sent.
  std::string Send(Files& through, NetmailKind kind = NetmailKind::kRequest, int record = 1,
                   const std::string& mailer = "", Processes* asked = nullptr) {
    RecordFile records(through, home.path());
    const NetworkRecord& network = chosen.at(static_cast<std::size_t>(record - 1));
    std::string path;
    const auto write = [&](const NetworkRecord& stored) {
      sent = stored;
      path = WriteNetmailFor(through, asked ? *asked : processes, clock, home.path(), stored, kind,
                             "Joe Caller", "COMP.LANG");
    };
    if (kind == NetmailKind::kRequest) {
      records.SpendAllowance(network, record, write);
    } else if (const RecordFile::Found found = records.Find(network, record); found.number != 0) {
      write(found.record);
    }
    if (!path.empty()) SignalRescan(through, mailer);
    return path;
  }
  std::string Write(NetmailKind kind = NetmailKind::kRequest, int record = 1,
                    const std::string& mailer = "") {
    return Send(files, kind, record, mailer);
  }
  TempDir home;
  Files files;
  Processes processes;
  FixedClock clock{kWhen};
  std::vector<NetworkRecord> chosen;  // the networks as the caller chose them
  NetworkRecord sent;                 // the record the last message was built from
};

Bytes HighWaterFile(int mark) {
  Bytes m(590, '\0');
  PutWord(m, kReplyTo, mark);
  return m;
}

TEST(WriteNetmailTest, NumbersAboveEveryMessageAndTheHighWaterMark) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> present;
    std::string written;
  } cases[] = {
      {"empty directory", {}, "2.msg"},
      {"only the high-water file", {{"1.msg", HighWaterFile(0)}}, "2.msg"},
      {"gaps are not filled", {{"2.msg", "a"}, {"3.msg", "b"}, {"7.msg", "c"}}, "8.msg"},
      {"mark above the messages", {{"1.msg", HighWaterFile(40)}, {"3.msg", "x"}}, "41.msg"},
      {"mark below the messages", {{"1.MSG", HighWaterFile(4)}, {"9.msg", "x"}}, "10.msg"},
      {"short high-water file", {{"1.msg", "tiny"}}, "2.msg"},
      {"capital extension is taken", {{"5.MSG", "x"}}, "6.msg"},
      {"other names do not count",
       {{"foo.msg", "x"}, {"12.pkt", "x"}, {"x5.msg", "x"}, {"99999.msg", "x"}, {"4.msg.bak", "x"}},
       "2.msg"},
  };
  for (const auto& c : cases) {
    Door door;
    for (const auto& [name, bytes] : c.present) door.home.Write("net/" + name, bytes);
    EXPECT_EQ(door.Write(), door.home.path() + "net/" + c.written) << c.what;

    std::set<std::string> expected{c.written};
    for (const auto& [name, bytes] : c.present) {
      expected.insert(name);
      EXPECT_EQ(door.home.Read("net/" + name), bytes) << c.what << ": " << name << " touched";
    }
    EXPECT_EQ(door.home.Names("net"), expected) << c.what << ": no temporary left";
    EXPECT_EQ(door.home.Read("net/" + c.written).size(), 590u) << c.what;
  }
}

TEST(WriteNetmailTest, ReadsTheStoredRecordAndWritesTheMessage) {
  NetworkRecord second = Network({1, 234, 5, 6}, {2, 250, 20, 0}, 896);
  Door door({Network({9, 9, 9, 0}, {9, 9, 9, 0}), second});
  // Stale: the caller's copy from before callers on other nodes spent the
  // allowance. It must not be used.
  door.chosen[1].RequestAllowance = 99;
  const std::string path = door.Write(NetmailKind::kRequest, 2);
  EXPECT_EQ(path, door.home.path() + "net/2.msg");
  second.NetmailPath = FixedWidth(door.home.path() + "net/", 40);
  EXPECT_EQ(EncodeRecord(door.sent), EncodeRecord(second));
  EXPECT_EQ(door.home.Read("net/2.msg"), Built(NetmailKind::kRequest, second));

  // The next message takes the next number.
  EXPECT_EQ(door.Write(NetmailKind::kSysopNotice, 2), door.home.path() + "net/3.msg");
  EXPECT_EQ(door.home.Read("net/3.msg"), Built(NetmailKind::kSysopNotice, second));

  // A copy from before the sysop changed any other field (the own address,
  // the attribute, the netmail path) is another network: nothing is sent.
  const std::set<std::string> before = door.home.Names("net");
  for (const auto& change : std::vector<std::function<void(NetworkRecord&)>>{
           [](NetworkRecord& r) {
             r.OwnAddress = {7, 7, 7, 7};
           },
           [](NetworkRecord& r) { r.NetmailAttribute = 0; },
           [&](NetworkRecord& r) { r.NetmailPath = FixedWidth(door.home.path() + "old/", 40); }}) {
    door.chosen[1] = second;
    change(door.chosen[1]);
    EXPECT_EQ(door.Write(NetmailKind::kRequest, 2), "");
  }
  EXPECT_EQ(door.home.Names("net"), before);
}

// The network's record was removed, or the data file deleted, during the
// call: nothing is sent, to it or to an address of zeros from a blank
// record, and there is nothing for the mailer to rescan.
TEST(WriteNetmailTest, ANetworkThatIsGoneSendsNothing) {
  Door door({Network({2, 250, 1, 0}, {2, 250, 20, 0}), Network({2, 250, 2, 0}, {2, 250, 20, 0})});
  const auto first = EncodeRecord(door.chosen[0]);
  door.home.Write("ECHOREQ.DAT", Bytes(first.begin(), first.end()));
  fs::create_directories(door.home.path() + "fd");
  for (const NetmailKind kind : {NetmailKind::kRequest, NetmailKind::kSysopNotice}) {
    EXPECT_EQ(door.Write(kind, 2, door.home.path() + "fd/"), "");
    fs::remove(door.home.path() + "ECHOREQ.DAT");
    EXPECT_EQ(door.Write(kind, 1, door.home.path() + "fd/"), "");
  }
  EXPECT_TRUE(door.home.Names("net").empty());
  EXPECT_TRUE(door.home.Names("fd").empty());
}

// A record whose netmail path lacks its trailing "/" or is spelled in
// another case still reaches the directory.
TEST(WriteNetmailTest, NetmailPathIsADirectoryWhateverItsSpelling) {
  TempDir home;
  fs::create_directories(home.path() + "net");
  NetworkRecord r = Network({2, 2, 2, 0}, {2, 2, 3, 0});
  r.NetmailPath = FixedWidth(home.path() + "NET", 40);
  Files files;
  Processes processes;
  FixedClock clock(kWhen);
  EXPECT_EQ(
      WriteNetmailFor(files, processes, clock, "/elsewhere/", r, NetmailKind::kRequest, "Joe", "X"),
      home.path() + "net/2.msg");
  EXPECT_EQ(home.Names(), (std::set<std::string>{"net"}));
}

// A relative netmail path is taken from the home directory, and a blank one
// is the home directory itself, whatever directory the door was started in.
TEST(WriteNetmailTest, RelativeAndBlankNetmailPathsAreInTheHomeDirectory) {
  TempDir home;
  const fs::path before = fs::current_path();
  fs::create_directories(home.path() + "cwd/net");
  fs::create_directories(home.path() + "net");
  fs::current_path(home.path() + "cwd");
  Files files;
  Processes processes;
  FixedClock clock(kWhen);
  NetworkRecord r = Network({2, 2, 2, 0}, {2, 2, 3, 0});
  std::string relative, blank;
  r.NetmailPath = FixedWidth("NET", 40);
  EXPECT_NO_THROW(relative = WriteNetmailFor(files, processes, clock, home.path(), r,
                                             NetmailKind::kRequest, "J", "X"));
  r.NetmailPath = "  ";
  EXPECT_NO_THROW(blank = WriteNetmailFor(files, processes, clock, home.path(), r,
                                          NetmailKind::kRequest, "J", "X"));
  fs::current_path(before);
  EXPECT_EQ(relative, home.path() + "net/2.msg");
  EXPECT_EQ(blank, home.path() + "2.msg");
  EXPECT_EQ(home.Read("2.msg").size(), 590u);
  EXPECT_TRUE(home.Names("cwd/net").empty());
}

// Another door claims the number between our look at the directory and our
// link: the message goes to the next number, the other one is untouched.
class RivalFiles final : public Files {
 public:
  bool Link(const std::string& from, const std::string& to) override {
    if (rivals-- > 0) std::ofstream(to, std::ios::binary) << "rival";
    return Files::Link(from, to);
  }
  int rivals = 0;
};

TEST(WriteNetmailTest, ANumberTakenMeanwhileMeansTheNextOne) {
  Door door;
  RivalFiles files;
  files.rivals = 2;
  EXPECT_EQ(door.Send(files), door.home.path() + "net/4.msg");
  EXPECT_EQ(door.home.Read("net/2.msg"), "rival");
  EXPECT_EQ(door.home.Read("net/3.msg"), "rival");
  EXPECT_EQ(door.home.Names("net"), (std::set<std::string>{"2.msg", "3.msg", "4.msg"}));
}

TEST(WriteNetmailTest, NoNumberLeftIsAnErrorAndNothingIsOverwritten) {
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
           {"32767.msg", "last"}, {"1.msg", HighWaterFile(32767)}}) {
    Door door;
    door.home.Write("net/" + name, bytes);
    fs::create_directories(door.home.path() + "fd");
    try {
      door.Write(NetmailKind::kRequest, 1, door.home.path() + "fd/");
      FAIL() << name;
    } catch (const DoorError& e) {
      EXPECT_EQ(e.number(), error::kTooManyFiles);
      EXPECT_NE(std::string(e.what()).find("32767"), std::string::npos) << e.what();
    }
    EXPECT_EQ(door.home.Names("net"), std::set<std::string>{name});
    EXPECT_EQ(door.home.Read("net/" + name), bytes);
    EXPECT_TRUE(door.home.Names("fd").empty()) << "no rescan for a message not written";
  }
}

TEST(WriteNetmailTest, FileErrorsAreRunTimeErrors) {
  {
    Door door;
    fs::remove_all(door.home.path() + "net");
    try {
      door.Write();
      FAIL() << "missing netmail directory";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.number(), error::kPathNotFound);
    }
  }
  {
    // A full disk while writing: no message and no temporary file remain.
    Door door;
    SimMachine machine;
    machine.files().FailWrite(1, ENOSPC);
    try {
      door.Send(machine.files());
      FAIL() << "disk full";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.number(), error::kDiskFull);
    }
    EXPECT_TRUE(door.home.Names("net").empty());
  }
}

// Temporary files of killed doors are cleared by the next door that writes
// in the directory; those of running doors, young ones and other files stay.
TEST(WriteNetmailTest, LeftoversOfKilledDoorsAreRemovedByTheNextWrite) {
  Door door;
  SimMachine machine;
  SimFiles& files = machine.files();
  machine.processes().ended_processes = {4001, 4002, 4003};
  const struct {
    std::string name;
    std::int64_t age;
    bool stays;
  } cases[] = {
      {".echoreq-4001-1.tmp", 61, false},
      {".echoreq-4002-17.tmp", 86400, false},
      {".echoreq-4003-2.tmp", 60, true},    // a minute old: perhaps still being written
      {".echoreq-4004-1.tmp", 3600, true},  // its writer still runs
      {".echoreq-4001-x.tmp", 3600, true},
      {".echoreq-4001-1.tmp.bak", 3600, true},
      {".echoreq--1.tmp", 3600, true},
      {"echoreq-4001-1.tmp", 3600, true},
      {"4001.tmp", 3600, true},
  };
  std::set<std::string> expected{"2.msg"};
  for (const auto& c : cases) {
    door.home.Write("net/" + c.name, "half a message");
    files.ages[door.home.path() + "net/" + c.name] = c.age;
    if (c.stays) expected.insert(c.name);
  }
  EXPECT_EQ(door.Send(files, NetmailKind::kRequest, 1, "", &machine.processes()),
            door.home.path() + "net/2.msg");
  EXPECT_EQ(door.home.Names("net"), expected);
  // The door's own temporary is named after its process.
  EXPECT_EQ(machine.processes().ProcessId(), static_cast<int>(::getpid()));
}

// The real machine's answers: a file's age by its time, a process that ran
// and ended, this process.
TEST(WriteNetmailTest, FileAgesAndProcessesOfTheRealMachine) {
  TempDir dir;
  dir.Write("old", "x");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(dir.path() + "old", now - std::chrono::minutes(5));
  Files files;
  const auto age = files.SecondsSinceWritten(dir.path() + "old");
  ASSERT_TRUE(age.has_value());
  EXPECT_GE(*age, 299);
  EXPECT_LE(*age, 330);
  EXPECT_FALSE(files.SecondsSinceWritten(dir.path() + "missing").has_value());

  Processes processes;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(
      processes.ProcessRuns(static_cast<int>(child)));  // ended, not yet reaped: still there
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(processes.ProcessRuns(static_cast<int>(child)));
  EXPECT_TRUE(processes.ProcessRuns(processes.ProcessId()));
  EXPECT_TRUE(processes.ProcessRuns(1));
}

TEST(RescanSemaphore, WrittenIntoTheMailerDirectory) {
  Door door;
  door.home.Write("FrontDoor/FDRESCAN.NOW", "old contents, longer");
  // The sysop spelled the mailer directory in small letters; it exists on
  // disk as "FrontDoor".
  door.Write(NetmailKind::kRequest, 1,
             FindMailerDirectory({"FD=" + door.home.path() + "frontdoor"}));
  EXPECT_EQ(door.home.Read("FrontDoor/FDRESCAN.NOW"), "X\r\n");
  EXPECT_EQ(door.home.Names("FrontDoor"), std::set<std::string>{"FDRESCAN.NOW"});

  fs::remove(door.home.path() + "FrontDoor/FDRESCAN.NOW");
  SignalRescan(door.files, door.home.path() + "FrontDoor/");
  EXPECT_EQ(door.home.Read("FrontDoor/FDRESCAN.NOW"), "X\r\n");
}

TEST(RescanSemaphore, NoMailerDirectoryNoSemaphore) {
  Door door;
  const fs::path before = fs::current_path();
  fs::current_path(door.home.path());
  for (const std::string directory : {"", "/", "a/"}) SignalRescan(door.files, directory);
  door.Write();
  fs::current_path(before);
  EXPECT_EQ(door.home.Names(), (std::set<std::string>{"ECHOREQ.DAT", "net"}));
  EXPECT_EQ(door.home.Names("net"), std::set<std::string>{"2.msg"});
}

}  // namespace
}  // namespace echoreq
