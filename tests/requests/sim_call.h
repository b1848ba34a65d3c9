// One call on the simulated machine: a caller (or the sysop at the console),
// a home directory of real files with ECHOREQ.DAT built from the record's
// byte offsets, the session opened on the simulated line, and the dialogue
// run with the error trap around it as start-up runs it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/sim_machine.h"
#include "requests/service.h"
#include "session/caller.h"
#include "session/door.h"
#include "session/door_config.h"
#include "session/error_trap.h"
#include "session/session.h"

namespace echoreq {

// One network as the test writes it into ECHOREQ.DAT.
struct TestNetwork {
  std::string name = "Fidonet";
  std::int16_t user_security = 10;
  std::int16_t sysop_security = 100;
  std::uint8_t allowance = 5;
  std::string listing;  // full path of the echo list
  std::string netmail;  // netmail directory with its trailing "/"
  std::string password = "SECRET";
  std::int16_t uplink[4] = {2, 280, 5, 0};
  std::int16_t own[4] = {2, 280, 6, 0};
  std::int16_t attribute = 896;
};

inline void PutInt(std::string& bytes, std::size_t at, std::int16_t v) {
  bytes[at] = static_cast<char>(static_cast<std::uint16_t>(v) & 0xFF);
  bytes[at + 1] = static_cast<char>(static_cast<std::uint16_t>(v) >> 8);
}

inline void PutText(std::string& bytes, std::size_t at, std::size_t width, const std::string& v) {
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = i < v.size() ? v[i] : ' ';
}

// The 225 bytes of a record, field by field at the file's offsets.
inline std::string RecordBytes(const TestNetwork& n) {
  std::string b(225, ' ');
  for (int i = 0; i < 4; ++i) PutInt(b, static_cast<std::size_t>(2 * i), n.uplink[i]);
  for (int i = 0; i < 4; ++i) PutInt(b, static_cast<std::size_t>(8 + 2 * i), n.own[i]);
  PutText(b, 16, 35, n.password);
  PutText(b, 51, 40, n.listing);
  PutInt(b, 91, n.attribute);
  PutInt(b, 93, n.sysop_security);
  PutText(b, 95, 40, n.name);
  PutText(b, 135, 40, n.netmail);
  PutInt(b, 175, n.user_security);
  b[177] = static_cast<char>(n.allowance);
  return b;
}

class SimCall {
 public:
  // `emulation` is the drop file's code ("0", "1", "2"); `local` runs the
  // call with no line, the sysop at the console.
  explicit SimCall(std::string_view emulation, std::int64_t security = 10, bool local = false) {
    char pattern[] = "/tmp/echoreq-call-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    root = pattern;
    home = root + "/";
    caller.UserName = "JANE DOE";
    caller.Location = "Springfield";
    caller.SpeedText = "38400";
    caller.Port = local ? 0 : 1;
    caller.Terminal = TerminalOfCode(emulation);
    caller.MinutesLeft = 60;
    caller.SecurityLevel = security;
    caller.CommsMode = 0;
    // Local mode is the sysop's own call, without a drop file.
    caller.Kind = local ? DropFileKind::kLocalDefault : DropFileKind::kDoorSys;
    caller.DropFileRead = true;
  }
  ~SimCall() { std::filesystem::remove_all(root); }

  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream file(home + name, std::ios::binary);
    file << bytes;
  }
  std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  void WriteRecords(const std::vector<TestNetwork>& networks) {
    std::string bytes;
    for (const auto& n : networks) bytes += RecordBytes(n);
    WriteFile("ECHOREQ.DAT", bytes);
  }
  // A network whose list and netmail directory live in the home directory.
  TestNetwork Network(const std::string& name, const std::string& list_file = "fido.lst") {
    TestNetwork n;
    n.name = name;
    n.listing = home + list_file;
    n.netmail = home + "netmail/";
    std::filesystem::create_directories(home + "netmail");
    return n;
  }
  std::uint8_t StoredAllowance(int record) {
    const std::string bytes = ReadFile(home + "ECHOREQ.DAT");
    return static_cast<std::uint8_t>(bytes.at(static_cast<std::size_t>(record - 1) * 225 + 177));
  }
  // Message files in the netmail directory, by name.
  std::vector<std::string> Netmail() {
    std::vector<std::string> names;
    if (!std::filesystem::exists(home + "netmail")) return names;
    for (const auto& entry : std::filesystem::directory_iterator(home + "netmail")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Message(const std::string& name) { return ReadFile(home + "netmail/" + name); }

  // The caller's bytes, after the door has sent `wait_for`.
  void Caller(std::string bytes, std::string wait_for = {}) {
    machine.sim_line().Script(std::move(bytes), std::move(wait_for), 1);
  }

  // Runs the call to its end; true when it ended through the door's exit.
  bool Run() {
    DoorConfiguration config = BuildDoorConfiguration(caller, 0);
    session = std::make_unique<Session>(machine);
    session->OpenCommunications(config.messages, config.settings, LineSettingsOf(caller));
    door = std::make_unique<Door>(
        Door{machine, *session, caller, config.colours, home, BuildSeparatorLine(config.colours)});
    try {
      try {
        StartService(*door);
      } catch (const DoorError& failure) {
        ErrorReport(*door, failure);
      }
    } catch (const DoorExit&) {
      return true;
    }
    return false;
  }

  const std::string& Sent() { return machine.sim_line().Sent(); }
  int Count(const std::string& text) {
    int n = 0;
    const std::string& sent = Sent();
    for (auto at = sent.find(text); at != std::string::npos; at = sent.find(text, at + 1)) ++n;
    return n;
  }

  std::string root, home;
  SimMachine machine;
  CallerRecord caller;
  std::unique_ptr<Session> session;
  std::unique_ptr<Door> door;
};

}  // namespace echoreq
