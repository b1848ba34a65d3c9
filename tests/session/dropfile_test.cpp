/*
 * Writes drop files in the layouts of several hosts and checks the caller record or the stop
 * message that ReadDropFile returns for them. The tables hold complete files as lists of lines;
 * With() and FirstLines() alter a copy, Join() adds the line breaks and Write() puts the bytes in
 * a temporary directory. Read() then passes the path twice, in capitals and as given, and
 * ReadCaller() and ReadStop() each accept one of the two outcomes. Recognising a layout is tested
 * on path text alone, and the record used without a drop file has its own test.
 */
#include "session/dropfile.h"

#include <gtest/gtest.h>
#include <cctype>
#include <cstdlib>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

namespace echoreq {
namespace {

// Drop files as the hosts write them, line by line (full line counts).

// RemoteAccess / QuickBBS DORINFO1.DEF: a remote ANSI caller on COM2.
const std::vector<std::string> kDorinfo = {"HARBOUR LIGHTS BBS", "JOHN", "SYSOP", "COM2",
                                           "2400 BAUD,N,8,1",    " 0",   "JANE",  "DOE",
                                           "SPRINGFIELD, IL",    "1",    "100",   "45"};

// A GAP-style DOOR.SYS of 52 lines: COM1, 38400, graphics.
std::vector<std::string> DoorSys() {
  std::vector<std::string> lines = {"COM1:",
                                    "38400",
                                    "8",
                                    "1",
                                    "38400",
                                    "Y",
                                    "Y",
                                    "Y",
                                    "Y",
                                    "JANE DOE",
                                    "SPRINGFIELD, IL",
                                    "555-555-1212",
                                    "555-555-1212",
                                    "SECRET",
                                    "110",
                                    "15",
                                    "12-22-26",
                                    "2700",
                                    "45",
                                    "GR",
                                    "23",
                                    "Y",
                                    "1,2,3,4,5,6,7",
                                    "7",
                                    "12-31-99",
                                    "14",
                                    "Y"};
  while (lines.size() < 52) lines.push_back("0");
  return lines;
}

// INFO.BBS, 9 lines: name, speed, port, level, local flag, -, minutes, ANSI, -.
const std::vector<std::string> kInfoBbs = {"JANE DOE", "9600", "2",    "50", "FALSE",
                                           "0",        "30",   "TRUE", "0"};

// Wildcat CALLINFO.BBS, 29 lines.
std::vector<std::string> Callinfo() {
  std::vector<std::string> lines = {"JANE DOE", "3", "SPRINGFIELD, IL", "20", "25", "COLOR"};
  while (lines.size() < 27) lines.push_back("0");
  lines.push_back("REMOTE");
  lines.push_back("COM1");
  return lines;
}

// Spitfire SFDOORS.DAT, 11 lines.
const std::vector<std::string> kSfdoors = {"12", "JANE DOE", "SECRET",   "JANE",  "2400", "1",
                                           "40", "43200",    "C:\\SF\\", "FALSE", "30"};

// WWIV CHAIN.TXT, 32 lines.
std::vector<std::string> Chain() {
  std::vector<std::string> lines = {"1",
                                    "JANE",
                                    "Jane Doe",
                                    "",
                                    "30",
                                    "F",
                                    "0.00",
                                    "12/22/26",
                                    "80",
                                    "24",
                                    "90",
                                    "0",
                                    "0",
                                    "1",
                                    "1",
                                    "3599.000",
                                    "/sbbs/text/",
                                    "/sbbs/data/",
                                    "/sbbs/data/logs/",
                                    "38400",
                                    "1",
                                    "HARBOUR LIGHTS",
                                    "SYSOP",
                                    "0",
                                    "0",
                                    "0",
                                    "0",
                                    "0",
                                    "8N1",
                                    "38400",
                                    "1",
                                    "0"};
  return lines;
}

// DOOR32.SYS as Mystic writes it for a telnet caller on socket 5.
const std::vector<std::string> kDoor32 = {"2",  "5",   "38400", "Mystic BBS", "7", "Jane Doe",
                                          "JD", "100", "60",    "1",          "1"};

// DOOR32.SYS as WWIV 5.9 on Linux wrote it for a telnet caller with 252
// minutes left: comm type 0 for every caller, the caller's socket on line 2,
// and the time left in seconds (60 x one minute less).
const std::vector<std::string> kWwivDoor32 = {
    "0", "6", "38400", "WWIV 5.9.0", "1", "JANE CALLER", "JANE CALLER", "255", "15060", "1", "1"};

// PCBOARD.SYS, assembled from its published offsets.
std::string Pcboard(std::uint16_t minutes_left, char graphics, char port) {
  // A block of 128 bytes without line breaks, where a field is found by its offset from 0. Blanks
  // fill what is not set, and the reader has to drop those that pad a text field: "2400 " comes
  // back as "2400".
  std::string block(128, ' ');
  const auto put = [&block](std::size_t offset, const std::string& text) {
    // Replaces as many characters as it writes, so the block keeps its length and the later
    // offsets stay right.
    block.replace(offset, text.size(), text);
  };
  put(0, "-1-1 0 0 -1");
  block[11] = graphics;
  put(13, "38400");
  put(18, "2400 ");
  put(25, "JANE           ");
  put(84, "JANE DOE");
  // The minutes are a 16-bit number with the low byte first: 300 is 012Ch, so 2Ch goes to offset
  // 109 and 01h to offset 110.
  block[109] = static_cast<char>(minutes_left & 0xFF);
  block[110] = static_cast<char>(minutes_left >> 8);
  block[111] = 1;
  block[125] = port;
  return block;
}

// With final_break false the last line has no line break after it, as some files end. An empty
// list gives an empty text.
std::string Join(const std::vector<std::string>& lines, const std::string& end,
                 bool final_break = true) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (final_break || i + 1 < lines.size()) text += end;
  }
  return text;
}

std::vector<std::string> With(std::vector<std::string> lines, int n, std::string value) {
  // Lines count from 1, as in the descriptions of the layouts, so n must lie between 1 and the
  // number of lines. The list is taken by value, which leaves the shared tables unchanged for the
  // next case.
  lines[static_cast<std::size_t>(n - 1)] = std::move(value);
  return lines;
}

std::vector<std::string> FirstLines(std::vector<std::string> lines, std::size_t count) {
  // Meant for cutting: a count above the size would add empty lines instead of leaving the list
  // alone.
  lines.resize(count);
  return lines;
}

class DropFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be an array of its own
    // and not a pointer to a literal. The slash added to root_ lets the tests simply append a file
    // name.
    char pattern[] = "/tmp/echoreq-drop-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = std::string(pattern) + "/";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Writes `name` under the test directory; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = root_ + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode keeps the line breaks exactly as the test joined them. The unnamed stream is
    // closed at the end of the statement, so the bytes are on disk before the read, and an earlier
    // file of that name is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Reads a drop file by the path the command line gives (capitals).
  std::variant<CallerRecord, std::string> Read(const std::string& name) {
    const std::string path = root_ + name;
    std::string upper = path;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 7Fh can have.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The directory made in SetUp has small letters in its name, so on a file system that tells
    // case apart the capitals do not name the file. The path as given has to be the one that finds
    // it.
    return ReadDropFile(files_, upper, path);
  }
  CallerRecord ReadCaller(const std::string& name) {
    auto read = Read(name);
    // A stop message here is a failure of the test. It is reported with its text and an empty
    // record is returned, so the comparisons that follow fail as well but do not throw.
    if (auto* stop = std::get_if<std::string>(&read)) {
      ADD_FAILURE() << *stop;
      return {};
    }
    return std::get<CallerRecord>(read);
  }
  std::string ReadStop(const std::string& name) {
    auto read = Read(name);
    if (std::holds_alternative<CallerRecord>(read)) {
      ADD_FAILURE() << name << " was read";
      return {};
    }
    return std::get<std::string>(read);
  }

  std::string root_;
  Files files_;
};

// What a layout must yield. A level of 0 or an empty emulation code is expected where the reader
// takes none from the file.
struct Expected {
  DropFileKind kind;
  std::string name, speed;
  int port;
  std::string emulation;  // the emulation code
  std::int32_t minutes;
  std::int64_t security;
};

void ExpectCaller(const CallerRecord& caller, const Expected& e, const std::string& context) {
  SCOPED_TRACE(context);
  EXPECT_EQ(caller.Kind, e.kind);
  EXPECT_TRUE(caller.DropFileRead);
  EXPECT_EQ(caller.UserName, e.name);
  EXPECT_EQ(caller.SpeedText, e.speed);
  EXPECT_EQ(caller.Port, e.port);
  EXPECT_EQ(caller.Terminal.code, e.emulation);
  EXPECT_EQ(caller.MinutesLeft, e.minutes);
  EXPECT_EQ(caller.SecurityLevel, e.security);
  // Several of the files do hold a place, such as "SPRINGFIELD, IL", but the reader leaves
  // Location empty for these layouts.
  EXPECT_EQ(caller.Location, "");
}

TEST_F(DropFileTest, EveryLayoutReadsAlikeWhateverItsLineBreaks) {
  using K = DropFileKind;
  // Some values are converted on the way. CHAIN.TXT gives 3599 seconds, which is 59 minutes; the
  // WWIV file gives 15060 seconds, which is 251 minutes. Its comm type 0 also makes the port 0,
  // while the telnet caller of the other DOOR32 file gets port 1.
  const struct {
    std::string name;
    std::vector<std::string> lines;
    Expected expected;
  } cases[] = {
      {"bbs/node1/DORINFO1.DEF",
       kDorinfo,
       {K::kDorinfo, "JANE DOE", "2400 BAUD,N,8,1", 2, "1", 45, 100}},
      {"bbs/node1/DOOR.SYS", DoorSys(), {K::kDoorSys, "JANE DOE", "38400 Baud", 1, "1", 45, 110}},
      {"ra/INFO.BBS", kInfoBbs, {K::kInfoBbs, "JANE DOE", "9600", 2, "1", 30, 50}},
      {"wc/CALLINFO.BBS", Callinfo(), {K::kCallinfo, "JANE DOE", "9600 Baud", 1, "1", 25, 0}},
      {"sf/SFDOORS.DAT", kSfdoors, {K::kSfdoors, "JANE DOE", "2400 Baud", 1, "", 40, 0}},
      {"sbbs/node1/CHAIN.TXT", Chain(), {K::kChainTxt, "Jane Doe", "38400", 1, "1", 59, 90}},
      {"mystic/temp1/DOOR32.SYS", kDoor32, {K::kDoor32, "Jane Doe", "38400 Baud", 1, "1", 60, 100}},
      {"wwiv/e/1/temp/door32.sys",
       kWwivDoor32,
       {K::kDoor32, "JANE CALLER", "38400 Baud", 0, "1", 251, 255}},
  };
  const struct {
    const char* label;
    std::string end;
    bool final_break;
  } endings[] = {{"CR LF", "\r\n", true},
                 {"LF", "\n", true},
                 {"LF, no final break", "\n", false},
                 {"CR LF, no final break", "\r\n", false},
                 {"CR alone", "\r", true}};
  // Each layout is written over the same file six times, once per kind of line break and once
  // mixed, and must give the same record every time.
  for (const auto& c : cases) {
    for (const auto& ending : endings) {
      Write(c.name, Join(c.lines, ending.end, ending.final_break));
      ExpectCaller(ReadCaller(c.name), c.expected, c.name + " " + ending.label);
    }
    // Both breaks mixed in one file.
    std::string mixed;
    // The index counts from 0, so the first line ends in CR LF, the second in LF, and so on. A
    // reader that settled on one kind of break after the first line would fail here.
    for (std::size_t i = 0; i < c.lines.size(); ++i) mixed += c.lines[i] + (i % 2 ? "\n" : "\r\n");
    Write(c.name, mixed);
    ExpectCaller(ReadCaller(c.name), c.expected, c.name + " mixed");
  }
}

TEST_F(DropFileTest, PcboardBlock) {
  Write("pcb/PCBOARD.SYS", Pcboard(300, 'Y', '2'));
  ExpectCaller(ReadCaller("pcb/PCBOARD.SYS"),
               {DropFileKind::kPcboard, "JANE DOE", "2400", 2, "1", 300, 0}, "remote");
  // 1234h is 4660. With its two bytes swapped it would be 3412h, or 13330, so this value shows
  // that the low byte is read first. The port character '0' marks a local logon, and 'N' leaves
  // the emulation code empty.
  Write("pcb/PCBOARD.SYS", Pcboard(0x1234, 'N', '0'));
  ExpectCaller(ReadCaller("pcb/PCBOARD.SYS"),
               {DropFileKind::kPcboard, "JANE DOE", "2400", 0, "", 4660, 0}, "local");
}

TEST_F(DropFileTest, FieldConversions) {
  // Each field as text: the port and the minutes in decimal, the emulation
  // by its code.
  using Field = std::string (*)(const CallerRecord&);
  const Field port = [](const CallerRecord& c) { return std::to_string(c.Port); };
  const Field name = [](const CallerRecord& c) { return c.UserName; };
  const Field speed = [](const CallerRecord& c) { return c.SpeedText; };
  const Field emulation = [](const CallerRecord& c) { return c.Terminal.code; };
  const Field minutes = [](const CallerRecord& c) { return std::to_string(c.MinutesLeft); };
  const struct {
    std::string name;
    std::vector<std::string> lines;
    Field field;
    std::string expected;
  } cases[] = {
      // A local logon: COM0 gives port 0.
      {"DORINFO1.DEF", With(kDorinfo, 4, "COM0"), port, "0"},
      {"DORINFO1.DEF", With(kDorinfo, 8, ""), name, "JANE "},
      {"DOOR.SYS", With(DoorSys(), 20, "NG"), emulation, ""},
      {"DOOR.SYS", With(DoorSys(), 20, "RIP"), emulation, "1"},
      {"DOOR.SYS", With(DoorSys(), 1, "COM0:"), port, "0"},
      {"DOOR.SYS", With(DoorSys(), 1, "COM"), port, "0"},  // no digit: local
      {"INFO.BBS", With(kInfoBbs, 5, "TRUE"), port, "0"},
      {"INFO.BBS", With(kInfoBbs, 8, "FALSE"), emulation, ""},
      {"CALLINFO.BBS", With(Callinfo(), 2, "4"), speed, "2400 Baud"},
      {"CALLINFO.BBS", With(Callinfo(), 2, "1"), speed, "300 Baud"},
      {"CALLINFO.BBS", With(Callinfo(), 2, "2"), speed, "1200 Baud"},
      {"CALLINFO.BBS", With(Callinfo(), 2, "5"), speed, "5"},
      {"CALLINFO.BBS", With(Callinfo(), 6, "MONO"), emulation, ""},
      {"CALLINFO.BBS", With(Callinfo(), 28, "LOCAL"), port, "0"},
      {"SFDOORS.DAT", With(kSfdoors, 10, "TRUE"), emulation, "1"},
      {"CHAIN.TXT", With(Chain(), 16, "59"), minutes, "0"},
      {"CHAIN.TXT", With(Chain(), 16, "3600.0"), minutes, "60"},
      {"CHAIN.TXT", With(Chain(), 16, "3599.5"), minutes, "60"},
      {"CHAIN.TXT", With(Chain(), 16, ""), minutes, "0"},
      {"DOOR32.SYS", With(kDoor32, 1, "0"), port, "0"},
      {"DOOR32.SYS", With(kDoor32, 10, "0"), emulation, "0"},
      {"DOOR32.SYS", With(kDoor32, 10, "2"), emulation, "2"},
      {"DOOR32.SYS", With(kDoor32, 10, "3"), emulation, "1"},
      {"DOOR32.SYS", With(kDoor32, 10, "4"), emulation, "1"},
      // WWIV's seconds, whole minutes of them; other hosts' minutes as they are.
      {"DOOR32.SYS", With(kWwivDoor32, 9, "3600"), minutes, "60"},
      {"DOOR32.SYS", With(kWwivDoor32, 9, "119"), minutes, "1"},
      {"DOOR32.SYS", With(kWwivDoor32, 9, "0"), minutes, "0"},
      {"DOOR32.SYS", With(With(kWwivDoor32, 4, "Mystic 1.12"), 9, "3600"), minutes, "3600"},
  };
  for (const auto& c : cases) {
    Write(c.name, Join(c.lines, "\r\n"));
    EXPECT_EQ(c.field(ReadCaller(c.name)), c.expected) << c.name;
  }
}

// The first two lines of DOOR32.SYS are kept as they stand for the later choice of the line. The
// handle is stored even where the comm type says local or is unknown, because WWIV names the
// caller's socket that way. The other layouts leave Door32 empty, which must differ from a handle
// of 0 or -1.
TEST_F(DropFileTest, Door32KeepsTheLineForTheCommunications) {
  using CommType = Door32Line::CommType;
  const struct {
    std::vector<std::string> lines;
    CommType comm_type;
    int handle;
  } cases[] = {{kDoor32, CommType::kTelnet, 5},
               {With(With(kDoor32, 1, "1"), 2, "-1"), CommType::kSerial, -1},
               {With(With(kDoor32, 1, "0"), 2, "0"), CommType::kLocal, 0},
               {With(kDoor32, 1, "3"), CommType::kOther, 5},
               {kWwivDoor32, CommType::kLocal, 6}};
  for (const auto& c : cases) {
    Write("door32.sys", Join(c.lines, "\n"));
    const CallerRecord caller = ReadCaller("door32.sys");
    ASSERT_TRUE(caller.Door32.has_value());
    EXPECT_EQ(caller.Door32->comm_type, c.comm_type);
    EXPECT_EQ(caller.Door32->handle, c.handle);
  }
  Write("DOOR.SYS", Join(DoorSys(), "\r\n"));
  EXPECT_FALSE(ReadCaller("DOOR.SYS").Door32.has_value());
}

TEST(DropFileRecognition, LastMatchingTestWins) {
  using K = DropFileKind;
  // The decision rests on the text of the path; none of these files exists. Capitals and small
  // letters count alike, and since a later match replaces an earlier one, changing the order of
  // the tests changes the result for paths that match more than one.
  const struct {
    std::string path;
    DropFileKind kind;
  } cases[] = {
      {"C:\\BBS\\DORINFO1.DEF", K::kDorinfo},
      {"/BBS/NODE1/DOOR.SYS", K::kDoorSys},
      {"C:\\RA\\INFO.BBS", K::kInfoBbs},
      {"C:\\BBS\\CALLINFO.BBS", K::kCallinfo},  // "INFO.BBS" first, then "CALLINF"
      {"SFDOORS.DAT", K::kSfdoors},
      {"C:\\SF\\USER.DAT", K::kSfdoors},
      {"/SBBS/NODE1/CHAIN.TXT", K::kChainTxt},
      {"/MYSTIC/TEMP1/DOOR32.SYS", K::kDoor32},
      {"C:\\PCB\\PCBOARD.SYS", K::kPcboard},
      {"C:\\PCBOARD\\DOOR.SYS", K::kPcboard},  // the directory's name decides
      {"/PCBOARD/DOOR32.SYS", K::kPcboard},
      {"/DOOR32/CHAIN.TXT", K::kChainTxt},
      {"C:\\BBS\\USERS.BBS", K::kNotRecognised},
      {"C:\\BBS\\INFO.BBS.BAK", K::kNotRecognised},  // "INFO.BBS" must end the path
      {"/bbs/node1/door.sys", K::kDoorSys},
  };
  for (const auto& c : cases) EXPECT_EQ(RecogniseDropFile(c.path), c.kind) << c.path;
}

TEST_F(DropFileTest, MissingOrUnknownFilesStopTheDoor) {
  Write("USERS.BBS", "JANE DOE\r\n");
  // A directory with the name of a drop file passes the recognition but cannot be read as a file.
  // It must give the same message as a file that is missing.
  std::filesystem::create_directories(root_ + "DOOR.SYS");
  const std::string tail = " not found or BBS type not recognized";
  // The message names the path as it was given, not its capitals form.
  EXPECT_EQ(ReadStop("USERS.BBS"), "ERROR: " + root_ + "USERS.BBS" + tail);
  EXPECT_EQ(ReadStop("CHAIN.TXT"), "ERROR: " + root_ + "CHAIN.TXT" + tail);
  EXPECT_EQ(ReadStop("DOOR.SYS"), "ERROR: " + root_ + "DOOR.SYS" + tail);
  EXPECT_EQ(ReadStop("node1/door32.sys"), "ERROR: " + root_ + "node1/door32.sys" + tail);
}

TEST_F(DropFileTest, ShortFiles) {
  // Synchronet and Mystic write CHAIN.TXT with 30 of its 32 lines; nothing
  // past line 21 is used.
  Write("CHAIN.TXT", Join(FirstLines(Chain(), 30), "\n"));
  EXPECT_EQ(ReadCaller("CHAIN.TXT").MinutesLeft, 59);
  Write("CHAIN.TXT", Join(FirstLines(Chain(), 21), "\n", false));
  EXPECT_EQ(ReadCaller("CHAIN.TXT").Port, 1);
  Write("DOOR32.SYS", Join(FirstLines(kDoor32, 10), "\r\n"));
  EXPECT_EQ(ReadCaller("DOOR32.SYS").Terminal.code, "1");
  Write("DOOR.SYS", Join(FirstLines(DoorSys(), 20), "\r\n"));
  EXPECT_EQ(ReadCaller("DOOR.SYS").Terminal.code, "1");

  // A file that ends before a line the door reads names the file and the line.
  const struct {
    std::string name;
    std::string bytes;
    std::string stop;
  } cases[] = {
      {"DOOR.SYS", Join(FirstLines(DoorSys(), 19), "\r\n"), "DOOR.SYS ends before line 20"},
      {"DORINFO1.DEF", Join(FirstLines(kDorinfo, 9), "\n"), "DORINFO1.DEF ends before line 10"},
      {"CHAIN.TXT", Join(FirstLines(Chain(), 15), "\n"), "CHAIN.TXT ends before line 16"},
      {"CALLINFO.BBS", Join(FirstLines(Callinfo(), 28), "\n"), "CALLINFO.BBS ends before line 29"},
      {"SFDOORS.DAT", "", "SFDOORS.DAT ends before line 2"},
      {"PCBOARD.SYS", Pcboard(300, 'Y', '1').substr(0, 125), "PCBOARD.SYS ends before byte 126"},
  };
  for (const auto& c : cases) {
    Write(c.name, c.bytes);
    EXPECT_EQ(ReadStop(c.name), "ERROR: " + root_ + c.stop + ", which the door reads");
  }
}

TEST_F(DropFileTest, PathIsOpenedAsGivenThenCaseBlind) {
  // Hosts write door32.sys and dorinfo1.def in small letters; the command
  // line arrives in capitals.
  Write("Node1/door32.sys", Join(kDoor32, "\n"));
  std::string upper = root_ + "NODE1/DOOR32.SYS";
  // Both paths are in capitals below the test directory, so where case matters neither names the
  // file exactly and the search that ignores case has to find Node1/door32.sys.
  EXPECT_TRUE(std::holds_alternative<CallerRecord>(ReadDropFile(files_, upper, upper)));
  const auto read = ReadDropFile(files_, upper, root_ + "Node1/door32.sys");
  ASSERT_TRUE(std::holds_alternative<CallerRecord>(read));
  // The record keeps the capitals path from the command line, even though the file was opened by
  // the other one.
  EXPECT_EQ(std::get<CallerRecord>(read).DropFilePath, upper);
}

TEST(LocalDefaultCaller, EmptyPathGivesTheSysop) {
  Files files;
  // An empty path means that the door was started without a drop file. The result is a full caller
  // record and not a stop message, with DropFileRead false so that later code can tell the two
  // apart.
  const auto read = ReadDropFile(files, "");
  ASSERT_TRUE(std::holds_alternative<CallerRecord>(read));
  const CallerRecord& caller = std::get<CallerRecord>(read);
  EXPECT_EQ(caller.DropFilePath, "No file Name");
  EXPECT_EQ(caller.Kind, DropFileKind::kLocalDefault);
  EXPECT_FALSE(caller.DropFileRead);
  EXPECT_EQ(caller.UserName, "Sysop");
  EXPECT_EQ(caller.Location, "Nowhere");
  EXPECT_EQ(caller.SpeedText, "0 BAUD,N,8,1");
  EXPECT_EQ(caller.Port, 0);
  EXPECT_EQ(caller.Terminal.code, "2");
  EXPECT_EQ(caller.MinutesLeft, 180);
  EXPECT_EQ(caller.SecurityLevel, 32768);
}

TEST_F(DropFileTest, SecurityLevelWideEnoughForTheLocalSysop) {
  const struct {
    std::string text;
    std::int64_t level;
  } cases[] = {{"32768", 32768}, {"", 0},       {"  100", 100}, {"SYSOP", 0},
               {"65535", 65535}, {"99.5", 100}, {"-1", -1}};
  for (const auto& c : cases) {
    Write("DORINFO1.DEF", Join(With(kDorinfo, 11, c.text), "\r\n"));
    EXPECT_EQ(ReadCaller("DORINFO1.DEF").SecurityLevel, c.level) << c.text;
  }
  // Above every 16-bit level a network record can hold.
  EXPECT_GT(LocalDefaultCaller().SecurityLevel, std::int64_t{32767});
}

}  // namespace
}  // namespace echoreq
