#pragma once

// The storage settings sheet: the limit, queue and clean-up choices being
// edited, saved together, and "Clean Up Now".
//
//   StorageSheetModel { input: downloadsModel.storageSheetInput() }
#include "player/core/downloads/download_providers.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/downloads/download_views.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace tavro {

class StorageSheetModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // maxBytes (none: no limit), warningThreshold, autoCleanup, policy,
    // usedBytes: what the storage header showed.
    Q_PROPERTY(QVariantMap input READ input WRITE setInput NOTIFY changed)
    Q_PROPERTY(QStringList limitLabels READ limitLabels NOTIFY changed)
    Q_PROPERTY(int limitIndex READ limitIndex WRITE setLimitIndex NOTIFY changed)
    Q_PROPERTY(int concurrency READ concurrency WRITE setConcurrency NOTIFY changed)
    Q_PROPERTY(bool autoStart READ autoStart WRITE setAutoStart NOTIFY changed)
    Q_PROPERTY(bool autoCleanup READ autoCleanup WRITE setAutoCleanup NOTIFY changed)
    Q_PROPERTY(int policyIndex READ policyIndex WRITE setPolicyIndex NOTIFY changed)
    Q_PROPERTY(QStringList policyLabels READ policyLabels CONSTANT)

public:
    explicit StorageSheetModel(QObject* parent = nullptr);
    ~StorageSheetModel() override;

    QVariantMap input() const { return input_; }
    void setInput(const QVariantMap& input);
    QStringList limitLabels() const;
    int limitIndex() const;
    void setLimitIndex(int index);
    int concurrency() const { return concurrency_; }
    void setConcurrency(int count);
    bool autoStart() const { return autoStart_; }
    void setAutoStart(bool on);
    bool autoCleanup() const { return autoCleanup_; }
    void setAutoCleanup(bool on);
    int policyIndex() const { return policy_ == CleanupPolicy::lru ? 1 : 0; }
    void setPolicyIndex(int index);
    QStringList policyLabels() const;

    std::optional<qint64> selectedLimit() const { return limit_; }

    // Stores the storage settings, then the queue settings, then closes.
    Q_INVOKABLE void save();
    // Asks before deleting every finished download, or says there is none.
    Q_INVOKABLE void cleanUpNow();
    // The user confirmed the clean-up.
    Q_INVOKABLE void cleanUpConfirmed();

    void startWith(ProviderContainer& container);
    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    void closeRequested();
    void toastRequested(const QString& text, const QString& kind);
    // {title, body, refuse, confirm}
    void cleanupConfirmationRequested(const QVariantMap& texts);

private:
    void start();

    ProviderContainer* container_ = nullptr;
    bool started_ = false;
    QVariantMap input_;
    std::optional<qint64> limit_;
    double warningThreshold_ = 0.9;
    bool autoCleanup_ = false;
    CleanupPolicy policy_ = CleanupPolicy::byDate;
    int concurrency_ = 2;
    bool autoStart_ = true;
    qint64 used_ = 0;
    qint64 cleanable_ = 0;
    std::shared_ptr<bool> shown_ = std::make_shared<bool>(true);
};

}  // namespace tavro
