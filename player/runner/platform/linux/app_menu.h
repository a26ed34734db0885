#pragma once

// The host's application menus and its end of "player/app_menu".
//
// The menu bar comes from the host's template, adapted once (menu_model.h):
// Settings… and Check for Updates… in the application menu, the Edit menu
// pruned, a Go menu with the main places of App, the Help menu's links. Its
// items with a key equivalent are shortcuts of the window too (the text
// editing ones are left to the text fields). The tray menu is built anew from
// App's now-playing record whenever it is asked for.
//
// Menu choices become calls to App: "navigate" with a route (the window is
// raised and activated first), "back", "togglePlayPause", "nextEpisode".
#include "player/foundation/channels/method_channel.h"
#include "player/runner/platform/linux/menu_model.h"
#include "player/runner/platform/linux/sidebar_model.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QShortcut;
class QWindow;

namespace tavro::host {

struct NowPlayingState {
    QString title;
    bool isPlaying = false;
    bool hasNext = false;
    friend bool operator==(const NowPlayingState&, const NowPlayingState&) = default;
};

class AppMenu : public QObject {
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("player/app_menu");

    // `window` (may be null) gets the shortcuts and is raised on navigation.
    AppMenu(QWindow* window, ChannelEnd& hostEnd, MenuBar bar = buildAppMenuBar(), QObject* parent = nullptr);
    ~AppMenu() override;

    const MenuBar& menuBar() const { return bar_; }
    // The tray's menu for the state of this moment.
    Menu dockMenu() const;
    const std::optional<NowPlayingState>& nowPlaying() const { return nowPlaying_; }

    // What "Check for Updates…" starts; without one the item is disabled.
    void setUpdateCheck(std::function<void()> check) { updateCheck_ = std::move(check); }
    // Whether choosing the item does something here.
    bool isEnabled(const MenuItem& item) const;
    // Carries out the item's action.
    void trigger(const MenuItem& item);

    // The text the Edit items act on: the one held while a menu is open (a
    // menu in the window takes the keyboard from it), else the window's
    // focused text field; null when no text field has the focus.
    QObject* editTarget() const;
    // Holds the window's focused text field (or none) while a menu is open.
    void holdEditTarget();
    // Lets it go; the held field, for the focus to return to.
    QObject* releaseEditTarget();

    void navigate(const QString& route);
    void openSettings() { navigate(QStringLiteral("/settings")); }
    void goBack();
    void togglePlayPause();
    void nextEpisode();
    void openLink(const QString& url);

    // What the sidebar's View menu items do: show or hide the sidebar,
    // whether a command may run now, and running it.
    struct SidebarActions {
        std::function<void()> toggle;
        std::function<bool(const QString&)> enabled;
        std::function<void(const QString&)> perform;
    };
    void setSidebarActions(SidebarActions actions) { sidebar_ = std::move(actions); }
    // Puts "Show Sidebar" (Ctrl+Alt+S), one "<title>…" item per command and
    // a separator at the top of the View menu, in place of the ones put
    // there before; without a View menu nothing is added.
    void installSidebarItems(const std::vector<SidebarRowSpec>& commands);

    QCoro::Task<MethodResult> handle(MethodCall call);

Q_SIGNALS:
    // The menu bar's items changed (the desktop's copy is rebuilt).
    void menuBarChanged();
    void nowPlayingChanged();
    // A link was opened (tests).
    void linkOpened(const QUrl& url);

private:
    void send(const QString& method, ChannelValue argument = {});
    void addShortcuts(const Menu& menu);

    QPointer<QWindow> window_;
    QPointer<QObject> heldEditTarget_;
    bool holdingEditTarget_ = false;
    MethodChannel channel_;
    MenuBar bar_;
    std::optional<NowPlayingState> nowPlaying_;
    std::function<void()> updateCheck_;
    std::vector<QShortcut*> shortcuts_;
    SidebarActions sidebar_;
    std::size_t sidebarItems_ = 0;
    bool sidebarShortcut_ = false;
};

}  // namespace tavro::host
