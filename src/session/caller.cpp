/*
 * Describes the caller's terminal from a drop file's code text or from an emulation already
 * chosen, filling the same four fields either way.
 */
#include "session/caller.h"

#include "protocol/text.h"

namespace echoreq {

CallerTerminal TerminalOfCode(std::string_view code) {
  CallerTerminal terminal;
  terminal.emulation = EmulationOfCode(TextToInteger(code));
  // Byte by byte: "1", "2" and "Y" give colour, "" and "0" do not.
  terminal.colour = code >= std::string_view("1");
  // Texts compare byte by byte: "10" is not "1" and sorts before "2", so it gets colour but no
  // tag.
  if (code == "0") {
    terminal.tag = Emulation::kAscii;
  } else if (code == "1") {
    terminal.tag = Emulation::kAnsi;
  } else if (code >= std::string_view("2")) {
    terminal.tag = Emulation::kAvatar;
  }
  terminal.code = code;
  return terminal;
}

CallerTerminal TerminalOf(Emulation emulation) {
  CallerTerminal terminal;
  terminal.emulation = emulation;
  terminal.colour = emulation != Emulation::kAscii;
  terminal.tag = emulation;
  terminal.code = std::to_string(CodeOfEmulation(emulation));
  return terminal;
}

}  // namespace echoreq
