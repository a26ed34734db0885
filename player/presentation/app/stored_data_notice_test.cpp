// The word on saved data that could not be read: what each box held, whether
// the app fills it again by itself, where the damaged file was kept; said for
// what start-up found and for what later opens find, until dismissed.
#include "player/presentation/app/stored_data_notice.h"

#include "player/foundation/boxes/box_store.h"
#include "player/l10n/localizations.h"
#include "tests/support/event_wait.h"
#include "tests/support/log_capture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString noticeText(const char* text) { return QString::fromUtf8(text); }

void damage(const QString& root, const QString& name) {
    QFile file(root + u'/' + BoxStore::dataFileName(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray("not a box").repeated(500));
}

TEST(StoredDataNotice, EachBoxIsNamedByWhatItHeld) {
    const auto en = appLocalizationsFor(Locale::parse(noticeText("en")));
    const struct {
        const char* box;
        const char* text;
    } rows[] = {
        {"source_accounts", "Your servers and folders could not be read. The damaged file was kept as /d/k.box."},
        {"files_index", "Your folder libraries could not be read. The damaged file was kept as /d/k.box."},
        {"playback_progress", "Your watch positions could not be read. The damaged file was kept as /d/k.box."},
        {"downloaded_media", "Your list of downloads could not be read. The damaged file was kept as /d/k.box."},
        {"source_cache",
         "Data saved from your servers could not be read and is being rebuilt. The damaged file was kept as /d/k.box."},
        {"Files_Media_Info",
         "Data saved from your servers could not be read and is being rebuilt. The damaged file was kept as /d/k.box."},
        {"sidebar_layout", "Saved data \"sidebar_layout\" could not be read. The damaged file was kept as /d/k.box."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(unreadableBoxText(*en, SetAsideBox{noticeText(row.box), noticeText("/d/k.box"), noticeText("file is not a database")}),
                  noticeText(row.text))
            << row.box;
}

// Boxes found before the notice was made are told when it is; one found
// later joins them on the event loop's next turn; Dismiss ends the word.
TEST(StoredDataNotice, TellsWhatStartUpAndLaterOpensFoundUntilDismissed) {
    setChosenAppLocale(Locale::parse(noticeText("en")));
    QTemporaryDir dir;
    damage(dir.path(), noticeText("source_accounts"));
    damage(dir.path(), noticeText("source_cache"));
    BoxStore store(dir.path());
    test::LogCapture log;
    store.open(noticeText("source_accounts"));
    StoredDataNotice notice(&store);
    QSignalSpy changed(&notice, &StoredDataNotice::changed);
    ASSERT_TRUE(test::spinUntil([&] { return notice.shown(); }));
    EXPECT_EQ(notice.title(), noticeText("Some saved data could not be read"));
    ASSERT_EQ(notice.lines().size(), 1);
    EXPECT_TRUE(notice.lines()[0].startsWith(noticeText("Your servers and folders could not be read. The damaged file was kept as ") +
                                             dir.path() + noticeText("/source_accounts.unreadable-")))
        << notice.lines()[0].toStdString();

    store.open(noticeText("source_cache"));
    store.open(noticeText("playback_progress"));  // a readable one says nothing
    ASSERT_TRUE(test::spinUntil([&] { return notice.lines().size() == 2; }));
    EXPECT_TRUE(notice.lines()[1].contains(noticeText("is being rebuilt")));

    notice.dismiss();
    EXPECT_FALSE(notice.shown());
    EXPECT_TRUE(notice.lines().isEmpty());
    const int seen = changed.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.size(), seen);
    setChosenAppLocale(std::nullopt);
}

}  // namespace
}  // namespace tavro
