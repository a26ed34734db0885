// Two devices and one backup. On the first, with a local folder and an SMB
// share (one folder of it chosen) as its sources, backup is turned on in the
// settings, its recovery key copied (the X clipboard holds it until the sheet
// closes) and saved to a file through the desktop's save dialog. Then the
// person plays a film part way, keeps another one unmatched, picks a theme:
// the backup uploads that on its own, within its delay. A library sort chosen
// just before quitting goes up as the application quits. The second, a fresh
// home with a keyring of its own, restores at "Restore from backup" with the
// key typed in lower case with hyphens and is then told it is already in a
// backup: the theme, the position, the kept match and the sort are back, the
// share lists its chosen folder's films without a rescan, and the local
// folder is not there (it never leaves its device).
//
// The peers are those of journey_backup.h (the relay also answers the
// metadata lookup and lists its slots); each device runs in a run of its own
// (its own bus, keyring and display), driven by input events alone.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_backup.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/test_time.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

// The backup's delay from the first change to its upload.
constexpr auto kUploadDelay = 120s;

// The shared folder holds the key file and the first device's theme colour.
QString shared(const char* file) { return BackupJourneyPeers::sharedFile(QString::fromLatin1(file)); }

void writeShared(const char* file, const QString& text) {
    QFile out(shared(file));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
}

QString readShared(const char* file) {
    QFile in(shared(file));
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()).trimmed() : QString();
}

TEST(Journeys, BackupOnTwoDevices) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = BackupJourneyPeers::missingTool()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (QStandardPaths::findExecutable(q("xclip")).isEmpty())
        TAVRO_SKIP_MISSING_TOOL() << "xclip is not installed (scripts/bootstrap installs it)";
    BackupJourneyPeers peers;
    ASSERT_EQ(peers.failure(), std::nullopt);
    // The first device saves its key through the desktop's own dialog, and
    // waits for its backup's own upload.
    ASSERT_EQ(runJourney(q("JourneyBackupFirstDevice"), q("gtk3"), 290s + kUploadDelay), 0);
    EXPECT_EQ(runJourney(q("JourneyBackupSecondDevice")), 0);
}

class JourneyBackupFirstDevice : public Journey {};
class JourneyBackupSecondDevice : public Journey {};

// The X clipboard's text ("-sel c"); empty when it holds none.
QString clipboardText() {
    QProcess xclip;
    xclip.start(q("xclip"), {q("-o"), q("-sel"), q("c")});
    if (!xclip.waitForFinished(10000) || xclip.exitCode() != 0) return {};
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// The colour the window is drawn in where nothing stands: its lower right
// corner.
QString backdropColour(const Observation& seen) {
    const QImage& image = seen.image();
    return image.pixelColor(image.width() - 3, image.height() - 3).name();
}

// The titles of the posters on screen, left to right and top to bottom.
QStringList posterOrder(const Observation& seen, const QStringList& titles) {
    std::vector<std::pair<QPoint, QString>> found;
    for (const QString& title : titles)
        if (const CapturedText* text = seen.textContaining(title)) found.push_back({text->rect.topLeft(), title});
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.y() / 40 != b.first.y() / 40 ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    QStringList order;
    for (const auto& [at, title] : found) order << title;
    return order;
}

// From a title's page: the player, until the position is past half the 60 s
// clip (a film played that far is resumed, not started again), then back to
// the page.
bool playPartWay(JourneyApp& app) {
    if (!playFromPage(app)) return false;
    // Ten seconds on at each Right, once the player has taken the last.
    for (int press = 0; press < 6; ++press) {
        const auto position = readPosition(app);
        if (!position) return false;
        if (*position >= 32) break;
        app.key(q("Right"));
        app.waitForWithPointer(q("the seek forward"), [&](const Observation& o) {
            const auto now = playerPosition(o);
            return now && *now >= *position + 8;
        }, 20s);
    }
    app.key(q("space"));
    const auto paused = waitForPaused(app);
    if (!paused || *paused < 30 || *paused > 50) {
        ADD_FAILURE() << "paused at " << paused.value_or(-1) << " s, not between 30 and 50";
        return false;
    }
    return app.clickItem(q("chrome-back"), 20s) && app.waitForItem(q("detail-play"), 20s).has_value();
}

TEST_F(JourneyBackupFirstDevice, TurnsBackupOnAndUploadsWhatChangesLater) {
    QTemporaryDir localFolder;
    ASSERT_TRUE(MediaLibrary::writeInto(localFolder.path()));
    JourneyApp app(q("backup-first"));
    auto env = BackupJourneyPeers::relayEnvironment();
    env.insert(q("QT_QPA_PLATFORMTHEME"), journeyPlatformTheme());
    if (auto failure = app.start(env)) FAIL() << failure->toStdString();

    // A local folder first, then the share with only its films.
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(chooseKind(app, q("add-source-folder"), q("add-folder-screen")));
    ASSERT_TRUE(fillField(app, q("add-folder-path-field"), localFolder.path()));
    ASSERT_TRUE(app.clickItem(q("add-folder-save")));
    ASSERT_TRUE(waitForLibrary(app));
    ASSERT_TRUE(openChooserFromShell(app));
    ASSERT_TRUE(BackupJourneyPeers::addShare(app, q("Films")));
    ASSERT_TRUE(app.waitFor(q("the share's films"), [](const Observation& o) {
        return !o.item(q("add-smb-screen")) && showsPart(o, kAlphaFilm) && showsPart(o, kBravoFilm);
    }));

    // Settings, Backup: the switch brings the key sheet.
    app.key(q("ctrl+comma"));
    ASSERT_TRUE(app.waitForItem(q("settings-dialog")));
    ASSERT_TRUE(app.clickItem(q("settings-category-backup")));
    ASSERT_TRUE(app.waitForItem(q("backup-switch")));
    ASSERT_TRUE(app.clickItem(q("settings-row-switch-box")));
    const auto sheet = app.waitFor(q("the recovery key"), [](const Observation& o) {
        for (const auto& t : o.texts)
            if (t.objectName == q("recovery-key-text") && !t.text.trimmed().isEmpty()) return true;
        return false;
    });
    ASSERT_TRUE(sheet);
    app.keep(*sheet, q("key-sheet"));
    QString key;
    for (const auto& t : sheet->texts)
        if (t.objectName == q("recovery-key-text")) key = t.text.trimmed();
    static const QRegularExpression form(q("^[0-9A-Z]+( [0-9A-Z]+)+$"));
    ASSERT_TRUE(form.match(key).hasMatch()) << key.toStdString();

    // Copy: the clipboard holds the key.
    ASSERT_TRUE(app.clickItem(q("recovery-key-copy")));
    QString copied;
    ASSERT_TRUE(spinUntil([&] { return (copied = clipboardText()) == key; }, 20s)) << copied.toStdString();

    // Save: the desktop's save dialog, a path typed into its name.
    const QString keyFile = shared("recovery-key.txt");
    ASSERT_TRUE(app.clickItem(q("recovery-key-save")));
    ASSERT_TRUE(app.waitForDialog()) << "no save dialog opened";
    app.key(q("ctrl+a"));
    app.type(keyFile);
    app.key(q("Return"));
    for (int press = 0; press < 2 && !app.dialogWent(10s); ++press) app.key(q("Return"));
    ASSERT_TRUE(app.waitForDialogGone());
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(keyFile); }, 20s)) << keyFile.toStdString();
    QFile saved(keyFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), key + u'\n');
    EXPECT_EQ(saved.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadOwner |
                                      QFileDevice::WriteOwner),
              QFileDevice::Permissions())
        << "readable by its owner alone";

    // Saved and turned on: the sheet closes and the clipboard no longer
    // holds the key.
    ASSERT_TRUE(app.clickItem(q("recovery-key-saved-checkbox")));
    ASSERT_TRUE(app.clickItem(q("recovery-key-confirm-button")));
    const auto on = app.waitFor(q("backup on, the sheet closed"), [](const Observation& o) {
        return !o.item(q("recovery-key-sheet")) && o.textContaining(q("Last backed up"));
    }, 90s);
    ASSERT_TRUE(on);
    app.keep(*on, q("backup-on"));
    EXPECT_TRUE(spinUntil([&] { return clipboardText().isEmpty(); }, 20s)) << clipboardText().toStdString();
    ASSERT_TRUE(closeSettings(app));
    const auto closed = app.observe();
    ASSERT_TRUE(closed);
    const QString themeBefore = backdropColour(*closed);
    ASSERT_TRUE(spinUntil([&] { return BackupJourneyPeers::relayUploads() > 0; }, 30s)) << "nothing was uploaded";

    // Later changes: a film played part way, another kept as its files (no
    // match), a theme.
    ASSERT_TRUE(openTitle(app, kBravoFilm));
    QElapsedTimer sinceFirstChange;
    sinceFirstChange.start();
    ASSERT_TRUE(playPartWay(app));
    ASSERT_TRUE(app.clickItem(q("detail-back")));
    ASSERT_TRUE(openLibraryFromSidebar(app));
    ASSERT_TRUE(openTitle(app, kAlphaFilm));
    ASSERT_TRUE(app.waitFor(q("Alpha Film matched"), [](const Observation& o) { return showsPart(o, q("About Alpha Film")); }));
    ASSERT_TRUE(app.clickItem(q("detail-action-fix-match")));
    ASSERT_TRUE(app.clickItem(q("fix-match-unmatch")));
    // Kept as its files, it leaves the films.
    const auto unmatched = app.waitFor(q("the films without Alpha Film"), [](const Observation& o) {
        return !o.item(q("fix-match-sheet")) && o.item(q("source-library-screen")) && showsPart(o, kBravoFilm) &&
               showsPart(o, kDeltaFilm) && !showsPart(o, kAlphaFilm);
    });
    ASSERT_TRUE(unmatched);
    app.keep(*unmatched, q("unmatched"));
    app.key(q("ctrl+comma"));
    ASSERT_TRUE(app.clickItem(q("settings-category-appearance")));
    ASSERT_TRUE(app.pointAndClick(q("the OLED Black theme"), [](const Observation& o) -> std::optional<QRect> {
        if (const CapturedText* oled = o.text(q("OLED Black"))) return oled->rect;
        return std::nullopt;
    }));
    app.key(q("Escape"));
    // The colours change over a moment: the same at two looks, and new.
    QString lastLook;
    const auto themed = app.waitFor(q("the settings closed over the new theme"), [&](const Observation& o) {
        const QString now = o.item(q("settings-dialog")) ? QString() : backdropColour(o);
        const bool settled = !now.isEmpty() && now != themeBefore && now == lastLook;
        lastLook = now;
        return settled;
    });
    ASSERT_TRUE(themed);
    app.keep(*themed, q("themed"));
    writeShared("theme", backdropColour(*themed));

    // Nothing more is done: the backup uploads on its own within its delay
    // from the first change.
    const qint64 changes = BackupJourneyPeers::relayUploads();
    const auto left = std::max<std::chrono::milliseconds>(
        kUploadDelay + 30s - std::chrono::milliseconds(sinceFirstChange.elapsed()), 1s);
    qint64 changed = 0;
    ASSERT_TRUE(spinUntil([&] { return (changed = BackupJourneyPeers::relayUploads()) > changes; }, scaledTimeout(left)))
        << "no upload within " << kUploadDelay.count() << " s of the first change";

    // A sort chosen just before quitting: uploaded as the application quits.
    ASSERT_TRUE(app.waitFor(q("the films by title"), [](const Observation& o) {
        return posterOrder(o, {kBravoFilm, kDeltaFilm}) == QStringList{kBravoFilm, kDeltaFilm};
    }));
    // By title (a direction alone is no sort to keep), then the other way.
    ASSERT_TRUE(app.pointAndClick(q("the Title sort"), [](const Observation& o) -> std::optional<QRect> {
        for (const auto& t : o.texts)
            if (t.text == q("Title") && t.path.contains(q("source-sort-"))) return t.rect;
        return std::nullopt;
    }));
    ASSERT_TRUE(app.clickItem(q("source-sort-direction")));
    const auto sorted = app.waitFor(q("the films the other way round"), [](const Observation& o) {
        return posterOrder(o, {kBravoFilm, kDeltaFilm}) == QStringList{kDeltaFilm, kBravoFilm};
    });
    ASSERT_TRUE(sorted);
    app.keep(*sorted, q("sorted"));
    app.finish({kBravoFilm});
    ASSERT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
    EXPECT_GT(BackupJourneyPeers::relayUploads(), changed) << "nothing was uploaded on quitting";
}

TEST_F(JourneyBackupSecondDevice, RestoresEverythingWithTheTypedKey) {
    QFile keyFile(shared("recovery-key.txt"));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly)) << "the first device saved no key";
    const QString key = QString::fromUtf8(keyFile.readAll()).trimmed();
    const QString theme = readShared("theme");
    ASSERT_FALSE(theme.isEmpty());

    JourneyApp app(q("backup-second"));
    if (auto failure = app.start(BackupJourneyPeers::relayEnvironment())) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(app.clickItem(q("add-source-restore")));
    const auto entry = app.waitFor(q("the key's field alone"), [](const Observation& o) {
        return o.item(q("restore-key-field")) && !o.item(q("add-source-screen"));
    });
    ASSERT_TRUE(entry);
    app.keep(*entry, q("restore-entry"));
    EXPECT_NE(backdropColour(*entry), theme) << "a fresh device already in the first one's theme";

    // Typed as a person copies it off paper: lower case, hyphens for blanks.
    ASSERT_TRUE(clickToType(app, q("restore-key-field")));
    app.type(key.toLower().replace(u' ', u'-'));
    ASSERT_TRUE(app.clickItem(q("restore-find-button")));
    const auto preview = app.waitForItem(q("restore-confirm-button"), 90s);
    ASSERT_TRUE(preview);
    app.keep(*preview, q("restore-preview"));
    // The share; never the local folder.
    EXPECT_TRUE(showsPart(*preview, q("1 source, "))) << preview->describe().toStdString();
    EXPECT_TRUE(preview->item(q("restore-icon-done"))) << preview->describe().toStdString();
    ASSERT_TRUE(restoreAndSeeItJoined(app));

    // Back in the shell: the share's home, in the first device's theme. The
    // film played part way is not offered to continue there: its 60 s end
    // within a minute of where it stopped, where play starts it over; its
    // page below still shows how far it was watched.
    app.key(q("Escape"));
    ASSERT_TRUE(app.waitForItem(q("add-source-screen")));
    app.key(q("Escape"));
    ASSERT_TRUE(app.clickItem(q("sidebar-row-home")));
    const auto home = app.waitFor(q("the restored share's home"), [](const Observation& o) {
        return o.item(q("home-screen")) && showsPart(o, kBravoFilm);
    }, 90s);
    ASSERT_TRUE(home);
    app.keep(*home, q("home"));
    EXPECT_EQ(backdropColour(*home), theme);
    // Its chosen folder's films, without a rescan (none of its shows, none
    // of the local folder's), sorted as on the first device, without the
    // film kept as its files.
    ASSERT_TRUE(openLibraryFromSidebar(app));
    const auto library = app.waitFor(q("the films sorted as on the first device"), [](const Observation& o) {
        return posterOrder(o, {kBravoFilm, kDeltaFilm}) == QStringList{kDeltaFilm, kBravoFilm};
    });
    ASSERT_TRUE(library);
    app.keep(*library, q("library"));
    EXPECT_FALSE(showsPart(*library, kAlphaFilm));
    EXPECT_FALSE(showsPart(*library, kCharlieShow));

    // The film played part way resumes.
    ASSERT_TRUE(openTitle(app, kBravoFilm));
    const auto resumed = app.waitFor(q("Bravo Film's progress"), [](const Observation& o) {
        return o.item(q("detail-progress")) && o.shows(q("Resume")) && showsPart(o, q("About Bravo Film"));
    });
    ASSERT_TRUE(resumed);
    app.keep(*resumed, q("resumed"));
    app.finish({q("Resume")});
    ASSERT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
}

}  // namespace
}  // namespace tavro::test
