#pragma once

// The QML types of the app shell and its navigation surfaces ("Tavro.Shell").
#include <QObject>
#include <QRectF>
#include <QUrl>
#include <QVariantList>

namespace tavro {

void registerShellQmlTypes();

// Pure rules the shell's views ask for.
class ShellRules : public QObject {
    Q_OBJECT
public:
    // The rail shows at 600 wide and more unless the host draws a tab bar.
    Q_INVOKABLE bool showsRail(double width) const;
    Q_INVOKABLE QRectF popoverPlacement(const QRectF& anchor, double windowWidth, double windowHeight) const;
};

// The banners over the shell's pages: each owner registers its banner view
// (the offline banner, the server compatibility banner, the update banner).
// A banner decides itself whether it has height.
class ShellBanners : public QObject {
    Q_OBJECT
public:
    enum class Slot { offline, compatibility, update };
    static void setBanner(Slot slot, QUrl component);
    // In order: offline (only while offline), compatibility, update.
    Q_INVOKABLE QVariantList components(bool offline) const;
};

}  // namespace tavro
