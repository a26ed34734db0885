// The pair-device sheet's model against a scripted peer-sync service: the
// offer it starts, shows and always withdraws; the codes it submits; what it
// announces, and only once.
#include "player/core/backup/backup_controller.h"
#include "player/core/backup/backup_meta_store.h"
#include "player/core/backup/backup_test_support.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/core/peer_sync/peer_group_roster.h"
#include "player/core/relay/relay_settings.h"
#include "player/foundation/async/completer.h"
#include "player/presentation/screens/connections/pairing/pair_device_sheet_model.h"
#include "tests/fakes/scripted_qr_scanner.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString s(const char* text) { return QString::fromUtf8(text); }

// Stands in for the real service. Tests set its switches before the call they should affect, and
// read back the codes, payloads and number of withdrawals it recorded.
class ScriptedPeerSync : public PeerSyncService {
public:
    std::optional<ActivePairingOffer> offer;
    std::optional<Completer> offerGate;  // set: the offer waits for it
    bool offerFails = false;
    // False leaves the offer without a lookup key, and the sheet must then show only the QR
    // payload.
    bool withClaim = true;
    QStringList codes;
    QStringList payloads;
    bool pairingFails = false;
    bool noRelay = false;  // as in a build without a relay service
    // Runs inside pairWithCode, after the sheet has noted the old store hint and before it decides
    // what to announce. Whatever it changes therefore looks as if it came with the pairing.
    std::function<void()> duringPairing;
    int cancelled = 0;

    std::optional<ActivePairingOffer> activeOffer() const override { return offer; }
    QCoro::Task<ActivePairingOffer> startPairingOffer() override {
        // Without a gate nothing suspends here, so the offer is made while the sheet is still
        // being opened. With one, the test decides when it continues.
        if (offerGate) co_await offerGate->future();
        if (offerFails) throw std::runtime_error("P2P nodeAddr is not available");
        ActivePairingOffer made{s("K7M2QX"), s(R"({"node_addr":"{}","claim_code":"K7M2QX"})"),
                                withClaim ? std::optional<QString>(s("lookup")) : std::nullopt, 300'000};
        // Stored before the signal, because the sheet answers stateChanged by reading
        // activeOffer().
        offer = made;
        Q_EMIT stateChanged();
        co_return made;
    }
    void strangersMissed() {
        // The offer is gone before the signals go out, so a listener that looks during either of
        // them finds none.
        offer.reset();
        Q_EMIT stateChanged();
        Q_EMIT offerWithdrawnForWrongCodes();
    }
    QCoro::Task<void> cancelPairingOffer() override {
        // Cancelling with no offer isn't counted, so a count of 1 means that one real offer was
        // withdrawn.
        if (!offer) co_return;
        offer.reset();
        ++cancelled;
        Q_EMIT stateChanged();
    }
    bool pairingCodesAvailable() const override { return !noRelay; }
    QCoro::Task<void> pairWithCode(QString code) override {
        // Thrown before the code is recorded: without a relay service the code reaches nobody.
        if (noRelay) throw NoRelayServiceError();
        codes << code;
        // The hook runs ahead of the failure switch, so a pairing that is made to fail can still
        // have changed something.
        if (duringPairing) duringPairing();
        if (pairingFails) throw PeerPairingError(s("rejected"));
        co_return;
    }
    QCoro::Task<void> pairWithQr(QString payload) override {
        payloads << payload;
        if (pairingFails) throw PeerPairingError(s("rejected"));
        co_return;
    }
};

// updatedAt is what decides which member the sheet takes for the newest.
PeerMember member(const char* id, const char* name, qint64 updatedAt) {
    PeerMember m;
    m.nodeId = s(id);
    m.deviceName = s(name);
    m.platform = s("linux");
    m.updatedAt = updatedAt;
    return m;
}

// One device with its own service, member store and backup controller. Tests that need a second,
// untouched state create another world.
struct SheetWorld {
    std::shared_ptr<ScriptedPeerSync> service = std::make_shared<ScriptedPeerSync>();
    std::shared_ptr<InMemoryPeerSyncStore> store = std::make_shared<InMemoryPeerSyncStore>();
    std::shared_ptr<BackupController> backup = std::make_shared<BackupController>();
    // Set: the camera scanner this device has.
    std::shared_ptr<test::ScriptedQrScanner> scanner;
    std::unique_ptr<ProviderContainer> container;

    SheetWorld() { build(); }
    // The container over the service, the store and `backup` as they are now.
    void build() {
        // The container takes the values as they are at this moment, so a test that replaces the
        // backup or adds a scanner must call build() again. It must do so before open(), since a
        // sheet keeps a pointer to the container it was given.
        auto roster = std::make_shared<PeerGroupRoster>(
            store, [] { return std::optional<QString>(s("self")); }, nullptr);
        std::vector<Override> overrides{
            peerSyncServiceProvider.overrideWithValue(std::static_pointer_cast<PeerSyncService>(service)),
            peerGroupRosterProvider.overrideWithValue(roster),
            backupControllerProvider.overrideWithValue(backup)};
        // Without the override the provider keeps its default, and the sheet then reports that
        // scanning isn't supported.
        if (scanner) overrides.push_back(qrScannerProvider.overrideWithValue(std::static_pointer_cast<QrScanner>(scanner)));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
    }
    // Uses the constructor that starts at once, so a switch meant for the first offer has to be
    // set before this call.
    std::unique_ptr<PairDeviceSheetModel> open(const char* mode) {
        return std::make_unique<PairDeviceSheetModel>(*container, s(mode));
    }
};

struct Toast {
    QString text;
    QString kind;
    bool backupAction;
};

std::vector<Toast> toastsOf(const QSignalSpy& spy) {
    std::vector<Toast> out;
    // The indexes follow the parameters of toastRequested: text, kind, backupAction.
    for (const auto& args : spy) out.push_back({args[0].toString(), args[1].toString(), args[2].toBool()});
    return out;
}

TEST(PairDeviceSheet, CodesAreShownInTwoGroupsOfLettersAndDigits) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"k7m2qx", "K7M-2QX"}, {" abc-234 ", "ABC-234"}, {"ABC234", "ABC-234"}, {"a-b c", "ABC"},
        {"abcd", "ABC-D"},     {"--", ""},               {"ä1b2", "1B2"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(formatPairingCode(s(in)), s(out)) << in;
}

TEST(PairDeviceSheet, ShowModeOffersAtOnceAndShowsCodeAndQr) {
    SheetWorld world;
    auto sheet = world.open("show");
    // The offer becomes visible before the sheet's coroutine clears busy, so both are awaited
    // before the failure is read.
    ASSERT_TRUE(test::spinUntil([&] { return sheet->hasOffer() && !sheet->busy(); }));
    EXPECT_EQ(sheet->offerCode(), s("K7M-2QX"));
    EXPECT_EQ(sheet->offerQr(), s(R"({"node_addr":"{}","claim_code":"K7M2QX"})"));
    EXPECT_EQ(sheet->failure(), QString());

    // Without a claim at the relay the code is useless: the QR code alone.
    SheetWorld qrOnly;
    // Set before open(), because show mode asks for the offer straight away.
    qrOnly.service->withClaim = false;
    auto second = qrOnly.open("show");
    ASSERT_TRUE(test::spinUntil([&] { return second->hasOffer(); }));
    EXPECT_EQ(second->offerCode(), QString());
    EXPECT_FALSE(second->offerQr().isEmpty());
}

TEST(PairDeviceSheet, AnOfferThatCannotStartShowsTheOfferFailure) {
    SheetWorld world;
    world.service->offerFails = true;
    // Capturing starts before the sheet opens, since the failure may be logged during the opening
    // itself.
    test::LogCapture log;
    auto sheet = world.open("show");
    ASSERT_TRUE(test::spinUntil([&] { return !sheet->busy(); }));
    EXPECT_EQ(sheet->failure(), s("offer"));
    EXPECT_FALSE(sheet->hasOffer());
    EXPECT_TRUE(log.joined().contains(s("[PairDeviceSheet] Could not start an offer: P2P nodeAddr is not available")));
    // Trying again clears the banner and can succeed.
    world.service->offerFails = false;
    // Starting again empties the failure before the new offer is asked for, so success leaves it
    // empty.
    sheet->startOffer();
    ASSERT_TRUE(test::spinUntil([&] { return sheet->hasOffer(); }));
    EXPECT_EQ(sheet->failure(), QString());
}

TEST(PairDeviceSheet, AnOfferLostToWrongCodesSaysWhyUntilANewOneStarts) {
    SheetWorld world;
    auto sheet = world.open("show");
    ASSERT_TRUE(test::spinUntil([&] { return sheet->hasOffer() && !sheet->busy(); }));
    // The signals arrive directly, so the sheet's state can be checked without waiting.
    world.service->strangersMissed();
    EXPECT_FALSE(sheet->hasOffer());
    EXPECT_EQ(sheet->failure(), s("wrongCodes"));
    sheet->startOffer();
    ASSERT_TRUE(test::spinUntil([&] { return sheet->hasOffer(); }));
    EXPECT_EQ(sheet->failure(), QString());

    // A sheet already closed says nothing.
    sheet->close();
    world.service->strangersMissed();
    EXPECT_EQ(sheet->failure(), QString());
}

TEST(PairDeviceSheet, ClosingAlwaysWithdrawsTheOffer) {
    // Closed with the offer shown.
    {
        SheetWorld world;
        auto sheet = world.open("show");
        ASSERT_TRUE(test::spinUntil([&] { return sheet->hasOffer(); }));
        // Destroying the model counts as closing it: the destructor calls close().
        sheet.reset();
        EXPECT_FALSE(world.service->offer);
        // Exactly one, so the offer isn't withdrawn a second time by the coroutine that made it.
        EXPECT_EQ(world.service->cancelled, 1);
    }
    // Closed while the offer was still being made: it is cancelled once made.
    {
        SheetWorld world;
        // The gate must be in place before open(), or the offer would be finished at once.
        world.service->offerGate.emplace();
        auto sheet = world.open("show");
        EXPECT_TRUE(sheet->busy());
        // There is no active offer at this point, so close() has nothing to cancel. Once the gate
        // opens, the waiting coroutine finds the model gone and withdraws the offer it has just
        // received.
        sheet.reset();
        world.service->offerGate->complete();
        ASSERT_TRUE(test::spinUntil([&] { return world.service->cancelled == 1; }));
        EXPECT_FALSE(world.service->offer);
    }
}

TEST(PairDeviceSheet, EnterModeSubmitsTheBareCodeAndAnnouncesTheNewestMember) {
    SheetWorld world;
    test::runTask(world.store->putMember(member("old", "Living room", 100)));
    // The new member is stored during the pairing with time 200 against 100, so it is the one to
    // be named.
    world.service->duringPairing = [&] { test::runTask(world.store->putMember(member("new", "Den laptop", 200))); };
    auto sheet = world.open("enter");
    QSignalSpy toasts(sheet.get(), &PairDeviceSheetModel::toastRequested);
    QSignalSpy closes(sheet.get(), &PairDeviceSheetModel::closeRequested);
    QSignalSpy cleared(sheet.get(), &PairDeviceSheetModel::codeAccepted);

    // After stripping, nothing is left of " - ", so the sheet doesn't even become busy and the
    // next submission isn't held up.
    sheet->submitCode(s(" - "));
    EXPECT_TRUE(world.service->codes.isEmpty()) << "only separators: nothing to submit";
    EXPECT_FALSE(world.service->offer) << "enter mode offers nothing";

    sheet->submitCode(s("k7m-2qx "));
    ASSERT_TRUE(test::spinUntil([&] { return toasts.size() == 1; }));
    // The service gets "K7M2QX", without the hyphen, the blank or the lower case of what was
    // typed.
    EXPECT_EQ(world.service->codes, QStringList{s("K7M2QX")});
    const auto shown = toastsOf(toasts);
    EXPECT_EQ(shown[0].text, s("Synced with Den laptop"));
    EXPECT_EQ(shown[0].kind, s("success"));
    EXPECT_FALSE(shown[0].backupAction);
    EXPECT_EQ(closes.size(), 1);
    // The signal that empties the code field comes once, and only for the pairing that worked.
    EXPECT_EQ(cleared.size(), 1);
}

// The scanner, where the device has one: the first code it reads, once,
// closes it and is paired with; closing it or the sheet first pairs nothing.
TEST(PairDeviceSheet, TheScannerPairsWithTheFirstCodeItReads) {
    {
        SheetWorld without;
        auto sheet = without.open("enter");
        EXPECT_FALSE(sheet->qrScanSupported());
        // Opening must be harmless without a scanner, since the method can be called whatever the
        // property says.
        sheet->openScanner();
        EXPECT_FALSE(sheet->scannerOpen());
    }
    SheetWorld world;
    world.scanner = std::make_shared<test::ScriptedQrScanner>();
    // Rebuilt so that the container hands out the scanner; the one made by the constructor has
    // none.
    world.build();
    auto sheet = world.open("enter");
    EXPECT_TRUE(sheet->qrScanSupported());

    sheet->openScanner();
    ASSERT_TRUE(sheet->scannerOpen());
    ASSERT_TRUE(world.scanner->running);
    // An empty capture must neither close the scanner nor be submitted as a payload.
    world.scanner->detect(QString());
    EXPECT_TRUE(sheet->scannerOpen()) << "a capture without text is no code";
    const QString payload = s(R"({"node_addr":"{}","claim_code":"K7M2QX"})");
    // The code ends the scan first and is then paired with, so the scanner is already stopped when
    // the outcome arrives.
    world.scanner->detect(payload);
    EXPECT_FALSE(sheet->scannerOpen());
    EXPECT_FALSE(world.scanner->running);
    ASSERT_TRUE(test::spinUntil([&] { return !sheet->busy(); }));
    EXPECT_EQ(world.service->payloads, QStringList{payload});
    // The session has ended, so a late reading from the scanner goes nowhere.
    world.scanner->detect(s("a second code"));
    EXPECT_EQ(world.service->payloads.size(), 1) << "only the first code counts";

    // Closed before a code: nothing paired; the sheet's closing stops it too.
    auto other = world.open("enter");
    other->openScanner();
    // Closing before a code was read only stops the scanner, and it can be opened again
    // afterwards.
    other->closeScanner();
    EXPECT_FALSE(world.scanner->running);
    other->openScanner();
    ASSERT_TRUE(world.scanner->running);
    // Closing the sheet must release the camera too, even though nobody called closeScanner().
    other->close();
    EXPECT_FALSE(world.scanner->running);
    EXPECT_EQ(world.service->payloads.size(), 1);
}

TEST(PairDeviceSheet, AFailedPairingKeepsTheSheetOpenWithTheCode) {
    SheetWorld world;
    world.service->pairingFails = true;
    auto sheet = world.open("enter");
    QSignalSpy toasts(sheet.get(), &PairDeviceSheetModel::toastRequested);
    QSignalSpy cleared(sheet.get(), &PairDeviceSheetModel::codeAccepted);
    // Started before the code is submitted, so the capture covers the whole attempt.
    test::LogCapture log;
    sheet->submitCode(s("K7M2QX"));
    ASSERT_TRUE(test::spinUntil([&] { return !sheet->busy(); }));
    EXPECT_EQ(sheet->failure(), s("pairing"));
    EXPECT_EQ(toasts.size(), 0);
    EXPECT_EQ(cleared.size(), 0);
    // The sheet logs only the type of the exception, not its text or the value submitted.
    EXPECT_FALSE(log.joined().contains(s("K7M2QX"))) << "a code never reaches the log";
    // A failure leaves the sheet ready for another try: busy is cleared, and a QR payload goes
    // through to the service.
    sheet->pairWithQr(s(R"({"node_addr":"x","claim_code":"K7M2QX"})"));
    ASSERT_TRUE(test::spinUntil([&] { return !sheet->busy(); }));
    EXPECT_EQ(world.service->payloads.size(), 1);
    EXPECT_EQ(sheet->failure(), s("pairing"));
}

// Without a relay service codes are not offered, and a code that is sent
// anyway fails as such, not as a failed pairing; a QR code still pairs.
TEST(PairDeviceSheet, WithoutARelayServiceCodesAreNotOffered) {
    SheetWorld world;
    world.service->noRelay = true;
    auto sheet = world.open("enter");
    EXPECT_FALSE(sheet->codesAvailable());
    // The sheet sends the code even though it reports codes as unavailable; the service's own
    // exception then leads to "noRelay" and not "pairing".
    sheet->submitCode(s("K7M2QX"));
    ASSERT_TRUE(test::spinUntil([&] { return !sheet->busy(); }));
    EXPECT_EQ(sheet->failure(), s("noRelay"));
    sheet->pairWithQr(s(R"({"node_addr":"x","claim_code":"K7M2QX"})"));
    ASSERT_TRUE(test::spinUntil([&] { return !sheet->busy(); }));
    // The QR pairing succeeds, and the earlier "noRelay" is gone because the new action cleared
    // it.
    EXPECT_EQ(sheet->failure(), QString());
    EXPECT_EQ(world.service->payloads.size(), 1);
    // The counterpart: with a relay service the same mode does offer codes.
    EXPECT_TRUE(SheetWorld().open("enter")->codesAvailable());
}

TEST(PairDeviceSheet, AnnouncesOnceWhateverPairsWhileItIsOpen) {
    SheetWorld world;
    auto sheet = world.open("show");
    ASSERT_TRUE(test::spinUntil([&] { return sheet->hasOffer(); }));
    QSignalSpy toasts(sheet.get(), &PairDeviceSheetModel::toastRequested);
    // Emitted by the service without a code being entered here, as when the other device used this
    // one's offer. The blanks around the name are trimmed for the toast.
    Q_EMIT world.service->peerPaired(member("b", "  Kitchen tablet ", 5));
    // The second pairing falls under the one announcement already made, so "Other" is not shown.
    Q_EMIT world.service->peerPaired(member("c", "Other", 6));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toastsOf(toasts)[0].text, s("Synced with Kitchen tablet"));

    SheetWorld unnamed;
    auto second = unnamed.open("enter");
    QSignalSpy more(second.get(), &PairDeviceSheetModel::toastRequested);
    // A member without a name gets the general text.
    Q_EMIT unnamed.service->peerPaired(member("b", "", 5));
    ASSERT_EQ(more.size(), 1);
    EXPECT_EQ(toastsOf(more)[0].text, s("Device synced"));
    // A closed sheet announces nothing.
    SheetWorld closed;
    auto third = closed.open("enter");
    QSignalSpy none(third.get(), &PairDeviceSheetModel::toastRequested);
    // Closing disconnects the sheet from the service, so the pairing that follows can't reach it.
    third->close();
    Q_EMIT closed.service->peerPaired(member("b", "B", 5));
    EXPECT_EQ(none.size(), 0);
}

TEST(PairDeviceSheet, ANewCloudStoreOfTheGroupIsAnnouncedInsteadOfTheDevice) {
    SheetWorld world;
    test::runTask(world.store->putMember(member("b", "Desk", 10)));
    world.service->duringPairing = [&] {
        // The hint was empty when the code was submitted and is set by the time pairing ends. This
        // difference makes the store the news, although a member is there to be named.
        world.backup->hint.set(CloudStoreHint{BackupStoreKind::gdrive, s("me@example.com")});
    };
    auto sheet = world.open("enter");
    QSignalSpy toasts(sheet.get(), &PairDeviceSheetModel::toastRequested);
    sheet->submitCode(s("K7M2QX"));
    ASSERT_TRUE(test::spinUntil([&] { return toasts.size() == 1; }));
    const auto shown = toastsOf(toasts);
    EXPECT_EQ(shown[0].text, s("Your devices back up to Google Drive. Sign in to join."));
    // The toast offers the way to the backup settings, where the user can act on the message; the
    // toast for a device has no such action.
    EXPECT_TRUE(shown[0].backupAction);

    // A hint this device already knew is not news: the device is announced.
    SheetWorld known;
    test::runTask(known.store->putMember(member("b", "Desk", 10)));
    // Set before the code is submitted, so the hint is equal before and after the pairing and the
    // sheet goes on to the device.
    known.backup->hint.set(CloudStoreHint{BackupStoreKind::gdrive, s("me@example.com")});
    auto again = known.open("enter");
    QSignalSpy more(again.get(), &PairDeviceSheetModel::toastRequested);
    again->submitCode(s("K7M2QX"));
    ASSERT_TRUE(test::spinUntil([&] { return more.size() == 1; }));
    EXPECT_EQ(toastsOf(more)[0].text, s("Synced with Desk"));
}

// All three kinds of news are present at once here: a joined backup, a new store hint and a stored
// member. Only the first may be told.
TEST(PairDeviceSheet, ABackupThatCameWithTheGroupIsAnnouncedFirst) {
    SheetWorld world;
    test::runTask(world.store->putMember(member("b", "Desk", 10)));
    // The relay backup service as the application has it, over memory.
    NativeAuthStorage storage{std::make_shared<InMemorySecureStorage>()};
    auto meta = std::make_shared<BackupMetaStore>(std::make_shared<InMemoryBackupMetaStorage>());
    BackupSyncService::Deps relayDeps;
    relayDeps.storage = storage;
    relayDeps.deviceName = []() -> QCoro::Task<QString> { co_return s("Here"); };
    relayDeps.nodeId = [] { return std::optional<QString>(s("self")); };
    relayDeps.meta = meta;
    relayDeps.client = std::make_shared<BackupRelayClient>(s("http://127.0.0.1:9"));
    relayDeps.snapshot = std::make_shared<test::RecordingSnapshot>();
    auto relay = BackupSyncService::create(relayDeps);
    BackupController::Deps deps;
    deps.relay = relay;
    deps.storage = storage;
    deps.resolveOffered = []() -> QCoro::Task<QList<BackupStoreKind>> { co_return QList{BackupStoreKind::relay}; };
    auto controller = BackupController::create(std::move(deps));
    // The controller is brought to its ready state first, so that the changes made during pairing
    // fall on a settled one.
    test::runTask(controller->ready());
    world.backup = controller;
    // The world's container still holds the plain controller from its constructor; this puts the
    // one with a relay in its place.
    world.build();
    // Pairing brings a backup and a store hint both: the backup is told.
    world.service->duringPairing = [&] {
        // The notice is set both as the live value and as the stored pending flag, because
        // acknowledging it has to clear both.
        relay->joinedNotice.set(true);
        meta->setJoinedNoticePending(true);
        // On its own this hint would be announced as a new store, so it proves that the joined
        // notice comes first.
        controller->hint.set(CloudStoreHint{BackupStoreKind::gdrive, s("me@example.com")});
    };
    auto sheet = world.open("enter");
    QSignalSpy toasts(sheet.get(), &PairDeviceSheetModel::toastRequested);
    sheet->submitCode(s("K7M2QX"));
    ASSERT_TRUE(test::spinUntil([&] { return toasts.size() == 1; }));
    const auto shown = toastsOf(toasts);
    EXPECT_EQ(shown[0].text, s("This device is now backed up with your group"));
    EXPECT_TRUE(shown[0].backupAction);
    // Showing the toast isn't enough: the sheet must acknowledge the notice, or it would still be
    // waiting to be told.
    EXPECT_FALSE(relay->joinedNotice.value()) << "told once: the notice is acknowledged";
    EXPECT_FALSE(meta->joinedNoticePending());
    // The sheet goes first because it shares the controller; then the controller is disposed, and
    // last the relay that was handed to it.
    sheet.reset();
    controller->dispose();
    relay->dispose();
}

}  // namespace
}  // namespace tavro
