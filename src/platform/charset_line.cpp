#include "platform/charset_line.h"

namespace echoreq {

void CharsetLine::Send(std::string_view bytes) {
  if (charset_ == Charset::kCp437) {
    line_->Send(bytes);
    return;
  }
  std::string encoded;
  encoded.reserve(bytes.size() + bytes.size() / 2);
  encoder_.Encode(bytes, encoded);
  line_->Send(encoded);
}

void CharsetLine::PutBack(std::string_view raw) {
  raw_.append(raw);
}

void CharsetLine::Fill() {
  if (next_ < ready_.size()) return;
  ready_.clear();
  next_ = 0;
  const auto take = [this](std::string_view raw) {
    if (charset_ == Charset::kUtf8) {
      decoder_.Decode(raw, ready_);
    } else {
      ready_.append(raw);
    }
  };
  if (!raw_.empty()) {
    take(raw_);
    raw_.clear();
  }
  while (ready_.empty() && line_->CharsWaiting()) {
    const int byte = line_->Read();
    if (byte < 0) break;
    const char c = static_cast<char>(byte);
    take(std::string_view(&c, 1));
  }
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
  ready_.clear();
  next_ = 0;
  raw_.clear();
  decoder_ = Utf8KeyDecoder{};
  line_->FlushInput();
}

}  // namespace echoreq
