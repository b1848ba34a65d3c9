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

// Prompt, an input bar of `length` cells in fg on bg, typing with BS and ESC;
// returns at Enter. A negative length -n means n characters in upper case;
// `masked` echoes asterisks.
std::string FieldInput(Output& out, KeyInput& keys, std::string_view prompt, int fg, int bg,
                       int length, bool masked = false);

// The next waiting key with the caller's ANSI cursor sequences turned into
// the local cursor-key codes; empty when none.
std::string TranslateKey(Output& out, KeyInput& keys);

// The boxed menu; returns the chosen item's position (1 to items.size()).
int PointerMenu(Output& out, KeyInput& keys, std::string_view title,
                const std::vector<std::string>& items, int text_colour, int hotkey_colour,
                int background, int top_row, int frame_style, int shadow);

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
