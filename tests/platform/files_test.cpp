/*
 * Checks how files are found, read and created, on real files in a temporary directory. Names are
 * looked up without regard to case, an exact match first, and most readers here are opened through
 * that lookup. The line reader is held against short texts with known lines, breaks that fall on
 * block edges, random texts and one huge line, in its different ways of reading. The rest covers
 * error numbers and the names of temporary files.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "protocol/text.h"

namespace echoreq {
namespace {

// Gives each test a fresh directory. The root ends in a slash, so names are appended to it
// directly.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/echoreq-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = std::string(pattern) + "/";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void Write(const std::string& name, const std::string& bytes) {
    // Creates the directories named in the path first, because opening a stream does not.
    std::filesystem::create_directories(std::filesystem::path(root_ + name).parent_path());
    std::ofstream(root_ + name, std::ios::binary) << bytes;
  }
  std::string root_;
  Files files_;
};

TEST_F(FilesTest, CaseBlindLookupComponentByComponent) {
  // Two names that differ only in case can stand side by side only on a case-sensitive file
  // system, which the exact-match cases need.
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
  // The directory is matched without regard to case, but FILE exists exactly so and wins over
  // file.
  EXPECT_EQ(files_.ReadAll(root_ + "BBS/EXACT/FILE"), "upper");
}

TEST_F(FilesTest, CaseBlindLookupOfARelativePath) {
  Write("Lists/fido.NA", "x");
  // The working directory belongs to the whole process, so it is put back before the check, whose
  // outcome then cannot affect other tests.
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

// Collects the lines until ReadLine() returns false.
std::vector<std::string> AllLines(LineReader& reader) {
  std::vector<std::string> lines;
  for (std::string line; reader.ReadLine(line);) lines.push_back(line);
  return lines;
}

// The same through views; each is copied into a string before the next read.
std::vector<std::string> AllLineViews(LineReader& reader) {
  std::vector<std::string> lines;
  for (std::string_view line; reader.ReadLine(line);) lines.emplace_back(line);
  return lines;
}

TEST_F(FilesTest, LineReaderReadsTextAsDosDoes) {
  // 128 bytes of an ANSI picture's SAUCE record, after the ^Z that ends it.
  const std::string sauce = "SAUCE00" + std::string(121, 'x');
  // Lets the cases below place a break or a ^Z exactly at the edge of a block.
  const std::size_t block = LineReader::kBlockSize;
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"one\r\ntwo\nthree\rfour", {"one", "two", "three", "four"}},
      {"one\n\rtwo", {"one", "", "two"}},  // LF CR is two breaks
      {"one\r\r\ntwo", {"one", "", "two"}},
      {"\r\n\r\nx", {"", "", "x"}},
      {"\r", {""}},
      {"", {}},
      {"\x1a", {}},
      {"one\r\ntwo\x1a" + sauce, {"one", "two"}},
      {"one\r\n\x1a" + sauce + "\r\n", {"one"}},
      {"one\r\x1a\ntwo", {"one"}},
      {"one\x1atwo\r\n", {"one"}},
      // A break split between two blocks is still one break.
      {std::string(block - 1, 'a') + "\r\nb", {std::string(block - 1, 'a'), "b"}},
      {std::string(block, 'a') + "\nb\x1a", {std::string(block, 'a'), "b"}},
      {std::string(block - 1, 'a') + "\x1a", {std::string(block - 1, 'a')}},
  };
  for (const auto& c : cases) {
    Write("text", c.bytes);
    // The file is written as "text" and asked for as "TEXT", so the lookup is used here too.
    LineReader reader = files_.OpenText(root_ + "TEXT");
    EXPECT_EQ(AllLines(reader), c.lines) << c.bytes.substr(0, 40);
    EXPECT_TRUE(reader.AtEnd());
    LineReader viewed = files_.OpenText(root_ + "TEXT");
    EXPECT_EQ(AllLineViews(viewed), c.lines) << c.bytes.substr(0, 40);
    // A reader over bytes in memory must give the same lines as the two over the file.
    LineReader in_memory(c.bytes);
    EXPECT_EQ(AllLines(in_memory), c.lines) << c.bytes.substr(0, 40);
  }
}

TEST_F(FilesTest, LineReaderFindsTheLinesThatHoldANeedle) {
  // Texts of many blocks, of short lines with every kind of break, the
  // needle among them in either case and cut by breaks, lines longer than
  // a block, and a ^Z somewhere: the lines found must be exactly the lines
  // read one by one whose kept bytes hold the needle.
  const std::string needle = "Zymurgy";
  const std::vector<std::string> pieces = {
      "ZYMURGY", "zymurgy", "zYmUrGy's", "zymurg", "ymurgy", "Zym\r\nurgy", "AMIGA", " ",
      "-",       "\r\n",    "\r\n",      "\n",     "\r",     "\n\r",        "\r\r\n"};
  // The fixed seed gives the same texts in every run, so a failing round can be repeated.
  std::mt19937 random(22);
  for (int round = 0; round < 12; ++round) {
    std::string text;
    while (text.size() < 3 * LineReader::kBlockSize) {
      // On average one piece in 4000 is preceded by a line longer than a block.
      if (random() % 4000 == 0) text += std::string(LineReader::kBlockSize + random() % 999, 'x');
      text += pieces[random() % pieces.size()];
    }
    // In every third round a ^Z stands less than 5000 bytes before the end, and what follows it
    // must not be found.
    if (round % 3 == 0) text.insert(text.size() - random() % 5000, "\x1a");
    Write("list", text);
    // The bound decides what counts as a hit: with 9 bytes kept, the 7-byte needle must start at
    // offset 0, 1 or 2 of its line.
    for (const std::size_t kept : {LineReader::kWholeLine, std::size_t{100}, std::size_t{9}}) {
      LineReader all = files_.OpenText(root_ + "list", kept);
      std::vector<std::string> want;
      // The plain way, reading each line and searching it, serves as the reference for
      // ReadLineHolding().
      for (const std::string& line : AllLines(all))
        if (FindCaseBlind(line, needle) != std::string_view::npos) want.push_back(line);
      LineReader holding = files_.OpenText(root_ + "list", kept);
      std::vector<std::string> found;
      for (std::string_view line; holding.ReadLineHolding(line, needle);) found.emplace_back(line);
      EXPECT_TRUE(holding.AtEnd());
      ASSERT_EQ(found, want) << "round " << round << ", kept " << kept;
      // Two empty lists would also be equal, so enough hits are required for the comparison to
      // mean something.
      ASSERT_GT(want.size(), 20u);
    }
  }
}

TEST_F(FilesTest, LineReaderKeepsTheBoundAndReadsLongLinesInPieces) {
  Write("text", "abcdefgh\r\nabc\r\n\r\nabcdefghij");
  // With a bound of 4 the rest of a long line is dropped: "abcdefgh" gives "abcd", and the next
  // read starts at the next line.
  LineReader kept = files_.OpenText(root_ + "text", 4);
  EXPECT_EQ(AllLines(kept), (std::vector<std::string>{"abcd", "abc", "", "abcd"}));

  LineReader pieces = files_.OpenText(root_ + "text");
  // The flag tells whether the piece ends its line. Eight characters give two pieces and no empty
  // third one, an empty line gives one empty piece, and a last line without a break still ends
  // with true.
  std::vector<std::pair<std::string, bool>> read;
  std::string piece;
  bool ends = false;
  while (pieces.ReadPiece(piece, 4, ends)) read.emplace_back(piece, ends);
  const std::vector<std::pair<std::string, bool>> expected{
      {"abcd", false}, {"efgh", true},  {"abc", true}, {"", true},
      {"abcd", false}, {"efgh", false}, {"ij", true}};
  EXPECT_EQ(read, expected);
}

TEST_F(FilesTest, LineReaderReadsAHugeLineOnceAndKeepsOnlyItsBound) {
  // 48 MiB without a break, then a CR-only line: a reader that searched its
  // buffer again after every block would take minutes here, and one that
  // kept the line would hold all of it.
  const std::size_t huge = 48u << 20;
  {
    std::ofstream file(root_ + "list", std::ios::binary);
    const std::string block(1 << 20, 'x');
    file << "ECHO01";
    // Written block by block, so the test itself never holds the 48 MiB in memory.
    for (std::size_t n = 0; n < huge; n += block.size()) file << block;
    file << "\rNEXT\r\n";
  }
  int checks = 0;
  LineReader reader = files_.OpenText(root_ + "list", 100);
  reader.SetCheck([&checks] { ++checks; });
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  // The 6 characters of "ECHO01" and 94 x's make up the 100 bytes kept.
  EXPECT_EQ(line, "ECHO01" + std::string(94, 'x'));
  // The capacity, unlike the length, shows whether the string ever grew with the whole line.
  EXPECT_LE(line.capacity(), 4096u);
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "NEXT");
  EXPECT_FALSE(reader.ReadLine(line));
  // The check ran after every block the file was read in.
  EXPECT_GE(static_cast<std::size_t>(checks), huge / LineReader::kBlockSize);
}

TEST_F(FilesTest, LineReaderCheckCanEndALongRead) {
  Write("text", std::string(3 * LineReader::kBlockSize, 'x') + "\r\nlast\r\n");
  struct Ended {};
  int blocks = 0;
  LineReader reader = files_.OpenText(root_ + "text");
  reader.SetCheck([&blocks] {
    // Thrown at the second of at least three blocks, in the middle of a line. It must leave
    // ReadLine() at once, without a further check.
    if (++blocks == 2) throw Ended{};
  });
  std::string line;
  EXPECT_THROW(reader.ReadLine(line), Ended);
  EXPECT_EQ(blocks, 2);
}

TEST_F(FilesTest, FailuresCarryTheDoorsErrorNumbers) {
  // Gives the number of the error thrown, or 0 when the file opens.
  const auto number = [&](const std::string& path) {
    try {
      files_.OpenForReading(path);
    } catch (const DoorError& e) {
      return e.number();
    }
    return 0;
  };
  Write("plain", "x");
  EXPECT_EQ(number(root_ + "absent"), error::kFileNotFound);
  // A missing directory, or a plain file in the place of one, is a different error from a missing
  // file.
  EXPECT_EQ(number(root_ + "nodir/absent"), error::kPathNotFound);
  EXPECT_EQ(number(root_ + "plain/absent"), error::kPathNotFound);
  // These three are checked on the translation of errno alone, without a failing file operation.
  EXPECT_EQ(ErrorNumberForErrno(EACCES), error::kPermissionDenied);
  EXPECT_EQ(ErrorNumberForErrno(ENOSPC), error::kDiskFull);
  EXPECT_EQ(ErrorNumberForErrno(ENAMETOOLONG), error::kBadFileName);
}

// A temporary file names this process; a name already there (left by a
// door of the same process id long ago) is passed over, never reused.
TEST_F(FilesTest, TemporaryFilesNameTheirProcessAndTakeAFreeName) {
  const std::string pid = std::to_string(::getpid());
  // Takes number 1, so the first new file must become 2 and the second 3, and the old content must
  // survive.
  Write(".echoreq-" + pid + "-1.tmp", "left over");
  Processes processes;
  File first = files_.CreateTemporary(root_, processes);
  File second = files_.CreateTemporary(root_, processes);
  EXPECT_EQ(first.Path(), root_ + ".echoreq-" + pid + "-2.tmp");
  EXPECT_EQ(second.Path(), root_ + ".echoreq-" + pid + "-3.tmp");
  EXPECT_EQ(files_.ReadAll(root_ + ".echoreq-" + pid + "-1.tmp"), "left over");
  struct stat st {};
  ASSERT_EQ(::stat(first.Path().c_str(), &st), 0);
  // No permission bit may be set for the group or for others.
  EXPECT_EQ(st.st_mode & 0077, 0u);  // for its owner only

  const struct {
    const char* name;
    int owner;
  } names[] = {
      {".echoreq-4001-1.tmp", 4001},  {".echoreq-4001-x.tmp", 0}, {".echoreq--1.tmp", 0},
      {".echoreq-4001-1.tmp.bak", 0}, {"echoreq-4001-1.tmp", 0},  {".echoreq-1234567890-1.tmp", 0},
  };
  // The owner is 0 for any name that does not fit the pattern completely. A process number of ten
  // digits is refused as well, although 1234567890 would fit in an int.
  for (const auto& n : names) EXPECT_EQ(Processes::TemporaryOwner(n.name), n.owner) << n.name;
}

}  // namespace
}  // namespace echoreq
