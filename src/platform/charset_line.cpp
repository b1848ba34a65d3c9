#include "platform/charset_line.h"

namespace echoreq {
namespace {

// An input flush looks at no more than this much of what waits for owed
// reports before it discards the rest.
constexpr int kFlushLookLimit = 4096;
// The most room for a translated text that is kept between texts.
constexpr std::size_t kKeptRoom = 4096;

}  // namespace

void CharsetLine::Send(std::string_view bytes) {
  if (charset_ != Charset::kUtf8) {
    line_->Send(bytes);
    return;
  }
  // The room is kept from one text to the next (a listing sends a line at
  // a time), unless a long text made it large.
  line_->Send(encoder_.Translate(bytes, encoded_));
  if (encoded_.capacity() > kKeptRoom) std::string().swap(encoded_);
}

void CharsetLine::PutBack(std::string_view raw) {
  raw_.append(raw);
}

void CharsetLine::AwaitReports(CursorReportFilter reports, Clock& clock) {
  reports_ = std::move(reports);
  clock_ = &clock;
  last_report_byte_ = clock.TickCount();
}

void CharsetLine::Take(std::string_view raw) {
  if (charset_ == Charset::kUtf8) {
    decoder_.Decode(raw, ready_);
  } else if (charset_ == Charset::kCp437) {
    cp437_decoder_.Decode(raw, ready_);
  } else {
    ready_.append(raw);
  }
}

void CharsetLine::Filter(char c) {
  std::string keys;
  const bool begun = reports_.Begun();
  reports_.Feed(c, keys);
  if (reports_.Begun() || begun) last_report_byte_ = clock_->TickCount();
  Take(keys);
}

void CharsetLine::Fill() {
  if (next_ < ready_.size()) return;
  ready_.clear();
  next_ = 0;
  if (!raw_.empty()) {
    Take(raw_);
    raw_.clear();
  }
  while (ready_.empty() && line_->CharsWaiting()) {
    const int byte = line_->Read();
    if (byte < 0) break;
    const char c = static_cast<char>(byte);
    if (reports_.Active()) {
      Filter(c);
    } else {
      Take(std::string_view(&c, 1));
    }
  }
  if (ready_.empty() && reports_.Begun()) {
    const std::uint32_t paused =
        (clock_->TickCount() + kTicksPerDay - last_report_byte_) % kTicksPerDay;
    if (paused >= kBegunReportTicks) {
      std::string keys;
      reports_.GiveUp(keys);
      Take(keys);
    }
  }
  // What the caller sent has all been read: the start of a UTF-8 sequence
  // that no more bytes follow was typed as code page 437.
  if (ready_.empty()) cp437_decoder_.Release(ready_);
}

bool CharsetLine::CharsWaiting() {
  Fill();
  return next_ < ready_.size();
}

int CharsetLine::Read() {
  Fill();
  if (next_ >= ready_.size()) return -1;
  return static_cast<std::uint8_t>(ready_[next_++]);
}

void CharsetLine::FlushInput() {
  // Reports still owed may be among what is discarded: what waits is read
  // through them first, so that the rest of one that the flush would tear
  // in two is still known for a report when it comes.
  for (int looked = 0; reports_.Active() && looked < kFlushLookLimit; ++looked) {
    if (!line_->CharsWaiting()) break;
    const int byte = line_->Read();
    if (byte < 0) break;
    Filter(static_cast<char>(byte));
  }
  ready_.clear();
  next_ = 0;
  raw_.clear();
  decoder_ = Utf8KeyDecoder{};
  cp437_decoder_ = Cp437KeyDecoder{};
  line_->FlushInput();
}

}  // namespace echoreq
