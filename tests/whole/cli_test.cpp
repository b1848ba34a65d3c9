// The door's command line as a sysop or a host meets it: the real program is
// run with each case's words, away from any terminal, and its exit code and
// both output streams are compared whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct DoorRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the door in a new session (so it has no controlling terminal), with
// the standard input from /dev/null and the two outputs into files.
DoorRun RunDoor(const std::vector<std::string>& words) {
  char pattern[] = "/tmp/echoreq-cli-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return {};
  const std::string dir = pattern;
  const std::string out = dir + "/out", err = dir + "/err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> argv{const_cast<char*>(ECHOREQ_BINARY)};
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execv(ECHOREQ_BINARY, argv.data());
    ::_exit(127);
  }
  DoorRun run;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    run.exit_code = WEXITSTATUS(status);
  run.out = Slurp(out);
  run.err = Slurp(err);
  ::unlink(out.c_str());
  ::unlink(err.c_str());
  ::rmdir(dir.c_str());
  return run;
}

constexpr const char* kTry = "Try 'echoreq --help' for more information.\n";

struct Case {
  const char* name;
  std::vector<std::string> words;
  int exit_code;
  std::string out;  // a regular expression the whole standard output matches
  std::string err;  // the same for the standard error
};

std::string Quoted(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

const std::string kUsage = "Usage: echoreq [^\\n]*\\n(.*\\n)*";

const Case kCases[] = {
    {"Help", {"--help"}, 0, kUsage + ".*-h, --help.*\\n(.*\\n)*", ""},
    {"ShortHelp", {"-h"}, 0, kUsage, ""},
    {"HelpBeforeADropFile", {"-h", "/bbs/node1/DOOR32.SYS"}, 0, kUsage, ""},
    {"Version", {"--version"}, 0, "echoreq [0-9]+\\.[0-9]+\\.[0-9]+\\n", ""},
    // A wrong Linux option: one line naming it, one pointing to --help, 2.
    {"UnknownOption", {"--bogus"}, 2, "", Quoted("echoreq: unknown option --bogus\n") + kTry},
    {"UnknownOptionAfterTheTail",
     {"/bbs/node1/DOOR.SYS", "--colour"},
     2,
     "",
     Quoted("echoreq: unknown option --colour\n") + kTry},
    {"BadLineValue", {"--line=tcp"}, 2, "", "echoreq: --line [^\\n]*\"tcp\"\\n" + Quoted(kTry)},
    {"BadEmulation",
     {"--emulation=rip"},
     2,
     "",
     "echoreq: --emulation [^\\n]*\"rip\"\\n" + Quoted(kTry)},
    {"BadCharset",
     {"--charset=latin1"},
     2,
     "",
     "echoreq: --charset [^\\n]*\"latin1\"\\n" + Quoted(kTry)},
    {"HomeWithoutADirectory", {"--home"}, 2, "", "echoreq: --home needs [^\\n]*\\n" + Quoted(kTry)},
    {"ValueForAFlag", {"--help=me"}, 2, "", Quoted("echoreq: --help takes no value\n") + kTry},
    {"ValueForCheck", {"--check=all"}, 2, "", Quoted("echoreq: --check takes no value\n") + kTry},
    // The request log's table, before any call.
    {"RequestsOfAHomeWithoutALog",
     {"--requests", "--home=/"},
     0,
     Quoted("No request has been logged in /ECHOREQ.LOG yet.\n"),
     ""},
    {"RequestsOfAMissingHome",
     {"--home=/nonexistent/echoreq-home", "--requests"},
     0,
     "",
     Quoted("echoreq: ERROR: home directory /nonexistent/echoreq-home/ is no directory\n")},
    {"RequestsTakesNoValue",
     {"--requests=all"},
     2,
     "",
     Quoted("echoreq: --requests takes no value\n") + kTry},
    // The DOS command tail: stops are shown and reported, the exit code is 0.
    {"MissingDropFileAsTyped",
     {"/bbs/Node1/door32.sys"},
     0,
     "",
     Quoted("echoreq: ERROR: /bbs/Node1/door32.sys not found or BBS type not recognized\n")},
    {"MissingSwitchDropFileAsTyped",
     {"/PTH/bbs/Node1/Door.sys", "/HSK1"},
     0,
     "",
     Quoted("echoreq: ERROR: /bbs/Node1/Door.sys not found or BBS type not recognized\n")},
    {"HandshakeBanner",
     {"/HSK9"},
     0,
     "",
     Quoted("echoreq:  * INVALID HANDSHAKE COMMAND LINE ARGUEMENT * \n")},
};

// The case's name alone, for the test's listing.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class ProgramCommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(ProgramCommandLine, ExitCodeAndOutputs) {
  const Case& c = GetParam();
  const DoorRun run = RunDoor(c.words);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  EXPECT_TRUE(std::regex_match(run.out, std::regex(c.out))) << "standard output:\n" << run.out;
  EXPECT_TRUE(std::regex_match(run.err, std::regex(c.err))) << "standard error:\n" << run.err;
}

TEST(ProgramCommandLine, ShortAndLongFormsPrintTheSameText) {
  EXPECT_EQ(RunDoor({"-h"}).out, RunDoor({"--help"}).out);
}

INSTANTIATE_TEST_SUITE_P(Run, ProgramCommandLine, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
