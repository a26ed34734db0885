/*
 * Drives CloudKitPlugin from App's end of a ChannelMessenger and checks the channel answers
 * together with what a FakeCloudDatabase recorded. Store joins one plugin to its fake database,
 * fake clock and App-side channels. A test sends a method through Store, unwraps the outcome with
 * valueOf or errorOf, then looks at the fake's calls, records, assets or subscriptions. Failures
 * are planted with failNext and delays with holdNext before the call they are meant for. Events
 * take a second route: they reach Store::received after listen(), so tests wait for them by
 * spinning.
 */
#include "player/runner/platform/linux/cloudkit_plugin.h"

#include "player/foundation/async/fake_clock.h"
#include "tests/fakes/fake_cloud_database.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavro;
using host::CloudError;
using host::CloudErrorCode;
using host::CloudKitPlugin;

namespace {

// The entries keep the order in which they are written, as each one is appended at the end.
ChannelValue::Map args(std::initializer_list<std::pair<const char*, ChannelValue>> entries) {
    ChannelValue::Map map;
    for (const auto& [k, v] : entries) map.emplace_back(ChannelValue(QString::fromLatin1(k)), v);
    return map;
}

// On any other outcome this records a test failure and hands back an empty MethodError, so
// std::get cannot throw and the remaining checks of the test still run.
MethodError errorOf(const MethodResult& r) {
    EXPECT_TRUE(std::holds_alternative<MethodError>(r)) << describeOutcome(r).toStdString();
    return std::holds_alternative<MethodError>(r) ? std::get<MethodError>(r) : MethodError{};
}

// The counterpart of errorOf: a failed call adds its error code to the message and yields a null
// value. A later comparison with null may then pass, but the test has already failed here.
ChannelValue valueOf(const MethodResult& r) {
    EXPECT_TRUE(std::holds_alternative<MethodSuccess>(r))
        << describeOutcome(r).toStdString()
        << (std::holds_alternative<MethodError>(r) ? std::get<MethodError>(r).code.toStdString() : "");
    return std::holds_alternative<MethodSuccess>(r) ? std::get<MethodSuccess>(r).value : ChannelValue();
}

// Takes both lists of a fetchChanges answer: "deleted" holds plain id strings, "records" holds
// maps with the id under "slotId". Neither the list nor the id is checked before it is
// dereferenced, so pass a list whose entries have one of these two shapes.
QStringList slotIds(const ChannelValue& list) {
    QStringList ids;
    for (const auto& v : *list.list()) ids << (v.toString() ? *v.toString() : *v.value(QStringLiteral("slotId"))->toString());
    return ids;
}

// App's side of the channel over a plugin on the fake database.
struct Store {
    // The factory lambda holds its own reference to the fake, so the plugin works on the very
    // database the test inspects. The one FakeClock is passed twice, as the clock and as the timer
    // factory, so both run on the same fake time.
    explicit Store(bool enabled = true)
        : db(std::make_shared<test::FakeCloudDatabase>()),
          plugin(messenger.host(), enabled, [d = db] { return d; }, clock, clock),
          channel(CloudKitPlugin::channelName, messenger.app()),
          events(CloudKitPlugin::eventChannelName, messenger.app()) {
        // An event that is no string is recorded as an empty one, so it still counts in the
        // checks. The lambda keeps `this`, so a Store has to stay where it was built.
        QObject::connect(&events, &EventChannel::eventReceived,
                         [this](const ChannelValue& e) { received << e.toString().value_or(QString()); });
    }
    // Returns once the answer is in, so two calls made this way cannot overlap. A test that needs
    // overlapping calls uses `channel` directly and keeps the tasks.
    MethodResult call(const char* method, ChannelValue arguments = {}) {
        return test::runTask(channel.invokeMethod(QString::fromLatin1(method), std::move(arguments)));
    }
    MethodResult save(const char* slot, QByteArray bytes) {
        return call("save", args({{"slotId", slot}, {"deviceName", "Desk"}, {"platform", "linux"}, {"bytes", bytes}}));
    }
    // Without a token the method gets no arguments at all, which asks for a listing from the
    // start.
    ChannelValue list(std::optional<QString> token = std::nullopt) {
        return valueOf(token ? call("fetchChanges", args({{"token", *token}})) : call("fetchChanges"));
    }
    // A fatal assertion needs a void function and leaves just this one; the calling test goes on
    // after a failed listen.
    void listen() { ASSERT_TRUE(std::holds_alternative<MethodSuccess>(test::runTask(events.listen()))); }
    // The predicate never holds, so this spins for the full 50 ms. It gives late deliveries time
    // to arrive before a test claims that nothing more came.
    void settle() { test::spinUntil([] { return false; }, std::chrono::milliseconds(50)); }

    // The order of these members matters: the initialiser of `plugin` uses messenger, db and
    // clock, so they come before it. Destruction runs backwards, so the App-side channels go first
    // and the plugin goes before the objects it refers to.
    FakeClock clock;
    ChannelMessenger messenger;
    std::shared_ptr<test::FakeCloudDatabase> db;
    CloudKitPlugin plugin;
    MethodChannel channel;
    EventChannel events;
    QStringList received;
};

TEST(CloudKitPlugin, ADisabledBuildAnswersAsWithoutICloud) {
    Store store(false);
    EXPECT_EQ(valueOf(store.call("isEnabled")), ChannelValue(false));
    EXPECT_EQ(valueOf(store.call("accountStatus")), ChannelValue(args({{"status", "disabled"}})));
    // The methods are called without arguments and still answer "unavailable", not "bad
    // arguments", so the check for a disabled store comes before the check of the arguments.
    for (const char* method : {"save", "fetchChanges", "fetchPayload", "delete", "subscribe"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(errorOf(store.call(method)),
                  (MethodError{QStringLiteral("unavailable"), QStringLiteral("iCloud is off in this build"), {}}));
    }
    // An unknown name is told apart from a store method even while the store is off.
    EXPECT_EQ(store.call("rename"), MethodResult(MethodNotImplemented{}));
    EXPECT_TRUE(store.db->calls.isEmpty());
    EXPECT_FALSE(store.plugin.handleRemoteNotification(test::FakeCloudDatabase::pushFor(CloudKitPlugin::subscriptionId)));

    // "completePush" is served all the same, "newData" by default.
    QStringList results;
    // The completion is queued by hand because the disabled plugin has just refused the push that
    // would have brought one.
    store.plugin.pushCompletions().enqueue(25, [&](const QString& r) { results << r; });
    EXPECT_EQ(valueOf(store.call("completePush")), ChannelValue());
    EXPECT_EQ(results, QStringList{"newData"});
}

TEST(CloudKitPlugin, RefusesBadArgumentsBeforeAnyWork) {
    Store store;
    // The cases cover a missing map, an id that is a number, a list in place of a map, a payload
    // sent as text instead of bytes, and a save without its platform.
    struct Case {
        const char* method;
        ChannelValue arguments;
    } cases[] = {
        {"fetchPayload", {}},
        {"fetchPayload", args({{"slotId", 7}})},
        {"delete", ChannelValue(ChannelValue::List{})},
        {"save", args({{"slotId", "a"}, {"deviceName", "Desk"}, {"platform", "linux"}, {"bytes", "text"}})},
        {"save", args({{"slotId", "a"}, {"deviceName", "Desk"}, {"bytes", QByteArray("x")}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(errorOf(store.call(c.method, c.arguments)),
                  (MethodError{QStringLiteral("other"), QString::fromLatin1(c.method) + ": bad arguments", {}}));
    }
    EXPECT_TRUE(store.db->calls.isEmpty());
}

TEST(CloudKitPlugin, SavesListsAndReadsASlot) {
    Store store;
    // The length is given because the payload is binary: 2 + 1 + 4 + 1 + 5 = 13 bytes, without the
    // literal's closing null. The space after \x8b also ends the hex escape.
    const QByteArray payload("\x1f\x8b gzip bytes", 13);
    EXPECT_EQ(valueOf(store.save("desk-1", payload)), ChannelValue());

    // The payload waited in a folder and file of this user alone, and is gone.
    EXPECT_EQ(store.db->lastAssetPermissions & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    // Qt reports the current user's rights in the 0x0700 bits beside the owner's in 0x7000; the
    // mask 0x7077 drops the former and keeps owner, group and others. A 0700 folder read as 0x7700
    // becomes 0x7000, while group read access would leave 0x0040 and fail.
    EXPECT_EQ(store.db->lastAssetFolderPermissions & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QFileInfo(store.db->lastAssetPath).fileName().startsWith(QStringLiteral("tavro-slot-")));
    EXPECT_FALSE(QFileInfo::exists(store.db->lastAssetPath));

    const ChannelValue listing = store.list();
    // `updatedAt` can be compared with the clock's present reading because nothing moves the fake
    // clock between the save and this line.
    const ChannelValue expected = args({{"slotId", "desk-1"}, {"tag", "tag-1"}, {"deviceName", "Desk"},
                                        {"platform", "linux"}, {"updatedAt", store.clock.nowMs()},
                                        {"size", qint64(payload.size())}});
    EXPECT_EQ(*listing.value(QStringLiteral("records")), ChannelValue(ChannelValue::List{expected}));
    EXPECT_EQ(*listing.value(QStringLiteral("deleted")), ChannelValue(ChannelValue::List{}));
    // The listing asks for these five describing fields by name, so it does not ask for the
    // payload along with them.
    EXPECT_EQ(store.db->desiredKeys, (QStringList{"slotId", "deviceName", "platform", "updatedAt", "size"}));

    // The token lists nothing new.
    const QString token = *listing.value(QStringLiteral("token"))->toString();
    // The token was handed out after the save, so the save lies before it and is not listed again.
    const ChannelValue since = store.list(token);
    EXPECT_TRUE(since.value(QStringLiteral("records"))->list()->empty());

    EXPECT_EQ(valueOf(store.call("fetchPayload", args({{"slotId", "desk-1"}}))), ChannelValue(payload));
}

TEST(CloudKitPlugin, RefusesUnreadableTokensAsExpired) {
    Store store;
    // These 14 bytes encode to 20 base64 characters, the last one a "=". The variants below break
    // exactly that: chopped(1) leaves 19 characters without padding and the added "=" makes 21.
    const QString good = QString::fromLatin1(QByteArray("fake-token/1/0").toBase64());
    // The intact token is accepted first, which shows that the refusals below come from the damage
    // done to it.
    EXPECT_TRUE(std::holds_alternative<MethodSuccess>(store.call("fetchChanges", args({{"token", good}}))));
    for (const QString& token : {QStringLiteral("%%"), QStringLiteral(""), good.chopped(1), good + "=",
                                 QString::fromLatin1(QByteArray("not a token").toBase64())}) {
        SCOPED_TRACE(token.toStdString());
        EXPECT_EQ(errorOf(store.call("fetchChanges", args({{"token", token}}))).code,
                  QStringLiteral("changeTokenExpired"));
    }
    // A token that is no string lists from the start.
    store.db->putRecord({QStringLiteral("Slot"), QStringLiteral("slot-a"), {}, {}});
    // The record has no fields, so its id "a" is what follows "slot-" in the record name.
    EXPECT_EQ(slotIds(*valueOf(store.call("fetchChanges", args({{"token", 5}}))).value(QStringLiteral("records"))),
              QStringList{"a"});
}

TEST(CloudKitPlugin, ListingAfterTheZoneWasDeletedRecreatesIt) {
    Store store;
    store.save("a", "1");
    // The token has to be taken before the zone goes, since the next call is about a token that
    // outlived its zone.
    const QString token = *store.list().value(QStringLiteral("token"))->toString();
    store.db->deleteZone();

    // With a token the call fails even though it makes the zone again on the way. App learns that
    // its token is of no more use, and its next listing starts on the new zone.
    EXPECT_EQ(errorOf(store.call("fetchChanges", args({{"token", token}}))).code, QStringLiteral("zoneNotFound"));
    EXPECT_TRUE(store.db->zoneExists);
    EXPECT_TRUE(store.db->calls.contains(QStringLiteral("createZone")));

    const ChannelValue fresh = store.list();
    EXPECT_TRUE(fresh.value(QStringLiteral("records"))->list()->empty());
    EXPECT_TRUE(fresh.value(QStringLiteral("deleted"))->list()->empty());
    EXPECT_FALSE(fresh.value(QStringLiteral("token"))->toString()->isEmpty());

    // Without a token the new zone is listed at once; saving into a missing
    // zone creates it too.
    store.db->deleteZone();
    EXPECT_TRUE(store.list().value(QStringLiteral("records"))->list()->empty());
    store.db->deleteZone();
    EXPECT_EQ(valueOf(store.save("b", "2")), ChannelValue());
    // Reading the asset from the fake shows that the payload itself arrived in the new zone,
    // beyond the success answer.
    EXPECT_EQ(store.db->asset(QStringLiteral("slot-b")), QByteArray("2"));
}

TEST(CloudKitPlugin, MergesPagesPerSlot) {
    Store store;
    store.db->pageSize = 1;  // every change on a page of its own
    using host::CloudField;
    auto record = [](const char* name, std::vector<std::pair<QString, CloudField>> fields = {}) {
        return host::CloudRecord{QStringLiteral("Slot"), QString::fromLatin1(name), {}, std::move(fields)};
    };
    // The last change of a slot decides, also across pages: this one is written and then deleted,
    // so it appears under "deleted" alone. The next pair runs the other way round and appears
    // under "records" alone.
    store.db->putRecord(record("slot-changed-then-deleted"));
    store.db->logDeletion(QStringLiteral("slot-changed-then-deleted"));
    store.db->logDeletion(QStringLiteral("slot-deleted-then-written"));
    store.db->putRecord(record("slot-deleted-then-written"));
    store.db->putRecord(record("slot-"));                     // no slot id
    store.db->putRecord(record("backup-x"));                  // no prefix
    store.db->putRecord(record("slot-untagged"), false);      // no change tag
    // A "slotId" field wins over the record name: the name lacks the "slot-" prefix, yet the slot
    // is listed as "named".
    store.db->putRecord(record("odd-name", {{QStringLiteral("slotId"), CloudField::string("named")}}));
    // Of the seven records put here, slot-untagged takes no tag number, so this last one is the
    // sixth and is listed with "tag-6".
    store.db->putRecord(record("slot-typed", {{QStringLiteral("size"), CloudField::string("big")}}));
    // A deletion carries just a record name, so one without an id after the prefix, or without the
    // prefix, has no slot to report and is dropped.
    store.db->logDeletion(QStringLiteral("slot-"));
    store.db->logDeletion(QStringLiteral("other-name"));

    const ChannelValue listing = store.list();
    EXPECT_EQ(slotIds(*listing.value(QStringLiteral("records"))),
              (QStringList{"deleted-then-written", "named", "typed"}));
    EXPECT_EQ(slotIds(*listing.value(QStringLiteral("deleted"))), QStringList{"changed-then-deleted"});
    // A field of the wrong type is left out of the slot map.
    EXPECT_EQ(listing.value(QStringLiteral("records"))->list()->back(), ChannelValue(args({{"slotId", "typed"}, {"tag", "tag-6"}})));
}

TEST(CloudKitPlugin, MissingSlotsReadAsNullAndDeleteAsDone) {
    Store store;
    EXPECT_EQ(valueOf(store.call("fetchPayload", args({{"slotId", "none"}}))), ChannelValue());
    // The record exists here but holds no payload, and that reads as null just like a record that
    // is missing.
    store.db->putRecord({QStringLiteral("Slot"), QStringLiteral("slot-bare"), {}, {}});
    EXPECT_EQ(valueOf(store.call("fetchPayload", args({{"slotId", "bare"}}))), ChannelValue());

    EXPECT_EQ(valueOf(store.call("delete", args({{"slotId", "none"}}))), ChannelValue());
    // The "not found" may also sit inside a partial failure. Here its sole item error is
    // unknownItem, so the delete still counts as done.
    CloudError partial(CloudErrorCode::partialFailure, QStringLiteral("Partial failure"));
    partial.itemErrors = {CloudError(CloudErrorCode::unknownItem, QStringLiteral("Record not found"))};
    store.db->failNext(QStringLiteral("deleteRecord"), partial);
    EXPECT_EQ(valueOf(store.call("delete", args({{"slotId", "bare"}}))), ChannelValue());
    store.db->deleteZone();
    EXPECT_EQ(valueOf(store.call("delete", args({{"slotId", "bare"}}))), ChannelValue());

    // Other failures are the call's.
    store.db->failNext(QStringLiteral("deleteRecord"), CloudError(CloudErrorCode::quotaExceeded, QStringLiteral("Full")));
    EXPECT_EQ(errorOf(store.call("delete", args({{"slotId", "bare"}}))).code, QStringLiteral("quotaExceeded"));
}

TEST(CloudKitPlugin, TurnsFailuresIntoChannelCodes) {
    struct Case {
        CloudError error;
        const char* code;
        std::optional<qint64> retryAfterMs;
    };
    CloudError limited(CloudErrorCode::requestRateLimited, QStringLiteral("Slow down"));
    // 2.5 seconds become 2500 ms on the channel. The wait is set before `limited` is copied into
    // partial.itemErrors below; set later, it would be missing from that copy.
    limited.retryAfterSeconds = 2.5;
    CloudError transport(CloudErrorCode::internalError, QStringLiteral("The network connection was lost."));
    // This flag is what turns an internalError into "network".
    transport.transport = true;
    CloudError partial(CloudErrorCode::partialFailure, QStringLiteral("Partial failure"));
    // A partial failure takes its code and its wait from the item error inside, here "network" and
    // 2500. Without item errors, as in `empty`, it stays "other".
    partial.itemErrors = {limited};
    CloudError empty(CloudErrorCode::partialFailure, QStringLiteral("Partial failure"));
    CloudError endless(CloudErrorCode::zoneBusy, QStringLiteral("Busy"));
    // An infinite wait has no value in milliseconds, so the error keeps the code "network" but
    // goes out without details.
    endless.retryAfterSeconds = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases{
        {limited, "network", 2500},
        {CloudError(CloudErrorCode::networkFailure, QStringLiteral("Offline")), "network", std::nullopt},
        {transport, "network", std::nullopt},
        {partial, "network", 2500},
        {empty, "other", std::nullopt},
        {endless, "network", std::nullopt},
        {CloudError(CloudErrorCode::missingEntitlement, QStringLiteral("No")), "unavailable", std::nullopt},
        {CloudError(CloudErrorCode::accountTemporarilyUnavailable, QStringLiteral("No")), "unavailable", std::nullopt},
        {CloudError(CloudErrorCode::notAuthenticated, QStringLiteral("No")), "notAuthenticated", std::nullopt},
        {CloudError(CloudErrorCode::changeTokenExpired, QStringLiteral("No")), "changeTokenExpired", std::nullopt},
        {CloudError(CloudErrorCode::userDeletedZone, QStringLiteral("No")), "zoneNotFound", std::nullopt},
        {CloudError(CloudErrorCode::serverRecordChanged, QStringLiteral("No")), "other", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.description.toStdString() + " -> " + c.code);
        // A new Store for each case keeps a planted failure from reaching the next case.
        Store store;
        store.db->failNext(QStringLiteral("saveSubscription"), c.error);
        const MethodError error = errorOf(store.call("subscribe"));
        EXPECT_EQ(error.code, QString::fromLatin1(c.code));
        // The message is that of the outer error, even where the code came from an item inside it:
        // `partial` still says "Partial failure".
        EXPECT_EQ(error.message, c.error.description);
        EXPECT_EQ(error.details, c.retryAfterMs ? ChannelValue(args({{"retryAfterMs", *c.retryAfterMs}})) : ChannelValue());
    }
}

TEST(CloudKitPlugin, AnswersAccountStatusAndSubscribes) {
    Store store;
    EXPECT_EQ(valueOf(store.call("accountStatus")),
              ChannelValue(args({{"status", "available"}, {"userRecordName", "_user-1"}})));
    // A status that could not be determined is reported as temporary, not as a missing account,
    // and carries no user record name.
    store.db->status = host::CloudAccountStatus::couldNotDetermine;
    EXPECT_EQ(valueOf(store.call("accountStatus")), ChannelValue(args({{"status", "temporarilyUnavailable"}})));
    store.db->status = host::CloudAccountStatus::noAccount;
    EXPECT_EQ(valueOf(store.call("accountStatus")), ChannelValue(args({{"status", "noAccount"}})));
    EXPECT_EQ(valueOf(store.call("subscribe")), ChannelValue());
    // This is the id that handleRemoteNotification looks for in a push, so the two have to stay
    // the same.
    EXPECT_EQ(store.db->subscriptions, QStringList{"backup-changes"});
}

TEST(CloudKitPlugin, CallsForOneSlotRunInCallOrder) {
    Store store;
    // The next saveRecord stays open until firstHeld completes. The older save takes it, being the
    // first one started.
    Completer firstHeld = store.db->holdNext(QStringLiteral("saveRecord"));
    // Both saves are started without waiting for an answer; Store::save would wait here for an
    // answer that cannot come before firstHeld.complete().
    auto older = store.channel.invokeMethod(
        QStringLiteral("save"),
        args({{"slotId", "desk"}, {"deviceName", "Desk"}, {"platform", "linux"}, {"bytes", QByteArray("older")}}));
    auto newer = store.channel.invokeMethod(
        QStringLiteral("save"),
        args({{"slotId", "desk"}, {"deviceName", "Desk"}, {"platform", "linux"}, {"bytes", QByteArray("newer")}}));
    // Another slot is not held up.
    EXPECT_EQ(valueOf(store.save("laptop", "other")), ChannelValue());
    // Still empty although the laptop's save has finished: the newer save did not run past the
    // held one.
    EXPECT_EQ(store.db->asset(QStringLiteral("slot-desk")), QByteArray());
    firstHeld.complete();
    EXPECT_EQ(valueOf(test::runTask(std::move(older))), ChannelValue());
    EXPECT_EQ(valueOf(test::runTask(std::move(newer))), ChannelValue());
    EXPECT_EQ(store.db->asset(QStringLiteral("slot-desk")), QByteArray("newer"));
}

TEST(CloudKitPlugin, PassesPushesAndAccountChangesToTheListener) {
    Store store;
    const QVariantMap push = test::FakeCloudDatabase::pushFor(CloudKitPlugin::subscriptionId);
    // A push of another subscription is refused, and so is a notification without any cloud part.
    EXPECT_FALSE(store.plugin.handleRemoteNotification(test::FakeCloudDatabase::pushFor(QStringLiteral("other"))));
    EXPECT_FALSE(store.plugin.handleRemoteNotification({{QStringLiteral("aps"), QVariantMap{}}}));

    // Missed pushes come as one; a missed account change is lost.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(store.plugin.handleRemoteNotification(push));
    store.db->changeAccount();
    // Lets the account change arrive while nobody listens. Without this pause it could come in
    // after listen() and be told after all.
    store.settle();
    store.listen();
    ASSERT_TRUE(test::spinUntil([&] { return !store.received.isEmpty(); }));
    // The wait above ends at the first event; this pause gives a second one, which would be wrong,
    // time to show up.
    store.settle();
    EXPECT_EQ(store.received, QStringList{"push"});

    QStringList completions;
    EXPECT_TRUE(store.plugin.handleRemoteNotification(push, [&](const QString& r) { completions << r; }));
    store.db->changeAccount();
    ASSERT_TRUE(test::spinUntil([&] { return store.received.size() == 3; }));
    EXPECT_EQ(store.received, (QStringList{"push", "push", "account"}));
    // A result sent by App replaces the default "newData" and reaches the completion queued with
    // the last push. The earlier pushes came without one, so there is a single entry.
    EXPECT_EQ(valueOf(store.call("completePush", args({{"result", "noData"}}))), ChannelValue());
    EXPECT_EQ(completions, QStringList{"noData"});
}

TEST(CloudKitPlugin, OnlyTheStringYesInTheInfoFileEnablesTheStore) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("host_info.json"));
    // The file does not exist yet, and a missing file means off.
    EXPECT_FALSE(CloudKitPlugin::enabledInBundle(file));
    const std::pair<const char*, bool> cases[] = {
        {R"({"TavroCloudKitEnabled": "YES"})", true}, {R"({"TavroCloudKitEnabled": "yes"})", false},
        {R"({"TavroCloudKitEnabled": true})", false}, {R"({"TavroCloudKitEnabled": 1})", false},
        {R"({"Other": "YES"})", false},               {R"(["YES"])", false},
    };
    for (const auto& [text, enabled] : cases) {
        SCOPED_TRACE(text);
        // Each case rewrites the same file, and Truncate keeps the end of a longer earlier text
        // from staying behind.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        // Closing writes out the buffered text; the plugin opens the file by itself and would
        // otherwise find it empty.
        out.close();
        EXPECT_EQ(CloudKitPlugin::enabledInBundle(file), enabled);
    }
    // The product ships no info file.
    EXPECT_FALSE(CloudKitPlugin::enabledInBundle());
}

}  // namespace
