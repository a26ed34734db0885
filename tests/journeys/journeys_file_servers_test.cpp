// Journeys of file servers that answer in ways of their own: a WebDAV server
// that hides the total of its ranges (the engine reads an empty file), an MP4
// whose index is missing, servers that ask for a sign-in method this
// application does not use or speak no WebDAV at all, and a password changed
// on the server after the source was added. Each runs the real executable in
// a run of its own (journey_world.h) against real servers on 127.0.0.1.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/child_server.h"
#include "tests/support/dav_servers.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/nginx_server.h"
#include "tests/support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

void run(const char* suite) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(QString::fromLatin1(suite)), 0);
}

// Why a server of these runs cannot start here, or none.
std::optional<QString> missingServer(const char* which) {
    const QString name = QString::fromLatin1(which);
    if (name == u"webdav-server") {
        if (QFileInfo::exists(qEnvironmentVariable("TAVRO_SOURCE_DIR") +
                              q("/build/npm-tools/node_modules/webdav-server/package.json")))
            return std::nullopt;
        return q("webdav-server is not installed (scripts/install_npm_tools)");
    }
    if (!QStandardPaths::findExecutable(name, {q("/usr/sbin"), q("/usr/bin")}).isEmpty()) return std::nullopt;
    return name + q(" is not installed (scripts/bootstrap)");
}

void runWith(const char* suite, std::initializer_list<const char*> servers) {
    for (const char* server : servers)
        if (auto missing = missingServer(server)) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    run(suite);
}

TEST(Journeys, HiddenTotal) { runWith("JourneyHiddenTotal", {"webdav-server"}); }
TEST(Journeys, NoIndex) { runWith("JourneyNoIndex", {"rclone"}); }
TEST(Journeys, WebDavRefusals) { runWith("JourneyWebDavRefusals", {"apache2", "nginx"}); }
TEST(Journeys, SignInRefused) { runWith("JourneySignInRefused", {"apache2"}); }
TEST(Journeys, ShareWithASpace) { runWith("JourneyShareWithASpace", {"apache2"}); }

class JourneyHiddenTotal : public Journey {};
class JourneyNoIndex : public Journey {};
class JourneyWebDavRefusals : public Journey {};
class JourneySignInRefused : public Journey {};
class JourneyShareWithASpace : public Journey {};

const QString kUnreadable = q("Playback stopped: this file can't be read to its end. It may be incomplete or damaged.");

// The library on webdav-server, which answers every range as "bytes a-b/*":
// the engine takes each file for empty. A film says it cannot be read to
// its end and stays unwatched; an episode says the same and the player does
// not go on to the next one.
TEST_F(JourneyHiddenTotal, EachFileSaysItCannotBeReadAndNothingIsWatched) {
    NodeWebDav webdav(q("fay"), q("pw-hidden"));
    if (!webdav.running()) FAIL() << "webdav-server: " << webdav.error().toStdString();
    ASSERT_TRUE(MediaLibrary::writeInto(webdav.root()));
    JourneyApp app(q("hidden-total"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addWebDav(app, webdav.url(), q("fay"), q("pw-hidden")));

    ASSERT_TRUE(openTitle(app, kAlphaFilm));
    ASSERT_TRUE(app.clickItem(q("detail-play")));
    const auto stopped = app.waitFor(q("the unreadable-file error"), [](const Observation& o) { return o.shows(kUnreadable); },
                                     60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(stopped);
    app.keep(*stopped, q("film"));
    const auto page = backToTitlePage(app);
    ASSERT_TRUE(page);
    const QString mark = watchedMark(*page);
    EXPECT_TRUE(mark.contains(QChar(0x2713)) && !mark.contains(QChar(0x2714))) << "the watched mark reads " << mark.toStdString();

    ASSERT_TRUE(openLibraryFromSidebar(app));
    ASSERT_TRUE(openTitle(app, kCharlieShow));
    ASSERT_TRUE(app.clickItem(q("detail-play")));
    ASSERT_TRUE(app.waitFor(q("the episode's unreadable-file error"), [](const Observation& o) { return o.shows(kUnreadable); },
                            60s));
    // Where an up-next countdown would have run out, the error still stands
    // and the second episode never came. The show's page, with its list of
    // episodes, shows through while the player still comes in over it: the
    // error can be up before that ends.
    ASSERT_TRUE(app.waitFor(q("15 s more of the same error"), [&, since = std::chrono::steady_clock::now()](const Observation& o) {
        if (!o.settled) return false;
        EXPECT_FALSE(showsPart(o, q("E02")) || showsPart(o, q("Episode 2"))) << o.describe().toStdString();
        return o.shows(kUnreadable) && std::chrono::steady_clock::now() - since > 15s;
    }, 40s));
    app.finish({kUnreadable});
}

// An MP4 whose index (its moov box, at the end) never arrived: the engine's
// own words for it are no text for a person; the file is there, so it cannot
// be played.
TEST_F(JourneyNoIndex, AnMp4WithoutItsIndexCannotBePlayed) {
    RcloneWebDav webdav(q("gus"), q("pw-index"));
    if (!webdav.running()) FAIL() << "rclone: " << webdav.error().toStdString();
    ASSERT_TRUE(MediaLibrary::writeInto(webdav.root()));
    const QString whole = MediaFixtures::make(
        q("index-at-the-end.mp4"),
        {q("-f"), q("lavfi"), q("-i"), q("testsrc2=size=320x180:rate=10:duration=20"), q("-c:v"), q("libx264"),
         q("-preset"), q("ultrafast")});
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const qsizetype moov = bytes.lastIndexOf("moov");
    ASSERT_GT(moov, bytes.size() / 2) << "ffmpeg put the index first";
    const QString film = webdav.root() + q("/Films/Foxtrot Film (2023)/Foxtrot Film (2023).mp4");
    QDir().mkpath(QFileInfo(film).path());
    QFile out(film);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(moov - 4));
    out.close();

    JourneyApp app(q("no-index"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addWebDav(app, webdav.url(), q("gus"), q("pw-index")));
    ASSERT_TRUE(openLibraryFromSidebar(app));
    ASSERT_TRUE(openTitle(app, q("Foxtrot Film")));
    ASSERT_TRUE(app.clickItem(q("detail-play")));
    const QString cannotPlay = q("This file can't be played. It may be damaged, or in a format the player doesn't support.");
    const auto refused = app.waitFor(q("the cannot-play error"), [&](const Observation& o) { return o.shows(cannotPlay); },
                                     60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(refused) << app.log().right(3000).toStdString();
    EXPECT_FALSE(refused->textContaining(q("moov")));
    EXPECT_FALSE(refused->textContaining(q("Playback failed")));
    app.finish({cannotPlay});
}

// On the WebDAV screen: a server that asks only for Digest sign-in refuses
// the right password, and a web server without WebDAV answers. Each says
// what really happened.
TEST_F(JourneyWebDavRefusals, DigestOnlyAndNoWebDav) {
    ApacheDav digest(q("hal"), q("pw-digest"), ApacheDav::SignIn::digest);
    if (!digest.running()) FAIL() << "apache2: " << digest.error().toStdString();
    NginxServer plain;
    if (!plain.running()) FAIL() << "nginx: " << plain.error().toStdString();
    JourneyApp app(q("webdav-refusals"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(chooseKind(app, q("add-source-webdav"), q("add-webdav-screen")));
    ASSERT_TRUE(fillField(app, q("webdav-url-field"), digest.url()));
    ASSERT_TRUE(fillField(app, q("webdav-user-field"), q("hal")));
    ASSERT_TRUE(fillField(app, q("webdav-password-field"), q("pw-digest")));
    ASSERT_TRUE(app.clickItem(q("webdav-connect-button")));
    const QString method = q("This server asks for a sign-in method this app doesn't use. Allow Basic sign-in on the server.");
    const auto asked = app.waitFor(q("the sign-in method text"), [&](const Observation& o) { return o.shows(method); }, 30s,
                                   JourneyApp::Look::withPicture);
    ASSERT_TRUE(asked);
    EXPECT_FALSE(asked->textContaining(q("Wrong user or password")));
    app.keep(*asked, q("digest"));

    ASSERT_TRUE(fillField(app, q("webdav-url-field"), plain.url(q("/"))));
    ASSERT_TRUE(app.clickItem(q("webdav-connect-button")));
    const QString notDav = q("This address answers, but it isn't a WebDAV folder. Check the path.");
    const auto answered = app.waitFor(q("the not-WebDAV text"), [&](const Observation& o) { return o.shows(notDav); }, 30s);
    ASSERT_TRUE(answered);
    EXPECT_FALSE(answered->textContaining(q("Can't reach the server")));
    app.finish({notDav});
}

// The password changed on the server after the source was added: the rescan
// is refused, the banner says so and offers to sign in again, and signing in
// with the new password brings the library back.
TEST_F(JourneySignInRefused, RescanAfterThePasswordChangedThenSignInAgain) {
    ApacheDav webdav(q("ida"), q("pw-before"));
    if (!webdav.running()) FAIL() << "apache2: " << webdav.error().toStdString();
    ASSERT_TRUE(MediaLibrary::writeInto(webdav.root()));
    JourneyApp app(q("sign-in-refused"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addWebDav(app, webdav.url(), q("ida"), q("pw-before")));

    ASSERT_TRUE(webdav.setPassword(q("pw-after")));
    ASSERT_TRUE(rescanLibrary(app));
    const QString refusedText = q("The server refused the sign-in. Showing saved index.");
    const auto refused = app.waitFor(q("the refused sign-in banner"), [&](const Observation& o) {
        return o.shows(refusedText) && o.item(q("offline-banner-sign-in"));
    }, 60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->textContaining(q("Can't reach this library")));
    app.keep(*refused, q("banner"));

    // The refusal flags the account, and the sign-in prompt of accounts that
    // need one comes up over the page once the flag is stored, after the
    // banner: a press on the banner before it would land on the sheet's
    // scrim. It is put off; the banner's button leads to the same screen.
    ASSERT_TRUE(app.clickItem(q("sign-in-again-later"), 30s));
    ASSERT_TRUE(app.waitFor(q("the prompt gone"), [](const Observation& o) {
        return !o.item(q("sign-in-again-sheet")) && o.settled;
    }));
    ASSERT_TRUE(app.clickItem(q("offline-banner-sign-in")));
    ASSERT_TRUE(app.waitForItem(q("add-webdav-screen")));
    ASSERT_TRUE(fillField(app, q("webdav-user-field"), q("ida")));
    ASSERT_TRUE(fillField(app, q("webdav-password-field"), q("pw-after")));
    ASSERT_TRUE(app.clickItem(q("webdav-connect-button")));
    ASSERT_TRUE(app.clickItem(q("webdav-save-button")));
    ASSERT_TRUE(waitForLibrary(app));
    ASSERT_TRUE(app.waitFor(q("the banner gone and the sign-in screen left"), [&](const Observation& o) {
        return !o.shows(refusedText) && !o.item(q("add-webdav-screen")) && o.settled;
    }, 60s));
    app.finish({kAlphaFilm});
}

// A share whose own address has a space in it, typed as the person reads it:
// it is saved, scanned and a film on it plays.
TEST_F(JourneyShareWithASpace, AddedScannedAndPlayed) {
    ApacheDav webdav(q("jo"), q("pw-space"));
    if (!webdav.running()) FAIL() << "apache2: " << webdav.error().toStdString();
    ASSERT_TRUE(MediaLibrary::writeInto(webdav.root() + q("/my files")));
    JourneyApp app(q("share-with-a-space"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addWebDav(app, webdav.url() + q("/my files/"), q("jo"), q("pw-space")));
    const auto library = waitForLibrary(app);
    ASSERT_TRUE(library);
    app.keep(*library, q("library"));
    ASSERT_TRUE(openTitle(app, kAlphaFilm));
    ASSERT_TRUE(playFromPage(app));
    const auto playing = app.waitFor(q("the film playing"), [](const Observation& o) { return playerPosition(o) > 0; },
                                     30s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(playing);
    app.keep(*playing, q("playing"));
    EXPECT_FALSE(app.log().contains(q("Save failed")));
    // The film came from the share, not from some other folder of the server.
    const QStringList log = webdav.accessLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& line) { return line.startsWith(q("GET /my files/Films/")); }))
        << log.join(u'\n').toStdString();
    app.finish({kAlphaFilm});
}

}  // namespace
}  // namespace tavro::test
