/*
 * Checks how an admin URL and a token become an endpoint of host, port and token, and which hosts
 * count as loopback. One table lists URLs that are accepted with their parts, another those
 * refused with the exact message and cause. The checks run in a fixed order and the first to fail
 * decides the message: the scheme and the shape of the origin come early, loopback comes after the
 * port and the token comes last.
 */
#include "admin/endpoint.h"

#include <gtest/gtest.h>

namespace kvar::admin {
namespace {

constexpr const char* kScheme =
    "admin URL must start with http:// (use an SSH tunnel for remote access)";
constexpr const char* kOrigin = "admin URL must be an origin such as http://127.0.0.1:39002";
constexpr const char* kLoopback =
    "admin URL must point at loopback (127.0.0.1 or localhost); use the SSH tunnel wrapper for a "
    "remote shard";

struct Accepted {
  const char* url;
  // The host as written: "LocalHost" keeps its capitals, and an IPv6 address is not shortened or
  // expanded.
  const char* host;
  // 80 when the URL names no port. A leading plus and leading zeros are allowed, so "00080" is 80,
  // and 0 is accepted.
  uint16_t port;
};

TEST(AdminEndpoint, AcceptsLoopbackOrigins) {
  const Accepted cases[] = {
      {"http://127.0.0.1:39002", "127.0.0.1", 39002},
      {"http://127.0.0.1:39002/", "127.0.0.1", 39002},
      {"http://127.0.0.1:39002//", "127.0.0.1", 39002},
      {"http://localhost", "localhost", 80},
      {"http://LocalHost:39002", "LocalHost", 39002},
      {"http://127.0.0.2:1", "127.0.0.2", 1},
      {"http://127.255.255.255:5", "127.255.255.255", 5},
      {"http://::1:39002", "::1", 39002},
      {"http://0:0:0:0:0:0:0:1:39002", "0:0:0:0:0:0:0:1", 39002},
      {"http://0000::0001:7", "0000::0001", 7},
      {"http://::0.0.0.1:7", "::0.0.0.1", 7},
      {"http://127.0.0.1:+39002", "127.0.0.1", 39002},
      {"http://127.0.0.1:0", "127.0.0.1", 0},
      {"http://127.0.0.1:00080", "127.0.0.1", 80},
  };
  for (const Accepted& c : cases) {
    auto ep = parse_admin_endpoint(c.url, "tok");
    ASSERT_TRUE(ep.ok()) << c.url << ": " << ep.failure().message();
    EXPECT_EQ(ep->host, c.host) << c.url;
    EXPECT_EQ(ep->port, c.port) << c.url;
    EXPECT_EQ(ep->token, "tok");
  }
}

struct Refused {
  const char* url;
  // A std::string because the port messages are put together at run time and repeat the whole URL.
  std::string message;
  const char* cause;  // nullptr when none
};

TEST(AdminEndpoint, RefusesWithTheFirstFailingCheck) {
  const std::string port_msg = "invalid admin port in ";
  const Refused cases[] = {
      {"https://127.0.0.1:39002", kScheme, nullptr},
      {"HTTP://127.0.0.1:39002", kScheme, nullptr},
      {" http://127.0.0.1:39002", kScheme, nullptr},
      {"http://", kOrigin, nullptr},
      {"http:///", kOrigin, nullptr},
      {"http://127.0.0.1:39002/health", kOrigin, nullptr},
      {"http://127.0.0.1:39002?", kOrigin, nullptr},
      {"http://127.0.0.1:39002#", kOrigin, nullptr},
      {"http://127.0.0.1:", port_msg + "http://127.0.0.1:",
       "cannot parse integer from empty string"},
      {"http://127.0.0.1:39002 ", port_msg + "http://127.0.0.1:39002 ",
       "invalid digit found in string"},
      {"http://127.0.0.1:+", port_msg + "http://127.0.0.1:+", "invalid digit found in string"},
      {"http://127.0.0.1:-1", port_msg + "http://127.0.0.1:-1", "invalid digit found in string"},
      {"http://127.0.0.1:99999", port_msg + "http://127.0.0.1:99999",
       "number too large to fit in target type"},
      {"http://10.0.0.5:x", port_msg + "http://10.0.0.5:x", "invalid digit found in string"},
      {"http://127.0.0.1\r:1", "invalid admin host", nullptr},
      {"http://0.0.0.0:39002", kLoopback, nullptr},
      {"http://10.0.0.5:39002", kLoopback, nullptr},
      {"http://127.1:39002", kLoopback, nullptr},
      {"http://127.0.0.01:39002", kLoopback, nullptr},
      {"http://[::1]:39002", kLoopback, nullptr},
      {"http://::1%lo:39002", kLoopback, nullptr},
      {"http://::2:39002", kLoopback, nullptr},
      {"http://localhost.:39002", kLoopback, nullptr},
      {"http://user@127.0.0.1:39002", kLoopback, nullptr},
      {"http://:39002", kLoopback, nullptr},
      {"http://example.com:39002", kLoopback, nullptr},
  };
  for (const Refused& c : cases) {
    auto ep = parse_admin_endpoint(c.url, "tok");
    ASSERT_FALSE(ep.ok()) << c.url;
    EXPECT_EQ(ep.failure().message(), c.message) << c.url;
    // A missing cause is checked as well, so a message that should stand alone cannot gain one
    // unnoticed.
    if (c.cause == nullptr) {
      EXPECT_EQ(ep.failure().cause(), nullptr) << c.url;
    } else {
      ASSERT_NE(ep.failure().cause(), nullptr) << c.url;
      EXPECT_EQ(ep.failure().cause()->message(), c.cause) << c.url;
    }
  }
}

TEST(AdminEndpoint, TokenIsJudgedAfterTheOrigin) {
  auto bad_token = parse_admin_endpoint("http://127.0.0.1:39002", "abc\ndef");
  ASSERT_FALSE(bad_token.ok());
  EXPECT_EQ(bad_token.failure().message(), "admin token contains a line break");
  auto cr = parse_admin_endpoint("http://127.0.0.1:39002", "abc\r");
  ASSERT_FALSE(cr.ok());
  EXPECT_EQ(cr.failure().message(), "admin token contains a line break");

  // Both the host and the token are bad here, and the host is reported.
  auto both = parse_admin_endpoint("http://10.0.0.5", "abc\ndef");
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.failure().message(), kLoopback);

  // An empty token is accepted at this point; the admin client refuses it only when a request is
  // made.
  auto empty = parse_admin_endpoint("http://127.0.0.1:39002", "");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->token, "");
}

TEST(AdminEndpoint, PortFailureRendersWithItsCause) {
  auto ep = parse_admin_endpoint("http://127.0.0.1:99999", "");
  ASSERT_FALSE(ep.ok());
  // The report has the message first and the cause indented below it, and ends with a newline.
  EXPECT_EQ(ep.failure().render_report(),
            "Error: invalid admin port in http://127.0.0.1:99999\n\nCaused by:\n"
            "    number too large to fit in target type\n");
}

TEST(AdminEndpoint, LoopbackHostForms) {
  for (const char* yes : {"localhost", "LOCALHOST", "127.0.0.1", "127.10.20.30", "::1", "0::1",
                          "0:0::0:1", "::0:0:1", "0:0:0:0:0:0:0.0.0.1"}) {
    EXPECT_TRUE(is_loopback_host(yes)) << yes;
  }
  // An IPv4 loopback address mapped into IPv6 does not count. The others are malformed or near
  // misses: nine groups, a group of five digits, an octet of 256, or a name that merely begins
  // with localhost.
  for (const char* no :
       {"", "::ffff:0:1", "::ffff:127.0.0.1", "128.0.0.1", "127.0.0.256", "127.0.0", "127.0.0.1.1",
        "::1:", "1::1", ":::1", "::1::", "12345::1", "0:0:0:0:0:0:0:0:1", "localhost6"}) {
    EXPECT_FALSE(is_loopback_host(no)) << no;
  }
}

}  // namespace
}  // namespace kvar::admin
