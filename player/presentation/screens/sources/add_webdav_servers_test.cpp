// The WebDAV screen's model against real servers. Against rclone: Save
// stores the account and its folder, the screen leaves the way a page does
// (deleted on a later turn) and everything Save started goes on without it:
// the folder is scanned, its media probed over WebDAV, and nothing touches
// the gone screen or its connection. Against nginx: two folders ticked are
// each listed once by the scan Save starts. Against Apache asking for Digest
// only and nginx without WebDAV: what the screen says.
#include "player/presentation/screens/sources/add_webdav_view_model.h"
#include "player/presentation/screens/sources/sources_navigation_test_support.h"

#include "player/core/sources/files/files_accounts_test_support.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/files/index/file_library_index.h"
#include "player/core/sources/files/media_info/files_media_info_cache.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/boxes/box.h"
#include "player/l10n/localizations.h"
#include "player/native_client/native_core.h"
#include "tests/support/child_server.h"
#include "tests/support/dav_servers.h"
#include "tests/support/nginx_server.h"
#include "tests/support/event_wait.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(1000, 'x'));
}

// The screen's world: file accounts in memory and where the screen went.
std::vector<Override> screenWorld(test::RecordedNavigation& navigation) {
    std::vector<Override> overrides = test::inMemoryFilesAccounts();
    overrides.push_back(navigation.override());
    return overrides;
}

TEST(AddWebDavScreen, SavesThenLeavesAndTheScanGoesOnWithoutTheScreen) {
    test::RcloneWebDav server(QStringLiteral("user"), QStringLiteral("secret"));
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << server.error().toStdString();
    // The scan parses names in the native library, as the application does.
    if (!NativeCore::instance().isInitialised()) runTask(NativeCore::instance().init());
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    // A real clip, so the media probe that follows the scan reads it over
    // WebDAV with the account's credentials, as the application does.
    QDir().mkpath(server.root() + QStringLiteral("/Films/Heat (1995)"));
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::tracksClip(), server.root() + QStringLiteral("/Films/Heat (1995)/Heat (1995).mkv")));
    touch(server.root() + QStringLiteral("/Films/Ronin (1998).mkv"));

    test::UnansweredRelay relay;
    ASSERT_TRUE(relay.started());
    test::RecordedNavigation navigation;
    QPointer<AddWebDavViewModel> model;
    std::vector<Override> overrides = test::inMemoryFilesAccounts();
    auto mediaInfo = std::make_shared<FilesMediaInfoCache>(Box::inMemory(QStringLiteral("media_info")));
    overrides.push_back(filesMediaInfoCacheProvider.overrideWithValue(mediaInfo));
    overrides.push_back(navigation.override());
    ProviderContainer container(std::move(overrides));
    auto registry = container.listen(sourceRecordsProvider, [](const auto&, const auto&) {});

    model = new AddWebDavViewModel(container, std::nullopt);
    navigation.screen = model.data();
    model->setProperty("address", server.url());
    model->setProperty("user", QStringLiteral("user"));
    model->setProperty("password", QStringLiteral("wrong"));
    runTask(model->connectTask());
    EXPECT_FALSE(model->connected());
    EXPECT_EQ(model->problem(), AddWebDavViewModel::Problem::unauthorized);

    model->setProperty("password", QStringLiteral("secret"));
    runTask(model->connectTask());
    ASSERT_TRUE(model->connected()) << model->problemText().toStdString();
    model->toggle(QStringLiteral("/Films"), true);
    model->setFolderKind(QStringLiteral("/Films"), int(FilesLibraryKind::movies));

    // Save as the button does: started, not awaited.
    model->save();
    ASSERT_TRUE(test::spinUntil([&] { return !navigation.went.isEmpty(); }, 60s)) << model->problemText().toStdString();
    ASSERT_TRUE(test::spinUntil([&] { return !model; }));

    const SourceSnapshot snapshot = runTask(container.future(sourceRecordsProvider));
    ASSERT_EQ(snapshot.records.size(), 1u);
    const SourceAccountRecord& record = snapshot.records.front();
    EXPECT_EQ(navigation.went, QStringList{sourceHomeLocation(record.sources().front().id())});
    const auto token = runTask(container.read(sourceSecretsProvider)->accountToken(record.account()));
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->contains(QStringLiteral("secret")));

    // The scan Save started reaches both films over the account's own
    // connection.
    const SourceId id = record.sources().front().id();
    std::vector<ScanState> states;
    auto watch = container.listen(filesScanProvider(id), [&](const std::optional<ScanState>&, const ScanState& s) {
        states.push_back(s);
    }, ListenOptions{.fireImmediately = true});
    ASSERT_TRUE(test::spinUntil([&] { return !states.empty() && !states.back().running && states.back().filesTotal > 0; },
                                60s));
    EXPECT_FALSE(states.back().error);
    const auto index = container.read(filesIndexProvider(record.account().id));
    EXPECT_EQ(index->files()->size(), 2u);
    ASSERT_EQ(index->roots().size(), 1u);
    EXPECT_EQ(index->roots().front().path, QStringLiteral("/Films"));
    EXPECT_EQ(index->roots().front().kind, FilesLibraryKind::movies);

    // The scan hands the files to the media probe: the clip is read over
    // WebDAV with the account's credentials; the file that is no media is
    // given up.
    ASSERT_TRUE(test::spinUntil([&] {
        for (const IndexedFile& file : *index->files())
            if (file.path.endsWith(QStringLiteral("Heat (1995).mkv")) && mediaInfo->get(record.account().id, file)) return true;
        return false;
    }, 60s));

    // Whatever the scan, the probe and the gone screen left running settles
    // (idle connections closing, the hidden engine going) before the
    // container goes.
    test::turnEventLoop(8s);
}

// A certificate nobody trusted is said as such, and the server hears
// nothing of the password; a server that speaks no TLS is out of reach.
TEST(AddWebDavScreen, AnUntrustedCertificateIsSaidAsSuch) {
    QTemporaryDir certificates;
    const auto selfSigned = test::selfSignedCertificate(certificates.path(), QStringLiteral("server"));
    if (!selfSigned) TAVRO_SKIP_MISSING_TOOL() << "openssl could not make a certificate";
    test::RcloneWebDav server(QStringLiteral("user"), QStringLiteral("secret"), {.tls = selfSigned});
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << server.error().toStdString();
    test::NoTlsServer plain;
    server.takeLog();
    ProviderContainer container(test::inMemoryFilesAccounts());
    AddWebDavViewModel model(container, std::nullopt);
    model.setProperty("user", QStringLiteral("user"));
    model.setProperty("password", QStringLiteral("secret"));

    model.setProperty("address", server.url());
    runTask(model.connectTask());
    EXPECT_FALSE(model.connected());
    EXPECT_EQ(model.problemText(), QStringLiteral("The server's certificate isn't trusted."));
    const QByteArray log = server.takeLog();
    EXPECT_EQ(test::RcloneWebDav::requestLines(log), QStringList()) << log.toStdString();

    model.setProperty("address", QStringLiteral("https://127.0.0.1:%1").arg(plain.port()));
    runTask(model.connectTask());
    EXPECT_EQ(model.problemText(), QStringLiteral("Can't reach the server."));
}

TEST(AddWebDavScreen, TwoFoldersTickedAreEachListedOnce) {
    test::NginxServer server(test::NginxOptions{.davUser = QStringLiteral("user"), .davPassword = QStringLiteral("secret")});
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << server.error().toStdString();
    if (!NativeCore::instance().isInitialised()) runTask(NativeCore::instance().init());
    touch(server.root() + QStringLiteral("/Films/Ronin (1998).mkv"));
    touch(server.root() + QStringLiteral("/Shows/Dark/Dark S01E01.mkv"));

    test::UnansweredRelay relay;
    ASSERT_TRUE(relay.started());
    test::RecordedNavigation navigation;
    ProviderContainer container(screenWorld(navigation));
    auto registry = container.listen(sourceRecordsProvider, [](const auto&, const auto&) {});
    QPointer<AddWebDavViewModel> model = new AddWebDavViewModel(container, std::nullopt);
    navigation.screen = model.data();
    model->setProperty("address", server.url(QStringLiteral("/")));
    model->setProperty("user", QStringLiteral("user"));
    model->setProperty("password", QStringLiteral("secret"));
    runTask(model->connectTask());
    ASSERT_TRUE(model->connected()) << model->problemText().toStdString();
    model->toggle(QStringLiteral("/Films"), true);
    model->toggle(QStringLiteral("/Shows"), true);
    model->save();
    ASSERT_TRUE(test::spinUntil([&] { return !navigation.went.isEmpty(); }, 60s)) << model->problemText().toStdString();

    const SourceSnapshot snapshot = runTask(container.future(sourceRecordsProvider));
    ASSERT_EQ(snapshot.records.size(), 1u);
    const SourceId id = snapshot.records.front().sources().front().id();
    std::vector<ScanState> states;
    auto watch = container.listen(filesScanProvider(id), [&](const std::optional<ScanState>&, const ScanState& s) {
        states.push_back(s);
    }, ListenOptions{.fireImmediately = true});
    ASSERT_TRUE(test::spinUntil([&] { return !states.empty() && !states.back().running && states.back().filesTotal == 2; },
                                60s));
    // Nothing more comes after the scan that took both.
    test::turnEventLoop(1s);
    EXPECT_FALSE(states.back().running);
    const QStringList log = server.accessLog();
    EXPECT_EQ(log.filter(QStringLiteral("PROPFIND /Films/ ")).size(), 1) << log.join(u'\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("PROPFIND /Shows/ ")).size(), 1) << log.join(u'\n').toStdString();
    test::turnEventLoop(2s);
}

// Signing in again: the share's folders come ticked as the library has them,
// with their kinds, and what the user ticks and unticks is what the library
// then holds.
TEST(AddWebDavScreen, SignInAgainShowsTheFoldersTickedAndKeepsTheTicks) {
    test::RcloneWebDav server(QStringLiteral("user"), QStringLiteral("secret"));
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << server.error().toStdString();
    if (!NativeCore::instance().isInitialised()) runTask(NativeCore::instance().init());
    touch(server.root() + QStringLiteral("/Films/Ronin (1998).mkv"));
    touch(server.root() + QStringLiteral("/Shows/Dark/Dark S01E01.mkv"));
    touch(server.root() + QStringLiteral("/Home/Beach.mkv"));

    test::UnansweredRelay relay;
    ASSERT_TRUE(relay.started());
    test::RecordedNavigation navigation;
    ProviderContainer container(screenWorld(navigation));
    auto registry = container.listen(sourceRecordsProvider, [](const auto&, const auto&) {});
    auto connected = [&](AddWebDavViewModel& model) {
        model.setProperty("user", QStringLiteral("user"));
        model.setProperty("password", QStringLiteral("secret"));
        runTask(model.connectTask());
        return model.connected();
    };
    auto ticks = [](const AddWebDavViewModel& model) {
        QStringList out;
        for (const QVariant& row : model.folders()) {
            const QVariantMap map = row.toMap();
            if (map.value(QStringLiteral("ticked")).toBool())
                out << map.value(QStringLiteral("path")).toString() + u' ' + QString::number(map.value(QStringLiteral("kind")).toInt());
        }
        return out;
    };

    QPointer<AddWebDavViewModel> first = new AddWebDavViewModel(container, std::nullopt);
    navigation.screen = first.data();
    first->setProperty("address", server.url());
    ASSERT_TRUE(connected(*first)) << first->problemText().toStdString();
    first->toggle(QStringLiteral("/Films"), true);
    first->setFolderKind(QStringLiteral("/Films"), int(FilesLibraryKind::movies));
    first->toggle(QStringLiteral("/Shows"), true);
    first->setFolderKind(QStringLiteral("/Shows"), int(FilesLibraryKind::series));
    first->save();
    ASSERT_TRUE(test::spinUntil([&] { return navigation.went.size() == 1; }, 60s)) << first->problemText().toStdString();
    ASSERT_TRUE(test::spinUntil([&] { return !first; }));
    const SourceSnapshot saved = runTask(container.future(sourceRecordsProvider));
    ASSERT_EQ(saved.records.size(), 1u);
    const QString account = saved.records.front().account().id;

    QPointer<AddWebDavViewModel> again = new AddWebDavViewModel(container, account);
    navigation.screen = again.data();
    ASSERT_TRUE(test::spinUntil([&] { return !again->property("address").toString().isEmpty(); }));
    ASSERT_TRUE(connected(*again)) << again->problemText().toStdString();
    EXPECT_EQ(ticks(*again), (QStringList{QStringLiteral("/Films 0"), QStringLiteral("/Shows 1")}));
    again->toggle(QStringLiteral("/Films"), false);
    again->toggle(QStringLiteral("/Home"), true);
    again->save();
    ASSERT_TRUE(test::spinUntil([&] { return navigation.went.size() == 2; }, 60s)) << again->problemText().toStdString();

    QStringList roots;
    for (const LibraryRoot& root : container.read(filesIndexProvider(account))->roots())
        roots << root.path + u' ' + QString::number(int(root.kind));
    roots.sort();
    EXPECT_EQ(roots, (QStringList{QStringLiteral("/Home 2"), QStringLiteral("/Shows 1")}));
    test::turnEventLoop(2s);
}

// Servers that answer and still cannot be used each say why: one asking only
// for Digest sign-in refuses the right password, one without WebDAV answers
// PROPFIND with 405, and a wrong password is wrong.
TEST(AddWebDavScreen, RefusalsNameTheirCause) {
    test::ApacheDav digest(QStringLiteral("user"), QStringLiteral("secret"), test::ApacheDav::SignIn::digest);
    if (!digest.running()) TAVRO_SKIP_MISSING_TOOL() << digest.error().toStdString();
    test::ApacheDav basic(QStringLiteral("user"), QStringLiteral("secret"));
    test::NginxServer plain;
    if (!plain.running()) TAVRO_SKIP_MISSING_TOOL() << plain.error().toStdString();
    ProviderContainer container(test::inMemoryFilesAccounts());
    const auto texts = currentAppLocalizations();
    struct Row {
        QString address;
        QString password;
        AddWebDavViewModel::Problem problem;
        QString text;
    };
    const Row rows[] = {
        {digest.url(), QStringLiteral("secret"), AddWebDavViewModel::Problem::signInMethod,
         texts->filesWebDavSignInMethod()},
        {plain.url(QStringLiteral("/")), QStringLiteral("secret"), AddWebDavViewModel::Problem::notWebDav,
         texts->filesWebDavNotWebDav()},
        {basic.url(), QStringLiteral("wrong"), AddWebDavViewModel::Problem::unauthorized, texts->filesWebDavUnauthorized()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        AddWebDavViewModel model(container, std::nullopt);
        model.setProperty("address", row.address);
        model.setProperty("user", QStringLiteral("user"));
        model.setProperty("password", row.password);
        runTask(model.connectTask());
        EXPECT_FALSE(model.connected());
        EXPECT_EQ(model.problem(), row.problem);
        EXPECT_EQ(model.problemText(), row.text);
    }
}

}  // namespace
}  // namespace tavro
