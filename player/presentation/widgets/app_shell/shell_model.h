#pragma once

// The view model of the app shell: which layout and navigation surface the
// shell draws for the host mode and the window width, the location the
// navigation highlights, the page's inset beside the rail, and the one
// navigation callback every surface uses.
#include "player/core/router/app_router.h"
#include "player/core/sources/factories/source_status.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/widgets/nav/shell_rules.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class CollectionAutoSync;

class ShellModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(tavro::AppRouter* router READ router WRITE setRouter NOTIFY routerChanged)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY layoutChanged)
    Q_PROPERTY(QString navLocation READ navLocation NOTIFY locationChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
    // "nativeSidebar", "floatingRail" or "drawer".
    Q_PROPERTY(QString surface READ surface NOTIFY layoutChanged)
    // "none", "nativeTabBar" or "bottomNav".
    Q_PROPERTY(QString bottomBar READ bottomBar NOTIFY layoutChanged)
    Q_PROPERTY(bool hostBar READ hostBar CONSTANT)
    Q_PROPERTY(bool pinned READ pinned NOTIFY layoutChanged)
    Q_PROPERTY(double railInset READ railInset NOTIFY layoutChanged)
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
public:
    AppRouter* router() const { return router_; }
    void setRouter(AppRouter* router);
    QString location() const { return location_; }
    void setLocation(const QString& location);
    double width() const { return width_; }
    void setWidth(double width);

    QString navLocation() const;
    ShellLayoutChoice choice() const;
    bool wide() const { return choice().layout == ShellLayout::wide; }
    QString surface() const;
    QString bottomBar() const;
    bool hostBar() const;
    bool pinned() const { return pinned_.valueOr(false); }
    double railInset() const;
    bool offline() const;

    // Every navigation surface's callback: the settings dialog first, then a
    // push for locations that open over the shell, else a go.
    Q_INVOKABLE void navigateTo(const QString& location);
    Q_INVOKABLE void togglePinned();

    ShellModel();
    ~ShellModel() override;

    void classBegin() override;
    void componentComplete() override {}
    void attach(ProviderContainer& container);

Q_SIGNALS:
    void routerChanged();
    void locationChanged();
    void layoutChanged();
    void offlineChanged();
    // Collection auto-sync queued downloads (count above 0).
    void autoSyncQueued(int count);

private:
    ProviderContainer* container_ = nullptr;
    QPointer<AppRouter> router_;
    QString location_ = QStringLiteral("/");
    std::optional<QString> origin_;
    double width_ = 0;
    ObservedValue<bool> pinned_;
    ObservedValue<bool> regular_;
    ObservedValue<std::optional<SourceConnectionStatus>> status_;
    // While the shell lives: the sweep of downloads of removed accounts and
    // the automatic sync of kept collections.
    std::optional<ProviderSubscription<bool>> orphanSweep_;
    std::unique_ptr<CollectionAutoSync> autoSync_;
};

}  // namespace tavro
