#pragma once

// The playback side's own track, file, stream and progress records, shared
// with the sources and the screens.
#include "player/domain/enum_names.h"
#include "player/domain/item_detail.h"
#include "player/domain/json_fields.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace tavro {

struct SubtitleTrack {
    QString trackId;
    std::optional<QString> language;
    std::optional<QString> title;
    std::optional<QString> url;
    std::optional<QString> format;
    bool embedded = false;
    bool deliverable = false;
    bool forced = false;
    bool hearingImpaired = false;

    // From a subtitle entry of the own server's media-file fragment.
    static SubtitleTrack fromGraphQL(const Json& track);
    // From the own server's answer to a subtitle download (no url).
    static SubtitleTrack fromDownload(const Json& answer);

    // Tracks are the same track when their ids are.
    friend bool operator==(const SubtitleTrack& a, const SubtitleTrack& b) { return a.trackId == b.trackId; }
};

struct AudioTrack {
    QString id;  // the video engine's track id
    QString language = QStringLiteral("und");
    std::optional<QString> title;
    bool isDefault = false;

    friend bool operator==(const AudioTrack& a, const AudioTrack& b) { return a.id == b.id; }
};

// One file choice shown for an item.
struct MediaFile {
    QString id;
    std::optional<QString> label;  // "1080p"
    std::optional<QString> videoCodec;
    std::optional<QString> hdrFormat;
    std::optional<qint64> sizeBytes;
    std::optional<qint64> bitrate;  // bits per second
    bool directPlaySupported = true;

    // Label, video codec and HDR format, those present, joined by " • ".
    std::optional<QString> displayQuality() const;

    friend bool operator==(const MediaFile&, const MediaFile&) = default;
};

// One MediaFile per version, in order.
std::vector<MediaFile> filesFromVersions(const std::vector<MediaVersion>& versions);

enum class MediaStreamType { video, audio, subtitle };
TAVRO_ENUM_NAMES(MediaStreamType, "video", "audio", "subtitle");

// One stream of a probed media file.
struct MediaStream {
    std::optional<int> index;
    MediaStreamType type = MediaStreamType::video;
    std::optional<QString> codec;
    std::optional<QString> codecLong;
    std::optional<QString> profile;
    std::optional<int> level;
    std::optional<QString> language;
    std::optional<QString> title;
    std::optional<qint64> bitrate;
    bool isDefault = false;
    bool isForced = false;
    bool isHearingImpaired = false;
    bool isCommentary = false;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<double> frameRate;
    std::optional<QString> pixelFormat;
    std::optional<int> bitDepth;
    std::optional<QString> colorSpace;
    std::optional<QString> colorTransfer;
    std::optional<QString> colorPrimaries;
    std::optional<int> dolbyVisionProfile;
    std::optional<QString> aspectRatio;
    std::optional<int> channels;
    std::optional<QString> channelLayout;
    std::optional<int> sampleRate;

    friend bool operator==(const MediaStream&, const MediaStream&) = default;
};

// The file and stream details of one playable file (media-info sheet).
struct MediaFileInfo {
    std::optional<QString> fileName;
    std::optional<QString> directory;
    std::optional<QString> container;
    std::optional<double> duration;  // seconds
    std::optional<qint64> size;      // bytes
    std::optional<qint64> bitrate;   // bits per second
    std::optional<QString> resolution;
    std::optional<QString> codec;
    std::optional<std::vector<MediaStream>> streams;
    std::vector<SubtitleTrack> externalSubtitles;

    bool hasDetailedStreams() const { return streams && !streams->empty(); }
    // Resolution and the upper-cased codec, those present, joined by a space.
    std::optional<QString> versionLabel() const;
    std::vector<MediaStream> ofType(MediaStreamType type) const;

    friend bool operator==(const MediaFileInfo&, const MediaFileInfo&) = default;
};

// One film or series candidate for re-matching a file.
struct TmdbCandidate {
    qint64 id = 0;
    QString title;
    std::optional<QString> originalTitle;
    std::optional<int> year;
    std::optional<QString> posterPath;

    friend bool operator==(const TmdbCandidate&, const TmdbCandidate&) = default;
};

// The watch progress of one item as a detail screen shows it.
struct Progress {
    int positionSeconds = 0;
    std::optional<int> durationSeconds;
    double percentage = 0;  // 0 to 100
    bool watched = false;
    std::optional<QString> lastWatchedAt;  // ISO-8601 UTC

    // The five keys in order; absent values are written as null.
    Json toJson() const;
    static Progress fromJson(const Json& json);

    friend bool operator==(const Progress&, const Progress&) = default;
};

// What a badge or progress bar shows.
struct WatchStatus {
    std::optional<bool> watched;
    std::optional<double> percentage;
    std::optional<int> unwatchedCount;

    static WatchStatus fromProgress(const Progress& p) { return WatchStatus{p.watched, p.percentage, std::nullopt}; }
    bool isUntouched() const;
    bool isInProgress() const;
    bool isUnwatchedContainer() const;

    friend bool operator==(const WatchStatus&, const WatchStatus&) = default;
};

struct SubtitleCandidate {
    QString token;
    std::optional<QString> language;
    std::optional<QString> releaseName;
    std::optional<double> rating;
    bool hearingImpaired = false;
    bool hashMatch = false;
    std::optional<QString> providerName;

    static SubtitleCandidate fromGraphQL(const Json& result);

    friend bool operator==(const SubtitleCandidate&, const SubtitleCandidate&) = default;
};

enum class SubtitleIssue {
    searchTavroOnly,
    downloadTavroOnly,
    searchOffline,
    downloadOffline,
    searchUnreachable,
    searchFailed,
    downloadFailed,
};
TAVRO_ENUM_NAMES(SubtitleIssue, "searchTavroOnly", "downloadTavroOnly", "searchOffline", "downloadOffline",
                 "searchUnreachable", "searchFailed", "downloadFailed");

// One search provider in a subtitle search answer: its name, its daily
// allowance when it reports one, and the error of this search when it failed.
struct SubtitleProviderStatus {
    QString name;
    std::optional<qint64> quotaRemaining;
    std::optional<qint64> quotaTotal;
    std::optional<QString> error;

    // The four values of a providers record, one to one.
    static SubtitleProviderStatus fromGraphQL(const Json& record);

    friend bool operator==(const SubtitleProviderStatus&, const SubtitleProviderStatus&) = default;
};

// A subtitle search or download that failed: the server's own words, or an
// issue; exactly one is set.
class SubtitleActionException : public std::runtime_error {
public:
    explicit SubtitleActionException(QString message);
    explicit SubtitleActionException(SubtitleIssue issue);
    const std::optional<QString>& message() const { return message_; }
    const std::optional<SubtitleIssue>& issue() const { return issue_; }

private:
    std::optional<QString> message_;
    std::optional<SubtitleIssue> issue_;
};

struct SubtitleSearchOutcome {
    std::vector<SubtitleCandidate> candidates;
    // The search providers' statuses, carried as the own-server client gives them.
    std::vector<Json> providers;
    std::optional<QString> message;
    std::optional<SubtitleIssue> issue;

    friend bool operator==(const SubtitleSearchOutcome&, const SubtitleSearchOutcome&) = default;
};

// PGS, VobSub and the other bitmap subtitle formats (any letter case).
bool isImageSubtitleFormat(const std::optional<QString>& format);

// "999 kb/s"; from 1000 up, megabits with one decimal: "1.9 Mb/s".
QString formatBitrate(qint64 kbps);

// Whether a local file exists at the path.
QCoro::Task<bool> fileExists(QString path);

}  // namespace tavro
