#include "player/core/player/engine/mpv_player.h"

#include "player/core/player/engine/engine_library_log.h"
#include "player/core/player/engine/engine_network_faults.h"
#include "player/core/player/engine/hls_credential_relay.h"
#include "player/core/player/engine/media_redirects.h"
#include "player/core/player/engine/mpv_library.h"
#include "player/core/player/engine/mpv_properties.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

#include <mpv/client.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <utility>

namespace tavro {

namespace {

QByteArray utf8(QLatin1StringView name) { return QByteArray(name.data(), name.size()); }

QString engineErrorText(int code) {
    // Codes can outlive the instance that gave them, and with it the library.
    if (!MpvLibrary::isOpen()) return QStringLiteral("engine error %1").arg(code);
    return QString::fromUtf8(mpvApi().mpv_error_string(code));
}

std::chrono::milliseconds fromSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

QString secondsText(std::chrono::milliseconds position) {
    return QString::number(static_cast<double>(position.count()) / 1000.0, 'f', 3);
}

// A node tree for the engine that owns the bytes it points at.
class NodeBuilder {
public:
    mpv_node text(const QString& value) {
        strings_.push_back(value.toUtf8());
        mpv_node node{};
        node.format = MPV_FORMAT_STRING;
        node.u.string = strings_.back().data();
        return node;
    }
    mpv_node list(std::vector<mpv_node> items, std::vector<QString> keys = {}) {
        auto& values = values_.emplace_back(std::move(items));
        auto& names = keys_.emplace_back();
        for (const QString& k : keys) {
            strings_.push_back(k.toUtf8());
            names.push_back(strings_.back().data());
        }
        auto& l = lists_.emplace_back();
        l.num = static_cast<int>(values.size());
        l.values = values.data();
        l.keys = keys.empty() ? nullptr : names.data();
        mpv_node node{};
        node.format = keys.empty() ? MPV_FORMAT_NODE_ARRAY : MPV_FORMAT_NODE_MAP;
        node.u.list = &l;
        return node;
    }
    mpv_node command(const QStringList& arguments) {
        std::vector<mpv_node> items;
        for (const QString& a : arguments) items.push_back(text(a));
        return list(std::move(items));
    }

private:
    // Deques keep every element where it was while more are added.
    std::deque<QByteArray> strings_;
    std::deque<std::vector<mpv_node>> values_;
    std::deque<std::vector<char*>> keys_;
    std::deque<mpv_node_list> lists_;
};

std::optional<qint64> entryIdOf(const mpv_node& result) {
    if (result.format != MPV_FORMAT_NODE_MAP || !result.u.list) return std::nullopt;
    for (int i = 0; i < result.u.list->num; ++i) {
        if (std::string(result.u.list->keys[i]) != "playlist_entry_id") continue;
        const mpv_node& v = result.u.list->values[i];
        if (v.format == MPV_FORMAT_INT64) return v.u.int64;
    }
    return std::nullopt;
}

std::optional<QString> textOf(const mpv_event_property& property) {
    if (property.format != MPV_FORMAT_STRING || !property.data) return std::nullopt;
    const char* text = *static_cast<char**>(property.data);
    if (!text) return std::nullopt;
    return QString::fromUtf8(text);
}

std::optional<double> doubleOf(const mpv_event_property& property) {
    if (property.format != MPV_FORMAT_DOUBLE || !property.data) return std::nullopt;
    return *static_cast<double*>(property.data);
}

std::optional<std::int64_t> int64Of(const mpv_event_property& property) {
    if (property.format != MPV_FORMAT_INT64 || !property.data) return std::nullopt;
    return *static_cast<std::int64_t*>(property.data);
}

std::optional<bool> flagOf(const mpv_event_property& property) {
    if (property.format != MPV_FORMAT_FLAG || !property.data) return std::nullopt;
    return *static_cast<int*>(property.data) != 0;
}

Json jsonOrNull(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return Json();
    try {
        return parseJson(text->toUtf8());
    } catch (const JsonDecodeError&) {
        return Json();
    }
}

}  // namespace

struct MpvPlayer::Reply {
    bool done = false;
    int error = 0;
    std::optional<QString> value;
    std::optional<qint64> entryId;
    std::coroutine_handle<> waiter;
};

struct MpvPlayer::LoadWait {
    std::optional<qint64> entry;
    bool done = false;
    std::coroutine_handle<> waiter;
};

class MpvPlayer::ReplyAwaiter {
public:
    explicit ReplyAwaiter(std::shared_ptr<Reply> reply) : reply_(std::move(reply)) {}
    bool await_ready() const noexcept { return reply_->done; }
    void await_suspend(std::coroutine_handle<> handle) { reply_->waiter = handle; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<Reply> reply_;
};

namespace {

class LoadAwaiter {
public:
    LoadAwaiter(bool* done, std::coroutine_handle<>* slot) : done_(done), slot_(slot) {}
    bool await_ready() const noexcept { return *done_; }
    void await_suspend(std::coroutine_handle<> handle) { *slot_ = handle; }
    void await_resume() const noexcept {}

private:
    bool* done_;
    std::coroutine_handle<>* slot_;
};

}  // namespace

struct MpvPlayer::WakeupRelay {
    MpvPlayer* player;
    std::atomic<bool> scheduled{false};
};

class MpvPlayer::Observation : public PropertyObservation {
public:
    Observation(MpvPlayer* player, std::uint64_t id) : player_(player), id_(id) {}
    ~Observation() override {
        if (!player_ || player_->disposed_ || !player_->core_) return;
        player_->observers_.erase(id_);
        mpvApi().mpv_unobserve_property(player_->core_->handle(), id_);
    }

private:
    QPointer<MpvPlayer> player_;
    std::uint64_t id_;
};

MpvPlayer::MpvPlayer(PlayerConfiguration configuration, QObject* parent)
    : VideoPlayer(parent), configuration_(std::move(configuration)), core_(MpvCore::create()) {
    mpv_handle* h = core_->handle();
    relay_ = std::make_unique<WakeupRelay>();
    relay_->player = this;
    // The libraries' lines about this instance's work reach it as its
    // engine's events do.
    inbox_ = EngineLibraryLog::open(configuration_.logLevel, [relay = relay_.get()] { wakeup(relay); });
    auto option = [h](QLatin1StringView name, const QString& value) {
        mpvApi().mpv_set_option_string(h, utf8(name).constData(), value.toUtf8().constData());
    };
    option(mpv::vo, configuration_.videoOutput);
    option(mpv::idle, QStringLiteral("yes"));
    option(mpv::keepOpen, QStringLiteral("yes"));
    option(mpv::pause, QStringLiteral("yes"));
    option(mpv::terminal, QStringLiteral("no"));
    option(mpv::config, QStringLiteral("no"));
    option(mpv::inputDefaultBindings, QStringLiteral("no"));
    option(mpv::osc, QStringLiteral("no"));
    option(mpv::ytdl, QStringLiteral("no"));
    option(mpv::loadScripts, QStringLiteral("no"));
    // The engine's own overlays are never shown here (the application draws
    // its statistics itself); each costs a script thread, and the console
    // loads every font on the system.
    option(mpv::loadStatsOverlay, QStringLiteral("no"));
    option(mpv::loadOsdConsole, QStringLiteral("no"));
    option(mpv::loadAutoProfiles, QStringLiteral("no"));
    // Subtitles come from the application, never from files the engine finds
    // beside the media.
    option(mpv::subAuto, QStringLiteral("no"));
    option(mpv::demuxerMaxBytes, QString::number(configuration_.bufferSize));
    // Every fetch of the engine (streams, playlists and their segments,
    // subtitles, each hop of a redirect) verifies the server's certificate
    // against the system's trust store; the engine's own default is not to.
    // An engine that cannot verify is not used at all.
    if (const int error = mpvApi().mpv_set_option_string(h, utf8(mpv::tlsVerify).constData(), "yes"); error < 0)
        throw EngineError(QStringLiteral("the video engine cannot verify TLS certificates: ") + engineErrorText(error),
                          error);
    {
        // The network layer's contexts, and the ones each opens, carry the
        // instance's mark for the log lines they give.
        NodeBuilder nodes;
        std::vector<mpv_node> values{nodes.text(inbox_->mark())};
        std::vector<QString> keys{QStringLiteral("protocol_blacklist")};
        if (!configuration_.protocolWhitelist.isEmpty()) {
            values.push_back(nodes.text(configuration_.protocolWhitelist.join(QLatin1Char(','))));
            keys.emplace_back(QStringLiteral("protocol_whitelist"));
        }
        mpv_node map = nodes.list(std::move(values), std::move(keys));
        mpvApi().mpv_set_option(h, utf8(mpv::demuxerLavfOptions).constData(), MPV_FORMAT_NODE, &map);
        mpvApi().mpv_set_option(h, utf8(mpv::streamLavfOptions).constData(), MPV_FORMAT_NODE, &map);
    }
    if (const int error = mpvApi().mpv_initialize(h); error < 0)
        throw EngineError(QStringLiteral("the video engine did not start: ") + engineErrorText(error), error);
    EngineLibraryLog::takeOver(mpvApi());
    mpvApi().mpv_request_log_messages(h, configuration_.logLevel.toUtf8().constData());

    observeInternal("pause", MPV_FORMAT_FLAG, [this](const mpv_event& e) {
        if (auto v = flagOf(*static_cast<mpv_event_property*>(e.data))) paused_ = *v;
        publishPlaying(!paused_ && fileLoaded_);
    });
    // The position's handler consults the size on every change: it is
    // observed (ahead of the position), not asked for each time.
    observeInternal("file-size", MPV_FORMAT_INT64, [this](const mpv_event& e) {
        fileSize_ = int64Of(*static_cast<mpv_event_property*>(e.data));
        reportEmptyStream();
    });
    observeInternal("time-pos", MPV_FORMAT_DOUBLE, [this](const mpv_event& e) {
        // A stream that reads as empty may jump to the end the container
        // states without playing a frame: no position was reached.
        if (streamReadsEmpty()) {
            reportEmptyStream();
            return;
        }
        if (auto v = doubleOf(*static_cast<mpv_event_property*>(e.data))) publishPosition(fromSeconds(*v));
    });
    observeInternal("duration", MPV_FORMAT_DOUBLE, [this](const mpv_event& e) {
        if (auto v = doubleOf(*static_cast<mpv_event_property*>(e.data))) publishDuration(fromSeconds(*v));
    });
    observeInternal("demuxer-cache-time", MPV_FORMAT_DOUBLE, [this](const mpv_event& e) {
        if (auto v = doubleOf(*static_cast<mpv_event_property*>(e.data))) publishBuffer(fromSeconds(*v));
    });
    observeInternal("paused-for-cache", MPV_FORMAT_FLAG, [this](const mpv_event& e) {
        publishBuffering(flagOf(*static_cast<mpv_event_property*>(e.data)).value_or(false));
    });
    observeInternal("eof-reached", MPV_FORMAT_FLAG, [this](const mpv_event& e) {
        const bool ended = flagOf(*static_cast<mpv_event_property*>(e.data)).value_or(false);
        // The libraries' lines logged before the end tell its cause.
        if (ended) takeLibraryLines();
        if (disposed_ || released_) return;
        // A stream whose server went away mid-file ends short: the engine
        // plays what it holds and stops there as if the media had ended.
        // That is a lost source, not the end.
        if (ended && streamFault_ && !streamReadToItsEnd()) {
            const QString fault = *std::exchange(streamFault_, std::nullopt);
            Q_EMIT error(networkFaults_.text().value_or(QStringLiteral("Failed to open the rest of the media: ") + fault));
            return;
        }
        if (ended && reportEmptyStream()) return;
        // A file whose data ends before its stated end did not play through:
        // that is a fault to show, never the end of the media.
        if (ended) {
            if (auto why = unreadableEnd()) {
                Q_EMIT error(*why);
                return;
            }
        }
        publishCompleted(ended);
    });
    observeInternal("volume", MPV_FORMAT_DOUBLE, [this](const mpv_event& e) {
        if (auto v = doubleOf(*static_cast<mpv_event_property*>(e.data))) publishVolume(*v);
    });
    observeInternal("track-list", MPV_FORMAT_STRING, [this](const mpv_event& e) {
        publishTracks(engineTracksFromJson(jsonOrNull(textOf(*static_cast<mpv_event_property*>(e.data)))));
        refreshCurrentTracks();
    });
    observeInternal("vid", MPV_FORMAT_STRING, [this](const mpv_event& e) {
        vid_ = textOf(*static_cast<mpv_event_property*>(e.data)).value_or(QString(engineNoTrackId));
        refreshCurrentTracks();
    });
    observeInternal("aid", MPV_FORMAT_STRING, [this](const mpv_event& e) {
        aid_ = textOf(*static_cast<mpv_event_property*>(e.data)).value_or(QString(engineNoTrackId));
        refreshCurrentTracks();
    });
    observeInternal("sid", MPV_FORMAT_STRING, [this](const mpv_event& e) {
        sid_ = textOf(*static_cast<mpv_event_property*>(e.data)).value_or(QString(engineNoTrackId));
        refreshCurrentTracks();
    });
    observeInternal("video-params", MPV_FORMAT_STRING, [this](const mpv_event& e) {
        publishVideoParams(videoParamsFromJson(jsonOrNull(textOf(*static_cast<mpv_event_property*>(e.data)))));
    });
    observeInternal("sub-text", MPV_FORMAT_STRING, [this](const mpv_event& e) {
        const QString text = textOf(*static_cast<mpv_event_property*>(e.data)).value_or(QString());
        publishSubtitle(text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n')));
    });

    mpvApi().mpv_set_wakeup_callback(h, &MpvPlayer::wakeup, relay_.get());
    MpvCore::markLive(core_);
}

MpvPlayer::~MpvPlayer() {
    inbox_.reset();
    // No more wakeups once this returns (the engine holds its lock around
    // the callback). Coroutines still waiting for a reply are left waiting:
    // resuming them now would run them against a player being destroyed.
    if (core_) {
        MpvCore::markGone(core_->handle());
        mpvApi().mpv_set_wakeup_callback(core_->handle(), nullptr, nullptr);
    }
}

void MpvPlayer::wakeup(void* context) {
    // Engine thread: only queue a drain; the engine must not be called here.
    auto* relay = static_cast<WakeupRelay*>(context);
    if (relay->scheduled.exchange(true)) return;
    MpvPlayer* player = relay->player;
    QMetaObject::invokeMethod(player, [player] { player->drainEvents(); }, Qt::QueuedConnection);
}

void MpvPlayer::observeInternal(const char* name, int format, ObserveHandler handler) {
    const std::uint64_t id = nextObserverId_++;
    observers_.emplace(id, std::move(handler));
    mpvApi().mpv_observe_property(core_->handle(), id, name, static_cast<mpv_format>(format));
}

void MpvPlayer::release(MpvPlayer* player) {
    if (player->draining_ == 0) {
        delete player;
        return;
    }
    // Deleting now would pull the player out from under the handler that is
    // still emitting and the drain loop around it.
    player->released_ = true;
    player->deleteLater();
}

void MpvPlayer::drainEvents() {
    if (relay_) relay_->scheduled = false;
    if (released_) return;
    // Held for the drain, so that a dispose in a handler cannot shut the
    // engine down under the loop.
    const auto core = core_;
    ++draining_;
    while (core && !disposed_ && !released_) {
        takeLibraryLines();
        if (disposed_ || released_) break;
        const mpv_event* event = mpvApi().mpv_wait_event(core->handle(), 0);
        if (event->event_id == MPV_EVENT_NONE) break;
        // Handlers copy what they need first: a coroutine they resume may
        // drain again, which invalidates `event`.
        handleEvent(*event);
    }
    // Every line logged before a load failed is read by now: its cause.
    if (!disposed_ && !released_) takeLibraryLines();
    finishFailedLoads();
    --draining_;
}

// The engine hands out its log lines only once its other events are read:
// a load that failed is finished at the end of the drain that read its end,
// when the lines logged before it are read too and its cause is known. It
// is told as it always was: its failure, the load's end to whoever waits
// for it, then the failure lines read after it.
void MpvPlayer::finishFailedLoads() {
    if (failedLoads_.empty()) return;
    auto failed = std::exchange(failedLoads_, {});
    auto held = std::exchange(heldErrors_, {});
    for (const FailedLoad& load : failed) {
        if (disposed_ || released_) return;
        Q_EMIT error(networkFaults_.text().value_or(load.failure));
        finishLoadWaits(load.entry);
    }
    for (const QString& text : held) {
        if (disposed_ || released_) return;
        Q_EMIT error(networkFaults_.text().value_or(text));
    }
}

void MpvPlayer::finishLoadWaits(qint64 entry) {
    auto waits = loadWaits_;
    for (const auto& w : waits)
        if (!w->done && w->entry == entry) {
            w->done = true;
            std::erase(loadWaits_, w);
            if (w->waiter) w->waiter.resume();
        }
}

void MpvPlayer::handleEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto it = observers_.find(event.reply_userdata);
        if (it == observers_.end()) return;
        // A copy: the handler may end its own observation.
        const ObserveHandler handler = it->second;
        handler(event);
        return;
    }
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        std::optional<QString> value;
        if (event.error >= 0 && event.data) value = textOf(*static_cast<mpv_event_property*>(event.data));
        finishReply(event.reply_userdata, event.error, std::move(value), std::nullopt);
        return;
    }
    case MPV_EVENT_SET_PROPERTY_REPLY:
        finishReply(event.reply_userdata, event.error, std::nullopt, std::nullopt);
        return;
    case MPV_EVENT_COMMAND_REPLY: {
        std::optional<qint64> entry;
        if (event.error >= 0 && event.data) entry = entryIdOf(static_cast<mpv_event_command*>(event.data)->result);
        finishReply(event.reply_userdata, event.error, std::nullopt, entry);
        return;
    }
    case MPV_EVENT_LOG_MESSAGE:
        handleLog(event);
        return;
    case MPV_EVENT_START_FILE:
        currentEntry_ = static_cast<mpv_event_start_file*>(event.data)->playlist_entry_id;
        if (inbox_) inbox_->setHoldsMedia(true);
        fileLoaded_ = false;
        streamFault_.reset();
        demuxFault_.reset();
        emptyStreamReported_ = false;
        publishPlaying(false);
        publishCompleted(false);
        publishPosition(std::chrono::milliseconds(0));
        publishDuration(std::chrono::milliseconds(0));
        publishBuffer(std::chrono::milliseconds(0));
        return;
    case MPV_EVENT_FILE_LOADED: {
        fileLoaded_ = true;
        publishPlaying(!paused_);
        const auto entry = currentEntry_;
        auto waits = loadWaits_;
        for (const auto& w : waits)
            if (!w->done && (!w->entry || w->entry == entry)) {
                w->done = true;
                std::erase(loadWaits_, w);
                if (w->waiter) w->waiter.resume();
            }
        return;
    }
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<mpv_event_end_file*>(event.data);
        const qint64 entry = end->playlist_entry_id;
        const bool failed = end->reason == MPV_END_FILE_REASON_ERROR;
        const int code = end->error;
        fileLoaded_ = false;
        if (inbox_) inbox_->setHoldsMedia(false);
        publishPlaying(false);
        if (failed) {
            failedLoads_.push_back({QStringLiteral("Failed to open the media: ") + engineErrorText(code), entry});
            return;
        }
        finishLoadWaits(entry);
        return;
    }
    default:
        return;
    }
}

// Whether the stream was read up to its end, or near it (a container may
// leave an index behind its last frame unread). A stream that failed for good
// no longer knows its size.
bool MpvPlayer::streamReadToItsEnd() const {
    std::int64_t size = 0;
    std::int64_t position = 0;
    mpv_handle* h = core_->handle();
    if (mpvApi().mpv_get_property(h, utf8(mpv::fileSize).constData(), MPV_FORMAT_INT64, &size) < 0 || size <= 0) return false;
    if (mpvApi().mpv_get_property(h, utf8(mpv::streamPos).constData(), MPV_FORMAT_INT64, &position) < 0) return false;
    return !fallsWellShort(position, size);
}

// Whether the stream says it holds nothing: a server that gave no size the
// engine could use (a range answered "bytes 0-N/*" reads as a size of 0).
// The engine then puts its end at the length the container states, and
// nothing was played.
bool MpvPlayer::streamReadsEmpty() const { return fileSize_ == 0; }

// Says, once per media, that a stream reading as empty while its container
// states a length has nothing to play; whether it is such a stream. It is
// said as soon as it shows: the engine then jumps to that length or stands
// at the start, and flags the end for an instant or not at all, so an end
// may never be seen.
bool MpvPlayer::reportEmptyStream() {
    if (!streamReadsEmpty()) return false;
    if (emptyStreamReported_) return true;
    double duration = 0;
    if (mpvApi().mpv_get_property(core_->handle(), utf8(mpv::duration).constData(), MPV_FORMAT_DOUBLE, &duration) < 0 ||
        duration <= 0)
        return false;
    emptyStreamReported_ = true;
    Q_EMIT error(QStringLiteral("%1: the stream holds no data").arg(kUnreadableMediaError));
    return true;
}

// Why the media's end is no end, when it is not: its data ended well before
// the length it states (more than 5 s or 1 % of it left), or a demuxer
// failed on the way and it stopped short of that length (or states none).
// The position and length are the engine's at this moment: an observed
// position can lag behind a seek onto the end.
std::optional<QString> MpvPlayer::unreadableEnd() const {
    double position = 0;
    double duration = 0;
    mpv_handle* h = core_->handle();
    if (mpvApi().mpv_get_property(h, utf8(mpv::timePos).constData(), MPV_FORMAT_DOUBLE, &position) < 0) return std::nullopt;
    if (mpvApi().mpv_get_property(h, utf8(mpv::duration).constData(), MPV_FORMAT_DOUBLE, &duration) < 0) duration = 0;
    const double left = duration - position;
    if (duration > 0 && left > std::max(5.0, duration / 100))
        return QStringLiteral("%1: the data ends at %2 s of the %3 s it states")
            .arg(kUnreadableMediaError, QString::number(position, 'f', 1), QString::number(duration, 'f', 1));
    if (demuxFault_ && (duration <= 0 || left > 1.0))
        return QStringLiteral("%1: the demuxer failed: %2").arg(kUnreadableMediaError, *demuxFault_);
    return std::nullopt;
}

void MpvPlayer::handleLog(const mpv_event& event) {
    const auto* message = static_cast<mpv_event_log_message*>(event.data);
    EngineLogMessage log{QString::fromUtf8(message->prefix), QString::fromUtf8(message->level),
                         QString::fromUtf8(message->text)};
    while (log.text.endsWith(QLatin1Char('\n'))) log.text.chop(1);
    // The engine hands its own lines out after its other events, and the
    // libraries' lines logged before a failure of the engine's are its
    // cause: they are read first.
    if (isFailure(log)) takeLibraryLines();
    if (disposed_ || released_) return;
    handleLogLine(log, true);
}

bool MpvPlayer::isFailure(const EngineLogMessage& log) {
    return log.level == QLatin1String("error") || log.level == QLatin1String("fatal");
}

void MpvPlayer::takeLibraryLines() {
    if (!inbox_) return;
    for (const LibraryLogLine& line : inbox_->take()) {
        // A handler may have ended this player.
        if (disposed_ || released_) return;
        handleLogLine(line.message, line.own);
    }
}

void MpvPlayer::handleLogLine(const EngineLogMessage& log, bool own) {
    Q_EMIT logMessage(log);
    // A line that may be another instance's is for the log alone.
    if (disposed_ || !own) return;
    // The audio output's own complaints ("[ao] Failed to initialize audio
    // driver", "[ao/alsa] Playback open error") mean no sound device: the
    // picture plays on, so they stay log messages, not playback errors.
    const bool audioOutput = log.prefix == QLatin1String("ao") || log.prefix.startsWith(QLatin1String("ao/"));
    const bool failure = isFailure(log);
    // The stream layer's failures while the media plays ("http: Stream ends
    // prematurely", the answers to its attempts to read on): if the media
    // then ends, it ended there because of them.
    if (failure && fileLoaded_ && log.prefix == QLatin1String("ffmpeg")) streamFault_ = log.text.trimmed();
    // The demuxer's own failures while the media plays ("partial file"): if
    // it then stops short, the file could not be read to its end.
    const bool demuxer = log.prefix == QLatin1String("ffmpeg/demuxer") || log.prefix == QLatin1String("demux") ||
                         log.prefix == QLatin1String("mkv") || log.prefix == QLatin1String("lavf");
    if (failure && fileLoaded_ && demuxer) demuxFault_ = log.text.trimmed();
    // The TLS layer refusing a server (its certificate, or what TLS it
    // speaks): not told itself, it is the cause every failure of the media
    // is reported as from then on.
    if (failure && networkFaults_.take(log)) return;
    // The audio decoder failing to start ("[ad] Failed to initialize a
    // decoder for codec 'x'."): the engine plays the picture without sound.
    if (failure && log.prefix == QLatin1String("ad") &&
        log.text.contains(QLatin1String("Failed to initialize a decoder"))) {
        static const QRegularExpression quoted(QStringLiteral("codec '([^']*)'"));
        QString codec = quoted.match(log.text).captured(1);
        if (codec.isEmpty()) codec = state().track.audio.codec.value_or(QString());
        Q_EMIT audioUndecodable(codec);
        return;
    }
    if (!audioOutput && failure) {
        if (!failedLoads_.empty())
            heldErrors_.push_back(log.text.trimmed());
        else
            Q_EMIT error(networkFaults_.text().value_or(log.text.trimmed()));
    }
}

std::shared_ptr<MpvPlayer::Reply> MpvPlayer::startReply(std::uint64_t& id) {
    id = nextReplyId_++;
    auto reply = std::make_shared<Reply>();
    replies_.emplace(id, reply);
    return reply;
}

void MpvPlayer::finishReply(std::uint64_t id, int error, std::optional<QString> value, std::optional<qint64> entryId) {
    const auto it = replies_.find(id);
    if (it == replies_.end()) return;
    const auto reply = it->second;
    replies_.erase(it);
    reply->done = true;
    reply->error = error;
    reply->value = std::move(value);
    reply->entryId = entryId;
    if (reply->waiter) std::exchange(reply->waiter, {}).resume();
}

void MpvPlayer::failEverythingPending(const QString& reason) {
    auto replies = std::exchange(replies_, {});
    for (auto& [id, reply] : replies) {
        reply->done = true;
        reply->error = MPV_ERROR_UNINITIALIZED;
        reply->value = reason;
        if (reply->waiter) std::exchange(reply->waiter, {}).resume();
    }
    auto waits = std::exchange(loadWaits_, {});
    for (auto& w : waits) {
        w->done = true;
        if (w->waiter) std::exchange(w->waiter, {}).resume();
    }
    releaseOutputWaits();
}

void MpvPlayer::ensureAlive(const QString& what) const {
    if (disposed_ || !core_) throw EngineError(what + QStringLiteral(": the player was disposed"));
}

QCoro::Task<void> MpvPlayer::awaitReply(std::shared_ptr<Reply> reply, QString what) {
    ReplyAwaiter awaiter(reply);
    co_await awaiter;
    if (disposed_) throw EngineError(what + QStringLiteral(": the player was disposed"));
    if (reply->error < 0) throw EngineError(what + QStringLiteral(": ") + engineErrorText(reply->error), reply->error);
}

QCoro::Task<QString> MpvPlayer::getProperty(QString name) {
    ensureAlive(name);
    std::uint64_t id = 0;
    auto reply = startReply(id);
    const int sent = mpvApi().mpv_get_property_async(core_->handle(), id, name.toUtf8().constData(), MPV_FORMAT_STRING);
    if (sent < 0) {
        replies_.erase(id);
        throw EngineError(name + QStringLiteral(": ") + engineErrorText(sent), sent);
    }
    co_await awaitReply(reply, name);
    co_return reply->value.value_or(QString());
}

QCoro::Task<void> MpvPlayer::setProperty(QString name, QString value) {
    ensureAlive(name);
    std::uint64_t id = 0;
    auto reply = startReply(id);
    QByteArray bytes = value.toUtf8();
    char* data = bytes.data();
    const int sent = mpvApi().mpv_set_property_async(core_->handle(), id, name.toUtf8().constData(), MPV_FORMAT_STRING, &data);
    if (sent < 0) {
        replies_.erase(id);
        throw EngineError(name + QStringLiteral("=") + value + QStringLiteral(": ") + engineErrorText(sent), sent);
    }
    co_await awaitReply(reply, name + QStringLiteral("=") + value);
}

QCoro::Task<std::optional<qint64>> MpvPlayer::runCommand(const mpv_node& node, QString what) {
    ensureAlive(what);
    std::uint64_t id = 0;
    auto reply = startReply(id);
    mpv_node copy = node;
    const int sent = mpvApi().mpv_command_node_async(core_->handle(), id, &copy);
    if (sent < 0) {
        replies_.erase(id);
        throw EngineError(what + QStringLiteral(": ") + engineErrorText(sent), sent);
    }
    co_await awaitReply(reply, what);
    co_return reply->entryId;
}

QCoro::Task<void> MpvPlayer::command(QStringList arguments) {
    NodeBuilder nodes;
    const mpv_node node = nodes.command(arguments);
    co_await runCommand(node, arguments.value(0));
}

std::unique_ptr<PropertyObservation> MpvPlayer::observeProperty(QString name, PropertyCallback onChange) {
    ensureAlive(name);
    const std::uint64_t id = nextObserverId_++;
    observers_.emplace(id, [onChange = std::move(onChange)](const mpv_event& e) {
        onChange(textOf(*static_cast<mpv_event_property*>(e.data)));
    });
    mpvApi().mpv_observe_property(core_->handle(), id, name.toUtf8().constData(), MPV_FORMAT_STRING);
    return std::make_unique<Observation>(this, id);
}

std::optional<qint64> MpvPlayer::engineHandle() const {
    if (disposed_ || !core_) return std::nullopt;
    return static_cast<qint64>(reinterpret_cast<quintptr>(core_->handle()));
}

QString MpvPlayer::headerFieldList(const QMap<QString, QString>& headers) {
    QStringList fields;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QString& name = it.key();
        const QString& value = it.value();
        const auto breaksLine = [](const QString& s) {
            return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')) || s.contains(QChar(0));
        };
        if (name.trimmed().isEmpty() || name.contains(QLatin1Char(':')) || breaksLine(name) || breaksLine(value))
            continue;
        QString field = name + QStringLiteral(": ") + value;
        field.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        field.replace(QLatin1Char(','), QStringLiteral("\\,"));
        fields << field;
    }
    return fields.join(QLatin1Char(','));
}

QStringList protocolsFor(const QString& uri, QStringList configured) {
    const QString scheme = QUrl(uri).scheme().toLower();
    // A path has no scheme (a drive letter is not one either).
    const bool local = scheme.isEmpty() || scheme.size() == 1 || scheme == QLatin1String("file");
    if (!local) configured.removeAll(QStringLiteral("file"));
    return configured;
}

QCoro::Task<void> MpvPlayer::open(Media media, bool play) {
    ensureAlive(QStringLiteral("open"));
    // Playing media once means playing again: the library no longer closes.
    MpvLibrary::keepOpen(MpvLibrary::acquire());
    // The redirects are followed here, by the application's rules (the
    // credentials stay with their origin, https stays https, nothing out
    // there leads to this machine), and the engine follows none of its own.
    const QPointer<MpvPlayer> alive(this);
    ResolvedMedia resolved = co_await resolveRedirects(std::move(media));
    if (!alive) throw EngineError(QStringLiteral("open: the player was disposed"));
    ensureAlive(QStringLiteral("open"));
    media = std::move(resolved.media);
    // HLS with a credential in its header fields is opened through the
    // relay, which keeps the credential to its origin.
    const QUrl at(media.uri);
    const bool relayed = carriesCredentials(media.httpHeaders) && !resolved.refusal &&
                         HlsCredentialRelay::isPlaylist(at, resolved.contentType);
    if (relayed) {
        if (!hlsRelay_) {
            hlsRelay_ = std::make_unique<HlsCredentialRelay>();
            hlsRelay_->failed = [this](const HttpFailure& failure) { networkFaults_.takeFailure(failure); };
        }
        media.uri = hlsRelay_->relay(at, media.httpHeaders);
    }
    if (awaitingTextureOutput()) {
        // The media loads on the output it will be shown on.
        auto wait = std::make_shared<LoadWait>();
        outputWaits_.push_back(wait);
        LoadAwaiter awaiter(&wait->done, &wait->waiter);
        co_await awaiter;
        ensureAlive(QStringLiteral("open"));
    }
    co_await setProperty(QString(mpv::pause), play ? QStringLiteral("no") : QStringLiteral("yes"));
    // A refusal belongs to the media it was met for, with every entry the
    // engine makes of it (a playlist's).
    networkFaults_.reset(at.host());
    if (resolved.refusal) networkFaults_.refuseRedirect(*resolved.refusal);
    // The options of the engine's network layer hold from the next load on,
    // for the stream and every fetch its demuxer makes (a playlist's).
    QStringList blocked{inbox_->mark()};
    // Media over https has no fetch go out in clear: a playlist's segment
    // named over plain http is refused (by the relay, when relayed: the
    // engine reaches it over http on loopback).
    if (!relayed && at.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        blocked << QStringLiteral("http");
    QStringList lavfOptions{QStringLiteral("protocol_blacklist=[%1]").arg(blocked.join(QLatin1Char(',')))};
    // A remote stream never reaches local files: a server's playlist that
    // names one is refused, whatever the player may open otherwise.
    if (!configuration_.protocolWhitelist.isEmpty())
        lavfOptions << QStringLiteral("protocol_whitelist=[%1]")
                           .arg(protocolsFor(media.uri, configuration_.protocolWhitelist).join(QLatin1Char(',')));
    // A redirect the engine followed would take the header fields, and the
    // credentials of a signed URL, to wherever it points, down to plain
    // http or onto this machine: it follows none.
    lavfOptions << QStringLiteral("max_redirects=0");
    const QString networkOptions = lavfOptions.join(QLatin1Char(','));
    co_await setProperty(QString(mpv::demuxerLavfOptions), networkOptions);
    co_await setProperty(QString(mpv::streamLavfOptions), networkOptions);

    NodeBuilder nodes;
    std::vector<mpv_node> options;
    std::vector<QString> keys;
    if (media.start && media.start->count() > 0) {
        keys.emplace_back(mpv::start);
        options.push_back(nodes.text(secondsText(*media.start)));
    }
    const QString headerFields = headerFieldList(media.httpHeaders);
    if (!headerFields.isEmpty()) {
        keys.emplace_back(mpv::httpHeaderFields);
        options.push_back(nodes.text(headerFields));
    }
    std::vector<mpv_node> arguments{nodes.text(QString(mpv::loadfile)), nodes.text(media.uri),
                                    nodes.text(QStringLiteral("replace"))};
    if (!options.empty()) arguments.push_back(nodes.list(std::move(options), std::move(keys)));
    const mpv_node node = nodes.list(std::move(arguments));

    auto wait = std::make_shared<LoadWait>();
    loadWaits_.push_back(wait);
    inbox_->setHoldsMedia(true);
    std::optional<qint64> entry;
    try {
        entry = co_await runCommand(node, QString(mpv::loadfile));
    } catch (...) {
        std::erase(loadWaits_, wait);
        throw;
    }
    if (wait->done) co_return;
    // Without the entry id (an engine that does not report it) the next load
    // event counts.
    wait->entry = entry;
    LoadAwaiter awaiter(&wait->done, &wait->waiter);
    co_await awaiter;
    ensureAlive(QStringLiteral("open"));
    if (!fileLoaded_) co_return;
    // The engine reports the loaded media's properties after the load event;
    // read the main ones now so that the state is current when open returns.
    try {
        const QString tracks = co_await getProperty(QString(mpv::trackList));
        publishTracks(engineTracksFromJson(jsonOrNull(tracks)));
        refreshCurrentTracks();
        const QString duration = co_await getProperty(QString(mpv::duration));
        bool ok = false;
        const double seconds = duration.toDouble(&ok);
        if (ok) publishDuration(fromSeconds(seconds));
    } catch (const EngineError&) {
        // Unavailable already (the media ended or was replaced): the
        // observations bring whatever comes next.
    }
}

QCoro::Task<void> MpvPlayer::play() {
    // The engine holds the last frame at the end of the media; playing from
    // there starts the media again rather than doing nothing.
    if (isCompleted()) co_await seek(std::chrono::milliseconds(0));
    co_await setProperty(QString(mpv::pause), QStringLiteral("no"));
}

QCoro::Task<void> MpvPlayer::pause() { co_await setProperty(QString(mpv::pause), QStringLiteral("yes")); }

QCoro::Task<void> MpvPlayer::playOrPause() {
    if (isPlaying() && !isCompleted())
        co_await pause();
    else
        co_await play();
}

QCoro::Task<void> MpvPlayer::seek(std::chrono::milliseconds position) {
    const auto duration = state().duration;
    const bool toTheEnd = duration > std::chrono::milliseconds(0) && position >= duration;
    // Ended media is already there: the engine holds its last frame, and a
    // second seek onto it would make the engine forget that it ended.
    if (toTheEnd && isCompleted()) co_return;
    const QStringList arguments{QString(mpv::seek), secondsText(position), QStringLiteral("absolute")};
    co_await command(arguments);
    // Paused on the last frame (paused by the user, or by the engine as the
    // media ended before the seek arrived) the engine does not end it again;
    // played on, it ends at once and pauses there.
    if (toTheEnd) co_await setProperty(QString(mpv::pause), QStringLiteral("no"));
}

QCoro::Task<void> MpvPlayer::setVolume(double volume) {
    const double clamped = std::clamp(volume, 0.0, 100.0);
    co_await setProperty(QString(mpv::volume), QString::number(clamped, 'f', 3));
}

QCoro::Task<void> MpvPlayer::setVideoTrack(EngineVideoTrack track) { co_await setProperty(QString(mpv::vid), track.id); }

QCoro::Task<void> MpvPlayer::setAudioTrack(EngineAudioTrack track) { co_await setProperty(QString(mpv::aid), track.id); }

QCoro::Task<void> MpvPlayer::setSubtitleTrack(EngineSubtitleTrack track) {
    if (!track.isAdded()) {
        co_await setProperty(QString(mpv::sid), track.id);
        // A track of the media's own is read with the packets that come
        // next: paused, none come, and the engine shows the new track only
        // once playback moves. An exact seek to where the picture stands
        // reads them again from there, so the line on screen shows at once.
        if (track.id != engineNoTrackId && paused_ && fileLoaded_ && !isCompleted()) {
            const QStringList refresh{QString(mpv::seek), QStringLiteral("0"), QStringLiteral("relative+exact")};
            co_await command(refresh);
        }
        co_return;
    }
    const QString source =
        track.kind == EngineSubtitleKind::text ? QStringLiteral("memory://") + track.content : track.content;
    const QStringList arguments{QString(mpv::subAdd), source, QStringLiteral("select"),
                                track.title.value_or(QString()), track.language.value_or(QString())};
    co_await command(arguments);
}

void MpvPlayer::refreshCurrentTracks() { publishTrack(currentTracksFor(state().tracks, vid_, aid_, sid_)); }

void MpvPlayer::setHardwareDecoding(bool enabled) {
    if (disposed_) return;
    QByteArray value = enabled ? QByteArrayLiteral("auto-safe") : QByteArrayLiteral("no");
    char* data = value.data();
    mpvApi().mpv_set_property_async(core_->handle(), 0, "hwdec", MPV_FORMAT_STRING, &data);
}

void MpvPlayer::releaseOutputWaits() {
    auto waits = std::exchange(outputWaits_, {});
    for (auto& w : waits) {
        w->done = true;
        if (w->waiter) std::exchange(w->waiter, {}).resume();
    }
}

QCoro::Task<void> MpvPlayer::dispose() {
    if (disposal_) {
        co_await disposal_->future();
        co_return;
    }
    const Completer done;
    disposal_ = done;
    disposed_ = true;
    inbox_.reset();
    auto core = std::move(core_);
    MpvCore::markGone(core->handle());
    mpvApi().mpv_set_wakeup_callback(core->handle(), nullptr, nullptr);
    observers_.clear();
    core->whenDestroyed([done] {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [done] { done.complete(); }, Qt::QueuedConnection);
    });
    failEverythingPending(QStringLiteral("player disposed"));
    publishPlaying(false);
    // The texture outputs let go of their render contexts (and so of the core).
    Q_EMIT disposed();
    core.reset();
    co_await done.future();
}

PlayerFactory enginePlayerFactory() {
    return [](PlayerConfiguration configuration) -> VideoPlayerPtr {
        return MpvPlayer::create(std::move(configuration));
    };
}

}  // namespace tavro
