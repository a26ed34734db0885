/*
 * Turns the bridge's SMB operations into tasks that fail with a BackendFailure, and layers two
 * backends on top: one bound to a fixed address, one that picks the address itself. A call on the
 * lazy backend goes through its LazyBuild to buildSmb, which loads credentials, probes the stored
 * addresses in order, browses for the server if that fails, and hands the operation to the
 * resulting SmbBackend. The build and the address report share one State, whose target list is
 * reordered once a later or newly found address answers. The SMB1 marker must stay intact from
 * mapError to isSmb1Only, since failure choice and host fallback both depend on it.
 */
#include "player/core/sources/files/smb_native.h"

#include "player/core/sources/files/backend/credentials_json.h"
#include "player/core/sources/files/smb_addresses.h"
#include "player/core/sources/files/smb_discovery.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/next_turn.h"
#include "player/foundation/async/spawn.h"
#include "player/native_client/generated/native_core_api.h"

#include <QDebug>

namespace tavro {

namespace {

// The smb1Only case drops the bridge's message for the fixed detail that isSmb1Only compares
// against, so changing the text here means changing it there. The kinds that break, and a value
// outside the enum, end as unreachable with the bridge's own message.
BackendFailure mapError(const BridgeSmbError& error) {
    switch (error.kind()) {
    case BridgeSmbErrorKind::unauthorized:
        return BackendFailure::unauthorized();
    case BridgeSmbErrorKind::accessDenied:
        return BackendFailure::permissionLost(error.message());
    case BridgeSmbErrorKind::notFound:
        return BackendFailure::notFound(error.message());
    case BridgeSmbErrorKind::smb1Only:
        return BackendFailure::unreachable(QStringLiteral("smb1-only"));
    case BridgeSmbErrorKind::unreachable:
    case BridgeSmbErrorKind::unsupported:
    case BridgeSmbErrorKind::other:
        break;
    }
    return BackendFailure::unreachable(error.message());
}

// Rethrows the stored exception to recover its type. A BackendFailure passes through unchanged, so
// mapping twice does no harm; an exception of a foreign type becomes unreachable with its
// description as detail.
BackendFailure mapAny(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const BridgeSmbError& smb) {
        return mapError(smb);
    } catch (const BackendFailure& failure) {
        return failure;
    } catch (...) {
        return BackendFailure::unreachable(describeException(std::current_exception()));
    }
}

// Awaits the call and replaces whatever it throws with a BackendFailure, which is what lets
// firstAnswering and listSharesAtFirstReachable catch that one type. Success leaves from inside
// the try, so the final throw runs only after a caught exception.
template <typename T>
QCoro::Task<T> run(QCoro::Task<T> call) {
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(call);
            co_return;
        } else {
            co_return co_await std::move(call);
        }
    } catch (...) {
        error = std::current_exception();
    }
    throw mapAny(error);
}

// The port is narrowed to 16 bits, so it must lie in 0 to 65535 to arrive unchanged: 445 stays
// 445, while 65536 would become 0.
BridgeSmbTarget bridgeTarget(const SmbTarget& target) {
    return BridgeSmbTarget{target.host, quint16(target.port), target.share};
}

BridgeSmbCredentials bridgeCredentials(const SmbCredentials& credentials) {
    return BridgeSmbCredentials{credentials.user, credentials.password, credentials.domain};
}

FileEntry entryOf(const BridgeSmbEntry& entry) {
    FileEntry out;
    out.path = entry.path;
    out.name = entry.name;
    out.isDir = entry.isDir;
    // A negative size is reported as 0, so here it looks the same as an empty file.
    out.size = entry.size < 0 ? 0 : entry.size;
    out.modified = fileTimeFromMs(entry.modifiedMs);
    out.unreadable = entry.unreadable;
    return out;
}

ProxyHeal healOf(BridgeHeal heal) {
    switch (heal) {
    case BridgeHeal::healthy:
        return ProxyHeal::healthy;
    case BridgeHeal::reboundSamePort:
        return ProxyHeal::reboundSamePort;
    case BridgeHeal::reboundNewPort:
        return ProxyHeal::reboundNewPort;
    }
    // Reached only for a value outside the enum; answering healthy means healListener sends no
    // signal for it.
    return ProxyHeal::healthy;
}

}  // namespace

// Both the kind and the whole detail must match. An unreachable failure with any other text, or
// another kind with this text, is not the marker.
bool isSmb1Only(const BackendFailure& failure) {
    return failure.is(BackendFailureKind::unreachable) && failure.detail() == u"smb1-only";
}

// ---- Credentials ------------------------------------------------------------

SmbCredentials SmbCredentials::fromJson(const QString& text) {
    const Json value = decodeCredentialsJson(text);
    auto user = credentialText(value, "user");
    auto password = credentialText(value, "password");
    // Tests whether the fields were present as text, not whether they are empty, because guest
    // access is stored as two empty strings.
    if (!user || !password) throw JsonFormatError("Not SMB credentials");
    std::optional<QString> domain;
    // An absent and a null domain both leave the optional unset. Null is ruled out before the type
    // check, which would otherwise reject it; a number such as 3 does raise.
    if (const auto it = value.find("domain"); it != value.end() && !it->is_null()) {
        if (!it->is_string()) throw JsonFormatError("Not SMB credentials");
        domain = QString::fromStdString(it->get<std::string>());
    }
    return SmbCredentials{*user, *password, domain};
}

QString SmbCredentials::toJson() const {
    Json value = Json::object();
    value["user"] = user.toStdString();
    value["password"] = password.toStdString();
    // An unset domain is left out, while a set but empty one is written as an empty text, so
    // reading the result back keeps the two apart.
    if (domain) value["domain"] = domain->toStdString();
    return QString::fromStdString(value.dump());
}

// ---- Bridge -----------------------------------------------------------------

QCoro::Task<QString> BridgeSmbNative::open(QString accountId, SmbTarget target, SmbCredentials credentials,
                                           QString path) {
    co_return co_await run(smbOpen(accountId, bridgeTarget(target), bridgeCredentials(credentials), path));
}

QCoro::Task<QList<FileEntry>> BridgeSmbNative::list(SmbTarget target, SmbCredentials credentials, QString path) {
    const QList<BridgeSmbEntry> entries =
        co_await run(smbList(bridgeTarget(target), bridgeCredentials(credentials), path));
    QList<FileEntry> out;
    out.reserve(entries.size());
    // An entry marked unreadable stays in the list with its flag rather than being dropped or
    // failing the listing.
    for (const BridgeSmbEntry& entry : entries) out << entryOf(entry);
    co_return out;
}

QCoro::Task<std::optional<FileEntry>> BridgeSmbNative::stat(SmbTarget target, SmbCredentials credentials,
                                                            QString path) {
    const auto entry = co_await run(smbStat(bridgeTarget(target), bridgeCredentials(credentials), path));
    // An empty answer is a normal result here; a notFound error raised by the bridge still arrives
    // as a BackendFailure.
    if (!entry) co_return std::nullopt;
    co_return entryOf(*entry);
}

QCoro::Task<void> BridgeSmbNative::probe(SmbTarget target, SmbCredentials credentials) {
    co_await run(smbProbe(bridgeTarget(target), bridgeCredentials(credentials)));
}

QCoro::Task<QStringList> BridgeSmbNative::listShares(QString host, int port, SmbCredentials credentials) {
    co_return co_await run(smbListShares(host, quint16(port), bridgeCredentials(credentials)));
}

QCoro::Task<void> BridgeSmbNative::closeAccount(QString accountId) {
    co_await run(smbCloseAccount(accountId));
}

QCoro::Task<ProxyHeal> BridgeSmbNative::healListener() {
    const ProxyHeal outcome = healOf(co_await run(smbHealListener()));
    // Emitted before the result is returned, so directly connected receivers have run by the time
    // the awaiting caller goes on.
    if (outcome != ProxyHeal::healthy) Q_EMIT healed(outcome);
    co_return outcome;
}

// ---- One share --------------------------------------------------------------

QCoro::Task<QList<FileEntry>> SmbBackend::list(QString path) {
    // Hands back the client's task without a coroutine of its own. Target and credentials are
    // passed by value, so the operation works on copies, not on this backend's members.
    return native_->list(target_, credentials_, std::move(path));
}

QCoro::Task<std::optional<FileEntry>> SmbBackend::stat(QString path) {
    return native_->stat(target_, credentials_, std::move(path));
}

QCoro::Task<void> SmbBackend::probe() {
    return native_->probe(target_, credentials_);
}

QCoro::Task<PlayableFile> SmbBackend::playable(QString path) {
    // The one operation that passes the account id, under which closeAccount later finds the
    // stream registration. Nothing of this backend is read after the await.
    const QString url = co_await native_->open(accountId_, target_, credentials_, std::move(path));
    co_return PlayableFile{url, {}};
}

// ---- Lazy backend -------------------------------------------------------------

struct LazySmbBackend::State {
    // Held through a shared pointer, so a build still running keeps its settings when the
    // LazySmbBackend is gone. reportReached replaces the target list in here; the build otherwise
    // just reads.
    Settings settings;
};

namespace {

using LazyState = LazySmbBackend::State;

// The first target whose probe succeeds; failures are collected, anything
// that is not a backend failure ends the build.
QCoro::Task<std::optional<size_t>> firstAnswering(std::shared_ptr<SmbNative> native,
                                                  std::vector<SmbTarget> targets, SmbCredentials credentials,
                                                  std::vector<BackendFailure>* failures) {
    // Probes strictly one after another, so list order is preference order and a later address is
    // not contacted once an earlier one answers. With a dead and b answering, the result is 1 and
    // failures holds a's.
    for (size_t i = 0; i < targets.size(); ++i) {
        try {
            co_await native->probe(targets[i], credentials);
            co_return i;
        } catch (const BackendFailure& failure) {
            // Appended without clearing, so a second pass over rediscovered addresses adds to the
            // failures of the first.
            failures->push_back(failure);
        }
    }
    co_return std::nullopt;
}

// The first reported server named `serviceName`, none at the end of the
// browse or after `limit`.
QCoro::Task<std::optional<DiscoveredSmbServer>> browseFor(std::shared_ptr<SmbDiscovery> discovery,
                                                          QString serviceName, std::chrono::milliseconds limit,
                                                          TimerFactory* timers) {
    // Shared with the signal handler, which writes the match here; it stays empty when the browse
    // finishes or the time runs out first.
    auto found = std::make_shared<std::optional<DiscoveredSmbServer>>();
    Completer done;
    std::unique_ptr<SmbBrowse> browse = discovery->browse();
    QObject::connect(browse.get(), &SmbBrowse::serversChanged, browse.get(),
                     [found, done, serviceName](const QList<DiscoveredSmbServer>& servers) {
                         // The browse lives on until the next turn, so more lists can arrive after
                         // the wait has ended. Ignoring them keeps the first match, and keeps a
                         // timeout a timeout.
                         if (done.isCompleted()) return;
                         for (const DiscoveredSmbServer& server : servers) {
                             if (server.name == serviceName) {
                                 *found = server;
                                 done.complete();
                                 return;
                             }
                         }
                     });
    QObject::connect(browse.get(), &SmbBrowse::finished, browse.get(), [done] { done.complete(); });
    // The timer must stay in this variable while waiting, as the local owns it until the coroutine
    // ends.
    const std::unique_ptr<Timer> timer = timers->singleShot(limit, [done] { done.complete(); });
    auto wait = done.wait();
    co_await wait;
    // Woken inside the browse's signal or the timer's callback: go on once
    // they have returned, then cancel the browse before answering.
    NextTurn later;
    co_await later;
    browse.reset();
    co_return *found;
}

// Hosts of a rediscovered server as targets with its port and `share`.
std::vector<SmbTarget> targetsOf(const DiscoveredSmbServer& server, const QString& share) {
    // The hostname goes last, so the server's addresses are probed before its name.
    QStringList candidates = server.addresses();
    if (server.hostname) candidates << *server.hostname;
    std::vector<SmbTarget> out;
    QStringList seen;
    for (const QString& candidate : candidates) {
        const QString host = normalizeSmbHost(candidate);
        // Duplicates are judged after normalizing, so two spellings of one host give a single
        // target.
        if (host.isEmpty() || seen.contains(host) || !isUsableSmbHost(host)) continue;
        seen << host;
        out.push_back(SmbTarget{host, server.port, share});
    }
    return out;
}

// Makes the reached target first, then the stored ones in their old order, then the learnt ones,
// skipping keys already taken. Stored a, b, c with c reached gives c, a, b. The reached target
// also occurs in one of the other lists, which is why its key is entered first.
void reportReached(const std::shared_ptr<LazyState>& state, const SmbTarget& reached,
                   const std::vector<SmbTarget>& learnt) {
    std::vector<SmbTarget> order{reached};
    QStringList keys{smbTargetKey(reached)};
    for (const SmbTarget& target : state->settings.targets) {
        if (keys.contains(smbTargetKey(target))) continue;
        keys << smbTargetKey(target);
        order.push_back(target);
    }
    for (const SmbTarget& target : learnt) {
        if (keys.contains(smbTargetKey(target))) continue;
        keys << smbTargetKey(target);
        order.push_back(target);
    }
    // Updated before the callback is looked at, so targets() and the next build see the new order
    // even when no callback is set or the saving fails.
    state->settings.targets = capSmbAddresses<SmbTarget>(std::move(order), [](const SmbTarget& t) { return t.host; });
    if (!state->settings.onReached) return;
    // Detached: a slow or failing account write never delays the call.
    try {
        // Captures copies, because the parameters are references into the caller's frame and the
        // report may outlive it.
        auto report = [onReached = state->settings.onReached, reached, learnt]() -> QCoro::Task<void> {
            try {
                co_await onReached(reached, learnt);
            } catch (...) {
                qWarning().noquote() << QStringLiteral("[FilesSource] Saving the SMB address: ") +
                                            describeException(std::current_exception());
            }
        };
        // The try inside the lambda handles a failing write; the outer one handles a throw while
        // preparing or starting the report, which would otherwise fail a build that had found its
        // address.
        spawnGuarded(QStringLiteral("SMB address report"), std::move(report));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[FilesSource] Saving the SMB address: ") +
                                    describeException(std::current_exception());
    }
}

// Prefers the first failure that tells something about the server, such as refused credentials or
// the SMB1 marker, over plain unreachability. Refused then silent gives refused; two silent
// addresses give the last one's failure.
BackendFailure chooseFailure(const std::vector<BackendFailure>& failures) {
    for (const BackendFailure& failure : failures)
        if (!failure.is(BackendFailureKind::unreachable) || isSmb1Only(failure)) return failure;
    return failures.empty() ? BackendFailure::unreachable(QStringLiteral("no address")) : failures.back();
}

QCoro::Task<std::shared_ptr<SmbBackend>> buildSmb(std::shared_ptr<LazyState> state) {
    // A reference into the shared state, valid across the awaits because this coroutine holds the
    // pointer by value.
    const LazySmbBackend::Settings& s = state->settings;
    // Loaded anew for each build, so a build after a refusal picks up credentials changed in the
    // meantime.
    const std::optional<QString> text = co_await s.loadCredentials();
    if (!text) throw BackendFailure::unauthorized(QStringLiteral("no credentials"));
    SmbCredentials credentials;
    try {
        credentials = SmbCredentials::fromJson(*text);
    } catch (const JsonFormatError& error) {
        qWarning().noquote() << QStringLiteral("[FilesSource] Unreadable SMB credentials: ") +
                                    QString::fromUtf8(error.what());
        throw BackendFailure::unauthorized(QStringLiteral("unreadable credentials"));
    }
    // A copy, not a reference, because reportReached replaces s.targets before stored[*index] is
    // read again. With a, b, c and index 1, the new order is b, a, c, and index 1 would then name
    // a instead of b.
    const std::vector<SmbTarget> stored = s.targets;
    // An account always keeps an address; one without any has nothing to try.
    if (stored.empty()) throw BackendFailure::unreachable(QStringLiteral("no address"));

    std::vector<BackendFailure> failures;
    if (const auto index = co_await firstAnswering(s.native, stored, credentials, &failures)) {
        // Index 0 already is the first address, so there is nothing to reorder or save.
        if (*index != 0) reportReached(state, stored[*index], {});
        co_return std::make_shared<SmbBackend>(s.native, s.accountId, stored[*index], credentials);
    }

    const bool someNotRefused = std::any_of(failures.begin(), failures.end(), [](const BackendFailure& f) {
        return !f.is(BackendFailureKind::unauthorized);
    });
    // One failure other than a refusal is enough to browse: refused plus silent does, refused
    // twice does not.
    if (s.serviceName && s.discovery && someNotRefused) {
        const auto server = co_await browseFor(s.discovery, *s.serviceName, s.browseTimeout, s.timers);
        if (server) {
            QStringList storedKeys;
            for (const SmbTarget& target : stored) storedKeys << smbTargetKey(target);
            std::vector<SmbTarget> learnt;
            // Rediscovery yields hosts and a port but no share, so the first stored target's share
            // is used. Targets already stored are left out because they have just been probed.
            for (const SmbTarget& target : targetsOf(*server, stored.front().share))
                if (!storedKeys.contains(smbTargetKey(target))) learnt.push_back(target);
            // The index now counts within learnt. Index 0 is reported too, since even the first of
            // these is new to the account. With learnt empty, nothing is probed and the collected
            // failures decide.
            if (const auto index = co_await firstAnswering(s.native, learnt, credentials, &failures)) {
                reportReached(state, learnt[*index], learnt);
                co_return std::make_shared<SmbBackend>(s.native, s.accountId, learnt[*index], credentials);
            }
        }
    }
    throw chooseFailure(failures);
}

}  // namespace

// state_ must be initialized before built_, whose build function copies it; the declaration order
// in the class ensures that. Capturing the pointer instead of this lets a running build outlive
// the object.
LazySmbBackend::LazySmbBackend(Settings settings)
    : state_(std::make_shared<State>(State{std::move(settings)})),
      built_([state = state_] { return buildSmb(state); },
             // Another address may answer next time; a missing path stays missing.
             [](const BackendFailure& failure) {
                 return failure.is(BackendFailureKind::unauthorized) || failure.is(BackendFailureKind::unreachable);
             }) {}

std::vector<SmbTarget> LazySmbBackend::targets() const {
    return state_->settings.targets;
}

QCoro::Task<QList<FileEntry>> LazySmbBackend::list(QString path) {
    // The lambda owns a copy of the path, since it may run after this function has returned, once
    // a pending build is done.
    return built_.call<QList<FileEntry>>([path](SmbBackend& b) { return b.list(path); });
}

QCoro::Task<std::optional<FileEntry>> LazySmbBackend::stat(QString path) {
    return built_.call<std::optional<FileEntry>>([path](SmbBackend& b) { return b.stat(path); });
}

QCoro::Task<void> LazySmbBackend::probe() {
    // When this call triggers the build, the chosen address is probed twice: once to select it and
    // once for this call.
    return built_.call<void>([](SmbBackend& b) { return b.probe(); });
}

QCoro::Task<PlayableFile> LazySmbBackend::playable(QString path) {
    return built_.call<PlayableFile>([path](SmbBackend& b) { return b.playable(path); });
}

// ---- Shares -------------------------------------------------------------------

QCoro::Task<SmbShares> listSharesAtFirstReachable(std::shared_ptr<SmbNative> native, QStringList hosts, int port,
                                                  SmbCredentials credentials) {
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        // Carries the failure out of the handler, so the decision to stop or go on is made after
        // it.
        std::optional<BackendFailure> failure;
        try {
            QStringList names = co_await native->listShares(hosts[i], port, credentials);
            co_return SmbShares{std::move(names), hosts[i]};
        } catch (const BackendFailure& caught) {
            failure = caught;
        }
        const bool last = i == hosts.size() - 1;
        // Unlike firstAnswering, a refusal stops the search at once. With two dead hosts, the
        // second one's failure is thrown, as the last host has no successor to try.
        if (!failure->is(BackendFailureKind::unreachable) || isSmb1Only(*failure) || last) throw *failure;
        qInfo().noquote() << QStringLiteral("[Smb] ") + hosts[i] +
                                 QStringLiteral(" unreachable, trying the next address: ") + failure->toString();
    }
    // Reached only with an empty host list, because the last host either answers or throws.
    throw BackendFailure::unreachable(QStringLiteral("no address"));
}

const Provider<std::shared_ptr<SmbNative>> smbNativeProvider{
    "smbNativeProvider", [](Ref) { return std::static_pointer_cast<SmbNative>(std::make_shared<BridgeSmbNative>()); }};

}  // namespace tavro
