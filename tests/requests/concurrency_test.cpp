// Doors on several nodes of one BBS share ECHOREQ.DAT and the netmail
// directory. These tests run real processes against real files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include <csignal>

#include "config/network_record.h"
#include "requests/answer_fixture.h"
#include "requests/answers.h"
#include "requests/netmail.h"
#include "requests/netmail_fixture.h"
#include "requests/request_log.h"

namespace echoreq {
namespace {

namespace fs = std::filesystem;
using namespace testing_netmail;

// Starts `processes` children running `work(index)` together (they wait on
// one pipe until all exist) and returns how many failed.
int RunTogether(int processes, const std::function<void(int)>& work) {
  int start[2];
  if (::pipe(start) != 0) return processes;
  std::vector<pid_t> children;
  for (int i = 0; i < processes; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(start[1]);
      char byte;
      while (::read(start[0], &byte, 1) < 0) {
      }
      int status = 0;
      try {
        work(i);
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    if (pid > 0) children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);  // end of file: every child starts now
  int failed = processes - static_cast<int>(children.size());
  for (pid_t pid : children) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      ++failed;
  }
  return failed;
}

// A request as the door sends it: the allowance spent and the message
// written under the record file's lock; when the allowance is used up, the
// notice to the sysop instead, from the record as it is stored now. True when
// the request went out.
bool Request(Files& files, Clock& clock, const std::string& home, const NetworkRecord& network,
             const std::string& caller, const std::string& echo) {
  Processes processes;
  RecordFile records(files, home);
  const RecordFile::Spent spent = records.SpendAllowance(network, 1, [&](const NetworkRecord& r) {
    WriteNetmailFor(files, processes, clock, home, r, NetmailKind::kRequest, caller, echo);
  });
  if (spent.outcome == RecordFile::Spent::Outcome::kSent) return true;
  const RecordFile::Found found = records.Find(network, 1);
  if (found.number != 0)
    WriteNetmailFor(files, processes, clock, home, found.record, NetmailKind::kSysopNotice, caller,
                    {});
  return false;
}

class SharedHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nodes.XXXXXX";
    home_ = std::string(::mkdtemp(pattern)) + "/";
    fs::create_directories(home_ + "net");
  }
  void TearDown() override { fs::remove_all(home_); }

  NetworkRecord Network(const std::string& name) const {
    NetworkRecord r;
    r.UplinkAddress = {2, 250, 10, 0};
    r.OwnAddress = {2, 250, 20, 0};
    r.AreaFixPassword = FixedWidth("SECRET", 35);
    r.NetworkName = FixedWidth(name, 40);
    r.NetmailPath = FixedWidth(home_ + "net/", 40);
    r.NetmailAttribute = 896;
    r.RequestAllowance = 250;
    return r;
  }
  void WriteRecords(const std::vector<NetworkRecord>& records) const {
    std::ofstream out(home_ + "ECHOREQ.DAT", std::ios::binary);
    for (const NetworkRecord& r : records) {
      const auto bytes = EncodeRecord(r);
      out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
  }

  std::string home_;
};

TEST_F(SharedHome, AllowanceLoweredOnTwelveNodesLosesNoCount) {
  const NetworkRecord shared = Network("Shared");
  WriteRecords({Network("First"), shared, Network("Last")});
  const std::string before = ReadFile(home_ + "ECHOREQ.DAT");

  EXPECT_EQ(RunTogether(12,
                        [&](int) {
                          Files files;
                          RecordFile records(files, home_);
                          for (int i = 0; i < 20; ++i)
                            records.SpendAllowance(shared, 2, [](const NetworkRecord&) {});
                        }),
            0);

  const std::string after = ReadFile(home_ + "ECHOREQ.DAT");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(static_cast<unsigned char>(after[225 + 177]), 10);  // 250 - 12 * 20
  std::string expected = before;
  expected[225 + 177] = after[225 + 177];
  EXPECT_EQ(after, expected) << "only the allowance byte of record 2 changes";
}

// 400 requests from 16 nodes against an allowance of 250: exactly 250 go
// out and the other 150 become notices to the sysop, as the door sends them.
TEST_F(SharedHome, RequestsFromSixteenNodesSpendTheAllowanceExactlyUnderDistinctNumbers) {
  const NetworkRecord network = Network("Shared");
  WriteRecords({network});
  auto id_of = [](int node, int i) { return std::to_string(node) + "-" + std::to_string(i); };

  EXPECT_EQ(RunTogether(16,
                        [&](int node) {
                          Files files;
                          FixedClock clock;
                          for (int i = 0; i < 25; ++i)
                            Request(files, clock, home_, network, "C" + id_of(node, i),
                                    "E" + id_of(node, i));
                        }),
            0);

  // Every message complete and as built, each attempt answered exactly once
  // (by its request or by its notice), the numbers 2..401 without a gap, and
  // no temporary file left behind.
  std::map<std::string, std::string> requests, notices;  // caller -> message
  for (int node = 0; node < 16; ++node)
    for (int i = 0; i < 25; ++i) {
      const std::string caller = "C" + id_of(node, i);
      const auto request = BuildStoredMessage(NetmailKind::kRequest, network, caller,
                                              "E" + id_of(node, i), FixedClock().Now());
      const auto notice =
          BuildStoredMessage(NetmailKind::kSysopNotice, network, caller, {}, FixedClock().Now());
      requests[caller] = std::string(request.begin(), request.end());
      notices[caller] = std::string(notice.begin(), notice.end());
    }
  std::set<std::string> names, seen;
  int sent = 0, refused = 0;
  for (const auto& entry : fs::directory_iterator(home_ + "net")) {
    names.insert(entry.path().filename().string());
    const std::string message = ReadFile(entry.path());
    ASSERT_EQ(message.size(), 590u) << entry.path();
    const std::string caller = message.substr(0, message.find('\0'));
    ASSERT_EQ(requests.count(caller), 1u) << entry.path();
    if (message == requests[caller]) {
      ++sent;
    } else {
      EXPECT_EQ(message, notices[caller]) << entry.path();
      ++refused;
    }
    EXPECT_TRUE(seen.insert(caller).second) << caller << " answered twice";
  }
  std::set<std::string> expected_names;
  for (int n = 2; n <= 401; ++n) expected_names.insert(std::to_string(n) + ".msg");
  EXPECT_EQ(names, expected_names);
  EXPECT_EQ(seen.size(), 400u);
  EXPECT_EQ(sent, 250);
  EXPECT_EQ(refused, 150);
  EXPECT_EQ(static_cast<unsigned char>(ReadFile(home_ + "ECHOREQ.DAT")[177]), 0);
}

// A request's line in the log, numbered by the node and the request.
LogEntry SentLine(int node, int i) {
  LogEntry e;
  e.kind = LogEntry::Kind::kSent;
  e.when = {2026, 12, 23, 12, 0, 0};
  e.node = std::to_string(node);
  e.caller = "Caller " + std::to_string(node);
  e.network = "Shared";
  e.uplink = "2:250/10";
  e.area = "ECHO" + std::to_string(i);
  e.file = "/bbs/net/" + std::to_string(i) + ".msg";
  e.msgid = "2:250/20 " + std::to_string(node * 100000 + i);
  return e;
}

// Twelve nodes append to the log at once while four more are killed in the
// middle of their appends: every line is whole, none is lost, none is torn.
TEST_F(SharedHome, TheRequestLogIsSharedByEveryNodeAndNeverTornByAKill) {
  // Whatever the test finds, the endless appenders end with it.
  struct Killed : std::vector<pid_t> {
    ~Killed() {
      for (pid_t pid : *this) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } killed;
  for (int node = 100; node < 104; ++node) {
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(started[0]);
      Files files;
      Processes processes;
      for (int i = 0;; ++i) {
        RequestLog(files, processes, home_).Append(SentLine(node, i));
        if (i == 10 && ::write(started[1], "x", 1) != 1) ::_exit(1);
      }
    }
    ::close(started[1]);
    char byte;
    ASSERT_EQ(::read(started[0], &byte, 1), 1);  // it is appending now
    ::close(started[0]);
    killed.push_back(pid);
  }
  EXPECT_EQ(RunTogether(12,
                        [&](int node) {
                          Files files;
                          Processes processes;
                          for (int i = 0; i < 100; ++i) {
                            if (node == 0 && i == 50) {
                              for (pid_t pid : killed) ::kill(pid, SIGKILL);
                            }
                            RequestLog(files, processes, home_).Append(SentLine(node, i));
                          }
                        }),
            0);
  for (pid_t pid : killed) ::kill(pid, SIGKILL);
  for (pid_t pid : killed) ::waitpid(pid, nullptr, 0);
  killed.clear();

  Files files;
  const auto contents = RequestLog::ReadOnly(files, home_);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->passed_over, 0);
  std::set<std::string> ids;
  int from_killed = 0;
  for (const LogEntry& e : contents->entries) {
    EXPECT_TRUE(ids.insert(e.msgid).second) << e.msgid;
    if (std::stoi(e.node) >= 100) ++from_killed;
  }
  EXPECT_EQ(ids.size() - static_cast<std::size_t>(from_killed), 1200u);
  EXPECT_GE(from_killed, 4 * 11);
}

TEST_F(SharedHome, MsgidSerialsAreUniqueAcrossNodes) {
  EXPECT_EQ(
      RunTogether(12,
                  [&](int node) {
                    Files files;
                    Processes processes;
                    std::ofstream out(home_ + "serials." + std::to_string(node));
                    for (int i = 0; i < 30; ++i)
                      out << RequestLog(files, processes, home_).NextSerial(FixedClock().Now())
                          << "\n";
                  }),
      0);
  std::set<std::string> serials;
  for (int node = 0; node < 12; ++node) {
    std::ifstream in(home_ + "serials." + std::to_string(node));
    for (std::string line; std::getline(in, line);) EXPECT_TRUE(serials.insert(line).second);
  }
  EXPECT_EQ(serials.size(), 360u);
}

// Calls starting on eight nodes at once: the answer is read once.
TEST_F(SharedHome, AnAnswerIsReadOnceByNodesStartingCallsTogether) {
  const NetworkRecord network = Network("Shared");
  Files files;
  Processes processes;
  LogEntry sent = SentLine(1, 1);
  sent.caller = "John Caller";
  sent.area = "COMP.LANG";
  sent.msgid = "2:250/20 0000abcd";
  RequestLog(files, processes, home_).Append(sent);
  testing_answers::Header h;
  h.orig[0] = 2, h.orig[1] = 250, h.orig[2] = 10;
  h.dest[0] = 2, h.dest[1] = 250, h.dest[2] = 20;
  std::ofstream(home_ + "net/3.msg", std::ios::binary)
      << testing_answers::StoredMessage(h, "+COMP.LANG    Attached\r");

  EXPECT_EQ(RunTogether(8,
                        [&](int) {
                          Files mine;
                          Processes mine_too;
                          LookForAnswers(mine, mine_too, home_, {network}, {2026, 12, 24, 8, 0, 0});
                        }),
            0);
  const auto contents = RequestLog::ReadOnly(files, home_);
  ASSERT_TRUE(contents);
  int outcomes = 0;
  for (const LogEntry& e : contents->entries) outcomes += e.kind == LogEntry::Kind::kOutcome;
  EXPECT_EQ(outcomes, 1);
}

}  // namespace
}  // namespace echoreq
