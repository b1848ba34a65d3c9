// What the AreaFix robots answer, in their own words: crashmail's from a live
// run, the others written from their published reply texts.
#include "requests/areafix_answer.h"

#include <gtest/gtest.h>

namespace echoreq {
namespace {

using Outcome = RequestOutcome;
using Text = std::vector<std::string>;

// crashmail pads the command to 30 columns.
std::string Crashmail(const std::string& command, const std::string& result) {
  std::string line = command;
  // Thirty columns and the blank after them: "+BAR" gets 27 blanks and the result starts in column
  // 32. A command longer than 31 characters would be cut, so keep those in the cases shorter.
  line.resize(31, ' ');
  return line + result;
}

// hpt: a blank, the tag, a blank, dots up to column 49, two blanks, the status.
std::string Husky(const std::string& tag, const std::string& status) {
  std::string line = " " + tag + " ";
  // For FSX_BOT the blank, tag and blank take 9 characters, so 43 dots fill the line to 52 and the
  // status starts in column 55. The 43 letters of the longest tag below leave 7 dots.
  line.resize(52, '.');
  return line + "  " + status;
}

// hpt quotes the request under its table, so "+FSX_BOT" stands in the text a second time without a
// status. A reader that took the last or the barest line naming the area would lose the outcome.
const Text kHuskyTail = {"",
                         "Following is the original message text",
                         "--------------------------------------",
                         "+FSX_BOT",
                         "+FSX_NOPE",
                         "",
                         "--------------------------------------",
                         "",
                         "--- hpt/lnx 1.9 2024-03-02 areafix",
                         " * Origin: Uplink AreaFix (21:1/100)"};

// Puts the rows between the heading and the quoted request, so each hpt case is read out of a full
// message and not from its row alone.
Text HuskyTable(std::initializer_list<std::string> rows) {
  Text text = {" Area                                                Status",
               " --------------------------------------------------  -------------------------"};
  text.insert(text.end(), rows);
  text.insert(text.end(), kHuskyTail.begin(), kHuskyTail.end());
  return text;
}

// Each text is read for one area, with the other lines left in as distraction. The same words can
// mean different things by robot, so the cases keep the robots' layouts as well as their phrases.
TEST(ReadAreaAnswer, ReadsEachRobotsWordsForTheArea) {
  const struct {
    const char* robot;
    Text text;
    // Compared without regard to case, as "bar" against "+BAR" shows, and with trailing blanks
    // allowed, as in "AB  ".
    const char* area;
    Outcome outcome;
    // The line as it is to be shown: blanks in front are gone, as in "- Connected echo area", and
    // control bytes are spelled out, so ESC becomes the four characters \x1B. Null leaves the
    // words unchecked.
    const char* words;
  } cases[] = {
      {"crashmail",
       {Crashmail("+BAR", "Attached"), Crashmail("+NOSUCH", "Unknown area"),
        Crashmail("---", "Unknown area")},
       "BAR",
       Outcome::kLinked,
       "+BAR                           Attached"},
      {"crashmail",
       {Crashmail("+BAR", "You are already attached to that area")},
       "bar",
       Outcome::kAlreadyLinked,
       nullptr},
      {"crashmail",
       {Crashmail("+BAR", "Attached"), Crashmail("+NOSUCH", "Unknown area")},
       "NOSUCH",
       Outcome::kUnknownArea,
       nullptr},
      {"crashmail",
       {Crashmail("+FWDECHO", "Request sent to 2:999/3.0")},
       "FWDECHO",
       Outcome::kForwarded,
       nullptr},
      {"crashmail",
       {Crashmail("+PRIV", "You don't have access to that area")},
       "PRIV",
       Outcome::kNoAccess,
       nullptr},
      {"crashmail",
       {Crashmail("+BANNEDECHO", "You have been banned from that area")},
       "BANNEDECHO",
       Outcome::kNoAccess,
       nullptr},
      // The door sends a name as typed, trailing blanks included.
      {"crashmail", {Crashmail("+AB  ", "Attached")}, "AB  ", Outcome::kLinked, nullptr},
      {"hpt", HuskyTable({Husky("FSX_BOT", "added"), Husky("FSX_NOPE", "not found")}), "FSX_BOT",
       Outcome::kLinked, "FSX_BOT ...........................................  added"},
      {"hpt", HuskyTable({Husky("FSX_BOT", "added"), Husky("FSX_NOPE", "not found")}), "FSX_NOPE",
       Outcome::kUnknownArea, nullptr},
      {"hpt", HuskyTable({Husky("FSX_GEN", "already linked")}), "FSX_GEN", Outcome::kAlreadyLinked,
       nullptr},
      {"hpt", HuskyTable({Husky("FSX_FWD", "request forwarded")}), "FSX_FWD", Outcome::kForwarded,
       nullptr},
      {"hpt", HuskyTable({Husky("FSX_FWD", "no uplinks to forward")}), "FSX_FWD",
       Outcome::kUnknownArea, nullptr},
      {"hpt", HuskyTable({Husky("FSX_FWD", "forwarding refused")}), "FSX_FWD", Outcome::kNoAccess,
       nullptr},
      {"hpt", HuskyTable({Husky("FSX_PRIV", "no access (full limit)")}), "FSX_PRIV",
       Outcome::kNoAccess, nullptr},
      {"hpt", HuskyTable({Husky("A_VERY_LONG_AREA_NAME_THAT_FILLS_THE_COLUMN", "added")}),
       "A_VERY_LONG_AREA_NAME_THAT_FILLS_THE_COLUMN", Outcome::kLinked, nullptr},
      {"sbbsecho",
       {"FIDO.TEST added.", "FIDO.NOPE not found."},
       "FIDO.TEST",
       Outcome::kLinked,
       "FIDO.TEST added."},
      {"sbbsecho",
       {"FIDO.TEST added.", "FIDO.NOPE not found."},
       "FIDO.NOPE",
       Outcome::kUnknownArea,
       nullptr},
      {"sbbsecho", {"FIDO.TEST already connected."}, "FIDO.TEST", Outcome::kAlreadyLinked, nullptr},
      {"FTNd",
       {" - Connected echo area FIDO.TEST ..."},
       "FIDO.TEST",
       Outcome::kLinked,
       "- Connected echo area FIDO.TEST ..."},
      {"FTNd",
       {" * You are already connected to FIDO.TEST."},
       "FIDO.TEST",
       Outcome::kAlreadyLinked,
       nullptr},
      {"FTNd",
       {" * Area FIDO.FWD not available, requested from uplink 2:999/3"},
       "FIDO.FWD",
       Outcome::kForwarded,
       nullptr},
      {"FTNd", {" * Area FIDO.NOPE not found."}, "FIDO.NOPE", Outcome::kUnknownArea, nullptr},
      {"binkterm-php",
       {"LVLY_TEST: added", "LVLY_NOPE: area not found"},
       "LVLY_TEST",
       Outcome::kLinked,
       "LVLY_TEST: added"},
      {"binkterm-php",
       {"LVLY_TEST: added", "LVLY_NOPE: area not found"},
       "LVLY_NOPE",
       Outcome::kUnknownArea,
       nullptr},
      // Words this door does not know: the line that names the area.
      {"unknown robot",
       {"Hello John,", "COMP.LANG: will be linked next Tuesday", "Bye"},
       "COMP.LANG",
       Outcome::kAnswered,
       "COMP.LANG: will be linked next Tuesday"},
      // Control characters of the robot's words never reach a screen.
      {"unknown robot",
       {"+COMP.LANG \x1b[2J\x1b[31mqueued\x07"},
       "COMP.LANG",
       Outcome::kAnswered,
       "+COMP.LANG \\x1B[2J\\x1B[31mqueued\\x07"},
  };
  for (const auto& c : cases) {
    // Robot and area together name the case, since several cases share a robot.
    SCOPED_TRACE(std::string(c.robot) + " " + c.area);
    const auto reading = ReadAreaAnswer(c.text, c.area);
    // The reading is used below, so an empty one has to end the test here; the cases after it do
    // not run then.
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->outcome, c.outcome);
    if (c.words != nullptr) EXPECT_EQ(reading->words, c.words);
    // Without this a phrase such as "You don't have access to that area" could pass for a refusal
    // of the whole request, and the look would give it to a request that the line does not name.
    EXPECT_FALSE(ReadWholeAnswer(c.text)) << "an answer for each area is none for the whole";
  }
}

// A tag has to stand by itself in the line. COMP.LANG is not found in COMP.LANG.MISC or
// XCOMP.LANG, although in the test above a full stop that ends the sentence, as in "connected to
// FIDO.TEST.", does not hide the tag. An area of blanks matches nothing, even when there is text.
TEST(ReadAreaAnswer, FindsNothingWhereNoLineNamesTheArea) {
  const struct {
    Text text;
    const char* area;
  } cases[] = {
      // Another area whose name begins with this one.
      {{"COMP.LANG.MISC added.", Crashmail("+COMP.LANG.C", "Attached")}, "COMP.LANG"},
      {{"XCOMP.LANG added."}, "COMP.LANG"},
      {{Crashmail("+BAR", "Attached")}, "FOO"},
      {{}, "FOO"},
      {{"anything"}, "  "},
  };
  for (const auto& c : cases) EXPECT_FALSE(ReadAreaAnswer(c.text, c.area)) << c.area;
}

// These answers name no area as refused, so the reader gets the text alone. A caller such as the
// look has to decide which request they belong to.
TEST(ReadWholeAnswer, ReadsTheRefusalsOfARequestAsAWhole) {
  // The second hpt case quotes "+FSX_BOT" from the request below the refusal; the quoted line must
  // not turn it into an answer for an area. An AreaFix that is turned off counts as no access, not
  // as an unknown node.
  const struct {
    const char* robot;
    Text text;
    Outcome outcome;
  } cases[] = {
      {"crashmail", {"Sorry, wrong password."}, Outcome::kWrongPassword},
      {"crashmail", {"Sorry, your node is not configured here."}, Outcome::kNodeUnknown},
      {"hpt",
       {" password error", "", "Following is the original message text", "+FSX_BOT"},
       Outcome::kWrongPassword},
      {"hpt", {" your system is unknown"}, Outcome::kNodeUnknown},
      {"hpt", {" areafix is turned off"}, Outcome::kNoAccess},
      {"sbbsecho", {"Invalid Password."}, Outcome::kWrongPassword},
      {"sbbsecho",
       {"Your node is not configured for AreaMgr, please contact your hub sysop."},
       Outcome::kNodeUnknown},
      {"binkterm-php", {"Password incorrect."}, Outcome::kWrongPassword},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.robot);
    const auto reading = ReadWholeAnswer(c.text);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->outcome, c.outcome);
  }
  // A text with a result for an area is no refusal, even with a closing remark about the whole
  // request.
  EXPECT_FALSE(ReadWholeAnswer({Crashmail("+BAR", "Attached"), "No changes made."}));
}

// The log entries in the look's tests hold outcomes as these words, so reading them back has to
// give the same outcome.
TEST(OutcomeWords, NameEveryOutcomeOnceAndReadBack) {
  // Two outcomes with the same words would fail here, because the words can read back as just one
  // of them. The list is kept by hand: a new outcome has to be added to be checked.
  for (Outcome o : {Outcome::kLinked, Outcome::kAlreadyLinked, Outcome::kUnknownArea,
                    Outcome::kForwarded, Outcome::kNoAccess, Outcome::kWrongPassword,
                    Outcome::kNodeUnknown, Outcome::kAnswered, Outcome::kUnanswered}) {
    EXPECT_EQ(OutcomeOfWords(OutcomeWords(o)), o) << OutcomeWords(o);
  }
  // The round trip would pass with other words too, so these two are spelled out.
  EXPECT_EQ(OutcomeWords(Outcome::kForwarded), "forwarded to the uplink's own uplink");
  EXPECT_EQ(OutcomeWords(Outcome::kNodeUnknown), "node unknown to the uplink");
  // Capitals count: the words are "linked", and "Linked" is not read as an outcome.
  EXPECT_FALSE(OutcomeOfWords("Linked"));
}

}  // namespace
}  // namespace echoreq
