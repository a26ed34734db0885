#pragma once

// The SMB screen: choose a server (found on the network or typed), sign in,
// choose a share, tick the share's folders with what each holds, and save.
// With an account id it signs an existing share in again or adds folders.
#include "player/core/sources/files/smb_discovery.h"
#include "player/core/sources/files/smb_native.h"
#include "player/domain/source_account_record.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/state/observed_value.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavro {

class AddSmbViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString accountId READ accountIdText WRITE setAccountIdText NOTIFY changed)
    // 0 servers, 1 login, 2 shares, 3 folders
    Q_PROPERTY(int step READ stepIndex NOTIFY changed)
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool addressLocked READ addressLocked NOTIFY changed)
    Q_PROPERTY(bool signInEnabled READ signInEnabled NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(bool noneFound READ noneFound NOTIFY changed)
    Q_PROPERTY(QVariantList servers READ servers NOTIFY changed)
    Q_PROPERTY(QStringList shares READ shares NOTIFY changed)
    Q_PROPERTY(QVariantList folders READ folders NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString address MEMBER address_ NOTIFY changed)
    Q_PROPERTY(QString port MEMBER port_ NOTIFY changed)
    Q_PROPERTY(QString user MEMBER user_ NOTIFY changed)
    Q_PROPERTY(QString password MEMBER password_ NOTIFY changed)
    Q_PROPERTY(QString domain MEMBER domain_ NOTIFY changed)

public:
    enum class Step { servers, login, shares, folders };
    enum class Problem { address, unauthorized, notFound, accessDenied, unreachable, smb1Only, noShares, save };

    explicit AddSmbViewModel(QObject* parent = nullptr);
    AddSmbViewModel(ProviderContainer& container, std::optional<QString> accountId, QObject* parent = nullptr);
    ~AddSmbViewModel() override;

    QString accountIdText() const { return accountId_.value_or(QString()); }
    void setAccountIdText(const QString& id);
    Step step() const { return step_; }
    int stepIndex() const { return int(step_); }
    std::optional<Problem> problem() const { return problem_; }
    QString problemText() const;
    bool busy() const { return busy_; }
    bool addressLocked() const { return addressLocked_; }
    bool signInEnabled() const { return !busy_ && prefilled_; }
    bool searching() const { return servers_.isEmpty() && !noneFound(); }
    bool noneFound() const { return servers_.isEmpty() && (discoveryEmpty_ || searchOver_); }
    QVariantList servers() const;
    QStringList shares() const { return shares_; }
    QVariantList folders() const;
    bool canSave() const { return !busy_ && (!ticked_.empty() || alreadyConfigured_); }
    const std::vector<std::pair<QString, FilesLibraryKind>>& ticked() const { return ticked_; }

    Q_INVOKABLE void pickServer(int index);
    Q_INVOKABLE void pickManual();
    Q_INVOKABLE void connect(bool guest);
    Q_INVOKABLE void pickShare(const QString& share);
    Q_INVOKABLE void toggle(const QString& path, bool on);
    Q_INVOKABLE void setFolderKind(const QString& path, int kind);
    Q_INVOKABLE void open(const QString& path);
    Q_INVOKABLE void save();
    Q_INVOKABLE void back();

    QCoro::Task<void> connectTask(bool guest);
    QCoro::Task<void> saveTask();
    QCoro::Task<void> prefillTask();
    void setProblem(std::optional<Problem> problem) { problem_ = problem; Q_EMIT changed(); }

    void classBegin() override;
    void componentComplete() override;

    static constexpr std::chrono::seconds discoveryWait{5};

Q_SIGNALS:
    void changed();

private:
    void startBrowsing();
    void stopBrowsing();
    void closeUnsavedBackend();
    void backToShares();
    QStringList candidates(const QString& parsedHost) const;
    QStringList alternatives() const;
    QUrl shareUrl(const QString& share) const;
    QCoro::Task<void> saveCredentials(QString host, int port, QString share, SmbCredentials credentials);
    QCoro::Task<void> listFolder(QString path);
    std::shared_ptr<SmbNative> native();

    ProviderContainer* container_ = nullptr;
    std::optional<QString> accountId_;
    Step step_ = Step::servers;
    std::optional<Problem> problem_;
    bool busy_ = false;
    bool addressLocked_ = false;
    std::optional<DiscoveredSmbServer> chosen_;
    bool needsSignIn_ = true;
    std::unique_ptr<SmbBrowse> browse_;
    std::unique_ptr<Timer> discoveryTimer_;
    QList<DiscoveredSmbServer> servers_;
    bool discoveryEmpty_ = false;
    bool searchOver_ = false;
    QString shareHost_;
    int sharePort_ = 445;
    std::optional<SmbCredentials> credentials_;
    QStringList shares_;
    std::optional<QString> share_;
    bool prefilled_ = true;
    std::shared_ptr<SmbBackend> backend_;
    bool alreadyConfigured_ = false;
    QString folder_ = QStringLiteral("/");
    QList<FileEntry> entries_;
    std::vector<std::pair<QString, FilesLibraryKind>> ticked_;
    QString address_, port_, user_, password_, domain_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
