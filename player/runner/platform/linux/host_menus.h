#pragma once

// Draws the AppMenu on this desktop.
//
// - The menu bar: the desktop's own (exported over D-Bus) where the session
//   has a menu registrar; otherwise F10 opens the same menus as a menu in the
//   window.
// - The tray icon (a StatusNotifierItem, where the session has a watcher)
//   whose menu is the AppMenu's tray menu, built anew before it opens and
//   whenever App's now-playing record changes, followed by Quit.
#include "player/runner/platform/linux/app_menu.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class QPlatformMenu;
class QPlatformMenuBar;
class QPlatformMenuItem;
class QPlatformSystemTrayIcon;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QShortcut;

namespace tavro::host {

class HostMenus : public QObject {
    Q_OBJECT
public:
    HostMenus(AppMenu& menu, QQmlEngine& engine, QQuickWindow* window, QObject* parent = nullptr);
    ~HostMenus() override;

    bool hasDesktopMenuBar() const { return menuBar_ != nullptr; }
    bool hasTray() const { return tray_ != nullptr; }
    // Opens the menus inside the window (F10 without a desktop menu bar).
    void openMenuPopup();

    // The menus as the in-window popup draws them: a list of maps with
    // "title", "shortcut", "enabled", "separator", "path" and "items".
    static QVariantList popupModel(const AppMenu& menu, const Menu& items, const QVariantList& parentPath = {});

private Q_SLOTS:
    // The chosen item acts once the menus have closed.
    void onPopupChosen(const QVariant& path) { chosen_ = path.toList(); }
    void onPopupClosed();

private:
    void buildDesktopMenuBar();
    // The desktop's menu bar anew from the AppMenu's items.
    void fillDesktopMenuBar();
    void buildTray();
    void rebuildTrayMenu();
    void fill(QPlatformMenu* target, const Menu& items, std::vector<std::unique_ptr<QPlatformMenuItem>>& itemsOut,
              std::vector<std::unique_ptr<QPlatformMenu>>& menusOut);
    void triggerPath(const QVariantList& path);

    AppMenu& menu_;
    QQmlEngine& engine_;
    QQuickWindow* window_;
    std::unique_ptr<QPlatformMenuBar> menuBar_;
    std::vector<std::unique_ptr<QPlatformMenu>> barMenus_;
    std::vector<std::unique_ptr<QPlatformMenuItem>> barItems_;
    std::vector<QPlatformMenu*> barTopMenus_;  // those of barMenus_ in the bar itself
    std::unique_ptr<QPlatformSystemTrayIcon> tray_;
    std::unique_ptr<QPlatformMenu> trayMenu_;
    std::vector<std::unique_ptr<QPlatformMenu>> trayMenus_;
    std::vector<std::unique_ptr<QPlatformMenuItem>> trayItems_;
    QShortcut* f10_ = nullptr;
    QPointer<QObject> popup_;
    QPointer<QQuickItem> focusBefore_;
    std::optional<QVariantList> chosen_;
};

}  // namespace tavro::host
