// Journeys of saved data that went bad between two starts: a damaged box is
// kept beside the others under a name of its own and the window says so
// once, while what the other boxes hold (the folder source and its library)
// is there as before.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/missing_tool.h"
#include "tests/support/ui_capture.h"

#include <QDir>
#include <QFile>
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

class JourneyDamagedStore : public Journey {};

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

}  // namespace
}  // namespace tavro::test
