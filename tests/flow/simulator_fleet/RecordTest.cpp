// Recordings of live services.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kelvar/NodeFirmwareInventory.h>

#include "simulator/record/Recorder.h"
#include "simulator/record/RedfishWalk.h"
#include "simulator/redfish/RedfishServer.h"
#include "support/Loopback.h"
#include "support/ScriptedHttpServer.h"
#include "support/TemporaryFolder.h"
#include "support/TestPlaces.h"

namespace Kelvar::Test {
namespace {

namespace fs = std::filesystem;

class RecordTest : public testing::Test {
 protected:
  RecordTest() { options_.folder = root_ / "a/recorded"; }

  /// Names and contents of all files, in lower case.
  std::string Everything() const {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(options_.folder)) {
      if (!entry.is_regular_file()) {
        continue;
      }
      all += fs::relative(entry.path(), options_.folder).string() + '\n' + ContentOf(entry.path());
    }
    for (char& c : all) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return all;
  }

  std::size_t FilesOutside() const {
    std::size_t outside = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root_.Path())) {
      const bool inside = entry.path().string().starts_with(options_.folder);
      outside += entry.is_regular_file() && !inside ? 1U : 0U;
    }
    return outside;
  }

  const TemporaryFolder root_;
  Simulator::RecordOptions options_;
};

struct Read {
  KelvarNfw::NODEFIRMWAREBUILDID firmware{};
  KelvarNfw::NODEFIRMWARESYSTEMVPD vpd{};
  KelvarAgentless::ComputerSystem system;
  std::vector<OtherSystemVPD> components;
};

Read ReadAll(u16 port) {
  NodeFirmwareInventory inventory(LoopbackInfo(KelvarConnection::CONNECTION_CASE_REDFISH, port));
  Read read;
  std::vector<KelvarNfw::NODEFIRMWAREBUILDID> firmware;
  EXPECT_EQ(inventory.GetNodeFirmwareBuildID(firmware), 0);
  EXPECT_EQ(inventory.GetNodeFirmwareSystemVPD(read.vpd), 0);
  EXPECT_EQ(inventory.GetHardwareInfoComputerSystem(read.system), 0);
  EXPECT_EQ(inventory.GetNodeOtherSystemVPD(read.components), 0);
  read.firmware = firmware.at(0);
  return read;
}

TEST_F(RecordTest, ServesTheSameButForWhatIsMasked) {
  const Simulator::Machine machine = Simulator::LoadMachine("full", kMachineFolder);
  Simulator::RedfishServer original(machine);
  const unsigned short port = original.Start(0);
  options_.url = "https://127.0.0.1:" + std::to_string(port);
  options_.user = "admin";
  options_.passwordFile = root_.Write("password", "kelvar-demo\n");
  EXPECT_THAT(Simulator::Record(options_), testing::HasSubstr("13 serial numbers"));

  const std::string everything = Everything();
  for (const char* secret :
       {"kv4a017", "kvb93", "ohm70", "8c1f0a0", "6f1c4c5e", "5c:f3:fc", "kv-lab", "zmc-kv", "kestrel-0"}) {
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
  }

  Simulator::RedfishServer recording(Simulator::LoadMachine(options_.folder, {}));
  const Read before = ReadAll(port);
  const Read after = ReadAll(recording.Start(0));
  EXPECT_STREQ(after.firmware.uEFIBuildID, before.firmware.uEFIBuildID);
  EXPECT_STREQ(after.firmware.BMCBackUpBuildDate, before.firmware.BMCBackUpBuildDate);
  EXPECT_STREQ(after.vpd.MachineType, before.vpd.MachineType);
  EXPECT_STREQ(after.vpd.ModelName, before.vpd.ModelName);
  EXPECT_EQ(after.system.ProductName, before.system.ProductName);
  EXPECT_EQ(after.components.size(), before.components.size());
  EXPECT_THAT(after.vpd.SerialNumber, testing::StartsWith("SN"));
  EXPECT_THAT(after.system.UUID, testing::StartsWith("00000000-0000-4000-8000-"));
}

TEST_F(RecordTest, MasksOneTextTheSameEverywhere) {
  ScriptedHttpServer server;
  server.On("/redfish/v1", HttpReply(R"({"@odata.id": "/redfish/v1", "UUID": "0a1b2c3d-0000-1111-2222-333344445555",
    "Vendor": "cost ${100}", "Oem": {"SerialNumber": " QX77Z12 ", "n": 1.50, "Model": "N/A", "AssetTag": "N/A"},
    "Systems": {"@odata.id": "/redfish/v1/Systems"}})"));
  server.On("/redfish/v1/Systems", HttpReply(R"({"@odata.id": "/redfish/v1/Systems", "Name": "of user root-9",
    "Members": [{"@odata.id": "/redfish/v1/Systems/qx77z12"}], "Members@odata.nextLink": "/redfish/v1/Systems?$skip=1"})"));
  server.On("/redfish/v1/Systems?$skip=1", HttpReply(R"({"Members": [{"@odata.id": "/redfish/v1/Systems/two"}],
    "Members@odata.nextLink": "/redfish/v1/Systems?$skip=1"})"));
  server.On("/redfish/v1/Systems/qx77z12",
            HttpReply(R"({"UserName": "root-9", "IPv4Addresses": [{"Address": "10.9.8.7"}],
    "MACAddress": "AA:BB:CC:00:11:22", "Description": "QX77Z12 of aabbcc001122 at 10.9.8.7", "Password": "pw"})"));
  server.On("/redfish/v1/Systems/two", HttpReply(R"({"Name": "two"})"));
  options_.url = server.BaseUrl();
  Simulator::Record(options_);

  const Simulator::ResourceTree tree(fs::path(options_.folder) / "redfish", Simulator::Variables());
  const std::string root = tree.Find("/redfish/v1").value_or("");
  EXPECT_THAT(root, testing::HasSubstr("\"n\": 1.50"));
  EXPECT_THAT(root, testing::HasSubstr("\"AssetTag\": \"N/A\""));
  EXPECT_THAT(root, testing::HasSubstr("\\u007b100}"));
  EXPECT_THAT(tree.Find("/redfish/v1/Systems").value_or(""), testing::HasSubstr("/redfish/v1/Systems/two"));
  EXPECT_TRUE(tree.Find("/redfish/v1/Systems/two"));
  const std::string system = tree.Find("/redfish/v1/Systems/SN000001").value_or("");
  EXPECT_THAT(system, testing::HasSubstr("SN000001 of 020000000001 at 10.0.0.2"));
  const std::string everything = Everything();
  for (const char* secret : {"qx77", "0a1b2c3d", "aa:bb", "aabbcc", "10.9.8.7", "root-9", "\"pw\""}) {
    EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
  }
}

/// Members of Redfish resources, each with a secret that holds "hush".
constexpr const char* kSecretMembers[] = {
    R"("Password": "hush-01")",
    R"("SNMP": {"AuthenticationKey": "Passphrase:hush-02", "EncryptionKey": "hush-03", "TrapCommunity": "hush-04"})",
    R"("Authentication": {"Token": "hush-05", "KerberosKeytab": "hush-06", "EncryptionKey": "hush-07"})",
    R"("SecurID": {"ClientSecret": "hush-08"})",
    R"("GoogleAuthenticator": {"SecretKey": "hush-09"})",
    R"("OAuth2Service": {"OAuthServiceSigningKeys": "hush-10"})",
    R"("CertificateString": "hush-11")",
    R"("Any": "text\n-----BEGIN PRIVATE KEY-----\nhush-12\n-----END PRIVATE KEY-----")",
    R"("PrivateKey": {"Format": "hush-13", "Parts": ["hush-14", "hush-15"]})",
    R"("KeyString": "hush-16")",
    R"("iSCSIBoot": {"CHAPSecret": "hush-17", "MutualCHAPSecret": "hush-18"})",
    R"("DHCHAPInfo": [{"LocalDHCHAPAuthSecret": "hush-19", "PeerDHCHAPAuthSecret": "hush-20"}])",
    R"("CHAPInfo": [{"InitiatorCHAPPassword": "hush-21", "TargetCHAPPassword": "hush-22"}])",
    R"("CommunityStrings": [{"CommunityString": "hush-23", "AccessMode": "Full"}])",
    R"("HttpHeaders": [{"X-Any": "hush-24"}, "X-Other: hush-25"])",
    R"("LicenseString": "hush-26")",
    R"("ConnectionKeys": {"GenZ": {"AccessKey": "hush-27", "RKeyReadOnlyKey": "hush-28"}})",
    R"("Passphrase": "hush-29", "NewPassphrase": "hush-30")",
    R"("ChallengePassword": "hush-31")",
    R"("Attributes": {"AdminPassword": "hush-32", "Wifi_Pre-Shared Key": "hush-33"})",
    R"("RegistryEntries": [{"CurrentValue": "hush-34", "AttributeName": "UserPassword"}])",
    R"("Oem": {"X-Auth-Token": "hush-35", "PasswordHash": "hush-36", "ApiKey": "hush-37", "psk": "hush-38"})",
    R"("Image": "https://admin:hush-39@10.0.0.9/image.iso")",
    R"("Note": "Bearer hush-40-hush-hush")",
    R"("Shadow": "$6$salt$hush-41")",
    R"("Message": "password is now hush-32 and not hush-39")",
    R"("OneTimePasscode": 4711)",
};

constexpr const char* kOpenMembers[] = {
    R"("PasswordExpiration": "2027-01-01T00:00:00Z")",
    R"("MinPasswordLength": 8)",
    R"("PasswordChangeRequired": false)",
    R"("KeyType": "SSH")",
    R"("AccessMode": "Full")",
    R"("PowerOnPassword": "Disabled")",
    R"("Status": "Disabled")",
    R"("@odata.id": "/redfish/v1/Keys")",
    R"("BootMode": "Uefi")",
    R"("HotKey": "F2")",
};

TEST_F(RecordTest, MasksEverySecretAndNoMore) {
  ScriptedHttpServer server;
  std::string page = "{";
  for (const char* member : kSecretMembers) {
    page += std::string(page.size() > 1 ? ", " : "") + member;
  }
  for (const char* member : kOpenMembers) {
    page += std::string(", ") + member;
  }
  server.On("/redfish/v1", HttpReply(page + R"(, "Keys": {"@odata.id": "/redfish/v1/Keys"}})"));
  options_.url = server.BaseUrl();
  Simulator::Record(options_);
  const std::string everything = Everything();
  EXPECT_THAT(everything, testing::Not(testing::HasSubstr("4711")));
  for (std::size_t at = everything.find("hush"); at != std::string::npos; at = everything.find("hush", at + 1)) {
    ADD_FAILURE() << everything.substr(everything.rfind('\n', at) + 1, 80);
  }
  for (std::string member : kOpenMembers) {
    std::transform(member.begin(), member.end(), member.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_THAT(everything, testing::HasSubstr(member));
  }
}

TEST_F(RecordTest, AHostileServiceEndsAndStaysInside) {
  ScriptedHttpServer server;
  server.On("/redfish/v1", HttpReply(R"({"Links": [{"@odata.id": "/redfish/v1/../../../../evil"},
    {"@odata.id": "/redfish/v1/%2e%2e/%2e%2e/%2e%2e/%2e%2e/evil"}, {"@odata.id": "/redfish/v1/..%2f..%2f..%2fevil"},
    {"@odata.id": "/etc/passwd"}, {"@odata.id": "//evil.example/redfish/v1/x"}, {"@odata.id": "http://evil.example/redfish"},
    {"@odata.id": "@evil.example/redfish/v1/x"}, {"@odata.id": "/redfish/v1/index.json"}, {"@odata.id": "/redfish/v1/members.json/x"},
    {"@odata.id": "/redfish/v1/a\u0000b"}, {"@odata.id": "/redfish/v1/deep"}, {"@odata.id": "/redfish/v1/text"},
    {"@odata.id": "/redfish/v1/moved"}, {"@odata.id": "/redfish/v1/big"}, {"@odata.id": "/redfish/v1/1"}]})"));
  server.On("/redfish/v1/deep", HttpReply("{\"a\": " + std::string(200'000, '[') + std::string(200'000, ']') + '}'));
  server.On("/redfish/v1/text", HttpReply("<html>"));
  HttpReply moved(302, "");
  moved.headers = {{"Location", "file:///etc/passwd"}};
  server.On("/redfish/v1/moved", moved);
  HttpReply big(200, "");
  big.raw = "HTTP/1.1 200 OK\r\n\r\n{\"";
  big.repeated = std::string(65'536, 'x');
  big.repeatCount = 100'000;
  server.On("/redfish/v1/big", big);
  int asked = 0;
  server.OnAnythingElse([&asked](const HttpRequest& request) {
    ++asked;
    const std::string next = std::to_string(asked + 1);
    return HttpReply(R"({"Members": [{"@odata.id": "/redfish/v1/)" + next + R"("}, {"@odata.id": ")" + request.target +
                     R"(/x"}], "Members@odata.nextLink": "/redfish/v1/)" + next + "?" + next + "\"}");
  });
  options_.url = server.BaseUrl();
  options_.mostPages = 20;
  Simulator::Record(options_);
  EXPECT_EQ(FilesOutside(), 0u);
  EXPECT_EQ(Everything().find("root:"), std::string::npos);
  for (const std::string& target : server.Targets()) {
    EXPECT_TRUE(Simulator::MirroredPath(target)) << target;
  }
  EXPECT_LE(asked, 20);
  EXPECT_NO_THROW(Simulator::RedfishServer(Simulator::LoadMachine(options_.folder, {})));
}

TEST_F(RecordTest, SaysWhyThereIsNothingToRecord) {
  ScriptedHttpServer server;
  options_.url = server.BaseUrl();
  EXPECT_THROW(Simulator::Record(options_), std::runtime_error);  // 404
  options_.url = server.BaseUrl() + "/redfish/v1";
  EXPECT_THROW(Simulator::Record(options_), std::runtime_error);
  root_.Write("file", "x");
  server.On("/redfish/v1", HttpReply("{}"));
  options_.url = server.BaseUrl();
  options_.folder = root_.Path();  // not empty
  EXPECT_THROW(Simulator::Record(options_), std::runtime_error);
}

}  // namespace
}  // namespace Kelvar::Test
