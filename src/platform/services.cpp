/*
 * Answers both questions with constants; no device or environment is consulted.
 */
#include "platform/services.h"

namespace echoreq {

int ClassifyAdapter() {
  return 7;
}

int DetectMultitasker() {
  return 0;
}

}  // namespace echoreq
