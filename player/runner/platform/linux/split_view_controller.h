#pragma once

// The host window's split between the sidebar and App's view: the sidebar's
// width (180 to 320, 240 at first, remembered), App's at least 480, and
// whether the sidebar is collapsed.
//
// Two states: chrome shown, where the sidebar follows the user and every
// collapse or expansion (toggle, or a window made too narrow) is remembered
// in "TavroSidebarViewerCollapsed"; and chrome hidden by App
// (`setChromeVisible(false)`, e.g. while the player is full-bleed), where the
// sidebar is collapsed, the toggle hidden, and nothing is remembered. Showing
// the chrome again restores the user's own choice.
#include <QObject>
#include <QString>

#include <functional>

namespace tavro::host {

class SplitViewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool collapsed READ collapsed NOTIFY collapsedChanged)
    Q_PROPERTY(bool forcedCollapsed READ forcedCollapsed NOTIFY forcedCollapsedChanged)
    Q_PROPERTY(double sidebarWidth READ sidebarWidth WRITE setSidebarWidth NOTIFY sidebarWidthChanged)
    Q_PROPERTY(double minimumSidebarWidth MEMBER minimumSidebarWidth CONSTANT)
    Q_PROPERTY(double maximumSidebarWidth MEMBER maximumSidebarWidth CONSTANT)
    Q_PROPERTY(double minimumContentWidth MEMBER minimumContentWidth CONSTANT)
    // The right edge of the sidebar toggle in the window (0: not shown).
    Q_PROPERTY(double toggleRightEdge READ toggleRightEdge WRITE setToggleRightEdge NOTIFY toggleRightEdgeChanged)
public:
    static constexpr double minimumSidebarWidth = 180;
    static constexpr double maximumSidebarWidth = 320;
    static constexpr double minimumContentWidth = 480;
    static constexpr double firstSidebarWidth = 240;
    static inline const QString collapsedKey = QStringLiteral("TavroSidebarViewerCollapsed");
    static inline const QString widthKey = QStringLiteral("TavroSidebar/width");

    // `settingsFile` empty: the host's settings (QSettings "tavro/host").
    explicit SplitViewController(QString settingsFile = {}, QObject* parent = nullptr);

    bool collapsed() const { return collapsed_; }
    bool forcedCollapsed() const { return forcedCollapsed_; }
    bool viewerCollapsed() const { return viewerCollapsed_; }
    double sidebarWidth() const { return width_; }
    // The user dragged the divider: kept within bounds and remembered.
    void setSidebarWidth(double width);
    double toggleRightEdge() const { return toggleRightEdge_; }
    void setToggleRightEdge(double x);

    // App shows or hides the chrome; a repeated state does nothing.
    void setChromeVisible(bool visible);
    // The user's toggle (button or menu).
    Q_INVOKABLE void toggle() { setCollapsed(!collapsed_); }
    Q_INVOKABLE void setCollapsed(bool collapsed);
    // The window's width changed: the sidebar collapses when the window is
    // made too narrow for App's view beside it.
    Q_INVOKABLE void fitWindowWidth(double width);

    // Called after every change of the collapsed state.
    std::function<void(bool)> onSidebarCollapsedChanged;

Q_SIGNALS:
    void collapsedChanged();
    void forcedCollapsedChanged();
    void sidebarWidthChanged();
    void toggleRightEdgeChanged();

private:
    QString settingsFile_;
    bool viewerCollapsed_ = false;
    bool forcedCollapsed_ = false;
    bool collapsed_ = false;
    double width_ = firstSidebarWidth;
    double toggleRightEdge_ = 0;
    double lastWindowWidth_ = 0;
};

}  // namespace tavro::host
