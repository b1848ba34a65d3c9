/*
 * Implements Line without any state: output is discarded and input is always empty, so local mode
 * can run through the same interface.
 */
#include "platform/line.h"

namespace echoreq {
namespace {

class NoLine final : public Line {
 public:
  void Send(std::string_view) override {}
  bool CharsWaiting() override { return false; }
  int Read() override { return -1; }
  // False even though IsOpen is false too: having no line must not read as a caller who hung up.
  bool CarrierLost() override { return false; }
  void SetDtr(bool) override {}
  void FlushInput() override {}
  void PurgeOutput() override {}
  void SetCarrierWatch(bool) override {}
  void Close() override {}
  bool IsOpen() const override { return false; }
};

}  // namespace

std::unique_ptr<Line> MakeNoLine() {
  return std::make_unique<NoLine>();
}

}  // namespace echoreq
