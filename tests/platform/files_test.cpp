#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace echoreq {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/echoreq-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = std::string(pattern) + "/";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void Write(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(root_ + name).parent_path());
    std::ofstream(root_ + name, std::ios::binary) << bytes;
  }
  std::string root_;
  Files files_;
};

TEST_F(FilesTest, CaseBlindLookupComponentByComponent) {
  Write("bbs/Node1/door32.sys", "x");
  Write("bbs/exact/FILE", "upper");
  Write("bbs/exact/file", "lower");
  const struct {
    std::string asked;
    std::string found;
  } cases[] = {
      {"bbs/Node1/door32.sys", "bbs/Node1/door32.sys"},  // as written
      {"BBS/NODE1/DOOR32.SYS", "bbs/Node1/door32.sys"},
      {"bbs/node1/Door32.Sys", "bbs/Node1/door32.sys"},
      {"bbs/exact/FILE", "bbs/exact/FILE"},  // an exact name wins over a near one
      {"bbs/exact/file", "bbs/exact/file"},
      {"BBS/NODE1/MISSING.SYS", "BBS/NODE1/MISSING.SYS"},  // nothing matches: as written
      {"BBS/NODE1/", "bbs/Node1/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(files_.FindCaseBlind(root_ + c.asked), root_ + c.found) << c.asked;
  EXPECT_EQ(files_.ReadAll(root_ + "BBS/EXACT/FILE"), "upper");
}

TEST_F(FilesTest, CaseBlindLookupOfARelativePath) {
  Write("Lists/fido.NA", "x");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  const std::string found = files_.FindCaseBlind("LISTS/FIDO.NA");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(found, "Lists/fido.NA");
}

TEST_F(FilesTest, FileExistsOnlyForRegularFiles) {
  Write("dir/DOOR.SYS", "x");
  ::symlink((root_ + "nowhere").c_str(), (root_ + "dangling").c_str());
  EXPECT_TRUE(files_.FileExists(root_ + "dir/DOOR.SYS"));
  EXPECT_TRUE(files_.FileExists(root_ + "DIR/door.sys"));
  EXPECT_FALSE(files_.FileExists(""));
  EXPECT_FALSE(files_.FileExists(root_ + "dir"));
  EXPECT_FALSE(files_.FileExists(root_ + "dir/"));
  EXPECT_FALSE(files_.FileExists(root_ + "dir/OTHER.SYS"));
  EXPECT_FALSE(files_.FileExists(root_ + "dangling"));
}

TEST_F(FilesTest, LineReaderReadsEveryLineBreakAlike) {
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\ntwo\nthree", {"one", "two", "three"}},
      {"\r\n\r\nx", {"", "", "x"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    Write("text", c.bytes);
    LineReader reader = files_.OpenText(root_ + "TEXT");
    std::vector<std::string> lines;
    for (std::string line; reader.ReadLine(line);) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.bytes;
  }
}

TEST_F(FilesTest, FailuresCarryTheDoorsErrorNumbers) {
  const auto number = [&](const std::string& path) {
    try {
      files_.Open(path, O_RDONLY);
    } catch (const DoorError& e) {
      return e.number();
    }
    return 0;
  };
  Write("plain", "x");
  EXPECT_EQ(number(root_ + "absent"), error::kFileNotFound);
  EXPECT_EQ(number(root_ + "nodir/absent"), error::kPathNotFound);
  EXPECT_EQ(number(root_ + "plain/absent"), error::kPathNotFound);
  EXPECT_EQ(ErrorNumberForErrno(EACCES), error::kPermissionDenied);
  EXPECT_EQ(ErrorNumberForErrno(ENOSPC), error::kDiskFull);
  EXPECT_EQ(ErrorNumberForErrno(ENAMETOOLONG), error::kBadFileName);
}

}  // namespace
}  // namespace echoreq
