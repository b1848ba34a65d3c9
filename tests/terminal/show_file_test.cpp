/*
 * Runs ShowFile and AskKey for a plain-ASCII caller and judges them by the exact text the line
 * recorded and the ticks the simulated clock counted. The fixture gives each ShowFile test its own
 * temporary directory, texts and settings. A test writes the file if it needs one, scripts the
 * caller's keys, often held back until a certain text has been sent, and then calls Show. That
 * order matters because Show returns only when the display is over.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "terminal/scripted_keys.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

// The door's texts for a plain-ASCII caller (colour parts empty).
DoorMessages PlainMessages() {
  DoorMessages m;
  m[message::kStopPauseHint] = "\fPress S to Stop or P to Pause\r\n";
  m[message::kPauseKey] = "P";
  m[message::kStopKey] = "S";
  m[message::kMissingFileText] = "\r\n\r\nData file not found.\r\n";
  m[message::kMorePrompt] = "More Y/N ? ";
  m[message::kYesKey] = "Y";
  m[message::kNoKey] = "N";
  // The prompt has 11 characters and an echoed answer adds one, so 12 backspaces go back over
  // both.
  m[message::kMoreErase] = std::string(12, '\b');
  return m;
}

DoorSettings DefaultSettings() {
  DoorSettings s;
  s[setting::kPauseLimitSeconds] = 15;
  s[setting::kMissingFileTicks] = 72;
  // With 23 rows the first More comes after 20 lines and later ones after 22; the hint and the
  // blank line below it account for the two rows of difference.
  s[setting::kTextRows] = 23;
  return s;
}

std::string LineText(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "Line %02d", n);
  return text;
}

class ShowFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it can't be a string literal.
    char pattern[] = "/tmp/echoreq-show-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Only the path is set here; the file does not exist until a test writes it, which the
    // missing-file test relies on.
    path_ = dir_ + "/Echoreq.hlp";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Opening truncates the old file, so a loop can write a new length for each case; leaving the
  // function closes it before Show reads it.
  void WriteLines(int count) {
    std::ofstream file(path_, std::ios::binary);
    for (int n = 1; n <= count; ++n) file << LineText(n) << "\r\n";
  }
  void Show(WidgetBench& bench) { ShowFile(bench.out, bench.keys, messages_, settings_, path_); }
  static int Count(WidgetBench& bench, const std::string& text) {
    int n = 0;
    const std::string& sent = bench.Sent();
    for (auto at = sent.find(text); at != std::string::npos; at = sent.find(text, at + 1)) ++n;
    return n;
  }
  // Exactly one match is required, so a line sent twice fails as well as one left out.
  static bool Shown(WidgetBench& bench, int line) {
    return Count(bench, LineText(line) + "\r\n") == 1;
  }

  std::string dir_, path_;
  DoorMessages messages_ = PlainMessages();
  DoorSettings settings_ = DefaultSettings();
};

TEST_F(ShowFileTest, MoreComesBeforeLine21AndThenEvery22Lines) {
  struct Case {
    int lines;
    std::vector<std::string> answers;
    int mores;
    int last_shown;
  } cases[] = {
      {20, {}, 0, 20},          {21, {"\r"}, 1, 21}, {45, {"\r", "y"}, 2, 45},
      {45, {"Y", "\r"}, 2, 45}, {45, {"n"}, 1, 20},  {45, {"\r", "N"}, 2, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    WriteLines(c.lines);
    WidgetBench bench(Emulation::kAscii);
    for (const auto& answer : c.answers) bench.line().Script(answer, "? ");
    Show(bench);
    EXPECT_EQ(Count(bench, "More Y/N ? "), c.mores);
    for (int n = 1; n <= c.lines; ++n) EXPECT_EQ(Shown(bench, n), n <= c.last_shown) << n;
  }
}

TEST_F(ShowFileTest, ALineSentInPiecesIsOneRowAndEveryBreakCounts) {
  // Lines 1-19 end in CR alone, line 20 is longer than a piece: the More
  // question still comes before line 21.
  const std::string picture(10000, '#');
  {
    std::ofstream file(path_, std::ios::binary);
    for (int n = 1; n <= 19; ++n) file << LineText(n) << '\r';
    file << picture << "\n" << LineText(21) << "\r\n\x1a" << LineText(22) << "\r\n";
  }
  WidgetBench bench(Emulation::kAscii);
  bench.line().Script("\r", "? ");
  Show(bench);
  EXPECT_EQ(Count(bench, LineText(19) + "\r\n" + picture + "\r\nMore Y/N ? "), 1);
  EXPECT_TRUE(Shown(bench, 21));
  EXPECT_EQ(Count(bench, LineText(22)), 0);
}

TEST_F(ShowFileTest, HintFirstThenAnswerEchoedBeforeTheErase) {
  WriteLines(45);
  WidgetBench bench(Emulation::kAscii);
  bench.line().Script("\r", "? ");
  bench.line().Script("y", "? ");
  Show(bench);
  const std::string erase(12, '\b');
  const std::string& hint = messages_[message::kStopPauseHint];
  EXPECT_EQ(bench.Sent().substr(0, hint.size() + 2), hint + "\r\n");
  // A CR answer prints nothing before the erase; a Y answer prints Y.
  EXPECT_EQ(Count(bench, LineText(20) + "\r\nMore Y/N ? " + erase + LineText(21)), 1);
  // The caller typed a small y, yet the echo is the capital.
  EXPECT_EQ(Count(bench, LineText(42) + "\r\nMore Y/N ? Y" + erase + LineText(43)), 1);
}

TEST_F(ShowFileTest, StopKeyEndsAfterTheCurrentLine) {
  WriteLines(10);
  WidgetBench bench(Emulation::kAscii);
  bench.line().Script("s", LineText(5) + "\r\n");
  Show(bench);
  EXPECT_TRUE(Shown(bench, 5));
  EXPECT_FALSE(Shown(bench, 6));
  // Stopping also discards output still waiting to go out, once.
  EXPECT_EQ(bench.keys.purges, 1);
}

TEST_F(ShowFileTest, PauseKeyWaitsForAKeyThatHasNoOtherEffect) {
  WriteLines(10);
  WidgetBench bench(Emulation::kAscii);
  bench.line().Script("p", LineText(3) + "\r\n");
  bench.line().Script("s", {}, 100);  // ends the pause; not taken as the stop key
  Show(bench);
  const auto waited = bench.machine.clock().Elapsed();
  // At least 100 ticks shows that the pause held until the s came; fewer than 270 shows that the
  // key ended it and not the 15-second limit.
  EXPECT_GE(waited, 100u);
  EXPECT_LT(waited, 15u * 18u);
  EXPECT_TRUE(Shown(bench, 10));
}

TEST_F(ShowFileTest, PauseEndsByItselfAfterTheLimit) {
  WriteLines(4);
  WidgetBench bench(Emulation::kAscii);
  // No key follows the P, so only the time limit can end this pause.
  bench.line().Script("P", LineText(1) + "\r\n");
  Show(bench);
  const auto waited = bench.machine.clock().Elapsed();
  // Fifteen changes of the door's second: between 14 and 15 seconds of ticks.
  EXPECT_GT(waited, 14u * 18u);
  EXPECT_LE(waited, 15u * 18u + 1u);
  EXPECT_TRUE(Shown(bench, 4));
}

TEST_F(ShowFileTest, MissingFileShowsTheNoticeAndPauses) {
  WidgetBench bench(Emulation::kAscii);
  Show(bench);
  // The whole output is compared, so the stop and pause hint must not appear before the notice.
  EXPECT_EQ(bench.Sent(), messages_[message::kMissingFileText] + "\r\n");
  EXPECT_EQ(bench.machine.clock().Elapsed(), 72u);
}

TEST(AskKey, AnswerWaitingCutsThePromptShort) {
  WidgetBench bench(Emulation::kAscii);
  bench.line().Script("xn");  // x is not an answer and is dropped
  // The n is matched without regard to case and returned as a capital. Of the prompt's 27
  // characters 24 go out, and the closing ZZZ is never sent.
  EXPECT_EQ(AskKey(bench.out, bench.keys, "123456789012abcdefghijklZZZ", "yn\r"), "N");
  EXPECT_EQ(bench.Sent(), "123456789012abcdefghijkl");
  EXPECT_EQ(bench.keys.purges, 1);
}

TEST(AskKey, WaitsForAnAcceptedKey) {
  WidgetBench bench(Emulation::kAscii);
  bench.line().Script("q", "? ");
  bench.line().Script("\r", {}, 5);
  EXPECT_EQ(AskKey(bench.out, bench.keys, "More Y/N ? ", "YN\r"), "\r");
  // The refused q leaves no trace in the output, and the prompt is not repeated.
  EXPECT_EQ(bench.Sent(), "More Y/N ? ");
}

}  // namespace
}  // namespace echoreq
