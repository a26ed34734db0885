#pragma once

// The playback sessions of every source that is not the own media server:
// the choice of media version, the candidates per source, the detail and
// season lists from the source, the stream resolvers and progress reporters
// of each kind.
#include "player/core/cast/cast_contracts.h"
#include "player/core/playback/playback_offer.h"
#include "player/core/playback/stream_resolver.h"
#include "player/core/sources/files/cast/files_cast_bridge.h"
#include "player/core/sources/files/files_media_source.h"
#include "player/core/sources/plex/plex_media_source.h"
#include "player/core/sources/stash/stash_media_source.h"
#include "player/foundation/async/shared_future.h"
#include "player/presentation/screens/player/session/playback_session.h"

namespace tavro {

// The device profile once detection has settled (at most 5 s; maybe none).
using ProfileSettler = std::function<QCoro::Task<std::optional<DeviceProfile>>()>;

// The mime type of a container name ("mkv" video/x-matroska, ...; none
// video/mp4; any other "video/<container>").
QString containerMime(const std::optional<QString>& container);
std::vector<CandidateStrategy> jellyfinCandidates(const MediaVersion& version,
                                                  const std::optional<JellyfinSourceSupport>& support);
std::vector<CandidateStrategy> plexCandidates(const MediaVersion& version);

struct PickedVersion {
    ItemDetail detail;
    std::optional<MediaVersion> version;
};

class SourcePlaybackSession : public PlaybackSession, public std::enable_shared_from_this<SourcePlaybackSession> {
public:
    bool reachable() const override;
    PlaybackFeatures features() const override { return {PlaybackFeature::cast}; }
    // Their subtitle writes do nothing, so the subtitle code need not call.
    bool keepsSubtitleSettings() const override { return false; }

    QCoro::Task<StreamingPreparation> prepareStreaming(std::function<bool()> isCurrent, SetLoadingStep setLoadingStep,
                                                       ProxyOwner owner) override;
    QCoro::Task<CandidatesAnswer> candidates(CandidateScope scope) override;
    QCoro::Task<std::shared_ptr<ProgressReporter>> openProgress() override { co_return createProgress(); }
    QCoro::Task<std::optional<PlaybackDetail>> detail() override;
    QCoro::Task<std::optional<std::vector<PlaybackEpisode>>> seasonEpisodes(int seasonNumber) override;
    QString episodeLocation(const QString& episodeId, const std::optional<QString>& fileId, int seasonNumber,
                            const std::optional<QString>& showId, const QString& title) override;
    QString sequenceLocation(const SequenceNeighbour& neighbour) override;
    QCoro::Task<std::optional<SequenceNeighbours>> sequenceNeighbours() override;
    QCoro::Task<std::optional<std::vector<MediaSegment>>> segments() override;
    QCoro::Task<std::optional<FetchedSubtitlePreference>> subtitlePreference() override { co_return std::nullopt; }
    QCoro::Task<void> writeSubtitlePreference(QString, std::optional<SubtitleTrack>) override { co_return; }
    QCoro::Task<std::optional<QMap<QString, int>>> subtitleOffsets() override { co_return std::nullopt; }
    QCoro::Task<WriteOutcome> saveSubtitleOffset(int, QString) override { co_return WriteOutcome::unavailable; }
    QCoro::Task<std::optional<QString>> subtitleContent(QString trackId) override;
    QCoro::Task<SubtitleSearchOutcome> searchSubtitles(QStringList languages) override;
    QCoro::Task<SubtitleTrack> downloadSubtitle(SubtitleCandidate candidate) override;
    QCoro::Task<std::optional<QStringList>> rememberAudioLanguage(QString, QString) override { co_return std::nullopt; }

    // The item's detail, asked once while it succeeds.
    QCoro::Task<ItemDetail> loadDetail();
    // The version whose id is the session's file id, else the first; none
    // when the item has none.
    QCoro::Task<PickedVersion> pickedVersion();
    virtual std::shared_ptr<StreamResolver> createResolver(const ItemDetail& detail, const MediaVersion& version) = 0;
    virtual std::shared_ptr<StreamResolver> createReceiverResolver(const ItemDetail& detail, const MediaVersion& version,
                                                                   std::optional<QString> subtitleStreamId) = 0;
    virtual std::shared_ptr<ProgressReporter> createProgress() = 0;
    // The text of a subtitle file of the source.
    virtual QCoro::Task<QString> fetchText(QString path) = 0;
    virtual QCoro::Task<std::vector<CastSubtitleTrack>> receiverSubtitles(MediaVersion version) = 0;
    // The receiver subtitle id matching a track the player shows.
    QCoro::Task<std::optional<QString>> receiverSubtitleIdFor(std::optional<SubtitleTrack> track);

    const std::optional<PlaybackSequence>& sequence() const { return sequence_; }

protected:
    SourcePlaybackSession(std::shared_ptr<MediaSource> source, ItemRef item, QString fileId,
                          std::optional<PlaybackSequence> sequence);

    // What prepareStreaming does before the common steps: an answer ends it.
    virtual QCoro::Task<std::optional<StreamingPreparation>> beforeStreaming() { co_return std::nullopt; }
    virtual QCoro::Task<void> beforeCandidates() { co_return; }
    virtual std::vector<CandidateStrategy> strategiesFor(const MediaVersion& version) = 0;
    // The label of a receiver subtitle track: title, language, else
    // "Subtitles".
    static QString receiverLabel(const MediaStreamInfo& stream);

    std::optional<PlaybackSequence> sequence_;
    SharedFuture<ItemDetail> detail_;
};

class JellyfinPlaybackSession final : public SourcePlaybackSession {
public:
    static std::shared_ptr<JellyfinPlaybackSession> create(std::shared_ptr<JellyfinMediaSource> source, ItemRef item,
                                                           QString fileId, std::optional<PlaybackSequence> sequence,
                                                           ProfileSettler settler);

    std::shared_ptr<StreamResolver> createResolver(const ItemDetail& detail, const MediaVersion& version) override;
    std::shared_ptr<StreamResolver> createReceiverResolver(const ItemDetail& detail, const MediaVersion& version,
                                                           std::optional<QString> subtitleStreamId) override;
    std::shared_ptr<ProgressReporter> createProgress() override;
    QCoro::Task<QString> fetchText(QString path) override;
    QCoro::Task<std::vector<CastSubtitleTrack>> receiverSubtitles(MediaVersion version) override;

    QString playMethod() const { return *playMethod_; }
    const std::optional<JellyfinPlaybackInfo>& playbackInfo() const { return *playbackInfo_; }

private:
    JellyfinPlaybackSession(std::shared_ptr<JellyfinMediaSource> source, ItemRef item, QString fileId,
                            std::optional<PlaybackSequence> sequence, ProfileSettler settler);
    QCoro::Task<std::optional<StreamingPreparation>> beforeStreaming() override;
    QCoro::Task<void> beforeCandidates() override;
    std::vector<CandidateStrategy> strategiesFor(const MediaVersion& version) override;
    QString playSessionId() const;

    std::shared_ptr<JellyfinMediaSource> jellyfin_;
    std::shared_ptr<std::optional<DeviceProfile>> deviceProfile_ = std::make_shared<std::optional<DeviceProfile>>();
    SharedFuture<void> settled_;
    SharedFuture<JellyfinPlaybackInfo> playbackInfoFuture_;
    std::shared_ptr<std::optional<JellyfinPlaybackInfo>> playbackInfo_ =
        std::make_shared<std::optional<JellyfinPlaybackInfo>>();
    std::shared_ptr<std::optional<QString>> mediaSourceId_ = std::make_shared<std::optional<QString>>();
    std::shared_ptr<QString> playMethod_ = std::make_shared<QString>(QStringLiteral("DirectPlay"));
};

class PlexPlaybackSession final : public SourcePlaybackSession {
public:
    static std::shared_ptr<PlexPlaybackSession> create(std::shared_ptr<PlexMediaSource> source, ItemRef item,
                                                       QString fileId, std::optional<PlaybackSequence> sequence,
                                                       ProfileSettler settler);

    std::shared_ptr<StreamResolver> createResolver(const ItemDetail& detail, const MediaVersion& version) override;
    std::shared_ptr<StreamResolver> createReceiverResolver(const ItemDetail& detail, const MediaVersion& version,
                                                           std::optional<QString> subtitleStreamId) override;
    std::shared_ptr<ProgressReporter> createProgress() override;
    QCoro::Task<QString> fetchText(QString path) override;
    QCoro::Task<std::vector<CastSubtitleTrack>> receiverSubtitles(MediaVersion version) override;

    const QString& sessionIdentifier() const { return sessionIdentifier_; }

private:
    PlexPlaybackSession(std::shared_ptr<PlexMediaSource> source, ItemRef item, QString fileId,
                        std::optional<PlaybackSequence> sequence, ProfileSettler settler);
    QCoro::Task<std::optional<StreamingPreparation>> beforeStreaming() override;
    QCoro::Task<void> beforeCandidates() override;
    std::vector<CandidateStrategy> strategiesFor(const MediaVersion& version) override { return plexCandidates(version); }
    static int mediaIndexOf(const ItemDetail& detail, const MediaVersion& version);

    std::shared_ptr<PlexMediaSource> plex_;
    QString sessionIdentifier_;
    std::shared_ptr<std::optional<DeviceProfile>> deviceProfile_ = std::make_shared<std::optional<DeviceProfile>>();
    SharedFuture<void> settled_;
};

class StashPlaybackSession final : public SourcePlaybackSession {
public:
    static std::shared_ptr<StashPlaybackSession> create(std::shared_ptr<StashMediaSource> source, ItemRef item,
                                                        QString fileId, std::optional<PlaybackSequence> sequence);

    std::shared_ptr<StreamResolver> createResolver(const ItemDetail& detail, const MediaVersion& version) override;
    std::shared_ptr<StreamResolver> createReceiverResolver(const ItemDetail& detail, const MediaVersion& version,
                                                           std::optional<QString> subtitleStreamId) override;
    std::shared_ptr<ProgressReporter> createProgress() override;
    QCoro::Task<QString> fetchText(QString path) override;
    QCoro::Task<std::vector<CastSubtitleTrack>> receiverSubtitles(MediaVersion version) override;

private:
    StashPlaybackSession(std::shared_ptr<StashMediaSource> source, ItemRef item, QString fileId,
                         std::optional<PlaybackSequence> sequence);
    std::vector<CandidateStrategy> strategiesFor(const MediaVersion& version) override;

    std::shared_ptr<StashMediaSource> stash_;
};

class FilesPlaybackSession final : public SourcePlaybackSession {
public:
    static std::shared_ptr<FilesPlaybackSession> create(std::shared_ptr<FilesMediaSource> source, ItemRef item,
                                                        QString fileId, std::optional<PlaybackSequence> sequence,
                                                        std::shared_ptr<FilesCastBridge> bridge);

    std::shared_ptr<StreamResolver> createResolver(const ItemDetail& detail, const MediaVersion& version) override;
    std::shared_ptr<StreamResolver> createReceiverResolver(const ItemDetail& detail, const MediaVersion& version,
                                                           std::optional<QString> subtitleStreamId) override;
    std::shared_ptr<ProgressReporter> createProgress() override;
    // A local path is read only inside the file's library root; an HTTP(S)
    // URL is fetched with the backend's headers.
    QCoro::Task<QString> fetchText(QString path) override;
    QCoro::Task<std::vector<CastSubtitleTrack>> receiverSubtitles(MediaVersion version) override;
    // Asks the backend for the picked version's file.
    QCoro::Task<std::optional<bool>> playedFileIsThere() override;

    const std::shared_ptr<FilesCastBridge>& bridge() const { return bridge_; }

private:
    FilesPlaybackSession(std::shared_ptr<FilesMediaSource> source, ItemRef item, QString fileId,
                         std::optional<PlaybackSequence> sequence, std::shared_ptr<FilesCastBridge> bridge);
    QCoro::Task<std::optional<StreamingPreparation>> beforeStreaming() override;
    std::vector<CandidateStrategy> strategiesFor(const MediaVersion& version) override;
    // Why the file of `fileKey` cannot be played from its folder, as the
    // text the player shows, with a log line naming the cause: its folder
    // cannot be reached or is gone ("Folder unavailable"), or the folder is
    // there and the file is not (moved or deleted). None when the file is
    // there, or when a lent folder cannot be asked.
    QCoro::Task<std::optional<QString>> missingFileText(QString fileKey);
    // The backend's answer for the file of `fileKey`; none when it cannot
    // tell (it failed, or the folder is lent from another device).
    QCoro::Task<std::optional<bool>> lookUpFile(QString fileKey);

    std::shared_ptr<FilesMediaSource> files_;
    std::shared_ptr<FilesCastBridge> bridge_;
};

}  // namespace tavro
