#pragma once

// The host's end of "player/window_chrome". Where the window manager leaves
// the title bar to App (it draws none above the window, and the window is
// not full screen), the window's top band is the title bar: a double click
// there goes to App first; an event filter stamps each double click in the
// top 40 px, and when App reports within half a second that it landed on
// empty title-bar space ("titleBarPointerDown"), the host does the
// desktop's title-bar double-click action: the portal's
// "action-double-click-titlebar" ("minimize", "none", anything else toggles
// maximize). Under a title bar of the desktop's nothing is stamped, so App's
// reports do nothing. The desktop draws the window buttons here, so
// "setTrafficLightsHidden" only keeps its flag.
#include "player/core/theme/portal_settings_client.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/channels/method_channel.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QWindow;

namespace tavro::host {

// The main window's look before App draws: the player's background
// (11, 11, 12) and, on X11, the dark variant of the desktop's decorations
// (_GTK_THEME_VARIANT "dark").
void applyMainWindowLook(QWindow* window);

class WindowChromePlugin : public QObject {
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("player/window_chrome");
    static constexpr int titleBandHeight = 40;
    static constexpr qint64 pointerDownReportWindowMs = 500;

    // `portal` may be null (no session bus: double clicks toggle maximize).
    WindowChromePlugin(QWindow* window, ChannelEnd& hostEnd, std::shared_ptr<PortalSettingsClient> portal,
                       Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~WindowChromePlugin() override;

    bool buttonsHidden() const { return buttonsHidden_; }
    QCoro::Task<MethodResult> handle(MethodCall call);
    // The desktop's title-bar double-click action on the window.
    QCoro::Task<void> performTitleBarDoubleClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window manager draws no title bar above the window, and it is not
    // full screen.
    bool leavesTitleBarToApp() const;
    QPointer<QWindow> window_;
    MethodChannel channel_;
    std::shared_ptr<PortalSettingsClient> portal_;
    Clock& clock_;
    bool buttonsHidden_ = false;
    std::optional<qint64> divertedDoubleClickAt_;
};

}  // namespace tavro::host
