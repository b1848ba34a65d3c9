// Communications start-up and shutdown: which line is opened, the line mode,
// the status rows and clock it starts, and the door's exit.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "session/session_fixture.h"

namespace echoreq {
namespace {

using Local = LineRequest::Local;
using Stdio = LineRequest::Stdio;
using Serial = LineRequest::Serial;
using Socket = LineRequest::Socket;
using Connect = LineRequest::Connect;
using CommType = Door32Line::CommType;

// One start-up: what the caller's record holds, the --line override, and the request and mode that
// must come of them. The rows are filled by position, so a field added in the middle shifts the
// values after it. The expected mode is -1 for a local call, 1 for a serial line and 0 for
// standard streams, a socket or a connection.
struct LineCase {
  const char* name;
  int port;
  std::int16_t comms_mode;  // 1 when the command line held switches
  DropFileKind kind;
  std::optional<Door32Line> door32;
  LineOverride override_line;
  LineRequest::Kind expected;
  std::int16_t expected_mode;
};

// The command line's handshake, which every serial line gets.
constexpr Handshake kGiven = Handshake::kBoth;

// No single field decides the line. The kind kLocalDefault gives a local call with port 0 and no
// switches, but a serial line once the port is 2 and the switches are there. In a row, {} for the
// override leaves the choice to the caller's record, while {Socket{7}} fills the override's first
// member and wins over what DOOR32 says.
const LineCase kLineCases[] = {
    // A drop file that says "local" comes from a host that runs the door for
    // a remote caller on the standard streams; only no drop file is local.
    {"no drop file is local", 0, 0, DropFileKind::kLocalDefault, {}, {}, Local{}, -1},
    {"port 0: standard streams", 0, 0, DropFileKind::kDorinfo, {}, {}, Stdio{}, 0},
    {"port 0 with switches: standard streams", 0, 1, DropFileKind::kDorinfo, {}, {}, Stdio{}, 0},
    {"no switches: standard streams", 2, 0, DropFileKind::kDoorSys, {}, {}, Stdio{}, 0},
    // The serial device of the port is the machine's to know.
    {"switches: serial device",
     2,
     1,
     DropFileKind::kLocalDefault,
     {},
     {},
     Serial{.device = {}, .port = 2, .handshake = kGiven},
     1},
    {"switches, UART address",
     1016,
     1,
     DropFileKind::kLocalDefault,
     {},
     {},
     Serial{.device = {}, .port = 1016, .handshake = kGiven},
     1},
    {"DOOR32 local: standard streams",
     1,
     0,
     DropFileKind::kDoor32,
     Door32Line{CommType::kLocal, -1},
     {},
     Stdio{},
     0},
    // WWIV: "local" for every caller, and the caller's socket named.
    {"DOOR32 local naming a descriptor: that socket",
     0,
     0,
     DropFileKind::kDoor32,
     Door32Line{CommType::kLocal, 6},
     {},
     Socket{6},
     0},
    {"DOOR32 serial descriptor",
     1,
     0,
     DropFileKind::kDoor32,
     Door32Line{CommType::kSerial, 4},
     {},
     Serial{.device = {}, .port = 1, .descriptor = 4, .handshake = kGiven},
     1},
    {"DOOR32 socket",
     1,
     0,
     DropFileKind::kDoor32,
     Door32Line{CommType::kTelnet, 5},
     {},
     Socket{5},
     0},
    {"DOOR32 socket -1: standard streams",
     1,
     0,
     DropFileKind::kDoor32,
     Door32Line{CommType::kTelnet, -1},
     {},
     Stdio{},
     0},
    {"DOOR32 serial 0: standard streams",
     1,
     0,
     DropFileKind::kDoor32,
     Door32Line{CommType::kSerial, 0},
     {},
     Stdio{},
     0},
    {"DOOR32 comm type unknown: standard streams",
     1,
     0,
     DropFileKind::kDoor32,
     Door32Line{CommType::kOther, 5},
     {},
     Stdio{},
     0},
    {"--line=local over a port", 2, 0, DropFileKind::kDoorSys, {}, {Local{}}, Local{}, -1},
    {"--line=stdio over port 0", 0, 0, DropFileKind::kDoorSys, {}, {Stdio{}}, Stdio{}, 0},
    {"--line=socket:7 over DOOR32",
     1,
     0,
     DropFileKind::kDoor32,
     Door32Line{CommType::kLocal, -1},
     {Socket{7}},
     Socket{7},
     0},
    {"--line=connect:HOST:PORT over DOOR32",
     1,
     0,
     DropFileKind::kDoor32,
     Door32Line{CommType::kTelnet, 5},
     {Connect{"127.0.0.1", 2323}},
     Connect{"127.0.0.1", 2323},
     0},
    // A device the sysop names is driven with the command line's handshake.
    {"--line=DEVICE",
     1,
     0,
     DropFileKind::kDoorSys,
     {},
     {Serial{.device = "/dev/ttyUSB0"}},
     Serial{.device = "/dev/ttyUSB0", .handshake = kGiven},
     1},
};

class LineChoiceTest : public SessionFixture {};

// Runs the whole table, with a new machine and session per row so that the open count and the last
// request belong to that row alone. The ASSERT lines leave the test function, so a row that fails
// there hides the rows after it; the EXPECT lines let the loop go on.
TEST(LineChoice, LineFollowsDropFileSwitchesAndOverride) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    SimMachine sim;
    Session call(sim);
    CallerRecord who = StandardCaller();
    who.Port = c.port;
    who.CommsMode = c.comms_mode;
    who.Kind = c.kind;
    who.Door32 = c.door32;
    // The --line=DEVICE row sets no handshake in its override, yet expects this one in the
    // request. It has to travel from the caller's record through LineSettingsOf.
    who.Handshake = kGiven;
    who.Irq = 7;
    ASSERT_FALSE(EndsCall([&] {
      call.OpenCommunications(StandardMessages(who, true), StandardSettings(),
                              LineSettingsOf(who, c.override_line));
    }));
    // One open means the first choice was taken. A fallback would show as a second request, as in
    // the test with refused descriptors below.
    ASSERT_EQ(sim.line_opens, 1);
    EXPECT_EQ(sim.last_line_request.kind, c.expected);
    EXPECT_EQ(call.CommsMode(), c.expected_mode);
    // Mode and LocalMode() must agree with the line that was opened. The carrier watch is checked
    // just for the rows that are not local, since a local call gets no simulated line to watch.
    const bool local = std::holds_alternative<Local>(c.expected);
    EXPECT_EQ(call.LocalMode(), local);
    if (!local) EXPECT_TRUE(sim.sim_line().CarrierWatch());
  }
}

// The three values are, in order, the line, the telnet option and the forced emulation. Leaving
// the first and last empty shows that the option reaches the request even when the line itself
// comes from the caller's record.
TEST_F(LineChoiceTest, TelnetOptionReachesTheRequest) {
  ASSERT_TRUE(Open(LineOverride{std::nullopt, true, std::nullopt}));
  EXPECT_TRUE(machine.last_line_request.telnet);
}

// The simulated machine, except that a line naming a descriptor cannot be
// opened: the descriptor is not open in the door, or is of another kind.
class RefusedDescriptorMachine final : public Machine {
 public:
  // The devices are those of the wrapped SimMachine, so time, keys and files behave as in the
  // other tests. The screen is not forwarded: machine.video() is the one inherited from Machine,
  // and that is where a session built on this machine draws its status rows.
  Clock& clock() override { return sim.clock(); }
  LocalKeyboard& keyboard() override { return sim.keyboard(); }
  Files& files() override { return sim.files(); }
  Processes& processes() override { return sim.processes(); }
  Shell& shell() override { return sim.shell(); }
  std::unique_ptr<Line> OpenLine(const LineRequest& request) override {
    // Recorded before the refusal, so a failed try counts as well. The test relies on this when it
    // expects two requests, the refused one and then the standard streams.
    requests.push_back(request);
    const auto* serial = std::get_if<Serial>(&request.kind);
    // A serial request is refused just when it carries a descriptor of 0 or more; one with a
    // negative descriptor goes on to the simulated machine, as do the standard streams. Without
    // that, the fallback under test could not succeed.
    if ((serial && serial->descriptor >= 0) || std::holds_alternative<Socket>(request.kind))
      throw DoorError(error::kDeviceUnavailable, "not open");
    return sim.OpenLine(request);
  }
  std::vector<std::string> Environment() override { return {}; }
  std::string ProgramPath() override { return "/door/echoreq"; }
  void WaitForInput() override { sim.WaitForInput(); }
  void Present() override {}
  void ReportToSysop(std::string_view text) override { sim.ReportToSysop(text); }

  SimMachine sim;
  std::vector<LineRequest> requests;
};

// A descriptor that came from the drop file may turn out to be useless, and the start-up then goes
// on with the standard streams. One named by --line is an order: its failure leaves
// OpenCommunications as a DoorError, with no second try.
TEST(LineChoice, Door32DescriptorThatCannotBeOpenedMeansTheStandardStreams) {
  struct Case {
    const char* name;
    Door32Line door32;
    LineOverride override_line;
    bool opened;  // false: the failure ends the start-up
  };
  const Case cases[] = {
      {"DOOR32 socket", {CommType::kTelnet, 5}, {}, true},
      {"DOOR32 serial descriptor", {CommType::kSerial, 4}, {}, true},
      // Synchronet and Mystic write such files for doors on the standard
      // streams, with a handle the door does not have.
      {"DOOR32 local naming a descriptor", {CommType::kLocal, 6}, {}, true},
      {"--line=socket:7 must be one", {CommType::kLocal, -1}, {Socket{7}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefusedDescriptorMachine machine;
    Session call(machine);
    CallerRecord who = StandardCaller();
    who.Kind = DropFileKind::kDoor32;
    who.Door32 = c.door32;
    if (!c.opened) {
      EXPECT_THROW(call.OpenCommunications(StandardMessages(who, true), StandardSettings(),
                                           LineSettingsOf(who, c.override_line)),
                   DoorError);
      continue;
    }
    ASSERT_FALSE(EndsCall([&] {
      call.OpenCommunications(StandardMessages(who, true), StandardSettings(),
                              LineSettingsOf(who, c.override_line));
    }));
    // The first request is the descriptor, the second the standard streams. The call then counts
    // as remote with mode 0, so the status row shows the same speed field as a caller without
    // switches.
    ASSERT_EQ(machine.requests.size(), 2u);
    EXPECT_EQ(machine.requests[1].kind, LineRequest::Kind{Stdio{}});
    EXPECT_EQ(call.CommsMode(), 0);
    EXPECT_FALSE(call.LocalMode());
    EXPECT_EQ(machine.video().RowText(25).substr(41, 14), "38400 (Fossil)");
  }
}

class StartUpTest : public SessionFixture {};

// Looks at the two status rows after start-up for the three forms of the speed field: with the
// suffix when there were no switches, plain with switches, and the local text. The expected texts
// are padded to 14 characters, the width of the field, so leftovers from a longer text would be
// noticed.
TEST_F(StartUpTest, StatusRowsShowCallerSpeedAndMinutes) {
  struct Case {
    int port;
    std::int16_t comms_mode;
    const char* speed_field;
  };
  const Case cases[] = {
      {1, 0, "38400 (Fossil)"}, {1, 1, "38400         "}, {0, 0, "Local Mode    "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed_field);
    SimMachine sim;
    Session call(sim);
    CallerRecord who = StandardCaller();
    who.Port = c.port;
    who.CommsMode = c.comms_mode;
    // Port 0 by itself leads to the standard streams, as the line table shows. The kind must also
    // say that there was no drop file before the call is local.
    if (c.port == 0) who.Kind = DropFileKind::kLocalDefault;  // the sysop's own call
    const DoorMessages texts = StandardMessages(who, true);
    call.OpenCommunications(texts, StandardSettings(), LineSettingsOf(who));
    const std::string row25 = sim.video().RowText(25);
    EXPECT_EQ(row25.substr(1, 8), "Jane Doe");
    EXPECT_EQ(row25.substr(41, 14), c.speed_field);
    // RowText counts from 0, so index 71 is column 72. The nine characters of " 60 min. " then run
    // exactly to column 80.
    EXPECT_EQ(row25.substr(71), " 60 min. ");
    EXPECT_EQ(sim.video().RowText(24), texts[message::kStatusKeysLine]);
    EXPECT_EQ(sim.video().At(25, 1).attribute, 27);
    EXPECT_EQ(sim.video().At(24, 80).attribute, 27);
    // The copy keeps its suffix; the start-up's table is left alone.
    EXPECT_EQ(texts[message::kCallerSpeedText], "38400");
  }
}

TEST_F(StartUpTest, ClockStartsOneSecondInAndEmulationFollowsItsCode) {
  caller.MinutesLeft = 10;
  // Without the terminal query, which takes its own fraction of a second.
  ASSERT_TRUE(Open(LineOverride{.charset = Charset::kCp437}));
  // Ten minutes are 600 seconds, and the clock starts with one of them already used, which leaves
  // 599.
  EXPECT_EQ(session.TimeLeft(), 599);

  // Without a forced emulation, an empty code, 0 and -1 mean ASCII, 1 means ANSI, and 2 and 3 mean
  // AVATAR. A forced one wins in both directions: it takes colour from code 2 and gives it to code
  // 0.
  struct Case {
    const char* code;
    std::optional<Emulation> forced;
    Emulation emulation;
  };
  constexpr auto kAscii = Emulation::kAscii, kAnsi = Emulation::kAnsi, kAvatar = Emulation::kAvatar;
  const Case cases[] = {{"1", {}, kAnsi},      {"2", {}, kAvatar}, {"3", {}, kAvatar},
                        {"", {}, kAscii},      {"0", {}, kAscii},  {"-1", {}, kAscii},
                        {"2", kAscii, kAscii}, {"0", kAnsi, kAnsi}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    SimMachine sim;
    Session call(sim);
    CallerRecord who = StandardCaller();
    who.Terminal = TerminalOfCode(c.code);
    call.OpenCommunications(StandardMessages(who, true), StandardSettings(),
                            LineSettingsOf(who, LineOverride{std::nullopt, false, c.forced}));
    EXPECT_EQ(call.out().emulation(), c.emulation);
  }
}

TEST_F(StartUpTest, HugeMinutesTextDoesNotWrapTheClock) {
  // The largest 32-bit value. Turned into seconds in 32 bits, 2147483647 x 60 would wrap to -60
  // and the call would be out of time at once, so the product needs a wider type or a limit.
  caller.MinutesLeft = 2147483647;
  ASSERT_TRUE(Open());
  EXPECT_GT(session.TimeLeft(), 0);
}

class CloseTest : public SessionFixture {};

// CloseCommunications does not return to its caller; EndsCall reports that as true. The sent bytes
// are cleared first, so the comparison covers what closing sends and nothing from the start-up.
// Row 25 is compared whole: 28 blanks, 21 characters of text and 31 blanks make 80.
TEST_F(CloseTest, ResetsColoursShowsReturningAndClosesTheLine) {
  ASSERT_TRUE(Open());
  line().ClearSent();
  EXPECT_TRUE(EndsCall([&] { session.CloseCommunications(); }));
  EXPECT_EQ(line().Sent(), "\x1b[0m");
  EXPECT_TRUE(line().Closed());
  EXPECT_EQ(Row(25), std::string(28, ' ') + "  Returning to BBS..." + std::string(31, ' '));

  // A second call (the watchdog while closing) only ends the program.
  line().ClearSent();
  EXPECT_TRUE(EndsCall([&] { session.CloseCommunications(); }));
  EXPECT_EQ(line().Sent(), "");
}

// A caller without colour must not see escape sequences, so closing sends nothing, but the line is
// still closed.
TEST_F(CloseTest, AsciiCallerGetsNoColourReset) {
  caller.Terminal = TerminalOfCode("0");
  ASSERT_TRUE(Open());
  line().ClearSent();
  EXPECT_TRUE(EndsCall([&] { session.CloseCommunications(); }));
  EXPECT_EQ(line().Sent(), "");
  EXPECT_TRUE(line().Closed());
}

// With no remote line there is nobody to send a colour reset to. The screen is wiped instead,
// status rows 24 and 25 included, and the cursor goes home to row 1, column 1.
TEST_F(CloseTest, LocalModeClearsTheScreenInstead) {
  caller.Port = 0;
  caller.Kind = DropFileKind::kLocalDefault;
  ASSERT_TRUE(Open());
  EXPECT_TRUE(EndsCall([&] { session.CloseCommunications(); }));
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
  EXPECT_EQ(machine.video().CursorRow(), 1);
  EXPECT_EQ(machine.video().CursorColumn(), 1);
  EXPECT_FALSE(line().Closed());  // the simulated line was never handed out
}

TEST_F(CloseTest, HostTerminationEndsTheCallAtTheNextCheck) {
  ASSERT_TRUE(Open());
  // The key is due five seconds later. If GetKey missed the request to terminate, it would have a
  // key to return, and EndsCall would report false.
  machine.keyboard().Type("x", "", 5 * kSecond);
  machine.terminate_requested = true;
  EXPECT_TRUE(EndsCall([&] { session.GetKey(); }));
  EXPECT_TRUE(line().Closed());
  EXPECT_NE(Row(25).find("Returning to BBS"), std::string::npos);
}

}  // namespace
}  // namespace echoreq
