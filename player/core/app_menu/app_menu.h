#pragma once

// App's two ends of the app-menu channel ("player/app_menu"): the
// now-playing record that exactly one player screen at a time publishes to the
// host's menus, and the host's menu commands (navigate, back, play or pause,
// next episode).
#include "player/core/remote/remote_target.h"
#include "player/foundation/channels/method_channel.h"
#include "player/foundation/state/provider.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

inline const QString appMenuChannelName = QStringLiteral("player/app_menu");

struct NowPlaying {
    QString title;
    bool isPlaying = false;
    bool hasNext = false;

    // {"title", "isPlaying", "hasNext"}
    ChannelValue toWire() const;
    friend bool operator==(const NowPlaying&, const NowPlaying&) = default;
};

// "setNowPlaying" with the record, or "clearNowPlaying" for none. Host
// errors and a missing host are logged; nothing else is caught.
QCoro::Task<void> sendNowPlaying(std::optional<NowPlaying> record, ChannelEnd& end);

class NowPlayingPublisher {
public:
    using Send = std::function<void(std::optional<NowPlaying>)>;
    using IsLocked = std::function<bool()>;
    // The identity of a player screen.
    using Player = const void*;

    NowPlayingPublisher(Send send, IsLocked isLocked) : send_(std::move(send)), isLocked_(std::move(isLocked)) {}

    // `player` becomes the only one allowed to publish; a record shown for
    // the previous player is cleared.
    void claim(Player player);
    // While a hold on the source lock is open the title reads "Tavro".
    void publish(Player player, NowPlaying record);
    void clear(Player player);

    const std::optional<NowPlaying>& last() const { return last_; }

private:
    Send send_;
    IsLocked isLocked_;
    Player claimant_ = nullptr;
    std::optional<NowPlaying> last_;
};

// Sends through the host channel end; locked while the source lock has an
// open hold.
std::shared_ptr<NowPlayingPublisher> makeNowPlayingPublisher(Ref ref);
extern const Provider<std::shared_ptr<NowPlayingPublisher>> nowPlayingPublisherProvider;

// Answers the host's menu commands while attached.
class AppMenuCommands {
public:
    AppMenuCommands(ChannelEnd& end, std::function<void(QString)> onNavigate, std::function<void()> onBack,
                    std::shared_ptr<RemoteTargetController> remote,
                    std::function<std::optional<NowPlaying>()> nowPlaying);
    ~AppMenuCommands();

    void attach();
    void detach();
    MethodResult handle(const MethodCall& call);

private:
    MethodChannel channel_;
    std::function<void(QString)> onNavigate_;
    std::function<void()> onBack_;
    std::shared_ptr<RemoteTargetController> remote_;
    std::function<std::optional<NowPlaying>()> nowPlaying_;
    std::shared_ptr<AppMenuCommands*> self_;
};

}  // namespace tavro
