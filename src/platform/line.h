// The caller's line as the door's serial driver sees it. Backends: no line
// (local mode), the standard streams a BBS host hands a native door, a serial
// device, a socket (handed over, or connected by the door itself), and the
// simulated line of the tests. An optional telnet layer sits on any of them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace echoreq {

class Line {
 public:
  virtual ~Line() = default;
  // Every byte in order. A line may hold bytes back and send them in larger
  // blocks (see Flush). Never blocks for good: when the caller is gone or the
  // line is stuck, the rest is given up.
  virtual void Send(std::string_view bytes) = 0;
  // True when a received byte can be read.
  virtual bool CharsWaiting() = 0;
  // The next received byte 0-255, or -1 when none waits.
  virtual int Read() = 0;
  // True once the caller is gone (DCD low, hang-up, end of file, error).
  virtual bool CarrierLost() = 0;
  // True once the line already knows the caller is gone (a send that failed
  // or gave up, a hang-up signalled); unlike CarrierLost it asks the system
  // nothing, so it may be checked after every output.
  virtual bool CarrierLostKnown() const { return false; }
  // false drops DTR (hang-up), true raises it again.
  virtual void SetDtr(bool raised) = 0;
  // Received bytes not yet read are discarded.
  virtual void FlushInput() = 0;
  // Output queued for the caller but not yet sent is dropped.
  virtual void PurgeOutput() = 0;
  // Sends what the line holds back for the caller. A line that buffers its
  // output is flushed before every wait (key wait, pause) and by Close.
  virtual void Flush() {}
  // While the carrier is down, sending gives up at once.
  virtual void SetCarrierWatch(bool on) = 0;
  // Sends what is held back (giving a caller that takes nothing a short
  // while only) and leaves the line as it was found.
  virtual void Close() = 0;
  // The descriptor a key wait polls for input, or -1 (no line, simulated).
  virtual int PollDescriptor() const { return -1; }
  // True for every backend but "no line".
  virtual bool IsOpen() const { return true; }
};

// What the communications start-up asks the machine to open.
struct LineRequest {
  enum class Kind {
    kNone,          // local mode
    kStdio,         // the standard streams the host handed over (FOSSIL mode)
    kSerialDevice,  // a serial device (direct mode)
    kSocket,        // an open socket descriptor
    kConnect,       // a TCP connection the door opens to host:host_port
  };
  Kind kind = Kind::kNone;
  int port = 0;         // the drop file's port number (1 = COM1, or a UART address)
  std::string device;   // kSerialDevice: a device path; empty: the device of `port`
  int descriptor = -1;  // kSocket, or a DOOR32.SYS serial descriptor
  int handshake = 2;    // 0 none, 1 XON/XOFF, 2 CTS/RTS, 3 both
  int irq = 0;          // kept for the record; Linux needs none
  std::string host;     // kConnect: a name or an address
  int host_port = 0;    // kConnect: 1-65535
  bool telnet = false;  // the line carries raw telnet
};

// Local mode: opens nothing; every operation does nothing.
std::unique_ptr<Line> MakeNoLine();

}  // namespace echoreq
