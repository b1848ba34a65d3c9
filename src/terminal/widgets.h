// The terminal layer's interactive pieces: field input, the pointer-bar menu
// with the cursor-key translator, the paged text-file display, and cursor
// positioning and boxes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal/door_tables.h"
#include "terminal/keys.h"
#include "terminal/output.h"

namespace echoreq {

// What an input field takes and how it shows it.
struct FieldOptions {
  int length = 1;           // the most characters typed, and the bar's width
  int foreground = 11;      // the bar's colours: light cyan
  int background = 1;       // on blue
  bool upper_case = false;  // every key taken in upper case
  bool masked = false;      // an asterisk echoed for each character
};

// Prompt, an input bar of `field.length` cells, typing with BS and ESC;
// returns at Enter.
std::string FieldInput(Output& out, KeyInput& keys, std::string_view prompt,
                       const FieldOptions& field);

// The next waiting key with the caller's ANSI cursor sequences turned into
// the local cursor-key codes; empty when none.
std::string TranslateKey(Output& out, KeyInput& keys);

// How the pointer menu looks and where it stands: white items with yellow
// hotkeys on blue, the box from row 5 in frame style 2 (DrawBox) with its
// shadow, as both of the door's menus show it.
struct MenuLook {
  int text_colour = 15;
  int hotkey_colour = 14;
  int background = 1;
  int top_row = 5;
  int frame_style = 2;
  bool shadow = true;
};

// The boxed menu; returns the chosen item's position (1 to items.size()).
int PointerMenu(Output& out, KeyInput& keys, std::string_view title,
                const std::vector<std::string>& items, const MenuLook& look = {});

// Shows a text file with the More question, pause and stop keys.
void ShowFile(Output& out, KeyInput& keys, const DoorMessages& messages,
              const DoorSettings& settings, const std::string& path);
// Prints prompt and waits for one of `keys_accepted`; returns it in upper case.
std::string AskKey(Output& out, KeyInput& keys, std::string_view prompt,
                   std::string_view keys_accepted);

// Cursor positioning and boxes in the caller's emulation.
void MoveCursor(Output& out, int row, int column);
void DrawBox(Output& out, int left, int top, int right, int bottom, int style, int shadow);

}  // namespace echoreq
