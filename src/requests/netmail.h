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
#include "platform/files.h"

namespace echoreq {

enum class NetmailKind { kRequest, kSysopNotice };

inline constexpr std::size_t kStoredMessageSize = 590;

// The mailer's directory from the FD variable (the first of the first 99
// environment entries named FD; a shorter entry than 2 characters ends the
// search), trimmed, with a trailing separator; empty when there is none.
std::string FindMailerDirectory(const std::vector<std::string>& environment);

// The 590 bytes of one message.
std::array<std::uint8_t, kStoredMessageSize> BuildStoredMessage(NetmailKind kind,
                                                                const NetworkRecord& record,
                                                                std::string_view user_name,
                                                                std::string_view echo_name,
                                                                const LocalDateTime& now);

// Writes the message for `record` under a free number in its netmail
// directory. Returns the path of the message written. The rescan is the
// caller's next step (SignalRescan): a message that was written counts as
// sent whether or not the semaphore can be made.
std::string WriteNetmailFor(Files& files, Clock& clock, const NetworkRecord& record,
                            NetmailKind kind, std::string_view user_name,
                            std::string_view echo_name);

// Creates (or truncates) mailer_directory + "FDRESCAN.NOW" holding "X" CR LF,
// when the mailer directory is longer than 2 characters.
void SignalRescan(Files& files, const std::string& mailer_directory);

}  // namespace echoreq
