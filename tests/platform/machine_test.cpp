// The machine's environment and program path, on the Linux machine itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux_machine.h"

extern char** environ;

namespace echoreq {
namespace {

TEST(LinuxMachine, EnvironmentInItsStoredOrder) {
  ::setenv("ECHOREQ_TEST_LAST", "1", 1);
  std::vector<std::string> expected;
  for (char** entry = environ; *entry; ++entry) expected.emplace_back(*entry);
  LinuxMachine machine(LinuxMachineOptions{});
  const std::vector<std::string> got = machine.Environment();
  EXPECT_EQ(got, expected);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "ECHOREQ_TEST_LAST=1");  // a new variable comes last
  ::unsetenv("ECHOREQ_TEST_LAST");
}

TEST(LinuxMachine, ProgramPath) {
  LinuxMachineOptions through_link;
  through_link.argv0 = "/bbs/doors/echoreq";
  EXPECT_EQ(LinuxMachine(through_link).ProgramPath(), "/bbs/doors/echoreq");

  LinuxMachineOptions by_search;
  by_search.argv0 = "echoreq";  // found on $PATH: the running executable
  const std::string path = LinuxMachine(by_search).ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(::access(path.c_str(), X_OK), 0);
}

}  // namespace
}  // namespace echoreq
