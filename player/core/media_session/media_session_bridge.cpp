/*
 * Keeps the desktop's media session in step with the player and hands the session's commands back
 * to it. A controller change starts a refresh, which looks up metadata, then the poster, and
 * finally pushes one state to the session. Both lookups go through caches of shared futures, so
 * refreshes that overlap wait on the same request. Because a refresh suspends at each lookup, it
 * checks afterwards that the bridge still exists, is not disposed and has not begun a newer
 * refresh.
 */
#include "player/core/media_session/media_session_bridge.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

namespace {

const QString kMovieDocument = QStringLiteral(
    "query NowPlayingMovie($id: ID!) { movie(id: $id) { year artwork { posterUrl } } }");
const QString kEpisodeDocument = QStringLiteral(
    "query NowPlayingEpisode($id: ID!) { episode(id: $id) { title seasonNumber episodeNumber "
    "show { title artwork { posterUrl } } } }");

// A missing key, a null or a value of another type reads as none, so partial answers need no
// checks in the callers.
std::optional<QString> text(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Integers only: 2 is taken, while 2.5 or "2" reads as none.
std::optional<qint64> whole(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}

// Returns a reference into `object`, or to a shared null value when the key is absent, so lookups
// can be chained without checks. The result is valid only while `object` lives.
const Json& member(const Json& object, const char* key) {
    static const Json none;
    if (!object.is_object()) return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// Leaves the title unset, which makes mediaSessionStateFrom fall back to the snapshot's title.
std::optional<NowPlayingMetadata> movieMetadata(const Json& data) {
    const Json& movie = member(data, "movie");
    if (!movie.is_object()) return std::nullopt;
    NowPlayingMetadata metadata;
    if (auto year = whole(movie, "year")) metadata.subtitle = QString::number(*year);
    metadata.artworkUrl = text(member(movie, "artwork"), "posterUrl");
    return metadata;
}

std::optional<NowPlayingMetadata> episodeMetadata(const Json& data) {
    const Json& episode = member(data, "episode");
    if (!episode.is_object()) return std::nullopt;
    const Json& show = member(episode, "show");
    NowPlayingMetadata metadata;
    metadata.title = text(episode, "title");
    QStringList parts;
    if (auto showTitle = text(show, "title")) parts << *showTitle;
    const auto season = whole(episode, "seasonNumber");
    const auto number = whole(episode, "episodeNumber");
    // Needs both numbers: show "Harbor", season 1, episode 2 gives "Harbor · S1E2", but without
    // the episode number the subtitle is just "Harbor".
    if (season && number) parts << QStringLiteral("S%1E%2").arg(*season).arg(*number);
    if (!parts.isEmpty()) metadata.subtitle = parts.join(QStringLiteral(" · "));
    metadata.artworkUrl = text(member(show, "artwork"), "posterUrl");
    return metadata;
}

}  // namespace

QCoro::Task<std::optional<NowPlayingMetadata>> NowPlayingMetadataResolver::resolve(std::optional<QString> episodeId,
                                                                                   std::optional<QString> mediaItemId,
                                                                                   SourceId sourceId) {
    if (!episodeId && !mediaItemId) co_return std::nullopt;
    // Source s1, item m1 and episode e1 give "s1|m1|e1"; a movie gives "s1|m1|", so absent ids
    // still keep their place.
    const QString key = sourceId.value + u'|' + mediaItemId.value_or(QString()) + u'|' + episodeId.value_or(QString());
    auto it = cache_.find(key);
    if (it == cache_.end()) {
        auto future = std::make_shared<SharedFuture<std::optional<NowPlayingMetadata>>>(
            [this, key, episodeId, mediaItemId, sourceId] { return load(key, episodeId, mediaItemId, sourceId); });
        // Stored before anything is awaited, so a second call for the same key finds this future
        // instead of starting another fetch.
        it = cache_.insert(key, future);
    }
    // A copy of the pointer, because load may remove the entry during the await and other calls
    // may rehash the table, which would invalidate the iterator.
    auto future = *it;
    co_return co_await future->get();
}

QCoro::Task<std::optional<NowPlayingMetadata>> NowPlayingMetadataResolver::load(QString key,
                                                                                std::optional<QString> episodeId,
                                                                                std::optional<QString> mediaItemId,
                                                                                SourceId sourceId) {
    try {
        Json variables = Json::object();
        // resolve has already returned when both ids are missing, so the media item id is set
        // whenever the episode id is not.
        variables["id"] = (episodeId ? *episodeId : *mediaItemId).toStdString();
        const QString document = episodeId ? kEpisodeDocument : kMovieDocument;
        const std::optional<Json> data = co_await fetch_(sourceId, document, variables);
        // This none stays cached, as does the one after a logged failure below; only an
        // unavailable source drops its entry and is asked again.
        if (!data) co_return std::nullopt;
        co_return episodeId ? episodeMetadata(*data) : movieMetadata(*data);
    } catch (const NowPlayingFetchUnavailable&) {
        cache_.remove(key);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[MediaSession] metadata lookup failed: ") +
                                    describeException(std::current_exception());
    }
    co_return std::nullopt;
}

// Starts with a no-op session, so session() is not null even before start.
MediaSessionBridge::MediaSessionBridge(Deps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), session_(std::make_unique<NoopMediaSession>()) {}

MediaSessionBridge::~MediaSessionBridge() { dispose(); }

// Works once, and not at all after dispose. A failing or null factory result is replaced by the
// no-op session rather than passed on to the caller.
void MediaSessionBridge::start() {
    if (started_ || disposed_) return;
    started_ = true;
    std::unique_ptr<SystemMediaSession> session;
    try {
        session = deps_.createSession();
        if (!session) throw std::runtime_error("no session");
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[MediaSession] unavailable, continuing without it: ") +
                                    describeException(std::current_exception());
        session = std::make_unique<NoopMediaSession>();
    }
    session_ = std::move(session);
    // Nothing is subscribed for a no-op session, so no metadata or artwork is ever fetched for it.
    if (session_->isNoop()) return;
    if (deps_.controller)
        subscriptions_.push_back(connect(deps_.controller.get(), &RemoteTargetController::changes, this,
                                         [this] { spawnGuarded(QStringLiteral("media session refresh"), refresh()); }));
    subscriptions_.push_back(connect(session_.get(), &SystemMediaSession::command, this, [this](const RemoteIntent& intent) {
        if (deps_.controller) deps_.controller->submit(intent);
    }));
    subscriptions_.push_back(connect(session_.get(), &SystemMediaSession::raiseRequested, this, [this] {
        try {
            if (deps_.raiseWindow) deps_.raiseWindow();
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[MediaSession] raise failed: ") +
                                        describeException(std::current_exception());
        }
    }));
    // The signal reports only later changes, so what is playing already has to be pushed here.
    spawnGuarded(QStringLiteral("media session refresh"), refresh());
}

QCoro::Task<std::optional<QString>> MediaSessionBridge::artworkFor(QString url) {
    auto it = artwork_.find(url);
    if (it == artwork_.end()) {
        auto loader = deps_.loadArtwork;
        // The loader and URL are captured by value and not the bridge, so a load under way does
        // not depend on the bridge's life. Failures become none inside the future, so waiters see
        // no exception.
        it = artwork_.insert(url, std::make_shared<SharedFuture<std::optional<QString>>>([loader, url]() -> QCoro::Task<std::optional<QString>> {
                                 try {
                                     if (loader) co_return co_await loader(url);
                                 } catch (...) {
                                     qWarning().noquote() << QStringLiteral("[MediaSession] artwork unavailable: ") +
                                                                 describeException(std::current_exception());
                                 }
                                 co_return std::nullopt;
                             }));
    }
    // Holds the future through the await, even if another waiter removes the entry first.
    auto future = *it;
    QPointer<MediaSessionBridge> self(this);
    auto path = co_await future->get();
    // None is not kept: the next refresh tries again.
    if (!path && self) self->artwork_.remove(url);
    co_return path;
}

QCoro::Task<void> MediaSessionBridge::refresh() {
    // Marks this refresh as the newest. If refresh 4 is waiting for a poster when refresh 5
    // starts, 4 later finds generation_ at 5 and stops, so slow lookups cannot overwrite newer
    // state.
    const int generation = ++generation_;
    QPointer<MediaSessionBridge> self(this);
    auto snapshot = deps_.controller ? deps_.controller->snapshot() : std::nullopt;
    const bool isProtected = deps_.isProtected && deps_.isProtected();
    const auto sourceId = deps_.playingSourceId ? deps_.playingSourceId() : std::nullopt;
    std::optional<NowPlayingMetadata> metadata;
    std::optional<QString> artworkPath;
    // While protected, neither metadata nor artwork is requested.
    if (snapshot && !isProtected) {
        if (sourceId && deps_.resolver) {
            auto resolver = deps_.resolver;
            metadata = co_await resolver->resolve(snapshot->episodeId, snapshot->mediaItemId, *sourceId);
            // The bridge may have been destroyed during the await, so this comes before any member
            // is touched.
            if (!self) co_return;
        }
        if (metadata && metadata->artworkUrl) {
            artworkPath = co_await artworkFor(*metadata->artworkUrl);
            if (!self) co_return;
        }
    }
    if (disposed_ || generation != generation_) co_return;
    // The snapshot is read again, since position and status may have moved on during the lookups.
    MediaSessionState state =
        mediaSessionStateFrom(deps_.controller ? deps_.controller->snapshot() : std::nullopt, artworkPath, metadata);
    // Replaces the title, subtitle and poster only; status, times and volume still follow the
    // player.
    if (isProtected && state.status != MediaSessionStatus::stopped) {
        state.title = QStringLiteral("Tavro");
        state.subtitle.reset();
        state.artworkPath.reset();
    }
    try {
        session_->update(state);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[MediaSession] update failed: ") +
                                    describeException(std::current_exception());
    }
}

// Runs once, though the destructor calls it again. The flag is set first so that a suspended
// refresh stops, and the signals are disconnected before the session is shut down, so nothing it
// emits then reaches the controller.
void MediaSessionBridge::dispose() {
    if (disposed_) return;
    disposed_ = true;
    for (const auto& connection : subscriptions_) disconnect(connection);
    subscriptions_.clear();
    if (session_) session_->dispose();
}

}  // namespace tavro
