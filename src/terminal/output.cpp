#include "terminal/output.h"

namespace echoreq {

// Placeholder until the output core lands.
Output::Output(Machine& machine, LocalInterpreter& interpreter)
    : machine_(machine), interpreter_(interpreter) {}
void Output::PrintText(std::string_view) {}
void Output::PrintLine(std::string_view) {}
void Output::PrintRaw(std::string_view) {}
void Output::SendToLine(std::string_view) {}
void Output::ShowLocal(std::string_view) {}
void Output::BeepCaller() {}
void Output::ClearScreen() {}
void Output::NewLines(int) {}
void Output::EraseBack(int) {}
std::string Output::CentreText(std::string_view text) const { return std::string(text); }
std::string Output::ColourSequence(int, int) const { return {}; }
void Output::SetColour(int, int) {}
std::string NumberText(std::int64_t n) { return std::to_string(n); }
std::string ProperCase(std::string_view text) { return std::string(text); }
std::string WithSeparator(std::string_view path) { return std::string(path); }
std::string RightTrim(std::string_view text) { return std::string(text); }

}  // namespace echoreq
