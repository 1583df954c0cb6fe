#include <gtest/gtest.h>

#include "module/reader/redfish/Link.h"

namespace Kelvar::Reader {
namespace {

constexpr const char* kOrigin = "https://192.0.2.1:443";

TEST(Links, HaveOneSpelling) {
  struct Case {
    const char* text;
    const char* path;
    const char* fragment;
  };
  for (const auto& [text, path, fragment] : std::initializer_list<Case>{
           {"/redfish/v1/Chassis/1/", "/redfish/v1/Chassis/1/", ""},
           {"/redfish/v1/Chassis/1/Thermal#/Fans/0", "/redfish/v1/Chassis/1/Thermal", "/Fans/0"},
           {"/redfish/v1/Chassis/1/Thermal/#Fans/0/", "/redfish/v1/Chassis/1/Thermal/", "/Fans/0"},
           {"/a#", "/a", ""},
           {"https://192.0.2.1:443/a", "/a", ""},
           {"/a b", "/a%20b", ""}}) {
    const auto link = ParseLink(text, kOrigin);
    ASSERT_TRUE(link) << text;
    EXPECT_EQ(link->path, path);
    EXPECT_EQ(link->fragment, fragment);
  }
  for (const char* const same :
       {"/redfish/v1/systems/1//", "/redfish/v1//Systems///1", "/redfish/v1/%53ystem%73/%31/"}) {
    EXPECT_EQ(KeyOf(same), KeyOf("/redfish/v1/Systems/1"));
  }
  for (const char* const other : {"/a%2Fb", "/a%2", "/a%zz", "/a%20b", "/a/b?c=%2F//d"}) {
    EXPECT_EQ(KeyOf(other), Lower(other));
  }
}

TEST(Links, MayLackTheDefaultPortAndTheFirstSlash) {
  const auto link = ParseLink("https://bmc.example/redfish/v1/Systems", "https://bmc.example:443");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->path, "/redfish/v1/Systems");
  EXPECT_FALSE(ParseLink("https://bmc.example/redfish/v1/Systems", "https://bmc.example:8443"));
  ASSERT_TRUE(ParseLink("redfish/v1/Systems", kOrigin));
  EXPECT_EQ(ParseLink("redfish/v1/Systems", kOrigin)->path, "/redfish/v1/Systems");
}

TEST(Links, StayOnTheTarget) {
  for (const char* const text :
       {"", "a", "//evil.example/a", "@evil.example/a", "https://evil.example/a", "https://192.0.2.1:4430/a",
        "https://192.0.2.1:443@evil.example/a", "http://192.0.2.1:443/a", "/a\r\nX: y", "/\\evil", "/a/../b"}) {
    EXPECT_FALSE(ParseLink(text, kOrigin)) << text;
  }
}

TEST(Links, GiveIds) {
  EXPECT_EQ(IdOf("/redfish/v1/Systems/1/"), "Systems/1");
  EXPECT_EQ(IdOf("/other/1"), "/other/1");
  EXPECT_EQ(IdOf("/redfish/v1//Systems//CPU%31%20a"), "Systems/CPU1%20a");
  EXPECT_EQ(Above("Chassis/1/Thermal#/Fans/0"), "Chassis/1/Thermal#/Fans");
  EXPECT_EQ(Above("Chassis/1/Thermal#/Fans"), "Chassis/1/Thermal");
  EXPECT_EQ(Above("Chassis"), "");
  EXPECT_EQ(LastSegment("/a/b/"), "b");
}

}  // namespace
}  // namespace Kelvar::Reader
