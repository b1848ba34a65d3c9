// Arbitrary bytes through the local interpreter: nothing outside the text
// window (rows 1-23) may change, the cursor stays in the window, and every
// input finishes quickly (libFuzzer's -timeout catches a hang). The first
// byte picks the settings: AVATAR codes on or off, monochrome, the text rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/video.h"
#include "terminal/interpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using echoreq::VideoCells;
  if (size == 0) return 0;
  VideoCells cells;
  cells.WriteAt(std::string_view("status row 24 / status row 25 "), 24, 1, 0x1f);
  cells.WriteAt(std::string_view("\xb0\xb1\xb2\xdb"), 25, 77, 0x4e);
  const auto before = cells.Memory();

  echoreq::LocalInterpreter interpreter(cells);
  const std::uint8_t settings = data[0];
  interpreter.Configure((settings & 1) == 0, (settings & 2) ? 23 : settings >> 2,
                        (settings & 0x80) != 0);
  interpreter.ResetLocalScreen();
  // Fed in pieces, as texts arrive, so sequences span calls.
  std::size_t at = 1;
  while (at < size) {
    const std::size_t piece = 1 + data[at] % 64;
    const std::size_t end = at + piece < size ? at + piece : size;
    interpreter.Render(std::string_view(reinterpret_cast<const char*>(data + at), end - at));
    at = end;
    const int row = interpreter.CursorRow(), column = interpreter.CursorColumn();
    if (row < 1 || row > 23 || column < 1 || column > 80) std::abort();
  }
  constexpr std::size_t kWindowBytes = 23 * 80 * 2;
  for (std::size_t i = kWindowBytes; i < before.size(); ++i)
    if (cells.Memory()[i] != before[i]) std::abort();
  return 0;
}
