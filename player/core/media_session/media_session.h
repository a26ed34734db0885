#pragma once

// The desktop's media session: what the system's media controls show (status,
// title, artwork, position, volume, whether next/previous work) and the
// commands they send back. `SystemMediaSession` is the platform's session;
// `NoopMediaSession` stands in where there is none.
#include "player/core/remote/remote_target.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace tavro {

enum class MediaSessionStatus { playing, paused, stopped };

struct MediaSessionState {
    MediaSessionStatus status = MediaSessionStatus::stopped;
    // The episode id when an episode plays, else the media item id.
    std::optional<QString> itemId;
    QString title;
    std::optional<QString> subtitle;
    // A local file path of the poster.
    std::optional<QString> artworkPath;
    std::chrono::milliseconds duration{0};
    std::chrono::milliseconds position{0};
    double volume = 1.0;
    bool seekable = false;
    bool canNext = false;
    bool canPrevious = false;

    static MediaSessionState idle() { return {}; }
    friend bool operator==(const MediaSessionState&, const MediaSessionState&) = default;
};

// "MediaSessionState(playing, ep1, \"Title\", 5000/60000)".
QString toString(const MediaSessionState& state);

struct NowPlayingMetadata {
    std::optional<QString> title;
    std::optional<QString> subtitle;
    std::optional<QString> artworkUrl;
    friend bool operator==(const NowPlayingMetadata&, const NowPlayingMetadata&) = default;
};

MediaSessionState mediaSessionStateFrom(const std::optional<BridgePlaybackSnapshot>& snapshot,
                                        const std::optional<QString>& artworkPath,
                                        const std::optional<NowPlayingMetadata>& metadata);

class SystemMediaSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void update(const MediaSessionState& state) = 0;
    virtual void dispose() = 0;
    virtual bool isNoop() const { return false; }

Q_SIGNALS:
    // A command of the system's controls.
    void command(const tavro::RemoteIntent& intent);
    // The system asks to bring the window forward.
    void raiseRequested();
};

class NoopMediaSession final : public SystemMediaSession {
    Q_OBJECT
public:
    using SystemMediaSession::SystemMediaSession;
    void update(const MediaSessionState&) override {}
    void dispose() override {}
    bool isNoop() const override { return true; }
};

// The desktop's session: MPRIS on the session bus when there is one and the
// name is free, else the no-op session.
std::unique_ptr<SystemMediaSession> createPlatformMediaSession();

}  // namespace tavro

Q_DECLARE_METATYPE(tavro::RemoteIntent)
