// The file source's scan line: its texts (numbers grouped by language) and
// which lines show while a scan runs, after it, and while details are read.
#include "player/presentation/screens/detail/files_scan_banner.h"

#include "player/l10n/localizations.h"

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

class SettableScan : public FilesScanController {
public:
    using FilesScanController::FilesScanController;
    void set(ScanState state) { setState(std::move(state)); }
};
class SettableProbe : public FilesProbeQueue {
public:
    using FilesProbeQueue::FilesProbeQueue;
    void set(ProbeProgress progress) { setState(progress); }
};

TEST(FilesScanBanner, ShowsTheScanAloneThenWhatItSkippedAndTheDetailsBeingRead) {
    setChosenAppLocale(Locale::parse(QStringLiteral("en")));
    const SourceId id{QStringLiteral("f:files:home")};
    ProviderContainer container(
        {filesScanProvider.overrideWith([](const SourceId& s) { return std::make_shared<SettableScan>(s); }),
         filesProbeQueueProvider.overrideWith([](const SourceId& s) { return std::make_shared<SettableProbe>(s); })});
    FilesScanBannerModel banner(container, id);
    auto scan = std::static_pointer_cast<SettableScan>(container.notifier(filesScanProvider(id)));
    auto probe = std::static_pointer_cast<SettableProbe>(container.notifier(filesProbeQueueProvider(id)));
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
    setChosenAppLocale(std::nullopt);
}

}  // namespace
}  // namespace tavro
