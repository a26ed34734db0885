/*
 * Builds the profile of what this device can play and keeps it in a holder. Detection tries an
 * outside decoder list first, then an engine instance in this process, then the static profile,
 * and finally puts in the HDR claims of the resolved output path. applyDetectedProfile installs
 * the result, while syncSurfaceProfileHdrFormats later changes only the claims, or parks the path
 * in pendingOutputPath when no profile exists yet. Both store the profile before they clear the
 * fetch log, so that whatever is fetched again goes with the new profile.
 */
#include "player/core/player/device_profile/device_profile_holder.h"

#include "player/core/player/engine/mpv_library.h"
#include "player/core/player/engine/mpv_properties.h"
#include "player/foundation/async/signal_awaiter.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/json/json.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>

namespace tavro {

namespace {

QStringList strings(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items) out << QString::fromLatin1(item);
    return out;
}

// Keeps the order of `decoders`, not that of `known`: {vp9, mpeg2video, h264} against the static
// video names gives {vp9, h264}. The comparison is exact and case-sensitive, so both sides must be
// lower-case.
QStringList matching(const QStringList& decoders, const QStringList& known) {
    QStringList out;
    for (const QString& codec : decoders)
        if (known.contains(codec)) out << codec;
    return out;
}


// The arguments are taken by value so that they live in the coroutine frame across the await. A
// failing clear is only logged: the callers have stored the profile by then, and it stays.
QCoro::Task<void> clearFetchLog(std::shared_ptr<FetchLog> fetchLog, QString failureLine) {
    if (!fetchLog) co_return;
    try {
        co_await fetchLog->clearAll();
    } catch (...) {
        qWarning().noquote() << failureLine + describeException(std::current_exception());
    }
}

}  // namespace

QString toString(VideoOutputPath path) {
    return path == VideoOutputPath::surface ? QStringLiteral("VideoOutputPath.surface")
                                            : QStringLiteral("VideoOutputPath.texture");
}

const DeviceProfile& staticDeviceProfile() {
    static const DeviceProfile profile{
        strings({"mp4", "mkv", "matroska", "webm", "m4v", "avi", "mov", "ts", "mpegts", "m2ts", "mts", "wmv", "flv"}),
        strings({"h264", "h.264", "avc", "avc1", "hevc", "h265", "h.265", "hvc1", "vp8", "vp9", "vp09", "av1", "av01",
                 "mpeg2", "mpeg4", "vc1"}),
        strings({"aac", "mp3", "opus", "vorbis", "flac", "ac3", "eac3", "dts", "truehd", "pcm", "alac"}),
        strings({"hdr10+", "hdr10", "hlg"}),
        {}};
    return profile;
}

QStringList hdrClaimsFor(std::optional<VideoOutputPath> path) {
    // dolby_vision is the one claim that the surface adds to the texture's.
    if (path == VideoOutputPath::surface) return strings({"dolby_vision", "hdr10+", "hdr10", "hlg"});
    return strings({"hdr10+", "hdr10", "hlg"});
}

DeviceProfileHolder& DeviceProfileHolder::instance() {
    // Allocated once and never deleted, so no QObject destructor runs for it during static
    // destruction at exit.
    static auto* holder = new DeviceProfileHolder;
    return *holder;
}

void DeviceProfileHolder::setProfile(DeviceProfile profile) {
    profile_ = std::move(profile);
    // The profile is stored before the waiters and the signal's receivers run, since both may read
    // it at once. This also runs for every later profile, so it relies on a Completer accepting
    // repeated completion.
    first_.complete();
    Q_EMIT profileChanged();
}

QCoro::Task<std::optional<DeviceProfile>> DeviceProfileHolder::settled(TimerFactory& timers) {
    if (profile_) co_return std::optional<DeviceProfile>(profile_);
    // Whichever comes first: the first profile, or 5 s.
    Completer either;
    first_.chainTo(either);
    // The timer completes a copy of `either`, so copies must share one state. The handle stays in
    // the coroutine frame for the whole wait.
    auto timer = timers.singleShot(std::chrono::seconds(5), [either] { either.complete(); });
    co_await either.future();
    co_return std::optional<DeviceProfile>(profile_);
}

QStringList parseDecoderList(const QString& text) {
    if (text.isEmpty()) return {};
    Json list;
    try {
        list = parseJson(text.toUtf8());
    } catch (const JsonDecodeError&) {
        return {};
    }
    // Valid JSON of another shape, such as a single object, counts as unreadable too.
    if (!list.is_array()) return {};
    QStringList codecs;
    for (const Json& entry : list) {
        if (!entry.is_object()) continue;
        const auto codec = jsonText(entry, "codec");
        if (!codec) continue;
        // Lower-cased before the duplicate test, so "H264" followed by "h264" leaves one h264.
        // matching() depends on this spelling.
        const QString name = codec->toLower();
        if (!codecs.contains(name)) codecs << name;
    }
    return codecs;
}

std::optional<DeviceProfile> profileFromDecoderList(const QString& text) {
    const QStringList decoders = parseDecoderList(text);
    const DeviceProfile& known = staticDeviceProfile();
    const QStringList video = matching(decoders, known.videoCodecs);
    const QStringList audio = matching(decoders, known.audioCodecs);
    // A profile with one empty list would claim that nothing of that kind plays; answering none
    // lets the caller fall back instead.
    if (video.isEmpty() || audio.isEmpty()) return std::nullopt;
    // A decoder list says nothing about containers or HDR, so the containers are the static ones
    // and the claims start as the texture's.
    return DeviceProfile{known.containers, video, audio, hdrClaimsFor(VideoOutputPath::texture), {}};
}

QCoro::Task<DeviceProfile> probeEngineProfile(PlayerFactory players) {
    // Declared outside the try block because the player has to be disposed after a failure too,
    // and co_await is not allowed inside a catch handler.
    VideoPlayerPtr player;
    DeviceProfile result = staticDeviceProfile();
    try {
        // The engine's library opens on a pool thread, beside the first page;
        // held until the player below holds it. Making the player reports a
        // library that cannot be opened.
        std::shared_ptr<const MpvLibrary> library;
        try {
            library = co_await MpvLibrary::acquireInBackground();
        } catch (const EngineError&) {
        }
        player = players(PlayerConfiguration{});
        // A player without the engine is not asked for the list, and the static profile already in
        // `result` stands.
        if (player && player->isEngineBacked()) {
            if (auto profile = profileFromDecoderList(co_await player->getProperty(QString(mpv::decoderList))))
                result = std::move(*profile);
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Decoder probe failed, using the static profile: ") +
                                    describeException(std::current_exception());
        result = staticDeviceProfile();
    }
    // Runs after success and failure alike. An error while disposing is dropped, since the result
    // is already decided.
    if (player) {
        try {
            co_await player->dispose();
        } catch (...) {
        }
    }
    co_return result;
}

QString installedDecoderProbe() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tavro-decoder-probe");
}

QCoro::Task<std::optional<QString>> runDecoderProbe(QString program, QStringList arguments,
                                                    std::chrono::milliseconds limit) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    // The engine's own complaints (no audio device, ...) are not ours to log.
    process->setStandardErrorFile(QProcess::nullDevice());
    // A program that reads its input meets the end of it at once instead of waiting.
    process->setStandardInputFile(QProcess::nullDevice());
    // Starting, running, and not running again once it ended or never started.
    SignalAwaiter changed(process.get(), &QProcess::stateChanged, limit);
    // Started only after the awaiter exists, since start() can itself emit stateChanged.
    process->start();
    // The state is checked before each wait, so a program that has already ended or never started
    // is not waited for.
    while (process->state() != QProcess::NotRunning) {
        if (co_await changed != SignalWait::emitted) break;
    }
    if (process->state() != QProcess::NotRunning) {
        qWarning().noquote() << QStringLiteral("[DeviceProfile] The decoder probe took longer than %1 ms; stopped")
                                    .arg(limit.count());
        process->kill();
        // Blocks for up to a second so that the killed program is normally gone before the
        // QProcess is destroyed.
        process->waitForFinished(1000);
        co_return std::nullopt;
    }
    // UnknownError is what QProcess reports when no error has occurred, so the first test finds a
    // failed start, the second a program ended by a signal and the third a non-zero exit code.
    if (process->error() != QProcess::UnknownError || process->exitStatus() != QProcess::NormalExit ||
        process->exitCode() != 0) {
        qWarning().noquote() << QStringLiteral("[DeviceProfile] The decoder probe %1 gave no list: %2")
                                    .arg(program, process->error() != QProcess::UnknownError
                                                      ? process->errorString()
                                                      : QStringLiteral("exit code %1").arg(process->exitCode()));
        co_return std::nullopt;
    }
    co_return QString::fromUtf8(process->readAllStandardOutput());
}

QCoro::Task<DeviceProfile> probeDeviceProfile(DecoderListSource outside, PlayerFactory players) {
    if (outside) {
        // Stays empty both when the source throws and when it answers none. Either case, like a
        // list without usable codecs, falls through to the engine instance.
        std::optional<QString> list;
        try {
            list = co_await outside();
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[DeviceProfile] The decoder probe failed: ") +
                                        describeException(std::current_exception());
        }
        if (list) {
            if (auto profile = profileFromDecoderList(*list)) co_return std::move(*profile);
        }
    }
    co_return co_await probeEngineProfile(std::move(players));
}

QCoro::Task<QStringList> nativeProfileHdrFormats(OutputPathResolver resolveSurfaceOutputPath) {
    try {
        const std::optional<VideoOutputPath> path = co_await resolveSurfaceOutputPath();
        co_return hdrClaimsFor(path == VideoOutputPath::surface ? path : VideoOutputPath::texture);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[DeviceProfile] Could not resolve the surface output path: ") +
                                    describeException(std::current_exception());
    }
    // Reached only after the handler above, since the try block returns.
    co_return hdrClaimsFor(VideoOutputPath::texture);
}

QCoro::Task<DeviceProfile> detectDeviceProfile(OutputPathResolver resolveSurfaceOutputPath, PlayerFactory players,
                                               DecoderListSource outside) {
    const DeviceProfile probed = co_await probeDeviceProfile(std::move(outside), std::move(players));
    const QStringList claims = co_await nativeProfileHdrFormats(std::move(resolveSurfaceOutputPath));
    co_return probed.copyWith(claims);
}

QCoro::Task<void> applyDetectedProfile(DeviceProfileHolder& holder, DeviceProfile profile,
                                       std::shared_ptr<FetchLog> fetchLog) {
    // Read before setProfile makes it true. A second detection therefore replaces the profile
    // without clearing the log.
    const bool hadProfile = holder.profile().has_value();
    // The exchange empties the pending path as it is read, so it is applied once and cannot
    // override the claims of a later detection.
    if (const auto pending = std::exchange(holder.pendingOutputPath, std::nullopt))
        profile = profile.copyWith(hdrClaimsFor(*pending));
    holder.setProfile(std::move(profile));
    if (!hadProfile)
        co_await clearFetchLog(std::move(fetchLog),
                               QStringLiteral("Failed to clear fetch log after device profile resolved: "));
}

QCoro::Task<void> syncSurfaceProfileHdrFormats(DeviceProfileHolder& holder, VideoOutputPath path,
                                               std::shared_ptr<FetchLog> fetchLog) {
    const QStringList claims = hdrClaimsFor(path);
    if (!holder.profile()) {
        holder.pendingOutputPath = path;
        co_return;
    }
    // A repeated path ends here, without a signal and without clearing the log again.
    if (holder.profile()->hdrFormats == claims) co_return;
    holder.setProfile(holder.profile()->copyWith(claims));
    co_await clearFetchLog(std::move(fetchLog),
                           QStringLiteral("Failed to clear fetch log after surface output path changed: "));
}

}  // namespace tavro
