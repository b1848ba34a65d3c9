#include "terminal/interpreter.h"

namespace echoreq {

// Placeholder until the interpreter lands.
struct LocalInterpreter::State {
  VideoCells& cells;
};

LocalInterpreter::LocalInterpreter(VideoCells& cells) : state_(new State{cells}) {}
LocalInterpreter::~LocalInterpreter() = default;
void LocalInterpreter::Configure(bool, int, bool) {}
void LocalInterpreter::ResetLocalScreen() {}
void LocalInterpreter::RenderByte(std::uint8_t) {}
std::uint8_t LocalInterpreter::TextAttribute() const { return 7; }
int LocalInterpreter::CursorRow() const { return 1; }
int LocalInterpreter::CursorColumn() const { return 1; }

}  // namespace echoreq
