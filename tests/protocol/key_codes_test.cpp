/*
 * Feeds console bytes to ConsoleKeyDecoder and checks the keys it hands back. Feed only adds
 * input; Next then takes one key at a time, and its argument says whether the console is quiet,
 * which decides if an unfinished escape sequence is held or given up as plain keys. Keys are
 * compared either whole, as BiosKey, or as the single number from Code, which is negative for keys
 * that have a scan code and no character.
 */
#include "protocol/key_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace echoreq {
namespace {

using namespace std::string_literals;

// Every key the decoder gives for `bytes`, once the console is quiet.
std::vector<int> Codes(const std::string& bytes) {
  ConsoleKeyDecoder decoder;
  decoder.Feed(bytes);
  std::vector<int> codes;
  while (auto key = decoder.Next(true)) codes.push_back(key->Code());
  return codes;
}

TEST(ConsoleKeys, SequencesBecomeBiosKeys) {
  struct Case {
    std::string bytes;
    std::vector<int> codes;
  } cases[] = {
      {"a\r", {'a', '\r'}},
      {"\x1bh", {-scan::kAltH}},
      {"\x1bH", {-scan::kAltH}},
      {"\x1bj\x1bx\x1b-\x1b=", {-scan::kAltJ, -scan::kAltX, -scan::kAltMinus, -scan::kAltEquals}},
      {"\x1b"
       "1\x1b"
       "0",
       {-120, -129}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {-scan::kUp, -scan::kDown, -scan::kRight, -scan::kLeft}},
      {"\x1bOA\x1bOH\x1bOF", {-scan::kUp, -scan::kHome, -scan::kEnd}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~", {-scan::kHome, -scan::kEnd, -scan::kHome, -scan::kEnd}},
      {"\x1b[3~\x1b[2~\x1b[5~\x1b[6~",
       {-scan::kDelete, -scan::kInsert, -scan::kPageUp, -scan::kPageDown}},
      {"\x1b[1;5C\x1b[3;2~", {-scan::kRight, -scan::kDelete}},  // with modifiers
      {"\x1b[99~x", {'x'}},                                     // unknown: dropped
      {"\x1b", {27}},                                           // lone ESC
      {"\x1b\x1bh", {27, -scan::kAltH}},
      {"\x1b[", {27, '['}},  // unfinished, given up when the console is quiet
      {"\x1b!", {27, '!'}},
  };
  // The failure text leaves out the first byte, which is ESC in every row but the first. A row
  // needs at least one byte, since substr(1) throws on an empty string.
  for (const auto& c : cases) EXPECT_EQ(Codes(c.bytes), c.codes) << c.bytes.substr(1);
}

// Alt+X and cursor up both carry character 0 and a scan code, so Code gives a negative number for
// either; only the third field tells them apart.
TEST(ConsoleKeys, AltKeysCarryTheAltFlag) {
  ConsoleKeyDecoder decoder;
  decoder.Feed("\x1bxq\x1b[A");
  EXPECT_EQ(decoder.Next(true), (BiosKey{0, scan::kAltX, true}));
  EXPECT_EQ(decoder.Next(true), (BiosKey{'q', 0, false}));
  EXPECT_EQ(decoder.Next(true), (BiosKey{0, scan::kUp, false}));
}

// A nullopt from Next(false) must leave the held bytes in place: ESC, "[" and "D" arrive in three
// feeds and still make one cursor left key.
TEST(ConsoleKeys, EscWaitsForTheRestWhileInputFlows) {
  ConsoleKeyDecoder decoder;
  decoder.Feed("\x1b");
  EXPECT_EQ(decoder.Next(false), std::nullopt);  // more may follow at once
  decoder.Feed("[");
  EXPECT_EQ(decoder.Next(false), std::nullopt);
  decoder.Feed("D");
  EXPECT_EQ(decoder.Next(false), (BiosKey{0, scan::kLeft, false}));
  EXPECT_FALSE(decoder.Pending());
}

// A single Next call has to get past 100000 dropped sequences to reach the k; one that called
// itself for each would go that many calls deep.
TEST(ConsoleKeys, LongRunOfUnknownSequencesIsDropped) {
  std::string flood;
  for (int i = 0; i < 100000; ++i) flood += "\x1b[Z";
  EXPECT_EQ(Codes(flood + "k"), std::vector<int>{'k'});
}

// Digits count up from 120 for 1, so 9 is 128, and 0 follows as 129 in the table above. A
// character without an Alt code gives nullopt.
TEST(ConsoleKeys, AltScanCodes) {
  EXPECT_EQ(AltScanCode('h'), scan::kAltH);
  EXPECT_EQ(AltScanCode('c'), scan::kAltC);
  EXPECT_EQ(AltScanCode('r'), scan::kAltR);
  EXPECT_EQ(AltScanCode('9'), 128);
  EXPECT_EQ(AltScanCode('!'), std::nullopt);
}

}  // namespace
}  // namespace echoreq
