/*
 * Builds the JSON texts sent to a cast receiver and turns its answers into plain structs. Builders
 * put a Json value together and print it through text(); those that carry a requestId take the
 * next one from their channel's own counter. Parsers are static and keep no state: they look
 * fields up through member(), which accepts a value of any kind, so odd input ends in an empty
 * optional or a default. The transport and media session ids found by the parsers are what later
 * messages are addressed with.
 */
#include "packages/beamlane/src/protocols/chromecast/cast_json_channels.h"

#include <cmath>

namespace beamlane {

using tavro::Json;

namespace {

QString text(const Json& value) { return QString::fromUtf8(tavro::dumpJsonBytes(value)); }

Json type(const char* name) { return Json{{"type", name}}; }

std::string utf8(const QString& s) { return s.toStdString(); }

// Null for a missing key and also for a value that is not an object, so callers need no type check
// before a lookup. A key holding JSON null still gives a pointer. The pointer refers into the
// object and is good only while that lives unchanged.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> textAt(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value ? tavro::jsonText(*value) : std::nullopt;
}

// Numbers as written: integers without a point, reals as the JSON writer
// prints them, texts bare, objects as "{key: value, ...}".
QString detailValue(const Json& value) {
    // Taken out directly, as printing the value as JSON would add quotes and escapes.
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_object()) {
        QStringList entries;
        // Nested objects go through the same function: {"a":{"b":1}} becomes "{a: {b: 1}}". Arrays
        // fall to the JSON writer below, so texts inside them keep their quotes.
        for (auto it = value.begin(); it != value.end(); ++it)
            entries << QString::fromStdString(it.key()) + QStringLiteral(": ") + detailValue(it.value());
        return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    return text(value);
}

}  // namespace

QString CastReceiverChannel::buildConnect() const { return text(Json{{"type", "CONNECT"}, {"origin", Json::object()}}); }
QString CastReceiverChannel::buildClose() const { return text(type("CLOSE")); }
QString CastReceiverChannel::buildPing() const { return text(type("PING")); }
QString CastReceiverChannel::buildPong() const { return text(type("PONG")); }

// The counter is raised before use, so the first id is 1. CastMediaChannel counts on its own, and
// the same number can occur on both channels.
QString CastReceiverChannel::buildLaunchWithId() {
    return text(Json{{"type", "LAUNCH"}, {"appId", castns::kMediaReceiverApp}, {"requestId", nextRequestId()}});
}

std::optional<ReceiverStatusInfo> CastReceiverChannel::parseReceiverStatus(const Json& payload) {
    const Json* status = member(payload, "status");
    if (!status || !status->is_object()) return std::nullopt;
    const Json* apps = member(*status, "applications");
    if (!apps || !apps->is_array()) return std::nullopt;
    for (const Json& app : *apps) {
        // A missing appId gives an empty optional, which differs from the text, so such an entry
        // is passed over too.
        if (textAt(app, "appId") != QString::fromLatin1(castns::kMediaReceiverApp)) continue;
        auto transport = textAt(app, "transportId");
        auto session = textAt(app, "sessionId");
        // Both ids are needed. An entry lacking one does not end the search; a later entry may
        // still match.
        if (transport && session) return ReceiverStatusInfo{*transport, *session};
    }
    return std::nullopt;
}

std::optional<QSet<QString>> CastReceiverChannel::runningSessionIds(const Json& payload) {
    const Json* status = member(payload, "status");
    if (!status || !status->is_object()) return std::nullopt;
    QSet<QString> ids;
    const Json* apps = member(*status, "applications");
    if (!apps || !apps->is_array()) return ids;
    for (const Json& app : *apps) {
        // An application without a readable session id is left out, and the others are still
        // collected.
        if (auto id = textAt(app, "sessionId")) ids.insert(*id);
    }
    return ids;
}

std::optional<double> CastReceiverChannel::parseVolumeLevel(const Json& payload) {
    const Json* status = member(payload, "status");
    // Each step passes a null on, so a gap at any level ends as an empty optional.
    const Json* volume = status ? member(*status, "volume") : nullptr;
    const Json* level = volume ? member(*volume, "level") : nullptr;
    return level ? tavro::jsonNumber(*level) : std::nullopt;
}

// The flag tells a record without text from one whose text is empty. Parse errors end here as
// none, so callers need no handler; "[1]" parses but is refused as well, being an array.
std::optional<Json> payloadObject(const std::string& payloadUtf8, bool present) {
    if (!present) return std::nullopt;
    try {
        Json payload = tavro::parseJson(std::string_view(payloadUtf8));
        if (payload.is_object()) return payload;
    } catch (...) {
    }
    return std::nullopt;
}

QString formatErrorDetail(const Json& payload) {
    QStringList parts;
    // This list sets the order of the output, whatever the order in the payload. A key holding
    // null counts as absent.
    for (const char* key : {"reason", "detailedErrorCode", "errorCode", "errorMessage", "errorReason", "customData"}) {
        const Json* value = member(payload, key);
        if (!value || value->is_null()) continue;
        parts << QString::fromLatin1(key) + QLatin1Char('=') + detailValue(*value);
    }
    if (parts.isEmpty()) return {};
    // The leading space lets the result be appended to a message as it is.
    // {"customData":{"code":7}} gives " [customData={code: 7}]".
    return QStringLiteral(" [") + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A missing name or language is written as null; its key stays in the record.
Json CastMediaTrack::toJson() const {
    return Json{{"trackId", trackId},
                {"type", "TEXT"},
                {"subtype", "SUBTITLES"},
                {"trackContentId", utf8(trackContentId)},
                {"trackContentType", "text/vtt"},
                {"name", name ? Json(utf8(*name)) : Json()},
                {"language", language ? Json(utf8(*language)) : Json()}};
}

// The tracks are only described here, and none is named as active; buildEditTracksInfo() sends the
// active ids. Without tracks the "tracks" key is left out altogether, while a missing title goes
// out as null.
QString CastMediaChannel::buildLoad(const QString& contentId, const QString& contentType,
                                    const QList<CastMediaTrack>& tracks, const std::optional<QString>& title,
                                    std::chrono::milliseconds startPosition) {
    Json media{{"contentId", utf8(contentId)},
               {"contentType", utf8(contentType)},
               {"streamType", "BUFFERED"},
               {"metadata", Json{{"metadataType", 0}, {"title", title ? Json(utf8(*title)) : Json()}}}};
    if (!tracks.isEmpty()) {
        Json list = Json::array();
        for (const CastMediaTrack& track : tracks) list.push_back(track.toJson());
        media["tracks"] = list;
    }
    return text(Json{{"type", "LOAD"},
                     {"requestId", nextRequestId()},
                     {"media", media},
                     {"autoplay", true},
                     {"currentTime", castSeconds(startPosition)}});
}

QString CastMediaChannel::buildGetStatus() { return text(Json{{"type", "GET_STATUS"}, {"requestId", nextRequestId()}}); }

// Shared form of the commands that need nothing beyond the media session id, which
// parseMediaStatus() reads from the receiver's status.
QString CastMediaChannel::command(const char* name, qint64 mediaSessionId) {
    return text(Json{{"type", name}, {"mediaSessionId", mediaSessionId}, {"requestId", nextRequestId()}});
}

QString CastMediaChannel::buildPlay(qint64 id) { return command("PLAY", id); }
QString CastMediaChannel::buildPause(qint64 id) { return command("PAUSE", id); }
QString CastMediaChannel::buildStop(qint64 id) { return command("STOP", id); }

QString CastMediaChannel::buildSeek(qint64 id, std::chrono::milliseconds position) {
    return text(Json{{"type", "SEEK"},
                     {"mediaSessionId", id},
                     {"currentTime", castSeconds(position)},
                     {"requestId", nextRequestId()}});
}

QString CastMediaChannel::buildEditTracksInfo(qint64 id, const QList<int>& activeTrackIds) {
    // Started as an array because a default Json is null: an empty list must go out as [].
    Json ids = Json::array();
    for (int trackId : activeTrackIds) ids.push_back(trackId);
    return text(Json{{"type", "EDIT_TRACKS_INFO"}, {"mediaSessionId", id}, {"activeTrackIds", ids},
                     {"requestId", nextRequestId()}});
}

std::optional<MediaStatusInfo> CastMediaChannel::parseMediaStatus(const Json& payload) {
    const Json* status = member(payload, "status");
    if (!status || !status->is_array() || status->empty()) return std::nullopt;
    const Json& entry = status->front();
    const Json* idValue = member(entry, "mediaSessionId");
    auto id = idValue ? tavro::jsonInt(*idValue) : std::nullopt;
    auto state = textAt(entry, "playerState");
    // Without these two the entry is of no use; every field read after this point is optional and
    // keeps a default when it is missing or unreadable.
    if (!id || !state) return std::nullopt;
    MediaStatusInfo info;
    info.mediaSessionId = *id;
    info.playerState = *state;
    if (const Json* t = member(entry, "currentTime")) info.currentTime = tavro::jsonNumber(*t).value_or(0);
    if (const Json* media = member(entry, "media")) {
        // Stays empty when unreadable, so an unknown length is not mistaken for a length of 0.
        if (const Json* d = member(*media, "duration")) info.duration = tavro::jsonNumber(*d);
    }
    if (const Json* volume = member(entry, "volume")) {
        // An unreadable level counts as full volume, the same as the struct's default, and not as
        // silence.
        if (const Json* l = member(*volume, "level")) info.volumeLevel = tavro::jsonNumber(*l).value_or(1.0);
        if (const Json* m = member(*volume, "muted")) info.muted = tavro::jsonBool(*m).value_or(false);
    }
    info.idleReason = textAt(entry, "idleReason");
    if (const Json* current = member(entry, "currentItemId")) {
        // The bound lies just below 2^53, up to which a double holds whole numbers exactly, and it
        // keeps the cast to qint64 in range. A fraction is cut off: 3.7 becomes 3.
        if (auto n = tavro::jsonNumber(*current); n && std::isfinite(*n) && std::abs(*n) < 9e15)
            info.currentItemId = qint64(std::trunc(*n));
    }
    if (const Json* items = member(entry, "items"); items && items->is_array()) {
        QList<CastQueueItemInfo> list;
        for (const Json& item : *items) {
            const Json* itemId = member(item, "itemId");
            auto n = itemId ? tavro::jsonNumber(*itemId) : std::nullopt;
            // One bad id drops that item alone; the rest of the queue is kept.
            if (!n || !std::isfinite(*n) || std::abs(*n) >= 9e15) continue;
            CastQueueItemInfo info_;
            info_.itemId = qint64(std::trunc(*n));
            if (const Json* custom = member(item, "customData"); custom && custom->is_object()) info_.customData = *custom;
            list << info_;
        }
        // Set even when the list is empty, so an empty queue differs from a status without
        // "items".
        info.items = list;
    }
    return info;
}

double castSeconds(std::chrono::milliseconds position) { return double(position.count()) / 1000.0; }

std::chrono::milliseconds castMilliseconds(double seconds) {
    // NaN would pass through the clamp below, and casting it to an integer is undefined.
    // Infinities give 0 too, while huge finite values are clamped: 1e20 s becomes 1e15 ms.
    if (!std::isfinite(seconds)) return std::chrono::milliseconds(0);
    // std::round rounds halves away from zero.
    return std::chrono::milliseconds(qint64(std::round(std::clamp(seconds * 1000.0, -1e15, 1e15))));
}

QString contentTypeForMedia(CastMediaType type) {
    // With no default branch, a compiler can warn when a new media type is not handled here.
    switch (type) {
        case CastMediaType::hls: return QStringLiteral("application/x-mpegURL");
        case CastMediaType::mp4: return QStringLiteral("video/mp4");
        case CastMediaType::mkv: return QStringLiteral("video/x-matroska");
        case CastMediaType::mpegTs: return QStringLiteral("video/mp2t");
    }
    // Reached only by a value outside the cases above; the result is then an empty text.
    return {};
}

}  // namespace beamlane
