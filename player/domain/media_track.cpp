/*
 * Converts server answers and library versions into the playback side's value records, and derives
 * short texts and badge states from them. Server answers are read leniently through two shared
 * helpers, so one bad field costs that field and not the record. Progress instead round-trips its
 * own JSON, with required keys for position and watched. The functions keep no state between
 * calls, so they can be used in any order.
 */
#include "player/domain/media_track.h"

#include <QFileInfo>
#include <QStringList>

namespace tavro {

namespace {

// Lenient readers for server answers: a missing or mistyped field reads as
// absent rather than failing the whole answer.
std::optional<QString> textOf(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    if (it->is_string()) return json::text(it->get_ref<const std::string&>());
    // An id sent as the number 42 becomes the text "42"; a fraction such as 4.5, a bool or null
    // falls through to absent.
    if (it->is_number_integer()) return QString::number(it->get<qint64>());
    return std::nullopt;
}

bool flagOf(const Json& map, const char* key) {
    const auto it = map.find(key);
    // Nothing but a JSON true gives true: null, 1 and the text "true" read as false.
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

SubtitleTrack trackFrom(const Json& map, bool withUrl) {
    SubtitleTrack t;
    // Anything but an object yields the default track with an empty trackId. Equality compares ids
    // alone, so two such tracks count as equal.
    if (!map.is_object()) return t;
    t.trackId = textOf(map, "trackId").value_or(QString());
    t.language = textOf(map, "language");
    t.title = textOf(map, "title");
    if (withUrl) t.url = textOf(map, "url");
    t.format = textOf(map, "format");
    t.embedded = flagOf(map, "embedded");
    t.deliverable = flagOf(map, "deliverable");
    t.forced = flagOf(map, "forced");
    t.hearingImpaired = flagOf(map, "hearingImpaired");
    return t;
}

}  // namespace

SubtitleTrack SubtitleTrack::fromGraphQL(const Json& track) {
    return trackFrom(track, true);
}

SubtitleTrack SubtitleTrack::fromDownload(const Json& answer) {
    return trackFrom(answer, false);
}

std::optional<QString> MediaFile::displayQuality() const {
    QStringList parts;
    // Walks pointers so the optionals are not copied: the first star reaches the optional, the
    // second its text.
    for (const auto* part : {&label, &videoCodec, &hdrFormat}) {
        if (*part) parts << **part;
    }
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" • "));
}

std::vector<MediaFile> filesFromVersions(const std::vector<MediaVersion>& versions) {
    std::vector<MediaFile> out;
    out.reserve(versions.size());
    for (const auto& v : versions) {
        MediaFile f;
        f.id = v.id;
        // A height of 2160 gives "2160p"; without a height the label stays absent and
        // displayQuality() leaves it out.
        if (v.height) f.label = QString::number(*v.height) + u'p';
        f.videoCodec = v.videoCodec;
        f.hdrFormat = v.hdrFormat;
        f.sizeBytes = v.sizeBytes;
        // The factor is decimal: 8000 kb/s becomes 8000000 bits per second. An unknown rate stays
        // absent instead of turning into 0.
        if (v.bitrateKbps) f.bitrate = *v.bitrateKbps * 1000;
        // A version that says nothing about direct play counts as playable; an explicit false is
        // needed to clear it.
        f.directPlaySupported = v.directPlaySupported.value_or(true);
        out.push_back(std::move(f));
    }
    return out;
}

std::optional<QString> MediaFileInfo::versionLabel() const {
    QStringList parts;
    if (resolution) parts << *resolution;
    if (codec) parts << codec->toUpper();
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(u' ');
}

std::vector<MediaStream> MediaFileInfo::ofType(MediaStreamType type) const {
    std::vector<MediaStream> out;
    // Absent streams and an empty list both give an empty result; otherwise the matches are copies
    // in their original order.
    if (!streams) return out;
    for (const auto& s : *streams) {
        if (s.type == type) out.push_back(s);
    }
    return out;
}

Json Progress::toJson() const {
    Json j = Json::object();
    j["positionSeconds"] = positionSeconds;
    j["durationSeconds"] = json::orNull(durationSeconds);
    j["percentage"] = percentage;
    j["watched"] = watched;
    j["lastWatchedAt"] = json::orNull(lastWatchedAt);
    return j;
}

Progress Progress::fromJson(const Json& j) {
    json::requireObject(j, "progress");
    Progress p;
    p.positionSeconds = static_cast<int>(json::requireInt(j, "positionSeconds"));
    if (const auto d = json::optionalInt(j, "durationSeconds")) p.durationSeconds = static_cast<int>(*d);
    // A missing percentage reads as 0, whereas a missing duration stays absent, so unknown length
    // and zero length remain distinct.
    p.percentage = json::optionalNumber(j, "percentage").value_or(0);
    p.watched = json::requireBool(j, "watched");
    p.lastWatchedAt = json::optionalText(j, "lastWatchedAt");
    return p;
}

bool WatchStatus::isUntouched() const {
    // At most one of these three states holds, and a watched item has none of them, even at 50
    // percent. A status with no values set is untouched.
    return !watched.value_or(false) && unwatchedCount.value_or(0) < 1 && percentage.value_or(0) <= 0;
}

bool WatchStatus::isInProgress() const {
    // The unwatched count outranks the percentage: a count of 3 at 40 percent is an unwatched
    // container, not in progress.
    return !watched.value_or(false) && unwatchedCount.value_or(0) < 1 && percentage.value_or(0) > 0;
}

bool WatchStatus::isUnwatchedContainer() const {
    return !watched.value_or(false) && unwatchedCount.value_or(0) > 0;
}

SubtitleCandidate SubtitleCandidate::fromGraphQL(const Json& result) {
    SubtitleCandidate c;
    if (!result.is_object()) return c;
    c.token = textOf(result, "token").value_or(QString());
    c.language = textOf(result, "language");
    c.releaseName = textOf(result, "releaseName");
    // Whole numbers and fractions are both accepted, but a rating sent as text stays absent.
    if (const auto it = result.find("rating"); it != result.end() && it->is_number()) c.rating = it->get<double>();
    c.hearingImpaired = flagOf(result, "hearingImpaired");
    c.hashMatch = flagOf(result, "hashMatch");
    c.providerName = textOf(result, "providerName");
    return c;
}

SubtitleProviderStatus SubtitleProviderStatus::fromGraphQL(const Json& record) {
    SubtitleProviderStatus status;
    if (!record.is_object()) return status;
    status.name = textOf(record, "name").value_or(QString());
    // Absent means the quota was not reported as an integer, which differs from a reported 0.
    if (const auto it = record.find("quotaRemaining"); it != record.end() && it->is_number_integer())
        status.quotaRemaining = it->get<qint64>();
    if (const auto it = record.find("quotaTotal"); it != record.end() && it->is_number_integer())
        status.quotaTotal = it->get<qint64>();
    status.error = textOf(record, "error");
    return status;
}

// The base class is initialised before message_, so the text is read before it is moved away.
SubtitleActionException::SubtitleActionException(QString message)
    : std::runtime_error("SubtitleActionException: " + message.toStdString()), message_(std::move(message)) {}

SubtitleActionException::SubtitleActionException(SubtitleIssue issue)
    : std::runtime_error("SubtitleActionException: " + toName(issue).toStdString()), issue_(issue) {}

bool isImageSubtitleFormat(const std::optional<QString>& format) {
    if (!format) return false;
    static const QStringList bitmapFormats{QStringLiteral("pgs"),          QStringLiteral("vobsub"),
                                           QStringLiteral("hdmv_pgs_subtitle"), QStringLiteral("dvd_subtitle"),
                                           QStringLiteral("dvb_subtitle"), QStringLiteral("xsub")};
    // Whole names are compared, not parts of them, which is why "pgs" and "hdmv_pgs_subtitle" are
    // separate entries.
    return bitmapFormats.contains(format->toLower());
}

QString formatBitrate(qint64 kbps) {
    if (kbps < 1000) return QString::number(kbps) + QStringLiteral(" kb/s");
    // Counting in tenths lets rounding carry into the whole part: 1949 gives 19 and "1.9", 1950
    // gives 20 and "2.0", 9999 gives 100 and "10.0".
    const qint64 tenths = (kbps + 50) / 100;  // halves away from zero; kbps is positive here
    return QString::number(tenths / 10) + u'.' + QString::number(tenths % 10) + QStringLiteral(" Mb/s");
}

// The path is taken by value so the coroutine frame owns it. There is no suspension point, so the
// check blocks its thread.
QCoro::Task<bool> fileExists(QString path) {
    co_return QFileInfo::exists(path);
}

}  // namespace tavro
