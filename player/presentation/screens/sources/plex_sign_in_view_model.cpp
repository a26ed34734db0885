/*
 * Mirrors the sign-in controller's state into a local copy from which the property getters answer.
 * Attaching to an account subscribes to its provider and queues the first start; it needs a
 * container, which comes from the constructor or from QML's classBegin. Each published state
 * replaces the copy and emits changed, and a finished sign-in also navigates away. User actions
 * travel the other way, through the controller, and come back as new states.
 */
#include "player/presentation/screens/sources/plex_sign_in_view_model.h"

#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/sources/sources_screen_services.h"

#include <QDesktopServices>
#include <QTimer>
#include <QVariantMap>

namespace tavro {

PlexSignInViewModel::PlexSignInViewModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

PlexSignInViewModel::PlexSignInViewModel(ProviderContainer& container, std::optional<QString> account, QObject* parent)
    : QObject(parent), container_(&container), account_(std::move(account)) {
    attach();
}

PlexSignInViewModel::~PlexSignInViewModel() = default;

void PlexSignInViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void PlexSignInViewModel::componentComplete() {
    attach();
}

void PlexSignInViewModel::setAccountText(const QString& id) {
    // An empty id and no account are the same thing here, so setting "" on a model without an
    // account changes nothing.
    const std::optional<QString> next = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (next == account_) return;
    account_ = next;
    if (attached_) {
        // The flag must be dropped first, or attach would return at once. Attaching again replaces
        // the subscription with the new account's and queues another start; before the first
        // attach the id is just stored.
        attached_ = false;
        attach();
    }
    Q_EMIT changed();
}

void PlexSignInViewModel::attach() {
    if (attached_ || !container_) return;
    attached_ = true;
    // With fireImmediately the listener runs for the current state too, so state_ does not wait
    // for the next change to be filled.
    subscription_ = container_->listen(
        plexSignInProvider(account_),
        [this](const std::optional<PlexSignInState>&, const PlexSignInState& next) { show(next); },
        ListenOptions{.fireImmediately = true});
    // The first code is asked for once the screen is up, not while it builds.
    QTimer::singleShot(0, this, [this] { start(); });
}

void PlexSignInViewModel::show(const PlexSignInState& state) {
    state_ = state;
    Q_EMIT changed();
    // Navigation follows changed, so bindings have seen the "done" stage first. Without a source
    // id it goes to "/".
    if (const auto* done = std::get_if<PlexSignInDone>(&state_); done && container_)
        container_->read(sourcesNavigationProvider).go(done->sourceId ? sourceHomeLocation(*done->sourceId) : QStringLiteral("/"));
}

std::shared_ptr<PlexSignInController> PlexSignInViewModel::controller() const {
    // Null until attached; the actions below test for it and then do nothing.
    if (!container_ || !attached_) return nullptr;
    return container_->notifier(plexSignInProvider(account_));
}

QString PlexSignInViewModel::stage() const {
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            // Each state type compiles to its own name, and whatever is not listed falls through
            // to "failed". A state type added later needs its own line here, or it will be shown
            // as a failure.
            if constexpr (std::is_same_v<S, PlexSignInStarting>) return QStringLiteral("starting");
            if constexpr (std::is_same_v<S, PlexSignInWaiting>) return QStringLiteral("waiting");
            if constexpr (std::is_same_v<S, PlexSignInChoosing>) return QStringLiteral("choosing");
            if constexpr (std::is_same_v<S, PlexSignInSaving>) return QStringLiteral("saving");
            if constexpr (std::is_same_v<S, PlexSignInDone>) return QStringLiteral("done");
            return QStringLiteral("failed");
        },
        state_);
}

QString PlexSignInViewModel::code() const {
    // The code exists in the waiting state alone; in other stages the property is an empty string.
    const auto* waiting = std::get_if<PlexSignInWaiting>(&state_);
    return waiting ? waiting->code : QString();
}

QVariantList PlexSignInViewModel::servers() const {
    QVariantList rows;
    const auto* choosing = std::get_if<PlexSignInChoosing>(&state_);
    // Outside the choosing stage there are no rows, so the list empties as soon as saving begins.
    if (!choosing) return rows;
    const auto l10n = currentAppLocalizations();
    for (const auto& server : choosing->servers) {
        QString subtitle = server.owned ? l10n->sourcesPlexOwned() : l10n->sourcesPlexShared();
        // The offline note is appended to the ownership text: a shared server that is not present
        // reads as the shared text, " · ", then the offline text.
        if (!server.presence) subtitle += QStringLiteral(" · ") + l10n->commonOffline();
        rows << QVariantMap{{QStringLiteral("id"), server.clientIdentifier},
                            {QStringLiteral("name"), server.name},
                            {QStringLiteral("subtitle"), subtitle},
                            {QStringLiteral("chosen"), choosing->chosen.contains(server.clientIdentifier)}};
    }
    return rows;
}

int PlexSignInViewModel::chosenCount() const {
    const auto* choosing = std::get_if<PlexSignInChoosing>(&state_);
    // Counts the chosen ids, not the rows: with five servers listed and two ticked it gives 2.
    return choosing ? int(choosing->chosen.size()) : 0;
}

QString PlexSignInViewModel::problemText() const {
    const auto* failed = std::get_if<PlexSignInFailed>(&state_);
    if (!failed) return QString();
    return signInProblemText(*currentAppLocalizations(), failed->problem);
}

void PlexSignInViewModel::start() {
    // The controller's start is a coroutine, so it is spawned and this call returns without
    // waiting; progress arrives through show.
    if (auto c = controller()) spawnGuarded(QStringLiteral("Plex sign-in"), c->start());
}

void PlexSignInViewModel::toggle(const QString& serverId) {
    // Nothing is changed locally: the tick appears once the controller publishes a new choosing
    // state.
    if (auto c = controller()) c->toggle(serverId);
}

void PlexSignInViewModel::addServers() {
    if (auto c = controller()) spawnGuarded(QStringLiteral("Plex save"), c->save());
}

void PlexSignInViewModel::openLink() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kPlexLinkPage)));
}

void PlexSignInViewModel::back() {
    if (container_) container_->read(sourcesNavigationProvider).pop();
}

}  // namespace tavro
