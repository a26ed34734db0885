// Server addresses as typed.
#include "player/core/sources/connection/parse_server_url.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(ParseServerUrl, TypedAddresses) {
    const auto bare = parseServerUrl(QStringLiteral("  nas.lan:5005/dav/ "));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->scheme, QStringLiteral("http"));
    EXPECT_EQ(bare->host, QStringLiteral("nas.lan"));
    EXPECT_EQ(bare->port, 5005);
    EXPECT_EQ(bare->path, QStringLiteral("/dav"));
    EXPECT_EQ(bare->toUrl(), QUrl(QStringLiteral("http://nas.lan:5005/dav")));
    const auto root = parseServerUrl(QStringLiteral("HTTPS://Box/"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->scheme, QStringLiteral("https"));
    EXPECT_EQ(root->port, std::nullopt);
    EXPECT_EQ(root->path, std::nullopt);
    for (const char* refused : {"", "ftp://box", "http://", "://x"})
        EXPECT_EQ(parseServerUrl(QString::fromUtf8(refused)).has_value(), false) << refused;
}

}  // namespace
}  // namespace tavro
