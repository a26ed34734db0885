#pragma once

// The host's end of "player/app_menu" on Linux. There is no menu bar or dock
// menu here, so the Go menu's items and Settings are keyboard shortcuts of
// the window (Ctrl in place of Command): Home Ctrl+Shift+H, Movies Ctrl+1,
// TV Shows Ctrl+2, Search Ctrl+F, Downloads Ctrl+Alt+L, Back Ctrl+[ and
// Settings Ctrl+,. Each sends its command to App; a navigation first brings
// the window to the front. App's now-playing record is kept as it sends it.
#include "player/foundation/channels/method_channel.h"

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QShortcut;
class QWindow;

namespace tavro::host {

struct HostNowPlaying {
    QString title;
    bool isPlaying = false;
    bool hasNext = false;
    friend bool operator==(const HostNowPlaying&, const HostNowPlaying&) = default;
};

// One shortcut: its keys, and the command with its route ("back" has none).
struct AppMenuShortcut {
    QKeySequence keys;
    QString method;
    QString route;
};
const std::vector<AppMenuShortcut>& appMenuShortcuts();

class AppMenuHost : public QObject {
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("player/app_menu");

    // `window` (may be null) gets the shortcuts and is raised on navigation.
    AppMenuHost(QWindow* window, ChannelEnd& hostEnd, QObject* parent = nullptr);
    ~AppMenuHost() override;

    const std::optional<HostNowPlaying>& nowPlaying() const { return nowPlaying_; }

    void navigate(const QString& route);
    void back();
    void togglePlayPause();
    void nextEpisode();

    QCoro::Task<MethodResult> handle(MethodCall call);

Q_SIGNALS:
    void nowPlayingChanged();

private:
    void send(const QString& method, ChannelValue argument = {});

    QWindow* window_;
    MethodChannel channel_;
    std::optional<HostNowPlaying> nowPlaying_;
    std::vector<QShortcut*> shortcuts_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro::host
