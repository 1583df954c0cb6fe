#include <pthread.h>

#include <functional>

#include <kelvar/ConnectionOptions.h>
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
  std::vector<KelvarNfw::NODEFIRMWAREBUILDID> builds;
  EXPECT_EQ(dead.GetNodeFirmwareBuildID(builds), 10);
  EXPECT_TRUE(builds.empty());
  std::vector<OtherSystemVPD> components;
  EXPECT_EQ(dead.GetNodeOtherSystemVPD(components), 10);
  NodeFirmwareInventory::ZMCGENERATIONTYPE generation{};
  EXPECT_EQ(dead.GetZMCGenerationType(generation), 10);
  EXPECT_TRUE(server.Requests().empty());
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

TEST_F(RedfishBackendTest, ReadsNoMoreThanTheOptionsAllow) {
  const char* const sensors = "/redfish/v1/Chassis/1/Sensors?$expand=.($levels=1)";
  Json(sensors, R"({"Members":[{"Thresholds":{}},{"Thresholds":{}},{"Thresholds":{}}]})");
  Json("/redfish/v1/Chassis/1/Power", R"({"PowerSupplies":[{},{},{}]})");
  Collection("/redfish/v1/Systems", {"/s/1"});
  Json("/s/1", R"({"LogServices":{"@odata.id":"/s/1/LogServices"}})");
  Collection("/s/1/LogServices", {"/l/StandardLog"});
  Json("/l/StandardLog/Entries", R"({"Members":[{"MessageArgs":[]},{"MessageArgs":[]},{"MessageArgs":[]}]})");
  struct Case {
    u32 records;
    u64 bytes;
    std::size_t sensors, supplies, entries;
    bool isWhole;
  };
  for (const auto& c : {Case{0, 0, 3, 3, 3, true}, Case{3, 1000, 3, 3, 3, true}, Case{2, 0, 2, 2, 2, false},
                        Case{0, 20, 0, 0, 0, false}}) {
    ConnectionOptions options;
    options.record_limit = c.records;
    options.response_limit_bytes = c.bytes;
    const ConnectionOptionsScope scope(options);
    NodeFirmwareInventoryImpRedfish limited(Target());
    std::vector<KelvarNfw::NUMERICSENSORS> list;
    EXPECT_EQ(limited.GetZMCNumericSensors(list) == 0, c.isWhole);
    EXPECT_EQ(list.size(), c.sensors);
    std::vector<PowerSupplyVPD> supplies;
    EXPECT_EQ(Access::PowerSupplies(limited, supplies) == 0, c.isWhole);
    EXPECT_EQ(supplies.size(), c.supplies);
    std::vector<KelvarNfw::ZMCMESSAGELOGDATAREST> entries;
    EXPECT_EQ(limited.GetZMCMessageLogData(entries) == 0, c.isWhole);
    EXPECT_EQ(entries.size(), c.entries);
  }
}

}  // namespace
}  // namespace Kelvar::Test
