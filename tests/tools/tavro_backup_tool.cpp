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
//   enable                 turns backup on; prints the recovery key
//   flush                  uploads this device's state now
//   restore KEY            restores from the recovery key and joins the vault
//   poll                   reads the vault; one "slot <id> own|peer readable|unreadable" line
//                          per slot
#include "player/core/backup/backup_payload.h"
#include "player/core/backup/backup_providers.h"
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
               "       tavro-backup --home DIR set KEY VALUE | put-account ID TOKEN | get KEY | enable | flush |\n"
               "                               restore KEY | poll\n",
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

QCoro::Task<int> command(ProviderContainer& container, QStringList args) {
    const QString name = args.takeFirst();
    const auto service = container.read(backupSyncServiceProvider);
    co_await service->start();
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

int device(const QString& home, const QStringList& args) {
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
    ProviderContainer container({
        sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(
            std::make_shared<PersistentSourceStore>(appBoxStore().open(sourcesBox)))),
        peerSyncBoxProvider.overrideWithValue(appBoxStore().open(QLatin1String(PersistentPeerSyncStore::boxName))),
    });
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
