// The telnet layer between the caller's raw connection and the door. Any
// bytes, cut into pieces anywhere, decode to no more data bytes than came in
// and to the same data however they were cut; encoding then decoding gives
// back what was sent, apart from the CR pairs a client may send. The answers
// are the same however the bytes were cut, and never more than one per
// negotiation received.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace echoreq;
  if (size == 0) return 0;
  const std::size_t cut = data[0] % size;
  const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string whole, whole_replies;
  TelnetFilter one;
  one.Opening();
  one.Decode(raw, whole, whole_replies);
  if (whole.size() > raw.size()) std::abort();
  if (whole_replies.size() % 3 != 0 || whole_replies.size() > raw.size()) std::abort();

  std::string pieces, piece_replies;
  TelnetFilter two;
  two.Opening();
  const std::size_t split = std::min(cut, raw.size());
  two.Decode(raw.substr(0, split), pieces, piece_replies);
  two.Decode(raw.substr(split), pieces, piece_replies);
  if (pieces != whole || piece_replies != whole_replies) std::abort();

  // What the door sends, read back by a decoder: every byte survives when
  // no CR is involved.
  if (raw.find('\r') == std::string_view::npos) {
    std::string sent, back, replies;
    TelnetEncode(raw, sent);
    TelnetFilter three;
    three.Decode(sent, back, replies);
    if (back != raw) std::abort();
  }
  return 0;
}
