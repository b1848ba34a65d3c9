// Reading the stored messages other programs write: the header as its
// offsets define it, the text's lines and control lines, where a message
// comes from and goes to, its identity and its date.
#include "requests/stored_message.h"

#include <gtest/gtest.h>

#include "requests/answer_fixture.h"

namespace echoreq {
namespace {

using namespace testing_answers;

// Follows a stored message from raw bytes to meaning. ReadStoredMessage takes the header and text
// apart, SplitMessageText divides that text into visible lines and control lines, and AddressesOf
// needs both results, because control lines outrank header words. ParseMessageId and
// ParseMessageDate work on single strings and return an empty optional for anything malformed. The
// fixture's Header supplies defaults, and a test sets just the fields it is about.
TEST(ReadStoredMessage, TakesHeaderTextsToTheirNulAndTheTextToItsEnd) {
  Header h;
  h.from = "Uplink Sysop";
  h.subject = "AreaFix response";
  const auto m = ReadStoredMessage(StoredMessage(h, "+ECHO  Attached\r"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->from_name, "Uplink Sysop");
  EXPECT_EQ(m->to_name, "John Caller");
  EXPECT_EQ(m->subject, "AreaFix response");
  EXPECT_EQ(m->date_time, "24 Dec 26  08:00:00");
  EXPECT_EQ(m->orig_net, 1);
  EXPECT_EQ(m->orig_node, 100);
  EXPECT_EQ(m->dest_net, 3);
  EXPECT_EQ(m->dest_node, 150);
  EXPECT_EQ(m->dest_zone, 21);
  EXPECT_EQ(m->attribute, 0x0101);
  EXPECT_EQ(m->text, "+ECHO  Attached\r");
  EXPECT_TRUE(m->text_ended);

  // A text without its NUL (cut short, or still being written) reads to the end.
  const auto cut = ReadStoredMessage(StoredMessage(h, "+ECHO  Att", false));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->text, "+ECHO  Att");
  EXPECT_FALSE(cut->text_ended);
  // A field filled to its last byte has no NUL: the field's width ends it.
  h.from = std::string(40, 'x');
  // The name field is 36 bytes wide, so 36 of the 40 characters come back and the reader does not
  // run on into the next field.
  EXPECT_EQ(ReadStoredMessage(StoredMessage(h, ""))->from_name, std::string(36, 'x'));
  // Less than a header is no message.
  EXPECT_FALSE(ReadStoredMessage(StoredMessage(h, "").substr(0, 189)));
  // A bare header of 190 bytes, with neither text nor NUL, is enough; one byte less, as above, is
  // refused.
  EXPECT_TRUE(ReadStoredMessage(StoredMessage(h, "", false)));
}

TEST(SplitMessageText, SeparatesControlLinesFromTextAtEveryLineEnd) {
  const MessageLines m = SplitMessageText(
      Kludge("INTL 21:3/150 21:1/100") + "\r" + Kludge("MSGID: 21:1/100 6b2f0672") + "\r\n" +
      Kludge("Via 21:1/100 @2026") + "\n" + " Area   Status\r\r+ECHO\nlast");
  // A CR, an LF and a CR LF pair each end one line. Were the pair counted twice, an empty line
  // would stand before the Area line. The double CR does give an empty line, and the last line is
  // kept though nothing ends it.
  EXPECT_EQ(m.lines, (std::vector<std::string>{" Area   Status", "", "+ECHO", "last"}));
  ASSERT_EQ(m.kludges.size(), 3u);
  // The lookup name carries no colon, even where the line itself has one, as MSGID does. A missing
  // name gives a null pointer, so a caller must check before dereferencing.
  EXPECT_EQ(*m.Kludge("INTL"), "21:3/150 21:1/100");
  EXPECT_EQ(*m.Kludge("MSGID"), "21:1/100 6b2f0672");
  EXPECT_EQ(*m.Kludge("Via"), "21:1/100 @2026");
  EXPECT_EQ(m.Kludge("REPLY"), nullptr);
}

TEST(AddressesOf, TakesZonesAndPointsFromControlLinesWhereThereAreAny) {
  // INTL names the destination first and the origin second. Once it is present, the header's zone
  // and point words are ignored: 0x1234 and 0x4321 yield point 0. Without it the zones stay 0 and
  // zones_known is false, even though the header's zone word says 21. A malformed control line
  // voids the whole result; there is no falling back to the header.
  const struct {
    const char* what;
    Bytes text;
    std::uint16_t orig_zone_word, orig_point_word, dest_point_word;
    std::optional<MessageAddresses> expected;
  } cases[] = {
      {"INTL: the zones, and no point without FMPT or TOPT (hpt keeps date stamps in the words)",
       Lines({Kludge("INTL 21:3/150 21:1/100")}), 0x5a3c, 0x1234, 0x4321,
       MessageAddresses{{21, 1, 100, 0}, {21, 3, 150, 0}, true}},
      {"INTL with TOPT and FMPT",
       Lines({Kludge("INTL 21:3/150 21:1/100"), Kludge("TOPT 2"), Kludge("FMPT 7")}), 0x5a3c,
       0x1234, 0x4321, MessageAddresses{{21, 1, 100, 7}, {21, 3, 150, 2}, true}},
      {"no INTL: nets and nodes from the header, zones unknown, points from the words",
       Lines({"+ECHO  Attached"}), 21, 0, 2,
       MessageAddresses{{0, 1, 100, 0}, {0, 3, 150, 2}, false}},
      {"no INTL, a TOPT over the word", Lines({Kludge("TOPT 3")}), 21, 0, 2,
       MessageAddresses{{0, 1, 100, 0}, {0, 3, 150, 3}, false}},
      {"an INTL that names a point", Lines({Kludge("INTL 21:3/150.2 21:1/100")}), 21, 0, 0,
       std::nullopt},
      {"an INTL of one address", Lines({Kludge("INTL 21:3/150")}), 21, 0, 0, std::nullopt},
      {"an INTL part beyond 32767", Lines({Kludge("INTL 21:3/150 21:40000/100")}), 21, 0, 0,
       std::nullopt},
      {"a TOPT that is no number", Lines({Kludge("INTL 21:3/150 21:1/100"), Kludge("TOPT x")}), 21,
       0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Header h;
    h.orig[0] = c.orig_zone_word;
    h.orig[3] = c.orig_point_word;
    h.dest[3] = c.dest_point_word;
    const auto m = ReadStoredMessage(StoredMessage(h, c.text));
    const auto addresses = AddressesOf(*m, SplitMessageText(m->text));
    // This must stop the test on a mismatch, since the comparisons below dereference both
    // optionals.
    ASSERT_EQ(addresses.has_value(), c.expected.has_value());
    if (!addresses) continue;
    EXPECT_EQ(addresses->from, c.expected->from);
    EXPECT_EQ(addresses->to, c.expected->to);
    EXPECT_EQ(addresses->zones_known, c.expected->zones_known);
  }
  // A header word beyond what a record's address holds, without an INTL.
  Header h;
  // 40000 fits the unsigned 16-bit word but passes the limit of 32767 that the INTL case above
  // also meets. With an empty text, the net can come from nowhere else.
  h.orig[1] = 40000;
  const auto m = ReadStoredMessage(StoredMessage(h, ""));
  EXPECT_FALSE(AddressesOf(*m, SplitMessageText(m->text)));
}

TEST(MessageId, ReadsAddressAndSerialAndWritesThemBack) {
  // The serial must be exactly eight hex digits, in either case; seven, nine or a stray letter
  // fail. The address needs zone, net and node, a domain after @ is dropped, and extra spaces are
  // allowed.
  const struct {
    const char* text;
    std::optional<MessageId> id;
  } cases[] = {
      {"21:3/150 6b2f0665", MessageId{{21, 3, 150, 0}, 0x6b2f0665}},
      {"21:3/150.2 6B2F0665", MessageId{{21, 3, 150, 2}, 0x6b2f0665}},
      {"2:250/1@fidonet 0000abcd", MessageId{{2, 250, 1, 0}, 0xabcd}},
      {"  21:3/150   6b2f0665 ", MessageId{{21, 3, 150, 0}, 0x6b2f0665}},
      {"21:3/150 6b2f066", std::nullopt},
      {"21:3/150 6b2f06650", std::nullopt},
      {"21:3/150 6b2f066g", std::nullopt},
      {"21:3 6b2f0665", std::nullopt},
      {"6b2f0665", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseMessageId(c.text), c.id) << c.text;
  // Writing normalises: the serial is padded to eight lower-case digits, so 0xabcd becomes
  // 0000abcd, and a point of 0 is left out.
  EXPECT_EQ(MessageIdText({{21, 3, 150, 0}, 0xabcd}), "21:3/150 0000abcd");
  EXPECT_EQ(MessageIdText({{21, 3, 150, 2}, 0x6b2f0665}), "21:3/150.2 6b2f0665");
}

TEST(ParseMessageDate, ReadsTheHeaderDatesTossersWrite) {
  // Two layouts are read: day first with seconds, or weekday first without them, where seconds
  // become 0. Two-digit years turn at 80, so 80 is 1980 and 79 is 2079. The day may have one
  // digit, but the hour needs two, and a four-digit year is refused.
  const struct {
    const char* text;
    std::optional<LocalDateTime> when;
  } cases[] = {
      {"05 Mar 95  14:03:09", LocalDateTime{1995, 3, 5, 14, 3, 9}},
      {"26 Dec 26  02:03:17", LocalDateTime{2026, 12, 26, 2, 3, 17}},
      {"Sun  5 Mar 95 14:03", LocalDateTime{1995, 3, 5, 14, 3, 0}},
      {"1 jan 80 00:00:00", LocalDateTime{1980, 1, 1, 0, 0, 0}},
      {"31 Dec 79  23:59:59", LocalDateTime{2079, 12, 31, 23, 59, 59}},
      {"32 Dec 26  02:03:17", std::nullopt},
      {"26 Dez 26  02:03:17", std::nullopt},
      {"26 Dec 26  24:03:17", std::nullopt},
      {"26 Dec 26  2:03:17", std::nullopt},
      {"26 Dec 2026  02:03:17", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto when = ParseMessageDate(c.text);
    ASSERT_EQ(when.has_value(), c.when.has_value()) << c.text;
    if (!when) continue;
    // Tying the six parts compares the full date and time in one check.
    EXPECT_EQ(std::tie(when->year, when->month, when->day, when->hour, when->minute, when->second),
              std::tie(c.when->year, c.when->month, c.when->day, c.when->hour, c.when->minute,
                       c.when->second))
        << c.text;
  }
}

}  // namespace
}  // namespace echoreq
