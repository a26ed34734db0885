// The libmpv player opening media whose header fields carry a credential
// from nginx on 127.0.0.1, which redirects some of it to nginx on 127.0.0.2:
// the second origin never gets the credential, whichever fetch a redirect is
// on (the stream, a seek, a playlist's segment), while redirects within the
// first origin, and redirects of media without credentials, still play.
#include "player/core/player/engine/mpv_player.h"
#include "player/core/player/engine/hls_credential_relay.h"
#include "player/core/player/engine/media_redirects.h"

#include "tests/fakes/fake_http_server.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/namespace_run.h"
#include "tests/support/nginx_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

const QString kStreamCredential = QStringLiteral("Basic ZGVlOnB3LWxpYnJhcnk=");

class MpvRedirects : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::tracksClip(), media.filePath(QStringLiteral("clip.mkv"))));
        hls = test::MediaFixtures::shortHls();
        ASSERT_FALSE(HasFailure());
        segments = QDir(hls).entryList({QStringLiteral("*.ts")}, QDir::Files, QDir::Name);
        ASSERT_FALSE(segments.isEmpty());

        test::NginxOptions elsewhere;
        elsewhere.address = QStringLiteral("127.0.0.2");
        elsewhere.loggedHeader = QStringLiteral("Authorization");
        elsewhere.hlsTypesWithGzip = true;
        other = std::make_unique<test::NginxServer>(elsewhere);
        if (!other->running()) TAVRO_SKIP_MISSING_TOOL() << other->error().toStdString();

        test::NginxOptions first;
        first.loggedHeader = QStringLiteral("Authorization");
        first.hlsTypesWithGzip = true;
        first.redirects = {{QStringLiteral("/elsewhere.mkv"), other->url(QStringLiteral("/clip.mkv"))},
                           {QStringLiteral("/moved.mkv"), QStringLiteral("/clip.mkv")},
                           {QStringLiteral("/hls/moved.m3u8"), QStringLiteral("/hls/index.m3u8")}};
        // A playlist here whose every segment redirects to the other origin.
        for (const QString& segment : segments)
            first.redirects.append({QStringLiteral("/r/") + segment, other->url(QStringLiteral("/hls/") + segment)});
        origin = std::make_unique<test::NginxServer>(first);
        ASSERT_TRUE(origin->running()) << origin->error().toStdString();

        for (const auto* server : {origin.get(), other.get()}) {
            ASSERT_TRUE(server->addFiles(media.path()));
            ASSERT_TRUE(server->addFiles(hls, QStringLiteral("hls")));
        }
        QFile index(QDir(hls).filePath(QStringLiteral("index.m3u8")));
        ASSERT_TRUE(index.open(QIODevice::ReadOnly));
        QString playlist = QString::fromUtf8(index.readAll());
        playlist.replace(QStringLiteral("\nindex"), QStringLiteral("\n/r/index"));
        QFile redirected(origin->root() + QStringLiteral("/hls/redirected.m3u8"));
        ASSERT_TRUE(redirected.open(QIODevice::WriteOnly));
        redirected.write(playlist.toUtf8());
        // A playlist here whose segments are named on the other origin by
        // their full address, behind a master playlist here.
        index.seek(0);
        QString named = QString::fromUtf8(index.readAll());
        named.replace(QStringLiteral("\nindex"), QStringLiteral("\n") + other->url(QStringLiteral("/hls/index")));
        QFile naming(origin->root() + QStringLiteral("/hls/elsewhere.m3u8"));
        ASSERT_TRUE(naming.open(QIODevice::WriteOnly));
        naming.write(named.toUtf8());
        QFile master(origin->root() + QStringLiteral("/hls/master.m3u8"));
        ASSERT_TRUE(master.open(QIODevice::WriteOnly));
        master.write("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nelsewhere.m3u8\n");
    }
    void TearDown() override {
        for (auto& p : players) runTask(p->dispose());
    }

    std::shared_ptr<MpvPlayer> make() {
        auto player = MpvPlayer::create({});
        runTask(player->setProperty(QStringLiteral("ao"), QStringLiteral("null")));
        players.push_back(player);
        return player;
    }
    // Opens the URL, with the credential when asked; the errors reported.
    QStringList open(MpvPlayer& player, const QString& url, bool credential) {
        QSignalSpy errors(&player, &VideoPlayer::error);
        QMap<QString, QString> headers{{QStringLiteral("X-Tavro-Client"), QStringLiteral("test")}};
        if (credential) headers.insert(QStringLiteral("Authorization"), kStreamCredential);
        runTask(player.open(Media(url, headers)));
        QStringList texts;
        for (const auto& e : errors) texts << e.at(0).toString();
        return texts;
    }
    // The lines of `server`'s log for `path`, once there are `count` of them.
    static QStringList requestsFor(const test::NginxServer& server, const QString& path, int count = 1) {
        const QString asked = QStringLiteral(" ") + path + QStringLiteral(" ");
        return server
            .accessLogOnce([&](const QStringList& lines) { return lines.filter(asked).size() >= count; }, 5s)
            .filter(asked);
    }

    QTemporaryDir media;
    QString hls;
    QStringList segments;
    std::unique_ptr<test::NginxServer> other;
    std::unique_ptr<test::NginxServer> origin;
    std::vector<std::shared_ptr<MpvPlayer>> players;
};

TEST_F(MpvRedirects, AFilmPlaysFromWhereItsRedirectLeadsAndTheCredentialStaysWithItsOrigin) {
    struct Case {
        const char* name;
        QString path;
        bool credential;
        // Where the film is fetched from in the end, and whether that fetch
        // carries the credential.
        const test::NginxServer* servedBy;
        bool credentialThere;
    };
    const Case cases[] = {
        {"to another origin", QStringLiteral("/elsewhere.mkv"), true, other.get(), false},
        {"within the origin", QStringLiteral("/moved.mkv"), true, origin.get(), true},
        {"to another origin, with no credential to keep", QStringLiteral("/elsewhere.mkv"), false, other.get(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = make();
        // Read ahead so little that a seek far on asks for a range of its own.
        runTask(player->setProperty(QStringLiteral("demuxer-max-bytes"), QStringLiteral("1048576")));
        runTask(player->setProperty(QStringLiteral("demuxer-readahead-secs"), QStringLiteral("1")));
        EXPECT_EQ(open(*player, origin->url(c.path), c.credential), QStringList());
        EXPECT_NEAR(player->state().duration.count(), 10000, 100);
        runTask(player->seek(7s));
        runTask(player->play());
        EXPECT_TRUE(spinUntil([&] { return player->state().position >= 7500ms; }, 10s));
        const QStringList served = c.servedBy->accessLogOnce(
            [](const QStringList& lines) {
                return !lines.filter(QRegularExpression(QStringLiteral("^GET /clip.mkv bytes=[1-9]"))).isEmpty();
            },
            5s);
        const QStringList film = served.filter(QStringLiteral(" /clip.mkv "));
        EXPECT_FALSE(film.filter(QRegularExpression(QStringLiteral("^GET /clip.mkv bytes=[1-9]"))).isEmpty())
            << film.join(u'\n').toStdString();
        for (const QString& line : film)
            EXPECT_EQ(line.endsWith(kStreamCredential), c.credentialThere) << line.toStdString();
        runTask(player->dispose());
    }
    // The origin heard of the credential; the other origin never did.
    EXPECT_FALSE(origin->accessLog().filter(kStreamCredential).isEmpty());
    EXPECT_EQ(other->accessLog().filter(kStreamCredential), QStringList());
}

TEST_F(MpvRedirects, SegmentsAPlaylistNamesOnAnotherOriginAreFetchedWithoutTheCredential) {
    for (const QString& path : {QStringLiteral("/hls/elsewhere.m3u8"), QStringLiteral("/hls/master.m3u8")}) {
        SCOPED_TRACE(path.toStdString());
        auto player = make();
        EXPECT_EQ(open(*player, origin->url(path), true), QStringList());
        runTask(player->play());
        EXPECT_TRUE(spinUntil([&] { return player->state().position >= 2500ms; }, 20s));
        runTask(player->dispose());
    }
    // The other origin served the segments, and never heard of the credential.
    const QStringList served = requestsFor(*other, QStringLiteral("/hls/") + segments.value(1), 2);
    ASSERT_EQ(served.size(), 2) << other->accessLog().join(u'\n').toStdString();
    EXPECT_EQ(other->accessLog().filter(kStreamCredential), QStringList());
    // The playlists were fetched from their origin with it.
    for (const QString& playlist : {QStringLiteral("/hls/elsewhere.m3u8"), QStringLiteral("/hls/master.m3u8")}) {
        const QStringList asked = requestsFor(*origin, playlist).filter(QStringLiteral("GET "));
        ASSERT_FALSE(asked.isEmpty()) << playlist.toStdString();
        for (const QString& line : asked) EXPECT_TRUE(line.endsWith(kStreamCredential)) << line.toStdString();
    }
}

// What a relayed playlist hands the engine: the origin's segments, keys and
// maps as they are (absolute), every playlist and everything elsewhere
// through the relay.
TEST(HlsCredentialRelay, KeepsTheOriginsSegmentsAndRelaysTheRest) {
    HlsCredentialRelay relay;
    const QUrl origin(QStringLiteral("https://media.example/hls/main.m3u8"));
    const QString self = relay.relay(origin, {{QStringLiteral("Authorization"), QStringLiteral("Bearer t")}});
    const QString base = self.left(self.indexOf(QStringLiteral("/0/")) + 1);
    const QByteArray media = "#EXTM3U\r\n"
                             "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.example/k1\"\n"
                             "#EXT-X-MAP:URI=\"init.mp4\"\n"
                             "#EXTINF:4,\nseg0.ts\n"
                             "#EXTINF:4,\n/other/seg1.ts?x=1\n"
                             "#EXTINF:4,\nhttps://cdn.example/seg2.ts\n"
                             "\n#EXT-X-ENDLIST\n";
    const QByteArray expected = "#EXTM3U\n"
                                "#EXT-X-KEY:METHOD=AES-128,URI=\"" + (base + "1/k1").toUtf8() + "\"\n"
                                "#EXT-X-MAP:URI=\"https://media.example/hls/init.mp4\"\n"
                                "#EXTINF:4,\nhttps://media.example/hls/seg0.ts\n"
                                "#EXTINF:4,\nhttps://media.example/other/seg1.ts?x=1\n"
                                "#EXTINF:4,\n" + (base + "2/seg2.ts").toUtf8() + "\n"
                                "\n#EXT-X-ENDLIST\n";
    EXPECT_EQ(relay.rewrite(media, origin), expected);
    // A master's playlists are relayed, on the origin or not.
    const QByteArray master = "#EXTM3U\n"
                              "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"audio/en.m3u8\"\n"
                              "#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n";
    const QByteArray rewritten = relay.rewrite(master, origin);
    EXPECT_TRUE(rewritten.contains("URI=\"" + (base + "3/en.m3u8").toUtf8() + "\"")) << rewritten.toStdString();
    EXPECT_TRUE(rewritten.contains("\n" + (base + "4/low.m3u8").toUtf8() + "\n")) << rewritten.toStdString();
}

TEST_F(MpvRedirects, APlaylistsSegmentsNeverTakeTheCredentialToAnotherOrigin) {
    // Segments that redirect elsewhere are not fetched with the credential
    // (the engine follows no redirect while it holds one: they fail).
    auto redirected = make();
    open(*redirected, origin->url(QStringLiteral("/hls/redirected.m3u8")), true);
    runTask(redirected->play());
    EXPECT_FALSE(requestsFor(*origin, QStringLiteral("/r/") + segments.first()).isEmpty());
    QTest::qWait(1000);
    EXPECT_EQ(other->accessLog().filter(kStreamCredential), QStringList());

    // A playlist moved within its origin plays through its segments, each
    // fetched with the credential.
    auto moved = make();
    EXPECT_EQ(open(*moved, origin->url(QStringLiteral("/hls/moved.m3u8")), true), QStringList());
    runTask(moved->play());
    EXPECT_TRUE(spinUntil([&] { return moved->state().position >= 2500ms; }, 20s));
    const QStringList second = requestsFor(*origin, QStringLiteral("/hls/") + segments.value(1));
    ASSERT_FALSE(second.isEmpty());
    for (const QString& line : second) EXPECT_TRUE(line.endsWith(kStreamCredential)) << line.toStdString();
    EXPECT_EQ(other->accessLog().filter(kStreamCredential), QStringList());
}

// A URL signed for GET alone (a presigned one) refuses HEAD: its redirect is
// found by a GET of its first byte, and followed.
TEST(ResolvedRedirects, AUrlSignedForGetIsAskedWithAGet) {
    test::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    server.on("HEAD", "/signed", test::FakeResponse::text("SignatureDoesNotMatch", 403));
    server.on("GET", "/signed", test::FakeResponse::redirect("/there?X-Amz-Signature=2", 307));
    server.on("HEAD", "/there", test::FakeResponse{200, {{"Content-Type", "video/x-matroska"}}, {}});
    const ResolvedMedia resolved =
        runTask(resolveRedirects(Media(server.url(QStringLiteral("/signed?X-Amz-Signature=1")).toString(), {})));
    EXPECT_EQ(QUrl(resolved.media.uri).path(), QStringLiteral("/there"));
    EXPECT_FALSE(resolved.refusal);
    EXPECT_EQ(resolved.contentType, QByteArray("video/x-matroska"));
    const auto gets = server.requests("/signed");
    ASSERT_EQ(gets.size(), 2);
    EXPECT_EQ(gets.at(1).method, "GET");
    EXPECT_EQ(gets.at(1).headers.value("Range"), QByteArray("bytes=0-0"));
}

// A LAN origin that redirects the engine to a name of this machine (an
// /etc/hosts name for 127.0.1.1), inside a network namespace of this test's
// own (tests/support/lan_netns.sh): the loopback service is never asked.
TEST(MpvRedirectsOnALan, InANetworkNamespace) {
    if (qEnvironmentVariable("TAVRO_LAN_NETNS") == u"inside") GTEST_SKIP() << "the inner run";
    if (auto missing = test::missingNamespaceTools({"nginx"})) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runSelfInNamespace(QStringLiteral("lan_netns.sh"), QStringLiteral("MpvInsideLan.*")), 0);
}

TEST(MpvInsideLan, ARedirectToANameOfThisMachineIsRefused) {
    if (qEnvironmentVariable("TAVRO_LAN_NETNS") != u"inside") GTEST_SKIP() << "runs inside the namespace only";
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    QTemporaryDir media;
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::tracksClip(), media.filePath(QStringLiteral("clip.mkv"))));
    test::NginxOptions loopbackOptions;
    loopbackOptions.address = QStringLiteral("127.0.1.1");
    loopbackOptions.loggedHeader = QStringLiteral("Authorization");
    test::NginxServer loopback(loopbackOptions);
    ASSERT_TRUE(loopback.running()) << loopback.error().toStdString();
    ASSERT_TRUE(loopback.addFiles(media.path()));
    const QString target = QStringLiteral("http://%1:%2/clip.mkv")
                               .arg(qEnvironmentVariable("TAVRO_LOOPBACK_NAME"))
                               .arg(QUrl(loopback.url(QStringLiteral("/"))).port());
    test::NginxOptions lanOptions;
    lanOptions.address = qEnvironmentVariable("TAVRO_LAN_ADDRESS");
    lanOptions.redirects = {{QStringLiteral("/film.mkv"), target}};
    test::NginxServer lan(lanOptions);
    ASSERT_TRUE(lan.running()) << lan.error().toStdString();

    for (const bool credential : {true, false}) {
        SCOPED_TRACE(credential ? "with a credential" : "without one");
        auto player = MpvPlayer::create({});
        runTask(player->setProperty(QStringLiteral("ao"), QStringLiteral("null")));
        QSignalSpy errors(player.get(), &VideoPlayer::error);
        QMap<QString, QString> headers;
        if (credential) headers.insert(QStringLiteral("Authorization"), kStreamCredential);
        runTask(player->open(Media(lan.url(QStringLiteral("/film.mkv")), headers)));
        ASSERT_FALSE(errors.isEmpty()) << "the media opened";
        for (const auto& e : errors)
            EXPECT_EQ(e.at(0).toString(),
                      QStringLiteral("Refused redirect: refused a redirect from another host to 127.0.1.1, a loopback or "
                                     "link-local address"));
        runTask(player->dispose());
    }
    const QStringList asked = loopback.accessLogOnce([](const QStringList& l) { return !l.isEmpty(); }, 500ms);
    EXPECT_EQ(asked, QStringList());
}

}  // namespace
}  // namespace tavro
