// The echo list of the listing and search benchmarks, the door set up to
// show it, and the bytes a caller must receive, written down independently
// of the door's code.
//
// The list is made of fixed words, each given twice by hand: as it stands
// in the list, and as the door's search shows it (lower case with a capital
// at the start of the line and after every blank, apostrophe, hyphen and
// full stop, letters A-Z only). The expected listing is put together from
// the second spellings, cut to 77 bytes, so it cannot share a mistake of the
// door's proper-case code or of its line reader; the screen texts around the
// lines are the door's own texts and colour codes, written out byte by byte.
// For a UTF-8 caller the few code page 437 letters of the list are given
// their UTF-8 bytes by hand as well.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "door_pty.h"
#include "ratios.h"

namespace echoreq::bench {

struct ListWord {
  const char* raw;    // as the list has it (code page 437)
  const char* shown;  // as the search shows it
};

// The rare word of the search benchmark, and one that holds it inside a
// longer word (the search matches only at the start of a word; grep -i
// finds both).
constexpr const char* kRareKeyword = "ZYMURGY";
inline constexpr ListWord kRareWords[] = {{"ZYMURGY", "Zymurgy"}, {"zymurgy's", "Zymurgy'S"}};
inline constexpr ListWord kRareDecoy = {"ENZYMURGY", "Enzymurgy"};

inline constexpr ListWord kTagBases[] = {
    {"AMIGA", "Amiga"},         {"FIDO_SYSOP", "Fido_sysop"}, {"C_ECHO", "C_echo"},
    {"LINUX.GEN", "Linux.Gen"}, {"R50.SYSOP", "R50.Sysop"},   {"HAM-RADIO", "Ham-Radio"},
    {"OS2.PROG", "Os2.Prog"},   {"BBS_ADS", "Bbs_ads"},
};

inline constexpr ListWord kDescriptionWords[] = {
    {"Programming", "Programming"},
    {"in", "In"},
    {"C++", "C++"},
    {"and", "And"},
    {"the", "The"},
    {"AMIGA", "Amiga"},
    {"sysop's", "Sysop'S"},
    {"e-mail", "E-Mail"},
    {"v.2", "V.2"},
    {"BBS", "Bbs"},
    {"FidoNet", "Fidonet"},
    {"echo", "Echo"},
    {"DISCUSSION", "Discussion"},
    {"of", "Of"},
    {"amateur", "Amateur"},
    {"radio", "Radio"},
    {"OS/2", "Os/2"},
    {"MS-DOS", "Ms-Dos"},
    {"Linux", "Linux"},
    {"f\x81r", "F\x81r"},  // fuer, with u-umlaut
    {"\x9a"
     "bersicht",
     "\x9a"
     "bersicht"},  // Uebersicht: the capital umlaut is no letter A-Z
    {"Stra\xe1"
     "e",
     "Stra\xe1"
     "e"},  // Strasse, with sharp s
    {"rock'n'roll", "Rock'N'Roll"},
    {"St.Louis", "St.Louis"},
    {"TCP/IP", "Tcp/ip"},
    {"HAM", "Ham"},
    {"games", "Games"},
    {"AREA", "Area"},
    {"(moderated)", "(moderated)"},
    {"news", "News"},
    {"1990s", "1990s"},
    {"FTN", "Ftn"},
};

// The UTF-8 bytes of the code page 437 letters the list uses.
inline std::string Utf8OfShown(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    switch (static_cast<unsigned char>(c)) {
      case 0x81:  // u with diaeresis, U+00FC
        out += "\xc3\xbc";
        break;
      case 0x9a:  // capital U with diaeresis, U+00DC
        out += "\xc3\x9c";
        break;
      case 0xe1:  // sharp s, U+00DF
        out += "\xc3\x9f";
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x80) throw std::logic_error("a letter without UTF-8");
        out += c;
    }
  }
  return out;
}

constexpr std::size_t kShownWidth = 77;
// Every this many lines one is empty (the search leaves it out).
constexpr int kEmptyEvery = 5000;
// The list holds this many lines with the rare word, and two decoys.
constexpr int kRareLines = 10;

// An echo list of `lines` lines in `path`, and what the door shows of it.
struct EchoList {
  EchoList(const std::string& path, int lines) {
    std::ofstream out(path, std::ios::binary);
    if (!out) throw std::runtime_error("cannot write " + path);
    std::uint32_t seed = 20240601;
    const auto next = [&seed](std::uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    const int rare_every = lines / kRareLines;
    std::string raw, shown;
    for (int n = 1; n <= lines; ++n) {
      raw.clear();
      shown.clear();
      if (n % kEmptyEvery != 7) {
        const ListWord& base = kTagBases[next(static_cast<std::uint32_t>(std::size(kTagBases)))];
        const std::string number = "_" + std::to_string(n);
        raw = base.raw + number;
        shown = base.shown + number;
        raw.resize(20, ' ');
        shown.resize(20, ' ');
        const int words = 3 + static_cast<int>(next(8));
        const bool rare = n % rare_every == rare_every / 2;
        const bool decoy = n == rare_every / 3 || n == lines - rare_every / 3;
        const int rare_at = static_cast<int>(next(static_cast<std::uint32_t>(words)));
        for (int w = 0; w < words; ++w) {
          const ListWord* word =
              &kDescriptionWords[next(static_cast<std::uint32_t>(std::size(kDescriptionWords)))];
          if (w == rare_at && rare) word = &kRareWords[n / rare_every % 2];
          if (w == rare_at && decoy) word = &kRareDecoy;
          if (w > 0) {
            raw += ' ';
            shown += ' ';
          }
          raw += word->raw;
          shown += word->shown;
        }
        const std::string cut = shown.substr(0, kShownWidth) + "\r\n";
        listing += cut;
        if (rare) {
          found += cut;
          ++found_lines;
        }
        if (rare || decoy) grep_found += raw + "\r\n";
      }
      grep_all += raw + "\r\n";
      out << raw << "\r\n";
    }
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
  }

  std::string listing;     // every line but the empty ones, as the door shows them
  std::string found;       // the lines the search for the rare word shows
  int found_lines = 0;     //
  std::string grep_all;    // what grep -i . prints: every line, the CR of an empty one matches
  std::string grep_found;  // what grep -i on the rare word prints
};

// The door's screen texts around the lines of a search, for an ANSI caller.
// The caller pressed Enter on the keyword prompt's input bar (bright cyan on
// blue, the colours before it white on black).
inline std::string SearchHead() {
  const std::string separator = "\x1b[1m\x1b[35m" + std::string(79, '-') + "\x1b[0m\r\n";
  // The input bar's colours undone: the reset that ends the bright
  // foreground leaves the background black already.
  const std::string colours_back = "\x1b[0m\x1b[37m";
  return colours_back + "\r\n" + "\r\n" + separator + "NAME:               DESCRIPTION:\r\n" +
         "\r\n";
}
// After the lines found: the separator and the listing prompt with its
// empty input bar of 20 columns, the cursor back at its start.
inline std::string SearchTail() {
  const std::string separator = "\x1b[1m\x1b[35m" + std::string(79, '-') + "\x1b[0m\r\n";
  return separator + "\x1b[32m" + "Echo name -:- QUIT -:- ENTER to continue: " + "\x1b[0m" +
         "\x1b[1m\x1b[36m\x1b[44m" + std::string(20, ' ') + "\x1b[20D";
}

// A door directory under /tmp (record paths hold 40 characters) with the
// echo list, ECHOREQ.DAT with one network, and a DOOR.SYS for an ANSI
// caller on COM1 (the standard streams, as a BBS host starts the door).
struct ListHome {
  ListHome(const std::string& prefix, int lines)
      : root(NewDoorDirectory(prefix)), list(root + "fido.na"), echo_list(list, lines) {
    WriteOneNetwork(root, list);
    const char* door_sys[] = {"COM1:",    "38400",    "8",    "1",           "N",
                              "Y",        "Y",        "Y",    "Springfield", "JOHN CALLER",
                              "555-0100", "555-0101", "",     "1",           "20",
                              "10",       "01/01/99", "3600", "60",          "GR"};
    std::ofstream drop(root + "DOOR.SYS", std::ios::binary);
    for (const char* entry : door_sys) drop << entry << "\r\n";
  }
  ~ListHome() { std::filesystem::remove_all(root); }

  std::string root;
  std::string list;
  EchoList echo_list;
};

// How the door is started: the caller's character set and the sysop's
// console (a terminal device, or none: headless).
struct DoorStart {
  std::string charset = "cp437";
  std::string console;
};

inline std::vector<std::string> DoorArguments(const ListHome& home, const DoorStart& start) {
  std::vector<std::string> argv = {DoorBinary(), "--home=" + home.root,
                                   "--charset=" + start.charset};
  if (!start.console.empty()) argv.push_back("--console=" + start.console);
  argv.push_back(home.root + "DOOR.SYS");
  return argv;
}

// The door from its start to the keyword prompt of the search, `keyword`
// typed into it (and echoed), everything it sent so far read.
inline void OpenSearch(PtyChild& door, Reader& reader, const std::string& keyword) {
  if (!reader.WaitFor("Exit to BBS")) throw std::runtime_error("no main menu");
  door.Send("2");
  if (!reader.WaitFor("Exit to main menu")) throw std::runtime_error("no network menu");
  door.Send("3");
  if (!reader.WaitFor("KEYWORD/partial word: ")) throw std::runtime_error("no keyword prompt");
  if (!keyword.empty()) {
    door.Send(keyword);
    if (!reader.WaitFor(keyword)) throw std::runtime_error("the keyword was not echoed");
  }
  reader.Settle(50);
}

// The first difference between what came and what was expected, as a
// sentence; empty when they are the same.
inline std::string ByteDifference(const std::string& want, const std::string& got) {
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  if (at == want.size() && at == got.size()) return "";
  const auto show = [](const std::string& bytes, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < bytes.size() && i < from + 40; ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c >= 0x20 && c < 0x7f) {
        out += static_cast<char>(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
      }
    }
    return out;
  };
  const std::size_t from = at > 20 ? at - 20 : 0;
  return std::to_string(got.size()) + " bytes where " + std::to_string(want.size()) +
         " were expected, first different at byte " + std::to_string(at) + ": \"" +
         show(got, from) + "\" where \"" + show(want, from) + "\" was expected";
}

// A reference program on a raw pty, from its start to the last of the
// `want` bytes, checked.
inline double ReferenceOnPty(const std::vector<std::string>& argv, const std::string& want,
                             const CpuPlan& cpus) {
  const auto begin = SteadyClock::now();
  PtyChild child(argv, true, cpus.child);
  Reader reader(child.master);
  std::string got;
  reader.Capture(got, want.size());
  const double seconds = Seconds(SteadyClock::now() - begin).count();
  reader.CaptureRest(got, 50);
  ::waitpid(child.pid, nullptr, 0);
  child.pid = -1;
  if (got != want) throw WrongOutput(argv[0] + " printed " + ByteDifference(want, got));
  return seconds;
}

}  // namespace echoreq::bench
