#include "player/runner/platform/linux/split_view_controller.h"

#include "player/runner/platform/linux/updater_plugin.h"

#include <algorithm>

namespace tavro::host {

SplitViewController::SplitViewController(QString settingsFile, QObject* parent)
    : QObject(parent), settingsFile_(std::move(settingsFile)) {
    const auto settings = openHostSettings(settingsFile_);
    viewerCollapsed_ = settings->value(collapsedKey, false).toBool();
    collapsed_ = viewerCollapsed_;
    if (settings->contains(widthKey))
        width_ = std::clamp(settings->value(widthKey).toDouble(), minimumSidebarWidth, maximumSidebarWidth);
}

void SplitViewController::setSidebarWidth(double width) {
    width = std::clamp(width, minimumSidebarWidth, maximumSidebarWidth);
    if (width == width_) return;
    width_ = width;
    openHostSettings(settingsFile_)->setValue(widthKey, width_);
    Q_EMIT sidebarWidthChanged();
}

void SplitViewController::setToggleRightEdge(double x) {
    if (x == toggleRightEdge_) return;
    toggleRightEdge_ = x;
    Q_EMIT toggleRightEdgeChanged();
}

void SplitViewController::setCollapsed(bool collapsed) {
    if (collapsed == collapsed_) return;
    collapsed_ = collapsed;
    // While App hides the chrome, the user's own choice stays as it was.
    if (!forcedCollapsed_) {
        viewerCollapsed_ = collapsed;
        openHostSettings(settingsFile_)->setValue(collapsedKey, collapsed);
    }
    Q_EMIT collapsedChanged();
    if (onSidebarCollapsedChanged) onSidebarCollapsedChanged(collapsed_);
}

void SplitViewController::setChromeVisible(bool visible) {
    if (visible == !forcedCollapsed_) return;
    // The flag changes first, so neither the collapse nor the restoring
    // expansion is taken for the user's choice.
    forcedCollapsed_ = !visible;
    Q_EMIT forcedCollapsedChanged();
    setCollapsed(visible ? viewerCollapsed_ : true);
}

void SplitViewController::fitWindowWidth(double width) {
    // Only a window made narrower collapses the sidebar: the first width a
    // window gets, before its saved size is applied, says nothing.
    const bool fitted = lastWindowWidth_ - width_ >= minimumContentWidth;
    lastWindowWidth_ = width;
    if (!collapsed_ && fitted && width > 0 && width - width_ < minimumContentWidth) setCollapsed(true);
}

}  // namespace tavro::host
