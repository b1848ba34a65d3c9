/*
 * Draws a framed menu centred on an 80-column screen and runs it until Return or an item's first
 * character picks an entry, whose number, counted from 1, is returned. Each pass of the loop waits
 * for a key, has it reduced to a plain character or a local cursor-key text, moves the selection
 * and then redraws only the two markers. Drawing goes through the output core, so the caller and
 * the local screen see the same menu.
 */
#include <algorithm>
#include <string>

#include "protocol/text.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

bool IsCursorKey(const std::string& k) {
  return k == key::kUp || k == key::kDown || k == key::kRight || k == key::kLeft ||
         k == key::kHome || k == key::kEnd || k == key::kDelete;
}

}  // namespace

// Makes the caller's ESC [ sequences and the local extended keys look alike. Empty means nothing
// usable came, and the bytes read until then are gone. Call it once a key waits, since the first
// read does not block.
std::string TranslateKey(Output& out, KeyInput& keys) {
  std::string k = keys.ReadKey();
  if (k != key::kEscape) {
    if (k.empty() || IsCursorKey(k)) return k;
    if (k.size() > 1) return {};  // another extended local key
    return k;
  }
  // ESC: a cursor sequence from the caller's terminal, if "[" follows at once.
  out.machine().clock().DelayTicks(1);
  if (!keys.KeyWaiting()) return {};
  if (keys.ReadKey() != "[") return {};
  const std::string final_key = keys.GetKey();
  if (final_key == "A") return key::kUp;
  if (final_key == "B") return key::kDown;
  if (final_key == "C") return key::kRight;
  if (final_key == "D") return key::kLeft;
  if (final_key == "H") return key::kHome;
  if (final_key == "K") return key::kEnd;
  return {};
}

int PointerMenu(Output& out, KeyInput& keys, std::string_view title,
                const std::vector<std::string>& items, const MenuLook& look) {
  const std::uint8_t remembered = out.interpreter().TextAttribute();
  const int count = static_cast<int>(items.size());
  int w = 0;
  for (const auto& item : items) w = std::max(w, static_cast<int>(item.size()));
  // With w = 20, left is 30 and right 50: the frame spans columns 27 to 54 and each row inside
  // fills the w + 6 = 26 columns between.
  const int left = (80 - w) / 2;
  const int right = left + w;

  out.SetColour(look.text_colour, look.background);
  DrawBox(out, left - 3, look.top_row, right + 4, look.top_row + count + 3, look.frame_style,
          look.shadow ? 1 : 0);
  MoveCursor(out, look.top_row, left - 1);
  out.PrintText(title);
  MoveCursor(out, look.top_row + 1, left - 2);
  out.PrintText(std::string(static_cast<std::size_t>(w + 6), ' '));
  for (int i = 1; i <= count; ++i) {
    const std::string& item = items[static_cast<std::size_t>(i - 1)];
    MoveCursor(out, look.top_row + 1 + i, left - 2);
    out.PrintText("   ");
    out.SetColour(look.hotkey_colour, look.background);
    out.PrintText(item.substr(0, 1));
    out.SetColour(look.text_colour, look.background);
    out.PrintText(item.empty() ? std::string() : item.substr(1));
    out.PrintText(
        std::string(static_cast<std::size_t>(w - static_cast<int>(item.size()) + 3), ' '));
  }
  MoveCursor(out, look.top_row + count + 2, left - 2);
  out.PrintText(std::string(static_cast<std::size_t>(w + 6), ' '));

  int s = 1;
  int p = 0;
  // p is the row marked last; its 0 at the start makes the first call blank the empty row above
  // the items. The closing ESC [D puts the cursor back on the right marker.
  auto mark = [&] {
    if (s == p) return;
    MoveCursor(out, look.top_row + 1 + p, left - 1);
    out.PrintText(" ");
    MoveCursor(out, look.top_row + 1 + p, right + 2);
    out.PrintText(" ");
    MoveCursor(out, look.top_row + 1 + s, left - 1);
    out.PrintText(">");
    MoveCursor(out, look.top_row + 1 + s, right + 2);
    out.PrintText("<\x1b[D");
    p = s;
  };
  mark();

  for (;;) {
    keys.WaitForKey();
    std::string k = TranslateKey(out, keys);
    // Only the key is raised to capitals, so a letter hotkey matches only an item that begins with
    // a capital.
    k = Upper(k);
    if (k == key::kUp || k == "8") --s;
    if (k == key::kDown || k == "2") ++s;
    if (k == key::kHome || k == "7") s = 1;
    if (k == key::kEnd || k == "1") s = count;
    // Stepping past either end wraps to the other.
    if (s < 1) s = count;
    if (s > count) s = 1;
    mark();
    if (k.size() == 1) {
      for (int i = 1; i <= count; ++i) {
        const std::string& item = items[static_cast<std::size_t>(i - 1)];
        // The first item with a matching character wins, and the key then counts as Return.
        if (!item.empty() && item[0] == k[0]) {
          s = i;
          k = "\r";
          break;
        }
      }
    }
    if (k == "\r") {
      // Splits the attribute saved on entry: 30 gives colour 14 on background 1.
      out.SetColour(remembered % 16, remembered / 16);
      return s;
    }
  }
}

}  // namespace echoreq
