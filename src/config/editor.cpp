#include "config/editor.h"

namespace echoreq {

// Placeholder until the record editor lands.
void RunEditor(Door&) {}
void RemoveRecord(Door&, int, int) {}

}  // namespace echoreq
