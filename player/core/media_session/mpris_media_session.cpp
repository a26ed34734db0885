/*
 * Puts the player on the D-Bus session bus as an MPRIS object. Reads from the bus reach two
 * adaptors, which answer from the last state given to update(). Calls go the other way, from the
 * adaptors through handle(), and leave as a command or raiseRequested signal. update() stores the
 * new state before it announces what changed, and after dispose() both directions do nothing.
 */
#include "player/core/media_session/mpris_media_session.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDebug>
#include <QUrl>

namespace tavro {

namespace {
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// MPRIS counts time in microseconds, the state in milliseconds.
constexpr qint64 kMicrosPerMs = 1000;
}  // namespace

QString mprisTrackId(const std::optional<QString>& itemId) {
    // A missing and an empty id share the path MPRIS reserves for "no track".
    if (!itemId || itemId->isEmpty()) return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
    return QStringLiteral("/org/tavro_player/track/t") + QString::fromLatin1(itemId->toUtf8().toHex());
}

class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ no)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)

public:
    // Being a child of the session is what makes this work: QtDBus finds adaptors among the
    // children of the registered object, and the session deletes them with itself.
    explicit MprisRootAdaptor(MprisMediaSession* session) : QDBusAbstractAdaptor(session), session_(session) {}
    bool no() const { return false; }
    bool yes() const { return true; }
    QString identity() const { return QStringLiteral("Tavro Player"); }
    QStringList none() const { return {}; }

public Q_SLOTS:
    void Raise() { session_->handle(QStringLiteral("Raise")); }
    // Does nothing, in line with CanQuit, which reads false.
    void Quit() {}

private:
    MprisMediaSession* session_;
};

// Keeps no copies: each property is computed from the session's state when a client asks, so reads
// match the last update. The property names and C++ types form the D-Bus interface, where
// qlonglong for example is a 64-bit integer, so changing one changes what clients see.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ one WRITE ignoreRate)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canNext)
    Q_PROPERTY(bool CanGoPrevious READ canPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPlay)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes)

public:
    explicit MprisPlayerAdaptor(MprisMediaSession* session) : QDBusAbstractAdaptor(session), session_(session) {}
    QString playbackStatus() const { return session_->playbackStatus(); }
    double one() const { return 1.0; }
    // Rate is a writable property in MPRIS, but this player offers 1.0 only, so a written value is
    // dropped.
    void ignoreRate(double) {}
    QVariantMap metadata() const { return session_->metadata(); }
    double volume() const { return session_->state().volume; }
    // handle() takes an integer, so the volume travels in millionths: 0.5 becomes 500000 here and
    // is divided back there, where it is also limited to 0..1.
    void setVolume(double volume) { session_->handle(QStringLiteral("Volume"), qint64(volume * 1'000'000)); }
    qlonglong position() const { return session_->state().position.count() * kMicrosPerMs; }
    bool canNext() const { return session_->state().canNext; }
    bool canPrevious() const { return session_->state().canPrevious; }
    // Serves both CanPlay and CanPause: with an item present either can be asked for, whatever the
    // status.
    bool canPlay() const { return session_->state().itemId.has_value(); }
    bool canSeek() const { return session_->state().seekable; }
    bool yes() const { return true; }

public Q_SLOTS:
    void Next() { session_->handle(QStringLiteral("Next")); }
    void Previous() { session_->handle(QStringLiteral("Previous")); }
    void Pause() { session_->handle(QStringLiteral("Pause")); }
    void PlayPause() { session_->handle(QStringLiteral("PlayPause")); }
    void Stop() { session_->handle(QStringLiteral("Stop")); }
    void Play() { session_->handle(QStringLiteral("Play")); }
    void Seek(qlonglong offset) { session_->handle(QStringLiteral("Seek"), offset); }
    // The track path says which item the client meant, so handle() can drop a request made for an
    // item that has since changed.
    void SetPosition(const QDBusObjectPath& track, qlonglong position) {
        session_->handle(QStringLiteral("SetPosition"), position, track.path());
    }
    void OpenUri(const QString&) {}

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    MprisMediaSession* session_;
};

std::unique_ptr<MprisMediaSession> MprisMediaSession::create(QDBusConnection bus) {
    if (!bus.isConnected()) return nullptr;
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<MprisMediaSession> session(new MprisMediaSession(bus));
    if (!bus.registerObject(QString::fromLatin1(objectPath), session.get())) return nullptr;
    // The name comes last: clients look for it, and by the time it appears the object behind it
    // already answers. If it is taken, the path is given back and the caller gets null.
    if (!bus.registerService(QString::fromLatin1(busName))) {
        bus.unregisterObject(QString::fromLatin1(objectPath));
        return nullptr;
    }
    return session;
}

MprisMediaSession::MprisMediaSession(QDBusConnection bus) : bus_(std::move(bus)) {
    // Both adaptors must exist before create() registers the object, since registration exports
    // the adaptors it finds. The parent owns them, so no pointer is kept.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
}

MprisMediaSession::~MprisMediaSession() { dispose(); }

void MprisMediaSession::dispose() {
    // An explicit dispose() is followed by another from the destructor; the flag makes the second
    // one do nothing.
    if (disposed_) return;
    disposed_ = true;
    bus_.unregisterService(QString::fromLatin1(busName));
    bus_.unregisterObject(QString::fromLatin1(objectPath));
}

QString MprisMediaSession::playbackStatus() const {
    switch (state_.status) {
    case MediaSessionStatus::playing: return QStringLiteral("Playing");
    case MediaSessionStatus::paused: return QStringLiteral("Paused");
    case MediaSessionStatus::stopped: return QStringLiteral("Stopped");
    }
    return QStringLiteral("Stopped");
}

QVariantMap MprisMediaSession::metadata() const {
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(mprisTrackId(state_.itemId))));
    // Without an item the track id, then NoTrack, is the only entry.
    if (!state_.itemId) return map;
    map.insert(QStringLiteral("mpris:length"), qlonglong(state_.duration.count() * kMicrosPerMs));
    map.insert(QStringLiteral("xesam:title"), state_.title);
    // MPRIS defines the artist as a list of strings, so the subtitle goes out as a list of one.
    if (state_.subtitle) map.insert(QStringLiteral("xesam:artist"), QStringList{*state_.subtitle});
    if (state_.artworkPath)
        map.insert(QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(*state_.artworkPath).toString());
    return map;
}

void MprisMediaSession::update(const MediaSessionState& state) {
    // Repeated states stop here, so clients are not woken for nothing.
    if (disposed_ || state == state_) return;
    const MediaSessionState before = state_;
    // Must come before the comparisons: playbackStatus() and metadata() read state_ and would
    // otherwise announce the old values.
    state_ = state;
    QVariantMap changed;
    if (before.status != state.status) changed.insert(QStringLiteral("PlaybackStatus"), playbackStatus());
    // Metadata is a single property, so a change to any one of its parts sends the whole map
    // again.
    if (before.itemId != state.itemId || before.title != state.title || before.subtitle != state.subtitle ||
        before.artworkPath != state.artworkPath || before.duration != state.duration)
        changed.insert(QStringLiteral("Metadata"), metadata());
    if (before.volume != state.volume) changed.insert(QStringLiteral("Volume"), state.volume);
    if (before.canNext != state.canNext) changed.insert(QStringLiteral("CanGoNext"), state.canNext);
    if (before.canPrevious != state.canPrevious) changed.insert(QStringLiteral("CanGoPrevious"), state.canPrevious);
    if (before.seekable != state.seekable) changed.insert(QStringLiteral("CanSeek"), state.seekable);
    // Only gaining or losing an item matters here; going from one item to another leaves both
    // flags true.
    if (before.itemId.has_value() != state.itemId.has_value()) {
        changed.insert(QStringLiteral("CanPlay"), state.itemId.has_value());
        changed.insert(QStringLiteral("CanPause"), state.itemId.has_value());
    }
    // Position has no entry above. A state that differs only in position is stored for the next
    // read, but no signal is sent.
    if (!changed.isEmpty()) announce(changed);
}

void MprisMediaSession::announce(const QVariantMap& changed) {
    auto signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the new values and the names of properties to be read
    // again. The last list is empty because each changed value is sent along.
    signal << kPlayerInterface << changed << QStringList();
    bus_.send(signal);
}

void MprisMediaSession::handle(const QString& method, qint64 argument, const QString& trackId) {
    if (disposed_) return;
    using std::chrono::milliseconds;
    if (method == QLatin1String("Raise")) {
        Q_EMIT raiseRequested();
        return;
    }
    // Stays empty for an unknown method or a refused request, and then nothing is emitted.
    std::optional<RemoteIntent> intent;
    if (method == QLatin1String("Play")) intent = TransportIntent{TransportAction::play};
    else if (method == QLatin1String("Pause")) intent = TransportIntent{TransportAction::pause};
    else if (method == QLatin1String("Stop")) intent = TransportIntent{TransportAction::stop};
    else if (method == QLatin1String("PlayPause"))
        intent = TransportIntent{state_.status == MediaSessionStatus::playing ? TransportAction::pause
                                                                               : TransportAction::play};
    else if (method == QLatin1String("Next")) intent = EpisodeStepIntent{EpisodeStep::next};
    else if (method == QLatin1String("Previous")) intent = EpisodeStepIntent{EpisodeStep::previous};
    else if (method == QLatin1String("Seek") && state_.seekable) {
        // The argument is an offset in microseconds and may be negative. At 5000 ms of 60000, an
        // offset of -8000000 gives -3000 and is raised to 0, while 90000000 gives 95000 and is cut
        // to 60000.
        const qint64 target = std::clamp<qint64>(state_.position.count() + argument / kMicrosPerMs, 0,
                                                 state_.duration.count());
        intent = TransportIntent{TransportAction::seek, milliseconds(target)};
    } else if (method == QLatin1String("SetPosition") && state_.seekable && trackId == mprisTrackId(state_.itemId) &&
               argument >= 0 && argument / kMicrosPerMs <= state_.duration.count()) {
        // Reached only when the track is the current one and the position lies within the item.
        // Unlike Seek, a position out of range is ignored, not clamped.
        intent = TransportIntent{TransportAction::seek, milliseconds(argument / kMicrosPerMs)};
    } else if (method == QLatin1String("Volume")) {
        // Undoes the scaling of setVolume(): 500000 gives 0.5, and 1500000 gives 1.5, which is cut
        // to 1.0.
        intent = VolumeIntent{std::clamp(double(argument) / 1'000'000, 0.0, 1.0), std::nullopt};
    }
    if (intent) Q_EMIT command(*intent);
}

}  // namespace tavro

#include "mpris_media_session.moc"
