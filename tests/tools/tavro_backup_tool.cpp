// tavro-backup: backup payloads by hand, and a headless device.
//
//   tavro-backup payload encode   JSON payload text on stdin -> payload bytes on stdout
//   tavro-backup payload decode   payload bytes on stdin -> compact JSON text on stdout
//
// Both read the payload the way a device does (version, records, every
// member's kind) and fail with the reader's message on stderr (exit 1).
//
//   tavro-backup --home DIR COMMAND...
//
// A device without a screen whose store root and keyring live in DIR: each
// run starts its own session bus and gnome-keyring (the keyring file stays in
// DIR, encrypted), opens the store under DIR/store and talks to the relay at
// TAVRO_RELAY_ORIGIN. Commands:
//   set KEY VALUE          writes a setting (as a restore does)
//   put-account ID TOKEN   stores a Jellyfin account signed in with TOKEN
//   get KEY                prints a value of secure storage ("absent" if none)
//   join-group SECRET      stores a peer group secret, as pairing does
//   enable                 turns backup on; prints the recovery key
//   flush                  uploads this device's state now
//   restore KEY            restores from the recovery key and joins the vault
//   poll                   reads the vault; one "slot <id> own|peer readable|unreadable" line
//                          per slot, one "moved <id> <store>" line per device that left it
//
// With --google URL (after --home DIR) the device signs in to Google at URL
// (fake-google) with the device-code flow, and offers the Drive store:
//   offered                one line per store this device offers
//   signin --device-code   signs in (the code goes to stderr); prints the e-mail
//   enable-cloud STORE     turns backup on in a cloud store
//   switch-to STORE        moves backup to STORE from the active store
//   restore STORE          restores from a cloud store and turns it on there
//   flush                  uploads to whichever store is active
#include "player/core/backup/backup_payload.h"
#include "player/core/backup/backup_providers.h"
#include "player/core/backup/cloud/google_oauth_flows.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/player/glue/subtitle_language_prefs.h"
#include "player/core/settings/settings_service.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/store/source_store.h"
#include "player/core/storage/app_store.h"
#include "player/foundation/gzip/gzip.h"
#include "player/foundation/state/provider_container.h"
#include "tests/support/configured_account.h"
#include "tests/support/device_code_sign_in.h"
#include "tests/support/keyring_session.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>

using namespace tavro;

namespace {

constexpr auto kInner = "TAVRO_BACKUP_DEVICE_SESSION";

int usage() {
    std::fputs("usage: tavro-backup payload encode|decode < input > output\n"
               "       tavro-backup --home DIR set KEY VALUE | put-account ID TOKEN | get KEY | join-group SECRET |\n"
               "                               enable | flush |\n"
               "                               restore KEY | poll\n"
               "       tavro-backup --home DIR --google URL offered | signin --device-code | enable-cloud STORE |\n"
               "                               switch-to STORE | restore STORE | flush\n",
               stderr);
    return 2;
}

int payload(const QString& direction) {
    QFile in;
    QFile out;
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly)) return 1;
    const QByteArray input = in.readAll();
    if (direction == QLatin1String("encode")) {
        out.write(BackupPayload::decode(gzipEncode(input)).encode());
    } else {
        out.write(gzipDecode(BackupPayload::decode(input).encode()));
        out.write("\n");
    }
    return 0;
}

// The run itself goes under a session bus of its own, so that its keyring
// is the device's and no other.
int inSession(const QStringList& args) {
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInner), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setInputChannelMode(QProcess::ForwardedInputChannel);
    child.start(QStringLiteral("dbus-run-session"),
                QStringList{QStringLiteral("--"), QCoreApplication::applicationFilePath()} + args);
    if (!child.waitForStarted(10000)) {
        std::fputs("tavro-backup: dbus-run-session did not start\n", stderr);
        return 1;
    }
    child.waitForFinished(-1);
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

BackupStoreKind storeNamed(const QString& name) {
    const auto kind = parseBackupStoreKind(name);
    if (!kind) throw std::invalid_argument("no such store");
    return *kind;
}

QCoro::Task<int> command(ProviderContainer& container, QStringList args) {
    const QString name = args.takeFirst();
    const auto service = container.read(backupSyncServiceProvider);
    const auto controller = container.read(backupControllerProvider);
    co_await controller->start();
    const auto active = controller->active.value();
    if (!active) co_await service->start();
    const bool cloudActive = active && *active != BackupStoreKind::relay;
    if (name == QLatin1String("offered") && args.empty()) {
        co_await controller->ready();
        for (BackupStoreKind kind : controller->offered.value()) std::printf("%s\n", qPrintable(toName(kind)));
        co_return 0;
    }
    if (name == QLatin1String("signin") && args == QStringList{QStringLiteral("--device-code")}) {
        auto auth = std::dynamic_pointer_cast<GoogleTokenAuth>(container.read(googleAuthProvider));
        if (!auth) {
            std::fputs("tavro-backup: no Google sign-in on this device\n", stderr);
            co_return 1;
        }
        const QString email = co_await test::signInWithDeviceCode(auth, [](const DeviceCodePending& pending) {
            std::fprintf(stderr, "code %s at %s\n", qPrintable(pending.userCode),
                         qPrintable(pending.verificationUrl.toString()));
        });
        std::printf("%s\n", qPrintable(email));
        co_return 0;
    }
    if (name == QLatin1String("enable-cloud") && args.size() == 1) {
        co_await controller->enableCloud(storeNamed(args[0]));
        co_return 0;
    }
    if (name == QLatin1String("switch-to") && args.size() == 1) {
        co_await controller->switchTo(storeNamed(args[0]), false);
        co_return 0;
    }
    if (name == QLatin1String("restore") && args.size() == 1 && parseBackupStoreKind(args[0])) {
        const auto cloud = controller->cloud(storeNamed(args[0]));
        const CloudRestorePreview preview = co_await cloud->previewRestore();
        co_await cloud->commitRestore(preview);
        std::printf("restored from %lld devices\n", static_cast<long long>(preview.payloads.size()));
        co_return 0;
    }
    if (name == QLatin1String("flush") && args.empty() && cloudActive) {
        controller->markDirty();
        co_await controller->flush();
        const BackupStatus status = controller->cloud(*active)->status().value();
        if (const auto* error = std::get_if<BackupError>(&status)) {
            std::fprintf(stderr, "tavro-backup: sync failed: %s\n", qPrintable(toName(error->kind)));
            co_return 1;
        }
        co_return 0;
    }
    if ((name == QLatin1String("flush") || name == QLatin1String("poll")) && !service->enabled()) {
        std::fputs("tavro-backup: backup is off on this device\n", stderr);
        co_return 1;
    }
    if (name == QLatin1String("set") && args.size() == 2) {
        co_await container.read(coreSettingsServiceProvider)->writeStoredValue(args[0], args[1]);
    } else if (name == QLatin1String("put-account") && args.size() == 2) {
        const SourceAccountRecord record = test::configuredAccount(SourceKind::jellyfin, args[0]);
        co_await container.read(sourceSecretsProvider)->writeAccountToken(record.account(), args[1]);
        co_await container.notifier(sourceRecordsProvider)->putAccount(record);
    } else if (name == QLatin1String("join-group") && args.size() == 1) {
        co_await getAuthStorage().write(QStringLiteral("peer_group/secret"), args[0]);
    } else if (name == QLatin1String("get") && args.size() == 1) {
        const auto value = co_await getAuthStorage().readStrict(args[0]);
        std::printf("%s\n", value ? qPrintable(*value) : "absent");
    } else if (name == QLatin1String("enable") && args.empty()) {
        const RecoveryKey key = service->prepareEnable();
        co_await service->confirmEnable(key);
        std::printf("%s\n", qPrintable(key.display()));
    } else if (name == QLatin1String("flush") && args.empty()) {
        // Changes made by earlier runs were never watched by this one.
        service->markDirty();
        co_await service->flush();
    } else if (name == QLatin1String("restore") && args.size() == 1) {
        const RestorePreview preview = co_await service->previewRestore(args[0]);
        co_await service->commitRestore(preview);
        std::printf("restored from %lld devices\n", static_cast<long long>(preview.payloads.size()));
    } else if (name == QLatin1String("poll") && args.empty()) {
        SlotSyncEngine& engine = service->engine();
        co_await engine.serialise<void>([&engine]() { return engine.pollOnce(false); });
        const QSet<QString> unreadable = engine.unreadableSlots.value();
        QSet<QString> own;
        for (const BackupMemberInfo& member : service->members.value())
            if (member.isThisDevice) own.insert(member.slotId);
        for (const SlotInfo& slot : engine.slots.value())
            std::printf("slot %s %s %s\n", qPrintable(slot.slotId), own.contains(slot.slotId) ? "own" : "peer",
                        unreadable.contains(slot.slotId) ? "unreadable" : "readable");
        for (const auto& [slotId, store] : engine.movedSlots.value())
            std::printf("moved %s %s\n", qPrintable(slotId), qPrintable(store));
    } else {
        co_return usage();
    }
    // A failed sync becomes the status, not an error: report it as one here.
    const BackupStatus status = service->status().value();
    if (const auto* error = std::get_if<BackupError>(&status)) {
        std::fprintf(stderr, "tavro-backup: sync failed: %s\n", qPrintable(toName(error->kind)));
        co_return 1;
    }
    if (std::holds_alternative<BackupUnavailable>(status) || std::holds_alternative<BackupRemoved>(status)) {
        std::fputs("tavro-backup: the vault is unavailable or gone\n", stderr);
        co_return 1;
    }
    co_return 0;
}

int device(const QString& home, QStringList args) {
    std::optional<QString> google;
    if (args.size() >= 2 && args[0] == QLatin1String("--google")) {
        google = args[1];
        args = args.mid(2);
        // This device's Google client: the build settings' environment override.
        qputenv("TAVRO_GOOGLE_CLIENT_ID", "tavro-test-client");
        qputenv("TAVRO_GOOGLE_CLIENT_SECRET", "tavro-test-secret");
        qputenv("TAVRO_GOOGLE_FLOW", "deviceCode");
    }
    if (args.isEmpty()) return usage();
    QDir().mkpath(home);
    test::PrivateKeyring keyring(QDir(home).absolutePath());
    if (auto failure = keyring.start()) {
        std::fprintf(stderr, "tavro-backup: %s\n", qPrintable(*failure));
        return 1;
    }
    const QString root = QDir(home).absoluteFilePath(QStringLiteral("store"));
    setAppStoreLocations(AppStoreLocations{[root] { return root; }, [] { return std::optional<QString>(); }});
    test::runTask(initAppStore());
    openBackupMetaBox(appBoxStore());
    SubtitleLanguagePrefs::open(appBoxStore());
    const QString sourcesBox = QLatin1String(PersistentSourceStore::boxName);
    std::vector<Override> overrides{
        sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(
            std::make_shared<PersistentSourceStore>(appBoxStore().open(sourcesBox)))),
        peerSyncBoxProvider.overrideWithValue(appBoxStore().open(QLatin1String(PersistentPeerSyncStore::boxName))),
        backupControllerProvider.overrideWith(&buildBackupController),
    };
    if (google) overrides.push_back(googleEndpointsProvider.overrideWithValue(GoogleEndpoints::at(*google)));
    ProviderContainer container(std::move(overrides));
    const int code = test::runTask(command(container, args), std::chrono::minutes(2));
    appBoxStore().closeAll();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 2 && args[0] == QLatin1String("payload") &&
            (args[1] == QLatin1String("encode") || args[1] == QLatin1String("decode")))
            return payload(args[1]);
        if (args.size() < 3 || args[0] != QLatin1String("--home")) return usage();
        if (!qEnvironmentVariableIsSet(kInner)) return inSession(args);
        return device(args[1], args.mid(2));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavro-backup: %s\n", error.what());
        return 1;
    }
}
