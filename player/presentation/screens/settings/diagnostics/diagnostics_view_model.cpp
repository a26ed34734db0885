#include "player/presentation/screens/settings/diagnostics/diagnostics_view_model.h"

#include "player/core/crash_reporting/crash_reporter.h"
#include "player/core/diagnostics/diagnostics_controller.h"
#include "player/core/logging/log_line.h"
#include "player/core/logging/log_uploader.h"
#include "player/core/logging/log_uploader_provider.h"
#include "player/core/settings/setting_notifiers.h"
#include "player/core/update/update_notifier.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/settings/diagnostics/diagnostics_report.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace tavro {

namespace {

// The version under which the native video surface last failed, read again
// each time a diagnostics view opens (gone when no view shows it).
const FutureProvider<std::optional<QString>> surfaceFailedVersionProvider{
    "surfaceFailedVersionProvider",
    [](Ref ref) -> QCoro::Task<std::optional<QString>> {
        const VideoOutputSettings settings = ref.read(videoOutputSettingsProvider);
        co_return co_await settings.surfaceFailedVersion();
    },
    {.autoDispose = true}};

// The view's place: the dot of the active source.
const QString diagnosticsLocation = QStringLiteral("/settings/diagnostics");

}  // namespace

DiagnosticsViewModel::DiagnosticsViewModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
    connect(&fullscreenReportSignal(), &FullscreenReportSignal::changed, this, &DiagnosticsViewModel::changed);
}

DiagnosticsViewModel::DiagnosticsViewModel(ProviderContainer& container, QObject* parent)
    : DiagnosticsViewModel(parent) {
    container_ = &container;
    observe();
}

DiagnosticsViewModel::~DiagnosticsViewModel() { *alive_ = false; }

void DiagnosticsViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
    observe();
}

void DiagnosticsViewModel::observe() {
    auto& c = *container_;
    reporter_.observe(c, crashReporterProvider, this, &DiagnosticsViewModel::changed);
    uploader_.observe(c, logUploaderProvider, this, &DiagnosticsViewModel::changed);
    consent_.observe(c, diagnosticsProvider, this, &DiagnosticsViewModel::changed);
    dot_.observe(c, connectionDotProvider(diagnosticsLocation), this, &DiagnosticsViewModel::changed);
    peers_.observe(c, p2pStatusNotifierProvider, this, &DiagnosticsViewModel::changed);
    update_.observe(c, updateProvider, this, &DiagnosticsViewModel::changed);
    legacy_.observe(c, legacyVideoOutputProvider, this, &DiagnosticsViewModel::changed);
    eligibility_.observe(c, surfaceEligibilityProvider, this, &DiagnosticsViewModel::changed);
    failedVersion_.observe(c, surfaceFailedVersionProvider, this, &DiagnosticsViewModel::changed);
}

bool DiagnosticsViewModel::sharingShown() const {
    const CrashReporter* reporter = reporter_.valueOr(nullptr);
    return reporter && reporter->enabled();
}

bool DiagnosticsViewModel::logsSendable() const {
    const LogUploader* uploader = uploader_.valueOr(nullptr);
    return uploader && uploader->hasRelay();
}

bool DiagnosticsViewModel::consentLoaded() const { return consent_.hasValue() && consent_.value().isData(); }

DiagnosticsState DiagnosticsViewModel::consent() const {
    if (!consent_.hasValue()) return {};
    const DiagnosticsState* state = consent_.value().valueOrNull();
    return state ? *state : DiagnosticsState{};
}

QString DiagnosticsViewModel::connectionLabel() const {
    return AppFormatters(*currentAppLocalizations()).connectionLabel(dot_.valueOr({}).summary);
}

QString DiagnosticsViewModel::connectionDetail() const {
    return AppFormatters(*currentAppLocalizations()).connectionDetail(dot_.valueOr({}).summary);
}

QColor DiagnosticsViewModel::connectionColor() const {
    return QColor::fromRgba(connectionToneColor(dot_.valueOr({}).summary.tone));
}

bool DiagnosticsViewModel::legacyLoaded() const { return legacy_.hasValue() && legacy_.value().isData(); }

bool DiagnosticsViewModel::legacyOutput() const {
    if (!legacyLoaded()) return false;
    return legacy_.value().value();
}

QString DiagnosticsViewModel::version() const { return update_.hasValue() ? update_.value().currentVersion : QString(); }

QString DiagnosticsViewModel::videoOutputTitle() const {
    std::optional<bool> legacy;
    if (legacyLoaded()) legacy = legacy_.value().value();
    std::optional<std::optional<QString>> failed;
    if (failedVersion_.hasValue() && failedVersion_.value().isData()) failed = failedVersion_.value().value();
    std::optional<HdrEligibility> eligibility;
    if (eligibility_.hasValue() && eligibility_.value().isData()) eligibility = eligibility_.value().value();
    return videoOutputStatusTitle(*currentAppLocalizations(), version(), legacy, failed, eligibility).value_or(QString());
}

QVariantList DiagnosticsViewModel::fullscreenRows() const {
    QVariantList rows;
    if (const auto& report = fullscreenReportSignal().value())
        for (const auto& [label, value] : report->rows())
            rows << QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
    return rows;
}

void DiagnosticsViewModel::setCrashes(bool on) { save(true, on); }
void DiagnosticsViewModel::setLogs(bool on) { save(false, on); }

void DiagnosticsViewModel::save(bool crashes, bool on) {
    if (!container_) return;
    auto run = [](QPointer<DiagnosticsViewModel> self, std::shared_ptr<bool> alive,
                  std::shared_ptr<DiagnosticsController> controller, bool crashes, bool on) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            if (crashes) co_await controller->setCrashes(on);
            else co_await controller->setLogs(on);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) co_return;
        logLine(QStringLiteral("[Diagnostics] Could not store the choice: ") + describeException(failure));
        if (*alive) Q_EMIT self->saveFailed(currentAppLocalizations()->settingsDiagnosticsSaveFailed());
    };
    spawnGuarded(QStringLiteral("diagnostics consent"),
                 run(QPointer(this), alive_, container_->notifier(diagnosticsProvider), crashes, on));
}

void DiagnosticsViewModel::setLegacyOutput(bool on) {
    if (!container_) return;
    // The setting logs a failed write itself.
    auto run = [](std::shared_ptr<LegacyVideoOutput> setting, bool on) -> QCoro::Task<void> { co_await setting->set(on); };
    spawnGuarded(QStringLiteral("legacy video output"), run(container_->notifier(legacyVideoOutputProvider), on));
}

QString DiagnosticsViewModel::report() const {
    const auto english = lookupAppLocalizations(Locale(QStringLiteral("en")));
    return diagnosticsReport({version(), dot_.valueOr({}).summary, peers(), fullscreenReportSignal().value()}, *english);
}

void DiagnosticsViewModel::copyReport() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(report());
    Q_EMIT copied(currentAppLocalizations()->settingsDiagnosticsCopied());
}

}  // namespace tavro
