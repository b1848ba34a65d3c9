// The caller's line in his character set: a line that translates what the
// door sends and what the caller types.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/line.h"
#include "protocol/charset.h"
#include "protocol/cursor_report.h"

namespace echoreq {

// How long a begun cursor position report may pause before its bytes count
// as keys (about 1 s).
inline constexpr int kBegunReportTicks = 18;

// The line as the caller's character set sees it: what the door sends is
// translated on its way out, the caller's keys on their way in. Until the
// character set is set, every byte passes as it is both ways, as code page
// 437 sends them (the caller's answer to the terminal query is read so).
class CharsetLine final : public Line {
 public:
  explicit CharsetLine(std::unique_ptr<Line> line) : line_(std::move(line)) {}

  void SetCharset(Charset charset) { charset_ = charset; }
  Charset charset() const { return charset_.value_or(Charset::kCp437); }
  // Bytes the caller sent that were read before his character set was known
  // (during the terminal query); they are read again, in order, before any
  // new ones.
  void PutBack(std::string_view raw);
  // The rest of the terminal query: the cursor position reports the
  // caller's terminal still owes (and one it has begun) are taken out of what
  // it sends from now on, however late they come. A begun report that does
  // not go on for kBegunReportTicks was keys after all (a lone ESC).
  void AwaitReports(CursorReportFilter reports, Clock& clock);

  void Send(std::string_view bytes) override;
  bool CharsWaiting() override;
  int Read() override;
  bool CarrierLost() override { return line_->CarrierLost(); }
  bool CarrierLostKnown() const override { return line_->CarrierLostKnown(); }
  void SetDtr(bool raised) override { line_->SetDtr(raised); }
  void FlushInput() override;
  void PurgeOutput() override { line_->PurgeOutput(); }
  void Flush() override { line_->Flush(); }
  void SetCarrierWatch(bool on) override { line_->SetCarrierWatch(on); }
  void Close() override { line_->Close(); }
  int PollDescriptor() const override { return line_->PollDescriptor(); }
  bool IsOpen() const override { return line_->IsOpen(); }
  RoundTrip RoundTripTime() const override { return line_->RoundTripTime(); }

 private:
  // Decodes what the line holds until a key is ready or nothing is left.
  void Fill();
  // Decodes `raw` in the caller's character set into the keys ready.
  void Take(std::string_view raw);
  // Passes `c` through the reports still owed.
  void Filter(char c);

  std::unique_ptr<Line> line_;
  std::optional<Charset> charset_;
  Utf8Encoder encoder_;
  std::string encoded_;  // the text being sent, translated
  Utf8KeyDecoder decoder_;
  Cp437KeyDecoder cp437_decoder_;
  std::string raw_;    // put back, not yet decoded
  std::string ready_;  // decoded keys
  std::size_t next_ = 0;
  CursorReportFilter reports_;  // owed by the terminal query
  Clock* clock_ = nullptr;
  std::uint32_t last_report_byte_ = 0;  // when the begun report last grew
};

}  // namespace echoreq
