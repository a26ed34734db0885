/*
 * Drives a Jellyfin sign-in from a typed address to a stored and selected source. submitAddress
 * checks the server and fills address_, info_ and auth_, on which the later steps depend; it then
 * goes on to Quick Connect or to the password form. Both ways obtain a session and end in save,
 * which writes the token, then the account record, then the selection. Coroutines take a Life
 * before they first wait and test it afterwards, since the controller may be rebuilt or disposed
 * meanwhile. Failures after the address step mostly lead to the password form, failures before it
 * back to the address form.
 */
#include "player/core/sources/jellyfin/jellyfin_sign_in.h"

#include "player/core/sources/connection/parse_server_url.h"
#include "player/core/sources/connection/racing_connection.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/jellyfin/jellyfin_client.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"

#include <QUuid>

namespace tavro {

namespace {

// The account record to replace: the one named by id, else a Jellyfin account
// of the same user on the same server.
std::optional<SourceAccountRecord> existingRecord(const SourceSnapshot& snapshot, const std::optional<QString>& accountId,
                                                  const QString& userId, const QString& serverId) {
    for (const auto& record : snapshot.records) {
        const ProviderAccount& account = record.account();
        // With an account id given, nothing but that id can match. If no record has it, the result
        // is empty and save creates a new account, even if the same user already has one.
        if (accountId) {
            if (account.id == *accountId) return record;
            continue;
        }
        // activeProfileId can be compared with the user id because save stores the Jellyfin user
        // id there.
        if (account.kind != SourceKind::jellyfin || account.activeProfileId != userId) continue;
        for (const auto& server : record.servers()) {
            if (server.id == serverId) return record;
        }
    }
    return std::nullopt;
}

}  // namespace

// Raising the generation makes every Life taken before this build report false, so coroutines
// still waiting from an earlier build cannot set state in the new one.
JellyfinSignInState JellyfinSignInController::build() {
    ++generation_;
    cancelTimer();
    checking_ = false;
    // The callback holds a weak pointer so that the registration does not keep the controller
    // alive.
    std::weak_ptr<JellyfinSignInController> weak = shared<JellyfinSignInController>();
    ref().onDispose([weak] {
        if (auto self = weak.lock()) self->cancelTimer();
    });
    return JellyfinEnterAddress{};
}

// The Life owns a shared pointer, so a coroutine holding it can still read the controller's
// members after the provider has let go of it.
JellyfinSignInController::Life JellyfinSignInController::life() {
    return Life{shared<JellyfinSignInController>(), generation_};
}

// Stops future ticks only; a check already sent goes on and has to be dropped or handled by
// checkApproval.
void JellyfinSignInController::cancelTimer() {
    if (pollTimer_) pollTimer_->cancel();
    pollTimer_.reset();
}

QCoro::Task<void> JellyfinSignInController::submitAddress(QString address) {
    if (!mounted()) co_return;
    const Life life = this->life();
    cancelTimer();
    const auto parsed = parseServerUrl(address);
    if (!parsed) {
        setState(JellyfinEnterAddress{SignInProblem::of(SignInIssue::jellyfinAddressInvalid)});
        co_return;
    }
    const QUrl base = parsed->toUrl();
    // A password never crosses the internet in the clear.
    if (parsed->scheme == u"http" && !isPrivateHost(parsed->host)) {
        setState(JellyfinEnterAddress{SignInProblem::of(SignInIssue::jellyfinHttpsRequired)});
        co_return;
    }
    setState(JellyfinChecking{});
    ProviderContainer* container = &ref().container();
    const auto http = container->read(sourceHttpProvider);
    try {
        const std::chrono::milliseconds limit = SourceHttp::defaultTimeout;
        const JellyfinServerInfo info = co_await jellyfinPublicInfo(http, base, limit);
        if (!life.alive()) co_return;
        if (!isJellyfinServer(info)) {
            setState(JellyfinEnterAddress{SignInProblem::of(SignInIssue::jellyfinNotJellyfin)});
            co_return;
        }
        if (!jellyfinVersionSupported(info.version)) {
            setState(JellyfinEnterAddress{SignInProblem::of(SignInIssue::jellyfinTooOld)});
            co_return;
        }
        // The server id becomes one part of the source id, which joins account, user and server
        // with colons, so an id that cannot be such a part is refused now and not after the user
        // has signed in.
        if (!isValidSourceIdComponent(info.id)) {
            setState(JellyfinEnterAddress{SignInProblem::of(SignInIssue::jellyfinBadServerId)});
            co_return;
        }
        const auto identityFuture = container->read(jellyfinIdentityProvider);
        const ClientIdentity identity = co_await identityFuture->get();
        if (!life.alive()) co_return;
        auto auth = std::make_shared<JellyfinAuth>(http, base, JellyfinIdentity::of(identity));
        // These are stored only once the server has passed the checks, and before the Quick
        // Connect question, so both sign-in ways find them set.
        address_ = base;
        info_ = info;
        auth_ = auth;
        const bool quickConnect = co_await auth->quickConnectEnabled();
        if (!life.alive()) co_return;
        quickConnectAvailable_ = quickConnect;
    } catch (const SourceException& failure) {
        if (life.alive()) setState(JellyfinEnterAddress{SignInProblem::of(failure)});
        co_return;
    } catch (...) {
        // Anything that is not a SourceException carries no usable detail for the user and is
        // shown as an unreachable server.
        if (life.alive()) setState(JellyfinEnterAddress{SignInProblem::of(SignInIssue::jellyfinUnreachable)});
        co_return;
    }
    // This stands outside the try block: startQuickConnect handles its own failures and shows them
    // on the password form, not as a problem with the address.
    if (quickConnectAvailable_) {
        co_await startQuickConnect();
    } else {
        setState(JellyfinPassword{std::nullopt, false});
    }
}

// Also called on its own to replace an expired code. It needs the auth_ left by submitAddress and
// does nothing without it.
QCoro::Task<void> JellyfinSignInController::startQuickConnect() {
    if (!mounted() || !auth_) co_return;
    const Life life = this->life();
    const auto auth = auth_;
    cancelTimer();
    setState(JellyfinChecking{});
    try {
        const QuickConnectCode code = co_await auth->initiateQuickConnect();
        if (!life.alive()) co_return;
        code_ = code;
        setState(JellyfinQuickConnect{code.code, false});
        const auto interval = ref().read(jellyfinQuickConnectPollProvider);
        TimerFactory* timers = ref().read(timerFactoryProvider);
        std::weak_ptr<JellyfinSignInController> weak = life.self;
        // The first check comes one full interval after the code is shown. The timer is owned by
        // the controller, so its callback holds a weak pointer to avoid a cycle.
        pollTimer_ = timers->periodic(interval, [weak] {
            if (auto self = weak.lock()) self->check();
        });
    } catch (const SourceException& failure) {
        if (life.alive()) setPassword(life, SignInProblem::of(failure));
    } catch (...) {
        signInFailed(life);
    }
}

// Runs on each tick and skips it while the previous check is unanswered. With a 3 s interval and
// an answer that takes 5 s, the tick at 6 s sends nothing. The flag is set before the task is
// spawned and cleared by checkApproval.
void JellyfinSignInController::check() {
    if (checking_ || !mounted() || !auth_ || !code_) return;
    checking_ = true;
    const Life current = life();
    const auto auth = auth_;
    const QuickConnectCode code = *code_;
    spawnGuarded(QStringLiteral("Jellyfin Quick Connect check"), checkApproval(current, auth, code));
}

QCoro::Task<void> JellyfinSignInController::checkApproval(Life life, std::shared_ptr<JellyfinAuth> auth,
                                                          QuickConnectCode code) {
    // The raw pointer stays valid across the waits because the life parameter lives in the
    // coroutine frame and owns the controller.
    auto* self = life.self.get();
    try {
        const bool approved = co_await auth->quickConnectApproved(code.secret);
        // When the code is not approved yet the timer is left running, and clearing the flag lets
        // the next tick ask again.
        if (!approved || !life.alive()) {
            self->checking_ = false;
            co_return;
        }
        // Polling stops before the secret is exchanged for a session, so no tick asks about a code
        // that is already being used.
        self->cancelTimer();
        self->setState(JellyfinChecking{});
        const JellyfinSession session = co_await auth->withQuickConnect(code.secret);
        if (!life.alive()) {
            self->checking_ = false;
            co_return;
        }
        co_await self->save(life, session);
    } catch (const SourceException& failure) {
        self->cancelTimer();
        if (life.alive()) {
            // notFound means the server no longer knows the code. The old code stays on screen
            // marked as expired, and a new one is requested only through startQuickConnect.
            if (failure.kind() == SourceErrorKind::notFound)
                self->setState(JellyfinQuickConnect{code.code, true});
            else
                self->setPassword(life, SignInProblem::of(failure));
        }
    } catch (const SignInIssueException& failure) {
        self->cancelTimer();
        self->signInFailed(life, failure.issue());
    } catch (...) {
        self->cancelTimer();
        self->signInFailed(life);
    }
    self->checking_ = false;
}

void JellyfinSignInController::usePassword() {
    if (!mounted()) return;
    cancelTimer();
    setState(JellyfinPassword{std::nullopt, quickConnectAvailable_});
}

// The user name is trimmed, but the password is sent exactly as typed, since spaces may belong to
// it. auth_ survives a failure, so another try needs no new address check.
QCoro::Task<void> JellyfinSignInController::submitPassword(QString userName, QString password) {
    if (!mounted() || !auth_) co_return;
    const Life life = this->life();
    const auto auth = auth_;
    setState(JellyfinChecking{});
    try {
        const QString trimmed = userName.trimmed();
        const JellyfinSession session = co_await auth->withPassword(trimmed, password);
        if (!life.alive()) co_return;
        co_await save(life, session);
    } catch (const SourceException& failure) {
        if (!life.alive()) co_return;
        if (failure.kind() == SourceErrorKind::unauthorized)
            setPassword(life, SignInProblem::of(SignInIssue::jellyfinWrongCredentials));
        else
            setPassword(life, SignInProblem::of(failure));
    } catch (const SignInIssueException& failure) {
        signInFailed(life, failure.issue());
    } catch (...) {
        signInFailed(life);
    }
}

void JellyfinSignInController::signInFailed(Life life, SignInIssue issue) {
    setPassword(life, SignInProblem::of(issue));
}

// Tests the life itself, so error handlers may call it, or signInFailed, without checking first.
void JellyfinSignInController::setPassword(Life life, std::optional<SignInProblem> problem) {
    if (!life.alive()) return;
    setState(JellyfinPassword{std::move(problem), quickConnectAvailable_});
}

// Reports failure by throwing, never by setting state; the callers turn the exception into a
// password form. The user id is checked first, before anything is written.
QCoro::Task<void> JellyfinSignInController::save(Life life, JellyfinSession session) {
    if (!isValidSourceIdComponent(session.userId)) throw SignInIssueException(SignInIssue::jellyfinBadUserId);
    if (!life.alive() || !address_ || !info_) co_return;
    ProviderContainer* container = &ref().container();
    // Copies are taken before the wait because another submitAddress could replace the members
    // meanwhile.
    const QUrl address = *address_;
    const JellyfinServerInfo info = *info_;
    const std::optional<QString> accountId = accountId_;
    try {
        const SourceSnapshot snapshot = co_await container->future(sourceRecordsProvider);
        if (!life.alive()) co_return;
        const auto existing = existingRecord(snapshot, accountId, session.userId, info.id);
        // Signing in again keeps the account id and storage namespace, so the source id stays the
        // same and the new token overwrites the old one.
        const QString id = existing ? existing->account().id : QUuid::createUuid().toString(QUuid::Id128);
        const QString storageNamespace =
            existing ? existing->account().storageNamespace : SourceSecrets::newStorageNamespace(id);
        const ProviderAccount account{id, SourceKind::jellyfin, session.name, storageNamespace, session.userId, false};

        const auto secrets = container->read(sourceSecretsProvider);
        // The token goes in before the record, so a failed token write leaves no new record
        // without its token. From here on a closed form no longer stops the work; only the final
        // setState depends on the life.
        co_await secrets->writeAccountToken(account, session.accessToken);

        const SourceProfile profile{session.userId, id, session.name, session.administrator, false};
        SourceServer server;
        server.id = info.id;
        server.accountId = id;
        server.profileId = session.userId;
        server.name = info.serverName;
        server.owned = true;
        server.presence = true;
        server.gone = false;
        server.httpsRequired = false;
        server.connections = jellyfinConnections(address, info.localAddress);
        const qint64 addedAt = existing ? existing->addedAtMs() : container->read(clockProvider)->nowMs();
        const SourceAccountRecord record(account, addedAt, {profile}, {server});
        const std::vector<Source> sources = record.sources();
        if (sources.size() != 1) throw SignInIssueException(SignInIssue::saveServerFailed);

        co_await container->notifier(sourceRecordsProvider)->putAccount(record);
        const SourceId sourceId = sources.front().id();
        // After a repeated sign-in the source id is unchanged, so a source object built earlier is
        // discarded before the id is selected. The record must already be stored by then.
        container->invalidate(mediaSourceProvider(sourceId));
        container->notifier(selectedSourceIdProvider)->select(sourceId);
        if (life.alive()) setState(JellyfinSignedIn{sourceId});
    } catch (const SourceException&) {
        throw;
    } catch (const SignInIssueException&) {
        throw;
    } catch (...) {
        throw SignInIssueException(SignInIssue::saveServerFailed);
    }
}

const Provider<std::chrono::milliseconds> jellyfinQuickConnectPollProvider{
    "jellyfinQuickConnectPollProvider", [](Ref) { return std::chrono::milliseconds(std::chrono::seconds(3)); }};

// There is one controller per account id, with an empty key for a new account. autoDispose drops
// it when its last listener leaves, which runs the callback from build and stops the polling.
const ProviderFamily<NotifierProvider<JellyfinSignInController>, std::optional<QString>> jellyfinSignInProvider{
    "jellyfinSignInProvider",
    [](const std::optional<QString>& accountId) { return std::make_shared<JellyfinSignInController>(accountId); },
    {.autoDispose = true}};

}  // namespace tavro
