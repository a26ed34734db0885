// tavro-peer-app: App's peer link without a window, for tests and by hand.
// The application's own services (the peer service over the real library,
// pairing, own-server accounts, node registration, the local streaming
// proxy) over a store in a folder of its own.
//
//   tavro-peer-app --store DIR --relay URL... [--relay-service ORIGIN]
//                  [--memory-keyring | --keyring-home DIR]
//
// --relay: the peer relays the host starts with (instead of the relay list);
// --relay-service: where pairing codes are resolved; --memory-keyring keeps
// the secrets (node identity, sign-ins, the group secret) in memory instead
// of the desktop's Secret Service; --keyring-home starts a gnome-keyring of
// its own with its files in DIR (run it under dbus-run-session, so that the
// keyring is this device's alone; "status" says the session bus's address).
//
// One JSON object on a line of its own answers each line of standard input
// (the library's log lines may come between):
//   status                    {"initialized", "relayConnected", "nodeId", "nodeAddr", "peers", "bus"}
//   pair-code CODE            {"ok", "sourceId"} or {"ok": false, "failure", "detail"}
//   pair-qr JSON              the same, for the text of a pairing QR code
//   registrations             {"<source id>": "idle" | "waiting" | "inFlight" | "succeeded" | "failed", ...}
//   stream-url FILE [hls]     {"url"}: the proxy's URL of a file of the first own
//                             server (of an HLS session with "hls")
//   lan on|off                {"lan": base URL or null}
//   heal                      {"heal": "healthy" | "same" | "new"}
// The backup:
//   drive-on                  {"account"}: backup turned on in Google Drive, signed in
//                             with a device code first (the Google client and its
//                             address from the environment, as the application has them)
// The device group and lending:
//   offer                     {"code", "qr"}: this device's pairing offer
//   join CODE|QR-JSON         {"ok"} or {"ok": false, "detail"}: joins another device's group
//   members                   {"active": [node ids], "members": [{"nodeId", "deviceName", "revoked"}]}
//   watch-set KEY [off]       {"ok"}: marks a sync key watched (or not) here
//   position KEY SECONDS DURATION  {"ok"}: a playback position of a sync key here
//   watch-get KEY             {"watched": bool or null, "position": seconds or null}
//   pin PATH TMDB_ID|none     {"key"}: pins the title group of a file of the local
//                             folders to a film (or to no match), as the user does
//   pin-get KEY               {"pinned": bool or null, "tmdbId": id or null}: the shared pin record
//   group PATH                {"groupKey", "tmdbId", "pinned"}: the match of the
//                             title group of a file of the local folders
//   add-folder PATH           {"sourceId"}: lends a local folder (scanned at once)
//   scan                      {"ok"}: scans the local folders again
//   borrowed                  {"borrowed": [{"accountId", "nodeId", "deviceName", "name"}]}
//   refresh                   {"ok"}: asks the lenders again, as a refresh of the borrowed sources does
//   playable ACCOUNT PATH     {"url"}: the proxy's URL of a file of a borrowed account
//   revoke NODE | leave       {"ok"}
//   play ACCOUNT PATH         {"location"}: opens the player screen (no picture, no
//                             sound) on a file of a file account, own or borrowed
//                             (ACCOUNT: a borrowed account or a source id)
//   open LOCATION             {"location"}: opens the player screen on a player
//                             location (one another device's LoadContent pushed)
//   open-loads on|off         {"ok"}: opens what other devices' LoadContent pushes
//                             itself, as the application does
//   player                    {"playing", "positionMs", "loading", "error"}, or
//                             {"playing": null} without a player screen
//   rc NODE|ADDR get-state|play|pause|load ITEM POSITION_MS
//                             {"answer": the variant's name, "title"}: a remote-control
//                             request to another device; this one's receiver answers
//                             other devices' requests, and an item they open prints
//                             "push {"open": location}"
// Casting to another device (this device's cast manager):
//   cast-connect NODE TITLE   {"ok"}: follows what another Tavro player plays
//   cast-file NODE SOURCE PATH   {"ok"} or {"error"}: casts a file of a files source
//   cast-item NODE SOURCE MEDIA FILE  {"ok"} or {"error"}: casts a film of an own
//                             server (SOURCE: its source id; MEDIA, FILE: its ids)
//   cast-restore              {"restored"}: takes over the cast kept from the last run,
//                             as the application does at start-up
//   cast-state                {"session": null | {"connection", "playback", "syncing",
//                             "title", "positionMs", "durationMs"}}
//   cast play|pause|stop|seek SECONDS  {"ok"}
//   quit                      ends it
// Changes of the group and of the borrowed accounts print lines of their own,
// "push " and a JSON object. Standard output carries nothing else: log lines,
// the library's too, go to standard error.
#include "player/core/backup/backup_controller.h"
#include "player/core/p2p/local_proxy_service.h"
#include "player/core/p2p/native_p2p_service.h"
#include "player/core/p2p/node_registrations.h"
#include "player/core/p2p/p2p_pairing_service.h"
#include "player/core/p2p/peer_services.h"
#include "player/core/cast/cast_session.h"
#include "player/core/remote/remote_control.h"
#include "player/core/remote/remote_target.h"
#include "player/core/peer_sync/peer_sync_records.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/files/files_accounts.h"
#include "player/core/sources/files/files_media_source.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/files/match/file_matcher.h"
#include "player/core/sources/files/peer_files_sources.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/tavro/tavro_saver.h"
#include "player/core/sources/tavro_credentials.h"
#include "player/core/storage/app_store.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/native_client/native_core.h"
#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/files_queries.h"
#include "player/domain/source_navigation.h"
#include "player/presentation/app/app_services.h"
#include "player/presentation/screens/player/route/source_player_params.h"
#include "player/presentation/screens/player/screen/player_screen_state.h"
#include "player/presentation/startup/service_wiring.h"
#include "tests/support/device_code_sign_in.h"
#include "tests/support/keyring_session.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <unistd.h>

namespace tavro {
namespace {

ProviderContainer* g_container = nullptr;
ProviderContainer*& containerSlot() { return g_container; }

// Where answers and push lines go: the standard output the tool was started
// with, which nothing else writes to (see main).
int g_answers = STDOUT_FILENO;

// One line, whole, in as few writes as the pipe takes; only the main thread
// writes lines, so no other line lands inside one.
void writeLine(const std::string& line) {
    const std::string out = line + '\n';
    for (std::size_t done = 0; done < out.size();) {
        const ssize_t wrote = ::write(g_answers, out.data() + done, out.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += std::size_t(wrote);
    }
}

void answer(const Json& value) { writeLine(value.dump()); }

Json text(const std::optional<QString>& value) { return value ? Json(value->toStdString()) : Json(nullptr); }

const char* registrationWord(const RegistrationStatus& status) {
    if (std::holds_alternative<RegistrationIdle>(status)) return "idle";
    if (std::holds_alternative<RegistrationWaiting>(status)) return "waiting";
    if (std::holds_alternative<RegistrationInFlight>(status)) return "inFlight";
    if (std::holds_alternative<RegistrationSucceeded>(status)) return "succeeded";
    return "failed";
}

const char* failureWord(PairingFailureKind kind) {
    static const char* words[] = {"serviceUnavailable", "cannotConnect", "invalidServerAddress", "invalidQrServerAddress",
                                  "missingTokens",      "invalidCode",   "tooManyAttempts",      "serverOffline",
                                  "timedOut",           "other"};
    return words[static_cast<int>(kind)];
}

const char* healWord(ProxyHeal heal) {
    switch (heal) {
    case ProxyHeal::healthy: return "healthy";
    case ProxyHeal::reboundSamePort: return "same";
    case ProxyHeal::reboundNewPort: return "new";
    }
    return "healthy";
}

class PeerApp {
public:
    explicit PeerApp(ProviderContainer& container) : container_(container) {
        registrations_ = container_.listen(nodeRegistrationsProvider, [](const auto&, const auto&) {});
    }

    QCoro::Task<void> run(QByteArray line) {
        const qsizetype space = line.indexOf(' ');
        const QByteArray verb = space < 0 ? line : line.left(space);
        const QString rest = space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1)).trimmed();
        try {
            if (verb == "status") {
                answer(status());
            } else if (verb == "pair-code") {
                auto pairing = container_.read(pairingServiceProvider);
                answer(co_await saved(co_await pairing->pairWithClaimCodeOnly(rest, QStringLiteral("Peer app"), {})));
            } else if (verb == "pair-qr") {
                const std::optional<QrPairingData> qr = QrPairingData::tryParse(rest);
                if (!qr) {
                    answer(Json{{"ok", false}, {"failure", "not a pairing code"}});
                    co_return;
                }
                auto pairing = container_.read(pairingServiceProvider);
                answer(co_await saved(co_await pairing->pairWithQrData(QStringLiteral("Peer app"), {}, *qr)));
            } else if (verb == "registrations") {
                Json out = Json::object();
                for (const auto& [id, status] : container_.read(nodeRegistrationsProvider))
                    out[id.value.toStdString()] = registrationWord(status);
                answer(out);
            } else if (verb == "stream-url") {
                answer(co_await streamUrl(rest.section(u' ', 0, 0), rest.section(u' ', 1, 1) == u"hls"));
            } else if (verb == "lan") {
                auto proxy = container_.read(localProxyServiceProvider);
                co_await proxy->setLanAccess(rest == u"on");
                answer(Json{{"lan", text(proxy->lanBaseUrl())}});
            } else if (verb == "heal") {
                auto proxy = container_.read(localProxyServiceProvider);
                answer(Json{{"heal", healWord(co_await proxy->healListener())}});
            } else if (verb == "drive-on") {
                answer(co_await driveOn());
            } else if (co_await group(verb, rest)) {
            } else if (co_await cast(verb, rest)) {
            } else {
                answer(Json{{"error", "unknown command " + verb.toStdString()}});
            }
        } catch (...) {
            answer(Json{{"error", describeException(std::current_exception()).toStdString()}});
        }
    }

    // Starts the peer sync, then the lending host and the client of
    // borrowed folders, as the application does; their changes are printed.
    // Items other devices open here: where the application would navigate.
    // With "open-loads on" they are also opened, as the application's
    // router opens them.
    void followLoadContent() {
        auto controller = container_.read(remoteTargetControllerProvider);
        ProviderContainer* container = &container_;
        QObject::connect(controller.get(), &RemoteTargetController::loadContent, controller.get(),
                         [this, container](const LoadContentIntent& intent) {
                             const LoadContentNavigator navigate = container->read(loadContentNavigatorProvider);
                             spawnGuarded(QStringLiteral("peer app load content"),
                                          navigate(intent, [this](const QString& location) {
                                              push(Json{{"open", location.toStdString()}});
                                              if (openLoads_) openLocation(location);
                                          }, 1280));
                         });
    }

    QCoro::Task<void> startSharing() {
        auto sync = container_.read(peerSyncServiceProvider);
        QObject::connect(sync.get(), &PeerSyncService::stateChanged, sync.get(), [] { push(Json{{"state", "changed"}}); });
        QObject::connect(sync.get(), &PeerSyncService::peerPaired, sync.get(),
                         [](const PeerMember& member) { push(Json{{"paired", member.nodeId.toStdString()}}); });
        QObject::connect(sync.get(), &PeerSyncService::leftGroup, sync.get(), [] { push(Json{{"left", true}}); });
        bool synced = false;
        try {
            co_await sync->start();
            synced = true;
        } catch (...) {
            std::fprintf(stderr, "peer sync failed to start: %s\n",
                         describeException(std::current_exception()).toUtf8().constData());
        }
        container_.read(peerFilesHostProvider)->start();
        if (!synced) co_return;
        client_ = container_.read(peerFilesClientProvider);
        QObject::connect(client_.get(), &PeerFilesClient::accountsChanged, client_.get(),
                         [this] { push(Json{{"borrowed", borrowed()}}); });
        client_->start();
    }

private:
    static void push(const Json& value) { writeLine("push " + value.dump()); }

    Json borrowed() const {
        Json list = Json::array();
        if (!client_) return list;
        for (const PeerSharedAccount& shared : client_->accounts())
            list.push_back(Json{{"accountId", shared.localAccountId().toStdString()},
                                {"nodeId", shared.nodeId.toStdString()},
                                {"deviceName", shared.deviceName.toStdString()},
                                {"name", shared.account.name.toStdString()}});
        return list;
    }

    // This device's backup turned on in Google Drive, signed in with a device
    // code first (the build's Google client comes from the environment).
    QCoro::Task<Json> driveOn() {
        auto controller = container_.read(backupControllerProvider);
        auto auth = std::dynamic_pointer_cast<GoogleTokenAuth>(controller->google());
        if (!auth) co_return Json{{"error", "no Google sign-in on this device"}};
        const QString email = co_await test::signInWithDeviceCode(auth);
        co_await controller->ready();
        co_await controller->enableCloud(BackupStoreKind::gdrive);
        co_return Json{{"account", email.toStdString()}};
    }

    // The group and lending commands; false for any other verb.
    QCoro::Task<bool> group(QByteArray verb, QString rest) {
        auto sync = container_.read(peerSyncServiceProvider);
        if (verb == "offer") {
            const ActivePairingOffer offer = co_await sync->startPairingOffer();
            answer(Json{{"code", offer.code.toStdString()}, {"qr", offer.qrPayload.toStdString()}});
        } else if (verb == "join") {
            try {
                if (rest.startsWith(u'{'))
                    co_await sync->pairWithQr(rest);
                else
                    co_await sync->pairWithCode(rest);
                answer(Json{{"ok", true}});
            } catch (...) {
                answer(Json{{"ok", false}, {"detail", describeException(std::current_exception()).toStdString()}});
            }
        } else if (verb == "members") {
            Json active = Json::array();
            for (const QString& id : sync->activeMemberIds()) active.push_back(id.toStdString());
            Json members = Json::array();
            for (const auto& [id, member] : container_.read(peerSyncStoreProvider)->members())
                members.push_back(Json{{"nodeId", member.nodeId.toStdString()},
                                       {"deviceName", member.deviceName.toStdString()},
                                       {"revoked", member.revoked}});
            answer(Json{{"active", active}, {"members", members}});
        } else if (verb == "watch-set") {
            const QString key = rest.section(u' ', 0, 0);
            auto store = container_.read(peerSyncStoreProvider);
            co_await store->setWatched(key, rest.section(u' ', 1, 1) != u"off", QDateTime::currentMSecsSinceEpoch());
            sync->notifyLocalMutation();
            answer(Json{{"ok", true}});
        } else if (verb == "position") {
            auto store = container_.read(peerSyncStoreProvider);
            co_await store->recordProgress(rest.section(u' ', 0, 0), rest.section(u' ', 2, 2).toInt(),
                                           QDateTime::currentMSecsSinceEpoch(), rest.section(u' ', 1, 1).toInt(), 0.9);
            sync->notifyLocalMutation();
            answer(Json{{"ok", true}});
        } else if (verb == "pin") {
            answer(co_await pin(rest.section(u' ', 0, -2), rest.section(u' ', -1)));
        } else if (verb == "pin-get") {
            const std::map<QString, PeerPinRecord> pins = container_.read(peerSyncStoreProvider)->allPinRecords();
            const auto found = pins.find(rest);
            const std::optional<qint64> tmdbId = found == pins.end() ? std::nullopt : found->second.tmdbId;
            answer(Json{{"pinned", found == pins.end() ? Json(nullptr) : Json(found->second.pinned)},
                        {"tmdbId", tmdbId ? Json(*tmdbId) : Json(nullptr)}});
        } else if (verb == "group") {
            const std::optional<FileMatcher::Group> group = localGroupOf(rest);
            const GroupMatch* match = group ? localFiles()->index()->group(group->key) : nullptr;
            answer(Json{{"groupKey", group ? Json(group->key.toStdString()) : Json(nullptr)},
                        {"tmdbId", match && match->tmdbId ? Json(*match->tmdbId) : Json(nullptr)},
                        {"pinned", match ? Json(match->pinned) : Json(nullptr)}});
        } else if (verb == "watch-get") {
            const std::optional<PeerWatchRecord> record = container_.read(peerSyncStoreProvider)->watchRecord(rest);
            const std::optional<int> position = record ? record->positionSeconds : std::nullopt;
            answer(Json{{"watched", record ? Json(record->watched) : Json(nullptr)},
                        {"position", position ? Json(*position) : Json(nullptr)}});
        } else if (verb == "add-folder") {
            auto accounts = container_.read(filesAccountsProvider);
            const SourceId id =
                co_await accounts->addLocalRoot(QStringLiteral("Folders"), FilesLibraryKind::movies, rest);
            co_await container_.notifier(filesScanProvider(id))->rescan();
            answer(Json{{"sourceId", id.value.toStdString()}});
        } else if (verb == "scan") {
            const std::optional<SourceId> id = localSourceId();
            if (id) co_await container_.notifier(filesScanProvider(*id))->rescan();
            answer(Json{{"ok", id.has_value()}});
        } else if (verb == "borrowed") {
            answer(Json{{"borrowed", borrowed()}});
        } else if (verb == "refresh") {
            QList<SourceId> lent;
            for (const Source& source : container_.read(lentFilesSourcesProvider)) lent << source.id();
            co_await refreshPeerFilesSources(container_, lent);
            answer(Json{{"ok", true}});
        } else if (verb == "playable") {
            const QString account = rest.section(u' ', 0, 0);
            const QString path = rest.section(u' ', 1);
            auto media = std::dynamic_pointer_cast<FilesMediaSource>(
                container_.read(mediaSourceProvider(SourceId::of(account, QStringLiteral("owner"), account))));
            if (!media) {
                answer(Json{{"error", "no borrowed source " + account.toStdString()}});
            } else {
                auto backend = media->backend();
                const PlayableFile file = co_await backend->playable(path);
                answer(Json{{"url", file.url.toStdString()}});
            }
        } else if (verb == "play") {
            answer(co_await play(rest.section(u' ', 0, 0), rest.section(u' ', 1)));
        } else if (verb == "open") {
            answer(openLocation(rest));
        } else if (verb == "open-loads") {
            openLoads_ = rest == u"on";
            answer(Json{{"ok", true}});
        } else if (verb == "player") {
            answer(screen_ ? Json{{"playing", screen_->player() && screen_->player()->isPlaying()},
                                  {"positionMs", screen_->player() ? screen_->player()->positionMs() : 0},
                                  {"loading", screen_->isLoading() ? screen_->loadingText().toStdString() : std::string()},
                                  {"error", screen_->errorText().toStdString()}}
                           : Json{{"playing", nullptr}});
        } else if (verb == "rc") {
            answer(co_await remoteControl(rest.section(u' ', 0, 0), rest.section(u' ', 1)));
        } else if (verb == "revoke") {
            co_await sync->revokePeer(rest);
            answer(Json{{"ok", true}});
        } else if (verb == "leave") {
            co_await sync->leaveGroup();
            answer(Json{{"ok", true}});
        } else {
            co_return false;
        }
        co_return true;
    }

    // The owner profile's source of the local folders.
    std::optional<SourceId> localSourceId() {
        const AsyncValue<SourceSnapshot> records = container_.read(sourceRecordsProvider);
        const SourceSnapshot* snapshot = records.valueOrNull();
        const std::optional<SourceAccountRecord> record =
            snapshot ? snapshot->recordOf(kLocalFilesAccountId) : std::nullopt;
        if (record)
            for (const Source& source : record->sources())
                if (source.profile.isOwner) return source.id();
        return std::nullopt;
    }
    std::shared_ptr<FilesMediaSource> localFiles() {
        const std::optional<SourceId> id = localSourceId();
        return id ? std::dynamic_pointer_cast<FilesMediaSource>(container_.read(mediaSourceProvider(*id))) : nullptr;
    }

    // The title group of the local folders that has the file at `path`.
    std::optional<FileMatcher::Group> localGroupOf(const QString& path) {
        const std::shared_ptr<FilesMediaSource> media = localFiles();
        if (!media) return std::nullopt;
        const std::shared_ptr<FileLibraryIndex> index = media->index();
        for (FileMatcher::Group& group : media->matcher()->groups())
            for (const IndexedFile& file : group.files)
                if (const LibraryRoot* root = index->root(file.rootId); root && filesBackendPath(*root, file.path) == path)
                    return std::move(group);
        return std::nullopt;
    }

    QCoro::Task<Json> pin(QString path, QString tmdb) {
        const std::optional<FileMatcher::Group> group = localGroupOf(path);
        if (!group) co_return Json{{"error", "no title group has " + path.toStdString()}};
        const std::optional<qint64> tmdbId = tmdb == u"none" ? std::nullopt : std::optional<qint64>(tmdb.toLongLong());
        const std::shared_ptr<FileMatcher> matcher = localFiles()->matcher();
        co_await matcher->pin(group->key, group->isShow, tmdbId);
        co_return Json{{"key", peerPinKey(group->key, group->isShow).toStdString()}};
    }

    // The item of the source that has the file as a version, as the user finds
    // it: a film of a library, or a file in the folders view (a file of no
    // title, or of a group pinned to no match).
    static QCoro::Task<std::optional<ItemDetail>> itemWithVersion(std::shared_ptr<FilesMediaSource> media,
                                                                  QString fileKey) {
        std::vector<ItemSummary> pending;
        for (const Library& library : co_await media->libraries())
            for (ItemSummary& summary : (co_await media->browse(library.ref, BrowseQuery{})).items)
                pending.push_back(std::move(summary));
        while (!pending.empty()) {
            const ItemSummary summary = std::move(pending.back());
            pending.pop_back();
            if (summary.ref.kind == ItemKind::folder) {
                for (ItemSummary& child : (co_await media->children(summary.ref)).items)
                    pending.push_back(std::move(child));
                continue;
            }
            ItemDetail detail = co_await media->item(summary.ref);
            for (const MediaVersion& version : detail.versions)
                if (version.id == fileKey) co_return detail;
        }
        co_return std::nullopt;
    }

    // The cast commands; false for any other verb.
    QCoro::Task<bool> cast(QByteArray verb, QString rest) {
        if (verb == "cast-state") {
            answer(Json{{"session", castSession()}});
            co_return true;
        }
        if (verb != "cast-connect" && verb != "cast-file" && verb != "cast-item" && verb != "cast-restore" &&
            verb != "cast")
            co_return false;
        std::shared_ptr<CastSessionManager> manager = co_await container_.future(castSessionManagerProvider);
        if (verb == "cast-restore") {
            answer(Json{{"restored", co_await manager->restoreSession()}});
            co_return true;
        }
        if (verb == "cast") {
            const QString command = rest.section(u' ', 0, 0);
            if (command == u"play") co_await manager->play();
            else if (command == u"pause") co_await manager->pause();
            else if (command == u"stop") co_await manager->stopCast();
            else if (command == u"seek") co_await manager->seek(std::chrono::seconds(rest.section(u' ', 1, 1).toInt()));
            else {
                answer(Json{{"error", "unknown cast command " + command.toStdString()}});
                co_return true;
            }
            answer(Json{{"ok", true}});
            co_return true;
        }
        const QString node = rest.section(u' ', 0, 0);
        CastDevice device{node, QStringLiteral("Peer ") + node.left(6), CastProtocolKind::tavro};
        device.metadata.insert(QStringLiteral("nodeId"), node);
        if (verb == "cast-connect") {
            device.metadata.insert(QStringLiteral("nowPlayingTitle"), rest.section(u' ', 1));
            co_await manager->connectTo(device);
        } else if (verb == "cast-item") {
            CastLaunchRequest request;
            request.content = TavroCastContent{SourceId{rest.section(u' ', 1, 1)}, rest.section(u' ', 3, 3),
                                               rest.section(u' ', 2, 2), QStringLiteral("movie"), std::nullopt};
            request.title = QStringLiteral("film");
            co_await manager->startCast(device, request);
        } else {
            const QString account = rest.section(u' ', 1, 1);
            const std::optional<ItemRef> item = co_await itemOfFile(account, rest.section(u' ', 2));
            if (!item) {
                answer(Json{{"error", "not indexed"}});
                co_return true;
            }
            CastLaunchRequest request;
            request.content = SourceCastContent{*item, std::nullopt};
            request.title = QStringLiteral("film");
            co_await manager->startCast(device, request);
        }
        answer(Json{{"ok", true}});
        co_return true;
    }

    Json castSession() const {
        const std::optional<CastSession>& session = container_.read(castSessionProvider);
        if (!session) return Json(nullptr);
        static const char* const connections[] = {"connecting", "connected", "lost"};
        static const char* const playbacks[] = {"idle", "buffering", "playing", "paused"};
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        Json out{{"connection", connections[int(session->connectionState)]},
                 {"playback", playbacks[int(session->playbackState)]},
                 {"syncing", session->isSyncing}};
        if (session->mediaInfo) {
            out["title"] = session->mediaInfo->nowPlayingTitle.toStdString();
            out["durationMs"] = duration_cast<milliseconds>(session->mediaInfo->duration).count();
            out["positionMs"] = session->mediaInfo->position
                                    ? Json(duration_cast<milliseconds>(*session->mediaInfo->position).count())
                                    : Json(nullptr);
        }
        return out;
    }

    // A borrowed account's source, or a source id as given (the own folders').
    static SourceId filesSourceId(const QString& account) {
        return account.contains(u':') ? SourceId{account} : SourceId::of(account, QStringLiteral("owner"), account);
    }

    // The item of a file account's libraries that has the file at `path` as
    // a version, with the file's key.
    QCoro::Task<std::optional<ItemRef>> itemOfFile(QString account, QString path) {
        const std::optional<std::pair<ItemDetail, QString>> found = co_await fileItem(account, path);
        if (!found) co_return std::nullopt;
        co_return found->first.summary.ref;
    }

    QCoro::Task<std::optional<std::pair<ItemDetail, QString>>> fileItem(QString account, QString path) {
        const SourceId sourceId = filesSourceId(account);
        auto media = std::dynamic_pointer_cast<FilesMediaSource>(container_.read(mediaSourceProvider(sourceId)));
        if (!media) co_return std::nullopt;
        const std::shared_ptr<FileLibraryIndex> index = media->index();
        for (const IndexedFile& file : *index->files()) {
            const LibraryRoot* root = index->root(file.rootId);
            if (!root || filesBackendPath(*root, file.path) != path) continue;
            const std::optional<ItemDetail> found = co_await itemWithVersion(media, file.key);
            if (!found) co_return std::nullopt;
            co_return std::make_pair(*found, file.key);
        }
        co_return std::nullopt;
    }

    // The player screen on the file at `path` of the account's files source:
    // the item of the source's libraries that has the file as a version.
    QCoro::Task<Json> play(QString account, QString path) {
        const SourceId sourceId = filesSourceId(account);
        if (!std::dynamic_pointer_cast<FilesMediaSource>(container_.read(mediaSourceProvider(sourceId))))
            co_return Json{{"error", "no files source " + account.toStdString()}};
        const std::optional<std::pair<ItemDetail, QString>> found = co_await fileItem(account, path);
        if (!found) co_return Json{{"error", "no indexed item has " + path.toStdString()}};
        co_return openLocation(sourcePlayerLocation(found->first.summary.ref, found->second, found->first.summary.title));
    }

    // The player screen on a player location, as the application's router opens it.
    Json openLocation(const QString& location) {
        const std::optional<SourcePlayerParams> params = SourcePlayerParams::fromLocation(location);
        std::shared_ptr<PlaybackSession> session = params ? sourcePlayerSession(container_, *params) : nullptr;
        if (!session) return Json{{"error", "no playback for " + location.toStdString()}};
        screen_.reset();
        screen_ = std::make_shared<PlayerScreenState>(container_, params->screenParams(session));
        screen_->start();
        return Json{{"location", location.toStdString()}};
    }

    QCoro::Task<Json> remoteControl(QString node, QString command) {
        BridgeRemoteControlRequest request;
        // "load ITEM POSITION_MS": open an item of the own server both know.
        if (command.startsWith(u"load ")) {
            BridgeLoadContentRequest load;
            load.mediaItemId = command.section(u' ', 1, 1);
            load.positionMs = command.section(u' ', 2, 2).toULongLong();
            load.autoplay = true;
            request = BridgeRemoteControlRequest::LoadContent{load};
        } else if (command == u"play")
            request = BridgeRemoteControlRequest::Play{};
        else if (command == u"pause")
            request = BridgeRemoteControlRequest::Pause{};
        else
            request = BridgeRemoteControlRequest::GetState{};
        std::shared_ptr<P2pService> p2p = container_.read(p2pServiceProvider);
        co_await p2p->initialize();
        std::shared_ptr<P2pHostPort> host = p2p->host();
        if (!host) co_return Json{{"error", "no peer host"}};
        // An endpoint address is dialled first, then asked by its node id.
        if (node.startsWith(u'{')) {
            co_await p2p->dial(node);
            node = QString::fromStdString(parseJson(node.toStdString()).value("id", std::string()));
        }
        const BridgeRemoteControlResponse response = co_await host->sendRemoteControlRequest(node, request);
        static const char* const names[] = {"Welcome", "State", "Accepted", "NotAuthorized", "NotPlaying", "Unsupported", "Error"};
        Json out{{"answer", names[response.value.index()]}};
        if (const auto* state = response.as<BridgeRemoteControlResponse::State>()) out["title"] = state->value.title.toStdString();
        co_return out;
    }

    Json status() {
        const P2pStatus s = container_.read(p2pServiceProvider)->status();
        return Json{{"initialized", s.initialized}, {"relayConnected", s.relayConnected}, {"nodeId", text(s.nodeId)},
                    {"nodeAddr", text(s.nodeAddr)}, {"peers", s.connectedPeerCount},
                    {"bus", qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").toStdString()}};
    }

    // A paired server is saved as an own-server account.
    QCoro::Task<Json> saved(PairingResult result) {
        if (!result.success || !result.credentials) {
            Json failure{{"ok", false}};
            if (result.failure) {
                failure["failure"] = failureWord(result.failure->kind);
                failure["detail"] = text(result.failure->detail);
            }
            co_return failure;
        }
        TavroCredentials signIn;
        signIn.accessToken = result.credentials->accessToken;
        signIn.mediaToken = result.credentials->mediaToken;
        signIn.deviceToken = result.credentials->deviceToken;
        signIn.nodeAddr = result.credentials->nodeAddr;
        const SourceId id = co_await saveTavroServer(container_, signIn, std::nullopt);
        co_return Json{{"ok", true}, {"sourceId", id.value.toStdString()}};
    }

    // The proxy's URL of a file (or an HLS session) of the first own server.
    QCoro::Task<Json> streamUrl(QString name, bool hls) {
        const SourceSnapshot snapshot = co_await container_.future(sourceRecordsProvider);
        for (const SourceAccountRecord& record : snapshot.records) {
            if (record.account().kind != SourceKind::tavro) continue;
            const std::optional<TavroCredentials> signIn =
                co_await readTavroCredentials(container_.read(sourceSecretsProvider), record.account());
            if (!signIn || !signIn->nodeAddr) continue;
            auto proxy = container_.read(localProxyServiceProvider);
            const QString target = record.account().id;
            co_await proxy->start(this, target, *signIn->nodeAddr, signIn->accessToken);
            co_return Json{{"url", (hls ? proxy->buildHlsUrl(name, target) : proxy->buildDirectStreamUrl(name, target))
                                       .toStdString()}};
        }
        co_return Json{{"error", "no own server reached over the peer link"}};
    }

    ProviderContainer& container_;
    ProviderSubscription<std::map<SourceId, RegistrationStatus>> registrations_;
    std::shared_ptr<PeerFilesClient> client_;
    std::shared_ptr<PlayerScreenState> screen_;
    bool openLoads_ = false;
};

}  // namespace
}  // namespace tavro

int main(int argc, char** argv) {
    using namespace tavro;
    // Standard output is the answers' own. The library logs to standard
    // output from its threads, a record in several writes that can fall in
    // the middle of an answer line and hide it from the caller; its records,
    // like every other log line, go to standard error.
    g_answers = ::dup(STDOUT_FILENO);
    if (g_answers < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "tavro-peer-app: standard output cannot be set aside for the answers\n");
        return 1;
    }
    // The player screen needs the GUI application; it shows no window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("App's peer link without a window."));
    parser.addHelpOption();
    const QCommandLineOption store(QStringLiteral("store"), QStringLiteral("The folder of the store."),
                                   QStringLiteral("dir"));
    const QCommandLineOption relay(QStringLiteral("relay"), QStringLiteral("A peer relay (repeatable)."),
                                   QStringLiteral("url"));
    const QCommandLineOption relayService(QStringLiteral("relay-service"),
                                          QStringLiteral("Where pairing codes are resolved."), QStringLiteral("origin"));
    const QCommandLineOption memoryKeyring(QStringLiteral("memory-keyring"),
                                           QStringLiteral("Secrets in memory instead of the Secret Service."));
    const QCommandLineOption keyringHome(QStringLiteral("keyring-home"),
                                         QStringLiteral("A gnome-keyring of its own, its files in this folder."),
                                         QStringLiteral("dir"));
    parser.addOptions({store, relay, relayService, memoryKeyring, keyringHome});
    parser.process(app);
    if (!parser.isSet(store) || !parser.isSet(relay)) {
        std::fprintf(stderr, "tavro-peer-app: --store and --relay are needed\n");
        return 2;
    }
    std::optional<test::PrivateKeyring> keyring;
    if (parser.isSet(keyringHome)) {
        QDir().mkpath(parser.value(keyringHome));
        keyring.emplace(QDir(parser.value(keyringHome)).absolutePath());
        if (auto failure = keyring->start()) {
            std::fprintf(stderr, "tavro-peer-app: %s\n", qPrintable(*failure));
            return 1;
        }
    }
    const QString root = parser.value(store);
    setAppStoreLocations(AppStoreLocations{[root] { return root; }, [] { return std::optional<QString>(); }});
    if (parser.isSet(memoryKeyring)) NativeAuthStorage::installProcessStorage(std::make_shared<InMemorySecureStorage>());
    std::shared_ptr<NativeP2pKeystore> memoryKeystore;
    if (parser.isSet(memoryKeyring))
        memoryKeystore = std::make_shared<NativeP2pKeystore>(std::make_shared<InMemorySecureStorage>());

    // The first override of a provider is the one that counts: these go
    // before the application's own.
    std::vector<Override> overrides;
    const QStringList relays = parser.values(relay);
    overrides.push_back(nativeP2pServiceDepsProvider.overrideWith([relays, memoryKeystore](Ref) {
        NativeP2pServiceDeps deps;
        deps.resolveRelays = [relays]() -> QCoro::Task<RelayListResult> { co_return RelayListResult{relays}; };
        if (memoryKeystore) deps.identity = std::make_shared<NodeIdentityLoader>([memoryKeystore] { return memoryKeystore; });
        return deps;
    }));
    // The player screen's engine plays without sound (and, as always here,
    // without a picture).
    overrides.push_back(playbackPlayerFactoryProvider.overrideWithValue(PlayerFactory([](PlayerConfiguration configuration) {
        VideoPlayerPtr player = enginePlayerFactory()(std::move(configuration));
        spawnGuarded(QStringLiteral("silent engine"), player->setProperty(QStringLiteral("ao"), QStringLiteral("null")));
        return player;
    })));
    if (parser.isSet(relayService)) {
        const QString origin = parser.value(relayService);
        overrides.push_back(pairingServiceProvider.overrideWith([origin](Ref ref) -> std::shared_ptr<PairingService> {
            return std::make_shared<P2pPairingService>(ref.read(p2pServiceProvider),
                                                       [origin] { return std::make_unique<RelayApiClient>(origin); });
        }));
    }
    bool ready = false;
    spawnGuarded(QStringLiteral("peer app start"), [&ready]() -> QCoro::Task<void> {
        co_await NativeCore::instance().init();
        co_await initAppStore();
        ready = true;
    });
    while (!ready) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The file library's boxes, as start-up opens them, before the services
    // that find them open.
    try {
        openFilesLibraryBoxes(appBoxStore());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavro-peer-app: the file library is not open: %s\n", error.what());
    }
    for (Override& o : applicationServices(&containerSlot)) overrides.push_back(std::move(o));
    ProviderContainer container(overrides);
    g_container = &container;
    PeerApp peer(container);
    peer.followLoadContent();
    spawnGuarded(QStringLiteral("peer app sharing"), peer.startSharing());
    // Other devices' remote-control requests, answered as the application does.
    std::shared_ptr<RemoteControlReceiver> receiver = attachRemoteControlReceiver(container, &app);

    // One command at a time, in the order given.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    std::deque<QByteArray> queue;
    bool busy = false;
    std::function<void()> next = [&] {
        if (busy || queue.empty()) return;
        QByteArray line = queue.front();
        queue.pop_front();
        if (line == "quit") {
            QCoreApplication::quit();
            return;
        }
        busy = true;
        spawnGuarded(QStringLiteral("peer app command"), [&peer, &busy, &next, line]() -> QCoro::Task<void> {
            co_await peer.run(line);
            busy = false;
            QMetaObject::invokeMethod(qApp, [&next] { next(); }, Qt::QueuedConnection);
        });
    };
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // A signal that interrupts the read is no end of input.
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (got <= 0) {
            input.setEnabled(false);
            queue.push_back("quit");
        } else {
            pending.append(buffer, int(got));
        }
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (!command.isEmpty()) queue.push_back(command);
        }
        next();
    });
    const int code = app.exec();
    if (auto p2p = container.read(p2pServiceProvider)) p2p->dispose();
    g_container = nullptr;
    return code;
}
