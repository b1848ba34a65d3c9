// Stored messages as a tosser writes them into the netmail directory, built
// from the FTS-0001 layout's offsets (not from the door's reader): a 190-byte
// header, then the text and its NUL. Header texts end in a NUL followed by
// whatever the writer's memory held (crashmail leaves garbage there), which a
// reader must not take for text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace echoreq::testing_answers {

using Bytes = std::string;

// The byte 01h of a control line, then the keyword and its value: kept apart
// so that no hex escape can swallow the keyword's first letter.
inline Bytes Kludge(const Bytes& keyword_and_value) {
  return Bytes(1, static_cast<char>(0x01)) + keyword_and_value;
}

// Message text lines, each ended by a CR alone.
inline Bytes Lines(std::initializer_list<Bytes> lines) {
  Bytes text;
  for (const Bytes& line : lines) text += line + '\r';
  return text;
}

struct Header {
  Bytes from = "AreaFix";
  Bytes to = "John Caller";
  Bytes subject = "AreaFix response";
  Bytes date = "24 Dec 26  08:00:00";
  // zone, net, node, point of each end as the header's words hold them
  std::uint16_t orig[4] = {21, 1, 100, 0};
  std::uint16_t dest[4] = {21, 3, 150, 0};
  std::uint16_t attribute = 0x0101;
};

inline void PutWord(Bytes& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// A header text: the text, a NUL, then bytes that are no text.
inline void PutText(Bytes& bytes, std::size_t at, std::size_t width, const Bytes& text) {
  Bytes value = text + '\0';
  for (std::size_t i = value.size(); i < width; ++i) value += static_cast<char>(0x80 + i % 64);
  bytes.replace(at, width, value.substr(0, width));
}

// The whole file: header, text, and the NUL unless `ended` is false.
inline Bytes StoredMessage(const Header& h, const Bytes& text, bool ended = true) {
  Bytes m(190, '\0');
  PutText(m, 0, 36, h.from);
  PutText(m, 36, 36, h.to);
  PutText(m, 72, 72, h.subject);
  PutText(m, 144, 20, h.date);
  PutWord(m, 166, h.dest[2]);
  PutWord(m, 168, h.orig[2]);
  PutWord(m, 172, h.orig[1]);
  PutWord(m, 174, h.dest[1]);
  PutWord(m, 176, h.dest[0]);
  PutWord(m, 178, h.orig[0]);
  PutWord(m, 180, h.dest[3]);
  PutWord(m, 182, h.orig[3]);
  PutWord(m, 186, h.attribute);
  m += text;
  if (ended) m += '\0';
  return m;
}

}  // namespace echoreq::testing_answers
