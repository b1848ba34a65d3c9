#include "session/dropfile.h"

namespace echoreq {

// Placeholder until the drop-file reader lands.
DropFileKind RecogniseDropFile(const std::string&) { return DropFileKind::kNotRecognised; }
CallerRecord LocalDefaultCaller() { return {}; }
std::variant<CallerRecord, std::string> ReadDropFile(Files&, const std::string&) {
  return LocalDefaultCaller();
}

}  // namespace echoreq
