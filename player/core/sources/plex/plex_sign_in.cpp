/*
 * Runs the Plex PIN sign-in as a state machine. start() obtains a PIN and starts a timer, whose
 * ticks run check() until the PIN yields an account token; check() then loads the user, Home users
 * and servers and offers the servers for choosing. toggle() edits that choice, and save() hands it
 * to write(), which stores tokens first, then the account record, and finally selects the first
 * source. A generation counter, captured in a Life together with a strong pointer, lets a step
 * that resumes after a wait see that a newer start() or build() has replaced it.
 */
#include "player/core/sources/plex/plex_sign_in.h"

#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"

#include <QUuid>

namespace tavro {

// Requests nothing by itself: the state stays at starting until start() is called. Raising the
// generation outdates any Life taken before a rebuild.
PlexSignInState PlexSignInController::build() {
    ++generation_;
    cancelTimer();
    checking_ = false;
    // Weak, so the dispose callback does not keep the controller alive.
    std::weak_ptr<PlexSignInController> weak = shared<PlexSignInController>();
    ref().onDispose([weak] {
        if (auto self = weak.lock()) self->cancelTimer();
    });
    return PlexSignInStarting{};
}

// Take it after raising the generation. Starting from 0, build() gives 1 and start() 2; a second
// start() gives 3, and from then on a Life holding 2 is no longer alive.
PlexSignInController::Life PlexSignInController::life() {
    return Life{shared<PlexSignInController>(), generation_};
}

void PlexSignInController::cancelTimer() {
    if (pollTimer_) pollTimer_->cancel();
    pollTimer_.reset();
}

void PlexSignInController::fail(const Life& life, SignInProblem problem) {
    cancelTimer();
    if (life.alive()) setState(PlexSignInFailed{std::move(problem)});
}

QCoro::Task<void> PlexSignInController::start() {
    if (!mounted()) co_return;
    // A new start outdates every step of the previous one.
    ++generation_;
    // A check of the previous run may still be waiting; with the flag left set, ticks of the new
    // timer would be skipped.
    checking_ = false;
    const Life life = this->life();
    cancelTimer();
    setState(PlexSignInStarting{});
    ProviderContainer* container = &ref().container();
    try {
        const std::shared_ptr<PlexTvClient> client = co_await container->future(plexTvClientProvider);
        if (!life.alive()) co_return;
        const PlexPin pin = co_await client->createPin();
        if (!life.alive()) co_return;
        setState(PlexSignInWaiting{pin.code});
        Clock* clock = container->read(clockProvider);
        // With the clock at 1,000,000 ms and a lifetime of 900 s, the expiry is 1,900,000 ms. It
        // is counted from the local clock when the code is published, not from a time the server
        // gives.
        codeExpiryMs_ = clock->nowMs() + std::chrono::milliseconds(kPlexPinLifetime).count();
        const auto interval = container->read(plexPinPollIntervalProvider);
        TimerFactory* timers = container->read(timerFactoryProvider);
        // The controller owns the timer and the timer owns this callback; a strong pointer here
        // would close a cycle and keep both alive.
        std::weak_ptr<PlexSignInController> weak = life.self;
        const qint64 pinId = pin.id;
        pollTimer_ = timers->periodic(interval, [weak, client, pinId] {
            if (auto self = weak.lock()) self->tick(client, pinId);
        });
    } catch (const SourceException& failure) {
        fail(life, SignInProblem::of(failure));
    } catch (...) {
        fail(life, SignInProblem::of(SignInIssue::plexSignInFailed));
    }
}

// Allows one check at a time: a tick that falls into a slow answer is skipped rather than queued.
// The flag stays set while check() reads the user and servers too.
void PlexSignInController::tick(std::shared_ptr<PlexTvClient> client, qint64 pinId) {
    if (checking_ || !mounted()) return;
    checking_ = true;
    const Life current = life();
    spawnGuarded(QStringLiteral("Plex PIN check"), check(current, std::move(client), pinId));
}

QCoro::Task<void> PlexSignInController::check(Life life, std::shared_ptr<PlexTvClient> client, qint64 pinId) {
    // `life` is held by value in the coroutine and owns the controller, so this raw pointer stays
    // valid across every wait.
    PlexSignInController* self = life.self.get();
    try {
        Clock* clock = self->ref().container().read(clockProvider);
        // Tested before asking the service, so an expired code costs no request. The comparison is
        // strict: at exactly the expiry time the PIN is still checked.
        if (self->codeExpiryMs_ && clock->nowMs() > *self->codeExpiryMs_) {
            self->fail(life, SignInProblem::of(SignInIssue::plexCodeExpired));
            self->checking_ = false;
            co_return;
        }
        const std::optional<QString> token = co_await client->checkPin(pinId);
        // No token means the user has not approved the PIN yet; the timer keeps running and a
        // later tick asks again.
        if (!token || !life.alive()) {
            self->checking_ = false;
            co_return;
        }
        // The PIN has done its work, so polling ends before the slower reads that follow.
        self->cancelTimer();
        self->accountToken_ = token;
        const QString accountToken = *token;
        const PlexUser user = co_await client->user(accountToken);
        self->user_ = user;
        std::vector<PlexHomeUser> home;
        try {
            home = co_await client->homeUsers(accountToken);
        } catch (const SourceException&) {
            // The Home list is optional: without it write() stores the owner profile alone. Only a
            // SourceException is absorbed here; anything else ends the sign-in.
            home.clear();
        }
        self->homeUsers_ = home;
        const std::vector<PlexResource> servers = co_await client->servers(accountToken);
        if (!life.alive()) {
            self->checking_ = false;
            co_return;
        }
        if (servers.empty()) {
            self->setState(PlexSignInFailed{SignInProblem::of(SignInIssue::plexNoServers)});
        } else {
            // Every server starts out chosen; the user deselects with toggle().
            QSet<QString> chosen;
            for (const auto& server : servers) chosen.insert(server.clientIdentifier);
            self->setState(PlexSignInChoosing{servers, chosen});
        }
    } catch (const SourceException& failure) {
        self->fail(life, SignInProblem::of(failure));
    } catch (...) {
        self->fail(life, SignInProblem::of(SignInIssue::plexSignInFailed));
    }
    self->checking_ = false;
}

void PlexSignInController::toggle(const QString& serverId) {
    if (!mounted()) return;
    const auto* choosing = std::get_if<PlexSignInChoosing>(&state());
    if (!choosing) return;
    // Edits a copy and publishes it through setState(), so the change goes out as a new state.
    // Deselecting the last server is allowed; save() then does nothing.
    PlexSignInChoosing next = *choosing;
    if (next.chosen.contains(serverId))
        next.chosen.remove(serverId);
    else
        next.chosen.insert(serverId);
    setState(std::move(next));
}

QCoro::Task<void> PlexSignInController::save() {
    if (!mounted()) co_return;
    const auto* choosing = std::get_if<PlexSignInChoosing>(&state());
    if (!choosing || !accountToken_ || !user_ || choosing->chosen.isEmpty()) co_return;
    // Copied before the state changes: `choosing` points into the current state, which the next
    // setState() replaces. The saving state also makes a second save() return at once, as it no
    // longer finds a choice.
    const PlexSignInChoosing chosen = *choosing;
    const Life life = this->life();
    setState(PlexSignInSaving{});
    try {
        const std::optional<SourceId> opened = co_await write(chosen);
        if (life.alive()) setState(PlexSignInDone{opened});
    } catch (const SourceException& failure) {
        if (life.alive()) setState(PlexSignInFailed{SignInProblem::of(failure)});
    } catch (...) {
        if (life.alive()) setState(PlexSignInFailed{SignInProblem::of(SignInIssue::plexSaveFailed)});
    }
}

// Needs accountToken_ and user_ to be set, which save() checks. They are copied, with the Home
// users, before the first wait, so that later changes to the members cannot mix two sign-ins in
// one record.
QCoro::Task<std::optional<SourceId>> PlexSignInController::write(PlexSignInChoosing choosing) {
    ProviderContainer* container = &ref().container();
    const QString accountToken = *accountToken_;
    const PlexUser user = *user_;
    const std::vector<PlexHomeUser> home = homeUsers_;
    const std::optional<QString> wanted = accountId_;

    const SourceSnapshot snapshot = co_await container->future(sourceRecordsProvider);
    const std::optional<SourceAccountRecord> existing = snapshot.recordOf(wanted);
    ProviderAccount account;
    if (existing) {
        // Signing in again keeps the account's id and storage, clears the sign-in flag and goes
        // back to the owner profile, whichever Home user was active.
        account = existing->account();
        account.needsReauth = false;
        account.displayName = user.name;
        account.activeProfileId = QStringLiteral("owner");
    } else {
        // Id128 gives 32 hex digits without braces or dashes.
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        account = ProviderAccount{id, SourceKind::plex, user.name, SourceSecrets::newStorageNamespace(id),
                                  QStringLiteral("owner"), false};
    }
    // Follows the order of the server list, not of the set, whose order is unspecified; this order
    // carries over to the stored servers and chosen ids. An id in the set that matches no listed
    // server has no effect.
    std::vector<PlexResource> resources;
    for (const auto& server : choosing.servers) {
        if (choosing.chosen.contains(server.clientIdentifier)) resources.push_back(server);
    }

    const auto secrets = container->read(sourceSecretsProvider);
    // Tokens are stored before the record, so a record never appears without them; if a write
    // throws, the record is not stored.
    co_await secrets->writeAccountToken(account, accountToken);
    const QString owner = QStringLiteral("owner");
    for (const auto& resource : resources)
        co_await secrets->writeServerToken(account, owner, resource.clientIdentifier, resource.accessToken);

    // Stays false when the Home list is empty or has no admin.
    bool ownerProtected = false;
    for (const auto& member : home) {
        if (member.admin) {
            ownerProtected = member.isProtected;
            break;
        }
    }
    // The owner profile stands for the admin, so admins are left out of the loop below. A Home
    // with a protected admin and one other member gives two profiles: a protected "owner", then
    // the member under its uuid.
    std::vector<SourceProfile> profiles{SourceProfile{owner, account.id, user.title, true, ownerProtected}};
    for (const auto& member : home) {
        if (!member.admin) profiles.push_back(SourceProfile{member.uuid, account.id, member.title, false, member.isProtected});
    }
    std::vector<SourceServer> servers;
    std::vector<QString> chosenIds;
    for (const auto& resource : resources) {
        servers.push_back(plexServerOf(resource, account.id, owner));
        chosenIds.push_back(resource.clientIdentifier);
    }
    const qint64 addedAt = existing ? existing->addedAtMs() : container->read(clockProvider)->nowMs();
    // A server locked on this device stays locked through a new sign-in.
    SourceAccountRecord::LockMap locks;
    // Only locks of servers chosen again are carried over.
    if (existing) {
        for (auto it = existing->serverLocks().begin(); it != existing->serverLocks().end(); ++it) {
            if (std::find(chosenIds.begin(), chosenIds.end(), it.key()) != chosenIds.end()) locks.insert(it.key(), it.value());
        }
    }
    const SourceAccountRecord record(account, addedAt, profiles, servers, chosenIds, locks);
    co_await container->notifier(sourceRecordsProvider)->putAccount(record);

    if (existing) {
        // Tokens of (profile, server) pairs the new record no longer holds,
        // and the user token of the Home user that was active.
        for (const auto& old : existing->servers()) {
            // If the old record held servers A and B for the owner and only A is chosen now, the
            // token of B is deleted. This comes after putAccount(), so the stored record no longer
            // refers to what is removed.
            const bool kept = std::any_of(servers.begin(), servers.end(), [&old](const SourceServer& s) {
                return s.profileId == old.profileId && s.id == old.id;
            });
            if (!kept) co_await secrets->deleteServerToken(account, old.profileId, old.id);
        }
        // Read from the old record, because `account` has already been reset to the owner.
        co_await secrets->deleteUserToken(account, existing->account().activeProfileId);
    }
    const std::vector<Source> sources = record.sources();
    // Invalidated before the selection, so that the source selected below is built anew with the
    // tokens just written.
    for (const auto& source : sources) container->invalidate(mediaSourceProvider(source.id()));
    if (sources.empty()) co_return std::nullopt;
    const SourceId first = sources.front().id();
    container->notifier(selectedSourceIdProvider)->select(first);
    co_return first;
}

// At one check every two seconds, a code that lives 900 seconds is asked about roughly 450 times
// at most.
const Provider<std::chrono::milliseconds> plexPinPollIntervalProvider{
    "plexPinPollIntervalProvider", [](Ref) { return std::chrono::milliseconds(std::chrono::seconds(2)); }};

// Holds one controller per account id. With autoDispose an unused controller is disposed, which
// stops its timer through the callback set in build().
const ProviderFamily<NotifierProvider<PlexSignInController>, std::optional<QString>> plexSignInProvider{
    "plexSignInProvider",
    [](const std::optional<QString>& accountId) { return std::make_shared<PlexSignInController>(accountId); },
    {.autoDispose = true}};

}  // namespace tavro
