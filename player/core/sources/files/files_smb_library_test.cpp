// An SMB account end to end against a private smbd that answers only on
// 127.0.0.2: stored with a dead first address, its source built by the
// registry's files kit, its root scanned over SMB into the index, and the
// address that answered stored first.
#include "player/core/sources/files/files_accounts.h"
#include "player/core/sources/files/files_accounts_test_support.h"
#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/source_registry.h"
#include "player/native_client/native_core.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/smbd_server.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavro {
namespace {

using test::runTask;
using test::spinUntil;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The steps run in a fixed order: files on the share, the account, a listener on the scan, then
// the root whose adding is followed by the scan. Each later check reads what the step before left
// behind.
TEST(FilesSmbLibrary, AnAccountWithADeadFirstAddressIsScannedOverTheLiveOne) {
    test::SmbdServer::Options options{{{"Media", "  valid users = daemon\n"}}, ""};
    options.address = "127.0.0.2";
    test::SmbdServer server(options);
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << "smbd cannot start here: " << server.error();
    // The native core is one instance for the whole process, so an earlier test may already have
    // initialised it.
    if (!NativeCore::instance().isInitialised()) runTask(NativeCore::instance().init());
    const auto share = server.share_path("Media");
    std::filesystem::create_directories(share / "Films" / "Heat (1995)");
    std::filesystem::create_directories(share / "Show" / "Season 1");
    // The 4000 bytes are the size the index must report below. The .srt with the same stem must
    // come back as this film's sidecar, and notes.txt must not be listed at all.
    std::ofstream(share / "Films" / "Heat (1995)" / "Heat.1995.1080p.mkv") << std::string(4000, 'h');
    std::ofstream(share / "Films" / "Heat (1995)" / "Heat.1995.1080p.en.srt") << "1\n";
    std::ofstream(share / "Show" / "Season 1" / "Show.S01E02.mkv") << std::string(3000, 's');
    std::ofstream(share / "notes.txt") << "x";

    test::UnansweredRelay relay;
    ASSERT_TRUE(relay.started());
    ProviderContainer container(test::inMemoryFilesAccounts());
    auto registry = container.listen(sourceRecordsProvider, [](const auto&, const auto&) {});

    const QString url = QStringLiteral("smb://127.0.0.1:%1/Media").arg(server.port());
    const SmbCredentials credentials{qs(server.user()), qs(server.password()), std::nullopt};
    auto accounts = container.read(filesAccountsProvider);
    const SourceId id = runTask(accounts->addSmbAccount(std::nullopt, {QStringLiteral("127.0.0.2")}, credentials,
                                                        std::nullopt, false, QUrl(url)));
    const QString accountId = id.accountId();

    // Declared before `watch`, whose callback holds a reference to it, so that it is destroyed
    // after the subscription. Listening starts before the root is added, so that no state of the
    // scan is missed.
    std::vector<ScanState> states;
    auto watch = container.listen(filesScanProvider(id),
                                  [&](const std::optional<ScanState>&, const ScanState& s) { states.push_back(s); });
    runTask(accounts->_addRemoteRoot(id, FilesLibraryKind::mixed, QStringLiteral("/")));
    // A state that is not running may also come from before the scan, so the wait asks for a file
    // total above zero too.
    ASSERT_TRUE(spinUntil([&] { return !states.empty() && !states.back().running && states.back().filesTotal > 0; },
                          std::chrono::seconds(60)));
    EXPECT_FALSE(states.back().error);

    auto index = container.read(filesIndexProvider(accountId));
    ASSERT_EQ(index->roots().size(), 1u);
    const QString rootId = index->roots().front().id;
    QStringList files;
    for (const IndexedFile& file : *index->files()) {
        files << file.path;
        EXPECT_EQ(file.key, fileKeyOf(rootId, file.path));
        // Of the two expected paths only the film's starts with F; the other starts with S.
        if (file.path.startsWith(u'F')) {
            EXPECT_EQ(file.size, 4000);
            EXPECT_EQ(file.sidecars, std::vector<QString>{QStringLiteral("Films/Heat (1995)/Heat.1995.1080p.en.srt")});
        }
    }
    // Sorted because the test makes no claim about the order in which the index holds its files.
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("Films/Heat (1995)/Heat.1995.1080p.mkv"),
                                  QStringLiteral("Show/Season 1/Show.S01E02.mkv")}));

    // The address that answered now comes first in the stored record.
    ASSERT_TRUE(spinUntil([&] {
        // The records are read afresh in each round, since the new address order may be stored
        // some time after the scan has ended. A round that does not find the account, or finds it
        // without servers, returns false and is tried again.
        const SourceSnapshot snapshot = runTask(container.future(sourceRecordsProvider));
        for (const SourceAccountRecord& record : snapshot.records) {
            if (record.account().id != accountId || record.servers().empty()) continue;
            const auto& connections = record.servers().front().connections;
            return !connections.empty() && connections.front().uri.host() == u"127.0.0.2";
        }
        return false;
    }, std::chrono::seconds(10)));
    // Closed while smbd still runs: `server` lives until the end of the test body.
    runTask(container.read(smbNativeProvider)->closeAccount(accountId));
}

}  // namespace
}  // namespace tavro
