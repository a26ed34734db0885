// Journeys of saved data under faults: a box damaged between two starts is
// kept beside the others under a name of its own and the window says so
// once, while what the other boxes hold (the folder source and its library)
// is there as before; a disk that fills up is said, what was stored stays,
// and the app goes on once there is room.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/missing_tool.h"
#include "tests/support/ui_capture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(Journeys, DamagedStore) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyDamagedStore")), 0);
}

// The store on a disk of its own, 16 MiB of tmpfs mounted in a mount
// namespace the run alone sees.
TEST(Journeys, FullDisk) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    const QString unshare = QStandardPaths::findExecutable(q("unshare"));
    if (unshare.isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "needs unshare(1) for a private mount namespace";
    if (QProcess::execute(unshare, {q("-m"), q("true")}) != 0)
        TAVRO_SKIP_MISSING_TOOL() << "this machine allows no private mount namespace (unshare -m refused)";
    QTemporaryDir disk;
    ASSERT_TRUE(disk.isValid());
    const QString script = q("mount -t tmpfs -o size=16m tavro-small-disk \"$1\" && export TAVRO_SMALL_DISK=\"$1\" && "
                             "shift && exec \"$@\"");
    EXPECT_EQ(runJourney(q("JourneyFullDisk"), {}, std::chrono::seconds(290),
                         {unshare, q("-m"), q("sh"), q("-c"), script, q("sh"), disk.path()}),
              0);
}

class JourneyDamagedStore : public Journey {};
class JourneyFullDisk : public Journey {};

// Watch positions garbled at their start (4 KB of noise, as a failing disk
// leaves them): the next start says which data could not be read and where
// the damaged file is, Dismiss closes it, and the library is all there.
TEST_F(JourneyDamagedStore, ADamagedBoxIsKeptAndNamed) {
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("damaged_store"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));
    EXPECT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();

    const QString root = app.home() + q("/data/tavro/tavro_player");  // under the app's XDG_DATA_HOME
    const QString damagedPath = root + q("/playback_progress.box");
    // The box's last commits are folded from its log into the file (a box
    // closed by any process does so), then the file is damaged.
    ASSERT_TRUE(runDevtool({q("dump-box"), root, q("playback_progress")}));
    ASSERT_FALSE(QFile::exists(damagedPath + q("-wal")));
    QByteArray damaged;
    {
        QFile box(damagedPath);
        ASSERT_TRUE(box.open(QIODevice::ReadWrite)) << damagedPath.toStdString();
        damaged = box.readAll();
        ASSERT_GE(damaged.size(), 4096);
        for (int i = 0; i < 4096; ++i) damaged[i] = char((i * 7919 + 31) & 0xff);
        box.seek(0);
        box.write(damaged);
    }

    if (auto failure = app.restart()) FAIL() << failure->toStdString();
    const QString told = q("Your watch positions could not be read. The damaged file was kept as ") + root +
                         q("/playback_progress.unreadable-");
    const auto notice = app.waitFor(q("the word on the damaged watch positions"), [&](const Observation& o) {
        const CapturedText* line = o.textContaining(told);
        return line && line->objectName == q("stored-data-notice-line-0");
    }, 60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->shows(q("Some saved data could not be read")));
    app.keep(*notice, q("notice"));

    // The damaged bytes are where the window says.
    const QStringList kept = QDir(root).entryList({q("playback_progress.unreadable-*.box")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << kept.join(q(", ")).toStdString();
    QFile keptFile(root + u'/' + kept.first());
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), damaged);
    EXPECT_TRUE(notice->textContaining(root + u'/' + kept.first()));

    ASSERT_TRUE(app.clickItem(q("stored-data-notice-dismiss")));
    ASSERT_TRUE(app.waitFor(q("the notice gone"), [](const Observation& o) {
        return !o.item(q("stored-data-notice-line-0"));
    }, 20s));
    ASSERT_TRUE(waitForLibrary(app));
    app.finish({kAlphaFilm, kBravoFilm});

    // Said once: the next start has nothing to say.
    EXPECT_EQ(app.quit(), 0);
    if (auto failure = app.restart()) FAIL() << failure->toStdString();
    const auto again = waitForLibrary(app);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->item(q("stored-data-notice-line-0")));
    EXPECT_EQ(app.quit(), 0);
}

// Writes into `path` until the disk refuses; false when it never did.
bool fillDisk(const QString& path) {
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    const QByteArray block(64 * 1024, 'x');
    for (int i = 0; i < 100'000; ++i)
        if (filler.write(block) != block.size()) return true;
    return false;
}

// The library is indexed, then the disk fills up and a film is added: the
// rescan says the disk is full and the library stays as it was stored; once
// space is freed the next rescan finds the film.
TEST_F(JourneyFullDisk, AScanTheDiskCannotHoldIsSaidAndTheNextOneGoesOn) {
    const QString disk = qEnvironmentVariable("TAVRO_SMALL_DISK");
    ASSERT_FALSE(disk.isEmpty()) << "runs only on its small disk";
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("full_disk"));
    // The application's data folder is on the small disk.
    ASSERT_TRUE(QDir().mkpath(app.home() + q("/data/tavro")));
    ASSERT_TRUE(QDir().mkpath(disk + q("/store")));
    ASSERT_TRUE(QFile::link(disk + q("/store"), app.home() + q("/data/tavro/tavro_player")));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));

    const QString filler = disk + q("/filler");
    ASSERT_TRUE(fillDisk(filler));
    MediaLibrary::addFilm(library.path());
    ASSERT_TRUE(rescanLibrary(app));
    const QString full = q("The disk is full, so this scan could not be saved.");
    const auto told = app.waitFor(q("the scan line saying the disk is full"), [&](const Observation& o) {
        const CapturedText* line = o.textContaining(full);
        return line && line->objectName == q("files-scan-disk-full");
    }, 90s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(told);
    EXPECT_TRUE(showsPart(*told, kAlphaFilm) && showsPart(*told, kBravoFilm));
    EXPECT_FALSE(showsPart(*told, kDeltaFilm));
    app.keep(*told, q("disk-full"));

    ASSERT_TRUE(QFile::remove(filler));
    ASSERT_TRUE(rescanLibrary(app));
    const auto found = app.waitFor(q("the new film, and the line gone"), [&](const Observation& o) {
        return showsPart(o, kDeltaFilm) && !o.textContaining(full);
    }, 90s);
    ASSERT_TRUE(found);
    app.finish({kDeltaFilm});
}

}  // namespace
}  // namespace tavro::test
