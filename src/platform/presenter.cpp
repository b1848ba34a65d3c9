#include "platform/presenter.h"

namespace echoreq {

// A first, plain version: the whole screen each time. To be replaced by the
// change-only presenter.
const char* Cp437ToUtf8(std::uint8_t byte) {
  static thread_local char ascii[2] = {0, 0};
  ascii[0] = static_cast<char>(byte >= 32 && byte < 127 ? byte : '?');
  return ascii;
}

std::string AttributeSgr(std::uint8_t) { return "\x1b[0m"; }

std::string ConsolePresenter::Render(VideoCells& cells, bool) {
  std::string out = "\x1b[H";
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column)
      out += Cp437ToUtf8(cells.At(row, column).character);
  }
  cells.ClearChanges();
  drawn_ = true;
  return out;
}

}  // namespace echoreq
