// "kelvar serve" as Prometheus meets it: the built tool against the simulator, and against scripted servers.

#include <csignal>
#include <cstdio>
#include <future>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "flow/tool_serve/ServeRun.h"
#include "support/BmcSim.h"
#include "support/HostileService.h"
#include "support/ScriptedCimServer.h"
#include "support/ScriptedHttpServer.h"
#include "support/TemporaryFolder.h"
#include "support/TestPlaces.h"

namespace Kelvar::Test {
namespace {

using testing::HasSubstr;
using testing::Not;
using Words = std::vector<std::string>;

const std::string kConfig =
    "[serve]\n"
    "targets = [\"redfish://127.0.0.1:*\", \"cim+http://127.*.0.1:*\", \"ipmi://127.0.0.1:*\", "
    "\"redfish://localhost:*\"]\n"
    "max-in-flight = 2\n"
    "[[account]]\n"
    "user = \"admin\"\n"
    "password = \"kelvar-demo\"\n"
    "[[module]]\n"
    "name = \"everything\"\n"
    "[[module]]\n"
    "name = \"two\"\n"
    "what = [\"system\", \"sensors\"]\n";

std::string Body(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

/// What promtool and we ourselves have against a page of metrics.
std::string Complaints(const std::string& page) {
  const TemporaryFolder folder;
  const CommandResult result = RunCommand({"sh", "-c", "promtool check metrics <" + folder.Write("page", page)});
  std::string complaints = result.output + result.errors;
  std::set<std::string> series;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (!series.insert(line.substr(0, line.rfind(' '))).second && line.front() != '#') {
      complaints += "twice: " + line + '\n';
    }
  }
  return complaints + (result.exitCode == 0 ? "" : "promtool failed\n");
}

struct Case {
  const char* machine;
  const char* scheme;
  const char* port;
  const char* module;
  Words lines;  ///< of the answer
};

class Protocols : public testing::TestWithParam<Case> {};

TEST_P(Protocols, GiveMetricsThatPrometheusTakes) {
  const Case& parameters = GetParam();
  const BmcSim sim(parameters.machine, {"--serve", parameters.port});
  ServeRun serve(kConfig);
  const std::string target =
      parameters.scheme + std::string("://127.0.0.1:") + std::to_string(sim.Port(parameters.port));
  const std::string answer = serve.Get(ProbePath(target, parameters.module));
  EXPECT_THAT(answer, HasSubstr("HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"));
  EXPECT_EQ(Complaints(Body(answer)), "");
  for (const std::string& line : parameters.lines) {
    EXPECT_THAT(answer, HasSubstr('\n' + line + '\n'));
  }
  EXPECT_EQ(Complaints(Body(serve.Get("/metrics"))), "");
  EXPECT_EQ(serve.Stop(), 0);
}

const Case kCases[] = {
    {"full",
     "redfish",
     "redfish",
     "",
     {"kelvar_up 1", "kelvar_probe_finished 1", "kelvar_probe_family_complete{family=\"sensors\"} 1",
      "kelvar_system_power_state{name=\"System\",kind=\"system\"} 1", "kelvar_health 2"}},
    {"full", "cim+http", "cim", "everything", {"kelvar_up 1", "kelvar_probe_finished 1"}},
    {"full", "ipmi", "ipmi", "", {"kelvar_up 1", "kelvar_probe_finished 1"}},
    {"awkward", "redfish", "redfish", "everything", {"kelvar_up 1"}},
    {"awkward", "cim+http", "cim", "everything", {"kelvar_up 1"}},
};

INSTANTIATE_TEST_SUITE_P(All, Protocols, testing::ValuesIn(kCases));

struct Refused {
  const char* path;
  Words options;  ///< of curl
  const char* answer;
};

TEST(Requests, ThatAreNotAllowedReachNobody) {
  const Refused refused[] = {
      {"/probe?target=redfish://127.0.0.9:%PORT%", {}, "HTTP/1.1 403"},
      {"/probe?target=cim%2Bhttps://127.0.0.1:%PORT%", {}, "HTTP/1.1 403"},
      {"/probe?target=cim+https://127.0.0.1:%PORT%", {}, "HTTP/1.1 403"},
      {"/probe?target=redfish://127.0.0.1.example:%PORT%", {}, "HTTP/1.1 403"},
      {"/probe?target=redfish://admin@127.0.0.1:%PORT%", {}, "HTTP/1.1 400"},
      {"/probe?target=redfish://admin:s3cret@127.0.0.1:%PORT%", {}, "HTTP/1.1 400"},
      {"/probe?target=redfish://127.0.0.1:%PORT%%00.example", {}, "HTTP/1.1 400"},
      {"/probe?target=redfish://127.0.0.1:%PORT%&target=ipmi://127.0.0.1", {}, "HTTP/1.1 400"},
      {"/probe?target=redfish://127.0.0.1:%PORT%&module=none", {}, "HTTP/1.1 400"},
      {"/probe?target=http://127.0.0.1:%PORT%", {}, "HTTP/1.1 400"},
      {"/probe", {}, "HTTP/1.1 400"},
      {"/probe?target=redfish://127.0.0.1:%PORT%", {"-X", "POST", "-d", "x"}, "HTTP/1.1 4"},
      {"/probe?target=redfish://127.0.0.1:%PORT%", {"-X", "PUT"}, "HTTP/1.1 405"},
      {"/metrics", {"-H", "X: " + std::string(20'000, 'x')}, "HTTP/1.1 431"},
      {"/nothing", {}, "HTTP/1.1 404"},
      {"/", {}, "HTTP/1.1 200"},
      {"/-/healthy", {}, "healthy"},
  };
  ScriptedHttpServer server;
  ServeRun serve(kConfig);
  for (const Refused& one : refused) {
    std::string path = one.path;
    if (const std::size_t at = path.find("%PORT%"); at != std::string::npos) {
      path.replace(at, 6, std::to_string(server.Port()));
    }
    const std::string answer = serve.Get(path, one.options);
    EXPECT_THAT(answer, HasSubstr(one.answer)) << path;
    EXPECT_THAT(answer, Not(HasSubstr("s3cret")));
  }
  EXPECT_EQ(server.ConnectionCount(), 0);
  EXPECT_EQ(serve.OwnMetric("kelvar_readings_total"), "0");
}

TEST(Pages, AreServedToHeadAsToGetWithoutTheirBody) {
  ServeRun serve(kConfig);
  for (const char* const path : {"/", "/style.css", "/metrics", "/sd", "/-/healthy", "/-/ready", "/nothing",
                                 "/probe?target=redfish://127.0.0.1:9"}) {
    const std::string head = serve.Get(path, {"--head"});
    EXPECT_EQ(Body(head), "") << path;
    EXPECT_THAT(head, testing::ContainsRegex("Content-Length: [1-9]")) << path;
    EXPECT_THAT(head, HasSubstr("Content-Security-Policy: default-src 'none'")) << path;
    EXPECT_EQ(head.substr(0, head.find('\r')), serve.Get(path).substr(0, head.find('\r'))) << path;
  }
  EXPECT_THAT(serve.Get("/-/ready"), HasSubstr("\r\n\r\nready\n"));
}

TEST(Pages, TellOfTargets) {
  const TemporaryFolder folder;
  const std::string list = folder.Write(
      "targets.yml",
      "- targets: ['redfish://127.0.0.1:9', 'ipmi://192.0.2.1?suite=17']\n  labels: {rack: \"7 & <8>\"}\n");
  ServeRun serve("[serve]\ntargets = [\"redfish://192.0.2.2\", \"redfish://192.0.2.*\"]\ntargets-file = \"" + list +
                 "\"\n[[account]]\nuser = \"admin\"\npassword = \"x\"\n");
  EXPECT_EQ(
      Body(serve.Get("/sd")),
      "[{\"targets\":[\"redfish://127.0.0.1:9\",\"ipmi://192.0.2.1?suite=17\"],\"labels\":{\"rack\":\"7 & <8>\"}},"
      "{\"targets\":[\"redfish://192.0.2.2\"],\"labels\":{}}]\n");
  EXPECT_THAT(serve.Get(ProbePath("redfish://127.0.0.1:9")), HasSubstr("\nkelvar_up 0\n"));
  EXPECT_THAT(serve.Get(ProbePath("redfish://127.0.0.1:10")), HasSubstr("HTTP/1.1 403"));
  const std::string page = serve.Get("/");
  EXPECT_THAT(page, HasSubstr("<form action=\"probe\">"));
  EXPECT_THAT(page, HasSubstr("redfish://127.0.0.1:9</a></td><td>default</td><td>unknown</td><td>unreachable</td>"));
  EXPECT_THAT(page, HasSubstr("ipmi://192.0.2.1?suite=17</a></td><td></td><td></td><td>not read yet</td>"));
}

/// The series once it has a value; the value that it has at the end of the time limit otherwise.
std::string Eventually(const ServeRun& serve, const std::string& series, const std::string& value) {
  std::string last;
  for (int tries = 0; tries < 500 && (last = serve.OwnMetric(series)) != value; ++tries) {
    usleep(10'000);
  }
  return last;
}

TEST(Reload, TakesTheNewConfigurationOrKeepsTheOldOne) {
  const std::string one = ProbePath("redfish://127.0.0.1:9");
  const std::string other = ProbePath("redfish://127.0.0.1:10");
  const std::string good = "kelvar_config_last_reload_successful";
  const std::string account = "[[account]]\nuser = \"admin\"\npassword = \"x\"\n";
  ServeRun serve("[serve]\ntargets = [\"redfish://127.0.0.1:9\"]\n" + account);
  EXPECT_THAT(serve.Get("/-/reload"), HasSubstr("HTTP/1.1 405"));
  EXPECT_THAT(serve.Get("/-/reload", {"-X", "POST", "-H", "Sec-Fetch-Site: cross-site"}), HasSubstr("HTTP/1.1 403"));

  serve.Reconfigure("[serve]\ntargets = [\"redfish://127.0.0.1:10\"]\n" + account);
  EXPECT_THAT(serve.Get(other), HasSubstr("HTTP/1.1 403")) << "nobody has asked for the new one yet";
  EXPECT_THAT(serve.Get("/-/reload", {"-X", "POST"}), HasSubstr("HTTP/1.1 200"));
  EXPECT_THAT(serve.Get(other), HasSubstr("HTTP/1.1 200"));
  EXPECT_THAT(serve.Get(one), HasSubstr("HTTP/1.1 403"));

  serve.Reconfigure("[serve]\ntargets = [\"no target\"]\n");
  EXPECT_THAT(
      serve.Get("/-/reload", {"-X", "POST"}),
      testing::AllOf(HasSubstr("HTTP/1.1 500"), HasSubstr("the old configuration was kept: "), HasSubstr("no target")));
  EXPECT_EQ(serve.OwnMetric(good), "0");
  EXPECT_THAT(serve.Get(other), HasSubstr("HTTP/1.1 200"));

  const std::string list = serve.Write("targets.json", R"([{"targets": ["redfish://127.0.0.1:9"]}])");
  serve.Reconfigure("[serve]\ntargets-file = \"" + list + "\"\n" + account);
  serve.Signal(SIGHUP);
  EXPECT_EQ(Eventually(serve, good, "1"), "1");
  EXPECT_THAT(serve.Get(one), HasSubstr("HTTP/1.1 200"));
  serve.Write("targets.json", "[{\"targets\": [\"redfish://127.0.0.1:9\"]},\n{\"target\": []}]");
  serve.Signal(SIGHUP);
  EXPECT_EQ(Eventually(serve, good, "0"), "0");
  EXPECT_THAT(serve.Get("/-/reload", {"-X", "POST"}), HasSubstr("line 2: unknown key; use targets and labels"));
  EXPECT_THAT(serve.Get(one), HasSubstr("HTTP/1.1 200"));
  EXPECT_EQ(serve.Stop(), 0);
}

TEST(Accounts, ComeFromTheConfigurationAlone) {
  ScriptedHttpServer server({true, false});
  setenv("KELVAR_PASSWORD", "not-this-one", 1);
  ServeRun serve("[serve]\ntargets = [\"redfish://127.0.0.1:*\"]\n[[account]]\nuser = \"admin\"\n");
  unsetenv("KELVAR_PASSWORD");
  const std::string answer = serve.Get(ProbePath("redfish://127.0.0.1:" + std::to_string(server.Port())));
  EXPECT_THAT(answer, HasSubstr("\nkelvar_up 0\n"));
  EXPECT_THAT(answer, HasSubstr("\nkelvar_probe_requests 0\n"));
  EXPECT_EQ(server.ConnectionCount(), 0);
}

TEST(Accounts, AreNotTriedAgainAfterARefusal) {
  ScriptedHttpServer server({true, false});
  server.OnAnythingElse([](const HttpRequest&) { return HttpReply(401, "{}"); });
  ServeRun serve(kConfig);
  const std::string port = ":" + std::to_string(server.Port());
  EXPECT_THAT(serve.Get(ProbePath("redfish://localhost" + port)), HasSubstr("\nkelvar_up 0\n"));
  const std::size_t requests = server.Requests().size();
  EXPECT_GT(requests, 0U);
  for (const char* const spelling : {"localhost", "127.0.0.1", "LocalHost", "127.1", "0x7f000001"}) {
    for (const char* const module : {"", "two"}) {
      EXPECT_THAT(serve.Get(ProbePath("redfish://" + (spelling + port), module)),
                  HasSubstr("\nkelvar_probe_cause{cause=\"login_refused\"} 1\n"))
          << spelling;
    }
  }
  EXPECT_EQ(server.Requests().size(), requests);
}

/// A gate that holds requests up until it is opened.
class Gate {
 public:
  void Open() { opened_.set_value(); }
  HttpReply Wait() {
    future_.wait();
    return HttpReply(404, "{}");
  }

 private:
  std::promise<void> opened_;
  std::shared_future<void> future_ = opened_.get_future().share();
};

TEST(Scrapes, OfOneTargetShareAReading) {
  constexpr int kScrapes = 20;
  Gate gate;
  ScriptedHttpServer server({true, false});
  server.OnAnythingElse([&gate](const HttpRequest&) { return gate.Wait(); });
  ServeRun serve(kConfig);
  const std::string url = serve.Url(ProbePath("redfish://127.0.0.1:" + std::to_string(server.Port()), "two"));
  auto answers = std::async(std::launch::async, [&url] {
    Words words{"curl",           "-sS", "-Z", "--parallel-immediate", "--parallel-max", std::to_string(kScrapes), "-w",
                "%{http_code}\\n"};
    words.insert(words.end(), kScrapes, url);
    return RunCommand(words).output;
  });
  for (int tries = 0; tries < 1000 && serve.OwnMetric("kelvar_shared_probes_total") != std::to_string(kScrapes - 1);
       ++tries) {
    usleep(10'000);
  }
  gate.Open();
  const std::string output = answers.get();
  std::size_t finished = 0;
  for (std::size_t at = 0; (at = output.find("\nkelvar_probe_finished 1\n", at)) != std::string::npos; ++at) {
    ++finished;
  }
  EXPECT_EQ(finished, static_cast<std::size_t>(kScrapes));
  EXPECT_EQ(serve.OwnMetric("kelvar_readings_total"), "1");
  const auto targets = server.Targets();
  EXPECT_EQ(std::set<std::string>(targets.begin(), targets.end()).size(), targets.size()) << "read more than once";
}

TEST(Scrapes, TellOfADeadTargetEachTime) {
  ServeRun serve(kConfig);
  for (int i = 0; i < 2; ++i) {
    const std::string answer = serve.Get(ProbePath("redfish://127.0.0.1:9"));
    EXPECT_THAT(answer, HasSubstr("\nkelvar_up 0\n"));
    EXPECT_THAT(answer, testing::AnyOf(HasSubstr("\nkelvar_probe_cause{cause=\"unreachable\"} 1\n"),
                                       HasSubstr("\nkelvar_probe_cause{cause=\"refused\"} 1\n")));
  }
}

TEST(Scrapes, AreAnsweredInTimeWithWhatThereIs) {
  const BmcSim sim("full", {"--serve", "redfish", "--fault", "redfish:/redfish/v1/Chassis/1/Sensors* delay=20000"});
  ServeRun serve(kConfig);
  const std::string port = std::to_string(sim.Port("redfish"));
  const Words header{"-H", "X-Prometheus-Scrape-Timeout-Seconds: 8"};
  const std::string answer = serve.Get(ProbePath("redfish://127.0.0.1:" + port, "two"), header);
  EXPECT_THAT(answer, HasSubstr("\nkelvar_up 1\n"));
  EXPECT_THAT(answer, HasSubstr("\nkelvar_system_info{"));
  EXPECT_THAT(answer, HasSubstr("\nkelvar_probe_family_complete{family=\"sensors\"} 0\n"));
  EXPECT_EQ(serve.Stop(), 0);
}

TEST(Scrapes, OfAHostileTargetTakeABoundedAmountOfMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "resident memory says nothing under the sanitizer";
#endif
  const auto filled = [](const std::string& piece, const std::string& end, std::size_t bytes) {
    std::string body = "{\"Members\":[";
    while (body.size() < bytes) {
      body += piece;
    }
    return body + end + "]}";
  };
  constexpr std::size_t kAllowed = 1900 << 10;
  const std::string bodies[] = {
      filled(R"({"Thresholds":0},)", "0", kAllowed),  // many sensors
      filled(R"({"Thresholds":0,"Name":")" + std::string(kAllowed / 2, 'x') + "\"},", "0", kAllowed),
      filled(std::string(10, '[') + std::string(10, ']') + ',', "0", kAllowed),
      filled("0,", "0", 20 << 20)};  // more than is read
  constexpr std::size_t kMostGrowth = 64;
  ScriptedHttpServer server({true, false});
  ServeRun serve(kConfig);
  const std::string probe = ProbePath("redfish://127.0.0.1:" + std::to_string(server.Port()), "two");
  serve.Get(probe);
  const std::size_t before = serve.PeakMiB();
  for (const std::string& body : bodies) {
    server.OnAnythingElse([&body](const HttpRequest&) { return HttpReply(body); });
    EXPECT_THAT(serve.Get(probe), HasSubstr("\nkelvar_probe_finished 1\n"));
  }
  EXPECT_LE(serve.PeakMiB() - before, kMostGrowth);
}

TEST(Scrapes, OfAHostileServiceTakeABoundedAmountOfMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "resident memory says nothing under the sanitizer";
#endif
  constexpr std::size_t kMostGrowth = 64;
  const std::string text(1900 << 10, 'x');  // nearly as much as is read
  const std::string sensor = R"({"Id":"x","ReadingType":"Temperature","Reading":1,"Name":")";
  std::string rows = R"({"Id":"x","Name":"x","Temperatures":[)";
  while (rows.size() < text.size()) {
    rows += R"({"ReadingCelsius":1},)";
  }
  const std::pair<const char*, std::string> services[] = {
      {"UpdateService/FirmwareInventory", R"({"Id":"x","Name":"x","Version":")" + text + "\"}"},
      {"Chassis", R"({"Id":"x","Model":")" + text + "\"}"},
      {"Systems/1/Storage/1/Drives", R"({"Id":"x","SerialNumber":")" + text + "\"}"},
      {"Chassis/1/Sensors", sensor + text + "\"}"},
      {"Chassis/1/Thermal", rows + "0]}"},
  };
  for (const auto& [collection, member] : services) {
    ScriptedHttpServer server({true, false});
    ServeCollection(server, collection, member);
    ServeRun serve(kConfig);
    const std::size_t before = serve.PeakMiB();
    const std::string probe = ProbePath("redfish://127.0.0.1:" + std::to_string(server.Port()), "everything");
    serve.Get(probe, {"-H", "X-Prometheus-Scrape-Timeout-Seconds: 10"});
    const std::size_t growth = serve.PeakMiB() - before;
    std::printf("%s of %zu bytes each: %zu MiB\n", collection, member.size(), growth);
    EXPECT_LE(growth, kMostGrowth) << collection;
  }
}

TEST(Descriptors, AreTakenUpToTheHardLimitAndMissedAloud) {
  const TemporaryFolder folder;
  const std::string file = folder.Write("config.toml", "[serve]\ntargets = [\"ipmi://h\"]\nmax-in-flight = 4\n");
  const auto serve = [&file](const std::string& limits) {
    return RunCommand({"timeout", "10", "sh", "-c",
                       limits + R"( && exec "$0" serve --listen 192.0.2.1:1 --config "$1")", kToolProgram, file});
  };
  EXPECT_THAT(serve("ulimit -n 600").errors,
              HasSubstr("the limit of 600 open files is low: max-in-flight 4 can need 608"));
  const CommandResult enough = serve("ulimit -Sn 32 && ulimit -Hn 608");
  EXPECT_THAT(enough.errors, HasSubstr("cannot listen"));
  EXPECT_THAT(enough.errors, Not(HasSubstr("open files")));
}

TEST(Scrapes, OfAHostileCimServerTakeABoundedAmountOfMemoryAndTime) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "resident memory says nothing under the sanitizer";
#endif
  constexpr std::size_t kMostGrowth = 64;
  constexpr std::size_t kAllowed = 7900 << 10;  // nearly as much as is read
  const std::string text(900, 'x');
  const std::string members[] = {
      CimInstanceXml("A", {}),  // many, and all with the same name
      CimInstanceXml("A", {{"ElementName", "string", "a"}, {"CurrentReading", "sint32", "1"}}),
      CimInstanceXml("A", {{"ElementName", "string", text}, {"Message", "string", text}, {"Tag", "string", text}})};
  for (const std::string& member : members) {
    std::string list;
    while (list.size() + member.size() < kAllowed) {
      list += member;
    }
    ScriptedCimServer server;
    server.OnAnyClassReply(CimHttpReply(CimReplyXml("<IRETURNVALUE>" + list + "</IRETURNVALUE>")));
    ServeRun serve(kConfig);
    const std::size_t before = serve.PeakMiB();
    const std::string probe = ProbePath("cim+http://127.0.0.1:" + std::to_string(server.Port()), "everything");
    EXPECT_THAT(serve.Get(probe), HasSubstr("\nkelvar_probe_finished 1\n"));
    const std::size_t growth = serve.PeakMiB() - before;
    std::printf("instances of %zu bytes each: %zu MiB\n", member.size(), growth);
    EXPECT_LE(growth, kMostGrowth);
  }
}

TEST(Configuration, ThatCannotBeMeantIsRefused) {
  const Words bad[] = {
      {"[serve]\nport = 1\n[[account]]\n", "unknown key serve.port"},
      {"[serve]\ntargets = \"x\"\n", "serve.targets must be a list"},
      {"[serve]\ntargets = [\"redfish://h\"]\nmax-in-flight = 0\n", "must be a number from 1"},
      {"[serve]\ntargets = [\"redfish://h/path\"]\n", "is invalid; use SCHEME://HOST"},
      {"[serve]\ntargets = [\"h\"]\n", "SCHEME://"},
      {"[serve]\ntargets = []\n", "no target is allowed"},
      {"[serve]\ntargets = [\"ipmi://h\"]\n[[module]]\nname = \"x\"\nwhat = [\"fans\"]\n", "no such part: fans"},
      {"[serve]\ntargets-file = \"/nonexistent\"\n", "list of targets /nonexistent: No such file"},
      {"[serve]\ntargets = [\"ipmi://h\"]\nlisten = \"everywhere\"\n", "is invalid; use an IP address"},
  };
  const TemporaryFolder folder;
  for (const Words& one : bad) {
    const std::string file = folder.Write("config.toml", one[0]);
    const CommandResult result = RunCommand({"timeout", "10", kToolProgram, "serve", "--config", file});
    EXPECT_EQ(result.exitCode, 2) << one[0];
    EXPECT_THAT(result.errors, HasSubstr(one[1]));
  }
}

}  // namespace
}  // namespace Kelvar::Test
