// Removing a record: the file rebuilt without it, the temporary file, the
// lock, and a door killed in the middle of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/editor.h"
#include "platform/errors.h"
#include "platform/sim_machine.h"
#include "terminal/interpreter.h"
#include "terminal/output.h"

namespace echoreq {
namespace {

// One record's length as the file layout publishes it.
constexpr std::size_t kRecordBytes = 225;

class NoKeys final : public KeyInput {
 public:
  bool KeyWaiting() override { return false; }
  std::string ReadKey() override { return {}; }
  std::string GetKey() override { throw std::logic_error("the removal reads no key"); }
  void WaitForKey() override {}
  void FlushInput() override {}
  void PurgeOutput() override {}
};

// Record i: its number in the zone field and in the name, the rest blank.
std::string Record(int i) {
  std::string r(kRecordBytes, ' ');
  r[0] = static_cast<char>(i);
  r[1] = 0;
  const std::string name = "NET" + std::to_string(i);
  r.replace(95, name.size(), name);
  r[177] = static_cast<char>(i);
  return r;
}
std::string Records(const std::vector<int>& numbers) {
  std::string s;
  for (int i : numbers) s += Record(i);
  return s;
}

class CompactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/echoreq-compaction-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home_ = std::string(pattern) + "/";
    machine_.SetLine(machine_.OpenLine(LineRequest{LineRequest::Stdio{}}));
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream file(home_ + name, std::ios::binary | std::ios::trunc);
    file << bytes;
  }
  std::string Get(const std::string& name) const {
    std::ifstream file(home_ + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  bool Present(const std::string& name) const { return std::filesystem::exists(home_ + name); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Removes record n as the form shows it: read from the file as it is now.
  bool Remove(int n, Files* files = nullptr) {
    const std::string data = Get("ECHOREQ.DAT").empty() ? Get("echoreq.dat") : Get("ECHOREQ.DAT");
    const std::size_t at = static_cast<std::size_t>(n - 1) * kRecordBytes;
    const std::string bytes = at < data.size() ? data.substr(at, kRecordBytes) : std::string();
    return RemoveAs(
        n, DecodeRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), files);
  }
  // Removes the network `shown`, shown on the form as record n.
  bool RemoveAs(int n, const NetworkRecord& shown, Files* files = nullptr) {
    EditorContext context{out_,
                          keys_,
                          machine_.clock(),
                          files ? *files : machine_.files(),
                          home_,
                          std::string(79, '-')};
    return RemoveRecord(context, n, shown);
  }

  SimMachine machine_;
  LocalInterpreter interpreter_{machine_.video()};
  Output out_{machine_, interpreter_};
  NoKeys keys_;
  std::string home_;
};

TEST_F(CompactionTest, KeptRecordsAreRenumberedInOrder) {
  struct Case {
    int records;
    int n;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {4, 2, {1, 3, 4}}, {4, 1, {2, 3, 4}}, {3, 3, {1, 2}}, {2, 2, {1}}, {2, 1, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "record " << c.n << " of " << c.records);
    std::vector<int> all;
    for (int i = 1; i <= c.records; ++i) all.push_back(i);
    Put("ECHOREQ.DAT", Records(all));
    machine_.sim_line().ClearSent();

    EXPECT_TRUE(Remove(c.n));
    EXPECT_EQ(Get("ECHOREQ.DAT"), Records(c.kept));
    EXPECT_EQ(Names(), std::vector<std::string>{"ECHOREQ.DAT"});
    // "Cleanup" centred on the 80 columns (ASCII: CR and 36 spaces).
    EXPECT_EQ(machine_.sim_line().Sent(), "\r" + std::string(36, ' ') + "Cleanup\r\n");
  }
}

TEST_F(CompactionTest, RemovingTheOnlyRecordOrFromAnEmptyFileDeletesIt) {
  for (const std::string& contents : {Records({1}), std::string()}) {
    SCOPED_TRACE(contents.size());
    Put("ECHOREQ.DAT", contents);
    EXPECT_TRUE(Remove(1));
    EXPECT_TRUE(Names().empty());
  }
}

TEST_F(CompactionTest, MissingDataFileIsReportedAndNothingIsCreated) {
  const auto before = machine_.clock().Elapsed();
  EXPECT_FALSE(Remove(1));
  EXPECT_EQ(machine_.sim_line().Sent(), "I was not able to locate the data file\r\n");
  EXPECT_EQ(machine_.clock().Elapsed() - before, 26u);
  EXPECT_TRUE(Names().empty());
}

TEST_F(CompactionTest, StaleTemporaryFileAddsNothing) {
  for (const std::string& stale : {"ECHOREQ.tmp", "echoreq.TMP"}) {
    SCOPED_TRACE(stale);
    Put("ECHOREQ.DAT", Records({1, 2, 3, 4}));
    Put(stale, Records({9, 9, 9, 9, 9, 9, 9, 9}));
    EXPECT_TRUE(Remove(2));
    EXPECT_EQ(Get("ECHOREQ.DAT"), Records({1, 3, 4}));
    EXPECT_EQ(Get("ECHOREQ.DAT").size(), 3 * kRecordBytes);
    EXPECT_EQ(Names(), std::vector<std::string>{"ECHOREQ.DAT"});
  }
}

TEST_F(CompactionTest, DataFileSpelledInSmallLettersIsReplacedInPlace) {
  Put("echoreq.dat", Records({1, 2, 3}));
  ::chmod((home_ + "echoreq.dat").c_str(), 0640);
  EXPECT_TRUE(Remove(1));
  EXPECT_EQ(Names(), std::vector<std::string>{"echoreq.dat"});
  EXPECT_EQ(Get("echoreq.dat"), Records({2, 3}));
  struct stat st {};
  ASSERT_EQ(::stat((home_ + "echoreq.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // other nodes keep their access
}

TEST_F(CompactionTest, TrailingPieceThatCountsAsARecordIsStoredWhole) {
  // 2 records and 120 bytes count as 3 records.
  const std::string piece = Record(3).substr(0, 120);
  Put("ECHOREQ.DAT", Records({1, 2}) + piece);
  EXPECT_TRUE(Remove(1));
  const std::string data = Get("ECHOREQ.DAT");
  ASSERT_EQ(data.size(), 2 * kRecordBytes);
  EXPECT_EQ(data.substr(0, kRecordBytes), Record(2));
  std::string whole = piece + std::string(kRecordBytes - 120, ' ');
  whole[175] = whole[176] = whole[177] = 0;  // UserSecurity and RequestAllowance read as 0
  EXPECT_EQ(data.substr(kRecordBytes), whole);
}

TEST_F(CompactionTest, RecordAddedSinceTheFormWasDrawnIsKept) {
  Put("ECHOREQ.DAT", Records({1, 2, 3, 4}));
  EXPECT_TRUE(Remove(2));  // the form counted 3; another node has added a 4th
  EXPECT_EQ(Get("ECHOREQ.DAT"), Records({1, 3, 4}));

  Put("ECHOREQ.DAT", Records({1, 2}));
  EXPECT_TRUE(Remove(1));  // "the only record" is no longer the only one
  EXPECT_EQ(Get("ECHOREQ.DAT"), Records({2}));
}

// Records are positions: another node's removal moves the form's network
// up, or takes it away. The removal takes the network the sysop saw.
TEST_F(CompactionTest, TheFormsNetworkIsRemovedWhereverItStandsNow) {
  const std::string third = Record(3);
  const NetworkRecord shown =
      DecodeRecord(reinterpret_cast<const std::uint8_t*>(third.data()), third.size());

  Put("ECHOREQ.DAT", Records({2, 3, 4}));  // record 1 went while the form showed 3
  EXPECT_TRUE(RemoveAs(3, shown));
  EXPECT_EQ(Get("ECHOREQ.DAT"), Records({2, 4}));

  Put("ECHOREQ.DAT", Records({1, 2, 4}));  // the network itself went
  machine_.sim_line().ClearSent();
  EXPECT_TRUE(RemoveAs(3, shown));
  EXPECT_EQ(Get("ECHOREQ.DAT"), Records({1, 2, 4}));
  EXPECT_NE(machine_.sim_line().Sent().find("changed or removed on another node"),
            std::string::npos);

  Put("ECHOREQ.DAT", Records({1}));  // the only record left is another network
  EXPECT_TRUE(RemoveAs(3, shown));
  EXPECT_EQ(Get("ECHOREQ.DAT"), Records({1}));
}

TEST_F(CompactionTest, KillAtAnyWriteLeavesTheOldOrTheNewRecords) {
  const std::string old_records = Records({1, 2, 3, 4});
  const std::string new_records = Records({1, 3, 4});
  int killed = 0;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(testing::Message() << "killed at write " << nth);
    Put("ECHOREQ.DAT", old_records);
    machine_.files().KillAtWrite(nth);
    bool was_killed = false;
    try {
      Remove(2);
    } catch (const SimulatedKill&) {
      was_killed = true;
    }
    machine_.files().KillAtWrite(1 << 30);
    const std::string data = Get("ECHOREQ.DAT");
    EXPECT_TRUE(data == old_records || data == new_records) << data.size() << " bytes";
    if (!was_killed) {
      EXPECT_EQ(data, new_records);
      break;
    }
    ++killed;
    // The next door on this installation removes the record cleanly.
    EXPECT_TRUE(Remove(2));
    EXPECT_EQ(Get("ECHOREQ.DAT"), new_records);
    EXPECT_EQ(Names(), std::vector<std::string>{"ECHOREQ.DAT"});
  }
  EXPECT_GE(killed, 3);  // one write per kept record at least
}

TEST_F(CompactionTest, FullDiskFailsTheRemovalAndKeepsTheOldRecords) {
  Put("ECHOREQ.DAT", Records({1, 2, 3, 4}));
  machine_.files().FailWrite(2, ENOSPC);
  try {
    Remove(1);
    ADD_FAILURE() << "a failed write was taken for success";
  } catch (const DoorError& failure) {
    EXPECT_EQ(failure.number(), 61);
  }
  EXPECT_EQ(Get("ECHOREQ.DAT"), Records({1, 2, 3, 4}));
}

// Files that cannot read the data file's access rights, or give them to the
// new file (another user's file, a file system that keeps none).
class RightsRefusingFiles final : public Files {
 public:
  explicit RightsRefusingFiles(bool reading) : reading_(reading) {}
  mode_t AccessRightsOf(const std::string& path) override {
    if (reading_) RaiseErrno(EACCES, "stat " + path);
    return Files::AccessRightsOf(path);
  }
  void SetAccessRights(File& file, mode_t rights) override {
    if (!reading_) RaiseErrno(EPERM, "chmod " + file.Path());
    Files::SetAccessRights(file, rights);
  }

 private:
  bool reading_;
};

TEST_F(CompactionTest, RightsThatCannotBeTakenOverFailTheRemovalAndKeepTheOldRecords) {
  for (const bool reading : {true, false}) {
    SCOPED_TRACE(reading ? "reading the rights" : "setting the rights");
    Put("ECHOREQ.DAT", Records({1, 2, 3}));
    RightsRefusingFiles files(reading);
    EXPECT_THROW(Remove(2, &files), DoorError);
    EXPECT_EQ(Get("ECHOREQ.DAT"), Records({1, 2, 3}));
    // The lock was given back: the next removal goes through.
    EXPECT_TRUE(Remove(2));
    EXPECT_EQ(Get("ECHOREQ.DAT"), Records({1, 3}));
    EXPECT_EQ(Names(), std::vector<std::string>{"ECHOREQ.DAT"});
  }
}

// Files that look, at every write, whether another node could take the data
// file's lock at that moment.
class LockProbingFiles final : public Files {
 public:
  explicit LockProbingFiles(std::string data_path) : data_path_(std::move(data_path)) {}
  void BeforeWrite(const std::string&) override {
    ++writes;
    const int fd = ::open(data_path_.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ++unlocked_writes;
      ::flock(fd, LOCK_UN);
    }
    ::close(fd);
  }
  int writes = 0;
  int unlocked_writes = 0;

 private:
  std::string data_path_;
};

TEST_F(CompactionTest, DataFileStaysLockedWhileTheNewOneIsWritten) {
  Put("ECHOREQ.DAT", Records({1, 2, 3, 4}));
  LockProbingFiles files(home_ + "ECHOREQ.DAT");
  EXPECT_TRUE(Remove(3, &files));
  EXPECT_EQ(files.writes, 3);
  EXPECT_EQ(files.unlocked_writes, 0);
  EXPECT_EQ(Get("ECHOREQ.DAT"), Records({1, 2, 4}));
}

}  // namespace
}  // namespace echoreq
