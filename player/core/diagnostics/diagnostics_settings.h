#pragma once

#include "player/foundation/secure_storage/native_auth_storage.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <stdexcept>

namespace tavro {

// The user's diagnostics consent: crash reports and shared log files.
struct DiagnosticsState {
    bool crashes = false;
    bool logs = false;

    bool operator==(const DiagnosticsState&) const = default;
    DiagnosticsState copyWith(std::optional<bool> crashes = std::nullopt, std::optional<bool> logs = std::nullopt) const {
        return {crashes.value_or(this->crashes), logs.value_or(this->logs)};
    }
    QString toString() const;
};

// A consent change that could not be stored durably. The caller tells the
// user; the stored and the in-memory consent stay as they were.
class DiagnosticsSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keeps the consent and the anonymous diagnostics id in secure storage.
// A flag is on only when its stored text is exactly "true".
class DiagnosticsSettings {
public:
    static constexpr const char* crashesKey = "diagnostics.crashes";
    static constexpr const char* logsKey = "diagnostics.logs";
    static constexpr const char* deviceIdKey = "diagnostics.device_id";
    static constexpr const char* legacyChoiceKey = "diagnostics.choice";
    static constexpr const char* legacyLogsUntilKey = "diagnostics.logs_until";
    static constexpr const char* legacyCrashKey = "crash_reporting_enabled";

    explicit DiagnosticsSettings(NativeAuthStorage storage = getAuthStorage());

    QCoro::Task<DiagnosticsState> load();
    // Writes both flags as one change; throws DiagnosticsSaveError when the
    // secure store did not take them (nothing changes then).
    QCoro::Task<void> save(DiagnosticsState state);
    QCoro::Task<QString> deviceId();

private:
    QCoro::Task<DiagnosticsState> migrate();

    NativeAuthStorage storage_;
};

}  // namespace tavro
