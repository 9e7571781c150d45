// The admin client connects only to loopback addresses, whatever the
// endpoint's host text or the resolver say. No test here opens a connection.
#include <gtest/gtest.h>

#include "admin/admin_request.h"
#include "admin/socket.h"

namespace kvar::admin {
namespace {

TEST(AdminSocket, LoopbackAddresses) {
  for (const char* yes : {"127.0.0.1", "127.1.2.3", "127.255.255.255"}) {
    auto a = ipv4_literal_address(yes, 1);
    ASSERT_TRUE(a.has_value()) << yes;
    EXPECT_TRUE(is_loopback_address(*a)) << yes;
  }
  for (const char* no : {"10.0.0.5", "0.0.0.0", "128.0.0.1", "192.168.1.1"}) {
    auto a = ipv4_literal_address(no, 1);
    ASSERT_TRUE(a.has_value()) << no;
    EXPECT_FALSE(is_loopback_address(*a)) << no;
  }
  // Numeric IPv6 texts resolve without any lookup traffic.
  for (const auto& [text, loopback] : {std::pair{"::1", true}, std::pair{"::ffff:127.0.0.1", true},
                                       std::pair{"::2", false}, std::pair{"fe80::1", false}}) {
    auto resolved = resolve_stream_addresses(text, "1");
    ASSERT_TRUE(resolved.ok()) << text;
    ASSERT_FALSE(resolved->empty()) << text;
    EXPECT_EQ(is_loopback_address(resolved->front()), loopback) << text;
  }
}

TEST(AdminSocket, NonLoopbackEndpointIsRefusedBeforeConnecting) {
  // The endpoint rules never produce such a host; the client refuses it anyway.
  AdminEndpoint endpoint{"10.0.0.5", 39002, "token"};
  auto r = admin_request(endpoint, "GET", "/v1/health", std::nullopt, kAdminTimeouts);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().message(), "cannot connect to admin endpoint 10.0.0.5:39002");
  ASSERT_NE(r.failure().cause(), nullptr);
  EXPECT_EQ(r.failure().cause()->message(),
            "the endpoint resolves to an address that is not loopback");
}

TEST(AdminSocket, TheProductWaitsThreeSecondsToConnectFiveToSendAndFifteenToReceive) {
  // Tests pass shorter limits; these are the ones every product exchange gets.
  EXPECT_EQ(kAdminTimeouts.connect.count(), 3000);
  EXPECT_EQ(kAdminTimeouts.send.count(), 5000);
  EXPECT_EQ(kAdminTimeouts.receive.count(), 15000);
  EXPECT_EQ(kAdminTimeouts.exchange.count(), 25000);
}

}  // namespace
}  // namespace kvar::admin
