// Journeys of adding sources: each kind through its own screen and Save, a
// second source after the first, a rescan that finds a new file, and quitting
// with nothing lost. Each runs the real executable in a run of its own
// (journey_world.h) against real servers on 127.0.0.1.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/child_server.h"
#include "tests/support/fake_server_program.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/smbd_server.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

void run(const char* suite, const QString& theme = {}) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(QString::fromLatin1(suite), theme), 0);
}

std::optional<QString> missingProgram(const char* program) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty() &&
        QStandardPaths::findExecutable(QString::fromLatin1(program), {q("/usr/sbin"), q("/sbin")}).isEmpty())
        return QString::fromLatin1(program) + q(" is not installed (scripts/bootstrap installs it)");
    return std::nullopt;
}

// ---- the runs ---------------------------------------------------------------

TEST(Journeys, Folder) { run("JourneyFolder"); }
TEST(Journeys, FolderThroughTheDesktopDialog) { run("JourneyFolderDialog", q("gtk3")); }
TEST(Journeys, Smb) {
    if (auto missing = missingProgram("smbd")) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    run("JourneySmb");
}
TEST(Journeys, WebDav) {
    if (auto missing = missingProgram("rclone")) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    run("JourneyWebDav");
}
TEST(Journeys, S3) {
    if (auto missing = S3rver::missing()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    run("JourneyS3");
}
TEST(Journeys, OwnServer) { run("JourneyOwnServer"); }
TEST(Journeys, SecondSource) {
    for (const char* program : {"smbd", "rclone"})
        if (auto missing = missingProgram(program)) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    run("JourneySecondSource");
}
TEST(Journeys, SourcesAtOneHost) {
    if (auto missing = missingProgram("rclone")) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    run("JourneySourcesAtOneHost");
}
TEST(Journeys, Rescan) { run("JourneyRescan"); }
TEST(Journeys, ShowNames) { run("JourneyShowNames"); }
TEST(Journeys, Quit) {
    if (auto missing = missingProgram("rclone")) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    run("JourneyQuit");
}

// ---- inside the runs --------------------------------------------------------

class JourneyFolder : public Journey {};
class JourneyFolderDialog : public Journey {};
class JourneySmb : public Journey {};
class JourneyWebDav : public Journey {};
class JourneyS3 : public Journey {};
class JourneyOwnServer : public Journey {};
class JourneySecondSource : public Journey {};
class JourneySourcesAtOneHost : public Journey {};
class JourneyRescan : public Journey {};
class JourneyShowNames : public Journey {};
class JourneyQuit : public Journey {};

// A typed path that names no folder, then a file, says why under the field
// and cannot be added; the library's folder then adds.
TEST_F(JourneyFolder, TypedPathAndSave) {
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("folder"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(chooseKind(app, q("add-source-folder"), q("add-folder-screen")));
    struct Wrong {
        QString path;
        QString reason;
        QString label;
    };
    const Wrong wrongs[] = {
        {library.filePath(q("Films/Nothing Here")), q("There is no folder at this path."), q("missing-folder")},
        {library.filePath(MediaLibrary::paths().first()), q("This path is a file, not a folder."), q("file-path")},
    };
    for (const Wrong& wrong : wrongs) {
        SCOPED_TRACE(wrong.label.toStdString());
        ASSERT_TRUE(fillField(app, q("add-folder-path-field"), wrong.path));
        const auto told = app.waitFor(wrong.reason, [&](const Observation& o) {
            const CapturedText* problem = o.text(wrong.reason);
            return problem && problem->objectName == q("add-folder-path-problem");
        }, 20s);
        ASSERT_TRUE(told);
        EXPECT_TRUE(told->shows(q("No folder chosen yet")));
        app.keep(*told, wrong.label);
        // Add does nothing: the screen stays, the reason with it.
        app.click(*told->item(q("add-folder-save")));
        ASSERT_TRUE(app.waitFor(q("the folder screen still up after Add"), [&](const Observation& o) {
            return o.item(q("add-folder-screen")) && o.shows(wrong.reason);
        }, 20s));
    }
    ASSERT_TRUE(fillField(app, q("add-folder-path-field"), library.path()));
    ASSERT_TRUE(app.waitFor(q("the reason gone for the library's folder"), [&](const Observation& o) {
        return !o.shows(wrongs[1].reason) && o.shows(library.path());
    }, 20s));
    ASSERT_TRUE(app.clickItem(q("add-folder-save")));
    ASSERT_TRUE(waitForLibrary(app));
    app.finish({kAlphaFilm, kBravoFilm});
}

// The desktop's own folder dialog: Cancel leaves the application as it was;
// a folder typed into the dialog and Open fill the screen's path.
TEST_F(JourneyFolderDialog, CancelThenOpen) {
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("folder-native-dialog"));
    if (auto failure = app.start({{q("QT_QPA_PLATFORMTHEME"), journeyPlatformTheme()}}))
        FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(chooseKind(app, q("add-source-folder"), q("add-folder-screen")));

    ASSERT_TRUE(app.clickItem(q("add-folder-choose")));
    ASSERT_TRUE(app.waitForDialog()) << "no folder dialog opened";
    app.key(q("Escape"));
    ASSERT_TRUE(app.waitForDialogGone());
    ASSERT_TRUE(app.waitForItem(q("add-folder-screen")));
    ASSERT_TRUE(app.running());

    ASSERT_TRUE(app.clickItem(q("add-folder-choose")));
    ASSERT_TRUE(app.waitForDialog()) << "no folder dialog opened the second time";
    // The dialog's location entry: typed, then Open.
    app.key(q("ctrl+l"));
    app.type(library.path() + u'/');
    app.key(q("Return"));
    // The entry completes the name under the typing; a Return that lands on
    // the completion only takes it, and a person presses Return again.
    for (int press = 0; press < 2 && !app.dialogWent(10s); ++press) app.key(q("Return"));
    ASSERT_TRUE(app.waitForDialogGone());
    ASSERT_TRUE(app.waitFor(q("the chosen folder on the screen"),
                            [&](const Observation& o) { return showsPart(o, library.path()); }));
    ASSERT_TRUE(app.clickItem(q("add-folder-save")));
    ASSERT_TRUE(waitForLibrary(app));
    app.finish({kAlphaFilm});
}

TEST_F(JourneySmb, ManualAddressShareFoldersAndSave) {
    SmbdServer smbd({{{"media", ""}}, {}, "127.0.0.1"});
    if (!smbd.running()) FAIL() << "smbd: " << smbd.error();
    ASSERT_TRUE(MediaLibrary::writeInto(QString::fromStdString(smbd.share_path("media").string())));
    JourneyApp app(q("smb"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addSmb(app, smbd));
    ASSERT_TRUE(openTitle(app, kBravoFilm));
    app.finish({kBravoFilm});
}

TEST_F(JourneyWebDav, AddressFoldersAndSave) {
    RcloneWebDav webdav(q("ana"), q("pw-webdav"));
    if (!webdav.running()) FAIL() << "rclone: " << webdav.error().toStdString();
    ASSERT_TRUE(MediaLibrary::writeInto(webdav.root()));
    JourneyApp app(q("webdav"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addWebDav(app, webdav.url(), q("ana"), q("pw-webdav")));
    // Saving started work that outlives the screen; the application holds.
    ASSERT_TRUE(openTitle(app, kAlphaFilm));
    app.finish({kAlphaFilm});
}

TEST_F(JourneyS3, BucketFoldersAndSave) {
    S3rver s3({q("media")});
    if (!s3.running()) FAIL() << "s3rver: " << s3.error().toStdString();
    const QByteArray clip = MediaLibrary::clip();
    ASSERT_FALSE(clip.isEmpty());
    for (const QString& path : MediaLibrary::paths()) s3.putObject(q("media"), path, clip);
    // s3rver lists a folder only when it holds an object of its own.
    for (const char* folder : {"Films", "Shows", "Shows/Charlie Show"})
        s3.putObject(q("media"), q(folder) + q("/about.txt"), "library");
    JourneyApp app(q("s3"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(chooseKind(app, q("add-source-s3"), q("add-s3-screen")));
    // A choice from the drop-down leaves the keyboard on it, so Escape then
    // leaves the page as it does from any field.
    ASSERT_TRUE(app.clickItem(q("s3-provider")));
    ASSERT_TRUE(app.clickItem(q("s3-provider-other")));
    ASSERT_TRUE(app.waitFor(q("the keyboard back on the provider"),
                            [](const Observation& o) { return o.focusIn(q("s3-provider")); }));
    app.key(q("Escape"));
    ASSERT_TRUE(app.waitFor(q("the chooser again"), [](const Observation& o) {
        return o.item(q("add-source-screen")) && !o.item(q("add-s3-screen"));
    }));
    ASSERT_TRUE(chooseKind(app, q("add-source-s3"), q("add-s3-screen")));
    // Another provider: an endpoint of its own.
    ASSERT_TRUE(app.clickItem(q("s3-provider")));
    ASSERT_TRUE(app.clickItem(q("s3-provider-other")));
    ASSERT_TRUE(fillField(app, q("s3-endpoint"), s3.endpoint()));
    ASSERT_TRUE(fillField(app, q("s3-region"), q("us-east-1")));
    ASSERT_TRUE(fillField(app, q("s3-bucket"), q("media")));
    ASSERT_TRUE(fillField(app, q("s3-access-key"), q(S3rver::accessKey)));
    ASSERT_TRUE(fillField(app, q("s3-secret-key"), q(S3rver::secretKey)));
    // Path-style addressing is on for an endpoint of one's own.
    ASSERT_TRUE(app.clickItem(q("s3-connect")));
    ASSERT_TRUE(tickWholeStore(app, q("s3")));
    ASSERT_TRUE(clickRevealed(app, q("s3-save")));
    ASSERT_TRUE(waitForLibrary(app));
    app.finish({kAlphaFilm});
}

// A build without a relay service, as every default build: the sign-in opens
// on the server-address form, Quick Pair says in words that there is no
// pairing service here, the address and password sign in, and a film of the
// server plays.
TEST_F(JourneyOwnServer, SignInByAddressWithoutARelayAndPlayAFilm) {
    if (auto missing = MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    FakeServerProgram server;
    if (auto failure = server.start({q("--user"), q("ana"), q("--password"), q("pw one"), q("--media"),
                                     MediaFixtures::libraryClip(), q("--media-seconds"), q("60")}))
        FAIL() << failure->toStdString();
    JourneyApp app(q("own-server"));
    if (auto failure = app.start({{q("TAVRO_RELAY_ORIGIN"), QString()}})) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(chooseKind(app, q("add-source-tavro"), q("login-screen")));
    // The address form comes first, its first field taking the keyboard.
    const auto opened = app.waitFor(q("the server-address form focused"), [](const Observation& o) {
        return o.item(q("login-direct-form")) && o.focusIn(q("server-url-field"));
    });
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->item(q("claim-code-field")));
    // Escape from the form's first field leaves the page, as on the other
    // add-source pages.
    app.key(q("Escape"));
    ASSERT_TRUE(app.waitFor(q("the chooser again"), [](const Observation& o) {
        return o.item(q("add-source-screen")) && !o.item(q("login-screen"));
    }));
    ASSERT_TRUE(chooseKind(app, q("add-source-tavro"), q("login-screen")));
    ASSERT_TRUE(app.waitForItem(q("login-direct-form")));
    // Quick Pair says why it cannot pair here, and offers no code to type.
    ASSERT_TRUE(app.clickItem(q("login-tab-pair")));
    const auto quickPair = app.waitForText(
        q("This build has no pairing service, so claim codes can't be used here. Sign in with your server's address "
          "on the Direct Server tab."));
    ASSERT_TRUE(quickPair);
    app.keep(*quickPair, q("quick-pair-without-relay"));
    ASSERT_TRUE(app.clickItem(q("login-tab-direct")));
    ASSERT_TRUE(app.waitForItem(q("login-direct-form")));
    ASSERT_TRUE(fillField(app, q("server-url-field"), server.origin()));
    ASSERT_TRUE(fillField(app, q("username-field"), q("ana")));
    ASSERT_TRUE(fillField(app, q("password-field"), q("pw one")));
    app.key(q("Return"));
    // The server lists its films at 60 s each (--media-seconds), so its
    // watch positions past that are not offered to continue.
    const auto home = app.waitForText(q("Recently Added Movies"), 90s);
    ASSERT_TRUE(home);
    app.keep(*home, q("home"));

    // A film of the server, from its poster among the films, played from its
    // page.
    ASSERT_TRUE(app.clickItem(q("sidebar-row-movies")));
    ASSERT_TRUE(openTitle(app, q("Dune")));
    ASSERT_TRUE(playFromPage(app));
    const auto remaining =
        app.waitForWithPointer(q("the remaining time"), [](const Observation& o) { return playerRemaining(o).has_value(); });
    ASSERT_TRUE(remaining);
    EXPECT_LE(*playerRemaining(*remaining), 60) << remaining->describe().toStdString();
    app.keep(*remaining, q("playing"));
    app.finish({q("Dune")});
}

// After an SMB share, a WebDAV share from the shell's "Add a source"; both
// stay.
TEST_F(JourneySecondSource, SmbThenWebDav) {
    SmbdServer smbd({{{"media", ""}}, {}, "127.0.0.1"});
    if (!smbd.running()) FAIL() << "smbd: " << smbd.error();
    ASSERT_TRUE(MediaLibrary::writeInto(QString::fromStdString(smbd.share_path("media").string())));
    RcloneWebDav webdav(q("bo"), q("pw-second"));
    if (!webdav.running()) FAIL() << "rclone: " << webdav.error().toStdString();
    ASSERT_TRUE(MediaLibrary::writeInto(webdav.root()));
    JourneyApp app(q("second-source"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addSmb(app, smbd));
    ASSERT_TRUE(openChooserFromShell(app));
    ASSERT_TRUE(addWebDav(app, webdav.url(), q("bo"), q("pw-second")));
    // Both sources are offered by the source switcher: a row each, under the
    // names the sources took from their addresses (the share's path for SMB,
    // the host for WebDAV).
    ASSERT_TRUE(app.clickItem(q("source-switcher")));
    const auto both = app.waitFor(q("both sources in the switcher"), [&](const Observation& o) {
        int rows = 0;
        for (const auto& item : o.items)
            if (item.objectName.startsWith(q("source-switcher-")) && item.objectName.contains(q(":owner:"))) ++rows;
        return rows == 2 && o.shows(q("127.0.0.1/media")) && o.shows(q("127.0.0.1"));
    });
    ASSERT_TRUE(both);
    app.keep(*both, q("switcher"));
    app.key(q("Escape"));
    // The chooser opened again after the WebDAV screen was gone takes the
    // keyboard, as it did the first time.
    ASSERT_TRUE(openChooserFromShell(app));
    ASSERT_TRUE(app.waitFor(q("the keyboard on the chooser"),
                            [](const Observation& o) { return o.focusIn(q("add-source-screen")); }));
    app.key(q("Escape"));
    ASSERT_TRUE(app.waitFor(q("the library again"), [](const Observation& o) { return !o.item(q("add-source-screen")); }));
    app.finish({kAlphaFilm});
}

// Two WebDAV servers on 127.0.0.1, each source named after the host: the
// switcher and the hub tell them apart by their addresses. The second server
// then stops; once a rescan has failed to reach it, the hub no longer counts
// it online.
TEST_F(JourneySourcesAtOneHost, ToldApartAndAStoppedOneNotOnline) {
    RcloneWebDav first(q("ana"), q("pw-first"));
    if (!first.running()) FAIL() << "rclone: " << first.error().toStdString();
    ASSERT_TRUE(MediaLibrary::writeInto(first.root()));
    auto second = std::make_unique<RcloneWebDav>(q("bo"), q("pw-second"));
    if (!second->running()) FAIL() << "rclone: " << second->error().toStdString();
    ASSERT_TRUE(MediaLibrary::writeInto(second->root()));
    const QString firstName = q("127.0.0.1:%1 \u00b7 WebDAV").arg(first.port());
    const QString secondName = q("127.0.0.1:%1 \u00b7 WebDAV").arg(second->port());

    JourneyApp app(q("sources-at-one-host"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addWebDav(app, first.url(), q("ana"), q("pw-first")));
    ASSERT_TRUE(openChooserFromShell(app));
    ASSERT_TRUE(addWebDav(app, second->url(), q("bo"), q("pw-second")));

    ASSERT_TRUE(app.clickItem(q("source-switcher")));
    const auto both = app.waitFor(q("both sources under names of their own"), [&](const Observation& o) {
        return o.shows(firstName) && o.shows(secondName);
    }, 30s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(both);
    app.keep(*both, q("switcher"));
    app.key(q("Escape"));
    ASSERT_TRUE(app.waitFor(q("the switcher closed"), [](const Observation& o) {
        return !o.item(q("source-switcher-manage")) && o.settled;
    }));

    // The second server goes away; the rescan of its library finds it gone.
    second.reset();
    ASSERT_TRUE(rescanLibrary(app));
    ASSERT_TRUE(app.waitFor(q("the library out of reach"), [](const Observation& o) {
        return o.textContaining(q("Can't reach")) != nullptr;
    }, 60s));
    ASSERT_TRUE(app.clickItem(q("source-switcher")));
    ASSERT_TRUE(app.clickItem(q("source-switcher-manage")));
    const auto hub = app.waitFor(q("the hub counting one server online"), [&](const Observation& o) {
        return o.textContaining(q("1 of 2 servers")) && o.shows(firstName) && o.shows(secondName);
    }, 60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(hub);
    app.keep(*hub, q("hub"));
    EXPECT_FALSE(hub->textContaining(q("2 of 2 servers")));
    app.finish({firstName, secondName});
}

// A film copied into the folder after it was added shows after Rescan.
TEST_F(JourneyRescan, NewFileAfterRescan) {
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("rescan"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));
    const auto before = app.observe();
    ASSERT_TRUE(before);
    EXPECT_FALSE(showsPart(*before, kDeltaFilm));
    MediaLibrary::addFilm(library.path());
    ASSERT_TRUE(rescanLibrary(app));
    ASSERT_TRUE(waitForLibrary(app, {kAlphaFilm, kDeltaFilm}));
    app.finish({kDeltaFilm});
}

// Shows whose year is in brackets, in the folder's name and the file's, and a
// film whose title ends in a number that is no year yet: the library names
// them as a person would, one card per show.
TEST_F(JourneyShowNames, BracketedYearsAndANumberInATitle) {
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    for (const char* path : {"Shows/Doctor Who (2005)/Season 01/Doctor Who (2005) - S01E01 - Rose.mkv",
                             "Shows/Doctor Who (2005)/Season 01/Doctor Who (2005) - S01E02 - The End of the World.mkv",
                             "Shows/Doctor Who (2005)/Season 01/S01E03.mkv", "Shows/Firefly (2002) - S01E01.mkv",
                             "Films/Blade.Runner.2049/Blade.Runner.2049.mkv"}) {
        const QString target = library.filePath(q(path));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
        ASSERT_TRUE(QFile::copy(MediaFixtures::libraryClip(), target)) << path;
    }
    JourneyApp app(q("show-names"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));
    ASSERT_TRUE(openLibraryFromSidebar(app));
    const auto named = app.waitFor(q("the shows and the film named"), [](const Observation& o) {
        return o.settled && o.text(q("Doctor Who")) && o.text(q("Firefly")) && o.text(q("Blade Runner 2049"));
    }, 90s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(named) << app.log().right(3000).toStdString();
    app.keep(*named, q("library"));
    EXPECT_FALSE(showsPart(*named, q("Doctor Who (")));
    EXPECT_FALSE(showsPart(*named, q("Firefly (")));
    EXPECT_FALSE(showsPart(*named, q("2049)")));
    ASSERT_TRUE(openTitle(app, q("Doctor Who")));
    // All three episodes in the one show, whichever way each file is named.
    const auto show = app.waitFor(q("the show's three episodes"), [](const Observation& o) {
        return o.settled && o.text(q("Doctor Who")) && o.text(q("2005")) && showsPart(o, q("Episode 1")) &&
               showsPart(o, q("Episode 2")) && showsPart(o, q("Episode 3"));
    }, 60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(show) << app.log().right(3000).toStdString();
    app.keep(*show, q("show"));
    app.finish({q("Doctor Who")});
}

// Closing the window ends the process cleanly; the source is there on the
// next start.
TEST_F(JourneyQuit, CloseAndStartAgain) {
    RcloneWebDav webdav(q("eve"), q("pw-quit"));
    if (!webdav.running()) FAIL() << "rclone: " << webdav.error().toStdString();
    ASSERT_TRUE(MediaLibrary::writeInto(webdav.root()));
    JourneyApp app(q("quit"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addWebDav(app, webdav.url(), q("eve"), q("pw-quit")));
    EXPECT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
    EXPECT_EQ(faultLines(app.log()), QStringList());
    if (auto failure = app.restart()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForLibrary(app));
    app.finish({kAlphaFilm});
    EXPECT_EQ(app.quit(), 0);
}

}  // namespace
}  // namespace tavro::test
