// Run-time failures and the end of the program.
//
// A failure anywhere after start-up is a DoorError carrying the door's error
// number (the classic BASIC run-time numbers the error log uses) and the
// source line where it was raised. The end of the program is a DoorExit that
// unwinds to main, which restores the console and returns 0.
#pragma once

#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace echoreq {

// Error numbers of the failures the door can meet.
namespace error {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kDivisionByZero = 11;
inline constexpr int kOutOfStringSpace = 14;  // a text outgrew its storage
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace error

class DoorError : public std::runtime_error {
 public:
  DoorError(int number, const std::string& what,
            std::source_location where = std::source_location::current())
      : std::runtime_error(what), number_(number), line_(where.line()) {}
  int number() const { return number_; }
  std::uint32_t line() const { return line_; }

 private:
  int number_;
  std::uint32_t line_;
};

// The door's error number for a failed system call: ENOENT is 53 on a file
// and 76 on a directory, ENOTDIR 76, EACCES/EPERM/EROFS 70, ENOSPC/EDQUOT 61, EIO 57,
// EEXIST 58, EMFILE/ENFILE 67, ENAMETOOLONG 64, ENOMEM 7; anything else 75.
int ErrorNumberForErrno(int err, bool on_directory = false);

// Throws a DoorError for errno `err`; `what` names the operation and file.
[[noreturn]] void RaiseErrno(int err, const std::string& what, bool on_directory = false,
                             std::source_location where = std::source_location::current());

// The end of the program: thrown by the door's exit, caught only in main.
struct DoorExit {};

// A stop before the line is open (a start-up banner that ends the door, a
// drop file that cannot be read). The text has been shown on the local
// screen; main also writes `report` to standard error, so that a door run
// without a console leaves a trace, and returns 0.
struct StartupStop {
  std::string report;
};

}  // namespace echoreq
