// The field input reads whatever the caller types, from a line that may carry
// any bytes. The first bytes choose the field (length, upper case, masked,
// colours, emulation); the rest are the keys, with 0 starting an extended
// local key; Enter follows once they run out. The answer never exceeds the
// field, and an upper-case field answers no small letters.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sim_machine.h"
#include "terminal/interpreter.h"
#include "terminal/keys.h"
#include "terminal/output.h"
#include "terminal/widgets.h"

namespace {

class FuzzKeys final : public echoreq::KeyInput {
 public:
  FuzzKeys(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool KeyWaiting() override { return true; }
  std::string ReadKey() override {
    if (position_ >= size_) {
      // Past the script: Enter, and a bound on keys asked for after it.
      if (++enters_ > 1000) std::abort();
      return "\r";
    }
    const char byte = static_cast<char>(data_[position_++]);
    if (byte == 0 && position_ < size_)
      return std::string{'\0', static_cast<char>(data_[position_++])};
    return std::string(1, byte);
  }
  std::string GetKey() override { return ReadKey(); }
  void WaitForKey() override {}
  void FlushInput() override {}
  void PurgeOutput() override {}

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  int enters_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace echoreq;
  if (size < 3) return 0;
  const int length = data[0] % 41;
  const bool masked = (data[1] & 0x80) != 0;
  const bool upper_case = (data[1] & 0x40) != 0;
  const int emulation = data[1] & 3;
  const int fg = data[2] & 15;
  const int bg = (data[2] >> 4) & 7;

  SimMachine machine;
  machine.SetLine(machine.OpenLine(LineRequest{LineRequest::Stdio{}}));
  LocalInterpreter interpreter(machine.video());
  interpreter.Configure(true, 23);
  interpreter.ResetLocalScreen();
  Output out(machine, interpreter);
  out.SetEmulation(EmulationOfCode(emulation));
  FuzzKeys keys(data + 3, size - 3);

  const FieldOptions field{.length = length,
                           .foreground = fg,
                           .background = bg,
                           .upper_case = upper_case,
                           .masked = masked};
  const std::string answer = FieldInput(out, keys, "Echo area name to request: ", field);
  if (answer.size() > static_cast<std::size_t>(length)) std::abort();
  if (upper_case)
    for (char c : answer)
      if (c >= 'a' && c <= 'z') std::abort();
  if (answer.find('\r') != std::string::npos) std::abort();
  return 0;
}
