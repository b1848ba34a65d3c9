/*
 * Prompts for one line of text in a coloured bar and returns it when Enter is pressed. Keys are
 * read one at a time, and the stored text and the screen are changed together so that both keep
 * the same length. The earlier colours are restored and a new line is sent before the result goes
 * back.
 */
#include <algorithm>
#include <string>

#include "protocol/text.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kBackspace = '\b';
// Most Linux terminals and telnet clients send DEL for the Backspace key.
constexpr char kDelete = '\x7f';
constexpr char kEscape = '\x1b';
constexpr char kNul = '\0';
constexpr std::string_view kDestructiveBackspace = "\b \b";

}  // namespace

std::string FieldInput(Output& out, KeyInput& keys, std::string_view prompt,
                       const FieldOptions& field) {
  // Taken before the prompt, whose own codes may change the colour.
  const std::uint8_t remembered = out.interpreter().TextAttribute();
  out.PrintText(prompt);

  std::string text;
  // A negative length becomes 0, where Enter still works but no character is stored.
  const int length = std::max(field.length, 0);
  const bool upper = field.upper_case;

  // The input bar, and the cursor back at its start.
  out.SetColour(field.foreground, field.background);
  out.PrintText(std::string(static_cast<std::size_t>(length), ' ') + "\x1b[" + NumberText(length) +
                "D");

  for (;;) {
    const std::string key = keys.GetKey();
    if (key.empty()) continue;
    char c = key[0];
    if (upper) c = UpperAscii(c);
    if (c == kNul) continue;  // an extended local key
    if (c == kCarriageReturn) break;
    // Escape empties the field but stays in it; 5 characters are erased with 15 bytes in one
    // print.
    if (c == kEscape) {
      std::string erase;
      for (std::size_t i = 0; i < text.size(); ++i) erase += kDestructiveBackspace;
      if (!erase.empty()) out.PrintText(erase);
      text.clear();
      continue;
    }
    if (c == kBackspace || c == kDelete) {
      if (!text.empty()) {
        text.pop_back();
        out.PrintText(kDestructiveBackspace);
      }
      continue;
    }
    if (static_cast<int>(text.size()) < length) {
      out.PrintText(field.masked ? std::string_view("*") : std::string_view(&c, 1));
      text += c;
    }
  }

  out.SetColour(remembered % 16, remembered / 16);
  out.PrintText("\r\n");
  return text;
}

}  // namespace echoreq
