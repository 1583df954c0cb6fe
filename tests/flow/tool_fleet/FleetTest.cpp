// Many targets in one run of the tool.

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "flow/tool/ToolRun.h"
#include "support/BmcSim.h"
#include "support/ScriptedHttpServer.h"
#include "support/TemporaryFolder.h"
#include "support/TestPlaces.h"

namespace Kelvar::Test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

class Fleet : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_ / name; }
  std::string File(const std::string& name, const std::string& content) const { return folder_.Write(name, content); }

  const TemporaryFolder folder_;
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream input(text);
  for (std::string line; std::getline(input, line);) {
    lines.push_back(line);
  }
  return lines;
}

/// "TARGET STATUS" of each JSON line.
std::vector<std::string> Statuses(const std::string& output) {
  std::vector<std::string> statuses;
  for (const std::string& line : LinesOf(output)) {
    rapidjson::Document document;
    document.Parse(line.c_str());
    const bool report = document.IsObject() && document.HasMember("target") && document.HasMember("status");
    statuses.push_back(report ? document["target"].GetString() + std::string(" ") + document["status"].GetString()
                              : "not JSON");
  }
  return statuses;
}

std::string Address(const std::string& scheme, u16 port) {
  return scheme + "://admin@127.0.0.1:" + std::to_string(port);
}

TEST_F(Fleet, AnswersEachLineOnceInOrderWhateverItHolds) {
  const BmcSim sim("full");
  const std::string redfish = Address("redfish", sim.Port("redfish"));
  const std::string cim = Address("cim+http", sim.Port("cim"));
  const std::string ipmi = Address("ipmi", sim.Port("ipmi"));
  const std::string list = File("list", "# machines\n\n" + redfish + "\n  " + cim + " \r\n{\"target\": \"" + ipmi +
                                            "\", \"what\": [\"firmware\"]}\nredfish://admin@127.0.0.1:9\n" +
                                            "redfish://admin:s3cret@127.0.0.1\n127.0.0.1 s3cret\n{\"s3cret\": 1}\n" +
                                            "{\"target\": \"" + cim + "\", \"what\": [\"active-events\"]}\n" + redfish);
  const CommandResult result = RunTool({"--targets", list, "--ordered", "--save", Path("saved"), "system"});
  EXPECT_EQ(result.exitCode, 21);
  EXPECT_THAT(Statuses(result.output),
              ElementsAre(redfish + " complete", cim + " complete", ipmi + " complete",
                          "redfish://admin@127.0.0.1:9 unreachable", "line 7 usage", "line 8 usage", "line 9 usage",
                          cim + " usage", redfish + " complete"));
  EXPECT_THAT(result.output, HasSubstr("no such part: active-events; it is an operation"));
  EXPECT_THAT(result.output + result.errors, Not(HasSubstr("s3cret")));
  EXPECT_THAT(result.errors, HasSubstr("9 targets"));
  const std::vector<std::string> printed = LinesOf(result.output);
  const std::vector<std::string> saved = LinesOf(ContentOf(Path("saved")));
  EXPECT_TRUE(std::is_permutation(printed.begin(), printed.end(), saved.begin(), saved.end()));
}

TEST_F(Fleet, PrintsOneDocumentInEachFormat) {
  const BmcSim sim("full", {"--serve", "redfish"});
  const std::string address = Address("redfish", sim.Port("redfish"));
  const std::string list = File("list", address + "\n" + address + "\n");
  const auto run = [&](const std::string& format) {
    std::vector<std::string> words{"--targets", list, "system", "--format", format};
    if (format == "csv") {
      words.insert(words.end(), {"--columns", "target,kind,serial_number"});
    }
    const CommandResult result = RunTool(words);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return result.output;
  };
  rapidjson::Document document;
  EXPECT_FALSE(document.Parse(run("json").c_str()).HasParseError());
  ASSERT_TRUE(document.IsArray());
  EXPECT_EQ(document.Size(), 2U);
  const std::vector<std::string> csv = LinesOf(run("csv"));
  EXPECT_EQ(std::count(csv.begin(), csv.end(), csv.front()), 1);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), address + ",system,KV4A017\r"), 2);
  EXPECT_THAT(run("table"), HasSubstr("== " + address + ": complete"));
}

TEST_F(Fleet, TellsWhatCannotBeWritten) {
  const std::string list = File("list", "redfish://admin@127.0.0.1:9\n");
  const CommandResult saving = RunTool({"--targets", list, "--save", "/dev/full", "system"});
  EXPECT_EQ(saving.exitCode, 1);
  EXPECT_THAT(saving.errors, HasSubstr("kelvar: --save: No space left"));
  const CommandResult printing =
      RunCommand({"sh", "-c", "exec \"$0\" --targets \"$1\" system >/dev/full", kToolProgram, list},
                 {"KELVAR_PASSWORD=kelvar-demo"});
  EXPECT_EQ(printing.exitCode, 1);
  EXPECT_THAT(printing.errors, HasSubstr("kelvar: cannot write to standard output: No space left"));
}

TEST_F(Fleet, NeverTriesARefusedLoginAgain) {
  const BmcSim sim("full", {"--serve", "redfish"});
  ScriptedHttpServer server({true, false});
  server.OnAnythingElse([](const HttpRequest&) { return HttpReply(401, ""); });
  const std::string refusing = Address("redfish", server.Port());
  const std::string once = File("once", refusing + "\n");
  EXPECT_EQ(RunTool({"--targets", once, "system", "firmware", "network"}).exitCode, 21);
  const std::size_t requests = server.Requests().size();
  EXPECT_GE(requests, 1U);
  const std::string list = File(
      "list", refusing + "\n" + refusing + "\n" + refusing + "\n" + Address("redfish", sim.Port("redfish")) + "\n");
  const CommandResult result = RunTool({"--targets", list, "system", "firmware", "network"});
  EXPECT_EQ(server.Requests().size(), 2 * requests);
  EXPECT_THAT(result.errors, HasSubstr("1 complete, 3 login_refused"));
  EXPECT_THAT(result.output, HasSubstr("not tried: this account was refused before"));
}

TEST_F(Fleet, KnowsARefusedAccountUnderEverySpelling) {
  ScriptedHttpServer server({true, false});
  server.OnAnythingElse([](const HttpRequest&) { return HttpReply(401, ""); });
  const std::string end = ":" + std::to_string(server.Port()) + "\n";
  const std::string once = File("once", "redfish://admin@127.0.0.1" + end);
  EXPECT_EQ(RunTool({"--targets", once, "system"}).exitCode, 21);
  const std::size_t requests = server.Requests().size();
  EXPECT_GE(requests, 1U);
  std::string lines;
  for (const char* host : {"localhost", "127.0.0.1", "LocalHost", "127.1", "[::ffff:127.0.0.1]"}) {
    lines += std::string("redfish://admin@") + host + end;
  }
  lines += "redfish://%61dmin@127.0.0.1" + end;
  const CommandResult result = RunTool({"--targets", File("list", lines), "system"});
  EXPECT_EQ(server.Requests().size(), 2 * requests);
  EXPECT_THAT(result.errors, HasSubstr("6 login_refused"));
}

TEST_F(Fleet, TakesTheAccountOfALineBeforeAllOthers) {
  const BmcSim sim("full", {"--serve", "redfish,ipmi"});
  const std::string redfish = "redfish://127.0.0.1:" + std::to_string(sim.Port("redfish"));
  const std::string ipmi = Address("ipmi", sim.Port("ipmi"));
  const std::string config = File("config", "[[account]]\nprotocol = \"redfish\"\nuser = \"admin\"\n");
  std::filesystem::permissions(config, std::filesystem::perms::owner_read);
  const std::string list = File(
      "list", "{\"target\": \"" + redfish + "\", \"password-command\": \"echo kelvar-demo\"}\n" + "{\"target\": \"" +
                  redfish + "\", \"user\": \"admin\", \"password-file\": \"" + File("right", "kelvar-demo\nmore\n") +
                  "\"}\n{\"target\": \"" + ipmi + "\", \"password-file\": \"" + File("other", "s3cret\n") +
                  "\"}\n{\"target\": \"" + ipmi + "\", \"password-file\": \"x\", \"password-command\": \"y\"}\n");
  const CommandResult result =
      RunTool({"--targets", list, "--ordered", "--config", config, "system"}, {"KELVAR_PASSWORD=another"});
  EXPECT_THAT(Statuses(result.output),
              ElementsAre(redfish + " complete", redfish + " complete", ipmi + " login_refused", "line 4 usage"));
  EXPECT_THAT(result.output + result.errors, Not(HasSubstr("s3cret")));
}

TEST_F(Fleet, KeepsAtTheDeadlineWhatATargetGave) {
  const BmcSim sim("full", {"--serve", "redfish", "--fault", "redfish:/redfish/v1/Chassis/1/Sensors* delay=60000"});
  const std::string target = Address("redfish", sim.Port("redfish"));
  const std::string list = File("list", target + "\n");
  const CommandResult result = RunTool({"--targets", list, "system", "sensors", "--deadline", "6"});
  EXPECT_EQ(result.exitCode, 21);
  EXPECT_THAT(Statuses(result.output), ElementsAre(target + " partial"));
  EXPECT_THAT(result.output, HasSubstr("KV4A017"));
  EXPECT_THAT(result.output, HasSubstr("\"what\":\"/redfish/v1/Chassis/1/Sensors\""));
}

TEST_F(Fleet, LeavesTargetsThatHangAtTheDeadline) {
  const BmcSim sim("full", {"--serve", "redfish"});
  ScriptedHttpServer silent({true, false});
  silent.FailConnections(ConnectionFault::StaySilent, 1000);
  const std::string dead = Address("redfish", silent.Port());
  const std::string alive = Address("redfish", sim.Port("redfish"));
  const std::string list = File("list", dead + "\n" + Address("ipmi", silent.Port()) + "\n" + alive + "\n");
  const CommandResult result = RunTool({"--targets", list, "system", "--jobs", "1", "--ordered", "--deadline", "3"});
  EXPECT_EQ(result.exitCode, 21);
  EXPECT_THAT(Statuses(result.output),
              ElementsAre(dead + " unreachable", Address("ipmi", silent.Port()) + " unreachable", alive + " complete"));
  EXPECT_THAT(result.output, HasSubstr("\"cause\":\"deadline\""));
}

TEST_F(Fleet, ClosesASessionThatOpensLongAfterTheDeadline) {
  constexpr const char* kSessions = "/redfish/v1/SessionService/Sessions";
  ScriptedHttpServer server({true, false});
  server.OnAnythingElse([&](const HttpRequest&) {
    return HttpReply(R"({"RedfishVersion": "1.6.0", "Links": {"Sessions": {"@odata.id": ")" + std::string(kSessions) +
                     "\"}}}");
  });
  HttpReply opened(201, "{}");
  opened.headers = {{"X-Auth-Token", "t"}, {"Location", std::string(kSessions) + "/1"}};
  opened.delay = std::chrono::milliseconds(4000);
  server.On(kSessions, opened);
  const std::string list = File("list", Address("redfish", server.Port()) + "\n");
  EXPECT_EQ(RunTool({"--targets", list, "system", "--deadline", "0.5"}).exitCode, 21);
  EXPECT_EQ(server.Requests().back().method, "DELETE");
  EXPECT_EQ(server.Requests().back().target, std::string(kSessions) + "/1");
}

TEST_F(Fleet, SplitsIntoShardsThatCoverTheListOnce) {
  std::string text = "no address\n";
  for (int host = 1; host <= 40; ++host) {
    text += "ipmi-local:" + std::to_string(host) + "x\nredfish://127.0.0." + std::to_string(host) + ":9\n";
  }
  const std::string list = File("list", text);
  std::multiset<std::string> seen;
  for (int part = 1; part <= 3; ++part) {
    const CommandResult result = RunTool({"--targets", list, "--shard", std::to_string(part) + "/3", "system"});
    const std::vector<std::string> statuses = Statuses(result.output);
    EXPECT_GT(statuses.size(), 10U);
    seen.insert(statuses.begin(), statuses.end());
    const std::string index = std::to_string(part - 1);
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{"JOB_COMPLETION_INDEX=" + index, "JOB_COMPLETIONS=3"},
          {"SLURM_ARRAY_TASK_ID=" + std::to_string(part + 4), "SLURM_ARRAY_TASK_MIN=5", "SLURM_ARRAY_TASK_COUNT=3"}}) {
      std::vector<std::string> variables{"KELVAR_PASSWORD=x"};
      variables.insert(variables.end(), environment.begin(), environment.end());
      const CommandResult same = RunTool({"--targets", list, "--shard", "auto", "system"}, variables);
      EXPECT_EQ(Statuses(same.output).size(), statuses.size());
    }
  }
  EXPECT_EQ(seen.size(), 81U);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 81U);
}

TEST_F(Fleet, GoesOnWithARunThatWasCut) {
  const BmcSim sim("full");
  const std::string redfish = Address("redfish", sim.Port("redfish"));
  const std::string ipmi = Address("ipmi", sim.Port("ipmi"));
  const std::string dead = "redfish://admin@127.0.0.1:9";
  const std::string list = File("list", dead + "\n" + redfish + "\n" + ipmi + "\n");
  const std::string run = Path("run");
  EXPECT_EQ(RunTool({"--targets", list, "--ordered", "--save", run, "system"}).exitCode, 21);
  const std::string whole = ContentOf(run);
  std::filesystem::resize_file(run, whole.size() - 20);
  const CommandResult rest = RunTool({"--targets", list, "--ordered", "--resume", run, "--save", run, "system"});
  const std::vector<std::string> all = Statuses(ContentOf(run));
  EXPECT_THAT(all, testing::Contains(redfish + " complete"));
  EXPECT_THAT(all, testing::Contains(ipmi + " complete"));
  EXPECT_EQ(std::count(all.begin(), all.end(), dead + " unreachable"), 2);
  EXPECT_EQ(std::count(all.begin(), all.end(), "not JSON"), 1);
  EXPECT_EQ(LinesOf(rest.output).size(), 2U);
  EXPECT_EQ(RunTool({"--targets", list, "--resume", run, "system", "leds"}).exitCode, 21);
  EXPECT_THAT(Statuses(RunTool({"--targets", list, "--resume", run, "system"}).output),
              ElementsAre(dead + " unreachable"));
}

TEST_F(Fleet, KeepsWholeLinesOfARunWhoseDiskIsFull) {
  constexpr std::size_t kRoom = 2048;  // which the shell counts in blocks of 512
  std::string targets;
  for (int host = 1; host <= 40; ++host) {
    targets += "redfish://admin@127.0.0." + std::to_string(host) + ":9\n";
  }
  const std::string list = File("list", targets);
  const std::string run = Path("run");
  const CommandResult full = RunCommand(
      {"sh", "-c", "umask 022; trap '' XFSZ; ulimit -f 4; exec \"$0\" --targets \"$1\" --save \"$2\" --jobs 1 system",
       kToolProgram, list, run},
      {"KELVAR_PASSWORD=kelvar-demo"});
  EXPECT_EQ(full.exitCode, 1);
  const std::vector<std::string> kept = Statuses(ContentOf(run));
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "not JSON"), 1);
  EXPECT_EQ(ContentOf(run).size(), kRoom);
  EXPECT_THAT(full.errors,
              HasSubstr("--save: File too large; " + std::to_string(kept.size() - 1) + " reports are written"));
  EXPECT_EQ(std::filesystem::status(run).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(RunTool({"--targets", list, "--resume", run, "--save", run, "system"}).exitCode, 21);
  EXPECT_EQ(Statuses(ContentOf(run)).size(), kept.size() + 40);  // the first lines and the cut one, and all again
}

/// Replaces the first of a text that has to be there.
std::string With(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_F(Fleet, TellsWhatChangedSinceAFormerRun) {
  const BmcSim sim("full", {"--serve", "redfish,cim"});
  const std::string redfish = Address("redfish", sim.Port("redfish"));
  const std::string cim = Address("cim+http", sim.Port("cim"));
  const std::string list = File("list", redfish + "\n" + cim + "\n");
  const std::string former = Path("former");
  EXPECT_EQ(RunTool({"--targets", File("one", redfish + "\n"), "--diff", "/dev/null", "--save", former}).exitCode, 22);
  EXPECT_EQ(RunTool({"--targets", Path("one"), "--diff", former}).output, "");
  std::string text = With(ContentOf(former), "\"version\":\"TBC128K-2.45\"", "\"version\":\"TBC100A-1.00\"");
  text = With(text, "\"id\":\"Chassis/1/Power#/PowerSupplies/1\"", "\"id\":\"Chassis/1/Fans/7\"");
  text = With(text, "\"serial_number\":\"KV4A017\"", "\"serial_number\":\"OTHER\"");
  File("former", text + With(text, redfish, "redfish://192.0.2.1") + "\n{\"format_version\":2,\"target");
  const CommandResult lines = RunTool({"--targets", list, "--ordered", "--diff", former, "--format", "table"});
  EXPECT_EQ(lines.exitCode, 22);
  EXPECT_THAT(
      LinesOf(lines.output),
      testing::UnorderedElementsAre(
          redfish + ": firmware UpdateService/FirmwareInventory/BMC-Primary version: \"TBC100A-1.00\" -> "
                    "\"TBC128K-2.45\"",
          HasSubstr(" serial_number: \"OTHER\" -> \"KV4A017\""), redfish + ": components Chassis/1/Fans/7 removed",
          redfish + ": components Chassis/1/Power#/PowerSupplies/1 added", cim + ": added",
          "redfish://192.0.2.1: removed"));
  rapidjson::Document document;
  EXPECT_FALSE(document.Parse(RunTool({"--targets", list, "--diff", former, "--format", "json"}).output.c_str())
                   .HasParseError());
  EXPECT_EQ(document.Size(), 6U);
}

TEST_F(Fleet, TakesNoManagersNameForLostWhereInterfacesWereNotRead) {
  const BmcSim sim("full", {"--serve", "redfish"});
  const std::string list = File("list", Address("redfish", sim.Port("redfish")) + "\n");
  EXPECT_EQ(RunTool({"--targets", list, "--save", Path("whole")}).exitCode, 0);
  ASSERT_THAT(ContentOf(Path("whole")), HasSubstr("\"host_name\":\"zmc-kv4a0017\""));
  EXPECT_EQ(RunTool({"--targets", list, "--diff", Path("whole")}).output, "");
  std::string text = ContentOf(Path("whole"));
  File("renamed", With(std::move(text), "\"host_name\":\"zmc-kv4a0017\"", "\"host_name\":\"other\""));
  EXPECT_THAT(RunTool({"--targets", list, "--diff", Path("renamed"), "system", "network"}).output,
              HasSubstr("\"before\":\"other\",\"after\":\"zmc-kv4a0017\""));
}

TEST_F(Fleet, ChecksFirmwareAgainstABaseline) {
  const BmcSim sim("full", {"--serve", "redfish"});
  const std::string redfish = Address("redfish", sim.Port("redfish"));
  const std::string list = File("list", redfish + "\n");
  const auto check = [&](const std::string& name, const std::string& rules) {
    return RunTool({"--targets", list, "--baseline", File(name, rules), "--format", "table"});
  };
  const std::string good =
      "[[rule]]\nhost = \"10.*\"\nfirmware.bmc = \"X\"\n"
      "[[rule]]\nmachine = \"Kestrel*\"\nfirmware.bmc = [\"A\", \"TBC1*\"]\n"
      "[[rule]]\nfirmware.bmc = \"decided before\"\n";
  const CommandResult fits = check("good.toml", good);
  EXPECT_EQ(fits.exitCode, 0) << fits.output << fits.errors;
  const CommandResult deviates =
      check("bad.json", R"({"rule": [{"machine": "Kestrel*", "firmware": {"Diagnostics": ["A", "B"], "cpld": "*"}}]})");
  EXPECT_EQ(deviates.exitCode, 22);
  EXPECT_THAT(LinesOf(deviates.output),
              testing::UnorderedElementsAre(
                  redfish + ": firmware UpdateService/FirmwareInventory/Diagnostics Diagnostics: \"QDG112C-4.07\", "
                            "expected \"A or B\"",
                  redfish + ": firmware cpld: \"\", expected \"*\""));
  EXPECT_THAT(check("none.toml", "rule = []").output, HasSubstr("no rule"));
  for (const char* const rules : {"[[rule]]\nfirmware = \"X\"", "[[rule]]\nmachine = 1", "rule = 1", "[[", ""}) {
    EXPECT_EQ(check("wrong.toml", rules).exitCode, 2) << rules;
  }
}

TEST_F(Fleet, KeepsAFormerRunUntilToldOtherwise) {
  const std::string list = File("list", "\xEF\xBB\xBFredfish://admin@127.0.0.1:9\r\n");
  const std::string run = Path("run");
  const auto save = [&](const std::vector<std::string>& more) {
    std::vector<std::string> words{"--targets", list, "--save", run, "system"};
    words.insert(words.end(), more.begin(), more.end());
    return RunTool(words);
  };
  EXPECT_EQ(save({"--resume", run}).exitCode, 21) << "which begins a run that is not there yet";
  const std::string first = ContentOf(run);
  EXPECT_THAT(Statuses(first), ElementsAre("redfish://admin@127.0.0.1:9 unreachable"));
  const CommandResult refused = save({});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_THAT(refused.errors, HasSubstr("kelvar: " + run + " exists: use --resume " + run));
  EXPECT_EQ(ContentOf(run), first);
  EXPECT_EQ(save({"--force"}).exitCode, 21);
  EXPECT_EQ(Statuses(ContentOf(run)).size(), 1U);
  const CommandResult other = RunTool({"--targets", list, "--diff", File("other", first + "{\"a\": 1}\n"), "system"});
  EXPECT_EQ(other.exitCode, 2);
  EXPECT_THAT(other.errors, HasSubstr("other is not a run saved as jsonl: line 2 is not a report\n"));
}

TEST_F(Fleet, TellsHowToGoOnWhenItIsInterrupted) {
  const BmcSim sim("full", {"--serve", "redfish"});
  ScriptedHttpServer silent({true, false});
  silent.FailConnections(ConnectionFault::StaySilent, 1000);
  const std::string alive = Address("redfish", sim.Port("redfish"));
  const std::string list = File("a list", Address("redfish", silent.Port()) + "\n" + alive + "\n");
  const std::string script = R"("$0" --targets "$1" --save "$2" system &
      until grep -q complete "$2" 2>/dev/null; do sleep 0.1; done
      kill -TERM $!; wait $!; echo $? >&2)";
  const CommandResult result =
      RunCommand({"sh", "-c", script, kToolProgram, list, Path("run")}, {"KELVAR_PASSWORD=kelvar-demo"});
  EXPECT_THAT(result.errors, HasSubstr("kelvar: 1 target in "));
  EXPECT_THAT(result.errors, HasSubstr("kelvar: interrupted; to resume: kelvar --targets '" + list + "' --save " +
                                       Path("run") + " system --resume " + Path("run") + "\n"));
  EXPECT_THAT(result.errors, testing::EndsWith("143\n"));
  EXPECT_THAT(Statuses(result.output), ElementsAre(alive + " complete"));
}

TEST_F(Fleet, RefusesOptionsThatMakeNoSense) {
  const std::string list = File("list", "redfish://admin@127.0.0.1:9\n");
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--targets", "/nonexistent"},
           {"--targets", list, "fan-speed"},
           {"--targets", list, "--shard", "4/3"},
           {"--targets", list, "--shard", "auto"},
           {"--targets", list, "--explain"},
           {"--targets", list, "--resume", list},
           {"--targets", list, "--diff", list},
           {"--targets", File("empty", "\xEF\xBB\xBF# nothing\n\n")},
           {"--targets", list, "--save", list},
           {"--targets", list, "--diff", list, "--format", "csv"},
           {"--targets", list, "--save", "/nonexistent/file"},
           {"redfish://admin@127.0.0.1:9", "--jobs", "3"},
       }) {
    EXPECT_EQ(RunTool(arguments).exitCode, 2) << arguments.back();
  }
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t position = text.find(from);
  EXPECT_NE(position, std::string::npos) << from;
  return position == std::string::npos ? text : text.replace(position, from.size(), to);
}

TEST_F(Fleet, DiffComparesFilesAndTargets) {
  const std::string line = RunTool({"demo:", "--format", "jsonl"}).output;
  const std::string before = File("before.json", RunTool({"demo:", "--format", "json"}).output);
  const std::string after = File("after", Replaced(line, "TBC119H-2.31", "TBC120A-1.00"));

  const CommandResult changed = RunTool({"diff", before, after});
  EXPECT_EQ(changed.exitCode, 22);
  EXPECT_EQ(
      changed.output,
      "demo:: firmware UpdateService/FirmwareInventory/BMC-Backup version: \"TBC119H-2.31\" -> \"TBC120A-1.00\"\n");
  rapidjson::Document document;
  document.Parse(RunTool({"diff", after, before, "--format", "json"}).output.c_str());
  ASSERT_TRUE(document.IsArray());
  ASSERT_EQ(document.Size(), 1U);
  EXPECT_STREQ(document[0]["after"].GetString(), "TBC119H-2.31");

  EXPECT_EQ(RunTool({"diff", before, "demo:"}).exitCode, 0);
  const CommandResult machines = RunTool({"diff", "demo:", "demo:?machine=rack-gen7"});
  EXPECT_EQ(machines.exitCode, 22);
  EXPECT_THAT(machines.output, HasSubstr("serial_number: \"KV4A017\" -> "));
}

TEST_F(Fleet, DiffTellsWhatItCouldNotCompare) {
  const std::string all = File("all", RunTool({"demo:", "--format", "jsonl"}).output);
  const std::string less = File("less", RunTool({"demo:", "firmware", "--format", "jsonl"}).output);
  for (const auto& [one, other] : {std::pair(all, less), std::pair(less, all)}) {
    const CommandResult part = RunTool({"diff", one, other});
    EXPECT_EQ(part.exitCode, 20);
    EXPECT_THAT(part.output, HasSubstr("components not compared"));
  }
  EXPECT_EQ(RunTool({"diff", all, "redfish://admin@127.0.0.1:9"}).exitCode, 10);
  const CommandResult wrong = RunTool({"diff", all, File("wrong", "[{\"a\": 1}]")});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_THAT(wrong.errors, HasSubstr("no saved reports"));
  EXPECT_EQ(RunTool({"diff", all, File("empty.json", "[]")}).exitCode, 22);
}

}  // namespace
}  // namespace Kelvar::Test
