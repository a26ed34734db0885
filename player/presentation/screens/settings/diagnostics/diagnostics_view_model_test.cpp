// The diagnostics view's model over its providers: the sharing section only
// with a reporter that can send and the log rows only with an uploader; a
// consent the store refuses is told and the switch keeps the stored choice;
// the video output row under a failure recorded for this version; the
// report in English whatever the interface language.
#include "player/presentation/screens/settings/diagnostics/diagnostics_view_model.h"

#include "player/core/crash_reporting/crash_reporter.h"
#include "player/core/diagnostics/diagnostics_controller.h"
#include "player/core/logging/log_uploader.h"
#include "player/core/logging/log_uploader_provider.h"
#include "player/core/settings/setting_notifiers.h"
#include "player/core/update/update_notifier.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/l10n/localizations.h"
#include "tests/support/memory_log_store.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace tavro {
namespace {

using test::spinUntil;

// Holds what it is given; refuses writes once `refuse` is set.
class Keyring : public InMemorySecureStorage {
public:
    bool refuse = false;
    QCoro::Task<void> write(QString key, QString value) override {
        if (refuse) throw std::runtime_error("keyring locked");
        co_await InMemorySecureStorage::write(std::move(key), std::move(value));
    }
};

class FixedLegacy : public LegacyVideoOutput {
public:
    QCoro::Task<bool> build() override { co_return false; }
};

class FixedVersion : public UpdateNotifier {
public:
    UpdateState build() override {
        UpdateState state;
        state.currentVersion = QStringLiteral("3.1.4");
        return state;
    }
};

RelayPost nowhere() {
    return [](QUrl, RelayHeaders, QByteArray, std::chrono::milliseconds) -> QCoro::Task<RelayAnswer> {
        throw std::logic_error("no relay here");
        co_return RelayAnswer{};
    };
}

struct World {
    // `relay`: the uploader has a relay service to send to.
    World(bool sends, bool withUploader, bool relay = true) {
        reporter = sends ? std::make_unique<CrashReporter>(
                               nowhere(), QUrl(), true,
                               []() -> QCoro::Task<CrashAppContext> { co_return CrashAppContext{}; },
                               []() -> QCoro::Task<bool> { co_return false; }, clock, clock)
                         : CrashReporter::inert();
        VideoOutputSettings video;
        video.legacyVideoOutput = []() -> QCoro::Task<bool> { co_return false; };
        video.surfaceFailedVersion = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("3.1.4"); };
        video.installedVersion = []() -> QCoro::Task<QString> { co_return QStringLiteral("3.1.4"); };
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            crashReporterProvider.overrideWithValue(reporter.get()),
            diagnosticsSettingsProvider.overrideWithValue(std::make_shared<DiagnosticsSettings>(NativeAuthStorage(keyring))),
            logUploaderProvider.overrideWithValue(withUploader ? (relay ? &uploader : &relayLess) : nullptr),
            legacyVideoOutputProvider.overrideWith([] { return std::make_shared<FixedLegacy>(); }),
            updateProvider.overrideWith([] { return std::make_shared<FixedVersion>(); }),
            videoOutputSettingsProvider.overrideWithValue(video)});
        model = std::make_unique<DiagnosticsViewModel>(*container);
    }
    ~World() { model.reset(); }

    FakeClock clock;
    std::shared_ptr<Keyring> keyring = std::make_shared<Keyring>();
    test::MemoryLogStore store;
    LogUploader uploader{nowhere(), QUrl(QStringLiteral("http://127.0.0.1:9/player-logs")), &store,
                         QStringLiteral("0aff0007"), []() -> QCoro::Task<LogUploadMeta> { co_return LogUploadMeta{}; },
                         clock, clock};
    // As in a build without a relay service: no endpoint.
    LogUploader relayLess{nowhere(), QUrl(), &store, QStringLiteral("0aff0008"),
                          []() -> QCoro::Task<LogUploadMeta> { co_return LogUploadMeta{}; }, clock, clock};
    std::unique_ptr<CrashReporter> reporter;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<DiagnosticsViewModel> model;
};

// Sending logs now needs an uploader with a relay service too.
TEST(DiagnosticsViewModelTest, SharingNeedsAReporterThatSendsAndLogRowsAnUploader) {
    struct Case {
        bool sends, uploader, relay, sendable;
    };
    for (const Case c : {Case{true, true, true, true}, Case{true, false, true, false}, Case{false, true, true, true},
                         Case{true, true, false, false}}) {
        World w(c.sends, c.uploader, c.relay);
        ASSERT_TRUE(spinUntil([&] { return w.model->consentLoaded(); }));
        EXPECT_EQ(w.model->sharingShown(), c.sends);
        EXPECT_EQ(w.model->hasUploader(), c.uploader);
        EXPECT_EQ(w.model->logsSendable(), c.sendable);
    }
}

TEST(DiagnosticsViewModelTest, ARefusedConsentIsToldAndTheSwitchKeepsTheStoredChoice) {
    World w(true, true);
    ASSERT_TRUE(spinUntil([&] { return w.model->consentLoaded(); }));
    w.model->setLogs(true);
    ASSERT_TRUE(spinUntil([&] { return w.model->logs(); }));

    QSignalSpy failed(w.model.get(), &DiagnosticsViewModel::saveFailed);
    w.keyring->refuse = true;
    w.model->setLogs(false);
    ASSERT_TRUE(spinUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(failed.front().front().toString(), QStringLiteral("Could not save that choice"));
    EXPECT_TRUE(w.model->logs());
}

TEST(DiagnosticsViewModelTest, TheReportIsEnglishAndTheOutputRowNamesARecordedFallback) {
    World w(true, true);
    ASSERT_TRUE(spinUntil([&] { return !w.model->videoOutputTitle().isEmpty(); }));
    EXPECT_EQ(w.model->videoOutputTitle(), QStringLiteral("Video output: texture (fallback recorded)"));

    setChosenAppLocale(Locale(QStringLiteral("es")));
    const QString label = w.model->connectionLabel();
    const QString report = w.model->report();
    setChosenAppLocale(std::nullopt);
    EXPECT_NE(label, QStringLiteral("Connected to server"));
    EXPECT_EQ(report.section(u'\n', 0, 1), QStringLiteral("Tavro Player 3.1.4\nTransport: Connected to server"));
    EXPECT_TRUE(report.split(u'\n').contains(QStringLiteral("Peers: 0")));
}

}  // namespace
}  // namespace tavro
