/*
 * Fills a source store with two file accounts and builds a container around it in which each file
 * source is a ScriptedFileSource. The constructor does the wiring; ready() then waits until the
 * container has loaded the accounts and built a media source for each.
 */
#include "tests/support/shell_fixture.h"

#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_selection.h"
#include "player/core/sources/store/source_secrets.h"

#include "tests/support/run_task.h"

namespace tavro::test {

namespace {

// The profile id "owner" appears in the account, the server and the profile list, and all of them
// carry the same account id: these records refer to each other by id, so change them together.
SourceAccountRecord fileAccount(const QString& accountId, const QString& accountName, const QString& serverName,
                                qint64 addedAtMs) {
    ProviderAccount account{accountId, SourceKind::files, accountName, QStringLiteral("source/") + accountId,
                            QStringLiteral("owner"), false};
    SourceServer server;
    server.id = QStringLiteral("root");
    server.accountId = accountId;
    server.profileId = QStringLiteral("owner");
    server.name = serverName;
    return SourceAccountRecord(account, addedAtMs,
                               {SourceProfile{QStringLiteral("owner"), accountId, QStringLiteral("Owner"), true, false}},
                               {server});
}

}  // namespace

// The accounts are stored before the container exists, so its first look at the store already
// finds both.
ShellFixture::ShellFixture(std::vector<Override> extra) {
    auto store = std::make_shared<PersistentSourceStore>(accounts_);
    test::runTask(store->putAccount(fileAccount(QStringLiteral("lr"), QStringLiteral("Ana"),
                                                QStringLiteral("Living room"), 1)));
    test::runTask(store->putAccount(fileAccount(QStringLiteral("at"), QStringLiteral("Ana"), QStringLiteral("Attic"), 2)));
    auto kit = std::make_shared<FilesKit>();
    kit->storageOpen = [](Ref) { return true; };
    kit->build = [](Ref, Source source, std::function<void()>) -> std::shared_ptr<MediaSource> {
        return std::make_shared<ScriptedFileSource>(std::move(source));
    };
    // SourceSecrets is given the storage object, not the shared pointer. The storage_ field,
    // declared before container_, keeps that object alive until the container is gone; messenger_
    // outlives the container in the same way.
    auto storage = std::make_shared<NativeAuthStorage>(platform_);
    std::vector<Override> overrides{
        sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(store)),
        sourceSecretsProvider.overrideWithValue(std::make_shared<SourceSecrets>(*storage)),
        filesKitProvider.overrideWithValue(std::static_pointer_cast<const FilesKit>(kit)),
        sidebarLayoutStoreProvider.overrideWithValue(
            std::static_pointer_cast<SidebarLayoutStore>(std::make_shared<InMemorySidebarLayoutStore>())),
        hostChannelEndProvider.overrideWithValue(&messenger_.app()),
    };
    for (Override& o : extra) overrides.push_back(std::move(o));
    container_ = std::make_unique<ProviderContainer>(std::move(overrides));
    storage_ = storage;
}

bool ShellFixture::ready() {
    // Held for the whole wait, so that sourcesProvider has a listener between the polls.
    auto keep = container_->listen(sourcesProvider, [](const auto&, const auto&) {});
    return test::spinUntil([&] {
        const auto sources = container_->read(sourcesProvider);
        // Two is the number of accounts the constructor stores. With an extra override that leaves
        // fewer sources, this condition never holds.
        if (sources.size() < 2) return false;
        for (const auto& s : sources) {
            // Reading the provider is also what asks for the source to be built; null means it is
            // not there yet.
            if (!container_->read(mediaSourceProvider(s.id()))) return false;
        }
        return true;
    });
}

}  // namespace tavro::test
