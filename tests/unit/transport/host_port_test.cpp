// Machine names and HTTP addresses the transports accept.
#include "transport/host_port.hpp"

#include <gtest/gtest.h>

namespace kiv::transport {
namespace {

// Each text is parsed with 8417 as the port to fall back on, so the cases without a port expect
// 8417 and the others expect the port they spell out. An IPv6 host keeps its brackets:
// "[fe80::1]:9" gives host "[fe80::1]" and port 9.
TEST(HostPort, ValidNames) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"plant-01", "plant-01", 8417},        {"plant.example.com:80", "plant.example.com", 80},
      {"10.0.0.7:65535", "10.0.0.7", 65535}, {"[::1]", "[::1]", 8417},
      {"[fe80::1]:9", "[fe80::1]", 9},       {"host_name", "host_name", 8417},
  };
  for (const auto& c : cases) {
    auto parsed = ParseHostPort(c.text, 8417);
    // Stops here on a refusal, because the next lines dereference the result.
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
  }
  EXPECT_EQ(ParseHostPort("h:1", 0)->Url("/rpc"), "http://h:1/rpc");
}

// The port cases sit on the edges of the range: 65535 is accepted in the test above, 65536 and 0
// are refused here.
TEST(HostPort, AnythingElseIsRefused) {
  for (const char* text :
       {"",        ":80", "host:",  "host:0", "host:65536", "host:123456", "host:-1",
        "host:8a", "a b", "a/b",    "a?b",    "a#b",        "u@h",         "http://h",
        "[::1",    "[]",  "[x::1]", "[::1]x", "-host",      "h\n",         "h%20"}) {
    EXPECT_FALSE(ParseHostPort(text, 8417)) << text;
  }
  // Every character is a valid one, so length alone is what gets 254 of them refused.
  EXPECT_FALSE(ParseHostPort(std::string(254, 'a'), 8417));
}

TEST(HostPort, HttpAddressesKeepTheirScheme) {
  struct Case {
    const char* address;
    const char* url;  // nullptr: refused
  };
  const Case cases[] = {
      {"http://h", "http://h:8417/rpc"},
      {"HTTPS://h:1/", "https://h:1/rpc"},
      {"https://[::1]:9", "https://[::1]:9/rpc"},
      {"https://", nullptr},
      {"https://h/x", nullptr},
      {"https:/h", nullptr},
      {"h:1", nullptr},
      {"https://http://h", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = ParseHttpAddress(c.address, 8417);
    // A refused address and a null url both become "", so one comparison covers both outcomes.
    EXPECT_EQ(parsed ? parsed->Url("/rpc") : "", c.url ? c.url : "") << c.address;
  }
  EXPECT_TRUE(IsHttpsAddress("hTTps://h"));
  EXPECT_FALSE(IsHttpsAddress("http://h"));
}

}  // namespace
}  // namespace kiv::transport
