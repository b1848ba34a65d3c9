// A stored netmail message (one *.msg file, the FTS-0001 layout) as another
// program wrote it: the tosser that put an uplink's answer into the netmail
// directory. Pure code over the file's bytes, so that whatever a tosser
// writes (cut short, garbage, header words filled oddly) is read by rules a
// test can state in a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/ftn_address.h"
#include "platform/clock.h"

namespace echoreq {

// The header's 190 bytes, then the text.
inline constexpr std::size_t kStoredHeaderSize = 190;

struct ReadMessage {
  // Header texts up to their NUL, within their fields (what follows a NUL is
  // whatever the writer left there).
  std::string from_name, to_name, subject, date_time;
  // Header words as they stand. Zones and points are only what the writer
  // put there: some tossers keep date stamps in them.
  std::uint16_t dest_node = 0, orig_node = 0, orig_net = 0, dest_net = 0;
  std::uint16_t dest_zone = 0, orig_zone = 0, dest_point = 0, orig_point = 0;
  std::uint16_t attribute = 0;
  // The text up to its NUL, or to the end of the bytes when there is none.
  std::string text;
  // The text's NUL was there: the writer got to the end of the message.
  bool text_ended = false;
};

// Empty when the bytes end before the header does.
std::optional<ReadMessage> ReadStoredMessage(std::string_view bytes);

// The lines of a message text. A line ends at CR (an LF after it is part of
// the same end) or at a lone LF. A line that starts with the byte 01h is a
// control line (a kludge): its keyword runs to the first ":" or blank, its
// value follows after the ": " or blank.
struct MessageLines {
  std::vector<std::pair<std::string, std::string>> kludges;
  std::vector<std::string> lines;  // the other lines, in order
  // The value of the first control line with `keyword` (exact case).
  const std::string* Kludge(std::string_view keyword) const;
};
MessageLines SplitMessageText(std::string_view text);

// Where a message comes from and goes to. Zones are known only from an INTL
// line; without one, `zones_known` is false and the zones are 0. Points come
// from FMPT and TOPT; without them a message with an INTL line is from and to
// the nodes themselves, and one without takes the header's point words.
struct MessageAddresses {
  FtnAddress from, to;
  bool zones_known = false;
};
// Empty when a part is beyond what an address of the record can hold, or the
// INTL, FMPT or TOPT line cannot be read.
std::optional<MessageAddresses> AddressesOf(const ReadMessage& message, const MessageLines& lines);

// A message's identity as MSGID and REPLY lines write it: the address of its
// origin and 8 hex digits.
struct MessageId {
  FtnAddress address;
  std::uint32_t serial = 0;
  friend bool operator==(const MessageId&, const MessageId&) = default;
};
// "2:280/6 6b2f0665"; a domain after the address ("2:280/6@fidonet") is no
// part of it. Empty for anything else.
std::optional<MessageId> ParseMessageId(std::string_view text);
// The address ("Z:N/F", with ".P" for a point) and the serial in 8 small hex
// digits.
std::string MessageIdText(const MessageId& id);

// The date of a message header: FTS-0001's "05 Mar 95  14:03:09", or the
// SEAdog form "Sun  5 Mar 95 14:03". Two-digit years 80-99 are 1980-1999,
// 00-79 are 2000-2079. Empty for anything else.
std::optional<LocalDateTime> ParseMessageDate(std::string_view text);

}  // namespace echoreq
