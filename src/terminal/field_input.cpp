#include "terminal/widgets.h"

namespace echoreq {

// Placeholder until field input lands.
std::string FieldInput(Output&, KeyInput&, std::string_view, int, int, int, bool) { return {}; }
std::string AskKey(Output&, KeyInput&, std::string_view, std::string_view) { return {}; }

}  // namespace echoreq
