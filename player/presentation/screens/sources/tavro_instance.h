#pragma once

// One own-server account's page: how it reaches its server, what the server
// runs and whether it suits this player, this device's registration, the
// server's devices, and its removal from this device.
//
//   TavroInstanceViewModel { sourceId: page.sourceId }
#include "player/core/p2p/node_registrations.h"
#include "player/core/sources/compatibility/server_compatibility.h"
#include "player/core/sources/source_registry.h"
#include "player/domain/user_settings.h"
#include "player/foundation/state/provider_container.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>

#include <memory>
#include <optional>
#include <variant>

namespace tavro {

class P2pService;
class SourceSecrets;

struct TavroInstanceUrl {
    QString url;
    friend bool operator==(const TavroInstanceUrl&, const TavroInstanceUrl&) = default;
};
struct TavroInstanceP2p {
    friend bool operator==(const TavroInstanceP2p&, const TavroInstanceP2p&) = default;
};
using TavroInstanceAddress = std::variant<TavroInstanceUrl, TavroInstanceP2p>;

struct ServerCompatibility {
    std::optional<ServerCompatibilityInfo> info;
    CompatibilityVerdict verdict = CompatibilityVerdict::unknown;
};

// The own-server account of the snapshot whose source id is `sourceId`.
std::optional<ProviderAccount> tavroAccountFor(const SourceSnapshot* snapshot, const SourceId& sourceId);

extern const ProviderFamily<FutureProvider<std::optional<TavroInstanceAddress>>, SourceId> tavroInstanceAddressProvider;
extern const ProviderFamily<FutureProvider<ServerCompatibility>, SourceId> serverCompatibilityProvider;

// The label of a verdict on the page.
QString compatibilityVerdictLabel(CompatibilityVerdict verdict);

// Stops the peer service reconnecting to an own server's peer node (when the
// account's stored credentials name one). Never fails: a failure is logged.
QCoro::Task<void> unwatchTavroPeer(std::shared_ptr<SourceSecrets> secrets, std::shared_ptr<P2pService> peer,
                                   ProviderAccount account);
// Removes a non-file account from this device: the peer node is no longer
// watched, then the record and all that hangs on it go. Failures of the
// removal reach the caller.
QCoro::Task<void> removeTavroInstance(ProviderContainer* container, ProviderAccount account);

// Removes an own-server account from this device (its record and downloads).
using RemoveTavroInstance = std::function<QCoro::Task<void>(ProviderAccount account)>;
RemoveTavroInstance registryRemoval(Ref ref);
extern const Provider<RemoveTavroInstance> removeTavroInstanceProvider;

class TavroInstanceViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString sourceId READ sourceIdText WRITE setSourceIdText NOTIFY changed)
    Q_PROPERTY(bool missing READ missing NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString addressText READ addressText NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    Q_PROPERTY(QString verdictText READ verdictText NOTIFY changed)
    Q_PROPERTY(QString registrationText READ registrationText NOTIFY changed)
    Q_PROPERTY(bool registrationFailed READ registrationFailed NOTIFY changed)

public:
    explicit TavroInstanceViewModel(QObject* parent = nullptr);
    TavroInstanceViewModel(ProviderContainer& container, SourceId sourceId, QObject* parent = nullptr);
    ~TavroInstanceViewModel() override;

    QString sourceIdText() const { return sourceId_.value; }
    void setSourceIdText(const QString& id);
    bool missing() const { return !account_.has_value(); }
    QString title() const;
    QString addressText() const;
    QString versionText() const;
    QString verdictText() const;
    QString registrationText() const;
    bool registrationFailed() const;

    Q_INVOKABLE void retryRegistration();
    // Asks for confirmation over `context`, removes, then leaves the page.
    Q_INVOKABLE void remove(QObject* context);
    // Back to the screen under this one, when there is one.
    Q_INVOKABLE void leave();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    void toastRequested(const QString& message, const QString& kind);
    // The server is gone: leave its page.
    void removed();

private:
    void attach();
    static QCoro::Task<void> runRemoval(QPointer<TavroInstanceViewModel> self, QPointer<QObject> context,
                                        ProviderContainer* container, ProviderAccount account);

    ProviderContainer* container_ = nullptr;
    SourceId sourceId_;
    bool attached_ = false;
    std::optional<ProviderAccount> account_;
    AsyncValue<std::optional<TavroInstanceAddress>> address_ = AsyncValue<std::optional<TavroInstanceAddress>>::loading();
    AsyncValue<ServerCompatibility> compatibility_ = AsyncValue<ServerCompatibility>::loading();
    RegistrationStatus registration_ = RegistrationIdle{};
    ProviderSubscription<AsyncValue<SourceSnapshot>> registrySub_;
    ProviderSubscription<AsyncValue<std::optional<TavroInstanceAddress>>> addressSub_;
    ProviderSubscription<AsyncValue<ServerCompatibility>> compatibilitySub_;
    ProviderSubscription<std::map<SourceId, RegistrationStatus>> registrationSub_;
};

}  // namespace tavro
