#pragma once

// App's client of the native tab bar channel ("tavro/native-tab-bar"): the
// start-up probe of the host's navigation mode, the publishing calls with
// their de-duplicating caches, the two queries, and the host's calls turned
// into events.
//
// Publishing is idempotent: a call equal to the last one sent sends nothing.
// The cache is written before the send and rolled back when the send fails
// (only while it still holds that call's value, so a newer call is never
// undone), which makes the next equal call go out again. A host without the
// channel is normal: each call logs one line and App draws its own
// navigation.
#include "player/core/platform/host_channels.h"
#include "player/core/platform/native_tab_bar_types.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/channels/method_channel.h"
#include "player/foundation/state/notifier.h"

#include <QColor>
#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class NativeTabBarChannel : public QObject {
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("tavro/native-tab-bar");

    // Installs the handler of the host's calls on `end`.
    explicit NativeTabBarChannel(ChannelEnd& end);
    ~NativeTabBarChannel() override;

    QCoro::Task<void> setSidebar(ChannelValue sidebar);
    QCoro::Task<void> setTabs(std::vector<NativeTab> tabs);
    QCoro::Task<void> select(QString id);
    QCoro::Task<void> clearSelection();
    QCoro::Task<void> setVisible(bool visible);
    QCoro::Task<void> setWindowBackground(QColor color);
    QCoro::Task<void> setAccessory(std::optional<NativeAccessory> accessory);

    // {"sidebar": bool} answered by the host; none otherwise.
    QCoro::Task<std::optional<bool>> queryLayout();
    QCoro::Task<std::optional<QColor>> querySystemAccent();

    // Removes the handler; later host calls emit nothing.
    void dispose();

    struct State;

Q_SIGNALS:
    // One per meaningful host call, to every current listener.
    void event(const tavro::NativeTabBarEvent& event);

private:
    std::shared_ptr<State> state_;
};

// The host's navigation mode, found once at start-up and read everywhere after.
class NativeTabBarSupport {
public:
    // Asks the host for "mode" (at most 2 s): "bar" or "sidebar", anything
    // else none. Never fails; a failure is logged and leaves none.
    static QCoro::Task<void> initialize(ChannelEnd& end, TimerFactory& timers = TimerFactory::system());
    static NativeTabBarMode mode();
    // The host draws navigation of its own.
    static bool supported() { return mode() != NativeTabBarMode::none; }
    // Tests and the probe set it directly.
    static void setMode(NativeTabBarMode mode);
};

extern const Provider<std::shared_ptr<NativeTabBarChannel>> nativeTabBarChannelProvider;

// Whether the host shows a regular (wide) sidebar layout: true until the host
// says otherwise. A pushed "layoutChanged" always beats the answer of the
// "layout" query.
class NativeSidebarRegular : public Notifier<bool> {
public:
    bool build() override;

private:
    bool layoutEventSeen_ = false;
    std::uint64_t build_ = 0;
};

// The latest meaningful host insets: a report with nothing in it (all zeros
// and no chrome value) is ignored.
class NativeSidebarInsets : public Notifier<std::optional<NativeInsets>> {
public:
    std::optional<NativeInsets> build() override;
};

extern const NotifierProvider<NativeSidebarRegular> nativeSidebarRegularProvider;
extern const NotifierProvider<NativeSidebarInsets> nativeSidebarInsetsProvider;

}  // namespace tavro

Q_DECLARE_METATYPE(tavro::NativeTabBarEvent)
