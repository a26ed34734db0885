#pragma once

// HLS sources whose audio lives in a separate rendition: the plan that pairs
// each video segment with the audio playing during it, the muxer that makes
// one transport-stream segment of a pair, and the playlists through which a
// receiver plays the muxed segments as ordinary HLS.
#include "packages/beamlane/src/core/hls_parser.h"
#include "packages/beamlane/src/core/ts_alt_audio_remuxer.h"

#include "player/foundation/http/http_server.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace beamlane {

class UpstreamClient;

struct HlsAltAudioSegmentPair {
    // Throws std::invalid_argument when `audioUrls` is empty.
    HlsAltAudioSegmentPair(QString videoUrl, QStringList audioUrls, double duration);

    QString videoUrl;
    QStringList audioUrls;  // never empty
    double duration = 6.0;

    bool operator==(const HlsAltAudioSegmentPair&) const = default;
};

struct HlsAltAudioPlan {
    QString codecs;
    std::optional<QString> resolution;
    qint64 bandwidth = 0;
    QList<HlsAltAudioSegmentPair> pairs;  // never empty
};

class HlsAltAudioPlanner {
public:
    explicit HlsAltAudioPlanner(std::shared_ptr<UpstreamClient> client);

    // None when the source is no alternate-audio source; throws when a
    // download fails.
    QCoro::Task<std::optional<HlsAltAudioPlan>> plan(QString masterUrl);
    // Drops the client's requests in flight.
    void close();

    static QList<HlsAltAudioSegmentPair> pairSegmentsByTime(const QList<HlsSegmentEntry>& video,
                                                            const QList<HlsSegmentEntry>& audio);
    // The first rendition marked default, else the first.
    static HlsAudioRendition pickRendition(const QList<HlsAudioRendition>& renditions);

    const std::shared_ptr<UpstreamClient>& client() const { return client_; }

private:
    std::shared_ptr<UpstreamClient> client_;
};

class HlsAltAudioSegmentMuxer {
public:
    explicit HlsAltAudioSegmentMuxer(std::shared_ptr<UpstreamClient> client);

    // Hands `write` the segment muxed of the pair at `index` as its video
    // comes in: the audio is downloaded whole (it is small), the video read
    // only as `write` takes what is muxed of it, so a receiver that stops
    // reading holds the video back upstream. Answers what the segment holds
    // (its bytes left empty), or none when `write` said the receiver has
    // gone. Throws std::out_of_range for a bad index, and when a download or
    // the remux fails (before the first write, or later, the segment cut).
    using Write = std::function<QCoro::Task<bool>(QByteArray)>;
    QCoro::Task<std::optional<RemuxedSegment>> streamSegment(std::shared_ptr<const HlsAltAudioPlan> plan, int index,
                                                             TsMuxContinuity* continuity,
                                                             tavro::HttpResponderPtr receiver, Write write);

private:
    std::shared_ptr<UpstreamClient> client_;
};

namespace HlsAltAudioPlaylistRenderer {
QString renderMaster(const HlsAltAudioPlan& plan, const QString& variantUrl);
// Throws std::invalid_argument when a duration is not finite.
QString renderVariant(const HlsAltAudioPlan& plan, const std::function<QString(int)>& segmentUrl);
// The shortest decimal form that reads back as the same double, always with
// a fractional part ("6.0", "4.004").
QString formatDuration(double seconds);
}  // namespace HlsAltAudioPlaylistRenderer

}  // namespace beamlane
