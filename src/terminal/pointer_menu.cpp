#include "terminal/widgets.h"

namespace echoreq {

// Placeholder until the pointer menu lands.
std::string TranslateKey(Output&, KeyInput&) { return {}; }
int PointerMenu(Output&, KeyInput&, std::string_view, const std::vector<std::string>&, int, int,
                int, int, int, int) {
  return 1;
}

}  // namespace echoreq
