#include "player/core/backup/cloud/cloudkit_backend.h"

#include "player/core/backup/backup_failure.h"
#include "player/core/backup/backup_test_support.h"
#include "player/core/backup/cloud/cloud_slot_transport.h"
#include "player/foundation/async/fake_clock.h"
#include "player/runner/platform/linux/cloudkit_plugin.h"
#include "tests/fakes/fake_channel_host.h"
#include "tests/fakes/fake_cloud_database.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace tavro;
using test::relayFailure;
using test::runTask;

namespace {

ChannelValue::Map cloudArgs(std::initializer_list<std::pair<const char*, ChannelValue>> entries) {
    ChannelValue::Map map;
    for (const auto& [k, v] : entries) map.emplace_back(ChannelValue(QString::fromLatin1(k)), v);
    return map;
}

std::shared_ptr<BackupMetaStore> memoryMeta() {
    return std::make_shared<BackupMetaStore>(std::make_shared<InMemoryBackupMetaStorage>());
}

QStringList methodsCalled(const test::FakeChannelHost& host) {
    QStringList methods;
    for (const auto& call : host.calls(CloudKitBackend::channelName)) methods << call.method;
    return methods;
}

BackupPayload payloadWith(QList<BackupRecordPtr> records) {
    BackupPayload payload;
    payload.deviceName = QStringLiteral("Desk");
    payload.platform = QStringLiteral("linux");
    payload.createdAt = 1'700'000'000'000;
    payload.records = std::move(records);
    return payload;
}

BackupRecordPtr setting(const QString& key, const QString& value) {
    return std::make_shared<SettingBackupRecord>(QStringLiteral("setting:") + key, 1'700'000'000'000, false, key,
                                                 value);
}

// App's end scripted by a fake host.
struct ScriptedHost {
    ScriptedHost() : host(messenger.host()), backend(std::make_shared<CloudKitBackend>(messenger.app(), meta)) {}
    void available(const char* user = "_u1") {
        host.serve(CloudKitBackend::channelName);
        host.answer(CloudKitBackend::channelName, QStringLiteral("accountStatus"),
                    cloudArgs({{"status", "available"}, {"userRecordName", user}}));
        host.answer(CloudKitBackend::channelName, QStringLiteral("subscribe"));
    }
    ChannelMessenger messenger;
    test::FakeChannelHost host;
    std::shared_ptr<BackupMetaStore> meta = memoryMeta();
    std::shared_ptr<CloudKitBackend> backend;
};

// App's end over the host's plugin on an in-process cloud database.
struct PluginHost {
    PluginHost()
        : db(std::make_shared<test::FakeCloudDatabase>()),
          plugin(messenger.host(), true, [d = db] { return d; }, clock, clock),
          backend(std::make_shared<CloudKitBackend>(messenger.app(), meta)),
          transport(std::make_shared<CloudSlotTransport>(backend, QStringLiteral("aa01"))) {}
    FakeClock clock;
    ChannelMessenger messenger;
    std::shared_ptr<test::FakeCloudDatabase> db;
    host::CloudKitPlugin plugin;
    std::shared_ptr<BackupMetaStore> meta = memoryMeta();
    std::shared_ptr<CloudKitBackend> backend;
    std::shared_ptr<CloudSlotTransport> transport;
};

}  // namespace

TEST(CloudKitBackend, AHostWithoutTheHandlerIsAStoreThatIsNotThere) {
    ChannelMessenger messenger;
    auto backend = std::make_shared<CloudKitBackend>(messenger.app(), memoryMeta());
    EXPECT_FALSE(runTask(CloudKitBackend::isEnabled(messenger.app())));
    EXPECT_EQ(runTask(backend->availability()), CloudAvailability(CloudUnavailable{}));
    EXPECT_EQ(relayFailure(backend->list(std::nullopt)).kind(), BackupRelayError::cloudUnavailable);
    EXPECT_EQ(relayFailure(backend->readBytes(QStringLiteral("aa"))).kind(), BackupRelayError::cloudUnavailable);
    EXPECT_EQ(relayFailure(backend->writeBytes(QStringLiteral("aa"), "x", QStringLiteral("D"), QStringLiteral("linux")))
                  .kind(),
              BackupRelayError::cloudUnavailable);
    EXPECT_EQ(relayFailure(backend->remove(QStringLiteral("aa"))).kind(), BackupRelayError::cloudUnavailable);
    runTask(backend->completePush(QStringLiteral("noData")));  // silent
}

TEST(CloudKitBackend, TheLinuxHostReportsICloudOff) {
    FakeClock clock;
    ChannelMessenger messenger;
    host::CloudKitPlugin plugin(messenger.host(), host::CloudKitPlugin::enabledInBundle(), [] { return nullptr; },
                                clock, clock);
    auto backend = std::make_shared<CloudKitBackend>(messenger.app(), memoryMeta());
    EXPECT_FALSE(runTask(CloudKitBackend::isEnabled(messenger.app())));
    EXPECT_EQ(runTask(backend->availability()), CloudAvailability(CloudUnavailable{}));
}

TEST(CloudKitBackend, ChannelErrorsMapToFailureKinds) {
    struct Case {
        const char* code;
        ChannelValue details;
        BackupRelayError kind;
        std::optional<qint64> retryAfterMs;
    };
    const Case cases[] = {
        {"notAuthenticated", {}, BackupRelayError::cloudUnavailable, std::nullopt},
        {"unavailable", {}, BackupRelayError::cloudUnavailable, std::nullopt},
        {"quotaExceeded", {}, BackupRelayError::quotaFull, std::nullopt},
        {"network", cloudArgs({{"retryAfterMs", 2500.7}}), BackupRelayError::rateLimited, 2500},
        {"network", cloudArgs({{"retryAfterMs", "soon"}}), BackupRelayError::network, std::nullopt},
        {"network", {}, BackupRelayError::network, std::nullopt},
        {"other", {}, BackupRelayError::server, std::nullopt},
    };
    for (const auto& c : cases) {
        ScriptedHost h;
        h.available();
        h.host.fail(CloudKitBackend::channelName, QStringLiteral("save"), QString::fromLatin1(c.code),
                    QStringLiteral("m"), c.details);
        const auto error = relayFailure(h.backend->writeBytes(QStringLiteral("aa"), "x", QStringLiteral("D"),
                                                              QStringLiteral("linux")));
        EXPECT_EQ(error.kind(), c.kind) << c.code;
        EXPECT_EQ(error.retryAfterMs(), c.retryAfterMs) << c.code;
    }
}

TEST(CloudKitBackend, AccountStatusDecidesAvailability) {
    ScriptedHost h;
    h.host.serve(CloudKitBackend::channelName);
    h.host.answer(CloudKitBackend::channelName, QStringLiteral("accountStatus"),
                  cloudArgs({{"status", "temporarilyUnavailable"}}));
    EXPECT_EQ(relayFailure(h.backend->availability()).kind(), BackupRelayError::network);
    h.host.answer(CloudKitBackend::channelName, QStringLiteral("accountStatus"), cloudArgs({{"status", "noAccount"}}));
    EXPECT_EQ(runTask(h.backend->availability()), CloudAvailability(CloudUnavailable{}));
    h.host.fail(CloudKitBackend::channelName, QStringLiteral("accountStatus"), QStringLiteral("network"),
                QStringLiteral("m"));
    EXPECT_EQ(relayFailure(h.backend->availability()).kind(), BackupRelayError::network);
    h.host.answer(CloudKitBackend::channelName, QStringLiteral("accountStatus"), cloudArgs({{"status", "available"}}));
    EXPECT_EQ(runTask(h.backend->availability()), CloudAvailability(CloudAvailable{}));
}

TEST(CloudKitBackend, ListingReadsRecordsKeepsTheTableAndAnswersNoneWhenNothingChanged) {
    ScriptedHost h;
    h.available();
    const ChannelValue::List records{
        ChannelValue(cloudArgs({{"slotId", "aa"}, {"tag", "t1"}, {"deviceName", "Desk"}, {"updatedAt", 1500.9},
                                {"size", qint64(42)}})),
        ChannelValue(cloudArgs({{"slotId", "bb"}, {"deviceName", "No tag"}})),  // skipped
        ChannelValue("not a map"),
    };
    h.host.answer(CloudKitBackend::channelName, QStringLiteral("fetchChanges"),
                  cloudArgs({{"records", records}, {"deleted", ChannelValue::List{}}, {"token", "tok1"}}));
    test::LogCapture log;
    const auto first = runTask(h.backend->list(std::nullopt));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->token, QStringLiteral("tok1"));
    ASSERT_EQ(first->slots.size(), 1);
    EXPECT_EQ(first->slots[0],
              (SlotInfo{QStringLiteral("aa"), QStringLiteral("t1"), QStringLiteral("Desk"), 1500, 42}));
    EXPECT_EQ(h.meta->cloudkitUser(), QStringLiteral("_u1"));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("account changed")));
    EXPECT_TRUE(h.backend->subscribed());

    // Nothing new since the stored token: none with that cursor, the whole table without one.
    h.host.answer(CloudKitBackend::channelName, QStringLiteral("fetchChanges"), cloudArgs({{"token", "tok1"}}));
    EXPECT_FALSE(runTask(h.backend->list(QStringLiteral("tok1"))));
    const auto again = runTask(h.backend->list(std::nullopt));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->slots, first->slots);
    // The second fetch went from the stored token; "subscribe" was sent once.
    const auto calls = h.host.calls(CloudKitBackend::channelName);
    EXPECT_EQ(methodsCalled(h.host).count(QStringLiteral("subscribe")), 1);
    EXPECT_EQ(calls.back().arguments, ChannelValue(cloudArgs({{"token", "tok1"}})));

    // A deletion changes the listing.
    h.host.answer(CloudKitBackend::channelName, QStringLiteral("fetchChanges"),
                  cloudArgs({{"deleted", ChannelValue::List{ChannelValue("aa")}}, {"token", "tok2"}}));
    const auto third = runTask(h.backend->list(QStringLiteral("tok1")));
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->slots.isEmpty());
}

TEST(CloudKitBackend, AHalfStoredZoneStateOrAnUnreadableTableStartsAfresh) {
    for (int variant = 0; variant < 3; ++variant) {
        ScriptedHost h;
        h.available();
        h.host.answer(CloudKitBackend::channelName, QStringLiteral("fetchChanges"), cloudArgs({{"token", "t"}}));
        if (variant == 0) h.meta->setCloudkitToken(QStringLiteral("old"));
        if (variant == 1) h.meta->setCloudkitSlots(QStringLiteral("{}"));
        if (variant == 2) {
            h.meta->setCloudkitToken(QStringLiteral("old"));
            h.meta->setCloudkitSlots(QStringLiteral("[not json"));
        }
        test::LogCapture log;
        ASSERT_TRUE(runTask(h.backend->list(std::nullopt)));
        const auto calls = h.host.calls(CloudKitBackend::channelName);
        const auto fetch = std::find_if(calls.begin(), calls.end(),
                                        [](const MethodCall& c) { return c.method == QLatin1String("fetchChanges"); });
        ASSERT_NE(fetch, calls.end());
        EXPECT_EQ(fetch->arguments, ChannelValue(cloudArgs({{"token", ChannelValue()}}))) << variant;
        EXPECT_EQ(log.joined().contains(QStringLiteral("[Backup] Unreadable CloudKit slot table: ")), variant == 2);
    }
}

TEST(CloudKitBackend, SubscribingFailsQuietlyAndIsTriedAgain) {
    ScriptedHost h;
    h.available();
    h.host.fail(CloudKitBackend::channelName, QStringLiteral("subscribe"), QStringLiteral("network"),
                QStringLiteral("m"));
    h.host.answer(CloudKitBackend::channelName, QStringLiteral("fetchChanges"), cloudArgs({{"token", "t"}}));
    test::LogCapture log;
    ASSERT_TRUE(runTask(h.backend->list(std::nullopt)));
    EXPECT_FALSE(h.backend->subscribed());
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[Backup] CloudKit subscribe failed: network")));
    h.host.answer(CloudKitBackend::channelName, QStringLiteral("subscribe"));
    ASSERT_TRUE(runTask(h.backend->list(std::nullopt)));
    EXPECT_TRUE(h.backend->subscribed());
}

TEST(CloudKitBackend, ReadsAndDeletesTreatAMissingZone) {
    ScriptedHost h;
    h.available();
    h.host.answer(CloudKitBackend::channelName, QStringLiteral("fetchPayload"));
    EXPECT_EQ(relayFailure(h.backend->readBytes(QStringLiteral("aa"))).kind(), BackupRelayError::notFound);
    h.host.answer(CloudKitBackend::channelName, QStringLiteral("fetchPayload"), "text, not bytes");
    EXPECT_EQ(relayFailure(h.backend->readBytes(QStringLiteral("aa"))).kind(), BackupRelayError::server);
    h.host.fail(CloudKitBackend::channelName, QStringLiteral("fetchPayload"), QStringLiteral("zoneNotFound"),
                QStringLiteral("m"));
    EXPECT_EQ(relayFailure(h.backend->readBytes(QStringLiteral("aa"))).kind(), BackupRelayError::notFound);
    h.host.fail(CloudKitBackend::channelName, QStringLiteral("delete"), QStringLiteral("zoneNotFound"),
                QStringLiteral("m"));
    runTask(h.backend->remove(QStringLiteral("aa")));
}

TEST(CloudKitBackend, TwoPushesBeforeOnePollSendOneCompletion) {
    ScriptedHost h;
    h.available();
    h.host.serveEvents(CloudKitBackend::changesChannelName);
    h.host.answer(CloudKitBackend::channelName, QStringLiteral("completePush"));
    int changes = 0;
    auto subscription = h.backend->subscribeChanges([&] { ++changes; });
    ASSERT_TRUE(test::spinUntil([&] { return h.host.isListening(CloudKitBackend::changesChannelName); }));
    // Without a push waiting, nothing is sent.
    runTask(h.backend->completePush(QStringLiteral("noData")));
    h.host.emitEvent(CloudKitBackend::changesChannelName, "push");
    h.host.emitEvent(CloudKitBackend::changesChannelName, "push");
    h.host.emitEvent(CloudKitBackend::changesChannelName, "account");
    ASSERT_TRUE(test::spinUntil([&] { return changes == 3; }));
    runTask(h.backend->completePush(QStringLiteral("newData")));
    runTask(h.backend->completePush(QStringLiteral("newData")));
    EXPECT_EQ(methodsCalled(h.host), QStringList{QStringLiteral("completePush")});
    EXPECT_EQ(h.host.calls(CloudKitBackend::channelName).front().arguments,
              ChannelValue(cloudArgs({{"result", "newData"}})));
}

TEST(CloudKitBackend, OnThePluginSlotsRoundTripWithoutGroupRecords) {
    PluginHost h;
    auto group = std::make_shared<GroupBackupRecord>(QStringLiteral("group"), 1'700'000'000'000, false,
                                                     QStringLiteral("c2VjcmV0"), QMap<QString, QString>{});
    runTask(h.transport->writeOwn(payloadWith({setting(QStringLiteral("theme_preset"), QStringLiteral("dusk")), group})));
    const auto listing = runTask(h.transport->list(std::nullopt));
    ASSERT_TRUE(listing);
    EXPECT_FALSE(listing->ownMissing);
    ASSERT_EQ(listing->slots.size(), 1);
    EXPECT_EQ(listing->slots[0].deviceName, QStringLiteral("Desk"));
    const BackupPayload read = runTask(h.transport->read(listing->slots[0]));
    ASSERT_EQ(read.records.size(), 1);
    EXPECT_EQ(read.records[0]->type(), "setting");
    EXPECT_FALSE(h.db->asset(QStringLiteral("slot-aa01")).isEmpty());
    EXPECT_FALSE(h.db->subscriptions.isEmpty());

    // Another device's slot arrives; deleting it twice is no error.
    runTask(h.backend->writeBytes(QStringLiteral("bb02"), payloadWith({}).encode(), QStringLiteral("Laptop"),
                                  QStringLiteral("macos")));
    const auto two = runTask(h.transport->list(listing->cursor));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->slots.size(), 2);
    runTask(h.transport->remove(QStringLiteral("bb02")));
    runTask(h.transport->remove(QStringLiteral("bb02")));
    EXPECT_EQ(runTask(h.transport->list(std::nullopt))->slots.size(), 1);
}

TEST(CloudKitBackend, OnThePluginAnExpiredTokenAndAnAccountChangeListFromScratch) {
    PluginHost h;
    runTask(h.transport->writeOwn(payloadWith({})));
    ASSERT_TRUE(runTask(h.backend->list(std::nullopt)));
    const auto token = h.meta->cloudkitToken();
    ASSERT_TRUE(token);

    h.db->failNext(QStringLiteral("fetchZoneChanges"),
                   host::CloudError(host::CloudErrorCode::changeTokenExpired, QStringLiteral("old")));
    const auto relisted = runTask(h.backend->list(token));
    ASSERT_TRUE(relisted);  // fresh: always a listing
    EXPECT_EQ(relisted->slots.size(), 1);

    // The same error on a fetch that was already fresh is the caller's.
    h.meta->setCloudkitToken(std::nullopt);
    h.db->failNext(QStringLiteral("fetchZoneChanges"),
                   host::CloudError(host::CloudErrorCode::changeTokenExpired, QStringLiteral("old")));
    EXPECT_EQ(relayFailure(h.backend->list(std::nullopt)).kind(), BackupRelayError::server);

    ASSERT_TRUE(runTask(h.backend->list(std::nullopt)));
    h.db->userRecordName = QStringLiteral("_user-2");
    h.db->changeAccount();
    test::LogCapture log;
    const auto afterChange = runTask(h.backend->list(h.meta->cloudkitToken()));
    ASSERT_TRUE(afterChange);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[Backup] iCloud account changed; listing from scratch")));
    EXPECT_EQ(h.meta->cloudkitUser(), QStringLiteral("_user-2"));
}

TEST(CloudKitBackend, OnThePluginAPushIsCompletedOnce) {
    PluginHost h;
    QStringList completions;
    int changes = 0;
    auto subscription = h.transport->subscribeChanges([&] { ++changes; });
    // A push that comes before the host sees the listener is passed on once it does.
    EXPECT_TRUE(h.plugin.handleRemoteNotification(
        test::FakeCloudDatabase::pushFor(host::CloudKitPlugin::subscriptionId),
        [&](const QString& r) { completions << r; }));
    ASSERT_TRUE(test::spinUntil([&] { return changes == 1; }));
    EXPECT_TRUE(h.backend->pushPending());
    runTask(h.transport->completePush(QStringLiteral("newData")));
    runTask(h.transport->completePush(QStringLiteral("noData")));
    EXPECT_EQ(completions, QStringList{QStringLiteral("newData")});
}

TEST(CloudSlotTransport, RefusesAnOversizedSlotBeforeAnyCall) {
    ScriptedHost h;
    h.available();
    CloudSlotTransport transport(h.backend, QStringLiteral("aa01"));
    // Random bytes as base64 barely compress.
    QByteArray random(6 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    const QString noise = QString::fromLatin1(random.toBase64());
    EXPECT_EQ(relayFailure(transport.writeOwn(payloadWith({setting(QStringLiteral("big"), noise)}))).kind(),
              BackupRelayError::tooLarge);
    EXPECT_TRUE(h.host.calls(CloudKitBackend::channelName).empty());

    // A stored slot over the limit is unreadable, never decoded.
    h.host.answer(CloudKitBackend::channelName, QStringLiteral("fetchPayload"),
                  QByteArray(kMaxCloudSlotBytes + 1, 'x'));
    EXPECT_THROW(runTask(transport.read(SlotInfo{QStringLiteral("bb"), QStringLiteral("t")})), BackupFormatError);
}
