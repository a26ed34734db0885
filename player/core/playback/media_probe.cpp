/*
 * Opens a media file in a hidden mpv instance, waits for its track list and first frame, and maps
 * the engine's reports to a ProbeResult. Structured reports arrive as JSON text: decoded() parses
 * them, the lenient readers turn single values into optionals, and mapMpvProbe builds the streams;
 * the same readers load the stored map form. MpvMediaProbe shares a Warm record with its
 * coroutines, through which a finished probe hands its instance to the next one.
 * SerializedMediaProbe puts a one-permit queue and a time limit around another probe. Clock and
 * timers are references that must outlive a running probe.
 */
#include "player/core/playback/media_probe.h"

#include "player/core/player/engine/channel_layout.h"
#include "player/core/player/engine/mpv_properties.h"
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"

#include <QDebug>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace tavro {

namespace {

// The lenient readers of engine reports and stored maps.
std::optional<qint64> readInt(const Json& v) {
    if (v.is_number_integer() || v.is_number_unsigned()) {
        // An unsigned value above the qint64 maximum gives none; read directly it would turn into
        // a negative number.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return v.get<qint64>();
    }
    // Fractions are cut toward zero, so 640000.9 reads as 640000. The 9.2e18 bound lies just under
    // the qint64 limit of about 9.22e18, because casting a double outside that range is undefined
    // behaviour.
    const auto fromDouble = [](double d) -> std::optional<qint64> {
        if (!std::isfinite(d) || std::abs(d) >= 9.2e18) return std::nullopt;
        return static_cast<qint64>(std::trunc(d));
    };
    if (v.is_number_float()) return fromDouble(v.get<double>());
    if (v.is_string()) {
        const QString text = QString::fromStdString(v.get<std::string>()).trimmed();
        bool ok = false;
        // Integers are tried first because a double holds whole numbers exactly only up to 2^53.
        // Text such as "800.9" fails here and goes through the double to 800.
        const qint64 whole = text.toLongLong(&ok);
        if (ok) return whole;
        const double d = text.toDouble(&ok);
        if (ok) return fromDouble(d);
    }
    return std::nullopt;
}

std::optional<double> readDouble(const Json& v) {
    if (v.is_number()) {
        const double d = v.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (v.is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(v.get<std::string>()).trimmed().toDouble(&ok);
        // Qt also parses words such as "nan" and "inf" as doubles, so finiteness is checked for
        // text as well.
        if (ok && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

// A value that is neither text nor null is given as its JSON text, so the number 5 reads as "5".
// An empty string counts as absent.
std::optional<QString> readText(const Json& v) {
    if (v.is_null()) return std::nullopt;
    const QString text = v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Accepts a JSON true and the texts "yes" and "true" in exactly that spelling. Numbers and absent
// entries read as false.
bool readBool(const Json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        return s == "yes" || s == "true";
    }
    return false;
}

// Returns a reference into `map`, or to one shared null when the key is missing or `map` is no
// object, so the readers can be applied without a presence check. The map has to outlive a
// reference that is kept.
const Json& member(const Json& map, const char* key) {
    static const Json null;
    if (!map.is_object()) return null;
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}

// A value outside the range of int becomes none instead of being narrowed to some other number.
std::optional<int> toInt(std::optional<qint64> v) {
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*v);
}

template <typename T>
Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}
// Overload resolution prefers this plain function to the template, so text is stored as a UTF-8
// std::string.
Json orNull(const std::optional<QString>& value) { return value ? Json(value->toStdString()) : Json(nullptr); }

// mapMpvProbe passes `videoParams` for one track at most, since they describe the one picture
// being decoded. On the other tracks pixel format, bit depth and colour fields stay absent. level
// and aspectRatio are not filled here, so a fresh probe stores them as null.
MediaStream mapTrack(const Json& entry, MediaStreamType type, const Json* videoParams) {
    MediaStream s;
    s.index = toInt(readInt(member(entry, "src-id")));
    s.type = type;
    s.codec = readText(member(entry, "codec"));
    s.codecLong = readText(member(entry, "decoder-desc"));
    // codec-desc is the fallback for a decoder-desc that is missing or empty.
    if (!s.codecLong) s.codecLong = readText(member(entry, "codec-desc"));
    s.profile = readText(member(entry, "codec-profile"));
    s.language = readText(member(entry, "lang"));
    s.title = readText(member(entry, "title"));
    s.bitrate = readInt(member(entry, "demux-bitrate"));
    s.isDefault = readBool(member(entry, "default"));
    s.isForced = readBool(member(entry, "forced"));
    s.isHearingImpaired = readBool(member(entry, "hearing-impaired"));
    // Derived from the title alone: "Director's Commentary" counts, an untitled track does not.
    s.isCommentary = s.title && s.title->contains(QLatin1String("commentary"), Qt::CaseInsensitive);
    s.width = toInt(readInt(member(entry, "demux-w")));
    s.height = toInt(readInt(member(entry, "demux-h")));
    s.frameRate = readDouble(member(entry, "demux-fps"));
    if (videoParams) {
        s.pixelFormat = readText(member(*videoParams, "pixelformat"));
        // Without a format name the depth stays absent; bitDepthOfPixelFormat would answer 8 for a
        // name it does not recognise.
        if (s.pixelFormat) s.bitDepth = bitDepthOfPixelFormat(*s.pixelFormat);
        s.colorSpace = readText(member(*videoParams, "colormatrix"));
        s.colorTransfer = readText(member(*videoParams, "gamma"));
        s.colorPrimaries = readText(member(*videoParams, "primaries"));
    }
    s.dolbyVisionProfile = toInt(readInt(member(entry, "dolby-vision-profile")));
    s.channels = toInt(readInt(member(entry, "demux-channel-count")));
    s.channelLayout = channelLayoutName(readText(member(entry, "demux-channels")));
    s.sampleRate = toInt(readInt(member(entry, "demux-samplerate")));
    return s;
}

bool marked(const Json& entry, const char* key) { return readBool(member(entry, key)); }

// None for other types such as "data" and for entries whose type is no text. Callers take none as
// "not a stream" and pass over the entry.
std::optional<MediaStreamType> streamTypeOf(const Json& entry) {
    const Json& type = member(entry, "type");
    if (!type.is_string()) return std::nullopt;
    const std::string& t = type.get_ref<const std::string&>();
    if (t == "video") return MediaStreamType::video;
    if (t == "audio") return MediaStreamType::audio;
    if (t == "sub") return MediaStreamType::subtitle;
    return std::nullopt;
}

// The keys have to match those in streamFromMap. A key changed on one side alone reads back as
// absent or false without any error.
Json streamToMap(const MediaStream& s) {
    return Json{{"index", orNull(s.index)},
                {"type", toName(s.type).toStdString()},
                {"codec", orNull(s.codec)},
                {"codecLong", orNull(s.codecLong)},
                {"profile", orNull(s.profile)},
                {"level", orNull(s.level)},
                {"language", orNull(s.language)},
                {"title", orNull(s.title)},
                {"bitrate", orNull(s.bitrate)},
                {"isDefault", s.isDefault},
                {"isForced", s.isForced},
                {"isHearingImpaired", s.isHearingImpaired},
                {"isCommentary", s.isCommentary},
                {"width", orNull(s.width)},
                {"height", orNull(s.height)},
                {"frameRate", orNull(s.frameRate)},
                {"pixelFormat", orNull(s.pixelFormat)},
                {"bitDepth", orNull(s.bitDepth)},
                {"colorSpace", orNull(s.colorSpace)},
                {"colorTransfer", orNull(s.colorTransfer)},
                {"colorPrimaries", orNull(s.colorPrimaries)},
                {"dolbyVisionProfile", orNull(s.dolbyVisionProfile)},
                {"aspectRatio", orNull(s.aspectRatio)},
                {"channels", orNull(s.channels)},
                {"channelLayout", orNull(s.channelLayout)},
                {"sampleRate", orNull(s.sampleRate)}};
}

MediaStream streamFromMap(const Json& map) {
    MediaStream s;
    s.index = toInt(readInt(member(map, "index")));
    // A type that is missing or unknown falls back to video, so the stored entry is kept and not
    // dropped.
    s.type = enumFromName<MediaStreamType>(readText(member(map, "type")).value_or(QString()), MediaStreamType::video);
    s.codec = readText(member(map, "codec"));
    s.codecLong = readText(member(map, "codecLong"));
    s.profile = readText(member(map, "profile"));
    s.level = toInt(readInt(member(map, "level")));
    s.language = readText(member(map, "language"));
    s.title = readText(member(map, "title"));
    s.bitrate = readInt(member(map, "bitrate"));
    s.isDefault = readBool(member(map, "isDefault"));
    s.isForced = readBool(member(map, "isForced"));
    s.isHearingImpaired = readBool(member(map, "isHearingImpaired"));
    // Takes the stored flag as it is; it is not derived from the title again as in mapTrack.
    s.isCommentary = readBool(member(map, "isCommentary"));
    s.width = toInt(readInt(member(map, "width")));
    s.height = toInt(readInt(member(map, "height")));
    s.frameRate = readDouble(member(map, "frameRate"));
    s.pixelFormat = readText(member(map, "pixelFormat"));
    s.bitDepth = toInt(readInt(member(map, "bitDepth")));
    s.colorSpace = readText(member(map, "colorSpace"));
    s.colorTransfer = readText(member(map, "colorTransfer"));
    s.colorPrimaries = readText(member(map, "colorPrimaries"));
    s.dolbyVisionProfile = toInt(readInt(member(map, "dolbyVisionProfile")));
    s.aspectRatio = readText(member(map, "aspectRatio"));
    s.channels = toInt(readInt(member(map, "channels")));
    s.channelLayout = readText(member(map, "channelLayout"));
    s.sampleRate = toInt(readInt(member(map, "sampleRate")));
    return s;
}

// The first video stream marked default wins, else the first video stream, else null. The pointer
// goes into `streams` and is valid only while that vector stays unchanged.
const MediaStream* defaultVideo(const std::vector<MediaStream>& streams) {
    const MediaStream* first = nullptr;
    for (const auto& s : streams) {
        if (s.type != MediaStreamType::video) continue;
        if (s.isDefault) return &s;
        if (!first) first = &s;
    }
    return first;
}

// Undoes letterboxing: a wide picture with cropped height is classed by its width. 1920x800 is 80
// lines away from 720, so its height matches no standard and the width above 1899 gives 1080.
// Pictures as tall as wide, or taller, and those without a width keep their height.
int effectiveHeight(std::optional<int> width, int height) {
    if (!width || height >= *width) return height;
    // Heights within 24 lines of a standard are taken at their word, so 1920x1088 stays 1088 and
    // does not go through the width table.
    for (int standard : {2160, 1440, 1080, 720, 480, 360})
        if (std::abs(height - standard) <= 24) return height;
    if (*width > 3799) return 2160;
    if (*width > 2499) return 1440;
    if (*width > 1899) return 1080;
    if (*width > 1199) return 720;
    return height;
}

// Absent, empty and malformed text all become JSON null, which the callers' shape checks then
// reject. The parse error has to end here because this also runs inside a property observer's
// callback.
Json decoded(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return Json();
    try {
        return parseJson(text->toUtf8());
    } catch (const JsonDecodeError&) {
        return Json();
    }
}

}  // namespace

int bitDepthOfPixelFormat(const QString& pixelFormat) {
    // The depth has to follow a "p", with an optional 0 between, and end the name apart from the
    // byte order: "yuv420p10le" and "p010" give 10, while "nv12" has no "p" before its digits and
    // gives 8.
    static const QRegularExpression depth(QStringLiteral("p0?(10|12)(le|be)?$"));
    const auto match = depth.match(pixelFormat.toLower());
    return match.hasMatch() ? match.captured(1).toInt() : 8;
}

// External tracks count here although mapMpvProbe drops them. A file that shows just an external
// subtitle therefore ends the wait for tracks and yields a result without streams.
bool hasRealTracks(const Json& trackList) {
    if (!trackList.is_array()) return false;
    for (const Json& entry : trackList)
        if (entry.is_object() && streamTypeOf(entry)) return true;
    return false;
}

ProbeResult mapMpvProbe(std::optional<double> durationSeconds, std::optional<QString> fileFormat,
                        std::optional<qint64> fileSize, const Json& trackList, const Json& videoParams) {
    // Points into `trackList` instead of copying, so that entries can be compared by address
    // further down. External files, cover art and still images are left out of the streams and of
    // the bit rate sum.
    std::vector<const Json*> kept;
    if (trackList.is_array())
        for (const Json& entry : trackList)
            if (entry.is_object() && !marked(entry, "external") && !marked(entry, "albumart") && !marked(entry, "image"))
                kept.push_back(&entry);

    // Picks the track that the video parameters are attached to: the first video track marked
    // default, else the first video track. defaultVideo follows the same order, so resolution()
    // and videoCodec() describe the stream that carries the parameters.
    const Json* parameterTrack = nullptr;
    for (const Json* entry : kept)
        if (streamTypeOf(*entry) == MediaStreamType::video && readBool(member(*entry, "default"))) {
            parameterTrack = entry;
            break;
        }
    if (!parameterTrack)
        for (const Json* entry : kept)
            if (streamTypeOf(*entry) == MediaStreamType::video) {
                parameterTrack = entry;
                break;
            }

    ProbeResult result;
    for (const Json* entry : kept)
        if (const auto type = streamTypeOf(*entry))
            result.streams.push_back(
                mapTrack(*entry, *type, entry == parameterTrack && videoParams.is_object() ? &videoParams : nullptr));

    // Size over time gives the overall rate: 1000000 bytes in 8 s are 8000000 bits / 8 = 1000000
    // bits per second. Both values must be positive, which also rules out a division by zero.
    if (fileSize && *fileSize > 0 && durationSeconds && *durationSeconds > 0) {
        result.bitrate = static_cast<qint64>(std::trunc(static_cast<double>(*fileSize) * 8.0 / *durationSeconds));
    } else {
        // Stays absent when no kept track states a rate, so an unknown rate is not reported as 0.
        std::optional<qint64> sum;
        for (const Json* entry : kept)
            if (const auto rate = readInt(member(*entry, "demux-bitrate"))) sum = sum.value_or(0) + *rate;
        result.bitrate = sum;
    }
    if (fileFormat) {
        // The format can be a list of names: " matroska , webm" gives "matroska". A blank first
        // name leaves the container absent.
        const QString first = fileFormat->section(QLatin1Char(','), 0, 0).trimmed();
        if (!first.isEmpty()) result.container = first;
    }
    result.durationSeconds = durationSeconds;
    return result;
}

std::optional<QString> ProbeResult::videoCodec() const {
    const MediaStream* video = defaultVideo(streams);
    return video ? video->codec : std::nullopt;
}

std::optional<QString> ProbeResult::resolution() const {
    const MediaStream* video = defaultVideo(streams);
    if (!video || !video->height || *video->height <= 0) return std::nullopt;
    const int h = effectiveHeight(video->width, *video->height);
    // The limits lie below the nominal heights so that slightly cropped pictures keep their class.
    // Heights from 400 to 699 fall through to "480p", so 720x576 is "480p", while smaller ones are
    // named by their own number, as in "240p".
    if (h >= 2000) return QStringLiteral("2160p");
    if (h >= 1400) return QStringLiteral("1440p");
    if (h >= 1000) return QStringLiteral("1080p");
    if (h >= 700) return QStringLiteral("720p");
    if (h < 400) return QString::number(h) + QLatin1Char('p');
    return QStringLiteral("480p");
}

Json ProbeResult::toMap() const {
    Json list = Json::array();
    for (const auto& s : streams) list.push_back(streamToMap(s));
    return Json{{"container", orNull(container)},
                {"durationSeconds", orNull(durationSeconds)},
                {"bitrate", orNull(bitrate)},
                {"streams", std::move(list)}};
}

ProbeResult ProbeResult::fromMap(const Json& map) {
    ProbeResult result;
    result.container = readText(member(map, "container"));
    result.durationSeconds = readDouble(member(map, "durationSeconds"));
    result.bitrate = readInt(member(map, "bitrate"));
    const Json& streams = member(map, "streams");
    // Elements that are not maps are skipped, so the result can hold fewer streams than the stored
    // list has elements.
    if (streams.is_array())
        for (const Json& s : streams)
            if (s.is_object()) result.streams.push_back(streamFromMap(s));
    return result;
}

namespace {

// The budget shared by opening the file and both waits, counted from the start of probe().
constexpr auto probeDeadline = std::chrono::milliseconds(15000);
// Reaching this limit is no failure: the probe goes on with whatever parameters a last read gives.
constexpr auto videoParamsLimit = std::chrono::milliseconds(3000);

// A hidden instance never shows, sounds or plays on its own, decodes no
// subtitles (audio stays selected: a file with nothing selected to play fails
// to load), decodes video on one thread (a decoder on several threads holds
// back its first picture until each thread has a frame: 130 ms at 1080p),
// takes the first picture as shown without decoding the next one to time it
// (the reads that follow would wait behind that decoding: 10-12 ms at 1080p),
// and keeps the file loaded at its end: a clip of a few frames can end while
// it is probed, and an unloaded file has no video parameters left to read.
const std::pair<QLatin1StringView, const char*> hiddenInstanceSettings[] = {
    {mpv::vo, "null"},         {mpv::ao, "null"},
    {mpv::pause, "yes"},       {mpv::mute, "yes"},
    {mpv::volume, "0"},        {mpv::sid, "no"},
    {mpv::videoDecoderThreads, "1"}, {mpv::videoLatencyHacks, "yes"},
    {mpv::keepOpen, "yes"}};

bool hasPixelFormat(const Json& params) {
    // contains() has to come first, because indexing a const map with a missing key is not
    // allowed.
    return params.is_object() && params.contains("pixelformat") && params["pixelformat"].is_string();
}

// Takes the player by value, so the coroutine itself keeps it alive until disposal ends or 5 s
// pass. Failures are logged and not thrown, which lets a caller still return the result it already
// has.
QCoro::Task<void> disposeBounded(VideoPlayerPtr player, TimerFactory& timers) {
    try {
        co_await withTimeout(player->dispose(), std::chrono::seconds(5), timers);
    } catch (const TimeoutError&) {
        qWarning().noquote() << QStringLiteral("[MediaProbe] player dispose timed out");
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[MediaProbe] player dispose failed: ") +
                                    describeException(std::current_exception());
    }
}

// The first value of `property` that `accepted` takes, decoded; null when
// `limit` passes or `stop` completes first. The engine reports a change as
// soon as it happens, so nothing here polls.
QCoro::Task<Json> firstValue(VideoPlayer& player, QString property, bool (*accepted)(const Json&),
                             std::chrono::milliseconds limit, TimerFactory& timers, Completer stop) {
    // The callback holds its own share of `seen` and `value`, so it never refers to locals of this
    // coroutine. `player` is a plain reference and must be kept alive by the caller.
    const Completer seen;
    auto value = std::make_shared<Json>();
    const auto observation = player.observeProperty(property, [seen, value, accepted](const std::optional<QString>& text) {
        // The first accepted value stands; later reports must not replace it.
        if (seen.isCompleted()) return;
        Json read = decoded(text);
        if (!accepted(read)) return;
        *value = std::move(read);
        seen.complete();
    });
    // With no time left the wait is skipped, and the result is whatever the observer has delivered
    // by now, or null.
    if (limit.count() > 0) {
        const Completer either = Completer::firstOf(seen, stop);
        try {
            co_await withTimeout(either.future(), limit, timers);
        } catch (const TimeoutError&) {
        }
    }
    co_return Json(*value);
}

}  // namespace

// Shared by the probe and its running coroutines. If the MpvMediaProbe goes while a probe runs,
// that coroutine still has a valid record, which then dies with it, along with the instance and
// timer it holds.
struct MpvMediaProbe::Warm {
    // The instance waiting for the next probe; none while a probe runs.
    VideoPlayerPtr idle;
    std::unique_ptr<Timer> expiry;
};

MpvMediaProbe::MpvMediaProbe(PlayerFactory players, Clock& clock, TimerFactory& timers,
                             std::chrono::milliseconds keepWarm)
    : players_(std::move(players)), clock_(clock), timers_(timers), keepWarm_(keepWarm),
      warm_(std::make_shared<Warm>()) {}

// The warm instance goes with the probe: the engine shuts itself down on the
// thread pool once its last owner lets go.
MpvMediaProbe::~MpvMediaProbe() {
    warm_->expiry.reset();
    warm_->idle.reset();
}

bool MpvMediaProbe::isWarm() const { return warm_->idle != nullptr; }

QCoro::Task<std::optional<ProbeResult>> MpvMediaProbe::probe(PlayableFile file) {
    // Members are copied to locals because the coroutine may outlive this object once it suspends.
    // players_ is still read directly further down, but before the first co_await.
    TimerFactory& timers = timers_;
    Clock& clock = clock_;
    const std::shared_ptr<Warm> warm = warm_;
    const std::chrono::milliseconds keepWarm = keepWarm_;
    const qint64 started = clock.monotonicMs();
    const auto elapsed = [&clock, started] { return clock.monotonicMs() - started; };
    // Never negative: after 13 s it gives 2000 ms, and after 16 s it gives 0.
    const auto remaining = [&] {
        return std::max(std::chrono::milliseconds(probeDeadline.count() - elapsed()), std::chrono::milliseconds(0));
    };

    warm->expiry.reset();
    // The instance is taken out before anything suspends, so an overlapping probe finds none here
    // and makes its own. The countdown stopped above starts afresh when an instance is put back.
    VideoPlayerPtr player = std::exchange(warm->idle, nullptr);
    std::optional<ProbeResult> result;
    std::optional<QString> failure;
    // Whether the instance can serve the next probe: it answered every step
    // in time (a file that is no media is an answer too).
    bool reusable = false;
    try {
        if (!player) {
            player = players_(PlayerConfiguration{});
            // Set once, before the first file is opened. A warm instance comes with these settings
            // already in place.
            for (const auto& [name, value] : hiddenInstanceSettings)
                co_await player->setProperty(QString(name), QString::fromLatin1(value));
        }

        auto errorText = std::make_shared<std::optional<QString>>();
        const Completer errored;
        // Connected before the file opens, so that an error raised while loading is caught. Both
        // branches below disconnect it, since the instance may go on to serve another probe.
        auto errors = QObject::connect(player.get(), &VideoPlayer::error, [errorText, errored](const QString& text) {
            *errorText = text;
            errored.complete();
        });

        const Media media(file.url, file.headers);
        co_await withTimeout(player->open(media), remaining(), timers);

        Json tracks;
        if (!*errorText) {
            tracks = decoded(co_await readEngineProperty(*player, QString(mpv::trackList)));
            // Observes only when the direct read had no tracks yet. An engine error completes
            // `errored` and ends the wait at once instead of at the deadline.
            if (!hasRealTracks(tracks))
                tracks = co_await firstValue(*player, QString(mpv::trackList), &hasRealTracks, remaining(), timers,
                                             errored);
        }
        if (!hasRealTracks(tracks)) {
            QObject::disconnect(errors);
            qInfo().noquote() << QStringLiteral("[MediaProbe] no tracks (%1) after %2ms")
                                     .arg(errorText->value_or(QStringLiteral("deadline")))
                                     .arg(elapsed());
            // An engine error is an answer and leaves the instance usable. No tracks and no error
            // means that it ran out of time, and the instance is disposed.
            reusable = errorText->has_value();
        } else {
            // The video parameters exist once the first frame is decoded,
            // which the engine does on loading, paused as it is: nothing
            // plays, and nothing is decoded past that frame.
            Json params;
            bool hasVideo = false;
            for (const Json& entry : tracks) hasVideo = hasVideo || streamTypeOf(entry) == MediaStreamType::video;
            if (hasVideo) {
                params = decoded(co_await readEngineProperty(*player, QString(mpv::videoParams)));
                if (!hasPixelFormat(params))
                    params = co_await firstValue(*player, QString(mpv::videoParams), &hasPixelFormat,
                                                 std::min(videoParamsLimit, remaining()), timers, Completer());
            }

            QObject::disconnect(errors);
            // The list may have grown or gained detail since the first read, so the newer one is
            // used as long as it still holds real tracks.
            const Json again = decoded(co_await readEngineProperty(*player, QString(mpv::trackList)));
            if (hasRealTracks(again)) tracks = again;

            // A last read after a wait without result. It takes any map, even one without a pixel
            // format, so that colour fields can still be filled in.
            if (!params.is_object()) {
                params = decoded(co_await readEngineProperty(*player, QString(mpv::videoParams)));
                if (!params.is_object()) params = Json();
            }
            std::optional<QString> format = co_await readEngineProperty(*player, QString(mpv::fileFormat));
            if (format && format->isEmpty()) format.reset();
            std::optional<double> duration;
            if (const auto text = co_await readEngineProperty(*player, QString(mpv::duration))) {
                bool ok = false;
                const double d = text->toDouble(&ok);
                // Text that is no finite number leaves the duration absent, and mapMpvProbe then
                // falls back to the summed track rates.
                if (ok && std::isfinite(d)) duration = d;
            }
            std::optional<qint64> size;
            if (const auto text = co_await readEngineProperty(*player, QString(mpv::fileSize))) {
                bool ok = false;
                const qint64 s = text->toLongLong(&ok);
                if (ok) size = s;
            }
            result = mapMpvProbe(duration, format, size, tracks, params);
            qInfo().noquote()
                << QStringLiteral("[MediaProbe] ok in %1ms (%2 streams)").arg(elapsed()).arg(result->streams.size());
            reusable = true;
        }
        // The instance lets go of the file (and of a server's connection)
        // while it waits for the next probe.
        if (reusable) {
            const QStringList unload{QStringLiteral("stop")};
            co_await player->command(unload);
        }
    } catch (...) {
        // An exception from any step ends as none. Only its text is kept here, because co_await is
        // not allowed in a catch handler and the disposal below has to be awaited.
        failure = describeException(std::current_exception());
        reusable = false;
    }
    if (failure) {
        qWarning().noquote() << QStringLiteral("[MediaProbe] failed after %1ms: %2").arg(elapsed()).arg(*failure);
        result.reset();
    }
    // The player is null when the factory itself threw, and there is nothing to dispose.
    if (!player) co_return result;
    // One instance is kept at most: when an overlapping probe has already put its own back, this
    // one is disposed. A keepWarm of zero turns keeping off.
    if (reusable && keepWarm.count() > 0 && !warm->idle && !player->isDisposed()) {
        warm->idle = std::move(player);
        // The timer belongs to Warm, so a shared pointer in its callback would keep the record
        // alive through itself. The weak one lets both go together.
        const std::weak_ptr<Warm> weak = warm;
        TimerFactory* factory = &timers;
        warm->expiry = timers.singleShot(keepWarm, [weak, factory] {
            const auto kept = weak.lock();
            if (!kept || !kept->idle) return;
            // The exchange empties the slot before disposal starts, so isWarm() turns false at
            // once and a probe arriving meanwhile makes a new instance.
            spawnGuarded(QStringLiteral("media probe cool-down"),
                         disposeBounded(std::exchange(kept->idle, nullptr), *factory));
        });
    } else {
        co_await disposeBounded(player, timers);
    }
    co_return result;
}

struct SerializedMediaProbe::Queue {
    // One permit, so one probe runs while the others wait in acquire().
    AsyncSemaphore tail{1};
};

SerializedMediaProbe::SerializedMediaProbe(std::shared_ptr<MediaProbe> inner, TimerFactory& timers)
    : inner_(std::move(inner)), timers_(timers), queue_(std::make_shared<Queue>()) {}

SerializedMediaProbe::~SerializedMediaProbe() = default;

QCoro::Task<std::optional<ProbeResult>> SerializedMediaProbe::probe(PlayableFile file) {
    // Local shares keep the queue and the inner probe alive for callers still waiting after this
    // object is gone.
    const auto queue = queue_;
    const auto inner = inner_;
    TimerFactory& timers = timers_;
    // Held until this coroutine ends, by result, failure or timeout alike, which is what lets the
    // next caller start.
    auto permit = co_await queue->tail.acquire();
    try {
        // The 20 s start once the permit is granted, so time spent waiting in the queue does not
        // count. After a timeout the inner probe may still be running when the next begins;
        // MpvMediaProbe gives that one an instance of its own.
        co_return co_await withTimeout(inner->probe(std::move(file)), std::chrono::seconds(20), timers);
    } catch (const TimeoutError&) {
        qWarning().noquote() << QStringLiteral("[MediaProbe] probe stalled past its deadline");
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[MediaProbe] probe failed: ") +
                                    describeException(std::current_exception());
    }
    co_return std::nullopt;
}

// Not serialised: overlapping calls on the returned probe run side by side. The provider below
// adds the queue.
std::shared_ptr<MediaProbe> createPlatformMediaProbe(PlayerFactory players) {
    return std::make_shared<MpvMediaProbe>(std::move(players));
}

const Provider<std::shared_ptr<MediaProbe>> mediaProbeProvider{
    "mediaProbeProvider", [](Ref) -> std::shared_ptr<MediaProbe> {
        return std::make_shared<SerializedMediaProbe>(createPlatformMediaProbe());
    }};

}  // namespace tavro
