#include "requests/netmail.h"

namespace echoreq {

// Placeholder until the netmail writer lands.
std::string FindMailerDirectory(const std::vector<std::string>&) { return {}; }
std::array<std::uint8_t, kStoredMessageSize> BuildStoredMessage(NetmailKind, const NetworkRecord&,
                                                                std::string_view, std::string_view,
                                                                const LocalDateTime&) {
  return {};
}
std::string WriteNetmail(Files&, Clock&, RecordFile&, NetworkRecord&, NetmailKind, int,
                         std::string_view, std::string_view, const std::string&) {
  return {};
}
void SignalRescan(Files&, const std::string&) {}

}  // namespace echoreq
