// The installation's identity, URL building, the version gate and the
// ranking of a server's connections.
#include "player/core/sources/jellyfin/jellyfin_client.h"
#include "player/core/sources/jellyfin/jellyfin_identity.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/run_task.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

// Every character of the id and the version is unreserved, so only the spaces in the two names
// change when this identity is encoded.
const JellyfinIdentity plain{QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("1.4.0"),
                             QStringLiteral("Tavro Player on Linux"), QStringLiteral("Tavro Player")};

// Compares whole strings, so the order of the fields, the separators and the escapes are all
// fixed. A missing token and an empty one must both leave the Token field out.
TEST(JellyfinIdentityTest, AuthorizationIsWrittenByteForByte) {
    const QString head = QStringLiteral(
        R"(MediaBrowser Client="Tavro%20Player", Device="Tavro%20Player%20on%20Linux", )"
        R"(DeviceId="0123456789abcdef0123456789abcdef", Version="1.4.0")");
    struct Row {
        std::optional<QString> token;
        QString expected;
    };
    const std::vector<Row> rows{
        {std::nullopt, head},
        {QString(), head},
        {QStringLiteral("abc123"), head + QStringLiteral(R"(, Token="abc123")")},
        // The server decodes the token too: a quote or a plus arrives as it was.
        {QStringLiteral(R"(t"k+1)"), head + QStringLiteral(R"(, Token="t%22k%2B1")")},
    };
    for (const auto& row : rows) EXPECT_EQ(plain.authorization(row.token), row.expected) << row.expected.toStdString();

    // Covers the characters that could break the header's syntax. A comma becomes %2C and an
    // equals sign %3D, so neither can be taken for a separator, and a percent sign becomes %25 so
    // that it survives decoding. A double quote becomes %27 here, while the token above keeps its
    // own as %22.
    JellyfinIdentity odd = plain;
    odd.version = QStringLiteral(R"(1.2+g1"beta)");
    odd.deviceName = QStringLiteral(R"(Tavro "Player" 100% on Linux, x=1)");
    EXPECT_EQ(odd.authorization(QStringLiteral("x")),
              QStringLiteral(R"(MediaBrowser Client="Tavro%20Player", Device="Tavro%20%27Player%27%20100%25%20on%20Linux%2C%20x%3D1", )"
                             R"(DeviceId="0123456789abcdef0123456789abcdef", Version="1.2%2Bg1%27beta", Token="x")"));
}

// Starts from an empty store, so the first load has to create the id and write it. The later load
// must find that value instead of making another.
TEST(JellyfinIdentityTest, DeviceIdIsMadeOnceAndKept) {
    auto platform = std::make_shared<InMemorySecureStorage>();
    NativeAuthStorage storage(platform);
    const QString first = runTask(JellyfinIdentity::loadDeviceId(storage));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch()) << first.toStdString();
    EXPECT_EQ(platform->values().at(QStringLiteral("jellyfin/device_id")), first);
    // A new storage object over the same platform store reads the same id.
    EXPECT_EQ(runTask(JellyfinIdentity::loadDeviceId(NativeAuthStorage(platform))), first);

    // The seeded value is not 32 hexadecimal characters, yet it comes back unchanged: a stored id
    // is used as it stands, without a check of its form.
    auto seeded = std::make_shared<InMemorySecureStorage>();
    runTask(seeded->write(QStringLiteral("jellyfin/device_id"), QStringLiteral("kept")));
    EXPECT_EQ(runTask(JellyfinIdentity::loadDeviceId(NativeAuthStorage(seeded))), QStringLiteral("kept"));

    // Goes through the shared future over the store that already holds the first id, so the loaded
    // identity must carry the same one. The version depends on the running application, hence only
    // the check that it is not empty.
    const ClientIdentity client = runTask(loadJellyfinIdentity(NativeAuthStorage(platform))->get());
    const JellyfinIdentity identity = JellyfinIdentity::of(client);
    EXPECT_EQ(identity.deviceId, first);
    EXPECT_EQ(identity.deviceName, QStringLiteral("Tavro Player on Linux"));
    EXPECT_EQ(identity.client, QStringLiteral("Tavro Player"));
    EXPECT_FALSE(identity.version.isEmpty());
}

TEST(JellyfinUnderTest, Table) {
    using Q = QueryItems;
    struct Row {
        const char* base;
        const char* path;
        // These items are laid over the query in the path: a new name is appended, while a name
        // already there has its value replaced.
        Q query;
        const char* expected;
    };
    const std::vector<Row> rows{
        {"https://media.example:8920/jf/", "Items", {}, "https://media.example:8920/jf/Items"},
        {"http://192.168.1.20", "/Items", {}, "http://192.168.1.20/Items"},
        {"http://192.168.1.20:8096/jellyfin", "/System/Info/Public", {}, "http://192.168.1.20:8096/jellyfin/System/Info/Public"},
        // The path's own query, and a given one on top.
        {"http://h:8096", "/Items/1/Images/Primary?tag=abc", {{"fillWidth", "300"}},
         "http://h:8096/Items/1/Images/Primary?tag=abc&fillWidth=300"},
        {"http://h:8096", "/Items/1/Images/Primary?tag=abc", {{"tag", "new"}}, "http://h:8096/Items/1/Images/Primary?tag=new"},
        // No "?" when nothing is left; the base's user, query and fragment go.
        {"http://user:pw@h:8096/?x=1#frag", "/Items", {}, "http://h:8096/Items"},
        // A value that would change the query's meaning stays one value.
        {"http://h", "/Items", {{"searchTerm", "a&b=c d+e"}}, "http://h/Items?searchTerm=a%26b%3Dc%20d%2Be"},
        // Nothing in the path moves the request to another host.
        {"http://h:8096", "//other.example/x", {}, "http://h:8096//other.example/x"},
        {"https://h", "http://other.example/x", {}, "https://h/http://other.example/x"},
    };
    for (const auto& row : rows) {
        const QUrl url = jellyfinUnder(QUrl(QString::fromUtf8(row.base)), QString::fromUtf8(row.path), row.query);
        // The fully encoded form is compared because escapes such as %26 and %2B are what keep a
        // value in one piece.
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromUtf8(row.expected)) << row.base << " " << row.path;
        EXPECT_EQ(url.host(), QUrl(QString::fromUtf8(row.base)).host()) << row.path;
    }
}

// The parts compare as numbers, major first: 10.10.3 passes although it sorts before 10.9 as text,
// and 11.0 passes although its minor part is below 9. A version without a minor part, or with a
// part that is not a number, is refused.
TEST(JellyfinServerInfoTest, VersionGate) {
    for (const char* version : {"10.9.0", "10.9", "10.10.3", "11.0", "12.1.0"})
        EXPECT_TRUE(jellyfinVersionSupported(QString::fromUtf8(version))) << version;
    for (const char* version : {"10.8.13", "10", "", "10.x", "x.9", "9.11.0"})
        EXPECT_FALSE(jellyfinVersionSupported(QString::fromUtf8(version))) << version;
    JellyfinServerInfo info{QStringLiteral("id"), QStringLiteral("n"), QStringLiteral("10.8.13"),
                            QStringLiteral("Jellyfin Server"), std::nullopt};
    EXPECT_TRUE(isJellyfinServer(info));
    // The product name must match in letter case too.
    info.productName = QStringLiteral("Jellyfin server");
    EXPECT_FALSE(isJellyfinServer(info));
}

TEST(JellyfinConnectionsTest, RankingAndDiscovery) {
    const auto c = [](const char* url, bool local) { return ServerConnection{QUrl(QString::fromUtf8(url)), local, false}; };
    // Local connections come before the remote one, and https before http among the local ones.
    // The plain http address of the public host is dropped, while plain http on the local network
    // stays.
    const auto ranked = rankJellyfinConnections({c("http://jf.example.com", false), c("https://jf.example.com", false),
                                                 c("http://192.168.1.20:8096", true), c("https://nas.local", true)});
    std::vector<QString> order;
    for (const auto& r : ranked) order.push_back(r.uri.toString());
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("https://nas.local"), QStringLiteral("http://192.168.1.20:8096"),
                                           QStringLiteral("https://jf.example.com")}));

    const QUrl typed(QStringLiteral("https://jf.example.com"));
    EXPECT_EQ(jellyfinConnections(typed, QStringLiteral("http://192.168.1.20:8096")).size(), 2u);
    // Each of these adds nothing to the typed address: a repeat of it, a public address, a scheme
    // other than http or https, a text that is no URL, and an empty text.
    for (const char* lan : {"https://jf.example.com", "http://8.8.8.8:8096", "ftp://192.168.1.20", "::nonsense", ""})
        EXPECT_EQ(jellyfinConnections(typed, QString::fromUtf8(lan)).size(), 1u) << lan;
}

}  // namespace
}  // namespace tavro
