// Requests written by the door must be found and sent by a real FTN tosser:
// crashmail scans the door's netmail directory as a *.msg netmail area and
// packs the request into the uplink's outbound packet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/network_record.h"
#include "needs.h"
#include "requests/netmail.h"
#include "requests/netmail_fixture.h"

namespace echoreq {
namespace {

namespace fs = std::filesystem;
using namespace testing_netmail;

constexpr const char* kCrashmail = "/usr/bin/crashmail";

// A BBS set up as a sysop would: the door's home, its netmail directory, and
// crashmail configured with this system's address, the uplink as a node
// and a route to it.
class Bbs {
 public:
  Bbs(FtnAddress own, FtnAddress uplink, const std::string& route, std::int16_t attribute) {
    // Short and fixed: the netmail path must fit its 40-character field.
    char pattern[] = "/tmp/cmail.XXXXXX";
    root_ = std::string(::mkdtemp(pattern)) + "/";
    for (const char* dir : {"net", "outb", "inb", "tmp", "pkt", "bad"})
      fs::create_directories(root_ + dir);

    NetworkRecord r = AddressedRecord(uplink, own, attribute);
    r.AreaFixPassword = FixedWidth("Sesame", 35);
    r.NetworkName = FixedWidth("TestNet", 40);
    r.NetmailPath = FixedWidth(root_ + "net/", 40);
    r.RequestAllowance = 5;
    network_ = r;
    const auto bytes = EncodeRecord(r);
    std::ofstream(root_ + "ECHOREQ.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    std::ofstream prefs(root_ + "crashmail.prefs");
    prefs << "SYSOP \"Sysop\"\n"
          << "LOGFILE \"" << root_ << "crashmail.log\"\nLOGLEVEL 6\n"
          << "DUPEFILE \"" << root_ << "dupes\" 200\nDUPEMODE IGNORE\n"
          << "DEFAULTZONE " << own.zone << "\n"
          << "INBOUND \"" << root_ << "inb\"\nOUTBOUND \"" << root_ << "outb\"\n"
          << "TEMPDIR \"" << root_ << "tmp\"\nCREATEPKTDIR \"" << root_ << "tmp\"\n"
          << "PACKETDIR \"" << root_ << "pkt\"\nSTATSFILE \"" << root_ << "stats\"\n"
          << "MSG_HIGHWATER\nALLOWKILLSENT\n"
          << "AKA " << own.ZoneNetNodePoint() << "\nDOMAIN \"TestNet\"\n"
          << "NODE " << uplink.ZoneNetNodePoint() << " \"\" \"\"\n"
          << "ROUTE \"" << route << "\" \"" << uplink.ZoneNetNodePoint() << "\" "
          << own.ZoneNetNodePoint() << "\n"
          << "NETMAIL \"NETMAIL\" " << own.ZoneNetNodePoint() << " MSG \"" << root_ << "net\"\n"
          << "AREA \"BAD\" " << own.ZoneNetNodePoint() << " MSG \"" << root_ << "bad\"\n";
  }
  ~Bbs() { fs::remove_all(root_); }

  void Request(const std::string& echo) {
    Files files;
    Processes processes;
    FixedClock clock;
    RecordFile records(files, root_);
    // As a request sends: from the record as stored, under its lock.
    const auto spent = records.SpendAllowance(network_, 1, [&](const NetworkRecord& stored) {
      WriteNetmailFor(files, processes, clock, root_, stored, NetmailKind::kRequest, "Joe Caller",
                      echo);
    });
    EXPECT_EQ(spent.outcome, RecordFile::Spent::Outcome::kSent);
  }

  // Runs `crashmail SCAN`; the outbound files it wrote, path -> contents.
  std::map<std::string, std::string> Scan() {
    const std::string command = std::string(kCrashmail) + " SCAN SETTINGS " + root_ +
                                "crashmail.prefs >>" + root_ + "crashmail.out 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(root_ + "crashmail.out");
    std::map<std::string, std::string> out;
    // Other zones' outbound directories stand beside it (outb.001).
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      const std::string name = fs::relative(entry.path(), root_).string();
      if (entry.is_regular_file() && name.starts_with("outb")) out[name] = ReadFile(entry.path());
    }
    return out;
  }
  std::string Log() { return ReadFile(root_ + "crashmail.log"); }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  NetworkRecord network_;  // as the caller chose it
};

// The uplink's side: crashmail at `uplink`, with its own AreaFix, an echo
// area to offer, and `downlink` configured as a node allowed to subscribe
// with the AreaFix password "Sesame".
class Uplink {
 public:
  Uplink(const std::string& root, FtnAddress uplink, FtnAddress downlink) : root_(root + "up/") {
    for (const char* dir : {"inb", "outb", "tmp", "pkt", "net", "bad", "chat"})
      fs::create_directories(root_ + dir);
    std::ofstream prefs(root_ + "crashmail.prefs");
    prefs << "SYSOP \"Uplink Sysop\"\n"
          << "LOGFILE \"" << root_ << "crashmail.log\"\nLOGLEVEL 6\n"
          << "DUPEFILE \"" << root_ << "dupes\" 200\nDUPEMODE IGNORE\n"
          << "DEFAULTZONE " << uplink.zone << "\n"
          << "INBOUND \"" << root_ << "inb\"\nOUTBOUND \"" << root_ << "outb\"\n"
          << "TEMPDIR \"" << root_ << "tmp\"\nCREATEPKTDIR \"" << root_ << "tmp\"\n"
          << "PACKETDIR \"" << root_ << "pkt\"\nSTATSFILE \"" << root_ << "stats\"\n"
          << "AREAFIXNAME \"AreaFix\"\n"
          << "AKA " << uplink.ZoneNetNodePoint() << "\nDOMAIN \"TestNet\"\n"
          << "NODE " << downlink.ZoneNetNodePoint() << " \"\" \"\" PACKNETMAIL\n"
          << "ROUTE \"" << downlink.ZoneNetNodePoint() << "\" \"" << downlink.ZoneNetNodePoint()
          << "\" " << uplink.ZoneNetNodePoint() << "\n"
          << "AREAFIXINFO \"Sesame\" \"A\" \"\" \"\"\n"
          << "NETMAIL \"NETMAIL\" " << uplink.ZoneNetNodePoint() << " MSG \"" << root_ << "net\"\n"
          << "AREA \"BAD\" " << uplink.ZoneNetNodePoint() << " MSG \"" << root_ << "bad\"\n"
          << "AREA \"HARBOUR.CHAT\" " << uplink.ZoneNetNodePoint() << " MSG \"" << root_
          << "chat\"\n"
          << "GROUP A\n";
  }
  // Takes a packet as the mailer would deliver it and tosses it.
  void Toss(const std::string& packet) {
    std::ofstream(root_ + "inb/0000abcd.pkt", std::ios::binary) << packet;
    const std::string command = std::string(kCrashmail) + " TOSS SETTINGS " + root_ +
                                "crashmail.prefs >>" + root_ + "crashmail.out 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(root_ + "crashmail.out");
  }
  std::string Prefs() { return ReadFile(root_ + "crashmail.prefs"); }
  std::string Log() { return ReadFile(root_ + "crashmail.log"); }

 private:
  std::string root_;
};

TEST(CrashmailInterop, RequestsArePackedForTheUplink) {
  if (const std::string missing = MissingProgram(kCrashmail, "crashmail"); !missing.empty())
    GTEST_SKIP() << missing;
  const struct {
    const char* what;
    FtnAddress own, uplink;
    std::string route;
    std::int16_t attribute;
    std::string packet;   // outbound file for the uplink, named by its flavour
    std::string kludges;  // control lines the packed text must keep
  } cases[] = {
      // Flags never set: the attribute word is the door's own.
      {"plain uplink",
       {2, 250, 20, 0},
       {2, 250, 10, 0},
       "*:*/*.*",
       0,
       "outb/00fa000a.out",
       "\x01INTL 2:250/10 2:250/20\r"},
      // HOLD and CRASH/DIRECT carry kill-sent: the tosser deletes what it
      // has sent, and only its high-water mark in 1.msg remains.
      {"uplink with a point",
       {2, 250, 20, 0},
       {2, 250, 10, 5},
       "*:*/*.*",
       896,
       "outb/00fa000a.pnt/00000005.hut",
       "\x01INTL 2:250/10 2:250/20\r\r\x01TOPT 5\r"},
      {"uplink in another zone",
       {2, 250, 20, 0},
       {1, 234, 5, 0},
       "1:*/*.*",
       1410,
       "outb.001/00ea0005.cut",
       "\x01INTL 1:234/5 2:250/20\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs(c.own, c.uplink, c.route, c.attribute);
    bbs.Request("COMP.LANG");
    auto outbound = bbs.Scan();
    std::string names;
    for (const auto& [name, bytes] : outbound) names += name + " ";
    ASSERT_EQ(outbound.count(c.packet), 1u) << "outbound: " << names << "\n" << bbs.Log();
    const std::string& packet = outbound[c.packet];
    // A packed message: to, from and subject as NUL-terminated strings, then the text.
    EXPECT_NE(packet.find(std::string("AREAFIX\0Joe Caller\0Sesame\0", 26)), std::string::npos);
    EXPECT_NE(packet.find(c.kludges + "+COMP.LANG\r---\r"), std::string::npos) << packet;

    // The tosser now keeps its high-water mark in 1.msg; the next request
    // must land above it and be sent as well.
    bbs.Request("COMP.OS");
    outbound = bbs.Scan();
    EXPECT_NE(outbound[c.packet].find("+COMP.OS\r"), std::string::npos) << bbs.Log();
  }
}

// A point system's request must reach the uplink as coming from the point:
// the tosser reads the origin point only from the FMPT control line, and an
// AreaFix answers a request from an unknown node with a refusal.
TEST(CrashmailInterop, APointSystemsRequestReachesTheUplinkFromThePoint) {
  if (const std::string missing = MissingProgram(kCrashmail, "crashmail"); !missing.empty())
    GTEST_SKIP() << missing;
  const FtnAddress point{21, 3, 150, 2}, uplink{21, 1, 100, 0};
  Bbs bbs(point, uplink, "21:*/*.*", 0);
  bbs.Request("HARBOUR.CHAT");
  auto outbound = bbs.Scan();
  ASSERT_EQ(outbound.size(), 1u) << bbs.Log();
  const std::string packet = outbound.begin()->second;
  const std::string fmpt = std::string(1, static_cast<char>(0x01)) + "FMPT 2\r";
  EXPECT_NE(packet.find(fmpt), std::string::npos) << "the origin point is lost";

  Uplink up(bbs.root(), uplink, point);
  up.Toss(packet);
  EXPECT_EQ(up.Log().find("Unknown node"), std::string::npos) << up.Log();
  // The uplink's AreaFix linked the area to the point: it is now exported to it.
  const std::string prefs = up.Prefs();
  const auto area = prefs.find("AREA \"HARBOUR.CHAT\"");
  ASSERT_NE(area, std::string::npos);
  EXPECT_NE(prefs.find("EXPORT", area), std::string::npos) << prefs << up.Log();
  EXPECT_NE(prefs.find("21:3/150.2", area), std::string::npos) << prefs << up.Log();
}

}  // namespace
}  // namespace echoreq
