/*
 * Feeds two small views: a dot that tells how the current source is reached, and a banner with
 * retry or a new sign-in. Both models start in classBegin, where they find the container, and then
 * observe providers keyed by their location; a new location observes again. The banner works in
 * two stages: the location gives a source id, and that id gives the two flags its text depends on.
 * A retry runs as a coroutine that may outlive the banner, so it reports back only through a
 * shared alive flag and a generation number.
 */
#include "player/presentation/widgets/status/connection_status.h"

#include "player/core/sources/factories/source_status.h"
#include "player/core/sources/files/files_account.h"
#include "player/core/sources/reconnect/source_reconnector.h"
#include "player/core/sources/source_selection.h"
#include "player/core/sources/tavro/source_via_p2p.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/app_shell/shell_qml_types.h"
#include "player/presentation/widgets/nav/source_nav_entries.h"
#include "player/presentation/widgets/sign_in_again/settings_nav.h"

#include <QPointer>
#include <QtQml/qqml.h>

// Declared outside the namespace because the function is a global one; inside tavro this would
// name a different function.
void qml_register_types_Tavro_Status();

namespace tavro {

namespace {

const ProviderFamily<Provider<std::optional<SourceId>>, QString> bannerSourceIdProvider{
    "bannerSourceIdProvider",
    [](Ref ref, const QString& location) { return statusSourceIdFor(location, ref.watch(activeSourceIdProvider)); },
    {.autoDispose = true}};

const ProviderFamily<Provider<bool>, SourceId> isFileSourceProvider{
    "isFileSourceProvider",
    [](Ref ref, const SourceId& id) {
        const auto source = ref.watch(mediaSourceProvider(id));
        // A source that cannot be found counts as not a file source.
        return source && source->kind() == SourceKind::files;
    },
    {.autoDispose = true}};

// Whether the source's account waits for a new sign-in: its server refused
// the one it has.
const ProviderFamily<Provider<bool>, SourceId> signInRefusedProvider{
    "signInRefusedProvider",
    [](Ref ref, const SourceId& id) {
        // An id that is no longer in the list counts as not refused.
        for (const Source& source : ref.watch(sourcesProvider))
            if (source.id() == id) return source.account.needsReauth;
        return false;
    },
    {.autoDispose = true}};

}  // namespace

ConnectionDot connectionDotFor(bool viaP2p, const P2pStatus& status) {
    // A source not reached through the peer link ignores the peer state altogether, even a relayed
    // one.
    if (!viaP2p) return {{ConnectionKind::server, ConnectionTone::good}, false};
    // A live connection type decides before `initialized` is looked at: mixed gives caution even
    // while that flag is false.
    switch (status.peerConnectionType) {
    case P2pConnectionType::direct: return {{ConnectionKind::direct, ConnectionTone::good}, false};
    case P2pConnectionType::relay: return {{ConnectionKind::relay, ConnectionTone::caution}, false};
    case P2pConnectionType::mixed: return {{ConnectionKind::mixed, ConnectionTone::caution}, false};
    case P2pConnectionType::none: break;
    }
    // No connection now: once initialised this is a lost link and the dot pulses; before that the
    // link is still starting.
    if (status.initialized) return {{ConnectionKind::reconnecting, ConnectionTone::pending}, true};
    return {{ConnectionKind::connecting, ConnectionTone::pending}, false};
}

const ProviderFamily<Provider<ConnectionDot>, QString> connectionDotProvider{
    "connectionDotProvider",
    [](Ref ref, const QString& location) {
        const auto id = ref.watch(currentSourceIdProvider(location));
        // The folder on this device is reached over no network at all.
        if (id && id->accountId() == kLocalFilesAccountId) return ConnectionDot{{ConnectionKind::localFiles, ConnectionTone::good}, false};
        // Without a source the result is false, which ends as the plain server dot.
        const bool viaP2p = id && ref.watch(sourceViaP2pProvider(*id));
        return connectionDotFor(viaP2p, ref.watch(p2pStatusNotifierProvider));
    },
    {.autoDispose = true}};

void ConnectionStatusModel::classBegin() {
    retranslateOnLocaleChange(this);
    // The container must be set before observe(), which does nothing without it. A location set
    // later observes again, replacing the default "/".
    container_ = &ProviderScope::require(this);
    observe();
}

void ConnectionStatusModel::observe() {
    if (container_) dot_.observe(*container_, connectionDotProvider(location_), this, &ConnectionStatusModel::changed);
}

void ConnectionStatusModel::setLocation(const QString& location) {
    if (location == location_) return;
    location_ = location;
    observe();
    // Emitted even if the new location has an equal dot, because the location property itself
    // notifies through this signal.
    Q_EMIT changed();
}

QColor ConnectionStatusModel::color() const { return QColor::fromRgba(connectionToneColor(dot().summary.tone)); }

QString ConnectionStatusModel::tooltip() const {
    const auto l10n = currentAppLocalizations();
    return AppFormatters(*l10n).connectionLabel(dot().summary);
}

// A running retry holds its own share of this flag and reads it after the banner is gone.
OfflineBannerModel::~OfflineBannerModel() { *alive_ = false; }

void OfflineBannerModel::classBegin() {
    retranslateOnLocaleChange(this);
    container_ = &ProviderScope::require(this);
    observe();
}

void OfflineBannerModel::observe() {
    if (!container_) return;
    sourceId_.observe(*container_, bannerSourceIdProvider(location_), this, &OfflineBannerModel::sourceChanged);
}

void OfflineBannerModel::sourceChanged() {
    // Both flags belong to one source, so they are observed anew for each id and dropped when
    // there is none; otherwise the text would speak of the previous source.
    if (const auto id = sourceId(); id && container_) {
        fileSource_.observe(*container_, isFileSourceProvider(*id), this, &OfflineBannerModel::changed);
        refused_.observe(*container_, signInRefusedProvider(*id), this, &OfflineBannerModel::changed);
    } else {
        fileSource_.reset();
        refused_.reset();
    }
    Q_EMIT changed();
}

void OfflineBannerModel::setLocation(const QString& location) {
    if (location == location_) return;
    location_ = location;
    observe();
}

QString OfflineBannerModel::message() const {
    const auto l10n = currentAppLocalizations();
    // Tested first, because a refused file source also meets the condition of the saved-index text
    // below.
    if (signInNeeded()) return l10n->offlineBannerFilesSignInRefused();
    const bool files = sourceId() && fileSource_.valueOr(false);
    return files ? l10n->offlineBannerFilesMessage() : l10n->offlineBannerMessage();
}

bool OfflineBannerModel::signInNeeded() const {
    // Limited to file sources: a refused account of another kind keeps the general message.
    return sourceId() && fileSource_.valueOr(false) && refused_.valueOr(false);
}

void OfflineBannerModel::signInAgain() {
    const auto id = sourceId();
    if (!id || !container_) return;
    // The id alone does not carry the account's kind, so the source is looked up; if it has left
    // the list, nothing opens.
    for (const Source& source : container_->read(sourcesProvider)) {
        if (source.id() != *id) continue;
        container_->read(settingsNavProvider).reauth(source.account.kind, source.account.id);
        return;
    }
}

// The first test matters: with no retry and no source, two empty optionals would compare equal and
// show a spinner. A retry for source A does not count as busy once the banner shows B.
bool OfflineBannerModel::busy() const { return reconnecting_ && reconnecting_ == sourceId(); }

void OfflineBannerModel::retry() {
    const auto id = sourceId();
    if (!id || !container_) return;
    // Two taps get 1 and 2; when the first ends it finds 2 here and leaves the mark to the second.
    const int generation = ++generation_;
    reconnecting_ = id;
    Q_EMIT changed();
    auto reconnector = container_->read(sourceReconnectorProvider);
    // Captures nothing and takes all it needs as parameters, which are kept in the coroutine's
    // frame; captures would die with this local lambda while the retry is still waiting.
    auto run = [](QPointer<OfflineBannerModel> self, std::shared_ptr<bool> alive,
                  std::shared_ptr<SourceReconnector> reconnector, SourceId id, int generation) -> QCoro::Task<void> {
        auto clear = [&] {
            // The alive flag is read before `self`, which is null once the banner has been
            // destroyed.
            if (!*alive || self->generation_ != generation) return;
            self->reconnecting_.reset();
            Q_EMIT self->changed();
        };
        try {
            co_await reconnector->retryNow(id);
        } catch (...) {
            // A failed retry must end the busy mark too; the exception then goes on to the guard
            // that spawned it.
            clear();
            throw;
        }
        clear();
    };
    SourceId target = *id;
    spawnGuarded(QStringLiteral("offline banner retry"), run(QPointer(this), alive_, reconnector, target, generation));
}

void registerStatusQmlTypes() {
    // The static makes registration happen once, however often this is called.
    static const bool registered = [] {
        qml_register_types_Tavro_Status();
        ShellBanners::setBanner(ShellBanners::Slot::offline,
                                QUrl(QStringLiteral("qrc:/qt/qml/Tavro/Status/OfflineBanner.qml")));
        return true;
    }();
    (void)registered;
}

}  // namespace tavro
