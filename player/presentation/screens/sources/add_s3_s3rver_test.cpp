// The S3 screen's model against s3rver: a refused key shows its text, the
// right keys list the bucket's top level, and Save stores the account, its
// keys and the ticked folders exactly as the store listed them.
#include "player/presentation/screens/sources/add_s3_view_model.h"
#include "player/presentation/screens/sources/sources_screen_services.h"

#include "player/core/sources/files/files_account.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/source_cache/source_cache.h"
#include "player/core/sources/source_registry.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/child_server.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/test_certificates.h"


#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

QStringList pathsOf(const QVariantList& rows) {
    QStringList out;
    for (const QVariant& row : rows) out << row.toMap().value(QStringLiteral("path")).toString();
    out.sort();
    return out;
}

// The screen's world: sources and secrets in memory; where it went.
struct S3ScreenWorld {
    std::shared_ptr<SourceSecrets> secrets =
        std::make_shared<SourceSecrets>(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()));
    QStringList went;
    ProviderContainer container{{
        sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(
            std::make_shared<PersistentSourceStore>(Box::inMemory(QStringLiteral("source_accounts"))))),
        sourceSecretsProvider.overrideWithValue(secrets),
        sourceCacheProvider.overrideWithValue(std::static_pointer_cast<SourceCache>(std::make_shared<InMemorySourceCache>())),
        filesIndexBoxProvider.overrideWithValue(Box::inMemory(QStringLiteral("files_index"))),
        sourcesNavigationProvider.overrideWithValue(
            SourcesNavigation{[this](const QString& l) { went << l; }, [](const QString&) {}, [] {}}),
    }};
    ProviderSubscription<decltype(sourceRecordsProvider)::State> registry =
        container.listen(sourceRecordsProvider, [](const auto&, const auto&) {});

    // The form filled for the bucket "media" at `endpoint`.
    void fill(AddS3ViewModel& model, const QString& endpoint) {
        model.choosePreset(int(S3Preset::other));
        model.setProperty("endpoint", endpoint);
        model.setProperty("region", QStringLiteral("us-east-1"));
        model.setProperty("bucket", QStringLiteral("media"));
        model.setProperty("prefix", QStringLiteral("library"));
        model.setPathStyle(true);
    }
};

TEST(AddS3Screen, ConnectsListsAndSavesRootsAsListed) {
    test::S3rver server({QStringLiteral("media")});
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << server.error().toStdString();
    // (s3rver 3.7 reports a common prefix only for folders holding an object
    // of their own, so each folder here has one.)
    server.putObject(QStringLiteral("media"), QStringLiteral("library/Films/Heat.1995.mkv"), "heat");
    server.putObject(QStringLiteral("media"), QStringLiteral("library/Films/Heat (1995)/extras.mkv"), "extra");
    server.putObject(QStringLiteral("media"), QStringLiteral("library/TV Shows/Show.S01E01.mkv"), "show");
    server.putObject(QStringLiteral("media"), QStringLiteral("library/top.mkv"), "top");

    S3ScreenWorld world;
    auto& container = world.container;
    auto& went = world.went;
    auto& secrets = world.secrets;
    AddS3ViewModel model(container, std::nullopt);
    world.fill(model, server.endpoint());

    // s3rver refuses an unknown access key (it does not check the signature).
    model.setProperty("accessKey", QStringLiteral("WRONGKEY"));
    model.setProperty("secretKey", QString::fromLatin1(test::S3rver::secretKey));
    runTask(model.connectTask());
    EXPECT_FALSE(model.connected());
    EXPECT_EQ(model.error(), QStringLiteral("The access key or secret is wrong"));

    model.setProperty("accessKey", QString::fromLatin1(test::S3rver::accessKey));
    runTask(model.connectTask());
    ASSERT_TRUE(model.connected()) << model.error().toStdString();
    // "This folder", then the folders as the store lists them.
    EXPECT_EQ(pathsOf(model.folders()), (QStringList{QStringLiteral("/"), QStringLiteral("/Films"), QStringLiteral("/TV Shows")}));

    model.toggle(QStringLiteral("/Films"), true);
    model.toggle(QStringLiteral("/TV Shows"), true);
    model.setFolderKind(QStringLiteral("/TV Shows"), int(FilesLibraryKind::series));
    runTask(model.saveTask());
    ASSERT_EQ(went.size(), 1) << model.error().toStdString();

    const SourceSnapshot snapshot = runTask(container.future(sourceRecordsProvider));
    ASSERT_EQ(snapshot.records.size(), 1u);
    const SourceAccountRecord& record = snapshot.records.front();
    EXPECT_TRUE(record.account().id.startsWith(u'3'));
    EXPECT_EQ(went.first(), sourceHomeLocation(record.sources().front().id()));
    const auto token = runTask(secrets->accountToken(record.account()));
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->contains(QString::fromLatin1(test::S3rver::accessKey)));

    const auto index = container.read(filesIndexProvider(record.account().id));
    std::vector<std::pair<QString, FilesLibraryKind>> roots;
    for (const LibraryRoot& root : index->roots()) roots.emplace_back(root.path, root.kind);
    std::sort(roots.begin(), roots.end());
    EXPECT_EQ(roots, (std::vector<std::pair<QString, FilesLibraryKind>>{{QStringLiteral("/Films"), FilesLibraryKind::mixed},
                                                                         {QStringLiteral("/TV Shows"), FilesLibraryKind::series}}));
}

// A certificate nobody trusted is said as such; an https address of a
// server that speaks no TLS still says to use http://.
TEST(AddS3Screen, AnUntrustedCertificateIsSaidAsSuch) {
    test::UntrustedTlsServer untrusted;
    if (!untrusted.listening()) TAVRO_SKIP_MISSING_TOOL() << "openssl could not make a certificate";
    test::NoTlsServer plain;
    S3ScreenWorld world;
    AddS3ViewModel model(world.container, std::nullopt);
    model.setProperty("accessKey", QStringLiteral("KEY"));
    model.setProperty("secretKey", QStringLiteral("SECRET"));

    world.fill(model, QStringLiteral("https://127.0.0.1:%1").arg(untrusted.port()));
    runTask(model.connectTask());
    EXPECT_FALSE(model.connected());
    EXPECT_EQ(model.error(), QStringLiteral("The server's certificate isn't trusted."));

    world.fill(model, QStringLiteral("https://127.0.0.1:%1").arg(plain.port()));
    runTask(model.connectTask());
    EXPECT_EQ(model.error(), QStringLiteral("127.0.0.1:%1 didn't answer over HTTPS. A server without TLS needs an http:// address.")
                                 .arg(plain.port()));
}

// With path style off the bucket's name would go before the host, which an
// IP address cannot carry: the screen says so before any request, for IPv4
// and IPv6 alike, and a host name is tried as typed.
TEST(AddS3Screen, AnIpAddressNeedsPathStyle) {
    test::NoTlsServer plain;
    S3ScreenWorld world;
    AddS3ViewModel model(world.container, std::nullopt);
    model.setProperty("accessKey", QStringLiteral("KEY"));
    model.setProperty("secretKey", QStringLiteral("SECRET"));
    const QString needsPathStyle = QStringLiteral("An IP address needs path-style addressing: turn on Path-style addressing");
    for (const QString& endpoint : {QStringLiteral("http://127.0.0.1:%1").arg(plain.port()),
                                    QStringLiteral("http://[::1]:%1").arg(plain.port())}) {
        world.fill(model, endpoint);
        model.setPathStyle(false);
        runTask(model.connectTask());
        EXPECT_FALSE(model.connected());
        EXPECT_EQ(model.error(), needsPathStyle) << endpoint.toStdString();
    }

    world.fill(model, QStringLiteral("http://localhost:%1").arg(plain.port()));
    model.setPathStyle(false);
    runTask(model.connectTask());
    EXPECT_NE(model.error(), needsPathStyle);
}

}  // namespace
}  // namespace tavro
