/*
 * Prepares HLS streams whose audio is in a separate playlist for playing as segments that carry
 * both. The planner reads the master playlist, picks a variant and an audio rendition, and pairs
 * their segments by time. The renderer writes playlists from that plan, and the muxer later builds
 * one segment by its index in plan->pairs. Planner and muxer yield nothing for a source that does
 * not fit or a receiver that stops, while download failures are thrown.
 */
#include "packages/beamlane/src/core/hls_alt_audio.h"

#include "packages/beamlane/src/core/beamlane_log.h"
#include "packages/beamlane/src/core/upstream_client.h"

#include "player/foundation/http/http_socket_stream.h"

#include <QCoro/QCoroTask>

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace beamlane {

namespace {

// Zero, negative and NaN durations become 6 seconds, so every segment moves the timeline forward.
// Infinity passes through and is refused by the renderer.
double usableDuration(double seconds) {
    return (seconds > 0) ? seconds : 6.0;  // also NaN
}

// Awaits every task of the list, in order; each is already running.
QCoro::Task<QList<QByteArray>> awaitAll(std::vector<QCoro::Task<QByteArray>> tasks) {
    // Results follow the order of the tasks, not the order in which they finish. After a failure
    // the remaining tasks are still awaited, and the first failure is thrown at the end.
    QList<QByteArray> results;
    std::exception_ptr failure;
    for (auto& task : tasks) {
        try {
            results.append(co_await std::move(task));
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    co_return results;
}

}  // namespace

HlsAltAudioSegmentPair::HlsAltAudioSegmentPair(QString videoUrl, QStringList audioUrls, double duration)
    : videoUrl(std::move(videoUrl)), audioUrls(std::move(audioUrls)), duration(duration) {
    // Needs this->, because the plain name means the parameter, which has already been moved from.
    if (this->audioUrls.isEmpty()) throw std::invalid_argument("audioUrls: must not be empty");
}

HlsAltAudioPlanner::HlsAltAudioPlanner(std::shared_ptr<UpstreamClient> client) : client_(std::move(client)) {}

void HlsAltAudioPlanner::close() { client_->close(); }

// The list must not be empty, since first() needs an element; plan() returns before calling this
// when there are no candidates.
HlsAudioRendition HlsAltAudioPlanner::pickRendition(const QList<HlsAudioRendition>& renditions) {
    for (const HlsAudioRendition& r : renditions)
        if (r.isDefault) return r;
    return renditions.first();
}

QList<HlsAltAudioSegmentPair> HlsAltAudioPlanner::pairSegmentsByTime(const QList<HlsSegmentEntry>& video,
                                                                     const QList<HlsSegmentEntry>& audio) {
    // Lays both playlists on a timeline starting at zero and gives each video segment the audio
    // that overlaps it. With video of 6 and 6 seconds and audio of 4, 4 and 4, the audio spans are
    // 0-4, 4-8 and 8-12. The first pair gets audio 0 and 1, the second gets 1 and 2, so an audio
    // segment across a boundary appears in both.
    QList<double> audioStart;
    QList<double> audioEnd;
    double t = 0;
    for (const HlsSegmentEntry& a : audio) {
        audioStart.append(t);
        t += usableDuration(a.duration);
        audioEnd.append(t);
    }
    QList<HlsAltAudioSegmentPair> pairs;
    double vs = 0;
    for (qsizetype j = 0; j < video.size(); ++j) {
        const double duration = usableDuration(video[j].duration);
        const double ve = vs + duration;
        const bool last = j == video.size() - 1;
        QStringList urls;
        for (qsizetype k = 0; k < audio.size(); ++k) {
            // The millisecond of tolerance keeps rounding from adding a neighbour that only
            // touches the boundary: audio starting at 5.9995 is not counted for video ending at 6.
            // The last video segment also takes all audio that starts after it.
            if ((audioStart[k] < ve - 0.001 || last) && audioEnd[k] > vs + 0.001) urls.append(audio[k].url);
        }
        // When the audio ends before the video, the last audio segment is used again, because a
        // pair refuses an empty audio list.
        if (urls.isEmpty() && !audio.isEmpty()) urls.append(audio.last().url);
        if (!urls.isEmpty()) pairs.append(HlsAltAudioSegmentPair(video[j].url, urls, duration));
        vs = ve;
    }
    return pairs;
}

QCoro::Task<std::optional<HlsAltAudioPlan>> HlsAltAudioPlanner::plan(QString masterUrl) {
    // The local copy keeps the client alive if the planner is destroyed while this coroutine is
    // suspended.
    auto client = client_;
    const UpstreamClient::Playlist master = co_await client->fetchPlaylist(masterUrl, false);
    if (!HlsParser::isMasterPlaylist(master.body)) {
        BEAMLANE_DEBUG() << "HlsAltAudioPlanner: source is not a master playlist — alt-audio remuxer skipped";
        co_return std::nullopt;
    }
    const QList<HlsVariantStream> variants = HlsParser::extractVariantStreams(master.body, master.finalUrl);
    if (variants.isEmpty()) co_return std::nullopt;
    const HlsVariantStream top = variants.first();
    if (!top.audioGroup || top.audioGroup->isEmpty()) co_return std::nullopt;
    QList<HlsAudioRendition> candidates;
    // Renditions without a URI are left out, which is what allows rendition.uri to be dereferenced
    // below.
    for (const HlsAudioRendition& r : HlsParser::extractAudioRenditions(master.body, master.finalUrl))
        if (r.groupId == *top.audioGroup && r.uri) candidates.append(r);
    if (candidates.isEmpty()) {
        BEAMLANE_DEBUG() << "HlsAltAudioPlanner: AUDIO group \"" + *top.audioGroup +
                                "\" has no renditions with URIs — not alt-audio HLS";
        co_return std::nullopt;
    }
    const HlsAudioRendition rendition = pickRendition(candidates);
    BEAMLANE_DEBUG() << "HlsAltAudioPlanner: picked variant bandwidth=" + QString::number(top.bandwidth) +
                            " + audio rendition \"" + rendition.name + "\" (group=" + rendition.groupId + ")";

    // Both playlists download at once.
    auto videoTask = client->fetchPlaylist(top.url, false);
    auto audioTask = client->fetchPlaylist(*rendition.uri, false);
    // Both downloads are awaited even if the first fails. If both fail, the video's exception is
    // the one thrown; past the rethrow, both playlists hold a value.
    std::exception_ptr failure;
    std::optional<UpstreamClient::Playlist> videoPlaylist;
    std::optional<UpstreamClient::Playlist> audioPlaylist;
    try {
        videoPlaylist = co_await std::move(videoTask);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        audioPlaylist = co_await std::move(audioTask);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);

    const QList<HlsSegmentEntry> videoEntries = HlsParser::extractSegments(videoPlaylist->body, videoPlaylist->finalUrl);
    const QList<HlsSegmentEntry> audioEntries = HlsParser::extractSegments(audioPlaylist->body, audioPlaylist->finalUrl);
    if (videoEntries.isEmpty() || audioEntries.isEmpty()) co_return std::nullopt;
    HlsAltAudioPlan plan;
    // Used when the variant names no codecs, so that renderMaster() still has a value for CODECS.
    plan.codecs = top.codecs.value_or(QStringLiteral("avc1.4D4028,mp4a.40.2"));
    plan.resolution = top.resolution;
    plan.bandwidth = top.bandwidth;
    plan.pairs = pairSegmentsByTime(videoEntries, audioEntries);
    co_return plan;
}

HlsAltAudioSegmentMuxer::HlsAltAudioSegmentMuxer(std::shared_ptr<UpstreamClient> client) : client_(std::move(client)) {}

QCoro::Task<std::optional<RemuxedSegment>> HlsAltAudioSegmentMuxer::streamSegment(
    std::shared_ptr<const HlsAltAudioPlan> plan, int index, TsMuxContinuity* continuity,
    tavro::HttpResponderPtr receiver, Write write) {
    // Valid indexes run from 0 to count - 1; an empty plan therefore refuses every index.
    const int count = int(plan->pairs.size());
    if (index < 0 || index >= count) {
        throw std::out_of_range(QStringLiteral("segmentIndex %1 out of range (0..%2)")
                                    .arg(index)
                                    .arg(count - 1)
                                    .toStdString());
    }
    auto client = client_;
    const HlsAltAudioSegmentPair pair = plan->pairs[index];
    // All audio downloads are started before the first is awaited, then joined in playlist order.
    // The whole audio is in memory before the video request is opened.
    std::vector<QCoro::Task<QByteArray>> downloads;
    for (const QString& url : pair.audioUrls) downloads.push_back(client->fetchBytes(url));
    QByteArray audio;
    for (const QByteArray& body : co_await awaitAll(std::move(downloads))) audio += body;
    // Only the last segment has no cut-off, as no later segment could carry audio that runs past
    // its video. In a plan of three pairs, indexes 0 and 1 pass their duration and index 2 passes
    // none.
    const std::optional<double> cutOff = index == count - 1 ? std::nullopt : std::optional<double>(pair.duration);
    TsAltAudioMuxStream muxer(std::move(audio), continuity, cutOff);

    tavro::HttpClientRequest request = client->streamFor(pair.videoUrl, receiver);
    // Leaves the decision to the status check below, which accepts 200 to 299 and cancels the
    // download otherwise.
    request.acceptAnyStatus = true;
    std::unique_ptr<tavro::HttpSocketStream> video =
        co_await tavro::HttpSocketStream::open(std::move(request), tavro::kRelayPiece, tavro::kRelayTlsWindow);
    // An error page is never taken for media.
    if (video->status() < 200 || video->status() > 299) {
        video->cancel();
        throw std::runtime_error(QStringLiteral("the video segment answered %1").arg(video->status()).toStdString());
    }
    for (;;) {
        const QByteArray piece = co_await video->read(tavro::kRelayPiece);
        // An empty piece marks the end of the video. What finish() returns still goes through the
        // limit check and the write before the loop breaks.
        QByteArray out = piece.isEmpty() ? muxer.finish() : muxer.push(piece);
        // A video that never says what it holds and when is held until it
        // ends, as whole bodies are, up to the same limit.
        if (muxer.heldBytes() > kMaxWholeBodyBytes) {
            video->cancel();
            throw std::runtime_error("video segment larger than allowed before its tables and times");
        }
        // A false answer from write ends the work without an exception: the download is cancelled
        // and the caller gets no summary.
        if (!out.isEmpty() && !co_await write(std::move(out))) {
            video->cancel();
            co_return std::nullopt;
        }
        if (piece.isEmpty()) break;
    }
    BEAMLANE_DEBUG() << "HlsAltAudioSegmentMuxer: segment" << index << "muxed →" << muxer.summary().toString();
    co_return muxer.summary();
}

namespace HlsAltAudioPlaylistRenderer {

// Writes the shortest text that reads back as the same double, with a point whatever the locale: 6
// becomes "6.0" and 5.005 stays "5.005". Text with an exponent is left as it is. The shortest form
// of a double fits well within the 64 characters.
QString formatDuration(double seconds) {
    if (!std::isfinite(seconds)) throw std::invalid_argument("segment duration is not finite");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
    return text;
}

// Describes a single variant, the one the plan was made from; RESOLUTION is left out when the
// source gave none.
QString renderMaster(const HlsAltAudioPlan& plan, const QString& variantUrl) {
    QString line = QStringLiteral("#EXT-X-STREAM-INF:BANDWIDTH=") + QString::number(plan.bandwidth) +
                   QStringLiteral(",CODECS=\"") + plan.codecs + u'"';
    if (plan.resolution) line += QStringLiteral(",RESOLUTION=") + *plan.resolution;
    return QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-INDEPENDENT-SEGMENTS\n") + line + u'\n' + variantUrl +
           u'\n';
}

QString renderVariant(const HlsAltAudioPlan& plan, const std::function<QString(int)>& segmentUrl) {
    double longest = 0;
    for (const HlsAltAudioSegmentPair& pair : plan.pairs) {
        // Checked before the conversion to qint64 below, which is undefined for an infinite value.
        if (!std::isfinite(pair.duration)) throw std::invalid_argument("segment duration is not finite");
        longest = std::max(longest, std::ceil(pair.duration));
    }
    // The target is the longest duration after rounding each one up, so 5.005 and 6.2 give 7. A
    // plan without pairs gives 6.
    QString text = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-TARGETDURATION:") +
                   QString::number(longest == 0 ? 6 : qint64(longest)) + QStringLiteral("\n#EXT-X-MEDIA-SEQUENCE:0\n");
    // The number passed to segmentUrl is the pair's position in the plan, the same index
    // streamSegment() expects.
    for (int i = 0; i < plan.pairs.size(); ++i)
        text += QStringLiteral("#EXTINF:") + formatDuration(plan.pairs[i].duration) + QStringLiteral(",\n") +
                segmentUrl(i) + u'\n';
    // Tells the player that the list is complete, so it does not reload it for more segments.
    text += QStringLiteral("#EXT-X-ENDLIST\n");
    return text;
}

}  // namespace HlsAltAudioPlaylistRenderer

}  // namespace beamlane
