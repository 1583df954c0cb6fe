#include <pthread.h>

#include <functional>

#include <kelvar/RestClient.h>

#include "redfish_backend/RedfishBackendFixture.h"

namespace Kelvar::Test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class RedfishFrameTest : public RedfishBackendTest {};

TEST_F(RedfishFrameTest, ResponsesBecomeCodes) {
  struct Case {
    int curl;
    int http;
    int code;
  };
  for (const auto [curl, http, code] : {Case{0, 200, 0},
                                        {0, 302, 0},
                                        {0, 399, 0},
                                        {0, 400, 10},
                                        {0, 401, 13},
                                        {0, 403, 10},
                                        {0, 500, 10},
                                        {0, 503, 10},
                                        {7, -1, 10},
                                        {92, -1, 10},
                                        {28, -1, 11},
                                        {58, -1, 11},
                                        {60, -1, 11},
                                        {77, -1, 11},
                                        {91, 401, 11}}) {
    EXPECT_EQ(backend.CheckRestClientResponse({curl, http, ""}), code) << curl << " " << http;
  }
}

TEST_F(RedfishFrameTest, BaseUrlsAreBracketedWhenTold) {
  const auto urlOf = [&](const char* host, u32 family) {
    auto info = Target();
    info.Host = host;
    info.Port = 443;
    info.AddressFamily = family;
    return Access::BaseUrl(NodeFirmwareInventoryImpRedfish(info));
  };
  EXPECT_EQ(urlOf("fe80::1", 1), "https://[fe80::1]:443");
  EXPECT_EQ(urlOf("fe80::1", 0), "https://fe80::1:443");
  EXPECT_EQ(urlOf("bmc.example", 2), "https://bmc.example:443");
}

TEST_F(RedfishFrameTest, ReadsOverIPv6) {
  ScriptedHttpServer six({.tls = true, .ipv6 = true});
  six.On("/redfish/v1/Chassis/1", HttpReply(R"({"UUID":"u"})"));
  auto info = Target();
  info.Host = "::1";
  info.Port = six.Port();
  info.AddressFamily = 1;
  KelvarAgentless::ComputerSystem system;
  EXPECT_EQ(NodeFirmwareInventory(info).GetHardwareInfoComputerSystem(system), 0);
  EXPECT_EQ(system.UUID, "u");
}

TEST_F(RedfishFrameTest, OneConnectionWithCredentialsServesAllOperations) {
  Json("/redfish/v1/Chassis/1", "{}");
  NodeFirmwareInventory inventory(Target());
  EXPECT_EQ(inventory.GetConnectStatus(), 0);
  EXPECT_EQ(server.ConnectionCount(), 0) << "nothing is asked for at construction";
  KelvarAgentless::ComputerSystem system;
  std::vector<OtherSystemVPD> components;
  std::vector<KelvarNfw::NUMERICSENSORS> sensors;
  inventory.GetHardwareInfoComputerSystem(system);
  inventory.GetNodeOtherSystemVPD(components);
  inventory.GetZMCNumericSensors(sensors);
  EXPECT_EQ(server.ConnectionCount(), 1);
  for (const HttpRequest& request : server.Requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.Header("authorization"), "Basic YWRtaW46bm90LXRvLWJlLWxvZ2dlZA==");
    EXPECT_EQ(request.Header("accept"), "application/json");
    EXPECT_EQ(request.Header("content-type"), "application/json");
  }
}

TEST_F(RedfishFrameTest, OffersWhatRedfishHas) {
  NodeFirmwareInventory inventory(Target());
  auto generation = NodeFirmwareInventory::ZMC_GENERATION_2;
  EXPECT_EQ(inventory.GetZMCGenerationType(generation), 15);
  EXPECT_EQ(generation, NodeFirmwareInventory::ZMC_GENERATION_2);
  std::vector<KelvarOptions::SoftwareIdentity_> identities;
  EXPECT_EQ(inventory.GetNFWSoftwareIdentity(identities), 15);
  std::vector<KelvarNfw::INDICATORLEDS> leds;
  EXPECT_EQ(inventory.GetZMCIndicatorLED(leds), 12);
  std::vector<KelvarNfw::ZMCMESSAGELOGDATA> entries;
  EXPECT_EQ(inventory.GetZMCMessageLogDataCIM(entries, 1), 12);
  EXPECT_EQ(inventory.GetZMCAuditLogDataViaCIM(entries), 0);
  EXPECT_EQ(inventory.ResetConn(Target()), 0);
}

TEST_F(RedfishFrameTest, ANullClientGivesAFailedRequest) {
  const LogCapture log;
  NodeFirmwareInventoryImpRedfish dead(Target(), nullptr);
  EXPECT_TRUE(log.Has(1, "Failed to construct rest client point."));
  EXPECT_EQ(dead.GetConnectStatus(), 0);
  KelvarAgentless::ComputerSystem system;
  EXPECT_EQ(dead.GetHardwareInfoComputerSystem(system), 10);
  std::vector<KelvarNfw::NUMERICSENSORS> sensors;
  EXPECT_EQ(dead.GetZMCNumericSensors(sensors), 10);
}

TEST_F(RedfishFrameTest, ChassisListTakesWhatCanBeFetched) {
  const LogCapture log;
  Json("/redfish/v1/Chassis",
       R"({"Members":[{"@odata.id":"/a"},{},{"@odata.id":"@evil.example/x"},{"@odata.id":"//evil.example/x"},)"
       R"({"@odata.id":"https://evil.example/"},{"@odata.id":"/b\r\nX: y"},{"@odata.id":7},{"@odata.id":"/"},"x",)"
       R"({"@odata.id":""}],"Members@odata.nextLink":"/redfish/v1/Chassis?skip=10","Members@odata.count":77})");
  EXPECT_THAT(Access::ChassisUrls(backend), ElementsAre("/a", "/"));
  EXPECT_TRUE(log.Has(2, "Skipped an @odata.id that is no path on the target: //evil.example/x"));
  EXPECT_TRUE(log.Has(2, "The collection has further pages, which are not read"));
  EXPECT_TRUE(log.Has(4, "NodeFirmwareInventoryImpRedfish::ConstructChassisUrl, chassis url size= 2"));
  EXPECT_EQ(log.Texts(2).size(), 7u);

  Json("/redfish/v1/Chassis", R"({"Members":[]})");
  EXPECT_THAT(Access::ChassisUrls(backend), IsEmpty());
  Json("/redfish/v1/Chassis", "{}");
  EXPECT_THAT(Access::ChassisUrls(backend), IsEmpty());
  EXPECT_TRUE(log.Has(1, "Failed to read  redfish chassis url with error is: No such node (Members)"));
  Status("/redfish/v1/Chassis", 500);
  EXPECT_THAT(Access::ChassisUrls(backend), IsEmpty());
  EXPECT_TRUE(log.Has(1, "Failed to get info from url " + server.Url("/redfish/v1/Chassis") +
                             ", curlCode: 0, httpCode: 500, body:\nerror document"));
  EXPECT_FALSE(log.Contains("not-to-be-logged"));
}

/// A body that no reader may choke on, as an answer to every request. Runs on a stack of 256 KiB.
TEST_F(RedfishFrameTest, HostileBodiesGiveCodes) {
  const std::vector<std::string> bodies = {
      "",
      std::string(1, '\0'),
      "null",
      "[]",
      "\"text\"",
      "{\"Members\":",
      "{\"Members\":[{\"@odata.id\":\"/x\"",
      "{\"Members\":[\"\xff\xfe\"]}",
      "{\"Members\":5,\"Oem\":5,\"Model\":{},\"LogServices\":5,\"PowerSupplies\":{}}",
      "{\"Members\":[5,null,[],{}],\"Oem\":{\"Tavrik\":[]},\"LogServices\":[5,null],\"PowerSupplies\":[5,null]}",
      std::string(100'000, '['),
      "{\"Members\":" + std::string(50'000, '[') + std::string(50'000, ']') + "}",
  };
  std::function<void()> readAll = [&] {
    for (const std::string& body : bodies) {
      server.OnAnythingElse([&](const HttpRequest&) { return HttpReply(body); });
      auto info = Target();
      NodeFirmwareInventory inventory(info);
      KelvarAgentless::ComputerSystem system;
      KelvarNfw::NODEFIRMWARESYSTEMVPD vpd{};
      std::vector<OtherSystemVPD> components;
      std::vector<KelvarNfw::NUMERICSENSORS> sensors;
      std::vector<KelvarNfw::ZMCMESSAGELOGDATAREST> entries;
      std::vector<KelvarNfw::ZMCSTATICIP> addresses;
      std::map<std::string, KelvarOptions::SoftwareIdentity_> firmware;
      inventory.GetHardwareInfoComputerSystem(system);
      EXPECT_EQ(inventory.GetNodeOtherSystemVPD(components), 0);
      EXPECT_NE(inventory.GetNodeFirmwareSystemVPD(vpd), 0) << body.substr(0, 40);
      EXPECT_EQ(inventory.GetZMCMessageLogDataRedfish(entries), 10) << body.substr(0, 40);
      EXPECT_EQ(inventory.GetZMCAuditLogDataViaREST(entries), 10) << body.substr(0, 40);
      EXPECT_EQ(inventory.GetZMCStaticIPAddress(addresses), 10) << body.substr(0, 40);
      inventory.GetZMCNumericSensors(sensors);
      backend.GetFirmware(firmware);
      EXPECT_TRUE(firmware.empty());
    }
  };
  Log::SetMinLogLevel(0);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread{};
  const auto run = [](void* argument) -> void* {
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &readAll), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  Log::SetMinLogLevel(1);
}

TEST_F(RedfishFrameTest, FailuresOfTheConnectionGiveTen) {
  Log::SetMinLogLevel(0);
  KelvarAgentless::ComputerSystem system;
  Json("/redfish/v1/Chassis/1", "{}");
  for (const auto fault :
       {ConnectionFault::CloseAtOnce, ConnectionFault::ResetAtOnce, ConnectionFault::CloseAfterFirstBytes}) {
    server.FailConnections(fault, 1);
    NodeFirmwareInventoryImpRedfish fresh(Target());
    EXPECT_EQ(fresh.GetHardwareInfoComputerSystem(system), 10);
    EXPECT_EQ(fresh.GetHardwareInfoComputerSystem(system), 0) << "the next operation starts anew";
  }
  Cut("/redfish/v1/Chassis/1");
  EXPECT_EQ(backend.GetHardwareInfoComputerSystem(system), 10);
  HttpReply loop(302, "");
  loop.headers = {{"Location", "/redfish/v1/Chassis/1"}};
  server.On("/redfish/v1/Chassis/1", loop);
  EXPECT_EQ(backend.GetHardwareInfoComputerSystem(system), 10);
  Log::SetMinLogLevel(1);
}

}  // namespace
}  // namespace Kelvar::Test
