#include "requests/service.h"

namespace echoreq {

// Placeholder until the dialogue lands.
void StartService(Door& door) { door.session.CloseCommunications(); }

}  // namespace echoreq
