// The caller's line as the door's serial driver sees it. Backends: no line
// (local mode), the standard streams a BBS host hands a native door, a serial
// device, a socket (handed over, or connected by the door itself), and the
// simulated line of the tests. An optional telnet layer sits on any of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace echoreq {

// What a line knows of the time from a byte sent to the caller to his
// answer.
struct RoundTrip {
  enum class State {
    kUnknown,   // the line cannot tell (the standard streams, a serial line)
    kPending,   // it tells once the caller's first answer comes (telnet)
    kMeasured,  // it took `milliseconds`
  };
  State state = State::kUnknown;
  int milliseconds = 0;
};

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
  // The round trip to the caller and back, as far as the line has seen it.
  virtual RoundTrip RoundTripTime() const { return {}; }
};

// How a serial line holds back the far end when the door cannot keep up.
enum class Handshake : std::uint8_t {
  kNone = 0,
  kXonXoff = 1,  // XON/XOFF both ways
  kRtsCts = 2,   // CTS/RTS
  kBoth = 3,     // XON/XOFF and CTS/RTS
};

// What the communications start-up asks the machine to open: one kind of
// line, and whether it carries raw telnet.
struct LineRequest {
  // Local mode: no line.
  struct Local {
    bool operator==(const Local&) const = default;
  };
  // The standard streams the host handed over (FOSSIL mode).
  struct Stdio {
    bool operator==(const Stdio&) const = default;
  };
  // A serial device (direct mode): the open descriptor when there is one,
  // else the device path, else the device of the drop file's port.
  struct Serial {
    std::string device;
    int port = 0;  // 1 = COM1, or a UART address
    int descriptor = -1;
    Handshake handshake = Handshake::kRtsCts;
    bool operator==(const Serial&) const = default;
  };
  // An open socket descriptor.
  struct Socket {
    int descriptor = -1;
    bool operator==(const Socket&) const = default;
  };
  // A TCP connection the door opens itself.
  struct Connect {
    std::string host;  // a name or an address
    int port = 0;      // 1-65535
    bool operator==(const Connect&) const = default;
  };
  using Kind = std::variant<Local, Stdio, Serial, Socket, Connect>;

  Kind kind;
  bool telnet = false;  // the line carries raw telnet
};

// Local mode: opens nothing; every operation does nothing.
std::unique_ptr<Line> MakeNoLine();

}  // namespace echoreq
