/*
 * Supplies the page of one own-server account with its address, server version, compatibility
 * verdict and registration state, and carries out its removal. Two providers keyed by source id
 * load the address from stored credentials and the compatibility from the server. The view model
 * listens to these, to the account registry and to the node registrations, copies each new value
 * into a member and emits changed(), and its text getters compute from those members on demand.
 * Removal runs as a coroutine apart from the view model: it asks for confirmation, stops watching
 * the peer, removes the record and then reports back if the page still exists.
 */
#include "player/presentation/screens/sources/tavro_instance.h"

#include "player/presentation/widgets/sign_in_again/settings_nav.h"

#include "player/core/p2p/p2p_service.h"
#include "player/core/sources/compatibility/compatibility_notifier.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/tavro/tavro_source.h"
#include "player/core/sources/tavro_credentials.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/sources/confirm_remove_account.h"
#include "player/presentation/screens/sources/sources_screen_services.h"

#include <algorithm>
#include <stdexcept>

namespace tavro {

// A null snapshot stands for a registry without data and gives the same empty result as a snapshot
// without a match. Accounts of other kinds are skipped before their id is worked out.
std::optional<ProviderAccount> tavroAccountFor(const SourceSnapshot* snapshot, const SourceId& sourceId) {
    if (!snapshot) return std::nullopt;
    for (const SourceAccountRecord& record : snapshot->records) {
        if (record.account().kind != SourceKind::tavro) continue;
        if (tavroSourceIdOf(record) == sourceId) return record.account();
    }
    return std::nullopt;
}

namespace {

QCoro::Task<std::optional<TavroInstanceAddress>> loadAddress(Ref ref, SourceId sourceId) {
    const AsyncValue<SourceSnapshot> registry = ref.watch(sourceRecordsProvider);
    const std::shared_ptr<SourceSecrets> secrets = ref.watch(sourceSecretsProvider);
    const std::optional<ProviderAccount> account =
        tavroAccountFor(registry.isData() ? &registry.value() : nullptr, sourceId);
    if (!account) co_return std::nullopt;
    ProviderAccount which = *account;
    std::optional<TavroCredentials> credentials;
    try {
        credentials = co_await readTavroCredentials(secrets, which);
    } catch (const std::exception&) {
        // Unreadable credentials show no address.
    }
    std::optional<TavroInstanceAddress> address;
    // The URL wins: credentials with both a server URL and a node address show the URL, those with
    // only a node address count as peer-to-peer, and those with neither give no address.
    if (credentials && credentials->serverUrl) address = TavroInstanceUrl{*credentials->serverUrl};
    else if (credentials && credentials->nodeAddr) address = TavroInstanceP2p{};
    co_return address;
}

QCoro::Task<ServerCompatibility> loadCompatibility(Ref ref, SourceId sourceId) {
    const QString player = co_await ref.watchFuture(playerVersionProvider);
    const std::shared_ptr<MediaSource> source = ref.watch(mediaSourceProvider(sourceId));
    ServerCompatibility result;
    // A null source or one of another type fails the cast; info then stays empty and the verdict
    // is still evaluated from that.
    if (auto* tavro = dynamic_cast<TavroSource*>(source.get())) {
        // The local shared pointer keeps the client alive while the fetch is suspended.
        std::shared_ptr<TavroClient> client = tavro->client();
        result.info = co_await client->fetchCompatibility();
    }
    result.verdict = evaluateCompatibility(player, result.info);
    co_return result;
}

}  // namespace

const ProviderFamily<FutureProvider<std::optional<TavroInstanceAddress>>, SourceId> tavroInstanceAddressProvider{
    "tavroInstanceAddressProvider", &loadAddress, {.autoDispose = true}};
const ProviderFamily<FutureProvider<ServerCompatibility>, SourceId> serverCompatibilityProvider{
    "serverCompatibilityProvider", &loadCompatibility, {.autoDispose = true}};

QString compatibilityVerdictLabel(CompatibilityVerdict verdict) {
    const auto texts = currentAppLocalizations();
    switch (verdict) {
    case CompatibilityVerdict::compatible: return texts->sourcesInstanceCompatible();
    case CompatibilityVerdict::playerUpdateRecommended: return texts->sourcesInstancePlayerUpdateRecommended();
    case CompatibilityVerdict::playerUpdateRequired: return texts->sourcesInstancePlayerUpdateRequired();
    case CompatibilityVerdict::serverUpdateRecommended: return texts->sourcesInstanceServerUpdateRecommended();
    case CompatibilityVerdict::serverUpdateRequired: return texts->sourcesInstanceServerUpdateRequired();
    // Leaves the switch for the shared return below, which also covers a value outside the
    // enumerators. With no default case, a compiler can warn when a new verdict lacks a label.
    case CompatibilityVerdict::unknown: break;
    }
    return texts->sourcesInstanceCompatibilityUnknown();
}

QCoro::Task<void> unwatchTavroPeer(std::shared_ptr<SourceSecrets> secrets, std::shared_ptr<P2pService> peer,
                                   ProviderAccount account) {
    // Accounts of other kinds end here before any credentials are read, so removeTavroInstance can
    // pass every account through without checking its kind.
    if (account.kind != SourceKind::tavro) co_return;
    try {
        const auto credentials = co_await readTavroCredentials(secrets, account);
        if (credentials && credentials->nodeAddr && peer) peer->unwatchPeer(*credentials->nodeAddr);
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("[Sources] Could not stop watching the peer: ") +
                                    QString::fromUtf8(error.what());
    }
}

QCoro::Task<void> removeTavroInstance(ProviderContainer* container, ProviderAccount account) {
    // All three are fetched before the first co_await, so the raw container pointer is not used
    // after a suspension.
    auto secrets = container->read(sourceSecretsProvider);
    auto peer = container->read(p2pServiceProvider);
    auto registry = container->notifier(sourceRecordsProvider);
    // Has to come before the removal, since the node address is found through the account's stored
    // credentials. A std::exception in this step is logged there and does not stop the removal.
    co_await unwatchTavroPeer(secrets, peer, account);
    QString id = account.id;
    co_await registry->removeAccount(id);
}

RemoveTavroInstance registryRemoval(Ref ref) {
    ProviderContainer* container = &ref.container();
    return [container](ProviderAccount account) -> QCoro::Task<void> {
        co_await removeTavroInstance(container, std::move(account));
    };
}

TavroInstanceViewModel::TavroInstanceViewModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

TavroInstanceViewModel::TavroInstanceViewModel(ProviderContainer& container, SourceId sourceId, QObject* parent)
    : QObject(parent), container_(&container), sourceId_(std::move(sourceId)) {
    attach();
}

TavroInstanceViewModel::~TavroInstanceViewModel() = default;

void TavroInstanceViewModel::classBegin() { container_ = &ProviderScope::require(this); }

void TavroInstanceViewModel::componentComplete() { attach(); }

void TavroInstanceViewModel::setSourceIdText(const QString& id) {
    if (id == sourceId_.value) return;
    sourceId_ = SourceId{id};
    // Before the first attach the id is only stored, and componentComplete attaches with it.
    // Afterwards the flag is cleared so that attach() passes its guard and replaces the
    // subscriptions with ones for the new id.
    if (attached_) {
        attached_ = false;
        attach();
    }
    Q_EMIT changed();
}

void TavroInstanceViewModel::attach() {
    if (attached_ || !container_ || sourceId_.value.isEmpty()) return;
    // Set before the listens, because their callbacks emit changed() and a handler may lead back
    // into attach().
    attached_ = true;
    // The callbacks capture this, so the subscriptions are members and must not outlive the
    // object. They are declared after the values the callbacks write, which means they are
    // destroyed before them.
    registrySub_ = container_->listen(
        sourceRecordsProvider,
        [this](const auto&, const AsyncValue<SourceSnapshot>& next) {
            // A registry without data and one without this account both clear account_, so
            // missing() is true in either case.
            account_ = tavroAccountFor(next.isData() ? &next.value() : nullptr, sourceId_);
            Q_EMIT changed();
        },
        ListenOptions{.fireImmediately = true});
    addressSub_ = container_->listen(
        tavroInstanceAddressProvider(sourceId_),
        [this](const auto&, const AsyncValue<std::optional<TavroInstanceAddress>>& next) {
            address_ = next;
            Q_EMIT changed();
        },
        ListenOptions{.fireImmediately = true});
    compatibilitySub_ = container_->listen(
        serverCompatibilityProvider(sourceId_),
        [this](const auto&, const AsyncValue<ServerCompatibility>& next) {
            compatibility_ = next;
            Q_EMIT changed();
        },
        ListenOptions{.fireImmediately = true});
    registrationSub_ = container_->listen(
        nodeRegistrationsProvider,
        [this](const auto&, const std::map<SourceId, RegistrationStatus>& next) {
            const auto it = next.find(sourceId_);
            // An id without an entry in the map counts as idle, which also resets the state left
            // by a previous id.
            registration_ = it == next.end() ? RegistrationStatus{RegistrationIdle{}} : it->second;
            Q_EMIT changed();
        },
        ListenOptions{.fireImmediately = true});
}

QString TavroInstanceViewModel::title() const {
    if (account_) return account_->displayName;
    return currentAppLocalizations()->commonServer();
}

QString TavroInstanceViewModel::addressText() const {
    // Two layers are checked: whether the load has delivered, and whether what it delivered holds
    // an address.
    if (!address_.isData() || !address_.value()) return QString();
    if (const auto* url = std::get_if<TavroInstanceUrl>(&*address_.value())) return url->url;
    return currentAppLocalizations()->sourcesInstanceP2p();
}

QString TavroInstanceViewModel::versionText() const {
    const auto texts = currentAppLocalizations();
    if (!compatibility_.isData()) return texts->sourcesInstanceChecking();
    const auto& info = compatibility_.value().info;
    // An older server reports no version text: that is an unknown version.
    if (!info || info->version.isEmpty()) return texts->sourcesInstanceVersionUnknown();
    // A reported version of "1.4.2" is shown as "v1.4.2".
    return QStringLiteral("v") + info->version;
}

QString TavroInstanceViewModel::verdictText() const {
    // Empty until a result is there; a loaded verdict of unknown does get a label.
    if (!compatibility_.isData()) return QString();
    return compatibilityVerdictLabel(compatibility_.value().verdict);
}

QString TavroInstanceViewModel::registrationText() const {
    const auto texts = currentAppLocalizations();
    return AppFormatters(*texts).registrationStatusText(registration_);
}

bool TavroInstanceViewModel::registrationFailed() const {
    return std::holds_alternative<RegistrationFailed>(registration_);
}

void TavroInstanceViewModel::retryRegistration() {
    if (container_) container_->notifier(nodeRegistrationsProvider)->retry(sourceId_);
}

void TavroInstanceViewModel::leave() {
    if (!container_) return;
    const SourcesNavigation navigation = container_->read(sourcesNavigationProvider);
    // canPop and pop are tested before they are called, as either may be unset.
    if (navigation.canPop && navigation.canPop() && navigation.pop) navigation.pop();
}

void TavroInstanceViewModel::remove(QObject* context) {
    if (!container_ || !account_) return;
    QPointer<TavroInstanceViewModel> self(this);
    QPointer<QObject> where(context);
    ProviderContainer* container = container_;
    // Copied now, because the registry listener can clear or replace account_ while the
    // confirmation is open.
    const ProviderAccount account = *account_;
    spawnGuarded(QStringLiteral("own-server removal"), runRemoval(self, where, container, account));
}

// Static, with its parameters taken by value, so the coroutine frame owns all it needs and holds
// no hidden this pointer. The page and the context item can be destroyed during either await;
// their QPointers then read as null.
QCoro::Task<void> TavroInstanceViewModel::runRemoval(QPointer<TavroInstanceViewModel> self, QPointer<QObject> context,
                                                     ProviderContainer* container, ProviderAccount account) {
    bool failed = false;
    try {
        const auto texts = currentAppLocalizations();
        std::optional<QString> title = texts->sourcesRemoveServerTitle();
        std::optional<QString> confirm = texts->sourcesRemoveServerConfirm();
        // Falls back to the view model when no context was passed or it has been destroyed by now.
        QObject* where = context ? context.data() : self.data();
        const bool confirmed = co_await confirmRemoveAccount(where, *container, account, title, confirm);
        // Declining ends the run without a toast or removed(), leaving the page as it was.
        if (!confirmed) co_return;
        // Kept in a local across the await: registryRemoval returns a lambda coroutine, whose
        // captured container pointer lives in this function object and not in the coroutine frame.
        const RemoveTavroInstance removal = container->read(removeTavroInstanceProvider);
        co_await removal(account);
    } catch (const std::exception&) {
        // Only noted here, since the toast needs the view model and that is checked after the try
        // block.
        failed = true;
    }
    // By now the removal has finished or failed; a destroyed page only means there is nobody left
    // to tell.
    if (!self) co_return;
    if (failed) {
        Q_EMIT self->toastRequested(currentAppLocalizations()->sourcesInstanceRemoveFailed(), QStringLiteral("error"));
        // After a failure removed() is not emitted, so the page is not told to close and the
        // removal can be tried again.
        co_return;
    }
    const SettingsNav nav = SettingsNavScope::of(self, *container);
    if (nav.instanceRemoved) nav.instanceRemoved();
    Q_EMIT self->removed();
}

const Provider<RemoveTavroInstance> removeTavroInstanceProvider{"removeTavroInstanceProvider",
                                                               &registryRemoval};

}  // namespace tavro
