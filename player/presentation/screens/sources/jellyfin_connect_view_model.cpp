/*
 * Ties a connect screen to the sign-in controller of one account, held in a provider container.
 * Both ways of creating the model end in attach(), which subscribes to the controller's state;
 * each state that arrives goes through show(), which stores it, emits changed() and opens the
 * source's home on success. Stage, problem, code and Quick Connect availability are worked out
 * from that stored state when read, so nothing else has to be kept in step. The sign-in actions
 * run the other way and do nothing while the model is not attached.
 */
#include "player/presentation/screens/sources/jellyfin_connect_view_model.h"

#include "player/core/sources/source_selection.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/sources/sources_screen_services.h"

namespace tavro {

JellyfinConnectViewModel::JellyfinConnectViewModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

// Attaches at once, because an object made from C++ gets no classBegin() or componentComplete()
// call from the QML engine.
JellyfinConnectViewModel::JellyfinConnectViewModel(ProviderContainer& container, std::optional<QString> account,
                                                   QObject* parent)
    : QObject(parent), container_(&container), account_(std::move(account)) {
    attach();
}

JellyfinConnectViewModel::~JellyfinConnectViewModel() = default;

// Only looks the container up. Subscribing waits for componentComplete(), when the initial QML
// properties are set, so the first subscription is already for the right account.
void JellyfinConnectViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void JellyfinConnectViewModel::componentComplete() {
    attach();
}

// An empty id counts as no account and is mapped before the comparison, so writing an empty string
// to a model without an account returns early and emits nothing.
void JellyfinConnectViewModel::setAccountText(const QString& id) {
    const std::optional<QString> next = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (next == account_) return;
    account_ = next;
    // Clearing the flag lets attach() run again and replace the subscription. Before the first
    // attach the id is only stored, for attach() to pick up later.
    if (attached_) {
        attached_ = false;
        attach();
    }
    Q_EMIT changed();
}

// Safe to call repeatedly: without a container, or once attached, it returns without subscribing
// again.
void JellyfinConnectViewModel::attach() {
    if (attached_ || !container_) return;
    attached_ = true;
    // Signing an account in again starts from its stored address and user.
    if (account_) {
        for (const Source& source : container_->read(thirdPartySourcesProvider)) {
            if (source.account.id != *account_) continue;
            // The address stays as it was when the source has no connections, since front() needs
            // a non-empty list.
            if (!source.server.connections.empty()) address_ = source.server.connections.front().uri.toString();
            userName_ = source.profile.name;
            break;
        }
    }
    // fireImmediately asks for the current state as well as later ones, so the screen does not sit
    // on the default state until the next change.
    subscription_ = container_->listen(
        jellyfinSignInProvider(account_),
        [this](const std::optional<JellyfinSignInState>&, const JellyfinSignInState& next) { show(next); },
        ListenOptions{.fireImmediately = true});
}

void JellyfinConnectViewModel::show(const JellyfinSignInState& state) {
    state_ = state;
    // Emitted before the navigation below, so bindings can read the signedIn stage before the
    // screen is left.
    Q_EMIT changed();
    if (const auto* signedIn = std::get_if<JellyfinSignedIn>(&state_); signedIn && container_)
        container_->read(sourcesNavigationProvider).go(sourceHomeLocation(signedIn->sourceId));
}

// Null until attached, which the callers test for. The lookup uses the present account_, so after
// an account change the actions reach the new account's controller.
std::shared_ptr<JellyfinSignInController> JellyfinConnectViewModel::controller() const {
    if (!container_ || !attached_) return nullptr;
    return container_->notifier(jellyfinSignInProvider(account_));
}

// The last return serves every alternative not named above it, so a state added to the variant
// needs its own branch here. Quick Connect is the one state with two names, chosen by its expired
// flag.
QString JellyfinConnectViewModel::stage() const {
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, JellyfinEnterAddress>) return QStringLiteral("address");
            if constexpr (std::is_same_v<S, JellyfinChecking>) return QStringLiteral("checking");
            if constexpr (std::is_same_v<S, JellyfinPassword>) return QStringLiteral("password");
            if constexpr (std::is_same_v<S, JellyfinQuickConnect>)
                return s.expired ? QStringLiteral("expired") : QStringLiteral("code");
            return QStringLiteral("signedIn");
        },
        state_);
}

// The variant holds one alternative at a time, so at most one of the two lookups finds a problem.
// In other states the text is empty.
QString JellyfinConnectViewModel::problemText() const {
    std::optional<SignInProblem> problem;
    if (const auto* address = std::get_if<JellyfinEnterAddress>(&state_)) problem = address->problem;
    if (const auto* password = std::get_if<JellyfinPassword>(&state_)) problem = password->problem;
    if (!problem) return QString();
    return signInProblemText(*currentAppLocalizations(), *problem);
}

bool JellyfinConnectViewModel::quickConnectAvailable() const {
    const auto* password = std::get_if<JellyfinPassword>(&state_);
    return password && password->quickConnectAvailable;
}

QString JellyfinConnectViewModel::code() const {
    const auto* code = std::get_if<JellyfinQuickConnect>(&state_);
    return code ? code->code : QString();
}

void JellyfinConnectViewModel::submitAddress() {
    if (auto c = controller()) spawnGuarded(QStringLiteral("Jellyfin address"), c->submitAddress(address_));
}

void JellyfinConnectViewModel::startQuickConnect() {
    if (auto c = controller()) spawnGuarded(QStringLiteral("Jellyfin Quick Connect"), c->startQuickConnect());
}

void JellyfinConnectViewModel::usePassword() {
    if (auto c = controller()) c->usePassword();
}

void JellyfinConnectViewModel::submitPassword() {
    if (auto c = controller())
        spawnGuarded(QStringLiteral("Jellyfin sign-in"), c->submitPassword(userName_, password_));
}

// Needs the container but not the subscription, so it does not go through controller().
void JellyfinConnectViewModel::back() {
    if (container_) container_->read(sourcesNavigationProvider).pop();
}

}  // namespace tavro
