/*
 * Turns the JSON of a scene into a summary or a full detail record, without state or requests. The
 * detail starts from the summary, so both agree on id, title and poster, and a scene the summary
 * refuses never gets a detail. Small readers over the JSON decide how strict each field is: a
 * wrong type throws for some fields, while odd entries in lists are skipped. Text from the server
 * is percent-encoded before it enters a path.
 */
#include "player/core/sources/stash/stash_mapping.h"

#include "player/core/sources/query_items.h"
#include "player/domain/json_fields.h"

#include <QUrlQuery>

#include <cmath>
#include <limits>

namespace tavro {

// Holds fields without enclosing braces, so the query that embeds it has to supply them. An
// optional field that the mapping reads but this text leaves out would simply look absent in every
// scene.
const char* const kStashSceneSelection =
    "   id title details date rating100 play_count resume_time created_at last_played_at\n"
    "   files { id path basename duration video_codec audio_codec width height bit_rate format }\n"
    "   paths { screenshot caption }\n"
    "   captions { language_code caption_type }\n"
    "   studio { name }\n"
    "   performers { name }\n"
    "   tags { name }\n";

namespace {

// Folds a non-object, a missing key and a JSON null into nullptr, so callers test once. The
// pointer leads into `object` and is valid only while that lives unchanged.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Being noreturn matters to the callers: sceneId dereferences its pointer right after the check,
// and fileId ends on this call without a return value.
[[noreturn]] void typeError(const char* key, const char* expected) {
    throw JsonFormatError(std::string("scene \"") + key + "\" is not " + expected);
}

using json::optionalInt;
using json::optionalNumber;
using json::optionalText;

// Null and absent pass as nullptr, but another type throws: "studio": null is fine, "studio": "x"
// is not.
const Json* objectMember(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (v && !v->is_object()) typeError(key, "an object");
    return v;
}

// Halves away from zero; none outside the range of int.
std::optional<int> rounded(std::optional<double> value) {
    if (!value) return std::nullopt;
    const double r = std::round(*value);
    // Has to come before the cast, because converting a double that int cannot hold is undefined
    // behaviour. NaN and infinity fail the first test.
    if (!std::isfinite(r) || r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(r);
}

// Looks at the first entry alone: if that is not an object the result is nullptr, even when a
// later entry would do.
const Json* firstFile(const Json& scene) {
    const Json* files = member(scene, "files");
    if (!files || !files->is_array() || files->empty() || !(*files)[0].is_object()) return nullptr;
    return &(*files)[0];
}

// Keeps the server's order and any duplicates. An element without a text "name" is skipped, so
// [{"name": "Ann"}, {"x": 1}] gives just "Ann".
std::vector<QString> names(const Json& scene, const char* key) {
    std::vector<QString> out;
    const Json* list = member(scene, key);
    if (!list || !list->is_array()) return out;
    for (const auto& element : *list) {
        if (!element.is_object()) continue;
        const auto name = element.find("name");
        if (name != element.end() && name->is_string()) out.push_back(QString::fromStdString(name->get<std::string>()));
    }
    return out;
}

// The one field a scene cannot do without. A numeric id such as 3 is refused as well, not
// converted.
QString sceneId(const Json& scene) {
    const Json* id = member(scene, "id");
    if (!id || !id->is_string()) typeError("id", "a text");
    return QString::fromStdString(id->get<std::string>());
}

// More lenient than sceneId: an integer becomes its decimal text and a missing id gives a null
// string. Other types throw.
QString fileId(const Json& file) {
    const Json* id = member(file, "id");
    if (!id) return QString();
    if (id->is_string()) return QString::fromStdString(id->get<std::string>());
    if (const auto n = jsonInt(*id)) return QString::number(*n);
    typeError("files.id", "an id");
}

QString encoded(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

}  // namespace

std::optional<QString> stashRelativePath(const std::optional<QString>& url) {
    if (!url || url->isEmpty()) return std::nullopt;
    const QUrl parsed(*url);
    QueryItems kept;
    // Names are compared after decoding, so a percent-encoded spelling of the parameter is dropped
    // too. The comparison is case-sensitive, and the other parameters keep their order.
    for (const auto& [key, value] : QUrlQuery(parsed.query(QUrl::FullyEncoded)).queryItems(QUrl::FullyDecoded)) {
        if (key != QStringLiteral("apikey")) kept.emplace_back(key, value);
    }
    QString out = parsed.path(QUrl::FullyEncoded);
    // When the key was the only parameter no "?" is left behind.
    if (!kept.empty()) out += u'?' + encodedQuery(kept);
    return out;
}

ItemSummary stashSummary(const SourceId& sourceId, const Json& scene) {
    ItemSummary s;
    const QString id = sceneId(scene);
    s.ref = ItemRef{sourceId, ItemKind::video, id};
    const Json* file = firstFile(scene);

    // A title of blanks counts as none. The fallbacks are the first file's basename, then the id,
    // as in "Scene 12".
    const QString title = optionalText(scene, "title").value_or(QString()).trimmed();
    if (!title.isEmpty()) {
        s.title = title;
    } else if (const auto basename = file ? optionalText(*file, "basename") : std::nullopt) {
        s.title = *basename;
    } else {
        s.title = QStringLiteral("Scene ") + id;
    }
    const auto date = optionalText(scene, "date");
    std::optional<QString> studioName;
    if (const Json* studio = objectMember(scene, "studio")) studioName = optionalText(*studio, "name");
    // The studio wins; the date shows only when no studio name came.
    s.subtitle = studioName ? studioName : date;
    if (date && date->size() >= 4) {
        bool ok = false;
        const int year = date->left(4).toInt(&ok);
        // toInt also accepts a sign or leading blanks, so "-201" would parse; the digit test rules
        // that out. "2019-06-01" gives 2019, while "201" is too short and "abcd-01" does not
        // parse.
        if (ok && date->left(4).at(0).isDigit()) s.year = year;
    }
    std::optional<QString> screenshot;
    if (const Json* paths = objectMember(scene, "paths")) screenshot = optionalText(*paths, "screenshot");
    // One screenshot serves as both poster and backdrop.
    if (const auto path = stashRelativePath(screenshot)) {
        s.poster = ArtworkRef{*path};
        s.backdrop = ArtworkRef{*path};
    }
    if (file) {
        s.durationSeconds = rounded(optionalNumber(*file, "duration"));
        s.defaultVersionId = fileId(*file);
    }
    // A missing count means unwatched, but a count sent as text throws.
    s.userState.watched = optionalInt(scene, "play_count").value_or(0) > 0;
    s.userState.progressSeconds = rounded(optionalNumber(scene, "resume_time"));
    // An absent key is passed on as null. value() itself throws on a non-object, which sceneId has
    // already refused above.
    s.addedAt = json::instantOf(scene.value("created_at", Json()));
    s.lastPlayedAt = json::instantOf(scene.value("last_played_at", Json()));
    return s;
}

ItemDetail stashDetail(const SourceId& sourceId, const Json& scene) {
    ItemDetail d;
    d.summary = stashSummary(sourceId, scene);
    const QString id = d.summary.ref.id;

    // Captions belong to the scene and not to a file, so the list is built once here and copied
    // into every version below.
    std::vector<MediaStreamInfo> captions;
    if (const Json* list = member(scene, "captions"); list && list->is_array()) {
        for (const auto& caption : *list) {
            if (!caption.is_object()) continue;
            const auto language = caption.find("language_code");
            if (language == caption.end() || !language->is_string()) continue;
            const QString code = QString::fromStdString(language->get<std::string>());
            const auto type = optionalText(caption, "caption_type");
            // A caption without a type is kept: its codec stays empty, while its id and path spell
            // the gap as "null", as in "de.null".
            const QString typeText = type.value_or(QStringLiteral("null"));
            MediaStreamInfo stream;
            stream.id = code + u'.' + typeText;
            stream.kind = MediaStreamKind::subtitle;
            stream.codec = type;
            stream.language = code;
            stream.title = code.toUpper();
            stream.isDefault = false;
            // Both values come from the server: encoded, so neither can add a
            // parameter of its own.
            stream.externalPath = QStringLiteral("/scene/") + encoded(id) + QStringLiteral("/caption?lang=") +
                                  encoded(code) + QStringLiteral("&type=") + encoded(typeText);
            captions.push_back(std::move(stream));
        }
    }
    if (const Json* files = member(scene, "files"); files && files->is_array()) {
        for (const auto& file : *files) {
            if (!file.is_object()) continue;
            MediaVersion v;
            v.id = fileId(file);
            v.container = optionalText(file, "format");
            v.videoCodec = optionalText(file, "video_codec");
            v.audioCodec = optionalText(file, "audio_codec");
            // The JSON integer may be wider than int, so an out-of-range height is left unset
            // instead of being cut down.
            if (const auto height = optionalInt(file, "height");
                height && *height >= std::numeric_limits<int>::min() && *height <= std::numeric_limits<int>::max())
                v.height = static_cast<int>(*height);
            if (const auto rate = file.find("bit_rate"); rate != file.end() && rate->is_number()) {
                // Bits become kilobits, rounded: 4999500 / 1000 = 4999.5 gives 5000. The bound
                // keeps the cast within qint64. A bit rate that is not a number is ignored, unlike
                // a wrongly typed height.
                const double kbps = std::round(rate->get<double>() / 1000.0);
                if (std::isfinite(kbps) && std::fabs(kbps) < 9e15) v.bitrateKbps = static_cast<qint64>(kbps);
            }
            v.durationSeconds = rounded(optionalNumber(file, "duration"));
            // Names the scene and not the file, so all versions of one scene share this path.
            v.streamPath = QStringLiteral("/scene/") + encoded(id) + QStringLiteral("/stream");
            v.streams = captions;
            d.versions.push_back(std::move(v));
        }
    }
    d.overview = optionalText(scene, "details");
    d.people = names(scene, "performers");
    if (const Json* studio = objectMember(scene, "studio")) d.studio = optionalText(*studio, "name");
    d.tags = names(scene, "tags");
    // Brings the server's scale of 100 down to 10: 85 becomes 8.5.
    if (const auto rating = optionalNumber(scene, "rating100")) d.rating = *rating / 10.0;
    d.isFavorite = false;
    return d;
}

}  // namespace tavro
