// The local keyboard as the BIOS presents it; its keys are BiosKeys
// (protocol/key_codes.h). BiosReadKey answers the character
// code, or minus the scan code when the character code is 0, and 0 when no
// key waits.
#pragma once

#include "protocol/key_codes.h"

namespace echoreq {

class LocalKeyboard {
 public:
  virtual ~LocalKeyboard() = default;
  // Takes one key: 0 when none waits, else BiosKey::Code().
  virtual int BiosReadKey() = 0;
  // True when a key waits; the key stays in the buffer.
  virtual bool BiosKeyWaiting() = 0;
  // True while ALT is held: on a console, while the next waiting key is an
  // ALT combination.
  virtual bool AltHeld() = 0;
  // Drops every waiting key.
  void Flush() {
    while (BiosKeyWaiting()) BiosReadKey();
  }
};

}  // namespace echoreq
