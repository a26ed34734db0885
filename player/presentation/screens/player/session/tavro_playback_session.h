#pragma once

// The playback session of the own media server: every question goes to the
// server as a GraphQL request; streaming is prepared over HTTP or over the
// peer link through the local proxy; subtitle and audio operations are the
// client's.
#include "player/core/sources/tavro/tavro_source.h"
#include "player/presentation/screens/player/session/playback_session.h"

#include <stdexcept>

namespace tavro {

// An operation a session does not offer.
class UnsupportedOperation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class TavroPlaybackSession : public PlaybackSession {
public:
    TavroPlaybackSession(std::shared_ptr<TavroSource> source, ItemRef item, QString fileId,
                         std::optional<QString> showId, MediaProxyGetter proxy);

    bool reachable() const override;
    PlaybackFeatures features() const override;
    bool keepsSubtitleSettings() const override { return true; }

    QCoro::Task<StreamingPreparation> prepareStreaming(std::function<bool()> isCurrent, SetLoadingStep setLoadingStep,
                                                       ProxyOwner owner) override;
    QCoro::Task<CandidatesAnswer> candidates(CandidateScope scope) override;
    QCoro::Task<std::shared_ptr<ProgressReporter>> openProgress() override;
    QCoro::Task<std::optional<PlaybackDetail>> detail() override;
    QCoro::Task<std::optional<std::vector<PlaybackEpisode>>> seasonEpisodes(int seasonNumber) override;
    QString episodeLocation(const QString& episodeId, const std::optional<QString>& fileId, int seasonNumber,
                            const std::optional<QString>& showId, const QString& title) override;
    // Always fails: "Tavro playback has no sequence".
    QString sequenceLocation(const SequenceNeighbour& neighbour) override;
    QCoro::Task<std::optional<SequenceNeighbours>> sequenceNeighbours() override { co_return std::nullopt; }
    QCoro::Task<std::optional<std::vector<MediaSegment>>> segments() override;
    QCoro::Task<std::optional<FetchedSubtitlePreference>> subtitlePreference() override;
    QCoro::Task<void> writeSubtitlePreference(QString fileId, std::optional<SubtitleTrack> track) override;
    QCoro::Task<std::optional<QMap<QString, int>>> subtitleOffsets() override;
    QCoro::Task<WriteOutcome> saveSubtitleOffset(int offsetMs, QString trackRef) override;
    QCoro::Task<std::optional<QString>> subtitleContent(QString trackId) override;
    QCoro::Task<SubtitleSearchOutcome> searchSubtitles(QStringList languages) override;
    QCoro::Task<SubtitleTrack> downloadSubtitle(SubtitleCandidate candidate) override;
    QCoro::Task<std::optional<QStringList>> rememberAudioLanguage(QString language, QString fileId) override;

    const std::optional<QString>& learnedShowId() const { return *learnedShowId_; }

private:
    bool isEpisode() const { return item_.kind == ItemKind::episode; }
    QString root() const { return isEpisode() ? QStringLiteral("episode") : QStringLiteral("movie"); }
    std::shared_ptr<TavroSubtitleOperations> subtitles();

    std::shared_ptr<TavroSource> tavro_;
    std::optional<QString> showId_;
    MediaProxyGetter proxy_;
    // Shared with requests in flight, which may finish after the session.
    std::shared_ptr<std::optional<QString>> learnedShowId_ = std::make_shared<std::optional<QString>>();
    std::shared_ptr<TavroSubtitleOperations> subtitles_;
};

// The session's GraphQL documents (the fields the player reads).
namespace tavro_playback_documents {
extern const char* const movieDetail;
extern const char* const episodeDetail;
extern const char* const seasonEpisodes;
extern const char* const movieSegments;
extern const char* const episodeSegments;
}  // namespace tavro_playback_documents

}  // namespace tavro
