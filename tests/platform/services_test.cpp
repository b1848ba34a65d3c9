#include "platform/services.h"

#include <gtest/gtest.h>

namespace echoreq {
namespace {

TEST(Services, LinuxAnswersToTheDosQuestions) {
  EXPECT_EQ(DetectMultitasker(), 0);  // plain DOS: the " (DOS)" tag
  EXPECT_GT(ClassifyAdapter(), 2);    // a colour adapter, never monochrome
}

}  // namespace
}  // namespace echoreq
