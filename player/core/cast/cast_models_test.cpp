/*
 * Checks the cast value types, their stored form, the backend registry and the discovery merge.
 * The persistence tests start from one complete own-server session built on kitchen(), store it as
 * a map, then remove or change keys to see how incomplete records are read. The registry and merge
 * tests use ListedBackend, whose discovery run is public, so a test emits the run's signals
 * itself. Merged lists arrive only after a turn of the event loop, so that test has to spin the
 * loop before it looks at results.
 */
#include "player/core/cast/cast_models.h"

#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// Sets every field the JSON form writes except the model, which is why the expected text further
// down has "model":null.
CastDevice kitchen() {
    CastDevice device{QStringLiteral("uuid:1"), QStringLiteral("Kitchen"), CastProtocolKind::dlna};
    device.host = QStringLiteral("10.0.0.5");
    device.port = 49494;
    device.metadata.insert(QStringLiteral("nodeId"), QStringLiteral("n1"));
    return device;
}

PersistedCastSession ownServerSession() {
    PersistedCastSession session;
    session.device = kitchen();
    session.content = TavroCastContent{SourceId{QStringLiteral("acc:prof:srv")}, QStringLiteral("f1"),
                                       QStringLiteral("m1"), QStringLiteral("episode"), QStringLiteral("s1")};
    session.title = QStringLiteral("Pilot");
    session.position = 59'900'000us;
    session.routeKind = CastRouteKind::localBridge;
    // The 250 ms matter: the round trip compares savedAt exactly, so the stored time must keep its
    // milliseconds although the durations lose theirs.
    session.savedAt = QDateTime(QDate(2026, 12, 17), QTime(21, 30, 5, 250));
    session.duration = 2'700'999'999us;
    session.mediaUrl = QStringLiteral("http://10.0.0.2:8080/hls/s/index.m3u8");
    session.selectedSubtitleTrackId = QStringLiteral("3");
    return session;
}

TEST(CastDeviceJson, KeepsItsKeyOrderAndReadsEveryProtocolTextAsAKind) {
    const Json json = kitchen().toJson();
    // The comparison is on text, so moving a key in toJson() or leaving out the null model fails
    // here even when the values are unchanged.
    EXPECT_EQ(dumpJson(json),
              R"({"id":"uuid:1","name":"Kitchen","protocol":"dlna","model":null,"host":"10.0.0.5","port":49494,)"
              R"("metadata":{"nodeId":"n1"}})");
    const CastDevice back = CastDevice::fromJson(json);
    EXPECT_EQ(back.host, kitchen().host);
    EXPECT_EQ(back.port, 49494);
    EXPECT_EQ(back.metadata, kitchen().metadata);

    struct Row {
        const char* protocol;
        CastProtocolKind kind;
    };
    // A protocol text with no kind of its own, here "airplay", reads as Chromecast instead of
    // failing.
    for (const Row& row : {Row{"dlna", CastProtocolKind::dlna}, Row{"tavro", CastProtocolKind::tavro},
                           Row{"airplay", CastProtocolKind::chromecast}, Row{"chromecast", CastProtocolKind::chromecast}}) {
        // The record has no metadata, host or port; reading must accept that and give an empty
        // metadata map.
        const CastDevice device = CastDevice::fromJson(Json{{"id", "x"}, {"name", "X"}, {"protocol", row.protocol}});
        EXPECT_EQ(device.protocol, row.kind) << row.protocol;
        EXPECT_TRUE(device.metadata.isEmpty());
    }
    // Metadata written as other JSON comes back as text.
    const CastDevice odd = CastDevice::fromJson(
        Json{{"id", "x"}, {"metadata", Json{{"statusUnavailable", true}, {"count", 3}}}});
    // This record also lacks a name and a protocol, so neither may be required when reading.
    EXPECT_EQ(odd.metadata.value(QStringLiteral("statusUnavailable")), QStringLiteral("true"));
    EXPECT_EQ(odd.metadata.value(QStringLiteral("count")), QStringLiteral("3"));
    EXPECT_EQ(kitchen().toString(), QStringLiteral("CastDevice(id: uuid:1, name: Kitchen, protocol: dlna, model: null)"));
}

// Label and language take no part in equality, so renaming a track does not make it a different
// one, while a change of URL or of burn-in does.
TEST(CastSubtitleTrackEquality, IsIdUrlAndBurnIn) {
    const CastSubtitleTrack a{QStringLiteral("1"), QStringLiteral("u"), QStringLiteral("English"), QStringLiteral("en")};
    CastSubtitleTrack relabelled = a;
    relabelled.label = QStringLiteral("Anglais");
    relabelled.language = QStringLiteral("und");
    EXPECT_EQ(a, relabelled);
    CastSubtitleTrack burned = a;
    burned.burnIn = true;
    EXPECT_NE(a, burned);
    // copyWith() swaps the URL "u" for "v". The route code gives tracks their receiver URLs
    // through the same call, so a routed track with a new URL no longer equals the track it was
    // made from.
    EXPECT_NE(a, a.copyWith(QStringLiteral("v")));
}

TEST(PersistedCastSession, StoresTheMapInOrderWithWholeSecondsAndReadsItBack) {
    const PersistedCastSession session = ownServerSession();
    const Json map = session.toMap();
    std::vector<std::string> keys;
    // Items are visited in the map's own order, so the check below covers the order of the keys as
    // well as their presence.
    for (const auto& [key, value] : map.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"device", "contentKind", "sourceId", "mediaId", "mediaType", "fileId",
                                              "showId", "title", "positionSeconds", "routeKind", "savedAt", "mediaUrl",
                                              "durationSeconds", "selectedSubtitleTrackId"}));
    EXPECT_EQ(map["positionSeconds"], 59);
    EXPECT_EQ(map["durationSeconds"], 2700);
    EXPECT_EQ(map["routeKind"], "bridge");

    // No legacy source is needed because the map still holds its own sourceId.
    const PersistedCastSession back = PersistedCastSession::fromMap(map, std::nullopt);
    EXPECT_EQ(back.device.id, session.device.id);
    EXPECT_EQ(std::get<TavroCastContent>(back.content), std::get<TavroCastContent>(session.content));
    // The lost 0.9 s does not come back, so the expected value is 59 s and not session.position.
    EXPECT_EQ(back.position, 59s);
    EXPECT_EQ(back.savedAt, session.savedAt);
    EXPECT_EQ(back.routeKind, CastRouteKind::localBridge);
    EXPECT_EQ(back.selectedSubtitleTrackId, QStringLiteral("3"));

    // Only the content and the route kind differ from the own-server session, which exercises the
    // other content alternative and the "direct" route text.
    PersistedCastSession source = session;
    source.content = SourceCastContent{ItemRef{SourceId{QStringLiteral("jf:u:s")}, ItemKind::episode, QStringLiteral("e7")},
                                       std::nullopt};
    source.routeKind = CastRouteKind::directServer;
    const Json sourceMap = source.toMap();
    EXPECT_EQ(sourceMap["itemKind"], "episode");
    EXPECT_TRUE(sourceMap["versionId"].is_null());
    EXPECT_EQ(sourceMap["routeKind"], "direct");
    const auto read = PersistedCastSession::fromMap(sourceMap, std::nullopt);
    EXPECT_EQ(std::get<SourceCastContent>(read.content).item, std::get<SourceCastContent>(source.content).item);
}

TEST(PersistedCastSession, ReadsOlderRecordsAndExpiresAfterTwelveHours) {
    // Starting from a full map and erasing keys keeps each case down to the one thing that is
    // absent.
    Json map = ownServerSession().toMap();
    map.erase("mediaUrl");
    map.erase("durationSeconds");
    // An unknown route text is not an error; it reads as directServer.
    map["routeKind"] = "something else";
    const auto old = PersistedCastSession::fromMap(map, std::nullopt);
    EXPECT_EQ(old.mediaUrl, QString());
    EXPECT_EQ(old.duration, 0us);
    EXPECT_EQ(old.routeKind, CastRouteKind::directServer);

    // An own-server record without its source id takes the legacy one, else fails.
    map.erase("sourceId");
    EXPECT_EQ(std::get<TavroCastContent>(PersistedCastSession::fromMap(map, SourceId::legacyTavro()).content).sourceId,
              SourceId::legacyTavro());
    EXPECT_THROW(PersistedCastSession::fromMap(map, std::nullopt), std::runtime_error);

    const PersistedCastSession session = ownServerSession();
    // The limit itself still counts as valid: at 43,200,000 ms the session can be taken over, and
    // one millisecond later it has expired.
    EXPECT_FALSE(session.isExpired(session.savedAt.addSecs(12 * 3600)));
    EXPECT_TRUE(session.isExpired(session.savedAt.addSecs(12 * 3600).addMSecs(1)));
}

TEST(PersistentCastSessionStore, SavesLoadsClearsAndDeletesWhatItCannotRead) {
    auto box = Box::inMemory(PersistentCastSessionStore::boxName);
    // Stays empty for the whole test, so the store's getter offers no source id and the orphan
    // record below cannot be completed.
    std::optional<SourceId> legacy;
    PersistentCastSessionStore store(box, [&] { return legacy; });
    EXPECT_FALSE(store.load());
    store.save(ownServerSession());
    ASSERT_TRUE(store.load());
    EXPECT_EQ(store.load()->title, QStringLiteral("Pilot"));
    store.clear();
    EXPECT_FALSE(box->containsKey(PersistentCastSessionStore::key));

    // Without a sourceId and without a legacy one, fromMap() throws; load() has to turn that into
    // "no session" and not let it escape.
    Json orphan = ownServerSession().toMap();
    orphan.erase("sourceId");
    box->put(PersistentCastSessionStore::key, orphan);
    // load() must run before the key is checked, since loading is what removes the record.
    EXPECT_FALSE(store.load());
    EXPECT_FALSE(box->containsKey(PersistentCastSessionStore::key)) << "an unreadable record is deleted";
}

// A backend that finds only what a test emits on `run`. Each startDiscovery() call returns that
// same run, and the remaining operations complete at once without doing anything.
class ListedBackend final : public CastBackend {
public:
    std::shared_ptr<CastDiscoveryRun> run = std::make_shared<CastDiscoveryRun>();
    std::shared_ptr<CastDiscoveryRun> startDiscovery(CastCapabilities) override { return run; }
    void stopDiscovery() override {}
    QCoro::Task<void> connect(CastDevice) override { co_return; }
    QCoro::Task<void> disconnect() override { co_return; }
    QCoro::Task<void> loadMedia(CastMediaRequest) override { co_return; }
    QCoro::Task<void> play() override { co_return; }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> stop() override { co_return; }
    QCoro::Task<void> seek(std::chrono::microseconds) override { co_return; }
    QCoro::Task<void> selectSubtitle(std::optional<CastSubtitleTrack>) override { co_return; }
    QCoro::Task<std::optional<QString>> probeReceiverContentUrl(CastDevice) override { co_return std::nullopt; }
    std::optional<CastDevice> connectedDevice() const override { return std::nullopt; }
    void dispose() override {}
};

TEST(CastBackendRegistry, PeerTargetsNeedThePeerBackend) {
    auto lan = std::make_shared<ListedBackend>();
    // Captured by reference, so assigning it later changes what the registry sees without building
    // a new one. This works because the peer getter is called at lookup time.
    std::shared_ptr<CastBackend> peer;
    CastBackendRegistry registry(lan, [&] { return peer; });
    EXPECT_EQ(registry.forProtocol(CastProtocolKind::dlna), lan);
    EXPECT_EQ(registry.forProtocol(CastProtocolKind::chromecast), lan);
    // Caught by hand because the test checks the failure kind and the message, not just the
    // exception type.
    try {
        registry.forProtocol(CastProtocolKind::tavro);
        FAIL() << "no peer backend yet";
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.toString(), QStringLiteral("CastBackendException(CastFailureKind.unreachable): Remote control is not ready yet."));
    }
    peer = std::make_shared<ListedBackend>();
    EXPECT_EQ(registry.forProtocol(CastProtocolKind::tavro), peer);
}

TEST(MergeCastDiscovery, FlushesABurstOnceInBackendOrderAndEndsWhenAllEnd) {
    auto lan = std::make_shared<ListedBackend>();
    auto peer = std::make_shared<ListedBackend>();
    const CastDevice tv{QStringLiteral("tv"), QStringLiteral("TV"), CastProtocolKind::chromecast};
    const CastDevice den{QStringLiteral("den"), QStringLiteral("Den"), CastProtocolKind::tavro};
    // The result must stay in a variable: destroying a run emits cancelled(), after which the
    // sources stop delivering to it.
    auto merged = mergeCastDiscovery({lan, peer}, CastCapabilities::forCurrentPlatform());
    std::vector<QList<CastDevice>> seen;
    bool finished = false;
    QObject::connect(merged.get(), &CastDiscoveryRun::devicesChanged, [&](const QList<CastDevice>& d) { seen.push_back(d); });
    QObject::connect(merged.get(), &CastDiscoveryRun::finished, [&] { finished = true; });

    // The peer reports first, yet its device must come second, because the merged order follows
    // the backend list {lan, peer}.
    Q_EMIT peer->run->devicesChanged({den});
    // Replaced by the next LAN list before the flush, so no merged event ever shows the LAN side
    // as empty.
    Q_EMIT lan->run->devicesChanged({});
    Q_EMIT lan->run->devicesChanged({tv});
    EXPECT_TRUE(seen.empty()) << "flushed a loop turn later";
    test::spinUntil([&] { return !seen.empty(); }, 1s);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (QList<CastDevice>{tv, den}));

    Q_EMIT lan->run->finished();
    // The condition is never true, so the loop runs for the full 50 ms and a premature finished()
    // would have time to arrive.
    test::spinUntil([] { return false; }, 50ms);
    EXPECT_FALSE(finished);
    Q_EMIT peer->run->finished();
    EXPECT_TRUE(test::spinUntil([&] { return finished; }, 1s));

    // No backend: one empty list, then the end.
    auto none = mergeCastDiscovery({}, CastCapabilities::forCurrentPlatform());
    // The optional tells "no event yet" apart from "an empty list arrived". The slot is connected
    // after the merge call returns, so the list has to be delivered later than that call.
    std::optional<QList<CastDevice>> empty;
    QObject::connect(none.get(), &CastDiscoveryRun::devicesChanged, [&](const QList<CastDevice>& d) { empty = d; });
    EXPECT_TRUE(test::spinUntil([&] { return empty.has_value(); }, 1s));
    EXPECT_TRUE(empty->isEmpty());
}

}  // namespace
}  // namespace tavro
