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
    struct Row {
        const char* typed;
        const char* url;
    };
    for (const auto& row : std::vector<Row>{
             {"  192.168.1.20:8096/  ", "http://192.168.1.20:8096"},
             {"Media.Example.COM", "http://media.example.com"},
             {"http://box:80/a//", "http://box/a/"},
             {"https://box:443", "https://box"},
             {"https://box:80", "https://box:80"},
             {"https://ann:secret@box:8920/jf/?x=1#top", "https://box:8920/jf"},
         }) {
        const auto parsed = parseServerUrl(QString::fromUtf8(row.typed));
        ASSERT_TRUE(parsed) << row.typed;
        EXPECT_EQ(parsed->toUrl().toString(), QString::fromUtf8(row.url)) << row.typed;
    }
    for (const char* refused : {"", "   ", "ftp://box", "http://", "://x"})
        EXPECT_EQ(parseServerUrl(QString::fromUtf8(refused)).has_value(), false) << refused;
}

}  // namespace
}  // namespace tavro
