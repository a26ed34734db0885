#pragma once

// The player page's C++ half: given the routed player location, it parses
// it, asks for the playback session of the location's source, and owns the
// screen state from the page's creation to its end.
//
//   PlayerScreenHost { id: host; location: page.location }
//   MpvVideoItem { player: host.screen ? host.screen.videoPlayer : null }
#include "player/presentation/screens/player/route/player_lock_hold.h"
#include "player/presentation/screens/player/screen/player_screen_qml.h"
#include "player/presentation/screens/player/screen/player_screen_state.h"

#include <QQuickItem>

#include <memory>

namespace tavro {

class PlayerScreenHost : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)
    Q_PROPERTY(tavro::PlayerScreenState* screen READ screen NOTIFY screenChanged)
    // The location names no playable item of a configured source.
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY screenChanged)

public:
    explicit PlayerScreenHost(QQuickItem* parent = nullptr);
    ~PlayerScreenHost() override;

    QString location() const { return location_; }
    void setLocation(const QString& location);
    PlayerScreenState* screen() const { return state_.get(); }
    bool unavailable() const { return unavailable_; }

Q_SIGNALS:
    void locationChanged();
    void screenChanged();

protected:
    void componentComplete() override;

private:
    void build();

    QString location_;
    std::shared_ptr<PlayerScreenState> state_;
    bool unavailable_ = false;
    // A protected source stays unlocked while its player is open.
    PlayerLockHold lockHold_;
};

}  // namespace tavro
