/*
 * Holds the start-up outcome as a phase that QML can bind to. The first show call decides it, and
 * later ones return early.
 */
#include "player/presentation/app/startup_gate.h"

namespace tavro {

StartupGate::StartupGate(QObject* parent) : QObject(parent) {}

// Every changing property notifies through phaseChanged, so callers fill in the error fields
// before calling this.
void StartupGate::settle(Phase phase) {
    phase_ = phase;
    Q_EMIT phaseChanged();
}

void StartupGate::setApplication(QQmlComponent* application) { application_ = application; }

void StartupGate::showReady() {
    if (decided_) return;
    decided_ = true;
    if (!application_ || !application_->isLoading()) {
        settle(Phase::Ready);
        return;
    }
    // Loading may end in success or in an error, and both leave the splash. The phase check lets
    // only the first such change settle the gate.
    connect(application_, &QQmlComponent::statusChanged, this, [this](QQmlComponent::Status status) {
        if (status != QQmlComponent::Loading && phase_ == Phase::Splash) settle(Phase::Ready);
    });
}

void StartupGate::showFailed(const QString& errorText, std::shared_ptr<StartupReportController> report) {
    if (decided_) return;
    decided_ = true;
    errorText_ = errorText;
    report_ = std::move(report);
    settle(Phase::Failed);
}

void StartupGate::showAlreadyRunning(const QString& errorText) {
    if (decided_) return;
    decided_ = true;
    errorText_ = errorText;
    settle(Phase::AlreadyRunning);
}

void StartupGate::showStoreUnwritable(const QString& errorText, const QString& folder) {
    if (decided_) return;
    decided_ = true;
    errorText_ = errorText;
    unwritableFolder_ = folder;
    settle(Phase::StoreUnwritable);
}

}  // namespace tavro
