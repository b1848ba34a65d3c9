#include "terminal/widgets.h"

namespace echoreq {

// Placeholder until the file display lands.
void ShowFile(Output&, KeyInput&, const DoorMessages&, const DoorSettings&, const std::string&) {}

}  // namespace echoreq
