// "kelvar serve" as Prometheus meets it: the built tool against the simulator, and against scripted servers.

#include <cstdio>
#include <future>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "flow/tool_serve/ServeRun.h"
#include "support/BmcSim.h"
#include "support/ScriptedHttpServer.h"
#include "support/TemporaryFolder.h"

namespace Kelvar::Test {
namespace {

using testing::HasSubstr;
using testing::Not;
using Words = std::vector<std::string>;

const std::string config =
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
  ServeRun serve(config);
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

const Case cases[] = {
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

INSTANTIATE_TEST_SUITE_P(All, Protocols, testing::ValuesIn(cases));

struct Refused {
  const char* path;
  Words options;  ///< of curl
  const char* answer;
};

TEST(Requests, ThatAreNotAllowedReachNobody) {
  const Refused refused[] = {
      {"/probe?target=redfish://127.0.0.9:%PORT%", {}, "HTTP/1.1 403"},
      {"/probe?target=cim%2Bhttps://127.0.0.1:%PORT%", {}, "HTTP/1.1 403"},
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
  ServeRun serve(config);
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
  ServeRun serve(config);
  const std::string path = ProbePath("redfish://127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_THAT(serve.Get(path), HasSubstr("\nkelvar_up 0\n"));
  const std::size_t requests = server.Requests().size();
  EXPECT_GT(requests, 0U);
  EXPECT_THAT(serve.Get(path + "&module=two"), HasSubstr("\nkelvar_probe_cause{cause=\"login_refused\"} 1\n"));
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
  constexpr int scrapes = 20;
  Gate gate;
  ScriptedHttpServer server({true, false});
  server.OnAnythingElse([&gate](const HttpRequest&) { return gate.Wait(); });
  ServeRun serve(config);
  const std::string url = serve.Url(ProbePath("redfish://127.0.0.1:" + std::to_string(server.Port()), "two"));
  auto answers = std::async(std::launch::async, [&url] {
    Words words{"curl",           "-sS", "-Z", "--parallel-immediate", "--parallel-max", std::to_string(scrapes), "-w",
                "%{http_code}\\n"};
    words.insert(words.end(), scrapes, url);
    return RunCommand(words).output;
  });
  for (int tries = 0; tries < 1000 && serve.OwnMetric("kelvar_shared_probes_total") != std::to_string(scrapes - 1);
       ++tries) {
    usleep(10'000);
  }
  gate.Open();
  const std::string output = answers.get();
  std::size_t finished = 0;
  for (std::size_t at = 0; (at = output.find("\nkelvar_probe_finished 1\n", at)) != std::string::npos; ++at) {
    ++finished;
  }
  EXPECT_EQ(finished, static_cast<std::size_t>(scrapes));
  EXPECT_EQ(serve.OwnMetric("kelvar_readings_total"), "1");
  const auto targets = server.Targets();
  EXPECT_EQ(std::set<std::string>(targets.begin(), targets.end()).size(), targets.size()) << "read more than once";
}

TEST(Scrapes, TellOfADeadTargetEachTime) {
  ServeRun serve(config);
  for (int i = 0; i < 2; ++i) {
    const std::string answer = serve.Get(ProbePath("redfish://127.0.0.1:9"));
    EXPECT_THAT(answer, HasSubstr("\nkelvar_up 0\n"));
    EXPECT_THAT(answer, testing::AnyOf(HasSubstr("\nkelvar_probe_cause{cause=\"unreachable\"} 1\n"),
                                       HasSubstr("\nkelvar_probe_cause{cause=\"refused\"} 1\n")));
  }
}

TEST(Scrapes, AreAnsweredInTimeWithWhatThereIs) {
  const BmcSim sim("full", {"--serve", "redfish", "--fault", "redfish:/redfish/v1/Chassis/1/Sensors* delay=20000"});
  ServeRun serve(config);
  const std::string port = std::to_string(sim.Port("redfish"));
  const Words header{"-H", "X-Prometheus-Scrape-Timeout-Seconds: 3"};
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
  constexpr std::size_t allowed = 7 << 20;
  const std::string bodies[] = {
      filled(R"({"Thresholds":0},)", "0", allowed),  // many sensors
      filled(R"({"Thresholds":0,"Name":")" + std::string(allowed / 2, 'x') + "\"},", "0", allowed),
      filled(std::string(10, '[') + std::string(10, ']') + ',', "0", allowed),
      filled("0,", "0", 20 << 20)};  // more than is read
  constexpr std::size_t mostGrowth = 64;
  ScriptedHttpServer server({true, false});
  ServeRun serve(config);
  const std::string probe = ProbePath("redfish://127.0.0.1:" + std::to_string(server.Port()), "two");
  serve.Get(probe);
  const std::size_t before = serve.PeakMiB();
  for (const std::string& body : bodies) {
    server.OnAnythingElse([&body](const HttpRequest&) { return HttpReply(body); });
    EXPECT_THAT(serve.Get(probe), HasSubstr("\nkelvar_probe_finished 1\n"));
  }
  EXPECT_LE(serve.PeakMiB() - before, mostGrowth);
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
      {"[serve]\ntargets = [\"ipmi://h\"]\nlisten = \"everywhere\"\n", "is invalid; use an IP address"},
  };
  const TemporaryFolder folder;
  for (const Words& one : bad) {
    const std::string file = folder.Write("config.toml", one[0]);
    const CommandResult result = RunCommand({"timeout", "10", KELVAR_TOOL, "serve", "--config", file});
    EXPECT_EQ(result.exitCode, 2) << one[0];
    EXPECT_THAT(result.errors, HasSubstr(one[1]));
  }
}

}  // namespace
}  // namespace Kelvar::Test
