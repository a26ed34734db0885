// The LAN address rule over scripted interface lists.
#include "player/core/p2p/lan_address.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(LanAddress, PrivateFirstThenAnyThenNone) {
    struct Row {
        const char* name;
        std::vector<InterfaceAddresses> interfaces;
        std::optional<QString> expected;
    };
    const Row rows[] = {
        {"private wins over an earlier public address",
         {{QStringLiteral("eth0"), {QStringLiteral("203.0.113.5")}}, {QStringLiteral("wlan0"), {QStringLiteral("192.168.1.20")}}},
         QStringLiteral("192.168.1.20")},
        {"loopback and tunnels skipped",
         {{QStringLiteral("lo"), {QStringLiteral("127.0.0.1")}},
          {QStringLiteral("tun0"), {QStringLiteral("10.8.0.2")}},
          {QStringLiteral("Docker0"), {QStringLiteral("172.17.0.1")}},
          {QStringLiteral("br-1234"), {QStringLiteral("172.18.0.1")}},
          {QStringLiteral("eth0"), {QStringLiteral("172.20.4.9")}}},
         QStringLiteral("172.20.4.9")},
        {"no private address: the first other one",
         {{QStringLiteral("eth0"), {QStringLiteral("203.0.113.5"), QStringLiteral("198.51.100.1")}}},
         QStringLiteral("203.0.113.5")},
        {"only excluded interfaces", {{QStringLiteral("wg0"), {QStringLiteral("10.0.0.2")}}}, std::nullopt},
        {"nothing at all", {}, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(lanAddressOf(row.interfaces), row.expected) << row.name;
}

// Checks the upper edge of the 172 block, where 31 is inside and 32 outside, and that 192 needs
// 168 as its second part. "10.0.0" has a private first part but only three parts, so it must fail.
TEST(LanAddress, PrivateRanges) {
    EXPECT_TRUE(isPrivateIPv4(QStringLiteral("10.1.2.3")));
    EXPECT_TRUE(isPrivateIPv4(QStringLiteral("172.31.0.1")));
    EXPECT_FALSE(isPrivateIPv4(QStringLiteral("172.32.0.1")));
    EXPECT_TRUE(isPrivateIPv4(QStringLiteral("192.168.x.y")));  // the last two parts are not read
    EXPECT_FALSE(isPrivateIPv4(QStringLiteral("192.169.0.1")));
    EXPECT_FALSE(isPrivateIPv4(QStringLiteral("10.0.0")));
}

}  // namespace
}  // namespace tavro
