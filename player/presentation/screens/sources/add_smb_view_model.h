/*
 * Keeps the state of a four-step flow and offers it to QML through properties that share one
 * inherited changed signal, so a single emit refreshes the whole screen. The server list and two
 * flags decide what the search shows, while typed fields, share and credentials are held for the
 * later steps. Connecting and saving exist both as invokables that return nothing and as tasks a
 * caller can await.
 */
#pragma once

// The SMB screen: choose a server (found on the network or typed), sign in,
// choose a share, tick the share's folders with what each holds, and save.
// With an account id it signs an existing share in again or adds folders.
#include "player/core/sources/files/smb_discovery.h"
#include "player/core/sources/files/smb_native.h"
#include "player/foundation/async/clock.h"
#include "player/presentation/screens/sources/add_remote_source_view_model.h"

#include <chrono>
#include <memory>
#include <optional>

namespace tavro {

class AddSmbViewModel : public AddRemoteSourceViewModel {
    Q_OBJECT
    Q_PROPERTY(QString accountId READ accountIdText WRITE setAccountIdText NOTIFY changed)
    // 0 servers, 1 login, 2 shares, 3 folders
    Q_PROPERTY(int step READ stepIndex NOTIFY changed)
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)
    Q_PROPERTY(bool addressLocked READ addressLocked NOTIFY changed)
    Q_PROPERTY(bool signInEnabled READ signInEnabled NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(bool noneFound READ noneFound NOTIFY changed)
    Q_PROPERTY(QVariantList servers READ servers NOTIFY changed)
    Q_PROPERTY(QStringList shares READ shares NOTIFY changed)
    Q_PROPERTY(QString address MEMBER address_ NOTIFY changed)
    Q_PROPERTY(QString port MEMBER port_ NOTIFY changed)
    Q_PROPERTY(QString user MEMBER user_ NOTIFY changed)
    Q_PROPERTY(QString password MEMBER password_ NOTIFY changed)
    Q_PROPERTY(QString domain MEMBER domain_ NOTIFY changed)

public:
    // The order is part of what QML sees: stepIndex casts the value, so folders arrives as 3. A
    // step inserted before it would shift that number without a compile error.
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
    bool addressLocked() const { return addressLocked_; }
    bool signInEnabled() const { return !busy_ && prefilled_; }
    // While the list is empty, exactly one of searching and noneFound is true; a single server
    // makes both false. With no servers and searchOver_ set, noneFound is true and searching
    // false.
    bool searching() const { return servers_.isEmpty() && !noneFound(); }
    bool noneFound() const { return servers_.isEmpty() && (discoveryEmpty_ || searchOver_); }
    QVariantList servers() const;
    QStringList shares() const { return shares_; }

    Q_INVOKABLE void pickServer(int index);
    Q_INVOKABLE void pickManual();
    Q_INVOKABLE void connect(bool guest);
    Q_INVOKABLE void pickShare(const QString& share);
    Q_INVOKABLE void save();
    Q_INVOKABLE void back();

    QCoro::Task<void> connectTask(bool guest);
    QCoro::Task<void> saveTask();
    QCoro::Task<void> prefillTask();
    // Passing nullopt clears the problem. The signal goes out even when the value is unchanged,
    // and members altered after this call need an emit of their own.
    void setProblem(std::optional<Problem> problem) { problem_ = problem; Q_EMIT changed(); }

    void componentComplete() override;

    static constexpr std::chrono::seconds discoveryWait{5};

private:
    void listed(std::exception_ptr failure) override;
    void startBrowsing();
    void stopBrowsing();
    void closeUnsavedBackend();
    void backToShares();
    QStringList candidates(const QString& parsedHost) const;
    QStringList alternatives() const;
    QUrl shareUrl(const QString& share) const;
    // Parameters taken by value live in the coroutine's frame, so they survive its suspensions
    // even when the caller's own strings are gone.
    QCoro::Task<void> saveCredentials(QString host, int port, QString share, SmbCredentials credentials);
    std::shared_ptr<SmbNative> native();

    std::optional<QString> accountId_;
    Step step_ = Step::servers;
    std::optional<Problem> problem_;
    bool addressLocked_ = false;
    std::optional<DiscoveredSmbServer> chosen_;
    bool needsSignIn_ = true;
    std::unique_ptr<SmbBrowse> browse_;
    std::unique_ptr<Timer> discoveryTimer_;
    QList<DiscoveredSmbServer> servers_;
    // A server that turns up after either flag is set still wins, since noneFound tests the list
    // first.
    bool discoveryEmpty_ = false;
    bool searchOver_ = false;
    QString shareHost_;
    int sharePort_ = 445;
    std::optional<SmbCredentials> credentials_;
    QStringList shares_;
    std::optional<QString> share_;
    // The account the share's connection was opened under, closed unless saved.
    QString openAccount_;
    bool prefilled_ = true;
    // QML writes these without a setter of this class, so they hold the text as typed; port_ is a
    // string and needs converting before it can serve as sharePort_.
    QString address_, port_, user_, password_, domain_;
};

}  // namespace tavro
