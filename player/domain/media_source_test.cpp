/*
 * Tests the parts of the source interface that carry logic of their own: facet lookup, the status
 * notifier, the capability sets and the small playback rules. FolderSource is a minimal source
 * with empty answers, whose one switch drives both its capability set and the facet it withholds.
 * The remaining cases call the free functions directly, with values on either side of each limit.
 */
#include "player/domain/media_source.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tavro {
namespace {

// A file-source-like object that implements Downloadable and withholds it
// while downloads are not allowed.
class FolderSource : public MediaSource, public Searchable, public Downloadable {
public:
    // Read on every call of capabilities() and offersFacet(), so a test can flip it on a living
    // source and see both change together.
    bool downloadsAllowed = false;

    const Source& source() const override { return m_source; }
    SourceCapabilities capabilities() const override { return filesCapabilities(downloadsAllowed); }
    const SourceStatusNotifier& statusListenable() const override { return status; }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool) override { co_return ConnectionCheckResult::completed; }
    QCoro::Task<std::vector<Library>> libraries() override { co_return {}; }
    QCoro::Task<Page<ItemSummary>> browse(LibraryRef, BrowseQuery, std::optional<Cursor>) override { co_return {}; }
    QCoro::Task<ItemDetail> item(ItemRef) override { co_return {}; }
    QCoro::Task<Page<ItemSummary>> children(ItemRef, std::optional<Cursor>) override { co_return {}; }
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef, int) override { co_return std::nullopt; }
    QCoro::Task<std::vector<ItemSummary>> search(QString) override { co_return {}; }
    QCoro::Task<std::vector<DownloadOption>> downloadOptions(ItemRef) override { co_return {}; }
    QCoro::Task<DownloadPlan> resolve(ItemRef, std::optional<QString>) override {
        co_return DownloadPlan{DirectFile{}};
    }
    void dispose() override {}

    // Public so that a test can set the status; statusListenable() hands out the same object as
    // const.
    SourceStatusNotifier status;

protected:
    bool offersFacet(const std::type_info& facet) const override {
        // Only Downloadable depends on the switch. Other facets pass, and as() then leaves it to
        // the dynamic_cast whether the object implements them.
        return facet != typeid(Downloadable) || downloadsAllowed;
    }

private:
    Source m_source{ProviderAccount{QStringLiteral("f"), SourceKind::files}, SourceProfile{QStringLiteral("owner")},
                    SourceServer{QStringLiteral("f")}};
};

TEST(MediaSource, FacetsFollowTheirOffer) {
    FolderSource source;
    // Searchable is a further base class, so the expected pointer is the converted one, which need
    // not have the address of the source itself.
    EXPECT_EQ(source.as<Searchable>(), static_cast<Searchable*>(&source));
    // These two are null for different reasons: Favorites is not implemented, so the cast fails,
    // while Downloadable is implemented but withheld before the cast is tried.
    EXPECT_EQ(source.as<Favorites>(), nullptr);
    EXPECT_EQ(source.as<Downloadable>(), nullptr);
    EXPECT_FALSE(source.capabilities().contains(SourceCapability::downloadable));
    source.downloadsAllowed = true;
    // The same object now offers the facet, since as() asks again each time and keeps no earlier
    // answer.
    EXPECT_NE(source.as<Downloadable>(), nullptr);
    EXPECT_TRUE(source.capabilities().contains(SourceCapability::downloadable));
    EXPECT_EQ(source.id().value, QStringLiteral("f:owner:f"));
    EXPECT_EQ(source.kind(), SourceKind::files);
}

TEST(MediaSource, StatusStartsConnectingAndSignalsChanges) {
    FolderSource source;
    EXPECT_EQ(source.connection(), SourceConnectionStatus::connecting);
    QSignalSpy spy(&source.status, &SourceStatusNotifier::changed);
    source.status.setValue(SourceConnectionStatus::relay);
    // The repeated relay is no change, so the spy still counts one signal.
    source.status.setValue(SourceConnectionStatus::relay);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(source.connection(), SourceConnectionStatus::relay);
    EXPECT_TRUE(isOnline(source.connection()));
    EXPECT_FALSE(isOnline(SourceConnectionStatus::unreachable));
}

TEST(MediaSource, CapabilitySetsPerKind) {
    const auto tavro = constantCapabilities(SourceKind::tavro);
    // The enum has 21 capabilities, and this kind lacks two of them. A new enumerator changes this
    // count, while the sets listed by name keep theirs.
    EXPECT_EQ(tavro.size(), 19);
    EXPECT_FALSE(tavro.contains(SourceCapability::matchEditing));
    EXPECT_FALSE(tavro.contains(SourceCapability::castable));
    auto jellyfin = constantCapabilities(SourceKind::jellyfin);
    // Favorites is the one difference between the two sets, so removing it from the Jellyfin copy
    // must leave exactly the Plex set.
    jellyfin.remove(SourceCapability::favorites);
    EXPECT_EQ(constantCapabilities(SourceKind::plex), jellyfin);
    EXPECT_EQ(constantCapabilities(SourceKind::stash).size(), 7);
    // Ten fixed capabilities plus downloadable.
    EXPECT_EQ(filesCapabilities(true).size(), 11);
}

TEST(MediaSource, SmallRules) {
    EXPECT_THROW(requireTrendingKind(ItemKind::season), std::invalid_argument);
    EXPECT_NO_THROW(requireTrendingKind(ItemKind::show));
    try {
        // The text is checked as well as the type, because the interface names it as part of the
        // contract.
        requireTrendingKind(ItemKind::video);
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("movie or show only"), std::string::npos);
    }
    // The limit itself counts as finished: 90 of 100 is exactly 90 %. A duration of 0 is never
    // finished, whatever the position.
    EXPECT_TRUE(isFinishedPosition(100, 90));
    EXPECT_FALSE(isFinishedPosition(100, 89));
    EXPECT_FALSE(isFinishedPosition(0, 0));
    // A recognised code gets a fault of its own, while an unknown one still shows up in the log
    // text.
    EXPECT_EQ(jellyfinRefusal(QStringLiteral("RateLimitExceeded")).fault(), SourceFault::jellyfinRateLimited);
    EXPECT_EQ(jellyfinRefusal(QStringLiteral("Oops")).logText(), QStringLiteral("Jellyfin refused to play this (Oops)."));
}

// An entry with progress is one that play resumes; the rest would promise a
// resume play does not make.
TEST(MediaSource, ResumesWhereStopped) {
    struct Row {
        std::optional<int> duration;
        std::optional<int> progress;
        bool listed;
    };
    // For 150 s the resumable range is 31 to 89: more than 30 s in, and below 150 - 60 = 90. The
    // 90 % limit would only come at 135, so it takes the 6000 s rows to test it, where 5400 is
    // refused long before the last minute.
    const Row rows[] = {
        {150, 96, false},   // "1m left": inside the last minute
        {150, 89, true},    {150, 90, false}, {150, 31, true}, {150, 30, false},
        {6000, 5399, true}, {6000, 5400, false},  // 90 %
        {150, std::nullopt, true},                // next up: starts at its beginning
        {std::nullopt, 100, true},                // no length yet: play decides
    };
    for (const Row& row : rows) {
        ItemSummary item;
        item.durationSeconds = row.duration;
        item.userState.progressSeconds = row.progress;
        // A failing row prints its duration and progress, with -1 for a value that is not set.
        EXPECT_EQ(resumesWhereStopped(item), row.listed)
            << row.duration.value_or(-1) << " " << row.progress.value_or(-1);
    }
}

}  // namespace
}  // namespace tavro
