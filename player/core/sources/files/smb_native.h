#pragma once

// The application side of the native SMB client: SmbNative, through which
// everything reaches it (BridgeSmbNative over the bridge operations, every
// failure turned into a BackendFailure); SmbBackend, the backend of one share
// at one address; LazySmbBackend, the backend of a configured SMB source,
// which finds an address that answers on first use; and the shares of a
// server at the first of its addresses that answers.
#include "player/core/p2p/proxy_heal.h"
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/core/sources/files/files_account.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/state/provider.h"
#include "player/core/sources/files/backend/lazy_build.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class SmbDiscovery;
struct DiscoveredSmbServer;

// Who signs in. Guest access is an empty user and password. Stored as the
// account token: {"user", "password"[, "domain"]}.
struct SmbCredentials {
    QString user;
    QString password;
    std::optional<QString> domain;

    // Raises JsonFormatError: the decoder's for text that is not JSON, "Not
    // SMB credentials" for anything but an object with text "user" and
    // "password" and a "domain" that is absent, null or a text.
    static SmbCredentials fromJson(const QString& text);
    QString toJson() const;

    friend bool operator==(const SmbCredentials&, const SmbCredentials&) = default;
};

// Every operation fails with a BackendFailure only.
class SmbNative : public QObject {
    Q_OBJECT
public:
    // A local http URL that streams the file with byte ranges, no headers needed.
    virtual QCoro::Task<QString> open(QString accountId, SmbTarget target, SmbCredentials credentials,
                                      QString path) = 0;
    virtual QCoro::Task<QList<FileEntry>> list(SmbTarget target, SmbCredentials credentials, QString path) = 0;
    virtual QCoro::Task<std::optional<FileEntry>> stat(SmbTarget target, SmbCredentials credentials,
                                                       QString path) = 0;
    // The share root answers with these credentials.
    virtual QCoro::Task<void> probe(SmbTarget target, SmbCredentials credentials) = 0;
    virtual QCoro::Task<QStringList> listShares(QString host, int port, SmbCredentials credentials) = 0;
    // Closes the pooled sessions and stream registrations of an account.
    virtual QCoro::Task<void> closeAccount(QString accountId) = 0;
    // Checks the loopback streaming listener and rebinds it when it is dead;
    // every outcome but healthy is also sent as healed().
    virtual QCoro::Task<ProxyHeal> healListener() = 0;

Q_SIGNALS:
    void healed(ProxyHeal outcome);
};

// SmbNative over the bridge operations of the native library.
class BridgeSmbNative : public SmbNative {
    Q_OBJECT
public:
    QCoro::Task<QString> open(QString accountId, SmbTarget target, SmbCredentials credentials, QString path) override;
    QCoro::Task<QList<FileEntry>> list(SmbTarget target, SmbCredentials credentials, QString path) override;
    QCoro::Task<std::optional<FileEntry>> stat(SmbTarget target, SmbCredentials credentials, QString path) override;
    QCoro::Task<void> probe(SmbTarget target, SmbCredentials credentials) override;
    QCoro::Task<QStringList> listShares(QString host, int port, SmbCredentials credentials) override;
    QCoro::Task<void> closeAccount(QString accountId) override;
    QCoro::Task<ProxyHeal> healListener() override;
};

// The backend of one share at one address with one set of credentials.
class SmbBackend : public FileSystemBackend {
public:
    SmbBackend(std::shared_ptr<SmbNative> native, QString accountId, SmbTarget target, SmbCredentials credentials)
        : native_(std::move(native)),
          accountId_(std::move(accountId)),
          target_(std::move(target)),
          credentials_(std::move(credentials)) {}

    const QString& accountId() const { return accountId_; }
    const SmbTarget& target() const { return target_; }

    QCoro::Task<QList<FileEntry>> list(QString path) override;
    QCoro::Task<std::optional<FileEntry>> stat(QString path) override;
    QCoro::Task<void> probe() override;
    QCoro::Task<PlayableFile> playable(QString path) override;

private:
    std::shared_ptr<SmbNative> native_;
    QString accountId_;
    SmbTarget target_;
    SmbCredentials credentials_;
};

// The backend of a configured SMB source: builds its SmbBackend on first use
// from the stored credentials and the first stored address that answers,
// rediscovering the server by its service name when none does (unless every
// address refused the credentials), and reports the address that answered.
// Concurrent calls share one build; a build that fails, and an operation that
// fails as unauthorized or unreachable, make the next call build again.
class LazySmbBackend : public FileSystemBackend {
public:
    using LoadCredentials = std::function<QCoro::Task<std::optional<QString>>()>;
    // (answering target, targets learnt from rediscovery)
    using OnReached = std::function<QCoro::Task<void>(SmbTarget, std::vector<SmbTarget>)>;

    struct Settings {
        std::shared_ptr<SmbNative> native;
        QString accountId;
        std::vector<SmbTarget> targets;  // in stored order
        LoadCredentials loadCredentials;
        std::optional<QString> serviceName;
        std::shared_ptr<SmbDiscovery> discovery;
        OnReached onReached;
        std::chrono::milliseconds browseTimeout{5000};
        TimerFactory* timers = &TimerFactory::system();
    };

    explicit LazySmbBackend(Settings settings);

    QCoro::Task<QList<FileEntry>> list(QString path) override;
    QCoro::Task<std::optional<FileEntry>> stat(QString path) override;
    QCoro::Task<void> probe() override;
    QCoro::Task<PlayableFile> playable(QString path) override;

    // The addresses in their current order (promotion reorders them).
    std::vector<SmbTarget> targets() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    LazyBuild<SmbBackend> built_;
};

// The SMB client of the application, kept for the container's life.
extern const Provider<std::shared_ptr<SmbNative>> smbNativeProvider;

// The shares of a server at the first of `hosts` (at least one) that answers;
// answers the names and the host. Stops at a failure that is not plainly
// unreachable, or that says the server only speaks SMB1.
struct SmbShares {
    QStringList names;
    QString host;
};
QCoro::Task<SmbShares> listSharesAtFirstReachable(std::shared_ptr<SmbNative> native, QStringList hosts, int port,
                                                  SmbCredentials credentials);

// Whether a failure is the one marker of a server that only speaks SMB1.
bool isSmb1Only(const BackendFailure& failure);

}  // namespace tavro
