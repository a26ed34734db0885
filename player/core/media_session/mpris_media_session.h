#pragma once

// The media session of a Linux desktop: the MPRIS interfaces under the bus
// name "org.mpris.MediaPlayer2.tavro_player" at /org/mpris/MediaPlayer2.
// Properties come from the last published state and every change is
// announced with PropertiesChanged; the methods become remote intents.
#include "player/core/media_session/media_session.h"

#include <QDBusConnection>
#include <QVariantMap>

namespace tavro {

class MprisMediaSession final : public SystemMediaSession {
    Q_OBJECT
public:
    static constexpr auto busName = "org.mpris.MediaPlayer2.tavro_player";
    static constexpr auto objectPath = "/org/mpris/MediaPlayer2";

    // Registers on `bus`; none when the bus is not connected or the name or
    // path cannot be had.
    static std::unique_ptr<MprisMediaSession> create(QDBusConnection bus = QDBusConnection::sessionBus());
    ~MprisMediaSession() override;

    void update(const MediaSessionState& state) override;
    void dispose() override;

    const MediaSessionState& state() const { return state_; }

    // What the adaptors read and call.
    QVariantMap metadata() const;
    QString playbackStatus() const;
    void handle(const QString& method, qint64 argument = 0, const QString& trackId = {});

private:
    explicit MprisMediaSession(QDBusConnection bus);
    void announce(const QVariantMap& changed);

    QDBusConnection bus_;
    MediaSessionState state_;
    bool disposed_ = false;
};

// The track id of an item: its id hex-encoded under our own path, so that
// no id can make an invalid object path.
QString mprisTrackId(const std::optional<QString>& itemId);

}  // namespace tavro
