#pragma once

// A world for player screen tests: a store on disk with one local folder
// source holding one clip, scanned into the file library, the provider
// container the application builds over it (file sources, progress and
// playback memory boxes), engine players without sound, and a resume
// question answered by the test.
#include "player/core/playback/playback_memory.h"
#include "player/core/player/device_profile/video_output.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/core/settings/playback_settings.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/core/sources/files/files_account.h"
#include "player/core/sources/files/files_accounts.h"
#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/media_info/files_media_info_cache.h"
#include "player/core/sources/files/media_info/files_probe_queue.h"
#include "player/core/sources/source_cache/source_cache.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/store/source_store.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/boxes/box_store.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/native_client/native_core.h"
#include "player/presentation/screens/player/screen/player_screen_state.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace tavro::test {

// 120 s of 854x480 H.264 with AAC "eng" and "spa" and an English SubRip
// track (one line on screen the whole time), in Matroska.
inline QString longTracksClip() {
    const QString srt = QDir(MediaFixtures::folder()).filePath(QStringLiteral("long-tracks-subtitle.srt"));
    if (!QFile::exists(srt)) {
        QFile file(srt);
        if (file.open(QIODevice::WriteOnly)) file.write("1\n00:00:00,000 --> 00:02:00,000\nA line of subtitles\n\n");
    }
    return MediaFixtures::make(
        QStringLiteral("long_tracks_subtitled.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=854x480:rate=24:duration=120"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=120"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=660:duration=120"),
         QStringLiteral("-i"), srt, QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
         QStringLiteral("1:a"), QStringLiteral("-map"), QStringLiteral("2:a"), QStringLiteral("-map"),
         QStringLiteral("3:s"), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("48"), QStringLiteral("-c:a"),
         QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("64k"), QStringLiteral("-c:s"),
         QStringLiteral("srt"), QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=eng"),
         QStringLiteral("-metadata:s:a:1"), QStringLiteral("language=spa"), QStringLiteral("-metadata:s:s:0"),
         QStringLiteral("language=eng")});
}

class PlayerWorld {
public:
    // Settings kept in memory instead of the desktop's secret store.
    std::shared_ptr<InMemorySecureStorage> settingsStorage = std::make_shared<InMemorySecureStorage>();
    std::shared_ptr<PlaybackSettings> settings = std::make_shared<PlaybackSettings>(NativeAuthStorage(settingsStorage));
    // What the settings stored under `key`, if anything.
    std::optional<QString> storedSetting(const QString& key) const {
        const auto& values = settingsStorage->values();
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    // The resume questions asked, as (saved seconds, duration seconds).
    std::vector<std::pair<int, int>> resumeAsked;
    // The answer to the next question: true resume, false start over.
    std::optional<bool> resumeAnswer = true;
    // Every engine player made, in order.
    std::vector<std::weak_ptr<VideoPlayer>> players;
    // Whether setUp waits for the background reading of the file's details.
    bool probeFiles = true;
    // Files written beside the clip before the folder is scanned (name, body):
    // sidecar subtitles, for one.
    std::vector<std::pair<QString, QByteArray>> besideClip;

    // Copies `clip` into the folder as `fileName`, adds the folder as a local
    // source and waits for its scan. Fails the calling test when it cannot.
    void setUp(const QString& clip, const QString& fileName = QStringLiteral("Home Video.mkv"),
               std::vector<Override> extra = {}) {
        setUpContainer(std::move(extra));
        if (::testing::Test::HasFatalFailure()) return;
        // The scanner parses names in the native library.
        if (!NativeCore::instance().isInitialised()) runTask(NativeCore::instance().init());
        ASSERT_TRUE(QFile::copy(clip, media_.filePath(fileName)));
        for (const auto& [name, body] : besideClip) {
            QFile file(media_.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(body) == body.size()) << name.toStdString();
        }

        auto accounts = container_->read(filesAccountsProvider);
        sourceId_ = runTask(accounts->addLocalRoot(QStringLiteral("Videos"), FilesLibraryKind::mixed, media_.path()));
        auto index = container_->read(filesIndexProvider(kLocalFilesAccountId));
        ASSERT_TRUE(spinUntil([&] { return index->files()->size() == 1; }, std::chrono::seconds(30)))
            << "the folder was not scanned";
        fileKey_ = index->files()->list().front().key;

        // The file's details, as the library reads them in the background
        // (unless the test plays before that reading came to it).
        if (probeFiles)
            runTask(container_->notifier(filesProbeQueueProvider(sourceId_))->enqueueStale(), std::chrono::seconds(60));

        // The item as the library lists it, and its one version.
        auto source = container_->read(mediaSourceProvider(sourceId_));
        ASSERT_TRUE(source);
        auto listing = std::dynamic_pointer_cast<RecentlyAdded>(source);
        ASSERT_TRUE(listing);
        const auto recent = runTask(listing->recentlyAdded());
        ASSERT_EQ(recent.size(), 1u);
        item_ = recent.front().ref;
        const ItemDetail detail = runTask(source->item(item_));
        ASSERT_FALSE(detail.versions.empty());
        versionId_ = detail.versions.front().id;
    }

    // Has the lookup match the clip to a film `runtimeMinutes` long; the
    // world's item is the matched film from then on.
    void matchAsFilm(qint64 tmdbId, int runtimeMinutes) {
        auto index = container_->read(filesIndexProvider(kLocalFilesAccountId));
        const IndexedFile file = index->files()->list().front();
        ASSERT_TRUE(file.parsed && !file.parsed->isEpisode) << file.path.toStdString();
        index->putGroup(GroupMatch{file.parsed->groupKey, false, tmdbId, false, fromEpochMs(1), {}});
        MatchedMovie movie;
        movie.tmdbId = tmdbId;
        movie.title = file.parsed->title;
        movie.runtimeMinutes = runtimeMinutes;
        index->putMovie(movie);
        item_ = ItemRef{sourceId_, ItemKind::movie, QString::number(tmdbId)};
        auto source = container_->read(mediaSourceProvider(sourceId_));
        ASSERT_TRUE(source);
        const ItemDetail detail = runTask(source->item(item_));
        ASSERT_EQ(detail.versions.size(), 1u);
        ASSERT_EQ(detail.versions.front().id, versionId_);
    }

    // The store, the registry and the container alone: no source is added
    // (the test adds its own through the registry).
    void setUpContainer(std::vector<Override> extra = {}) {
        ASSERT_TRUE(data_.isValid() && media_.isValid());
        boxes_ = std::make_unique<BoxStore>(data_.path());
        library_ = openFilesLibraryBoxes(*boxes_);
        memoryBox_ = boxes_->open(QStringLiteral("playback_memory"));

        std::vector<Override> overrides{
            sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(
                std::make_shared<PersistentSourceStore>(boxes_->open(QStringLiteral("source_accounts"))))),
            sourceSecretsProvider.overrideWithValue(
                std::make_shared<SourceSecrets>(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()))),
            sourceCacheProvider.overrideWithValue(
                std::static_pointer_cast<SourceCache>(std::make_shared<InMemorySourceCache>())),
            filesIndexBoxProvider.overrideWithValue(library_.index),
            playbackProgressBoxProvider.overrideWithValue(library_.progress),
            playbackMemoryBoxProvider.overrideWithValue(memoryBox_),
            filesKitProvider.overrideWithValue(makeFilesKit()),
            filesMediaInfoCacheProvider.overrideWithValue(std::make_shared<FilesMediaInfoCache>(library_.mediaInfo)),
            playbackSettingsProvider.overrideWithValue(settings),
            // No device detection: local files play directly.
            deviceProfileHolderProvider.overrideWithValue(&DeviceProfileHolder::instance()),
            playbackPlayerFactoryProvider.overrideWithValue(PlayerFactory([this](PlayerConfiguration configuration) {
                VideoPlayerPtr player = enginePlayerFactory()(std::move(configuration));
                spawnGuarded(QStringLiteral("silent engine"),
                             player->setProperty(QStringLiteral("ao"), QStringLiteral("null")));
                players.push_back(player);
                return player;
            })),
            resumeQuestionProvider.overrideWithValue(
                ResumeQuestion([this](QQuickItem*, int saved, int duration) -> QCoro::Task<std::optional<bool>> {
                    resumeAsked.emplace_back(saved, duration);
                    return [](std::optional<bool> answer) -> QCoro::Task<std::optional<bool>> {
                        co_return answer;
                    }(resumeAnswer);
                })),
        };
        // The test's own overrides come first: the first override of a
        // provider is the one that counts.
        overrides.insert(overrides.begin(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
        container_ = std::make_unique<ProviderContainer>(std::move(overrides));
        registry_ = std::make_unique<ProviderSubscription<AsyncValue<SourceSnapshot>>>(
            container_->listen(sourceRecordsProvider, [](const auto&, const auto&) {}));
    }

    ProviderContainer& container() { return *container_; }
    const SourceId& sourceId() const { return sourceId_; }
    const ItemRef& item() const { return item_; }
    const QString& versionId() const { return versionId_; }
    QString mediaPath(const QString& name) const { return media_.filePath(name); }
    // The "playback_memory" box the screens remember failures and stalls in.
    const std::shared_ptr<Box>& memoryBox() const { return memoryBox_; }
    std::shared_ptr<PlaybackProgressStore> progressStore() {
        return runTask(container_->future(playbackProgressStoreProvider));
    }

    // The player location of the clip, with extra query keys.
    QString playerLocation(const std::vector<std::pair<QString, QString>>& extra = {}) const {
        return sourcePlayerLocation(item_, versionId_, QStringLiteral("Home Video"), extra);
    }

    // Engine players made and not yet disposed.
    int livePlayers() const {
        int live = 0;
        for (const auto& weak : players)
            if (auto player = weak.lock(); player && !player->isDisposed()) ++live;
        return live;
    }

private:
    QTemporaryDir data_;
    QTemporaryDir media_;
    std::unique_ptr<BoxStore> boxes_;
    FilesLibraryBoxes library_;
    std::shared_ptr<Box> memoryBox_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<ProviderSubscription<AsyncValue<SourceSnapshot>>> registry_;
    SourceId sourceId_;
    QString fileKey_;
    ItemRef item_;
    QString versionId_;
};

// Until the screen's engine plays past `atLeast` (real time).
inline bool playingPast(const PlayerScreenState& state, std::chrono::microseconds atLeast = {}) {
    return spinUntil(
        [&] {
            return !state.isLoading() && state.player() && state.player()->isPlaying() &&
                   state.realPosition() > atLeast;
        },
        std::chrono::seconds(60));
}

}  // namespace tavro::test
