/*
 * Keeps the two consent switches and a device id as text in the secure storage. Loading reads the
 * current keys and turns to the older ones only when both are missing; what it finds there is
 * saved in the current form before the old keys are removed. Saving writes both switches together,
 * then asks the storage whether it is degraded and, if so, restores the previous values and
 * throws.
 */
#include "player/core/diagnostics/diagnostics_settings.h"

#include <QUuid>

namespace tavro {

namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
// Only the exact text "true" counts as consent; a missing or different value reads as off.
bool isTrue(const std::optional<QString>& text) { return text && *text == QLatin1String("true"); }

}  // namespace

QString DiagnosticsState::toString() const {
    return QStringLiteral("DiagnosticsState(crashes: %1, logs: %2)").arg(boolText(crashes), boolText(logs));
}

DiagnosticsSettings::DiagnosticsSettings(NativeAuthStorage storage) : storage_(std::move(storage)) {}

QCoro::Task<DiagnosticsState> DiagnosticsSettings::load() {
    const std::optional<QString> crashes = co_await storage_.read(QString::fromLatin1(crashesKey));
    const std::optional<QString> logs = co_await storage_.read(QString::fromLatin1(logsKey));
    // One present key is enough to skip the migration; the other then reads as off.
    if (!crashes && !logs) co_return co_await migrate();
    co_return DiagnosticsState{isTrue(crashes), isTrue(logs)};
}

// The older choice key wins over the older crash key, which is looked at only when there is no
// choice.
QCoro::Task<DiagnosticsState> DiagnosticsSettings::migrate() {
    const std::optional<QString> choice = co_await storage_.read(QString::fromLatin1(legacyChoiceKey));
    if (!choice) {
        const std::optional<QString> legacy = co_await storage_.read(QString::fromLatin1(legacyCrashKey));
        // Nothing was ever stored, so the defaults are returned without a write and the next load
        // looks again.
        if (!legacy) co_return DiagnosticsState{};
        const DiagnosticsState state{isTrue(legacy), false};
        co_await save(state);
        // Removed only after the save: if that throws, the old key is still there for the next
        // load to migrate.
        co_await storage_.remove(QString::fromLatin1(legacyCrashKey));
        co_return state;
    }
    // A choice that matches no branch keeps the defaults and is saved like the rest.
    DiagnosticsState state;
    if (*choice == QLatin1String("crashes") || *choice == QLatin1String("logs_24h") ||
        *choice == QLatin1String("logs_7d")) {
        // The time-limited log choices keep crash reports but not logs, as the current form has no
        // end time: "logs_24h" becomes crashes on, logs off.
        state = {true, false};
    } else if (*choice == QLatin1String("logs_forever")) {
        state = {true, true};
    }
    co_await save(state);
    co_await storage_.remove(QString::fromLatin1(legacyChoiceKey));
    co_await storage_.remove(QString::fromLatin1(legacyLogsUntilKey));
    co_return state;
}

QCoro::Task<void> DiagnosticsSettings::save(DiagnosticsState state) {
    const QString crashes = QString::fromLatin1(crashesKey);
    const QString logs = QString::fromLatin1(logsKey);
    // Both old values must be read before the first write, or there would be nothing to put back.
    const std::optional<QString> oldCrashes = co_await storage_.read(crashes);
    const std::optional<QString> oldLogs = co_await storage_.read(logs);
    co_await storage_.write(crashes, boolText(state.crashes));
    co_await storage_.write(logs, boolText(state.logs));
    // Checked after both writes, so trouble with either one is seen here.
    if (!storage_.degraded()) co_return;
    // The secure store did not take the change: put both keys back so that
    // what this process reads agrees with what the caller is told.
    if (oldCrashes) co_await storage_.write(crashes, *oldCrashes);
    else co_await storage_.remove(crashes);
    if (oldLogs) co_await storage_.write(logs, *oldLogs);
    else co_await storage_.remove(logs);
    throw DiagnosticsSaveError("the diagnostics choices could not be stored in the secure storage");
}

QCoro::Task<QString> DiagnosticsSettings::deviceId() {
    const QString key = QString::fromLatin1(deviceIdKey);
    // The id is made once and then reused; a new one is created only when none is stored.
    if (const std::optional<QString> stored = co_await storage_.read(key)) co_return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    co_await storage_.write(key, id);
    co_return id;
}

}  // namespace tavro
