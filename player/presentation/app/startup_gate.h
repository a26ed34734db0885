#pragma once

// What the window shows while start-up runs and once it has ended: the
// splash, the application, or one of the error applications.
#include "player/core/crash_reporting/crash_reporter.h"

#include <QObject>
#include <QPointer>
#include <QQmlComponent>

#include <functional>
#include <memory>

namespace tavro {

class StartupGate : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY phaseChanged)
    Q_PROPERTY(QString unwritableFolder READ unwritableFolder NOTIFY phaseChanged)
    Q_PROPERTY(tavro::StartupReportController* report READ report NOTIFY phaseChanged)
    Q_PROPERTY(QQmlComponent* application READ application CONSTANT)

public:
    enum class Phase { Splash, Ready, Failed, AlreadyRunning, StoreUnwritable };
    Q_ENUM(Phase)

    explicit StartupGate(QObject* parent = nullptr);

    Phase phase() const { return phase_; }
    QString errorText() const { return errorText_; }
    // The data folder that refused a write (StoreUnwritable), else empty.
    QString unwritableFolder() const { return unwritableFolder_; }
    StartupReportController* report() const { return report_.get(); }

    // The application's component, which the window shows once start-up is
    // ready. Set before start-up runs, it loads meanwhile: Ready comes once
    // it has loaded (or failed to), the splash staying until then.
    void setApplication(QQmlComponent* application);
    QQmlComponent* application() const { return application_; }

    // The outcome, once; later calls do nothing.
    void showReady();
    void showFailed(const QString& errorText, std::shared_ptr<StartupReportController> report);
    void showAlreadyRunning(const QString& errorText);
    void showStoreUnwritable(const QString& errorText, const QString& folder);

Q_SIGNALS:
    void phaseChanged();

private:
    void settle(Phase phase);

    Phase phase_ = Phase::Splash;
    bool decided_ = false;
    QPointer<QQmlComponent> application_;
    QString errorText_;
    QString unwritableFolder_;
    std::shared_ptr<StartupReportController> report_;
};

}  // namespace tavro
