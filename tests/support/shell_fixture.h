#pragma once

// A provider container for the app shell's views and screenshots: two file
// sources ("Living room" and "Attic") built through the files kit, each with
// a movie and a show library, searchable, with continue watching and saved
// filters; an in-memory sidebar layout; host channels on a messenger of the
// fixture's own (no host unless a test serves one).
#include "player/core/layout/sidebar_layout_store.h"
#include "player/core/platform/host_channels.h"
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/store/source_store.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/channels/channel_messenger.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/foundation/secure_storage/native_auth_storage.h"
#include "player/foundation/state/provider_container.h"

#include <memory>

namespace tavro::test {

// A source (a file source unless its account says otherwise) that answers
// its libraries and shows a status.
class ScriptedFileSource : public MediaSource {
public:
    explicit ScriptedFileSource(Source source, SourceConnectionStatus status = SourceConnectionStatus::local)
        : source_(std::move(source)) {
        status_.setValue(status);
    }
    const Source& source() const override { return source_; }
    SourceCapabilities capabilities() const override {
        return {SourceCapability::searchable, SourceCapability::continueWatching, SourceCapability::savedFilters};
    }
    const SourceStatusNotifier& statusListenable() const override { return status_; }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool) override { co_return ConnectionCheckResult::completed; }
    QCoro::Task<std::vector<Library>> libraries() override {
        const SourceId id = source_.id();
        co_return std::vector<Library>{
            Library{LibraryRef{id, QStringLiteral("films")}, QStringLiteral("Films"), LibraryKind::movies, {}, {}},
            Library{LibraryRef{id, QStringLiteral("series")}, QStringLiteral("Series"), LibraryKind::shows, {}, {}}};
    }
    QCoro::Task<Page<ItemSummary>> browse(LibraryRef, BrowseQuery, std::optional<Cursor>) override {
        co_return Page<ItemSummary>{};
    }
    QCoro::Task<ItemDetail> item(ItemRef) override {
        throw SourceException(SourceErrorKind::unsupported);
        co_return ItemDetail{};
    }
    QCoro::Task<Page<ItemSummary>> children(ItemRef, std::optional<Cursor>) override { co_return Page<ItemSummary>{}; }
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef, int) override { co_return std::nullopt; }
    void dispose() override {}

private:
    Source source_;
    SourceStatusNotifier status_;
};

class ShellFixture {
public:
    // `extra` overrides go into the container after the fixture's own.
    explicit ShellFixture(std::vector<Override> extra = {});
    ProviderContainer& container() { return *container_; }
    ChannelMessenger& messenger() { return messenger_; }
    // Waits (spinning the event loop) until the sources are loaded and built.
    bool ready();

private:
    ChannelMessenger messenger_;
    std::shared_ptr<Box> accounts_ = Box::inMemory(QStringLiteral("source_accounts"));
    std::shared_ptr<InMemorySecureStorage> platform_ = std::make_shared<InMemorySecureStorage>();
    std::shared_ptr<NativeAuthStorage> storage_;
    std::unique_ptr<ProviderContainer> container_;
};

}  // namespace tavro::test
