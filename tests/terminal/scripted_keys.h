// Keys for the terminal widgets' tests, taken straight from the simulated
// machine's keyboard and caller line, so the widgets can be driven without a
// whole session. A wait that the script can never satisfy throws, so a
// test whose script runs out fails instead of hanging.
#pragma once

#include <memory>
#include <string>

#include "platform/sim_machine.h"
#include "terminal/interpreter.h"
#include "terminal/keys.h"
#include "terminal/output.h"

namespace echoreq {

struct ScriptRanOut {};

class ScriptedKeys final : public KeyInput {
 public:
  explicit ScriptedKeys(SimMachine& machine) : machine_(machine) {}

  bool KeyWaiting() override {
    return machine_.keyboard().BiosKeyWaiting() || machine_.line().CharsWaiting();
  }
  std::string ReadKey() override {
    std::string local = LocalKeyText(machine_.keyboard().BiosReadKey());
    if (!local.empty()) return local;
    const int byte = machine_.line().Read();
    if (byte >= 0) return std::string(1, static_cast<char>(byte));
    return {};
  }
  std::string GetKey() override {
    for (;;) {
      WaitForKey();
      std::string k = ReadKey();
      if (!k.empty()) return k;
    }
  }
  void WaitForKey() override {
    for (int rounds = 0; !KeyWaiting(); ++rounds) {
      if (rounds > 100000) throw ScriptRanOut{};
      machine_.WaitForInput();
    }
  }
  void FlushInput() override {
    machine_.line().FlushInput();
    machine_.keyboard().Flush();
  }
  void PurgeOutput() override { ++purges; }

  int purges = 0;

 private:
  SimMachine& machine_;
};

// The output core on a simulated machine whose caller line records what is
// sent, in the given emulation.
struct WidgetBench {
  explicit WidgetBench(Emulation emulation)
      : interpreter(machine.video()), out(machine, interpreter) {
    machine.SetLine(machine.OpenLine(LineRequest{LineRequest::Stdio{}}));
    interpreter.Configure(true, 23);
    interpreter.ResetLocalScreen();
    out.SetEmulation(emulation);
  }
  SimLine& line() { return machine.sim_line(); }
  const std::string& Sent() { return machine.sim_line().Sent(); }

  SimMachine machine;
  LocalInterpreter interpreter;
  Output out;
  ScriptedKeys keys{machine};
};

}  // namespace echoreq
