#include "platform/linux_line.h"

#include "platform/errors.h"

namespace echoreq {

std::unique_ptr<Line> OpenLinuxLine(const LineRequest& request) {
  if (request.kind == LineRequest::Kind::kNone) return MakeNoLine();
  throw DoorError(error::kDeviceUnavailable, "this line kind is not available yet");
}

}  // namespace echoreq
