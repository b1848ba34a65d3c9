/*
 * Turns the bytes of a stored netmail message into typed values and reads the texts found inside
 * them. ReadStoredMessage cuts the bytes into header fields and text, SplitMessageText sorts that
 * text into control lines and ordinary ones, and AddressesOf needs both results to settle sender
 * and receiver. ParseMessageId, MessageIdText and ParseMessageDate stand apart, each working on a
 * single value. No state is shared; the parsers that can fail return an empty optional.
 */
#include "requests/stored_message.h"

#include <array>
#include <cstdio>

#include "protocol/text.h"

namespace echoreq {
namespace {

struct Field {
  std::size_t at, width;
};
// Offsets count from the header's first byte. The four texts lie back to back, so the date ends at
// byte 163.
constexpr Field kFromName{0, 36}, kToName{36, 36}, kSubject{72, 72}, kDateTime{144, 20};
// Destination comes before origin for nodes, zones and points, but after it for the nets. Word
// reads the named byte and the next, so the last one reaches byte 187, inside the 190 that
// ReadStoredMessage insists on.
constexpr std::size_t kDestNodeAt = 166, kOrigNodeAt = 168, kOrigNetAt = 172, kDestNetAt = 174,
                      kDestZoneAt = 176, kOrigZoneAt = 178, kDestPointAt = 180, kOrigPointAt = 182,
                      kAttributeAt = 186;

constexpr char kKludgeByte = '\x01';

std::string HeaderText(std::string_view bytes, Field field) {
  const std::string_view raw = bytes.substr(field.at, field.width);
  // Without a NUL, find gives npos and substr takes the whole field.
  return std::string(raw.substr(0, raw.find('\0')));
}

std::uint16_t Word(std::string_view bytes, std::size_t at) {
  // Low byte first: 18h 01h gives 0118h, 280. The casts keep bytes from 80h up from becoming
  // negative and spilling ones into the high half. The caller must make sure that at + 1 is inside
  // the bytes.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal number of at most `most` digits, the whole text.
std::optional<int> Number(std::string_view text, std::size_t most) {
  // The cap on length also keeps value from overflowing: the largest cap used here is 5, so 99999
  // at most.
  if (text.empty() || text.size() > most) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The words of a text, split at blanks.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ') ++at;
    // Blanks at the end of the text leave at equal to start, which would add an empty word. The
    // words are views, so the text must outlive them.
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// "Z:N/F" with the domain, if any, split off.
std::optional<FtnAddress> AddressWithoutDomain(std::string_view text) {
  return FtnAddress::Parse(text.substr(0, text.find('@')));
}

// The pointer must not be null. "40000" passes as five digits but is refused for not fitting the
// address's 16-bit point.
std::optional<std::int16_t> PointOf(const std::string* value) {
  const auto words = Words(*value);
  if (words.size() != 1) return std::nullopt;
  const auto point = Number(words[0], 5);
  if (!point || *point > 32767) return std::nullopt;
  return static_cast<std::int16_t>(*point);
}

// Larger words would turn negative in the signed fields of an address: 65535 would become -1.
bool FitsRecord(std::uint16_t word) {
  return word <= 32767;
}

}  // namespace

std::optional<ReadMessage> ReadStoredMessage(std::string_view bytes) {
  // This one check makes every fixed offset below valid. Exactly 190 bytes pass and give an empty
  // text with text_ended false.
  if (bytes.size() < kStoredHeaderSize) return std::nullopt;
  ReadMessage m;
  m.from_name = HeaderText(bytes, kFromName);
  m.to_name = HeaderText(bytes, kToName);
  m.subject = HeaderText(bytes, kSubject);
  m.date_time = HeaderText(bytes, kDateTime);
  m.dest_node = Word(bytes, kDestNodeAt);
  m.orig_node = Word(bytes, kOrigNodeAt);
  m.orig_net = Word(bytes, kOrigNetAt);
  m.dest_net = Word(bytes, kDestNetAt);
  m.dest_zone = Word(bytes, kDestZoneAt);
  m.orig_zone = Word(bytes, kOrigZoneAt);
  m.dest_point = Word(bytes, kDestPointAt);
  m.orig_point = Word(bytes, kOrigPointAt);
  m.attribute = Word(bytes, kAttributeAt);
  const std::string_view text = bytes.substr(kStoredHeaderSize);
  const auto end = text.find('\0');
  m.text_ended = end != std::string_view::npos;
  m.text = std::string(text.substr(0, end));
  return m;
}

const std::string* MessageLines::Kludge(std::string_view keyword) const {
  // The first match wins when a keyword is repeated. The pointer leads into kludges and lasts only
  // as long as that vector is left unchanged.
  for (const auto& [name, value] : kludges) {
    if (name == keyword) return &value;
  }
  return nullptr;
}

MessageLines SplitMessageText(std::string_view text) {
  MessageLines result;
  std::size_t at = 0;
  while (at < text.size()) {
    // Empty lines are kept, but a break at the very end adds none: "a\r\rb\r" gives "a", "" and
    // "b".
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string_view line = text.substr(at, end - at);
    // The line is already cut, so stepping onto the LF only makes CR LF count as one end.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    at = end + 1;
    if (!line.empty() && line[0] == kKludgeByte) {
      std::string_view rest = line.substr(1);
      // "MSGID: 2:280/6 6b2f0665" stops at the colon, "INTL 2:280/6 2:280/1" at the blank, before
      // the colons of its addresses.
      const auto stop = rest.find_first_of(": ");
      std::string keyword(rest.substr(0, stop));
      std::string_view value =
          stop == std::string_view::npos ? std::string_view() : rest.substr(stop);
      // Only the colon that ended the keyword goes; later ones belong to the value.
      if (!value.empty() && value[0] == ':') value.remove_prefix(1);
      result.kludges.emplace_back(std::move(keyword), Trim(value));
    } else {
      result.lines.emplace_back(line);
    }
  }
  return result;
}

std::optional<MessageAddresses> AddressesOf(const ReadMessage& message, const MessageLines& lines) {
  MessageAddresses addresses;
  const std::string* intl = lines.Kludge("INTL");
  if (intl != nullptr) {
    const auto words = Words(*intl);
    if (words.size() != 2) return std::nullopt;
    const auto to = AddressWithoutDomain(words[0]);
    const auto from = AddressWithoutDomain(words[1]);
    // INTL names the destination first and nodes only; points have their own lines, read below.
    if (!to || !from || to->point != 0 || from->point != 0) return std::nullopt;
    addresses.to = *to;
    addresses.from = *from;
    addresses.zones_known = true;
  } else {
    // All six words are checked before the casts below. The header's zone words are not consulted.
    for (std::uint16_t word : {message.orig_net, message.orig_node, message.dest_net,
                               message.dest_node, message.orig_point, message.dest_point}) {
      if (!FitsRecord(word)) return std::nullopt;
    }
    addresses.from = {0, static_cast<std::int16_t>(message.orig_net),
                      static_cast<std::int16_t>(message.orig_node),
                      static_cast<std::int16_t>(message.orig_point)};
    addresses.to = {0, static_cast<std::int16_t>(message.dest_net),
                    static_cast<std::int16_t>(message.dest_node),
                    static_cast<std::int16_t>(message.dest_point)};
  }
  // This comes after both branches, so FMPT and TOPT replace the header's points as well as the
  // zeros an INTL line leaves.
  if (const std::string* fmpt = lines.Kludge("FMPT")) {
    const auto point = PointOf(fmpt);
    if (!point) return std::nullopt;
    addresses.from.point = *point;
  }
  if (const std::string* topt = lines.Kludge("TOPT")) {
    const auto point = PointOf(topt);
    if (!point) return std::nullopt;
    addresses.to.point = *point;
  }
  return addresses;
}

std::optional<MessageId> ParseMessageId(std::string_view text) {
  const auto words = Words(text);
  // Exactly 8 digits of 4 bits fill the 32-bit serial, so the shifts below lose nothing.
  if (words.size() != 2 || words[1].size() != 8) return std::nullopt;
  const auto address = AddressWithoutDomain(words[0]);
  if (!address) return std::nullopt;
  std::uint32_t serial = 0;
  for (char c : words[1]) {
    int digit;
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    // "0000001a" reaches 1, then 1 * 16 + 10 = 26.
    serial = serial << 4 | static_cast<std::uint32_t>(digit);
  }
  return MessageId{*address, serial};
}

std::string MessageIdText(const MessageId& id) {
  char serial[16];
  // The zero padding keeps the 8 digits ParseMessageId demands: 26 becomes "0000001a".
  std::snprintf(serial, sizeof serial, "%08x", id.serial);
  const std::string address =
      id.address.point > 0 ? id.address.ZoneNetNodePoint() : id.address.ZoneNetNode();
  return address + " " + serial;
}

std::optional<LocalDateTime> ParseMessageDate(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  // Words swallows runs of blanks, so the double blank before the time does not matter.
  auto words = Words(text);
  // SEAdog's form starts with the day of the week.
  if (words.size() == 5 && words[0].size() == 3 && !IsDigit(words[0][0]))
    words.erase(words.begin());
  if (words.size() != 4) return std::nullopt;
  LocalDateTime when;
  const auto day = Number(words[0], 2);
  const auto year = Number(words[2], 2);
  if (!day || !year || *day < 1 || *day > 31) return std::nullopt;
  when.day = *day;
  when.year = *year < 80 ? 2000 + *year : 1900 + *year;
  const std::string month = Lower(words[1]);
  // 0 marks a month not found and is refused after the loop.
  when.month = 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (month == kMonths[i]) when.month = static_cast<int>(i) + 1;
  }
  if (when.month == 0) return std::nullopt;
  // HH:MM or HH:MM:SS.
  const std::string_view time = words[3];
  // The length must be settled first: the substr calls and the colon checks below index into the
  // text by position.
  if (time.size() != 5 && time.size() != 8) return std::nullopt;
  const auto hour = Number(time.substr(0, 2), 2);
  const auto minute = Number(time.substr(3, 2), 2);
  const auto second = time.size() == 8 ? Number(time.substr(6, 2), 2) : std::optional<int>(0);
  if (time[2] != ':' || (time.size() == 8 && time[5] != ':') || !hour || !minute || !second ||
      *hour > 23 || *minute > 59 || *second > 59)
    return std::nullopt;
  when.hour = *hour;
  when.minute = *minute;
  when.second = *second;
  return when;
}

}  // namespace echoreq
