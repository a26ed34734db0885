/*
 * Presents the application's AppMenu through the desktop's own menus. When the platform theme
 * supplies a menu bar, the bar is filled from the AppMenu and refilled when it changes; otherwise
 * F10 opens a QML popup with the same entries. A tray icon with its own menu is set up
 * independently of that choice. Bar and tray share fill(), whose items trigger AppMenu directly,
 * while the popup works with index paths that are resolved after it has closed.
 */
#include "player/runner/platform/linux/host_menus.h"

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformmenu.h>
#include <QtGui/qpa/qplatformsystemtrayicon.h>
#include <QtGui/qpa/qplatformtheme.h>

#include <QDebug>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QShortcut>

#include <utility>

namespace tavro::host {

namespace {

// The tray's picture when the application has no icon of its own: the
// first letter on the player's dark background.
QIcon trayIcon() {
    if (!QGuiApplication::windowIcon().isNull()) return QGuiApplication::windowIcon();
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(11, 11, 12));
    painter.setPen(Qt::NoPen);
    // The 2 pixel inset leaves a transparent margin around a 60 by 60 tile.
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("T"));
    // Painting has to finish before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

// Follows a path of indexes down the menu tree, one level per step: {1, 2} is the third entry of
// the second top-level menu. An empty path or an index out of range gives null. The result points
// into the given menu, so it must not outlive it.
const MenuItem* itemAt(const Menu& menu, const QVariantList& path) {
    const Menu* level = &menu;
    const MenuItem* found = nullptr;
    for (const QVariant& step : path) {
        const int index = step.toInt();
        if (index < 0 || index >= static_cast<int>(level->size())) return nullptr;
        found = &(*level)[static_cast<std::size_t>(index)];
        level = &found->items;
    }
    return found;
}

}  // namespace

HostMenus::HostMenus(AppMenu& menu, QQmlEngine& engine, QQuickWindow* window, QObject* parent)
    : QObject(parent), menu_(menu), engine_(engine), window_(window) {
    buildDesktopMenuBar();
    // This test has to follow buildDesktopMenuBar(), which leaves menuBar_ null when the desktop
    // offers no usable bar.
    if (!menuBar_ && window_) {
        f10_ = new QShortcut(QKeySequence(Qt::Key_F10), window_);
        f10_->setContext(Qt::WindowShortcut);
        connect(f10_, &QShortcut::activated, this, &HostMenus::openMenuPopup);
    }
    buildTray();
}

HostMenus::~HostMenus() {
    if (tray_) tray_->cleanup();
    // The shortcut's parent is the window, not this object, so it is deleted here.
    delete f10_;
    // An open popup goes with the window's content.
}

// Converts a menu tree into platform objects, calling itself for submenus. The platform menus are
// given raw pointers; ownership goes to the two output lists, which are flat for the whole tree.
// Three entries, one of them a submenu with two entries, add five items and one menu. The caller
// must keep both lists for as long as target shows the items.
void HostMenus::fill(QPlatformMenu* target, const Menu& items,
                     std::vector<std::unique_ptr<QPlatformMenuItem>>& itemsOut,
                     std::vector<std::unique_ptr<QPlatformMenu>>& menusOut) {
    for (const MenuItem& entry : items) {
        std::unique_ptr<QPlatformMenuItem> item(target->createMenuItem());
        if (!item) return;
        item->setTag(reinterpret_cast<quintptr>(item.get()));
        item->setText(entry.title);
        item->setIsSeparator(entry.separator);
        item->setEnabled(menu_.isEnabled(entry));
        item->setVisible(true);
        if (!entry.separator) item->setShortcut(entry.shortcut());
        if (entry.hasSubmenu) {
            std::unique_ptr<QPlatformMenu> sub(target->createSubMenu());
            if (sub) {
                sub->setText(entry.title);
                sub->setEnabled(true);
                fill(sub.get(), entry.items, itemsOut, menusOut);
                item->setMenu(sub.get());
                menusOut.push_back(std::move(sub));
            }
        } else if (!entry.separator) {
            // The entry is captured by value because the source menu may be gone by the time of
            // the click: rebuildTrayMenu() passes a local one.
            connect(item.get(), &QPlatformMenuItem::activated, this, [this, entry] { menu_.trigger(entry); });
            // Whether an Edit item can act depends on the focus of the moment.
            if (entry.action == QLatin1String("undo") || entry.action == QLatin1String("redo") ||
                entry.action == QLatin1String("cut") || entry.action == QLatin1String("copy") ||
                entry.action == QLatin1String("paste") || entry.action == QLatin1String("selectAll")) {
                // The item is the connection's context, so the handler ends with it. The tray menu
                // outlives its items at each rebuild, and without that context old handlers would
                // use deleted pointers.
                connect(target, &QPlatformMenu::aboutToShow, item.get(), [this, target, raw = item.get(), entry] {
                    raw->setEnabled(menu_.isEnabled(entry));
                    target->syncMenuItem(raw);
                });
            }
        }
        // A null "before" item appends, which keeps the model's order.
        target->insertMenuItem(item.get(), nullptr);
        itemsOut.push_back(std::move(item));
    }
}

void HostMenus::buildDesktopMenuBar() {
    QPlatformTheme* theme = QGuiApplicationPrivate::platformTheme();
    if (!theme || !window_) return;
    menuBar_.reset(theme->createPlatformMenuBar());
    if (!menuBar_) return;
    fillDesktopMenuBar();
    // Filling drops the bar if the platform cannot create a menu for it, so it is checked again
    // before use.
    if (!menuBar_) return;
    menuBar_->handleReparent(window_);
    connect(&menu_, &AppMenu::menuBarChanged, this, &HostMenus::fillDesktopMenuBar);
    qInfo().noquote() << QStringLiteral("[AppMenu] The desktop draws the menu bar");
}

// Rebuilds the whole bar. The top-level menus are detached first, while the objects behind the raw
// pointers in barTopMenus_ still exist; barMenus_ owns them together with their submenus.
void HostMenus::fillDesktopMenuBar() {
    if (!menuBar_) return;
    for (QPlatformMenu* menu : barTopMenus_) menuBar_->removeMenu(menu);
    barTopMenus_.clear();
    barItems_.clear();
    barMenus_.clear();
    for (const MenuItem& top : menu_.menuBar().items) {
        std::unique_ptr<QPlatformMenu> menu(menuBar_->createMenu());
        if (!menu) {
            // During construction this makes the constructor fall back to the F10 popup.
            menuBar_.reset();
            return;
        }
        menu->setTag(reinterpret_cast<quintptr>(menu.get()));
        menu->setText(top.title);
        menu->setEnabled(true);
        fill(menu.get(), top.items, barItems_, barMenus_);
        menuBar_->insertMenu(menu.get(), nullptr);
        barTopMenus_.push_back(menu.get());
        barMenus_.push_back(std::move(menu));
    }
}

void HostMenus::buildTray() {
    QPlatformTheme* theme = QGuiApplicationPrivate::platformTheme();
    if (!theme) return;
    tray_.reset(theme->createPlatformSystemTrayIcon());
    if (!tray_ || !tray_->isSystemTrayAvailable()) {
        tray_.reset();
        qInfo().noquote() << QStringLiteral("[AppMenu] No tray on this desktop");
        return;
    }
    tray_->init();
    tray_->updateIcon(trayIcon());
    tray_->updateToolTip(QGuiApplication::applicationDisplayName());
    trayMenu_.reset(tray_->createMenu());
    // Without a platform menu the icon still appears and answers clicks.
    if (trayMenu_) {
        trayMenu_->setTag(reinterpret_cast<quintptr>(trayMenu_.get()));
        connect(trayMenu_.get(), &QPlatformMenu::aboutToShow, this, &HostMenus::rebuildTrayMenu);
        connect(&menu_, &AppMenu::nowPlayingChanged, this, &HostMenus::rebuildTrayMenu);
        rebuildTrayMenu();
        tray_->updateMenu(trayMenu_.get());
    }
    // A click on the icon brings the window back.
    connect(tray_.get(), &QPlatformSystemTrayIcon::activated, this, [this](QPlatformSystemTrayIcon::ActivationReason r) {
        if (r != QPlatformSystemTrayIcon::Trigger || !window_) return;
        window_->showNormal();
        window_->raise();
        window_->requestActivate();
    });
}

// Refills the one tray menu in place, when it is about to show and when the playing item changes.
// Items are removed from the menu before the list that owns them is cleared.
void HostMenus::rebuildTrayMenu() {
    if (!trayMenu_) return;
    for (const auto& item : trayItems_) trayMenu_->removeMenuItem(item.get());
    trayItems_.clear();
    trayMenus_.clear();
    // A local copy, so the separator and the quit entry are added for the tray alone.
    Menu items = menu_.dockMenu();
    items.push_back(MenuItem::separatorItem());
    MenuItem quit;
    quit.title = QStringLiteral("Quit Tavro Player");
    quit.action = QStringLiteral("quit");
    items.push_back(quit);
    fill(trayMenu_.get(), items, trayItems_, trayMenus_);
    trayMenu_->syncSeparatorsCollapsible(false);
}

// Turns the menu into nested maps for QML. Each row carries the path that itemAt() later follows
// back, and separators count as positions too. The enabled state is fixed at the moment of the
// call, and only entries with a submenu get an "items" key.
QVariantList HostMenus::popupModel(const AppMenu& menu, const Menu& items, const QVariantList& parentPath) {
    QVariantList model;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& entry = items[i];
        QVariantList path = parentPath;
        path << static_cast<int>(i);
        QVariantMap row{{QStringLiteral("title"), entry.title},
                        {QStringLiteral("shortcut"), entry.shortcut().toString(QKeySequence::NativeText)},
                        {QStringLiteral("enabled"), menu.isEnabled(entry)},
                        {QStringLiteral("separator"), entry.separator},
                        {QStringLiteral("path"), path}};
        if (entry.hasSubmenu) row.insert(QStringLiteral("items"), popupModel(menu, entry.items, path));
        model << row;
    }
    return model;
}

void HostMenus::openMenuPopup() {
    if (!window_) return;
    // While a popup exists it is reused, so the held edit target and the remembered focus are not
    // overwritten by the menus' own focus.
    if (!popup_) {
        // The Edit items act on the text that has the keyboard now, which
        // the menus take while they are open.
        menu_.holdEditTarget();
        focusBefore_ = window_->activeFocusItem();
        chosen_.reset();
        QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/host/HostMenuPopup.qml")));
        popup_ = component.createWithInitialProperties(
            {{QStringLiteral("parent"), QVariant::fromValue(window_->contentItem())},
             {QStringLiteral("menus"), popupModel(menu_, menu_.menuBar().items)}});
        if (!popup_) {
            // No popup means no closed signal, so the hold is undone here.
            menu_.releaseEditTarget();
            focusBefore_ = nullptr;
            qWarning().noquote() << QStringLiteral("[AppMenu] Could not draw the menus: ") + component.errorString();
            return;
        }
        // Owned by the scene like a popup declared in it: it goes with the
        // window's content, before the window itself.
        popup_->setParent(window_->contentItem());
        // It destroys itself once closed.
        QQmlEngine::setObjectOwnership(popup_, QQmlEngine::JavaScriptOwnership);
        // The signals are declared in QML and have no C++ member to point to, hence the connection
        // by name.
        connect(popup_, SIGNAL(chosen(QVariant)), this, SLOT(onPopupChosen(QVariant)));
        connect(popup_, SIGNAL(closed()), this, SLOT(onPopupClosed()));
    }
    QMetaObject::invokeMethod(popup_, "openMenus");
}

void HostMenus::onPopupClosed() {
    // The keyboard goes back where the menus took it from, and only then
    // does the chosen item act: an Edit item on that text, a place opened
    // from there (so the new page takes the keyboard as after a key).
    menu_.releaseEditTarget();
    QQuickItem* before = std::exchange(focusBefore_, nullptr).data();
    // Focus returns only to an item that still exists, is visible and belongs to this window.
    if (before && before->isVisible() && before->window() == window_) before->forceActiveFocus(Qt::PopupFocusReason);
    // The choice is cleared before it is triggered, so it acts once; closing without a choice
    // triggers nothing.
    if (const auto path = std::exchange(chosen_, std::nullopt)) triggerPath(*path);
}

// Looks the path up in the menu bar as it is now; a path that leads nowhere is ignored.
void HostMenus::triggerPath(const QVariantList& path) {
    if (const MenuItem* item = itemAt(menu_.menuBar().items, path)) menu_.trigger(*item);
}

}  // namespace tavro::host
