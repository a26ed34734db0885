#include "player/presentation/app/startup_gate.h"

namespace tavro {

StartupGate::StartupGate(QObject* parent) : QObject(parent) {}

void StartupGate::settle(Phase phase) {
    phase_ = phase;
    Q_EMIT phaseChanged();
}

void StartupGate::showReady() {
    if (phase_ != Phase::Splash) return;
    settle(Phase::Ready);
}

void StartupGate::showFailed(const QString& errorText, std::shared_ptr<StartupReportController> report) {
    if (phase_ != Phase::Splash) return;
    errorText_ = errorText;
    report_ = std::move(report);
    settle(Phase::Failed);
}

void StartupGate::showAlreadyRunning(const QString& errorText) {
    if (phase_ != Phase::Splash) return;
    errorText_ = errorText;
    settle(Phase::AlreadyRunning);
}

}  // namespace tavro
