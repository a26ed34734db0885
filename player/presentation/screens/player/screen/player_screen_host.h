#pragma once

// The player page's C++ half: given the routed player location, it parses
// it, asks for the playback session of the location's source, and owns the
// screen state from the page's creation to its end.
//
//   PlayerScreenHost { id: host; location: page.location; video: surface.textureVideo }
//   PlayerVideoSurface {
//       id: surface; output: host.videoOutput; textureSubtitleLift: host.subtitleLift
//       controlsBuilder: Component { PlaybackChrome { subtitleLift: surface.subtitleLift } }
//   }
#include "player/presentation/screens/player/route/player_lock_hold.h"
#include "player/presentation/screens/player/screen/player_screen_qml.h"
#include "player/presentation/screens/player/screen/player_screen_state.h"
#include "player/core/playback/video_output.h"
#include "player/presentation/widgets/video_controls/chrome_subtitle_lift_item.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QQuickItem>

#include <memory>

namespace tavro {

class PlayerScreenHost : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)
    Q_PROPERTY(tavro::PlayerScreenState* screen READ screen NOTIFY screenChanged)
    // The location names no playable item of a configured source.
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY screenChanged)
    // The item the video is drawn in; the subtitles' lift is measured on it.
    Q_PROPERTY(QQuickItem* video READ video WRITE setVideo NOTIFY videoChanged)
    // Lifts the subtitles the engine draws above the chrome while it shows.
    Q_PROPERTY(tavro::SubtitleLiftHandle* subtitleLift READ subtitleLift CONSTANT)
    // Where the video is drawn (VideoOutputPath: 0 the texture, 1 the HDR
    // surface); the texture until the choice is made.
    Q_PROPERTY(int videoOutput READ videoOutput NOTIFY videoOutputChanged)

public:
    explicit PlayerScreenHost(QQuickItem* parent = nullptr);
    ~PlayerScreenHost() override;

    QString location() const { return location_; }
    void setLocation(const QString& location);
    PlayerScreenState* screen() const { return state_.get(); }
    bool unavailable() const { return unavailable_; }
    QQuickItem* video() const { return video_; }
    void setVideo(QQuickItem* video);
    SubtitleLiftHandle* subtitleLift() const { return subtitleLift_; }
    int videoOutput() const { return int(videoOutput_); }

Q_SIGNALS:
    void locationChanged();
    void screenChanged();
    void videoChanged();
    void videoOutputChanged();

protected:
    void componentComplete() override;

private:
    void build();
    // Sets the last lift's subtitle position on the engine now playing; a
    // new engine (another file, a retry) starts at the bottom again.
    void liftSubtitlesOnEngine();
    // Chooses the output for a new playback and logs the choice.
    QCoro::Task<void> chooseVideoOutput();

    QString location_;
    std::shared_ptr<PlayerScreenState> state_;
    bool unavailable_ = false;
    // A protected source stays unlocked while its player is open.
    PlayerLockHold lockHold_;
    QPointer<QQuickItem> video_;
    SubtitleLiftHandle* subtitleLift_ = nullptr;
    double subtitlePosition_ = 100;
    std::weak_ptr<VideoPlayer> positionedPlayer_;
    VideoOutputPath videoOutput_ = VideoOutputPath::texture;
    // The surface failed to start in this playback: the texture at once.
    bool fellBack_ = false;
    // A newer playback's choice drops an older one still in flight.
    int outputGeneration_ = 0;
};

}  // namespace tavro
