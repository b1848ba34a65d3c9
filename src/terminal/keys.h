// Key input as the terminal layer's editors and displays use it. A key is a
// text of one byte (from the line, or an ordinary local key) or two bytes,
// NUL and the scan code (an extended local key); the empty text is no key.
// The session implements it, with the watchdog and the sysop's hot keys.
#pragma once

#include <string>

namespace echoreq {

namespace key {
inline const std::string kUp{'\0', 'H'};
inline const std::string kDown{'\0', 'P'};
inline const std::string kRight{'\0', 'M'};
inline const std::string kLeft{'\0', 'K'};
inline const std::string kHome{'\0', 'G'};
inline const std::string kEnd{'\0', 'O'};
inline const std::string kDelete{'\0', 'S'};
inline const std::string kEscape{'\x1b'};
}  // namespace key

// The key text of a local keyboard code as BiosReadKey gives it: above 0 an
// ordinary character, below 0 an extended key's scan code, 0 no key.
inline std::string LocalKeyText(int code) {
  if (code > 0) return std::string(1, static_cast<char>(code));
  if (code < 0) return std::string{'\0', static_cast<char>(-code)};
  return {};
}

class KeyInput {
 public:
  virtual ~KeyInput() = default;
  // Nonzero when a key waits on either side (runs the sysop-key poll first).
  virtual bool KeyWaiting() = 0;
  // One key without waiting, local keyboard first; empty when none.
  virtual std::string ReadKey() = 0;
  // Waits for a key under the session watchdog; never empty.
  virtual std::string GetKey() = 0;
  // Returns when a key waits on either side (inactivity limit, watchdog).
  virtual void WaitForKey() = 0;
  // Throws away every key waiting on the line and the local keyboard.
  virtual void FlushInput() = 0;
  // Drops output queued for the line but not yet sent (FOSSIL mode only).
  virtual void PurgeOutput() = 0;
};

}  // namespace echoreq
