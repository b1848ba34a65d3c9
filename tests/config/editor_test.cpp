// The sysop's record editor, driven by scripted keys on the simulated
// machine: the form's bytes on the line, and the records in ECHOREQ.DAT.
#include "config/editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sim_machine.h"
#include "terminal/interpreter.h"
#include "terminal/output.h"

namespace echoreq {
namespace {

// One record's length as the file layout publishes it.
constexpr std::size_t kRecordBytes = 225;

// The sysop's keys, one per entry; the script running out ends the test's
// editor run.
struct ScriptEnded {};

// Holds the script as a queue of one-character keys and hands them out in order. Keys left over
// from one run stay at the front for the next, since Type appends to the same queue.
class ScriptedKeys final : public KeyInput {
 public:
  void Type(std::string_view text) {
    // Splits the text into separate entries, so "A7\r" becomes three keys: the command, the digit
    // and Enter.
    for (char c : text) keys_.emplace_back(1, c);
  }
  bool KeyWaiting() override { return !keys_.empty(); }
  std::string ReadKey() override {
    // A read that does not wait reports an empty queue as an empty string, not as an exception.
    if (keys_.empty()) return {};
    std::string key = keys_.front();
    keys_.pop_front();
    return key;
  }
  std::string GetKey() override {
    // A waiting read on an empty queue has to leave by exception, because no more keys can arrive
    // and the test would otherwise hang. Run catches it and reports a failure.
    if (keys_.empty()) throw ScriptEnded{};
    return ReadKey();
  }
  void WaitForKey() override {}
  // A flush drops the rest of the script, any closing Q included, so keys typed ahead survive only
  // as long as nothing flushes.
  void FlushInput() override { keys_.clear(); }
  void PurgeOutput() override {}

 private:
  std::deque<std::string> keys_;
};

// A record assembled at the published offsets, not through the door's codec.
class RecordBytes {
 public:
  // Text starts as blanks, but the numbers must start as binary zero: two blanks read as an
  // integer would give 8224. Offset 177 is cleared separately because it is a single byte, and Int
  // would also overwrite 178.
  RecordBytes() : bytes_(kRecordBytes, ' ') {
    for (int offset : {0, 2, 4, 6, 8, 10, 12, 14, 91, 93, 175}) Int(offset, 0);
    bytes_[177] = 0;
  }
  // Stores the low byte first: 896 is 3 * 256 + 128, so the bytes are 128 and then 3. Returning
  // the record lets calls be chained.
  RecordBytes& Int(int offset, int value) {
    bytes_[static_cast<std::size_t>(offset)] = static_cast<char>(value & 0xFF);
    bytes_[static_cast<std::size_t>(offset) + 1] = static_cast<char>((value >> 8) & 0xFF);
    return *this;
  }
  RecordBytes& Text(int offset, int width, std::string_view text) {
    // The text is cut and then padded to exactly the field's width, so the replace below cannot
    // change the record's length. "SECRET" in a field of 35 gets 29 blanks.
    std::string field(text.substr(0, static_cast<std::size_t>(width)));
    field.resize(static_cast<std::size_t>(width), ' ');
    bytes_.replace(static_cast<std::size_t>(offset), field.size(), field);
    return *this;
  }
  RecordBytes& Byte(int offset, int value) {
    bytes_[static_cast<std::size_t>(offset)] = static_cast<char>(value);
    return *this;
  }
  const std::string& str() const { return bytes_; }

 private:
  std::string bytes_;
};

// Zone 2, net 250, node 1 / own 2:250/17.3, password "SECRET", listing,
// name, HOLD, sysop security 100, user security 10, allowance 5.
RecordBytes SampleRecord(std::string_view name = "FIDONET") {
  RecordBytes r;
  r.Int(0, 2).Int(2, 250).Int(4, 1).Int(6, 0);
  r.Int(8, 2).Int(10, 250).Int(12, 17).Int(14, 3);
  // The fields lie end to end: 16 + 35 = 51, 51 + 40 = 91, two integers reach 95, then 95 + 40 =
  // 135 and 135 + 40 = 175. A wrong width here would run into the next field.
  r.Text(16, 35, "SECRET").Text(51, 40, "/BBS/LISTS/FIDONET.NA");
  r.Int(91, 896).Int(93, 100).Text(95, 40, name).Text(135, 40, "/BBS/NETMAIL/");
  r.Int(175, 10).Byte(177, 5);
  return r;
}

// Records count from 1, so offset 8 of record 3 is byte 2 * 225 + 8 = 458. The file must hold both
// bytes, as the indexing is not range-checked.
int IntAt(const std::string& file, std::size_t record, std::size_t offset) {
  const std::size_t at = (record - 1) * kRecordBytes + offset;
  // The bytes go through an unsigned type first, or a low byte of 128 and over would spread its
  // sign into the high byte. The outer cast then restores the sign of the 16-bit value.
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(file[at]) |
                                   (static_cast<std::uint8_t>(file[at + 1]) << 8));
}
std::string TextAt(const std::string& file, std::size_t record, std::size_t offset,
                   std::size_t width) {
  // A start beyond the end of the file throws, and a file ending inside the field gives a shorter
  // string, which then fails the comparison with a padded value.
  return file.substr((record - 1) * kRecordBytes + offset, width);
}
// Gives the form in which a field is stored, with blanks up to the width. Text longer than the
// width is cut.
std::string Padded(std::string_view text, std::size_t width) {
  std::string s(text);
  s.resize(width, ' ');
  return s;
}

// Gives each test its own home directory, simulated line and key queue, so the data file of one
// test cannot affect another. Within a test they persist, which lets a second Run see what the
// first one stored.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array, because mkdtemp replaces the X's in place with the name it chose.
    char pattern[] = "/tmp/echoreq-editor-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // The closing slash is needed because DataPath appends the file name directly.
    home_ = std::string(pattern) + "/";
    machine_.SetLine(machine_.OpenLine(LineRequest{LineRequest::Stdio{}}));
    out_.SetEmulation(Emulation::kAscii);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  std::string DataPath() const { return home_ + "ECHOREQ.DAT"; }
  void WriteData(const std::vector<RecordBytes>& records) {
    // Truncating replaces what an earlier case left, so loops can start afresh from the sample. An
    // empty list still creates the file, with length zero.
    std::ofstream file(DataPath(), std::ios::binary | std::ios::trunc);
    for (const RecordBytes& r : records) file << r.str();
  }
  std::string Data() const {
    // A file that cannot be opened reads as an empty string, the same result as a file of length
    // zero.
    std::ifstream file(DataPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  EditorContext Context() {
    return EditorContext{out_, keys_, machine_.clock(), machine_.files(), home_, separator_};
  }
  // Runs the editor on the scripted keys; returns what the line received.
  std::string Run(std::string_view keys) {
    keys_.Type(keys);
    // Clears the line first so that the returned bytes belong to this run alone, even when a test
    // runs the editor several times.
    machine_.sim_line().ClearSent();
    EditorContext context = Context();
    try {
      RunEditor(context);
    } catch (const ScriptEnded&) {
      // The failure is recorded without ending the test, so the bytes sent so far are still
      // returned and the caller's checks can show how far the editor got.
      ADD_FAILURE() << "the editor did not return on Q";
    }
    return machine_.sim_line().Sent();
  }

  // The order of these members matters: the interpreter is built from the machine's video, and the
  // output from both. Members are constructed in this order and destroyed in reverse.
  SimMachine machine_;
  LocalInterpreter interpreter_{machine_.video()};
  Output out_{machine_, interpreter_};
  ScriptedKeys keys_;
  std::string separator_ = std::string(79, '-');
  std::string home_;
};

std::string Erased(int n) {
  std::string s;
  // Backspace, blank, backspace wipes one character and leaves the cursor where it stood, so n
  // rounds clear the last n characters of a line.
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}

// The form of SampleRecord as record `n` of `m`, after the clear screen.
std::string SampleForm(int n, int m) {
  std::string form =
      "\r\n"
      "Receiving node (them)                          Record number " +
      std::to_string(n) + " of " + std::to_string(m) +
      "\r\n"
      "                        A) Zone.: 2\r\n"
      "                        B) Net..: 250\r\n"
      "                        C) Node.: 1\r\n"
      "                        D) Point: 0\r\n"
      "Sending node (you)\r\n"
      "                        E) Zone.: 2\r\n"
      "                        F) Net..: 250\r\n"
      "                        G) Node.: 17\r\n"
      "                        H) Point: 3\r\n"
      "I) Areafix Password: ******\r\n"
      "J) Areafix listing.: /BBS/LISTS/FIDONET.NA                   \r\n"
      "K) Network name....: FIDONET                                 \r\n"
      "L) Netmail Flags...: HOLD\r\n"
      "M) Sysop security..: 100\r\n"
      "N) User security...: 10\r\n"
      "O) Maximum Request.: 5\r\n"
      "P) Netmail path....: /BBS/NETMAIL/                           \r\n"
      "Q) Quit/Exit\r\n"
      "R) Add a Record\r\n"
      "S) Remove this record";
  // The next-record line appears only if there is another record to go to.
  if (m > 1) form += "\r\nT) Next record";
  // The last menu line is drawn and then wiped again. "T) Next record" has 14 characters and "S)
  // Remove this record" has 21, so a change to either text must change its count here too.
  return form + Erased(m > 1 ? 14 : 21) + "\r\n";
}

TEST_F(EditorTest, FormIsSentByteForByteInAsciiAndAnsi) {
  struct Case {
    Emulation emulation;
    int records;
    std::string clear;
  };
  // Only the clear screen differs: a form feed in ASCII, and in ANSI a colour reset, an erase and
  // a cursor home. The form after it is compared with the same text in both, so it carries no
  // colour codes.
  const Case cases[] = {
      {Emulation::kAscii, 1, "\f"},
      {Emulation::kAnsi, 1, "\x1b[0m\x1b[2J\x1b[H"},
      {Emulation::kAscii, 3, "\f"},
      {Emulation::kAnsi, 3, "\x1b[0m\x1b[2J\x1b[H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "emulation " << CodeOfEmulation(c.emulation) << ", " << c.records);
    WriteData(std::vector<RecordBytes>(static_cast<std::size_t>(c.records), SampleRecord()));
    // The output keeps its emulation from case to case, so it has to be set again each time round.
    out_.SetEmulation(c.emulation);
    EXPECT_EQ(Run("Q"), c.clear + SampleForm(1, c.records));
  }
}

TEST_F(EditorTest, NextRecordWrapsAndEnteringAgainShowsRecordOne) {
  WriteData({SampleRecord("ONE"), SampleRecord("TWO"), SampleRecord("THREE")});
  // Three T's among three records draw four forms, the last of them being record 1 again.
  const std::string sent = Run("TTTQ");
  std::vector<std::string> shown;
  // Collects the number from each form in the order sent. The label is 14 characters long and "1
  // of 3" is 6, which holds only while both numbers have one digit.
  for (std::size_t at = sent.find("Record number "); at != std::string::npos;
       at = sent.find("Record number ", at + 1))
    shown.push_back(sent.substr(at + 14, 6));
  EXPECT_EQ(shown, (std::vector<std::string>{"1 of 3", "2 of 3", "3 of 3", "1 of 3"}));
  EXPECT_NE(sent.find("K) Network name....: THREE "), std::string::npos);

  // This run ends on record 2, so the next one can show that the position is not carried over when
  // the editor is entered again.
  EXPECT_NE(Run("TQ").rfind("Record number 2 of 3"), std::string::npos);
  EXPECT_NE(Run("Q").find("Record number 1 of 3"), std::string::npos);
}

TEST_F(EditorTest, NextRecordWithOneRecordStaysOnIt) {
  WriteData({SampleRecord()});
  // T is pressed although the menu does not offer it with a single record; the number must not
  // move on to 2.
  const std::string sent = Run("TQ");
  EXPECT_EQ(sent.find("Record number 2"), std::string::npos);
  EXPECT_EQ(sent.find("T) Next record"), std::string::npos);
}

TEST_F(EditorTest, KeysOutsideTheCommandsBeepAndRedrawTheForm) {
  WriteData({SampleRecord()});
  const std::string form = "\f" + SampleForm(1, 1);
  // The keys 1, Z and @ each give a bell and a fresh form, making four forms and three bells. The
  // lower-case q draws nothing more, which shows that it quits just as Q does.
  EXPECT_EQ(Run("1Z@q"), form + "\a" + form + "\a" + form + "\a" + form);
  EXPECT_EQ(Data(), SampleRecord().str());
}

TEST_F(EditorTest, NumberAnswersAreRoundedOrRejected) {
  struct Case {
    std::string answer;
    int stored;  // the zone after the answer
    std::string message;
  };
  // The sample's zone is 2, so a stored 2 beside a message means the old value was kept. An empty
  // answer stores 0 and does not keep the field. Halves go to the even neighbour, so 1.5 and 2.5
  // both give 2, and text after the digits is ignored. The limit of 32000 is itself accepted.
  const Case cases[] = {
      {"", 0, ""},
      {"12abc", 12, ""},
      {"1.5", 2, ""},
      {"2.5", 2, ""},
      {"32000", 32000, ""},
      {"32001", 2, "Values greater than 32000 are not supported"},
      {"-1", 2, "Values less than 0 are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("answer \"" + c.answer + "\"");
    WriteData({SampleRecord()});
    const std::string sent = Run("A" + c.answer + "\rQ");
    EXPECT_EQ(IntAt(Data(), 1, 0), c.stored);
    // After the prompt come five blanks for the input bar, then a cursor move of five to the left,
    // so that typing starts at the beginning of the bar.
    EXPECT_NE(sent.find("\f\r\nNew ZONE NUMBER for them (receiving node):      \x1b[5D"),
              std::string::npos);
    if (c.message.empty()) {
      EXPECT_EQ(sent.find("not supported"), std::string::npos);
    } else {
      // The form feed at the end belongs to the redrawn form: after the message the editor goes
      // back to the menu without asking again.
      const std::string rejection =
          "\r\n\r\n" + separator_ + "\r\n" + c.message + "\r\n" + separator_ + "\r\n\f";
      EXPECT_NE(sent.find(rejection), std::string::npos);
    }
  }
}

TEST_F(EditorTest, RejectionPausesThirtyTicks) {
  WriteData({SampleRecord()});
  const auto before = machine_.clock().Elapsed();
  Run("B99999\rQ");
  // The clock is compared across the whole run, so the pause must be the only thing that advances
  // it. An exact count is possible because this is the simulated machine's clock.
  EXPECT_EQ(machine_.clock().Elapsed() - before, 30u);
}

TEST_F(EditorTest, EachNumberCommandChangesItsOwnField) {
  struct Case {
    char key;
    std::string prompt;
    int offset;
  };
  const Case cases[] = {
      {'A', "New ZONE NUMBER for them (receiving node): ", 0},
      {'B', "New NET NUMBER for them (receiving node): ", 2},
      {'C', "New NODE NUMBER for them (receiving node): ", 4},
      {'D', "New POINT NUMBER for them (receiving node): ", 6},
      {'E', "New ZONE NUMBER for you (sending node): ", 8},
      {'F', "New NET NUMBER for you (sending node): ", 10},
      {'G', "New NODE NUMBER for you (sending node): ", 12},
      {'H', "New POINT NUMBER for you (sending node): ", 14},
      {'M', "New Sysop security level: ", 93},
      {'N', "New User security level: ", 175},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.key));
    WriteData({SampleRecord()});
    // 4321 is 16 * 256 + 225, so both bytes differ from zero and a lost or swapped byte would
    // show.
    const std::string sent = Run(std::string(1, c.key) + "4321\rQ");
    EXPECT_NE(sent.find(c.prompt), std::string::npos);
    // The whole record is compared, which also catches a command that touches a neighbouring
    // field. The string is copied here because str() refers into a temporary record that is gone
    // after this line.
    std::string expected = SampleRecord().Int(c.offset, 4321).str();
    EXPECT_EQ(Data(), expected);
  }
}

TEST_F(EditorTest, AllowanceIsClampedAndRounded) {
  // Out-of-range answers are brought to the nearest limit without a message: 300 becomes 250 and
  // -4 becomes 0. 249.5 rounds up to 250, yet 0.6 is stored as 0 where plain rounding would give
  // 1.
  const std::pair<std::string, int> cases[] = {
      {"", 0}, {"300", 250}, {"0.6", 0}, {"249.5", 250}, {"17", 17}, {"-4", 0},
  };
  for (const auto& [answer, stored] : cases) {
    SCOPED_TRACE("answer \"" + answer + "\"");
    WriteData({SampleRecord()});
    const std::string sent = Run("O" + answer + "\rQ");
    // Read as unsigned because the allowance fills one byte: as a signed char, 250 would come out
    // as -6.
    EXPECT_EQ(static_cast<std::uint8_t>(Data()[177]), stored);
    EXPECT_EQ(sent.find("not supported"), std::string::npos);
    EXPECT_NE(sent.find("\f\r\n"
                        "  This number is absolute.\r\n"
                        "  ie: let's say you put 5.  Every time anyone request\r\n"
                        "      a echo this number is reduced by 1.  When it gets\r\n"
                        "      to 0 no one will be allowed to request any echos'\r\n"
                        "      from this system until you adjust this value.\r\n"
                        "  The minimum value is 0 and the maximum is 250.\r\n"
                        "\r\n"
                        "  Number of available request from this system:      \x1b[5D"),
              std::string::npos);
  }
}

TEST_F(EditorTest, PasswordIsStoredInCapitalsAndShownAsAsterisks) {
  WriteData({SampleRecord()});
  const std::string sent = Run("Ipass1\rQ");
  EXPECT_EQ(TextAt(Data(), 1, 16, 35), Padded("PASS1", 35));
  // Neither spelling may appear anywhere in the run, so this covers the echo while typing as well
  // as the form drawn afterwards.
  EXPECT_EQ(sent.find("pass1"), std::string::npos);
  EXPECT_EQ(sent.find("PASS1"), std::string::npos);
  // The bar is as wide as the field, 35 blanks, and the five typed characters come back as five
  // asterisks.
  EXPECT_NE(sent.find("New Areafix password: " + std::string(35, ' ') + "\x1b[35D*****\r\n"),
            std::string::npos);
  EXPECT_NE(sent.rfind("I) Areafix Password: *****\r\n"), std::string::npos);
}

TEST_F(EditorTest, TextAnswersTakeTheirLengthsAndShortestAnswers) {
  struct Case {
    std::string keys;
    int offset;
    int width;
    std::string stored;  // empty: the field is unchanged
  };
  const std::string forty(40, 'x');
  const std::string forty_caps(40, 'X');
  // A listing or netmail path of one character is ignored, while a network name of one character
  // is stored. Names are cut to 20 although the field holds 40. A netmail path gets a closing
  // slash if there is room: 40 characters fill the field, so none is added.
  const Case cases[] = {
      {"I\r", 16, 35, ""},
      {"J/\r", 51, 40, ""},
      {"J/lists/new.na\r", 51, 40, "/LISTS/NEW.NA"},
      {"K\r", 95, 40, ""},
      {"Kn\r", 95, 40, "N"},
      {"K" + std::string(25, 'w') + "\r", 95, 40, std::string(20, 'W')},
      {"P/\r", 135, 40, ""},
      {"P/var/spool/netmail\r", 135, 40, "/VAR/SPOOL/NETMAIL/"},
      {"P/var/mail/\r", 135, 40, "/VAR/MAIL/"},
      {"P" + forty + "\r", 135, 40, forty_caps},
      {"P" + forty + "/\r", 135, 40, forty_caps},  // the "/" the door adds anyway
      // Too long for the field: refused whole, not cut.
      {"P" + forty + "yz\r", 135, 40, ""},
      {"J" + forty + "y\r", 51, 40, ""},
      {"J" + forty + "\r", 51, 40, forty_caps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("keys \"" + c.keys + "\"");
    WriteData({SampleRecord()});
    Run(c.keys + "Q");
    const std::string before = TextAt(SampleRecord().str(), 1, c.offset, c.width);
    EXPECT_EQ(TextAt(Data(), 1, c.offset, c.width),
              c.stored.empty() ? before : Padded(c.stored, c.width));
    // Changing a field rewrites the record in place; a longer file would mean that a record had
    // been appended or stretched.
    EXPECT_EQ(Data().size(), kRecordBytes);
  }
}

// A path's screen shows what the field holds now and where a relative path
// is taken from; a path too long is refused with a message, and one that
// names nothing yet is stored with a warning.
TEST_F(EditorTest, PathCommandsShowTheFieldRefuseTooLongAndWarnWhenMissing) {
  WriteData({SampleRecord()});
  EXPECT_NE(Run("J\rQ").find("\f\r\nBe sure to include the PATH and FILENAME\r\n\r\n"
                             "Now: /BBS/LISTS/FIDONET.NA\r\n"
                             "A relative path is taken from the door's home directory; 40 "
                             "characters at most.\r\n\r\n"
                             "New Areafix listing: "),
            std::string::npos);
  EXPECT_NE(Run("P\rQ").find("\f\r\nNow: /BBS/NETMAIL/\r\nA relative path"), std::string::npos);

  // The slash counts too: 1 + 41 gives the 42 characters named in the message, two more than the
  // field holds.
  const std::string long_path = "/" + std::string(41, 'd');
  std::string sent = Run("J" + long_path + "\rQ");
  EXPECT_NE(sent.find(separator_ +
                      "\r\nThat path has 42 characters; the field holds 40. Nothing "
                      "was changed.\r\n" +
                      separator_),
            std::string::npos);
  EXPECT_EQ(Data(), SampleRecord().str());

  // Relative paths are looked for in the home directory.
  std::filesystem::create_directories(home_ + "netmail");
  // The names on disk are in small letters while the fields store capitals. No warning may appear
  // for them, so the check has to get past that difference in case.
  std::ofstream(home_ + "lists.na") << "ECHO\r\n";
  for (const std::string& keys : {std::string("Jlists.na\r"), std::string("Pnetmail\r")}) {
    sent = Run(keys + "Q");
    EXPECT_EQ(sent.find("Stored, but"), std::string::npos) << keys;
  }
  EXPECT_EQ(TextAt(Data(), 1, 51, 40), Padded("LISTS.NA", 40));
  EXPECT_EQ(TextAt(Data(), 1, 135, 40), Padded("NETMAIL/", 40));
  // Both answers are stored in spite of the warnings, so a path can be entered before its file or
  // directory exists. The directory's message already includes the slash added to the answer.
  sent = Run("Jnone.na\rPnowhere\rQ");
  EXPECT_NE(sent.find("Stored, but there is no file " + home_ + "NONE.NA yet.\r\n"),
            std::string::npos);
  EXPECT_NE(sent.find("Stored, but there is no directory " + home_ + "NOWHERE/ yet.\r\n"),
            std::string::npos);
  EXPECT_EQ(TextAt(Data(), 1, 51, 40), Padded("NONE.NA", 40));
  EXPECT_EQ(TextAt(Data(), 1, 135, 40), Padded("NOWHERE/", 40));
}

TEST_F(EditorTest, FlagsCommandLoopsUntilOneOrTwo) {
  WriteData({SampleRecord()});
  const std::string choices =
      "\f\r\n1) HOLD messages created for this system\r\n"
      "2) CRASH/DIRECT messages created for this system\r\n\r\n";
  // The keys x and a are refused with a bell and the choices are shown again; 2 is then accepted.
  // That makes three choice screens, and the form feed after the last one starts the form.
  const std::string sent = Run("Lxa2Q");
  EXPECT_NE(sent.find(choices + "\a" + choices + "\a" + choices + "\f"), std::string::npos);
  EXPECT_EQ(IntAt(Data(), 1, 91), 1410);
  EXPECT_NE(sent.rfind("L) Netmail Flags...: CRASH/DIRECT\r\n"), std::string::npos);

  // The choice replaces the whole value: the field goes from 1410 to 896, with nothing of the
  // earlier setting kept.
  Run("L1Q");
  EXPECT_EQ(IntAt(Data(), 1, 91), 896);
  // A value that neither choice writes, such as 2, is shown as UNKNOWN.
  WriteData({SampleRecord().Int(91, 2)});
  EXPECT_NE(Run("Q").find("L) Netmail Flags...: UNKNOWN\r\n"), std::string::npos);
}

TEST_F(EditorTest, AddOnTwoRecordsShowsThreeOfThreeWithTheDefaults) {
  RecordBytes second = SampleRecord("SECOND");
  // Fills the record's tail, 178 + 47 = 225, with text the form does not show. It must survive in
  // the second record and must not turn up in the added one.
  second.Text(178, 47, "reserved bytes");
  WriteData({SampleRecord(), second});
  const std::string sent = Run("TRQ");

  const std::string data = Data();
  ASSERT_EQ(data.size(), 3 * kRecordBytes);
  EXPECT_EQ(data.substr(0, 2 * kRecordBytes), SampleRecord().str() + second.str());
  // The new record starts with a zero receiving address, blank password and listing, and zero
  // flags. The sending address, netmail path, user security and allowance match those of the
  // existing records.
  RecordBytes added;
  added.Int(8, 2).Int(10, 250).Int(12, 17).Int(14, 3);
  added.Text(95, 40, "NONE").Text(135, 40, "/BBS/NETMAIL/").Int(175, 10).Byte(177, 5);
  added.Int(93, 32767);  // no caller is given the editor by a new record
  EXPECT_EQ(data.substr(2 * kRecordBytes), added.str());

  // Cuts off the forms for records 1 and 2, which were sent earlier in the same run and could
  // otherwise satisfy the searches.
  const std::string last_form = sent.substr(sent.rfind('\f'));
  EXPECT_NE(last_form.find("Record number 3 of 3\r\n"
                           "                        A) Zone.: 0\r\n"
                           "                        B) Net..: 0\r\n"
                           "                        C) Node.: 0\r\n"
                           "                        D) Point: 0\r\n"
                           "Sending node (you)\r\n"
                           "                        E) Zone.: 2\r\n"),
            std::string::npos);
  // An empty password adds nothing after its label, whereas the listing and name keep their
  // padding: "NONE" and 36 blanks make up the 40.
  EXPECT_NE(last_form.find("I) Areafix Password: \r\n"
                           "J) Areafix listing.: " +
                           std::string(40, ' ') +
                           "\r\n"
                           "K) Network name....: NONE" +
                           std::string(36, ' ') +
                           "\r\n"
                           "L) Netmail Flags...: UNKNOWN\r\n"
                           "M) Sysop security..: 32767\r\n"
                           "N) User security...: 10\r\n"
                           "O) Maximum Request.: 5\r\n"),
            std::string::npos);
}

TEST_F(EditorTest, EmptyFileShowsOneOfZeroAndAFieldCommandWritesRecordOne) {
  const std::string sent = Run("K\rQ");  // an empty answer writes nothing
  EXPECT_NE(sent.find("Record number 1 of 0\r\n"), std::string::npos);
  EXPECT_EQ(Data().size(), 0u);  // the form's open created the file

  // "four" has no leading digits and counts as 0, but it is still an answer and creates the
  // record. E then has to change that same record, so the file ends up with one record and not
  // two.
  Run("Gfour\rE2\rQ");
  const std::string data = Data();
  ASSERT_EQ(data.size(), kRecordBytes);
  EXPECT_EQ(IntAt(data, 1, 8), 2);
  EXPECT_EQ(IntAt(data, 1, 12), 0);
  EXPECT_EQ(TextAt(data, 1, 95, 40), std::string(40, ' '));
}

TEST_F(EditorTest, ANumberFieldInAnsiDrawsTheBarInLightCyanOnBlue) {
  WriteData({SampleRecord()});
  out_.SetEmulation(Emulation::kAnsi);
  const std::string sent = Run("A7\rQ");
  // The colours must come before the five blanks, because the blanks are what paints the bar. The
  // cursor then steps back and the typed 7 lands on its first cell.
  EXPECT_NE(sent.find("New ZONE NUMBER for them (receiving node): \x1b[1m\x1b[36m\x1b[44m"
                      "     \x1b[5D7"),
            std::string::npos);
  EXPECT_EQ(IntAt(Data(), 1, 0), 7);
}

TEST_F(EditorTest, RemoveShowsRecordOneOfWhatIsLeft) {
  struct Case {
    std::vector<RecordBytes> records;
    std::string keys;
    std::string shown_after;
    std::string data_after;
  };
  // Removes the last record, a middle one, the sole one, and one from a file that has none. The
  // display returns to record 1 in each case, and the remaining records keep their order and
  // bytes.
  const Case cases[] = {
      {{SampleRecord("ONE"), SampleRecord("TWO"), SampleRecord("THREE")},
       "TTS",
       "Record number 1 of 2\r\n",
       SampleRecord("ONE").str() + SampleRecord("TWO").str()},
      {{SampleRecord("ONE"), SampleRecord("TWO"), SampleRecord("THREE")},
       "TS",
       "Record number 1 of 2\r\n",
       SampleRecord("ONE").str() + SampleRecord("THREE").str()},
      {{SampleRecord()}, "S", "Record number 1 of 0\r\n", ""},
      {{}, "S", "Record number 1 of 0\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("keys " + c.keys);
    WriteData(c.records);
    const std::string sent = Run(c.keys + "Q");
    // Looks at the last form alone, since the forms before the removal also contain record
    // numbers.
    const std::string last_form = sent.substr(sent.rfind('\f'));
    EXPECT_NE(last_form.find(c.shown_after), std::string::npos);
    EXPECT_EQ(Data(), c.data_after);  // the form's open made a removed file anew, empty
  }
}

// Keys that delete the data file when the sysop presses S, as if another
// node's sysop had removed it meanwhile.
class DeletingKeys final : public KeyInput {
 public:
  // Keeps a reference to the inner keys, which must therefore outlive this object.
  DeletingKeys(KeyInput& inner, std::string path) : inner_(inner), path_(std::move(path)) {}
  bool KeyWaiting() override { return inner_.KeyWaiting(); }
  std::string ReadKey() override { return inner_.ReadKey(); }
  std::string GetKey() override {
    std::string key = inner_.GetKey();
    // The file goes after the form was drawn but before the editor receives the key, so the
    // removal is the first step to find it missing. The comparison is with the capital S only.
    if (key == "S") ::unlink(path_.c_str());
    return key;
  }
  void WaitForKey() override {}
  // Does not reach the inner queue, so a flush leaves the scripted keys in place here, unlike in
  // ScriptedKeys.
  void FlushInput() override {}
  void PurgeOutput() override {}

 private:
  KeyInput& inner_;
  std::string path_;
};

TEST_F(EditorTest, RemoveWithoutADataFileKeepsTheRecordNumber) {
  WriteData({SampleRecord("ONE"), SampleRecord("TWO")});
  keys_.Type("TSQ");
  DeletingKeys keys(keys_, DataPath());
  // Built by hand because Run passes keys_ directly and would bypass the deleting wrapper.
  EditorContext context{out_, keys, machine_.clock(), machine_.files(), home_, separator_};
  RunEditor(context);
  const std::string sent = machine_.sim_line().Sent();
  EXPECT_NE(sent.find("I was not able to locate the data file\r\n\f"), std::string::npos);
  // The count falls to 0 because the file is gone, but the number stays at the 2 reached with T. A
  // successful removal would have gone back to 1.
  EXPECT_NE(sent.rfind("Record number 2 of 0"), std::string::npos);
}

}  // namespace
}  // namespace echoreq
