// Where passwords may come from, and where they must not go.

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "flow/tool/ToolRun.h"
#include "support/BmcSim.h"
#include "support/TemporaryFolder.h"

namespace Kelvar::Test {
namespace {

using testing::HasSubstr;
using testing::Not;
using Words = std::vector<std::string>;

/// A file that only its owner may read, for the life of the object.
class PrivateFile {
 public:
  explicit PrivateFile(const std::string& content) : path_(folder_.Write("file", content)) {}

  void Allow(std::filesystem::perms permissions) const { std::filesystem::permissions(path_, permissions); }
  const std::string& Path() const { return path_; }

 private:
  const TemporaryFolder folder_;
  const std::string path_;
};

TEST(Secrets, ComeFromACommand) {
  const BmcSim sim("full", {"--serve", "ipmi"});
  const std::string target = "ipmi://admin@127.0.0.1:" + std::to_string(sim.Port("ipmi"));
  EXPECT_EQ(RunOperation({target, "generation", "--password-command", "printf 'kelvar-demo\\nmore'"}).exitCode, 0);
  EXPECT_EQ(RunOperation({target, "generation", "--password-command", "echo kelvar-demo; false"}).exitCode, 2);
  EXPECT_EQ(RunOperation({target, "generation", "--password-command", "true"}).exitCode, 2);
}

TEST(Secrets, ComeFromTheFirstFittingAccountOfTheConfiguration) {
  const BmcSim sim("full", {"--serve", "ipmi"});
  const std::string target = "ipmi://127.0.0.1:" + std::to_string(sim.Port("ipmi"));
  const PrivateFile config(
      "[[account]]\nprotocol = \"redfish\"\nuser = \"admin\"\npassword = \"other\"\n"
      "[[account]]\nhost = \"10.*\"\nuser = \"admin\"\npassword = \"other\"\n"
      "[[account]]\nhost = \"127.*\"\nuser = \"admin\"\npassword-command = \"echo kelvar-demo\"\n");
  const Words words{target, "generation", "--config", config.Path()};
  EXPECT_EQ(RunOperation(words, {}).exitCode, 0);
  EXPECT_EQ(RunOperation(words, {"KELVAR_PASSWORD=wrong"}).exitCode, 11);
  config.Allow(std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  const CommandResult refused = RunOperation(words, {});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_THAT(refused.errors, HasSubstr("chmod 600"));
}

TEST(Secrets, AreNotShownByAConfigurationThatIsRefused) {
  for (const char* content :
       {"[[account]]\npassword = \"s3cret\" x", "[[account]]\npasword = \"s3cret\"\n", "account = \"s3cret\"\n",
        "[[account]]\npassword = [\"s3cret\"]\n", "[[account]]\nprotocol = \"s3cret\"\n", "s3cret = 1\n[x\n",
        "[[account]]\nuser = \"\xC3\xA9\" # \xC3\xA9\npassword = s3cret\xC3\xA9\n",
        "[[account]]\npassword = \"s3cret\"\npassword-file = \"/etc/s3cret\"\n"}) {
    const PrivateFile config(content);
    const CommandResult result = RunOperation({"ipmi://127.0.0.1:9", "generation", "--config", config.Path()}, {});
    EXPECT_EQ(result.exitCode, 2) << content;
    EXPECT_THAT(result.errors, HasSubstr("configuration " + config.Path())) << content;
    EXPECT_THAT(result.errors, Not(HasSubstr("s3cret"))) << content;
  }
}

TEST(Secrets, AreNotShownByAnAddressThatIsRefused) {
  for (const char* address :
       {"ipmi://admin:s3cret@bmc", "ipmi:admin:s3cret@bmc", "admin:s3cret@bmc://", "ipmi-local:admin:s3cret@0",
        "redfish:admin:s3cret://x@bmc", "redfish://a\1:s3cret@bmc"}) {
    const CommandResult result = RunOperation({address, "generation"}, {});
    EXPECT_EQ(result.exitCode, 2) << address;
    EXPECT_THAT(result.errors, HasSubstr("do not put the password in the target")) << address;
    EXPECT_THAT(result.errors, Not(HasSubstr("s3cret"))) << address;
  }
}

/// "admin:kelvar-demo" and the two other ways in which three bytes can be cut.
const char* const kEncodings[] = {"kelvar-demo", "YWRtaW46a2VsdmFyLWRlbW8", "a2VsdmFyLWRlbW8", "tlbHZhci1kZW1v",
                                  "rZWx2YXItZGVtb"};

TEST(Secrets, AreInNoOutputAtAnyLevel) {
  const BmcSim sim("full");
  for (const auto& [scheme, name] : {std::pair("ipmi", "ipmi"), std::pair("redfish", "redfish"),
                                     std::pair("cim+http", "cim"), std::pair("cim+https", "cim-https")}) {
    const std::string target = std::string(scheme) + "://admin@127.0.0.1:" + std::to_string(sim.Port(name));
    const CommandResult result = RunTool({target, "-vvv", "--explain", "--format", "json"});
    EXPECT_EQ(result.exitCode, 0) << scheme;
    const CommandResult operations = RunOperation({target, "-vvv", "--explain", "--format", "json"});
    EXPECT_EQ(operations.exitCode, 0) << scheme;
    EXPECT_THAT(operations.errors, HasSubstr("Entering")) << scheme;
    for (const char* const text : kEncodings) {
      EXPECT_THAT(result.output + result.errors, Not(HasSubstr(text))) << scheme;
      EXPECT_THAT(operations.output + operations.errors, Not(HasSubstr(text))) << scheme;
    }
  }
}

}  // namespace
}  // namespace Kelvar::Test
