#include <string>

#include "platform/clock.h"
#include "protocol/text.h"
#include "terminal/widgets.h"

namespace echoreq {
namespace {

// A line is sent in pieces of at most this many bytes.
constexpr std::size_t kPieceBytes = 4096;

// The single-byte key `k`, upper-cased, when it is one of `accepted`.
bool Accepts(std::string_view accepted, const std::string& k) {
  return k.size() == 1 && accepted.find(k[0]) != std::string_view::npos;
}

// The pause key: waits for a key or `limit` door seconds, then drops what
// was typed, so the key that ends the pause has no other effect.
void PauseDisplay(Output& out, KeyInput& keys, int limit) {
  Clock& clock = out.machine().clock();
  keys.FlushInput();
  const std::int32_t start = DoorSeconds(clock);
  for (;;) {
    if (keys.KeyWaiting()) break;
    std::int32_t now = DoorSeconds(clock);
    if (now < start) now += kDoorSecondsPerDay;  // midnight passed
    if (now - start >= limit) break;
    out.machine().WaitForInput();
  }
  keys.FlushInput();
}

}  // namespace

std::string AskKey(Output& out, KeyInput& keys, std::string_view prompt,
                   std::string_view keys_accepted) {
  const std::string accepted = Upper(std::string(keys_accepted));
  // The prompt in pieces, so that a quick answer cuts it short.
  for (std::size_t at = 0; at < prompt.size(); at += 12) {
    out.PrintText(prompt.substr(at, 12));
    if (keys.KeyWaiting()) {
      const std::string k = Upper(keys.ReadKey());
      if (Accepts(accepted, k)) {
        keys.PurgeOutput();
        return k;
      }
    }
  }
  for (;;) {
    keys.WaitForKey();
    const std::string k = Upper(keys.ReadKey());
    if (Accepts(accepted, k)) {
      keys.PurgeOutput();
      return k;
    }
  }
}

void ShowFile(Output& out, KeyInput& keys, const DoorMessages& messages,
              const DoorSettings& settings, const std::string& path) {
  out.PrintText({});  // the watchdog's look at the clock
  Files& files = out.machine().files();
  if (!files.FileExists(path)) {
    out.PrintLine(messages[message::kMissingFileText]);
    out.machine().clock().DelayTicks(settings[setting::kMissingFileTicks]);
    return;
  }
  out.PrintLine(messages[message::kStopPauseHint]);

  LineReader reader = files.OpenText(path);
  // A key poll runs the sysop-key check, which ends the call on a hang-up or
  // a request to end, so a long read never outlasts the caller.
  reader.SetCheck([&keys] { keys.KeyWaiting(); });
  const int text_rows = settings[setting::kTextRows];
  const std::string& yes = messages[message::kYesKey];
  const std::string& no = messages[message::kNoKey];
  const std::string pause_key = Upper(messages[message::kPauseKey]);
  const std::string stop_key = Upper(messages[message::kStopKey]);
  int rows = 2;
  bool stop = false;
  std::string piece;
  bool line_start = true;
  bool line_ends = true;
  // Every line is sent whole, in pieces as it is read: a picture drawn with
  // cursor codes may hold a whole screen, or several, in one line.
  while (!stop && reader.ReadPiece(piece, kPieceBytes, line_ends)) {
    if (line_start && ++rows == text_rows) {
      rows = 1;
      const std::string answer = AskKey(out, keys, messages[message::kMorePrompt], yes + no + "\r");
      if (answer != "\r") out.PrintText(answer);
      out.PrintText(messages[message::kMoreErase]);
      if (answer == Upper(no)) return;
    }
    line_start = line_ends;
    if (!line_ends) {
      out.PrintText(piece);
      continue;
    }
    out.PrintLine(piece);
    if (keys.KeyWaiting()) {
      const std::string k = Upper(keys.GetKey());
      if (!pause_key.empty() && k == pause_key) {
        PauseDisplay(out, keys, settings[setting::kPauseLimitSeconds]);
      } else if (!stop_key.empty() && k == stop_key) {
        stop = true;
        keys.PurgeOutput();
      }
    }
  }
}

}  // namespace echoreq
