/*
 * Checks what BuildDoorConfiguration makes of a caller record and an environment code: the colour
 * strings, the numbered messages and the numbered settings. Caller() supplies a record that varies
 * by emulation code, and KeyLine() builds the status line that must come out for given tags. The
 * build also writes to the record it is handed, putting the name in proper case, so the tests pass
 * a named record and make a new one for a new build.
 */
#include "session/door_config.h"

#include <gtest/gtest.h>

#include <string>

namespace echoreq {
namespace {

const std::string kEsc = "\x1b";

// The name is in capitals so that the proper-case step has something to change. The place, speed
// and minutes come back unchanged as messages 31, 32 and 35, so a change here must be made in that
// table too.
CallerRecord Caller(const std::string& emulation) {
  CallerRecord caller;
  caller.UserName = "JANE DOE";
  caller.Location = "Springfield";
  caller.SpeedText = "38400 Baud";
  caller.Port = 1;
  caller.Terminal = TerminalOfCode(emulation);
  caller.MinutesLeft = 60;
  caller.SecurityLevel = 100;
  return caller;
}

std::string KeyLine(const std::string& emulation_tag, const std::string& environment_tag) {
  std::string line = " ALT: H/Hangup  X/Xit to BBS  -/- time  +/+ time";
  // The text is 48 characters long, so 32 blanks fill it up to 80. Both tags then overwrite
  // blanks.
  line += std::string(80 - line.size(), ' ');
  // replace() keeps the length just when the tag has the width it replaces: 7 characters from
  // column 66, 6 from column 74. An empty tag is skipped, because it would cut seven columns out
  // and move the environment tag to the left.
  if (!emulation_tag.empty()) line.replace(65, 7, emulation_tag);
  line.replace(73, 6, environment_tag);
  return line;
}

TEST(DoorConfiguration, ColourFollowsTheEmulationCodeByteByByte) {
  // The code is compared as text, not as a number. "1 " sorts after "1" and before "2", so it has
  // colour but neither tag; "Y" sorts after "2" and counts as AVATAR; "-1" sorts before "0" and
  // gets no colour. "00" falls between "0" and "1", which leaves it without colour and without a
  // tag.
  const struct {
    std::string code;
    bool colour;
    std::string tag;  // the emulation tag, columns 66-72
  } cases[] = {
      {"", false, ""},        {"0", false, "(ASCII)"}, {"1", true, " (ANSI)"},
      {"2", true, "  (AVT)"}, {"3", true, "  (AVT)"},  {"Y", true, "  (AVT)"},
      {"1 ", true, ""},       {"-1", false, ""},       {"00", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("emulation \"" + c.code + "\"");
    CallerRecord caller = Caller(c.code);
    const DoorConfiguration config = BuildDoorConfiguration(caller, 0);
    EXPECT_EQ(config.colours.ColourReset, c.colour ? kEsc + "[0m" : "");
    EXPECT_EQ(config.colours.FgWhite, c.colour ? kEsc + "[37m" : "");
    EXPECT_EQ(config.messages[message::kStatusKeysLine], KeyLine(c.tag, " (DOS)"));
    EXPECT_EQ(config.messages[message::kStatusKeysLine].size(), 80u);
    EXPECT_EQ(config.messages[message::kCallerEmulationText], c.code);
  }
}

TEST(DoorConfiguration, EnvironmentTagsOfTheKeyLine) {
  // Indexed by the environment code. Code 6 gives the same tag as 0, and so does -1 in the direct
  // call of StatusKeysLine below: a code outside the known ones falls back to DOS.
  const char* tags[] = {" (DOS)", " (WIN)", "  (DV)", "(DDOS)", " (PCM)", "(OS/2)", " (DOS)"};
  for (int code = 0; code <= 6; ++code) {
    CallerRecord caller = Caller("1");
    const std::string line =
        BuildDoorConfiguration(caller, code).messages[message::kStatusKeysLine];
    EXPECT_EQ(line, KeyLine(" (ANSI)", tags[code])) << code;
  }
  EXPECT_EQ(StatusKeysLine(Emulation::kAvatar, -1), KeyLine("  (AVT)", " (DOS)"));
}

TEST(DoorConfiguration, ColourStringsOfAColourCaller) {
  CallerRecord caller = Caller("2");
  const ColourStrings c = BuildDoorConfiguration(caller, 0).colours;
  // The entries hold references into c, so c must outlive the table. Code 2 is an AVATAR caller,
  // and the strings are ANSI sequences all the same.
  const struct {
    const std::string& text;
    const char* code;
  } cases[] = {
      {c.ColourReset, "[0m"}, {c.ColourBlink, "[5m"},  {c.ColourReverse, "[7m"},
      {c.ColourBold, "[1m"},  {c.CursorDown, "[1B"},   {c.CursorUp, "[1A"},
      {c.CursorSave, "[s"},   {c.CursorRestore, "[u"}, {c.ClearToEol, "[K"},
      {c.FgBlack, "[30m"},    {c.FgRed, "[31m"},       {c.FgGreen, "[32m"},
      {c.FgYellow, "[33m"},   {c.FgBlue, "[34m"},      {c.FgMagenta, "[35m"},
      {c.FgCyan, "[36m"},     {c.FgWhite, "[37m"},
  };
  for (const auto& entry : cases) EXPECT_EQ(entry.text, kEsc + entry.code);
  // The line is 79 dashes, one short of a full row. The colours come from the strings passed in,
  // so an empty ColourStrings leaves the bare dashes, with no test for colour needed.
  EXPECT_EQ(BuildSeparatorLine(c),
            kEsc + "[1m" + kEsc + "[35m" + std::string(79, '-') + kEsc + "[0m");
  EXPECT_EQ(BuildSeparatorLine(ColourStrings{}), std::string(79, '-'));
}

TEST(DoorConfiguration, MessagesForAsciiAndAnsiCallers) {
  CallerRecord plain = Caller("0");
  CallerRecord ansi = Caller("1");
  const DoorMessages a = BuildDoorConfiguration(plain, 0).messages;
  const DoorMessages c = BuildDoorConfiguration(ansi, 0).messages;
  const std::string reset = kEsc + "[0m", bold = kEsc + "[1m", red = kEsc + "[31m",
                    green = kEsc + "[32m", yellow = kEsc + "[33m", magenta = kEsc + "[35m",
                    cyan = kEsc + "[36m";
  // The same message for both callers: the ASCII form has no escape sequences, while control
  // characters such as form feed and backspace stay in both. Numbers 3, 24, 30 and 34 are not in
  // the table. Message 33 is "1" for both although their emulation codes differ, so it does not
  // carry the code.
  const struct {
    int number;
    std::string ascii, colour;
  } cases[] = {
      {1, "\f\r\n\r\nSysop Chat Mode Entered...",
       reset + "\f\r\n\r\n" + bold + "Sysop Chat Mode Entered..."},
      {2, "\xfe ESC to End Chat Mode\r\n", "\xfe ESC to End Chat Mode\r\n"},
      {4, "", cyan},
      {5, "", magenta},
      {6, "\r\n\r\nSysop Chat Mode Ended.  Type the letter  R.\r\n",
       green + "\r\n\r\nSysop Chat Mode Ended.  Type the letter  R.\r\n"},
      {7, "\r\n\r\n**** Warning - User inactivity timeout in 30 seconds.",
       red + "\r\n\r\n**** Warning - User inactivity timeout in 30 seconds."},
      {8, "\r\n**** User inactivity timeout, Hanging Up...",
       red + "\r\n**** User inactivity timeout, Hanging Up..." + reset},
      {9, "ERROR: ", "ERROR: "},
      {10, "\fPress S to Stop or P to Pause\r\n", reset + "\fPress S to Stop or P to Pause\r\n"},
      {11, "\fPress P to Pause\r\n", reset + "\fPress P to Pause\r\n"},
      {12, "P", "P"},
      {13, "S", "S"},
      {14, " Hanging Up...", " Hanging Up..."},
      {15, "No Carrier, Communication Lost.", "No Carrier, Communication Lost."},
      {16, "\r\n\r\nData file not found.\r\n", "\r\n\r\nData file not found.\r\n"},
      {17, "  Returning to BBS...", "  Returning to BBS..."},
      {18, "Exceeded  ", "Exceeded  "},
      {19, "\r\n\r\n**** Time Limit Exceeded. Call Back Tomorrow ****\r\n\r\n",
       red + "\r\n\r\n**** Time Limit Exceeded. Call Back Tomorrow ****\r\n\r\n"},
      {20, "More Y/N ? ",
       bold + green + "More " + yellow + "Y" + green + "/" + yellow + "N" + green + " ? "},
      {21, "Y", "Y"},
      {22, "N", "N"},
      {23, "\b\b\b\b\b\b\b\b\b\b\b\b", reset + "\b\b\b\b\b\b\b\b\b\b\b\b"},
      {25, " Paused   ", " Paused   "},
      {26, "\r\nThe Sysop has shelled to DOS...", "\r\n" + red + "The Sysop has shelled to DOS..."},
      {27, "Sysop DOS Shell Function:\r\n\r\nType EXIT to return to door",
       reset + "Sysop DOS Shell Function:\r\n\r\nType EXIT to return to door"},
      {28, "\r\nThe Sysop has Returned from DOS, Thanks for Waiting!",
       bold + green + "\r\nThe Sysop has Returned from DOS, Thanks for Waiting!"},
      {29, "\r\n**** Warning: Less than 2 minutes remaining this call.\r\n",
       red + "\r\n**** Warning: Less than 2 minutes remaining this call.\r\n"},
      {31, "Springfield", "Springfield"},
      {32, "38400 Baud", "38400 Baud"},
      {33, "1", "1"},
      {35, "60", "60"},
      {36, "Local Mode", "Local Mode"},
      {37, " min. ", " min. "},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(a[entry.number], entry.ascii) << "message " << entry.number << " (ASCII)";
    EXPECT_EQ(c[entry.number], entry.colour) << "message " << entry.number << " (ANSI)";
  }
}

TEST(DoorConfiguration, CallerNameInProperCase) {
  CallerRecord caller = Caller("2");
  const DoorMessages m = BuildDoorConfiguration(caller, 0).messages;
  // The caller's own record is changed, not just the messages, so code that runs after the build
  // sees the proper-case name.
  EXPECT_EQ(caller.UserName, "Jane Doe");
  EXPECT_EQ(m[message::kCallerNameText], "Jane Doe");
  EXPECT_EQ(m[message::kChatHelloText], "\r\nHello Jane Doe, this is the Sysop.\r\n");
}

TEST(DoorConfiguration, Settings) {
  CallerRecord caller = Caller("2");
  const DoorSettings s = BuildDoorConfiguration(caller, 0).settings;
  // Settings count from 1. The 0 in front is a filler that the loop skips, so that expected[n]
  // lines up with s[n]: setting 1 is 55 and setting 20 is 1.
  const int expected[21] = {0, 55, 15,  120, 18, 72, 23, 1,  27, 1, 0,
                            5, 1,  120, 1,   0,  1,  1,  42, 1,  1};
  for (int n = 1; n <= 20; ++n) EXPECT_EQ(s[n], expected[n]) << "setting " << n;
}

}  // namespace
}  // namespace echoreq
