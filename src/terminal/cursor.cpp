#include "terminal/widgets.h"

namespace echoreq {

// Placeholder until cursor positioning and boxes land.
void MoveCursor(Output&, int, int) {}
void DrawBox(Output&, int, int, int, int, int, int) {}

}  // namespace echoreq
