// The caller's character set: code page 437 out as UTF-8, UTF-8 keys back
// in.
#include "protocol/charset.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace echoreq {
namespace {

// Code page 437's glyphs as Unicode code points, from the code page's
// published table (01h-1Fh and 7Fh as the PC shows them).
constexpr char32_t kLowGlyphs[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
};
constexpr char32_t kDeleteGlyph = 0x2302;
constexpr char32_t kHighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// UTF-8 of a code point, written out here from the encoding's rules.
std::string Utf8(char32_t c) {
  std::string s;
  const auto put = [&s](char32_t byte) { s.push_back(static_cast<char>(byte)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | c >> 6);
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | c >> 12);
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | c >> 18);
    put(0x80 | (c >> 12 & 0x3F));
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  }
  return s;
}

std::string Encoded(std::string_view cp437) {
  Utf8Encoder encoder;
  std::string out;
  encoder.Encode(cp437, out);
  return out;
}

std::string Decoded(const std::vector<std::string>& reads) {
  Utf8KeyDecoder decoder;
  std::string out;
  for (const std::string& read : reads) decoder.Decode(read, out);
  return out;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(Utf8Encoder, EveryByteOfText) {
  // Codes that stay as they are, whatever follows them.
  const std::string codes = Bytes({0x00, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x16, 0x19, 0x1B});
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    std::string expected;
    if (codes.find(static_cast<char>(b)) != std::string::npos || (b >= 0x20 && b < 0x7F)) {
      expected = byte;
    } else if (b < 0x20) {
      expected = Utf8(kLowGlyphs[b]);
    } else if (b == 0x7F) {
      expected = Utf8(kDeleteGlyph);
    } else {
      expected = Utf8(kHighGlyphs[b - 0x80]);
    }
    EXPECT_EQ(Encoded(byte), expected);
    EXPECT_LE(expected.size(), 3u);  // the room the translation makes for a byte
  }
}

TEST(Utf8Encoder, CodesAndTheirParametersPassAsTheyAre) {
  const std::string bar = Utf8(0x2502), line = Utf8(0x2500), block = Utf8(0x2588);
  const struct {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"ANSI colour, then a box character", "\x1b[1;33m\xb3", "\x1b[1;33m" + bar},
      {"ANSI cursor move with its digits", "\x1b[12;40H\xc4", "\x1b[12;40H" + line},
      {"ESC without [ is followed by text",
       "\x1b"
       "7\xc4",
       "\x1b"
       "7" +
           line},
      {"AVATAR attribute with blink", Bytes({0x16, 0x01, 0x8F, 0xC4}),
       Bytes({0x16, 0x01, 0x8F}) + line},
      {"AVATAR go-to", Bytes({0x16, 0x08, 0x05, 0x10, 'X'}), Bytes({0x16, 0x08, 0x05, 0x10}) + "X"},
      {"AVATAR repeat of a glyph and its count", Bytes({0x19, 0xC4, 0x10, 0xB3}),
       Bytes({0x19, 0xC4, 0x10}) + bar},
      {"AVATAR fill area", Bytes({0x16, 0x0D, 0x1F, 0xDB, 0x03, 0x04, 0xDB}),
       Bytes({0x16, 0x0D, 0x1F, 0xDB, 0x03, 0x04}) + block},
      {"AVATAR insert mode, then a command", Bytes({0x16, 0x09, 0x01, 0x9F, 0xB3}),
       Bytes({0x16, 0x09, 0x01, 0x9F}) + bar},
      {"AVATAR pattern, its bytes and count", Bytes({0x16, 0x19, 0x02, 0xC4, 0xB3, 0x03, 0xDB}),
       Bytes({0x16, 0x19, 0x02, 0xC4, 0xB3, 0x03}) + block},
      {"AVATAR empty pattern keeps its count", Bytes({0x16, 0x19, 0x00, 0xC4, 0xB3}),
       Bytes({0x16, 0x19, 0x00, 0xC4}) + bar},
      {"AVATAR unknown command is text", Bytes({0x16, 0xB3}), Bytes({0x16}) + bar},
      {"ANSI music to its end", "\x1b[MFcde\x0e\x0e", "\x1b[MFcde\x0e" + Utf8(0x266B)},
      {"ESC [ M without F is text after it", "\x1b[Mx\xb3", "\x1b[Mx" + bar},
  };
  for (const auto& c : cases) EXPECT_EQ(Encoded(c.in), c.out) << c.what;

  // A code split between two sends is read as one.
  Utf8Encoder encoder;
  std::string out;
  encoder.Encode("\x1b[1", out);
  encoder.Encode(";33m\xb3", out);
  encoder.Encode(Bytes({0x16}), out);
  encoder.Encode(Bytes({0x01, 0xB3, 0xB3}), out);
  EXPECT_EQ(out, "\x1b[1;33m" + bar + Bytes({0x16, 0x01, 0xB3}) + bar);
}

// What one byte of text becomes for a UTF-8 caller (as EveryByteOfText has
// it).
std::string Utf8OfTextByte(int b) {
  const std::string codes = Bytes({0x00, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0x0D});
  if (codes.find(static_cast<char>(b)) != std::string::npos || (b >= 0x20 && b < 0x7F))
    return std::string(1, static_cast<char>(b));
  if (b < 0x20) return Utf8(kLowGlyphs[b]);
  if (b == 0x7F) return Utf8(kDeleteGlyph);
  return Utf8(kHighGlyphs[b - 0x80]);
}

// Long texts of whole codes among text bytes of every value, translated
// whole, a byte at a time and in pieces: the codes pass as they are, every text byte
// becomes its own UTF-8.
TEST(Utf8Encoder, LongTextsTranslateByteForByte) {
  const std::vector<std::string> codes = {"\x1b[1;33m",
                                          "\x1b[2J",
                                          Bytes({0x16, 0x01, 0x8F}),
                                          Bytes({0x16, 0x08, 0x05, 0x10}),
                                          Bytes({0x19, 0xC4, 0x10}),
                                          Bytes({0x16, 0x19, 0x02, 0xC4, 0xB3, 0x03}),
                                          "\x1b[MFcde\x0e",
                                          Bytes({0x16, 0x07})};
  std::mt19937 random(22);
  for (int round = 0; round < 300; ++round) {
    std::string text, want;
    const std::size_t length = round % 10 == 0 ? 9000 : 500;  // some of many blocks
    while (text.size() < length) {
      const auto what = random() % 8;
      if (what == 0) {
        const std::string& code = codes[random() % codes.size()];
        text += code;
        want += code;
        continue;
      }
      // Mostly plain ASCII, as lists are; now and then any other byte but
      // those that begin a code.
      int b =
          what < 6 ? static_cast<int>(0x20 + random() % 0x5F) : static_cast<int>(random() % 256);
      if (b == 0x1B || b == 0x16 || b == 0x19) b = 'x';
      text += static_cast<char>(b);
      want += Utf8OfTextByte(b);
    }
    ASSERT_EQ(Encoded(text), want) << round;
    Utf8Encoder by_bytes;
    std::string one_at_a_time;
    for (const char c : text) by_bytes.Encode(std::string_view(&c, 1), one_at_a_time);
    ASSERT_EQ(one_at_a_time, want) << round;
    // Pieces of 1 to 40 bytes, as the door's texts are: the last few bytes
    // of a piece are looked at with some before them.
    Utf8Encoder by_pieces;
    std::string in_pieces;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t piece = 1 + random() % 40;
      by_pieces.Encode(std::string_view(text).substr(at, piece), in_pieces);
      at += piece;
    }
    ASSERT_EQ(in_pieces, want) << round;
    // The same pieces through Translate, whose room is used again each time.
    Utf8Encoder translating;
    std::string room, translated;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t piece = 1 + random() % 40;
      translated += translating.Translate(std::string_view(text).substr(at, piece), room);
      at += piece;
    }
    ASSERT_EQ(translated, want) << round;
  }
}

TEST(Utf8Encoder, TranslateHandsBackATextThatNeedsNoChangeAsItIs) {
  Utf8Encoder encoder;
  std::string room;
  const std::string plain = "  ABC.DEF        A line of a list, as most are\r\n";
  EXPECT_EQ(encoder.Translate(plain, room).data(), plain.data());
  // One byte that changes, or a code, and the text goes through the room.
  const std::string letter = "Caf" + Bytes({0x82}) + "\r\n";
  EXPECT_EQ(encoder.Translate(letter, room), "Caf\xc3\xa9\r\n");
  const std::string coloured = "\x1b[1;33mYellow";
  EXPECT_EQ(encoder.Translate(coloured, room), coloured);
  EXPECT_EQ(encoder.Translate(coloured, room).data(), room.data());
  // A code cut at the end of one text goes on in the next.
  EXPECT_EQ(encoder.Translate("\x1b[1", room), "\x1b[1");
  EXPECT_EQ(encoder.Translate(";33m" + Bytes({0xB3}), room), ";33m\xe2\x94\x82");
}

TEST(Utf8KeyDecoder, KeysComeBackAsCodePage437) {
  const struct {
    const char* what;
    std::vector<std::string> reads;
    std::string keys;
  } cases[] = {
      {"plain keys and a cursor key", {"ab\r\x1b[A\x7f"}, "ab\r\x1b[A\x7f"},
      {"accented letter", {Utf8(0x00E9)}, Bytes({0x82})},
      {"box character", {Utf8(0x2500)}, Bytes({0xC4})},
      {"no-break space", {Utf8(0x00A0)}, Bytes({0xFF})},
      {"split across reads", {"\xe2", "\x94", "\x80x"}, Bytes({0xC4}) + "x"},
      {"a character without a glyph is dropped", {"a" + Utf8(0x20AC) + "b"}, "ab"},
      {"four-byte character without a glyph", {Utf8(0x1F600) + "z"}, "z"},
      {"control-range glyph is no key", {Utf8(0x263A) + Utf8(0x2302)}, ""},
      {"lone continuation bytes", {"\x80\xbfq"}, "q"},
      {"cut off by a plain key", {"\xc3", "a"}, "a"},
      {"cut off by another lead", {"\xe2\x94" + Utf8(0x00E9)}, Bytes({0x82})},
      {"overlong forms", {"\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf."}, "."},
      {"surrogate", {"\xed\xa0\x80!"}, "!"},
      {"beyond the last code point", {"\xf4\x90\x80\x80\xf5\xff?"}, "?"},
      {"unfinished at the end stays for the next read", {"\xe2\x94"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Decoded(c.reads), c.keys) << c.what;
}

TEST(Utf8KeyDecoder, EveryGlyphTypedComesBackAsItsByte) {
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;  // DEL, the Backspace key
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(Decoded({Encoded(byte)}), byte) << b;
  }
}

// A UTF-8 caller's keys through a host that passes them on untranslated to
// a door set to code page 437; each read is a batch of bytes the line holds,
// after which it holds no more.
std::string Cp437Keys(const std::vector<std::string>& reads) {
  Cp437KeyDecoder decoder;
  std::string out;
  for (const std::string& read : reads) {
    decoder.Decode(read, out);
    decoder.Release(out);
  }
  return out;
}

TEST(Cp437KeyDecoder, Utf8SequencesBecomeTheirCodePage437Bytes) {
  const struct {
    const char* what;
    std::vector<std::string> reads;
    std::string keys;
  } cases[] = {
      {"plain keys and a cursor key", {"ab\r\x1b[A\x7f"}, "ab\r\x1b[A\x7f"},
      {"accented letter", {"caf" + Utf8(0x00E9)}, "caf" + Bytes({0x82})},
      {"three bytes", {Utf8(0x2500)}, Bytes({0xC4})},
      {"no-break space", {Utf8(0x00A0)}, Bytes({0xFF})},
      // Code page 437 keys pass as they are.
      {"high bytes that are no UTF-8",
       {Bytes({0x82, 0xC4, 0x41, 0xFF})},
       Bytes({0x82, 0xC4, 0x41, 0xFF})},
      {"a character without a glyph", {Utf8(0x20AC) + "b"}, Utf8(0x20AC) + "b"},
      {"four bytes without a glyph", {Utf8(0x1F600)}, Utf8(0x1F600)},
      {"a lead byte that nothing follows", {"\xc3"}, "\xc3"},
      {"a sequence cut off by a plain key", {"\xe2\x94q"}, "\xe2\x94q"},
      {"cut off by another sequence", {"\xe2" + Utf8(0x00E9)}, "\xe2" + Bytes({0x82})},
      {"overlong form", {"\xc0\xaf\xe0\x80\xaf"}, "\xc0\xaf\xe0\x80\xaf"},
      {"surrogate", {"\xed\xa0\x80"}, "\xed\xa0\x80"},
      {"beyond the last code point", {"\xf4\x90\x80\x80"}, "\xf4\x90\x80\x80"},
      {"held bytes given back, then the next read afresh", {"\xc3", "\xa9"}, "\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437Keys(c.reads), c.keys) << c.what;

  // A sequence split across reads while more bytes are on their way.
  Cp437KeyDecoder decoder;
  std::string out;
  decoder.Decode("x\xe2\x94", out);
  EXPECT_EQ(out, "x");
  decoder.Decode("\x80", out);
  EXPECT_EQ(out, "x" + Bytes({0xC4}));
}

TEST(Cp437KeyDecoder, EveryGlyphTypedInUtf8ComesBackAsItsByte) {
  for (int b = 0x80; b < 0x100; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(Cp437Keys({Encoded(byte)}), byte) << b;
  }
}

}  // namespace
}  // namespace echoreq
