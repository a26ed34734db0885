#include "player/core/p2p/media_routes.h"
#include "player/core/p2p/stream_urls.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::startTask;

TEST(MediaRoutes, ResolvesProxyPaths) {
    struct Row {
        const char* path;
        std::variant<MediaRouteMatch, MediaRouteFailure> expected;
    };
    const auto match = [](const char* session, const char* path, MediaRouteKind kind) {
        return MediaRouteMatch{QString::fromLatin1(session), QString::fromLatin1(path), kind};
    };
    const auto fail = [](int status, const char* message) {
        return MediaRouteFailure{status, QString::fromLatin1(message)};
    };
    const std::vector<Row> rows = {
        {"/hls/s1", fail(400, "Invalid HLS path format. Expected: /hls/{session_id}/{path}")},
        {"/hls/s1/", fail(400, "Session ID and path are required")},
        {"/hls/s1/a/b.ts", match("s1", "a/b.ts", MediaRouteKind::hls)},
        {"/direct/f1", fail(400, "Invalid direct path format. Expected: /direct/{file_id}/stream")},
        {"/direct//x", fail(400, "File ID is required")},
        {"/direct/f1/", match("direct:f1", "stream", MediaRouteKind::byteStream)},
        {"/download/j1/file", match("download:j1", "file", MediaRouteKind::byteStream)},
        {"/peerfile/acc/tok", fail(400, "Invalid peerfile path format. Expected: /peerfile/{account_id}/{path_token}/stream")},
        {"/peerfile/acc//stream", fail(400, "Invalid peerfile path format. Expected: /peerfile/{account_id}/{path_token}/stream")},
        {"/peerfile/acc/tok/stream", match("peerfile:acc", "tok", MediaRouteKind::byteStream)},
        {"/artwork/poster.jpg", fail(400, "Invalid artwork path format. Expected: /artwork/{file}")},
        {"/artwork/ab-12-0123abcd.png", match("artwork:ab-12-0123abcd.png", "file", MediaRouteKind::hls)},
        {"/elsewhere", fail(404, "Not Found")},
    };
    for (const auto& row : rows) EXPECT_EQ(MediaRoutes::resolve(QString::fromLatin1(row.path)), row.expected) << row.path;
}

TEST(MediaRoutes, ServerIdsStayOneSegment) {
    const QString base = QStringLiteral("http://127.0.0.1:9/t/acc");
    EXPECT_EQ(MediaRoutes::hls(base, QStringLiteral("../x?y=1")), base + QStringLiteral("/hls/..%2Fx%3Fy=1/index.m3u8"));
    EXPECT_EQ(MediaRoutes::hlsFile(base, QStringLiteral("s"), QStringLiteral("subs_3.mks")),
              base + QStringLiteral("/hls/s/subs_3.mks"));
    EXPECT_EQ(MediaRoutes::directStream(base, QStringLiteral("f 1")), base + QStringLiteral("/direct/f%201/stream"));
    // 3 bytes: no padding to drop; 4 bytes: two "=" dropped.
    EXPECT_EQ(MediaRoutes::peerFileToken(QStringLiteral("abc")), QStringLiteral("YWJj"));
    EXPECT_EQ(MediaRoutes::peerFileToken(QStringLiteral("abcd")), QStringLiteral("YWJjZA"));
}

TEST(StreamUrls, OverHttp) {
    std::optional<QString> token;
    int asked = 0;
    HttpStreamUrls urls(QStringLiteral("https://media.example"), QStringLiteral("access"),
                        [&]() -> QCoro::Task<std::optional<QString>> {
                            ++asked;
                            co_return std::optional<QString>(token);
                        });
    auto plain = startTask(urls.directPlay(QStringLiteral("f/1")));
    ASSERT_TRUE(plain->done);
    EXPECT_EQ(plain->value().url, QStringLiteral("https://media.example/api/v1/stream/file/f%2F1?strategy=DIRECT_PLAY"));
    EXPECT_EQ(plain->value().headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer access"));
    token = QStringLiteral("m+t");
    auto withToken = startTask(urls.directPlay(QStringLiteral("f1")));
    EXPECT_EQ(withToken->value().url,
              QStringLiteral("https://media.example/api/v1/stream/file/f1?strategy=DIRECT_PLAY&token=m%2Bt"));
    EXPECT_TRUE(withToken->value().headers.isEmpty());
    EXPECT_EQ(asked, 2);

    const auto hls = urls.hls(QStringLiteral("s1"));
    EXPECT_EQ(hls.url, QStringLiteral("https://media.example/api/v1/hls/s1/index.m3u8"));
    EXPECT_TRUE(hls.headers.isEmpty());
    EXPECT_EQ(hls.probeHeaders.value(QStringLiteral("Authorization")), QStringLiteral("Bearer access"));
    EXPECT_EQ(urls.hlsFile(QStringLiteral("s1"), QStringLiteral("subs_2.mks")).url,
              QStringLiteral("https://media.example/api/v1/hls/s1/subs_2.mks"));

    EXPECT_EQ(buildStreamUrl(QStringLiteral("f1"), std::nullopt, QStringLiteral("https://m"), StreamingStrategy::directPlay),
              QStringLiteral("https://m/api/v1/stream/file/f1?strategy=DIRECT_PLAY"));
    EXPECT_EQ(buildStreamUrl(QStringLiteral("f1"), QStringLiteral("tk"), QStringLiteral("https://m"),
                             StreamingStrategy::transcode),
              QStringLiteral("https://m/api/v1/stream/file/f1?strategy=TRANSCODE&token=tk"));
}

class PortProxy : public MediaProxy {
public:
    QCoro::Task<void> start(ProxyOwner, QString, QString, std::optional<QString>) override { co_return; }
    QCoro::Task<void> release(ProxyOwner) override { co_return; }
    QString targetBaseUrl(const QString& target) const override {
        return QStringLiteral("http://127.0.0.1:%1/t/").arg(port) + target;
    }
    int port = 4000;
};

TEST(StreamUrls, ThroughTheProxyFollowItsPort) {
    auto proxy = std::make_shared<PortProxy>();
    ProxyStreamUrls urls(proxy, QStringLiteral("acc"));
    EXPECT_EQ(urls.hls(QStringLiteral("s")).url, QStringLiteral("http://127.0.0.1:4000/t/acc/hls/s/index.m3u8"));
    proxy->port = 4100;
    auto direct = startTask(urls.directPlay(QStringLiteral("f")));
    EXPECT_EQ(direct->value(), (ResolvedSource{QStringLiteral("http://127.0.0.1:4100/t/acc/direct/f/stream"), {}, {}}));
    EXPECT_TRUE(urls.hlsFile(QStringLiteral("s"), QStringLiteral("x")).probeHeaders.isEmpty());
}

}  // namespace
}  // namespace tavro
