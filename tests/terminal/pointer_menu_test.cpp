/*
 * Runs PointerMenu and TranslateKey on a simulated machine and checks the item or key that comes
 * back and, in one test, the cells on the screen. Keys arrive as raw bytes on the caller line or
 * as scan codes on the local keyboard, and both reach the widget through the bench's ScriptedKeys.
 * The keys must be scripted before the call, because the menu returns only once an item is chosen.
 * If the script ends without a choice, the wait throws ScriptRanOut and the test fails instead of
 * hanging.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/scripted_keys.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

// The look of both of the door's menus, spelt out.
const MenuLook kDoorMenu{.text_colour = 15,
                         .hotkey_colour = 14,
                         .background = 1,
                         .top_row = 5,
                         .frame_style = 2,
                         .shadow = true};

// These items start with digits that may also be keypad keys, so a bare digit can choose here; the
// cases that test keypad movement alone use items "a" to "e".
const std::vector<std::string> kFour{"1) Exit", "2) Games", "3) Radio", "4) Sysop"};

int RunMenu(WidgetBench& bench, const std::vector<std::string>& items) {
  return PointerMenu(bench.out, bench.keys, "Main menu", items, kDoorMenu);
}

struct MenuCase {
  const char* name;
  std::vector<std::string> items;
  std::vector<std::string> caller_chunks;  // each a few ticks after the one before
  int chosen;
  friend void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }
};

class PointerMenuTable : public ::testing::TestWithParam<MenuCase> {};

TEST_P(PointerMenuTable, ChoosesTheItem) {
  const MenuCase& c = GetParam();
  WidgetBench bench(Emulation::kAnsi);
  // Chunks are kept apart in time so that a lone ESC is not read together with the CR that follows
  // it.
  for (const auto& chunk : c.caller_chunks) bench.line().Script(chunk, {}, 3);
  EXPECT_EQ(RunMenu(bench, c.items), c.chosen);
}

// "b" gives 3, not 2: the typed letter matches as a capital, so it finds "Bravo" and passes over
// "beta". "A" fits items 1 and 4, and the lower number wins.
const std::vector<std::string> kLetters{"Alpha", "beta", "Bravo", "Apple"};

// Results count from 1, and the pointer starts on item 1. In DownOnLastWrapsToFirst, ESC [ K goes
// to item 4, Down wraps to 1 and CR takes it. Cases without "\r" show that a hotkey chooses at
// once. The names become test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Keys, PointerMenuTable,
    ::testing::Values(MenuCase{"EnterWithoutMovingChoosesOne", kFour, {"\r"}, 1},
                      MenuCase{"UpOnFirstWrapsToLast", kFour, {"\x1b[A", "\r"}, 4},
                      MenuCase{"DownOnLastWrapsToFirst", kFour, {"\x1b[K", "\x1b[B", "\r"}, 1},
                      MenuCase{"CallerDownMovesOne", kFour, {"\x1b[B", "\r"}, 2},
                      MenuCase{"KeypadDigitsMove", {"a", "b", "c", "d", "e"}, {"2", "2", "\r"}, 3},
                      MenuCase{"KeypadEnd", {"a", "b", "c", "d", "e"}, {"1", "\r"}, 5},
                      MenuCase{
                          "KeypadHomeAfterMoving", {"a", "b", "c", "d", "e"}, {"2", "7", "\r"}, 1},
                      MenuCase{"DigitThatStartsAnItemChoosesIt", kFour, {"3"}, 3},
                      // "2" moves down as a keypad key and is then the hotkey of item 2.
                      MenuCase{"KeypadDigitThatStartsAnItem", kFour, {"2"}, 2},
                      MenuCase{"SharedFirstCharacterTakesTheFirst", kLetters, {"A"}, 1},
                      MenuCase{"SmallLetterChoosesCapitalItemOnly", kLetters, {"b"}, 3},
                      MenuCase{"LoneEscapeDoesNothing", kFour, {"\x1b", "\r"}, 1},
                      MenuCase{"EscapeWithoutBracketDoesNothing", kFour, {"\x1bx", "\r"}, 1},
                      MenuCase{"UnknownCursorLetterDoesNothing", kFour, {"\x1b[Z", "\r"}, 1},
                      MenuCase{"OtherKeysAreIgnored", kFour, {"z", "q", "\x1b[B", "\r"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The pointer goes 1, 2, 3 and back to 2. Nothing is scripted on the caller line, so the local
// keyboard alone must be enough.
TEST(PointerMenu, LocalCursorKeysMoveLikeTheCallersOnes) {
  WidgetBench bench(Emulation::kAvatar);
  bench.machine.keyboard().Press(BiosKey{0, scan::kDown, false});
  bench.machine.keyboard().Press(BiosKey{0, scan::kDown, false});
  bench.machine.keyboard().Press(BiosKey{0, scan::kUp, false});
  bench.machine.keyboard().Type("\r");
  EXPECT_EQ(RunMenu(bench, kFour), 2);
}

TEST(PointerMenu, PointersFrameTheLongestItemAndColourIsRestored) {
  WidgetBench bench(Emulation::kAnsi);
  const std::uint8_t before = bench.interpreter.TextAttribute();
  // Each key is held until the right pointer and a cursor-left code have gone out, so the menu has
  // drawn its pointers before the caller answers.
  bench.line().Script("\x1b[B", "<\x1b[D");
  bench.line().Script("\r", "<\x1b[D");
  // Lengths 9, 14 and 20: left 30, right 50, box columns 27 to 54.
  const std::vector<std::string> items{"1) Exit!!", "2) Fidonet 12", "3) Twenty chars long"};
  EXPECT_EQ(PointerMenu(bench.out, bench.keys, "Main menu", items, kDoorMenu), 2);
  EXPECT_EQ(bench.interpreter.TextAttribute(), before);
  const VideoCells& cells = bench.machine.video();
  // Item text starts at column 31 and the longest item ends at 50; one blank on each side puts the
  // pointers at 29 and 52, even beside a shorter item.
  EXPECT_EQ(cells.At(8, 29).character, '>');  // row top + 1 + 2
  EXPECT_EQ(cells.At(8, 52).character, '<');
  EXPECT_EQ(cells.At(7, 29).character, ' ');  // the first item's pointers are cleared
  EXPECT_EQ(cells.At(7, 52).character, ' ');
  // RowText strings count from 0 while At counts columns from 1, so offset 28 is column 29.
  EXPECT_EQ(cells.RowText(5).substr(28, 9), "Main menu");
  EXPECT_EQ(cells.RowText(8).substr(30, 13), "2) Fidonet 12");
  // The hotkey character in yellow on blue, the rest in white on blue.
  EXPECT_EQ(cells.At(8, 31).attribute, 0x1E);
  EXPECT_EQ(cells.At(8, 32).attribute, 0x1F);
}

TEST(TranslateKey, OnlyCursorSequencesBecomeKeys) {
  struct Case {
    std::string bytes;
    std::string key;
  } cases[] = {
      {"\x1b[A", key::kUp},
      {"\x1b[B", key::kDown},
      {"\x1b[C", key::kRight},
      {"\x1b[D", key::kLeft},
      {"\x1b[H", key::kHome},
      {"\x1b[K", key::kEnd},
      {"\x1b[Z", ""},
      {"\x1bh", ""},
      {"\x1b", ""},
      {"q", "q"},
  };
  // A new bench for each case keeps bytes left over from one sequence out of the next.
  for (const Case& c : cases) {
    WidgetBench bench(Emulation::kAnsi);
    bench.line().Script(c.bytes);
    bench.keys.WaitForKey();
    EXPECT_EQ(TranslateKey(bench.out, bench.keys), c.key) << c.bytes;
    EXPECT_FALSE(bench.keys.KeyWaiting()) << c.bytes;  // dropped bytes are taken
  }
}

// Page Up yields an empty string but is still used up, so the second call gets Delete, which is
// passed on as a key.
TEST(TranslateKey, ExtendedLocalKeysOtherThanCursorKeysAreDropped) {
  WidgetBench bench(Emulation::kAnsi);
  bench.machine.keyboard().Press(BiosKey{0, scan::kPageUp, false});
  bench.machine.keyboard().Press(BiosKey{0, scan::kDelete, false});
  EXPECT_EQ(TranslateKey(bench.out, bench.keys), "");
  EXPECT_EQ(TranslateKey(bench.out, bench.keys), key::kDelete);
}

}  // namespace
}  // namespace echoreq
