#pragma once

// The diagnostics view's figures and actions: how the app reaches its
// source, the peer link's relay, peers and node address, the video output
// in use, the consent switches, and the report copied for support.
#include "player/core/diagnostics/diagnostics_settings.h"
#include "player/core/p2p/p2p_status.h"
#include "player/core/update/update_state.h"
#include "player/foundation/state/async_value.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/widgets/status/connection_status.h"
// moc reads "linux" in the platform list as the compiler's macro.
#ifndef Q_MOC_RUN
#include "player/core/player/device_profile/video_output.h"
#endif

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqml.h>
#include <QVariantList>

#include <memory>

namespace tavro {

class CrashReporter;
class LogUploader;

class DiagnosticsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The sharing section: only with a crash reporter that can send.
    Q_PROPERTY(bool sharingShown READ sharingShown NOTIFY changed)
    Q_PROPERTY(bool hasUploader READ hasUploader NOTIFY changed)
    // Logs can be sent now: an uploader with a relay service to send to.
    Q_PROPERTY(bool logsSendable READ logsSendable NOTIFY changed)
    Q_PROPERTY(bool consentLoaded READ consentLoaded NOTIFY changed)
    Q_PROPERTY(bool crashes READ crashes NOTIFY changed)
    Q_PROPERTY(bool logs READ logs NOTIFY changed)
    Q_PROPERTY(QString connectionLabel READ connectionLabel NOTIFY changed)
    Q_PROPERTY(QString connectionDetail READ connectionDetail NOTIFY changed)
    Q_PROPERTY(QColor connectionColor READ connectionColor NOTIFY changed)
    Q_PROPERTY(bool relayConnected READ relayConnected NOTIFY changed)
    Q_PROPERTY(QString relayUrl READ relayUrl NOTIFY changed)
    Q_PROPERTY(int connectedPeers READ connectedPeers NOTIFY changed)
    Q_PROPERTY(QString nodeAddress READ nodeAddress NOTIFY changed)
    Q_PROPERTY(bool legacyLoaded READ legacyLoaded NOTIFY changed)
    Q_PROPERTY(bool legacyOutput READ legacyOutput NOTIFY changed)
    // Empty while the status row is hidden.
    Q_PROPERTY(QString videoOutputTitle READ videoOutputTitle NOTIFY changed)
    // [{label, value}] of the last full-screen report; empty before anything played.
    Q_PROPERTY(QVariantList fullscreenRows READ fullscreenRows NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)

public:
    explicit DiagnosticsViewModel(QObject* parent = nullptr);
    // A model made in C++ (tests).
    explicit DiagnosticsViewModel(ProviderContainer& container, QObject* parent = nullptr);
    ~DiagnosticsViewModel() override;

    bool sharingShown() const;
    bool hasUploader() const { return uploader_.valueOr(nullptr) != nullptr; }
    bool logsSendable() const;
    bool consentLoaded() const;
    bool crashes() const { return consent().crashes; }
    bool logs() const { return consent().logs; }
    QString connectionLabel() const;
    QString connectionDetail() const;
    QColor connectionColor() const;
    bool relayConnected() const { return peers().relayConnected; }
    QString relayUrl() const { return peers().relayUrl.value_or(QString()); }
    int connectedPeers() const { return peers().connectedPeerCount; }
    QString nodeAddress() const { return peers().nodeAddr.value_or(QString()); }
    bool legacyLoaded() const;
    bool legacyOutput() const;
    QString videoOutputTitle() const;
    QVariantList fullscreenRows() const;
    QString version() const;

    // Store a consent change; a failure is logged and told by `saveFailed`.
    Q_INVOKABLE void setCrashes(bool on);
    Q_INVOKABLE void setLogs(bool on);
    Q_INVOKABLE void setLegacyOutput(bool on);
    // The report in English, whatever the interface language.
    Q_INVOKABLE QString report() const;
    // Puts the report on the clipboard, then `copied`.
    Q_INVOKABLE void copyReport();

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();
    void saveFailed(const QString& message);
    void copied(const QString& message);

private:
    void observe();
    DiagnosticsState consent() const;
    P2pStatus peers() const { return peers_.valueOr({}); }
    void save(bool crashes, bool on);

    ProviderContainer* container_ = nullptr;
    ObservedValue<CrashReporter*> reporter_;
    ObservedValue<LogUploader*> uploader_;
    ObservedValue<AsyncValue<DiagnosticsState>> consent_;
    ObservedValue<ConnectionDot> dot_;
    ObservedValue<P2pStatus> peers_;
    ObservedValue<UpdateState> update_;
    ObservedValue<AsyncValue<bool>> legacy_;
    ObservedValue<AsyncValue<HdrEligibility>> eligibility_;
    ObservedValue<AsyncValue<std::optional<QString>>> failedVersion_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
