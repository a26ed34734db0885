// The host that requests from a datagram source count against.
#include "native/tavro_p2p_core/addressing.h"

#include <gtest/gtest.h>

namespace tavro_p2p::core {
namespace {

TEST(SourceHost, OneKeyForEveryFormOfOneHostsAddress) {
  const std::pair<const char*, const char*> rows[] = {
      {"203.0.113.5", "203.0.113.5"},
      {"::ffff:203.0.113.5", "203.0.113.5"},
      // A connection moves between the loopback addresses of both families.
      {"127.0.0.1", "loopback"},
      {"127.8.0.3", "loopback"},
      {"::1", "loopback"},
      {"::ffff:127.0.0.1", "loopback"},
      // A host may take any address of its /64.
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"fe80::1", "fe80::/64"},
  };
  for (const auto& [address, host] : rows)
    EXPECT_EQ(source_host(boost::asio::ip::make_address(address)), host) << address;
}

} // namespace
} // namespace tavro_p2p::core
