// Netmail for the uplink's AreaFix robot (a request) or for the local sysop
// (a notice when a network's allowance is used up): one FTS-0001 stored
// message of 590 bytes per file in the network's netmail directory, then the
// mailer's rescan semaphore.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/network_record.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace echoreq {

enum class NetmailKind { kRequest, kSysopNotice };

inline constexpr std::size_t kStoredMessageSize = 590;

// The mailer's directory from the FD variable (the first of the first 99
// environment entries named FD; a shorter entry than 2 characters ends the
// search), trimmed, with a trailing separator; empty when there is none.
std::string FindMailerDirectory(const std::vector<std::string>& environment);

// The 590 bytes of one message. A request with a `msgid` ("2:280/6
// 6b2f0665") carries it as its first control line, MSGID, which the uplink's
// AreaFix may name in its answer (REPLY).
std::array<std::uint8_t, kStoredMessageSize> BuildStoredMessage(
    NetmailKind kind, const NetworkRecord& record, std::string_view user_name,
    std::string_view echo_name, const LocalDateTime& now, std::string_view msgid = {});

// Thrown by WriteNetmailFor before anything is written when the netmail
// directory has no message number left: it holds 32767.msg, or a tosser's
// high-water mark of 32767, and messages are numbered above both. Its own
// kind of DoorError, so that a request can be refused without ending the
// call. `directory` is the netmail directory.
class NoMessageNumberLeft : public DoorError {
 public:
  NoMessageNumberLeft(std::string directory,
                      std::source_location where = std::source_location::current());
  const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
};

// Writes the message for `record` under a free number in its netmail
// directory (RecordPathIn: a relative one in the home directory `home`), and
// clears what killed doors left there (asking `processes` whether their
// makers still run). Returns the path of the message written. The rescan is
// the caller's next step (SignalRescan): a message that was written counts
// as sent whether or not the semaphore can be made.
std::string WriteNetmailFor(Files& files, Processes& processes, Clock& clock,
                            const std::string& home, const NetworkRecord& record, NetmailKind kind,
                            std::string_view user_name, std::string_view echo_name,
                            std::string_view msgid = {});

// The netmail directory of `record` as the door writes into it: its path
// taken from the home directory `home` when relative (RecordPathIn), found
// whatever its letter case, with its trailing "/".
std::string NetmailDirectoryOf(Files& files, const std::string& home, const NetworkRecord& record);

// The number of a message file name ("12.msg", "12.MSG"), or 0 for any other
// name.
int MessageNumberOf(std::string_view name);

// The caller's name as a message carries it in its From field (the first 35
// characters), which is the name an AreaFix answers to.
std::string NameAsSent(std::string_view user_name);

// The number the next message in `directory` takes (one above the highest
// message there and above a tosser's high-water mark in 1.msg), or 0 when
// none is left below 32768. A DoorError when the directory cannot be read.
int NextMessageNumber(Files& files, const std::string& directory);

// Makes mailer_directory + "FDRESCAN.NOW" hold "X" CR LF, when the mailer
// directory is longer than 2 characters. The directory is often a spool
// that others write too: a link there is never followed and nothing but a
// regular file of the door's own is emptied (Files::OpenOwnEmptied). A
// semaphore another user made is left as it is, for it already asks for
// the rescan; anything else in its place is a DoorError.
void SignalRescan(Files& files, const std::string& mailer_directory);

}  // namespace echoreq
