// The file source's scan line: its texts (numbers grouped by language) and
// which lines show while a scan runs, after it, and while details are read.
#include "player/presentation/screens/detail/files_scan_banner.h"

#include "player/foundation/async/fake_clock.h"
#include "player/foundation/boxes/box_exception.h"
#include "player/foundation/state/clock_providers.h"
#include "player/l10n/localizations.h"
#include "tests/fakes/settable_files_progress.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(FilesScanBanner, ProgressTextsGroupTheirNumbers) {
    const auto en = appLocalizationsFor(Locale::parse(QStringLiteral("en")));
    ScanState walking;
    walking.running = walking.walking = true;
    walking.foldersRead = 1234;
    EXPECT_EQ(filesScanProgressText(*en, walking), QStringLiteral("Reading folders: 1,234"));
    ScanState settling;
    settling.running = true;
    settling.filesDone = 5;
    settling.filesTotal = 1200;
    EXPECT_EQ(filesScanProgressText(*en, settling), QStringLiteral("Scanning 5 of 1,200"));
    EXPECT_EQ(filesProbeProgressText(*en, ProbeProgress{true, 3, 4000}), QStringLiteral("Reading file details 3 of 4,000"));
}

using test::SettableFilesScan;
using test::SettableProbeQueue;

// The scan and the reading of one source scripted, on fake time.
struct TimedLine {
    explicit TimedLine(const SourceId& id)
        : scan(std::static_pointer_cast<SettableFilesScan>(container.notifier(filesScanProvider(id)))),
          probe(std::static_pointer_cast<SettableProbeQueue>(container.notifier(filesProbeQueueProvider(id)))) {}
    FakeClock clock;
    ProviderContainer container{{filesScanProvider.overrideWith(test::settableFilesScan),
                                 filesProbeQueueProvider.overrideWith(test::settableProbeQueue),
                                 clockProvider.overrideWithValue(&clock), timerFactoryProvider.overrideWithValue(&clock)}};
    std::shared_ptr<SettableFilesScan> scan;
    std::shared_ptr<SettableProbeQueue> probe;
};

TEST(FilesScanBanner, ShowsTheScanAloneThenWhatItSkippedAndTheDetailsBeingRead) {
    setChosenAppLocale(Locale::parse(QStringLiteral("en")));
    const SourceId id{QStringLiteral("f:files:home")};
    ProviderContainer container(
        {filesScanProvider.overrideWith(test::settableFilesScan),
         filesProbeQueueProvider.overrideWith(test::settableProbeQueue)});
    FilesScanBannerModel banner(container, id);
    auto scan = std::static_pointer_cast<SettableFilesScan>(container.notifier(filesScanProvider(id)));
    auto probe = std::static_pointer_cast<SettableProbeQueue>(container.notifier(filesProbeQueueProvider(id)));
    EXPECT_FALSE(banner.shown());

    ScanState running;
    running.running = true;
    running.filesTotal = 10;
    scan->set(running);
    probe->set(ProbeProgress{true, 1, 2});
    EXPECT_TRUE(banner.shown());
    EXPECT_EQ(banner.scanText(), QStringLiteral("Scanning 0 of 10"));
    EXPECT_TRUE(banner.probeText().isEmpty());  // not during a scan

    const struct {
        int skipped;
        bool probing;
        const char* skippedText;
        const char* probeText;
        bool shown;
    } rows[] = {
        {1, false, "1 item skipped: it could not be read", "", true},
        {2000, true, "2000 items skipped: they could not be read", "Reading file details 1 of 2", true},
        {0, true, "", "Reading file details 1 of 2", true},
        {0, false, "", "", false},
    };
    for (const auto& row : rows) {
        ScanState ended;
        ended.skippedItems = row.skipped;
        scan->set(ended);
        probe->set(ProbeProgress{row.probing, 1, 2});
        SCOPED_TRACE(row.skipped);
        EXPECT_TRUE(banner.scanText().isEmpty());
        EXPECT_EQ(banner.skippedText(), QString::fromUtf8(row.skippedText));
        EXPECT_EQ(banner.probeText(), QString::fromUtf8(row.probeText));
        EXPECT_EQ(banner.shown(), row.shown);
    }

    // A scan a full disk kept from being stored says so; another failure
    // leaves the line to the library's own state.
    ScanState full;
    full.error = std::make_exception_ptr(BoxException(
        BoxErrorKind::io, QStringLiteral("Box \"files_index\": write failed: database or disk is full"), {}, ENOSPC));
    scan->set(full);
    probe->set(ProbeProgress{});
    EXPECT_TRUE(banner.shown());
    EXPECT_EQ(banner.diskFullText(),
              QStringLiteral("The disk is full, so this scan could not be saved. The library shows what was saved "
                             "before; scan again once there is free space."));
    ScanState refused;
    refused.error = std::make_exception_ptr(BoxException(BoxErrorKind::io, QStringLiteral("refused"), {}, EACCES));
    scan->set(refused);
    EXPECT_TRUE(banner.diskFullText().isEmpty());
    EXPECT_FALSE(banner.shown());
    full.running = true;
    scan->set(full);
    EXPECT_TRUE(banner.diskFullText().isEmpty());  // a new scan is under way
    setChosenAppLocale(std::nullopt);
}

// Details read hundreds of files a second: the line moves its counts at most
// every progressInterval, so the window is not drawn again for each file;
// a reading or a scan that starts or ends shows at once.
TEST(FilesScanBanner, CountsMoveAtMostEveryIntervalAndStartsAndEndsAtOnce) {
    setChosenAppLocale(Locale::parse(QStringLiteral("en")));
    const SourceId id{QStringLiteral("f:files:home")};
    TimedLine line(id);
    FakeClock& clock = line.clock;
    FilesScanBannerModel banner(line.container, id);
    auto& scan = line.scan;
    auto& probe = line.probe;
    QSignalSpy changes(&banner, &FilesScanBannerModel::changed);

    probe->set(ProbeProgress{true, 0, 8000});
    EXPECT_EQ(banner.probeText(), QStringLiteral("Reading file details 0 of 8,000"));
    EXPECT_EQ(changes.count(), 1);
    // A thousand files in 200 ms: nothing moves until the interval is over,
    // then the last count shows.
    for (int done = 1; done <= 1000; ++done) {
        probe->set(ProbeProgress{true, done, 8000});
        if (done % 5 == 0) clock.advance(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(banner.probeText(), QStringLiteral("Reading file details 0 of 8,000"));
    clock.advance(FilesScanBannerModel::progressInterval);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(banner.probeText(), QStringLiteral("Reading file details 1,000 of 8,000"));
    EXPECT_DOUBLE_EQ(banner.probeShare(), 0.125);
    // A slow file after the interval: its count shows as it comes.
    clock.advance(std::chrono::seconds(2));
    probe->set(ProbeProgress{true, 1001, 8000});
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(banner.probeText(), QStringLiteral("Reading file details 1,001 of 8,000"));

    // A scan that starts shows at once, its folders at most every interval,
    // its files once the folders are read, and its end at once, with what it
    // skipped.
    ScanState walking;
    walking.running = walking.walking = true;
    scan->set(walking);
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(banner.scanText(), QStringLiteral("Reading folders: 0"));
    for (int folders = 1; folders <= 300; ++folders) {
        walking.foldersRead = folders;
        scan->set(walking);
    }
    EXPECT_EQ(banner.scanText(), QStringLiteral("Reading folders: 0"));
    probe->set(ProbeProgress{false, 1001, 1001});
    EXPECT_EQ(changes.count(), 5);  // the reading ended
    EXPECT_EQ(banner.scanText(), QStringLiteral("Reading folders: 300"));
    ScanState settling = walking;
    settling.walking = false;
    settling.filesTotal = 500;
    scan->set(settling);
    EXPECT_EQ(changes.count(), 6);
    EXPECT_EQ(banner.scanText(), QStringLiteral("Scanning 0 of 500"));
    ScanState ended;
    ended.skippedItems = 3;
    scan->set(ended);
    EXPECT_EQ(changes.count(), 7);
    EXPECT_FALSE(banner.scanning());
    EXPECT_EQ(banner.skippedText(), QStringLiteral("3 items skipped: they could not be read"));
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(changes.count(), 7);  // nothing left to show
    setChosenAppLocale(std::nullopt);
}

// The home page's line shows the scan alone: the reading of details that
// follows the scan changes nothing on it, from its start to its end, so the
// page is not drawn again for it; a scan still shows.
TEST(FilesScanBanner, AScanOnlyLineDoesNotFollowTheReadingOfDetails) {
    setChosenAppLocale(Locale::parse(QStringLiteral("en")));
    const SourceId id{QStringLiteral("f:files:home")};
    TimedLine line(id);
    FakeClock& clock = line.clock;
    auto& scan = line.scan;
    auto& probe = line.probe;
    probe->set(ProbeProgress{true, 10, 2000});
    FilesScanBannerModel banner(line.container, id);
    banner.setScanOnly(true);
    QSignalSpy changes(&banner, &FilesScanBannerModel::changed);

    EXPECT_FALSE(banner.shown());
    for (int done = 11; done <= 2000; ++done) {
        probe->set(ProbeProgress{true, done, 2000});
        clock.advance(std::chrono::milliseconds(20));
    }
    probe->set(ProbeProgress{false, 2000, 2000});
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(banner.probeText().isEmpty());
    EXPECT_DOUBLE_EQ(banner.probeShare(), 0);

    ScanState walking;
    walking.running = walking.walking = true;
    scan->set(walking);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(banner.shown());
    EXPECT_EQ(banner.scanText(), QStringLiteral("Reading folders: 0"));
    setChosenAppLocale(std::nullopt);
}

}  // namespace
}  // namespace tavro
