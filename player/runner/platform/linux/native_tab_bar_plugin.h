#pragma once

// The host's own navigation on Linux, switched on by TAVRO_HOST_NAV=sidebar or
// TAVRO_HOST_NAV=bar: the handler of "tavro/native-tab-bar" and the model of
// the sidebar or tab bar that HostNavigation.qml draws beside (or under)
// App's view. The sidebar is a split (split_view_controller.h) of an
// outline (sidebar_outline.h) and App's view. In both modes the host shows
// App's now-playing accessory (the cast) and reports its taps. Without the
// variable the channel stays unanswered and App draws its own rail or bar.
#include "player/core/theme/portal_settings_client.h"
#include "player/foundation/channels/method_channel.h"
#include "player/runner/platform/linux/sidebar_outline.h"
#include "player/runner/platform/linux/split_view_controller.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSet>
#include <QVariantList>

#include <memory>
#include <optional>

namespace tavro::host {

class AppMenu;

class NativeTabBarPlugin : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString mode READ mode CONSTANT)
    // Sidebar mode: the outline and the split the view draws.
    Q_PROPERTY(QObject* outline READ outline CONSTANT)
    Q_PROPERTY(QObject* split READ split CONSTANT)
    // Bar mode: [{id, title, symbol, badge, enabled}].
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY modelChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectedIdChanged)
    // Bar mode: App hid the bar.
    Q_PROPERTY(bool collapsed READ collapsed NOTIFY collapsedChanged)
    Q_PROPERTY(QColor background READ background NOTIFY backgroundChanged)
    // The now-playing accessory App sent: {title, subtitle, artwork, glyph,
    // playing} (subtitle, artwork and glyph "" when App sent none; playing
    // true, false or undefined when the accessory has no play/pause), or an
    // empty map when there is none.
    Q_PROPERTY(QVariantMap accessory READ accessory NOTIFY accessoryChanged)
public:
    static inline const QString channelName = QStringLiteral("tavro/native-tab-bar");

    // The accent when the desktop sets none.
    static constexpr quint32 defaultAccentARGB = 0xFF0A84FF;

    // `mode` is "sidebar" or "bar". In sidebar mode the plugin drives
    // `sidebar` and `split` and measures `window` (each may go away first);
    // `portal` (may be null) gives the desktop's accent colour
    // ("systemAccent", and "systemAccentChanged" to App on every change the
    // portal reports).
    NativeTabBarPlugin(QString mode, ChannelEnd& hostEnd, SidebarOutline* sidebar, SplitViewController* split,
                       QWindow* window, std::shared_ptr<PortalSettingsClient> portal = nullptr,
                       QObject* parent = nullptr);
    ~NativeTabBarPlugin() override;

    // The window measured for the insets, once it exists.
    void setWindow(QWindow* window);
    // The application menus, once they exist: "Show Sidebar" and the
    // sidebar's commands go at the top of their View menu, rebuilt with
    // every sidebar (sidebar mode only).
    void setAppMenu(AppMenu* menu);

    // TAVRO_HOST_NAV when it names a mode, else none.
    static std::optional<QString> modeFromEnvironment();

    QString mode() const { return mode_; }
    QObject* outline() const { return sidebar_; }
    QObject* split() const { return split_; }
    QVariantList tabs() const { return tabs_; }
    QString selectedId() const;
    bool collapsed() const { return collapsed_; }
    QColor background() const { return background_; }
    QVariantMap accessory() const { return accessory_; }

    // The user chose a tab (disabled ones send nothing).
    Q_INVOKABLE void choose(const QString& id);
    // The drawn tab bar's height, reported to App as its bottom inset.
    Q_INVOKABLE void reportBarHeight(double height);
    // The user tapped the accessory, or its play/pause button.
    Q_INVOKABLE void tapAccessory();
    Q_INVOKABLE void toggleAccessoryPlayback();

    QCoro::Task<MethodResult> handle(MethodCall call);
    // The desktop's accent as opaque ARGB, the default when it sets none.
    QCoro::Task<quint32> accentARGB();

Q_SIGNALS:
    void modelChanged();
    void selectedIdChanged();
    void collapsedChanged();
    void backgroundChanged();
    void accessoryChanged();

private:
    bool sidebarMode() const { return mode_ == QStringLiteral("sidebar"); }
    void setTabs(const ChannelValue& list);
    void setAccessory(const ChannelValue& value);
    void sendInsets(double bottom, double chromeLeading);
    // How far the sidebar toggle reaches into App's view while the sidebar
    // is collapsed; sent when it changed since the last report.
    void reportInsets();
    void installCommands();

    QString mode_;
    MethodChannel channel_;
    QPointer<SidebarOutline> sidebar_;
    QPointer<SplitViewController> split_;
    QPointer<QWindow> window_;
    QPointer<AppMenu> appMenu_;
    QVariantList tabs_;
    QSet<QString> enabledIds_;
    QString selectedId_;
    bool collapsed_ = false;
    bool lastVisible_ = true;
    QColor background_ = QColor(Qt::transparent);  // none from App yet
    QVariantMap accessory_;
    double barHeight_ = 0;
    std::optional<double> lastChrome_;
    QSet<QString> ignoredLogged_;
    std::shared_ptr<PortalSettingsClient> portal_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Draws the host's navigation in `window` (HostNavigation.qml) and moves
// App's items into its pane, beside the sidebar or above the tab bar.
void installHostNavigation(QQmlEngine& engine, QQuickWindow* window, NativeTabBarPlugin* nav);

}  // namespace tavro::host
