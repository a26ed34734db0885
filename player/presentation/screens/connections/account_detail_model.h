#pragma once

// One account's page (its route "/sources/manage/account/<id>" and the body
// a settings dialog shows): its servers with their locks and "All servers"
// switches, a file account's folders and rescan, and the actions that fit
// its kind (instance settings, switching Plex Home user, signing in again,
// changing an SMB address, removing the account).
//
//   AccountDetailModel { accountId: page.accountId }
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/state/observed_value.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>

#include <memory>
#include <optional>

namespace tavro {

// The first record of the registry whose account id is `accountId`; none
// while the registry has no value.
std::optional<SourceAccountRecord> accountRecordFor(const AsyncValue<SourceSnapshot>& registry,
                                                    const QString& accountId);

// The label of the account's sign-in-again button.
QString reauthLabelFor(const ProviderAccount& account);

class AccountDetailModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    // The account's display name; empty while it is not found.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString kindLabel READ kindLabel NOTIFY changed)
    // One per listed server: {serverId, name, subtitle, lock ("none",
    // "locked", "hidden"), sourceId (empty without a source), included}.
    Q_PROPERTY(QVariantList servers READ servers NOTIFY changed)
    // A file account's first source; empty otherwise.
    Q_PROPERTY(QString filesSourceId READ filesSourceId NOTIFY changed)
    // {rootId, title, subtitle}, by title.
    Q_PROPERTY(QVariantList roots READ roots NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(QString scanText READ scanText NOTIFY changed)
    Q_PROPERTY(bool showSettings READ showSettings NOTIFY changed)
    Q_PROPERTY(bool showSwitchUser READ showSwitchUser NOTIFY changed)
    Q_PROPERTY(QString reauthLabel READ reauthLabel NOTIFY changed)
    Q_PROPERTY(bool showChangeAddress READ showChangeAddress NOTIFY changed)

public:
    explicit AccountDetailModel(QObject* parent = nullptr);
    AccountDetailModel(ProviderContainer& container, QString accountId, QObject* parent = nullptr);
    ~AccountDetailModel() override;

    const QString& accountId() const { return accountId_; }
    void setAccountId(const QString& accountId);
    bool found() const { return record_.has_value(); }
    QString title() const;
    QString kindLabel() const;
    QVariantList servers() const;
    QString filesSourceId() const;
    QVariantList roots() const;
    bool scanning() const;
    QString scanText() const;
    bool showSettings() const;
    bool showSwitchUser() const;
    QString reauthLabel() const;
    bool showChangeAddress() const;
    const std::optional<SourceAccountRecord>& record() const { return record_; }

    Q_INVOKABLE void setIncluded(const QString& sourceId, bool included);
    // Asks first, as for an account (over the window of `context`).
    Q_INVOKABLE void removeRoot(const QString& rootId, QObject* context = nullptr);
    Q_INVOKABLE void rescan();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void switchUser();
    Q_INVOKABLE void reauth();
    // Asks first (over the window of `context`, the pressed button); a
    // confirmed removal leaves the page.
    Q_INVOKABLE void remove(QObject* context = nullptr);

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    void toastRequested(const QString& message, const QString& kind);

private:
    void attach();
    void refresh();
    void followScan();
    std::optional<Source> filesSource() const;
    static QCoro::Task<void> runRemoval(QPointer<AccountDetailModel> self, QPointer<QObject> context,
                                       ProviderContainer* container, SourceAccountRecord record);
    static QCoro::Task<void> runRootRemoval(QPointer<AccountDetailModel> self, QPointer<QObject> context,
                                            ProviderContainer* container, SourceId sourceId, LibraryRoot root);

    ProviderContainer* container_ = nullptr;
    QString accountId_;
    bool attached_ = false;
    std::optional<SourceAccountRecord> record_;
    ProviderSubscription<AsyncValue<SourceSnapshot>> registry_;
    ObservedValue<bool> unlocked_;
    ObservedValue<AllServersChoices> choices_;
    ProviderSubscription<ScanState> scan_;
    std::optional<SourceId> scanned_;
    std::optional<ScanState> scanState_;
    std::vector<LibraryRoot> roots_;
};

}  // namespace tavro
