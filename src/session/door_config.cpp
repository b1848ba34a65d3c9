/*
 * Fills the tables the door's screens and terminal layer work from: colour strings, messages and
 * settings. BuildDoorConfiguration makes the colour strings first, because many messages are
 * joined from them; without colour they stay empty and the same joins give plain text. It also
 * changes the caller's name in the record before copying it into the messages. StatusKeysLine lays
 * the tags into fixed columns of the key line, and BuildSeparatorLine works from finished colour
 * strings.
 */
#include "session/door_config.h"

#include "protocol/text.h"
#include "terminal/output.h"

namespace echoreq {
namespace {

constexpr char kEsc = 27;
// A std::string, so that it can be joined with literals by +. It is constructed at start-up, so
// code that runs while another file's globals are being constructed must not rely on it.
const std::string kCrLf = "\r\n";
constexpr std::size_t kKeyLineLength = 80;

std::string Csi(std::string_view rest) {
  // The byte is made a string first, since kEsc + "[" would be pointer arithmetic. Csi("31m")
  // gives ESC, "[" and "31m", five bytes.
  return std::string(1, kEsc) + "[" + std::string(rest);
}

ColourStrings BuildColourStrings() {
  ColourStrings c;
  c.ColourReset = Csi("0m");
  c.ColourBlink = Csi("5m");
  c.ColourReverse = Csi("7m");
  c.ColourBold = Csi("1m");
  c.CursorDown = Csi("1B");
  c.CursorUp = Csi("1A");
  c.CursorSave = Csi("s");
  c.CursorRestore = Csi("u");
  c.ClearToEol = Csi("K");
  c.FgBlack = Csi("30m");
  c.FgRed = Csi("31m");
  c.FgGreen = Csi("32m");
  c.FgYellow = Csi("33m");
  c.FgBlue = Csi("34m");
  c.FgMagenta = Csi("35m");
  c.FgCyan = Csi("36m");
  c.FgWhite = Csi("37m");
  return c;
}

// The emulation tag of the key line, 7 characters; empty for no tag.
std::string EmulationTag(std::optional<Emulation> emulation) {
  // The empty text tells StatusKeysLine to leave the blanks standing.
  if (!emulation) return {};
  // The shorter tags are padded in front, so that their closing brackets share one column.
  switch (*emulation) {
    case Emulation::kAscii:
      return "(ASCII)";
    case Emulation::kAnsi:
      return " (ANSI)";
    case Emulation::kAvatar:
      break;
  }
  return "  (AVT)";
}

// The environment tag of the key line, 6 characters, by multitasker code.
std::string EnvironmentTag(int multitasker) {
  // Codes outside 1 to 5 count as plain DOS. Each text must keep its 6 characters to fill its
  // columns exactly.
  switch (multitasker) {
    case 1:
      return " (WIN)";
    case 2:
      return "  (DV)";
    case 3:
      return "(DDOS)";
    case 4:
      return " (PCM)";
    case 5:
      return "(OS/2)";
    default:
      return " (DOS)";
  }
}

}  // namespace

std::string StatusKeysLine(std::optional<Emulation> emulation_tag, int multitasker) {
  std::string line = " ALT: H/Hangup  X/Xit to BBS  -/- time  +/+ time";
  // Padding comes before the tags because replace throws when its position lies past the end, and
  // the text alone is shorter than 65 characters.
  line.resize(kKeyLineLength, ' ');
  const std::string emulation = EmulationTag(emulation_tag);
  // As many characters go out as come in, so the line stays at 80. The 7-character tag covers
  // indexes 65 to 71 and leaves 72 blank before the environment tag.
  if (!emulation.empty()) line.replace(65, emulation.size(), emulation);  // columns 66-72
  const std::string environment = EnvironmentTag(multitasker);
  line.replace(73, environment.size(), environment);  // columns 74-79
  return line;
}

DoorConfiguration BuildDoorConfiguration(CallerRecord& caller, int multitasker) {
  DoorConfiguration config;
  // This must precede the messages, which copy the strings when they are joined and would not
  // follow a later change.
  if (caller.Terminal.colour) config.colours = BuildColourStrings();
  const ColourStrings& c = config.colours;

  // Done before the messages are filled, so that the greeting, the name message and the caller's
  // record all hold the same spelling.
  caller.UserName = ProperCase(caller.UserName);

  DoorMessages& m = config.messages;
  m[message::kChatEnterText] =
      c.ColourReset + "\f" + kCrLf + kCrLf + c.ColourBold + "Sysop Chat Mode Entered...";
  // The blank after \xfe ends the escape; without it the "E" of ESC would be read as another hex
  // digit.
  m[message::kChatHintText] = "\xfe ESC to End Chat Mode" + kCrLf;
  m[message::kChatHelloText] = kCrLf + "Hello " + caller.UserName + ", this is the Sysop." + kCrLf;
  m[message::kChatSysopColour] = c.FgCyan;
  m[message::kChatUserColour] = c.FgMagenta;
  m[message::kChatExitText] =
      c.FgGreen + kCrLf + kCrLf + "Sysop Chat Mode Ended.  Type the letter  R." + kCrLf;
  m[message::kIdleWarningText] =
      c.FgRed + kCrLf + kCrLf + "**** Warning - User inactivity timeout in 30 seconds.";
  m[message::kIdleHangupText] =
      c.FgRed + kCrLf + "**** User inactivity timeout, Hanging Up..." + c.ColourReset;
  m[message::kErrorPrefix] = "ERROR: ";
  m[message::kStopPauseHint] = c.ColourReset + "\f" + "Press S to Stop or P to Pause" + kCrLf;
  m[message::kPauseHint] = c.ColourReset + "\f" + "Press P to Pause" + kCrLf;
  m[message::kPauseKey] = "P";
  m[message::kStopKey] = "S";
  m[message::kHangingUpText] = " Hanging Up...";
  m[message::kNoCarrierText] = "No Carrier, Communication Lost.";
  m[message::kMissingFileText] = kCrLf + kCrLf + "Data file not found." + kCrLf;
  m[message::kReturningText] = "  Returning to BBS...";
  m[message::kExceededTag] = "Exceeded  ";
  m[message::kTimeUpText] =
      c.FgRed + kCrLf + kCrLf + "**** Time Limit Exceeded. Call Back Tomorrow ****" + kCrLf + kCrLf;
  m[message::kMorePrompt] = c.ColourBold + c.FgGreen + "More " + c.FgYellow + "Y" + c.FgGreen +
                            "/" + c.FgYellow + "N" + c.FgGreen + " ? ";
  m[message::kYesKey] = "Y";
  m[message::kNoKey] = "N";
  // The prompt above shows 11 characters, "More Y/N ? ", as colour strings take no place on the
  // screen; the 12 backspaces go one further. A change to the prompt's length needs a matching
  // change here.
  m[message::kMoreErase] = c.ColourReset + std::string(12, '\b');
  // Message 24 gets its tags once message 34 exists (below).
  m[message::kPausedTag] = " Paused   ";
  m[message::kShellNoticeText] = kCrLf + c.FgRed + "The Sysop has shelled to DOS...";
  m[message::kShellBannerText] =
      c.ColourReset + "Sysop DOS Shell Function:" + kCrLf + kCrLf + "Type EXIT to return to door";
  m[message::kShellBackText] =
      c.ColourBold + c.FgGreen + kCrLf + "The Sysop has Returned from DOS, Thanks for Waiting!";
  m[message::kLowTimeText] =
      c.FgRed + kCrLf + "**** Warning: Less than 2 minutes remaining this call." + kCrLf;
  m[message::kCallerNameText] = caller.UserName;
  m[message::kCallerLocationText] = caller.Location;
  m[message::kCallerSpeedText] = caller.SpeedText;
  m[message::kCallerPortText] = std::to_string(caller.Port);
  m[message::kCallerEmulationText] = caller.Terminal.code;
  // The minutes become text here, so this message keeps the value from start-up even if the
  // record's count changes later.
  m[message::kCallerMinutesText] = std::to_string(caller.MinutesLeft);
  m[message::kLocalModeTag] = "Local Mode";
  m[message::kMinutesSuffix] = " min. ";
  // The tag is passed, not the emulation: a code such as "1 " has an emulation but no tag, and its
  // columns stay blank.
  m[message::kStatusKeysLine] = StatusKeysLine(caller.Terminal.tag, multitasker);

  DoorSettings& s = config.settings;
  s[setting::kHangupDtrTicks] = 55;
  s[setting::kPauseLimitSeconds] = 15;
  s[setting::kIdleLimitSeconds] = 120;
  s[setting::kNoCarrierTicks] = 18;
  s[setting::kMissingFileTicks] = 72;
  s[setting::kTextRows] = 23;
  s[setting::kCarrierWatch] = 1;
  // Background times 16 plus foreground, 27 in all.
  s[setting::kStatusAttribute] = 1 * 16 + 11;  // light cyan on blue
  s[setting::kClockShown] = 1;
  s[setting::kSpare10] = 0;
  s[setting::kShellRow] = 5;
  s[setting::kSysopExitKey] = 1;
  s[setting::kLowTimeSeconds] = 120;
  s[setting::kTimeKeys] = 1;
  s[setting::kSpare15] = 0;
  s[setting::kChatBusy] = 1;
  s[setting::kStatusLine] = 1;
  s[setting::kStatusSpeedColumn] = 42;
  s[setting::kLocalAvatar] = 1;
  s[setting::kIdleRelease] = 1;
  return config;
}

std::string BuildSeparatorLine(const ColourStrings& colours) {
  // On an 80-column screen 79 dashes leave the last column free, so the row does not wrap by
  // itself.
  return colours.ColourBold + colours.FgMagenta + std::string(79, '-') + colours.ColourReset;
}

}  // namespace echoreq
