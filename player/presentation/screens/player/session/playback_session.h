#pragma once

// The per-source adapter through which the player screen plays one item: it
// prepares streaming (credentials, peer link, progress reporter, transport
// factory), lists the ways the chosen file can be streamed, and answers the
// side questions the player asks while it plays.
#include "player/core/p2p/media_proxy.h"
#include "player/core/playback/playback_offer.h"
#include "player/core/playback/playback_transport.h"
#include "player/core/playback/subtitle_preference.h"
#include "player/core/player/progress_reporter.h"
#include "player/domain/media_source.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tavro {

// Why streaming cannot start; each has one catalogue text.
enum class PlaybackIssue {
    serverUrlMissing,
    p2pUnsupported,
    noFileOffered,
    noPlayableFile,
    notAvailableOffline,
    downloadMissing,
    proxyMoved,
    browserUnsupported,  // web builds only
};
TAVRO_ENUM_NAMES(PlaybackIssue, "serverUrlMissing", "p2pUnsupported", "noFileOffered", "noPlayableFile",
                 "notAvailableOffline", "downloadMissing", "proxyMoved", "browserUnsupported");

// Exactly one of an issue, a free text shown as it is, or a source error.
struct PlaybackProblem {
    std::optional<PlaybackIssue> issue;
    std::optional<QString> message;
    std::optional<SourceException> error;

    static PlaybackProblem ofIssue(PlaybackIssue issue) { return {issue, std::nullopt, std::nullopt}; }
    static PlaybackProblem ofMessage(QString message) { return {std::nullopt, std::move(message), std::nullopt}; }
    static PlaybackProblem ofError(SourceException error) { return {std::nullopt, std::nullopt, std::move(error)}; }

    // "PlaybackProblem(<issue, message or error>)"
    QString toString() const;
    friend bool operator==(const PlaybackProblem& a, const PlaybackProblem& b);
};

// The thrown form of an issue (the load pipeline's "no file offered").
class PlaybackIssueException : public std::exception {
public:
    explicit PlaybackIssueException(PlaybackIssue issue);
    PlaybackIssue issue() const { return issue_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    PlaybackIssue issue_;
    std::string what_;
};

// Candidates of the session's own file, or of the item (the server picks).
enum class CandidateScope { file, item };

struct CandidatesAnswer {
    std::optional<PlaybackOffer> offer;
    // The server said the file or item is not there.
    bool serverRejected = false;
    friend bool operator==(const CandidatesAnswer&, const CandidatesAnswer&) = default;
};

// Access for scrub thumbnails of the own server.
struct ThumbnailAccess {
    bool viaPeer = false;
    QString serverUrl;
    QString accessToken;
    friend bool operator==(const ThumbnailAccess&, const ThumbnailAccess&) = default;
};

using TransportFactory = std::function<std::shared_ptr<PlaybackTransport>(bool relayed)>;

struct StreamingSetup {
    bool viaPeer = false;
    // The server's key in the playback memory.
    QString serverKey;
    std::shared_ptr<ProgressReporter> progress;
    TransportFactory createTransport;
    std::optional<ThumbnailAccess> thumbnailAccess;
};

struct StreamingReady {
    StreamingSetup setup;
};
struct StreamingUnavailable {
    PlaybackProblem problem;
};
// The caller's load ended while the session prepared; it drops the load.
struct StreamingSuperseded {};
using StreamingPreparation = std::variant<StreamingReady, StreamingUnavailable, StreamingSuperseded>;

// What the player needs of the item beyond the candidates.
struct PlaybackDetail {
    std::optional<int> positionSeconds;
    std::optional<int> durationSeconds;
    std::optional<QDateTime> lastWatchedAt;
    std::optional<int> runtimeMinutes;
    std::optional<std::vector<SubtitleTrack>> subtitles;
    std::optional<QString> showId;
    std::optional<int> seasonNumber;
    std::optional<int> episodeNumber;
    std::optional<QString> showTitle;
    std::optional<QString> title;
    std::optional<int> year;
};

// Positions and durations a server sent: a negative position and a duration
// that is not above zero count as absent.
inline std::optional<int> knownPosition(std::optional<int> seconds) {
    return seconds && *seconds >= 0 ? seconds : std::nullopt;
}
inline std::optional<int> knownDuration(std::optional<int> seconds) {
    return seconds && *seconds > 0 ? seconds : std::nullopt;
}

struct PlaybackEpisode {
    QString id;
    int seasonNumber = 0;
    int episodeNumber = 0;
    std::optional<QString> title;
    std::optional<std::vector<std::optional<QString>>> fileIds;
    std::optional<QString> thumbnailUrl;
    friend bool operator==(const PlaybackEpisode&, const PlaybackEpisode&) = default;
};

enum class PlaybackFeature { cast, libraryRefresh, tavroConnection };
inline size_t qHash(PlaybackFeature feature, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(feature), seed);
}
using PlaybackFeatures = QSet<PlaybackFeature>;

// The file id of a downloaded copy.
inline const QString kOfflineFileId = QStringLiteral("offline");

class PlaybackSession {
public:
    PlaybackSession(std::shared_ptr<MediaSource> source, ItemRef item, QString fileId)
        : source_(std::move(source)), item_(std::move(item)), fileId_(std::move(fileId)) {}
    virtual ~PlaybackSession() = default;

    const std::shared_ptr<MediaSource>& source() const { return source_; }
    const ItemRef& item() const { return item_; }
    const QString& fileId() const { return fileId_; }

    // False only while the source's connection is unreachable.
    virtual bool reachable() const = 0;
    virtual PlaybackFeatures features() const = 0;
    // Whether the source keeps per-file subtitle delays and preferences.
    virtual bool keepsSubtitleSettings() const = 0;

    // Checks isCurrent after every wait and answers StreamingSuperseded when
    // it no longer holds; a SourceException becomes StreamingUnavailable,
    // other failures pass on. `owner` holds the proxy targets it starts.
    virtual QCoro::Task<StreamingPreparation> prepareStreaming(std::function<bool()> isCurrent,
                                                               SetLoadingStep setLoadingStep, ProxyOwner owner) = 0;
    // Never fails.
    virtual QCoro::Task<CandidatesAnswer> candidates(CandidateScope scope) = 0;
    virtual QCoro::Task<std::shared_ptr<ProgressReporter>> openProgress() = 0;
    // None on any failure, as the answers below.
    virtual QCoro::Task<std::optional<PlaybackDetail>> detail() = 0;
    virtual QCoro::Task<std::optional<std::vector<PlaybackEpisode>>> seasonEpisodes(int seasonNumber) = 0;
    virtual QString episodeLocation(const QString& episodeId, const std::optional<QString>& fileId, int seasonNumber,
                                    const std::optional<QString>& showId, const QString& title) = 0;
    virtual QString sequenceLocation(const SequenceNeighbour& neighbour) = 0;
    virtual QCoro::Task<std::optional<SequenceNeighbours>> sequenceNeighbours() = 0;
    virtual QCoro::Task<std::optional<std::vector<MediaSegment>>> segments() = 0;
    virtual QCoro::Task<std::optional<FetchedSubtitlePreference>> subtitlePreference() = 0;
    // Never fails; none turns subtitles off.
    virtual QCoro::Task<void> writeSubtitlePreference(QString fileId, std::optional<SubtitleTrack> track) = 0;
    virtual QCoro::Task<std::optional<QMap<QString, int>>> subtitleOffsets() = 0;
    virtual QCoro::Task<WriteOutcome> saveSubtitleOffset(int offsetMs, QString trackRef) = 0;
    virtual QCoro::Task<std::optional<QString>> subtitleContent(QString trackId) = 0;
    virtual QCoro::Task<SubtitleSearchOutcome> searchSubtitles(QStringList languages) = 0;
    // Fails with SubtitleActionException only.
    virtual QCoro::Task<SubtitleTrack> downloadSubtitle(SubtitleCandidate candidate) = 0;
    virtual QCoro::Task<std::optional<QStringList>> rememberAudioLanguage(QString language, QString fileId) = 0;
    // Whether the file this session plays is still where its source keeps
    // it, for naming why the engine could not open it: none when the
    // session cannot tell (a server's stream, a source that cannot be
    // asked). Never fails.
    virtual QCoro::Task<std::optional<bool>> playedFileIsThere() { co_return std::nullopt; }

protected:
    std::shared_ptr<MediaSource> source_;
    ItemRef item_;
    QString fileId_;
};

// Starts every fetch at once (in map order) and completes when all have
// finished; a failure is logged "[runIsolated] <name> failed: <error>" and
// disturbs nothing else.
QCoro::Task<void> runIsolated(std::vector<std::pair<QString, std::function<QCoro::Task<void>()>>> fetches);

}  // namespace tavro
