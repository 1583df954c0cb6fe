// What the tool says to a command line, before and without a target that answers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "flow/tool/ToolRun.h"
#include "support/BmcSim.h"
#include "support/TemporaryFolder.h"
#include "support/TestPlaces.h"

namespace Kelvar::Test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr const char* kDeadTarget = "ipmi://admin@127.0.0.1:9";

struct Line {
  std::vector<std::string> arguments;
  int exitCode;
  const char* errors;  ///< part of standard error
};

const Line kLines[] = {
    {{}, 2, "kelvar: TARGET is required; see kelvar --help"},
    {{kDeadTarget, "fan-speed"}, 2, "kelvar: no such part: fan-speed; use one of system, firmware"},
    {{kDeadTarget, "identity"}, 2, "it is an operation: kelvar operation TARGET identity"},
    {{"operation", kDeadTarget, "fan-speed"}, 2, "kelvar: no such part: fan-speed; use one of firmware, generation"},
    {{kDeadTarget, "sensor"}, 2, "kelvar: no such part: sensor; did you mean sensors?"},
    {{"redfsh://10.0.0.1"}, 2, "unknown scheme \"redfsh\"; did you mean redfish?"},
    {{"ipmi://10.0.0.1", "firmware"}, 2, "no user for ipmi://10.0.0.1: write USER@ before the host"},
    {{kDeadTarget, "firmware", "--password-command", "echo"}, 2, "printed nothing"},
    {{kDeadTarget, "firmware", "--format", "xml"}, 2, "--format"},
    {{kDeadTarget, "firmware", "--password", "x"}, 2, "--password"},
    {{"10.0.0.1", "firmware"}, 2, "SCHEME://"},
    {{"telnet://10.0.0.1", "firmware"}, 2, "unknown scheme \"telnet\"; use one of ipmi-local, ipmi, redfish"},
    {{"ipmi://admin@", "firmware"}, 2, "target"},
    {{"ipmi://admin@[::1", "firmware"}, 2, "target"},
    {{"ipmi://admin@host:99999", "firmware"}, 2, "target"},
    {{"ipmi://admin@host/path", "firmware"}, 2, "a target URL takes no path"},
    {{"redfish://admin@host#1", "firmware"}, 2, "a target URL takes no path"},
    {{"redfish://admin@host:0", "firmware"}, 2, "a port must be from 1 to 65535"},
    {{"redfish://10.0.0.1%252Eexample", "firmware"}, 2, "a host name must not contain '%'"},
    {{"redfish://ad%01min@host", "firmware"}, 2, "a user name must not contain control characters"},
    {{"redfish://ad%7Fmin@host", "firmware"}, 2, "a user name must not contain control characters"},
    {{"redfish://ad%C2%9Bmin@host", "firmware"}, 2, "a user name must not contain control characters"},
    {{"redfish://ho%7Fst", "firmware"}, 2, "a host name must not contain control characters"},
    {{"redfish://host\n", "firmware"}, 2, "an address must not contain control characters"},
    {{"ipmi://admin@host?zmc=1", "firmware"}, 2, "unknown parameter"},
    {{"ipmi://admin@host?suite=3&session=2", "firmware"}, 2, "session must be 1.5-md5 or 1.5-password"},
    {{"redfish://admin@host?session=1.5-md5", "firmware"}, 2, "unknown parameter"},
    {{"ipmi://admin@host?kg-file=/no/such/file", "firmware"}, 2, "/no/such/file"},
    {{"ipmi://admin@host?suite=many", "firmware"}, 2, "\"many\" is not a number"},
    {{"ipmi-local:one", "firmware"}, 2, "\"one\" is not a number"},
    {{"ipmi://admin:s3cret@host", "firmware"}, 2, "do not put the password in the target"},
    {{"ipmi://admin:s3c/ret@host", "firmware"}, 2, "do not put the password in the target"},
    {{"operation", kDeadTarget, "firmware", "--with-cim", "cim+http://host"}, 2, "together with a Redfish target"},
    {{kDeadTarget, "firmware", "--password-file", "/nonexistent/file"}, 2, "/nonexistent/file: No such file"},
    {{"operation", kDeadTarget, "leds"}, 14, "leds cannot be read over IPMI"},
    {{"operation", "redfish://admin@127.0.0.1:9", "generation"}, 14, "generation cannot be read over Redfish"},
    {{"operation", "cim+http://admin@127.0.0.1:9", "active-events"}, 14, "active-events cannot be read over CIM"},
    {{kDeadTarget, "firmware", "--format", "json"}, 10, "kelvar: "},
    {{"demo:", "sensors", "--columns", "colour", "--format", "csv"}, 2, "unknown column \"colour\""},
    {{"operation", "demo:", "system", "--format", "html"}, 2, "html not in {table,json,jsonl,csv}"},
    {{"diff", "/no/such/file", kDeadTarget}, 2, "kelvar: /no/such/file: no such file"},
    {{"health"}, 2, "kelvar: no target"},
    {{"health", "10.0.0.1"}, 2, "SCHEME://"},
    {{"health", "--nagios", "demo:", "demo:cim"}, 3, "--nagios takes one target"},
    {{"health", "--nagios", "10.0.0.1"}, 3, "SCHEME://"},
    {{"health", "--nagios", "--no-such-option", kDeadTarget}, 3, "--no-such-option"},
    {{"--columns", "name,colour", kDeadTarget, "sensors"}, 2, "unknown column \"colour\""},
    {{"--columns", "name", kDeadTarget, "sensors", "--format", "json"}, 2, "columns of --format table and csv only"},
    {{"--columns", "message", kDeadTarget, "logs", "--follow"}, 2, "it takes no --columns"},
    {{"--columns", "name", kDeadTarget, "sensor"}, 2, "did you mean sensors?"},
    {{kDeadTarget, "logs", "--since", "yesterday"}, 2, "\"yesterday\" is not a date or time"},
    {{kDeadTarget, "logs", "--since", "2026-13-01"}, 2, "is not a date or time"},
    {{kDeadTarget, "logs", "--since", "2026-03-01T24:00:00Z"}, 2, "is not a date or time"},
    {{"redfish://admin@127.0.0.1:9", "leds", "--since", "2026-03-01T08:00:00+01:00"}, 10, "127.0.0.1"},
    {{"redfish://admin@127.0.0.1:9", "leds", "--pin", "00:11"}, 2, "64 hexadecimal digits"},
    {{kDeadTarget, "leds", "--deadline", "nan"}, 2, "--deadline: not a number"},
    {{"https://10.0.0.1", "leds"}, 2, "for Redfish write redfish://"},
    {{"raw", "demo:", "redfish"}, 2, "a path must begin with /"},
    {{"raw", "ipmi://admin@127.0.0.1:9", "/redfish/v1/"}, 2, "raw reads Redfish resources"},
};

class CommandLine : public testing::TestWithParam<Line> {};

TEST_P(CommandLine, IsAnsweredWithACodeAndAReason) {
  const CommandResult result = RunTool(GetParam().arguments);
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.errors;
  EXPECT_THAT(result.errors, HasSubstr(GetParam().errors));
  EXPECT_TRUE(result.errors.empty() || result.errors.rfind("kelvar: ", 0) == 0) << result.errors;
  EXPECT_THAT(result.errors, Not(HasSubstr("s3c")));
}

INSTANTIATE_TEST_SUITE_P(All, CommandLine, testing::ValuesIn(kLines));

TEST(Help, ListsEveryWordWithItsProtocols) {
  EXPECT_THAT(RunTool({"--help"}).output, HasSubstr("network       interfaces and services"));
  const CommandResult result = RunOperation({"--help"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.output, HasSubstr("firmware        build IDs and dates of the firmware (IPMI, Redfish, CIM)"));
  EXPECT_THAT(result.output, HasSubstr("leds            indicator LEDs (CIM)"));
}

TEST(Password, ComesFromAFileOrTheEnvironment) {
  const BmcSim sim("full", {"--serve", "ipmi"});
  const std::string target = "ipmi://admin@127.0.0.1:" + std::to_string(sim.Port("ipmi"));
  const TemporaryFolder folder;
  const std::string file = folder.Write("password", "kelvar-demo\r\nsecond line\n");
  EXPECT_EQ(RunOperation({target, "generation", "--password-file", file}, {"KELVAR_PASSWORD=wrong"}).exitCode, 0);
  const CommandResult refused = RunOperation({target, "generation"}, {"KELVAR_PASSWORD=wr0ng-one"});
  EXPECT_EQ(refused.exitCode, 11);
  EXPECT_THAT(refused.output + refused.errors, Not(HasSubstr("wr0ng-one")));
  const CommandResult none = RunOperation({target, "generation"}, {});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_THAT(none.errors, HasSubstr("KELVAR_PASSWORD"));
}

TEST(Password, IsAskedForAtTheTerminalWithoutEcho) {
  const BmcSim sim("full", {"--serve", "ipmi"});
  const std::string target = "ipmi://admin@127.0.0.1:" + std::to_string(sim.Port("ipmi"));
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsetenv("KELVAR_PASSWORD");
    unsetenv("NO_COLOR");
    setenv("TERM", "xterm", 1);
    execl(kToolProgram, kToolProgram, "operation", target.c_str(), "generation", nullptr);
    _exit(127);
  }
  std::string screen;
  bool typed = false;
  char piece[512];
  for (ssize_t length = 0; (length = read(terminal, piece, sizeof piece)) > 0;) {
    screen.append(piece, static_cast<std::size_t>(length));
    if (!typed && screen.find(": ") != std::string::npos) {
      typed = write(terminal, "kelvar-demo\n", 12) == 12;
    }
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
  EXPECT_THAT(screen, HasSubstr("Password for " + target));
  EXPECT_THAT(screen, HasSubstr("\x1b[1mgeneration\x1b[0m"));  // a terminal gets colour
  EXPECT_THAT(screen, Not(HasSubstr("kelvar-demo")));
}

}  // namespace
}  // namespace Kelvar::Test
