#pragma once

// Serves an HLS source as one continuous MPEG transport stream in a single
// answer, from a start offset: the highest variant's segments one after
// another, or the segments remuxed with the source's separate audio. Answers
// 502 for sources whose segments cannot be joined byte for byte.
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/http/http_server.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace beamlane {

class UpstreamClient;
struct HlsMediaSegment;

class HlsStreamHandler {
public:
    // The most the segment URLs of one stream may come to, in characters:
    // the stream holds them for as long as it plays.
    static constexpr qsizetype kMaxSegmentUrlChars = 4 * 1024 * 1024;

    explicit HlsStreamHandler(std::shared_ptr<UpstreamClient> client);

    // Writes the whole answer; never throws. Stops as soon as the receiver
    // has gone.
    QCoro::Task<void> streamAsTransportStream(QString url, tavro::HttpResponderPtr response,
                                              std::chrono::milliseconds startOffset);
    // Total duration of a complete source (its top variant for a master
    // playlist); none on any failure.
    QCoro::Task<std::optional<std::chrono::milliseconds>> probeDuration(QString url);

    // Segments to leave out and the start time of the first one kept.
    static std::pair<int, double> segmentsToSkip(const QList<double>& durations, std::chrono::milliseconds startOffset);
    // Head fields of a stream answer: DLNA time-seek headers with three
    // decimals, no length.
    static tavro::HttpHeaders streamHeaders(std::optional<double> totalSeconds, double startSeconds);

private:
    QCoro::Task<void> stream(QString url, tavro::HttpResponderPtr response, std::chrono::milliseconds startOffset);
    QCoro::Task<void> streamConcatenated(QString playlist, QString playlistUrl, tavro::HttpResponderPtr response,
                                         std::chrono::milliseconds startOffset);
    QCoro::Task<void> streamMuxedAltAudio(QString url, tavro::HttpResponderPtr response,
                                          std::chrono::milliseconds startOffset);
    // False when the receiver has gone.
    QCoro::Task<bool> pipeSegment(HlsMediaSegment segment, tavro::HttpResponderPtr response);

    std::shared_ptr<UpstreamClient> client_;
    std::shared_ptr<tavro::AsyncSemaphore> parses_ = std::make_shared<tavro::AsyncSemaphore>(2);
};

}  // namespace beamlane
