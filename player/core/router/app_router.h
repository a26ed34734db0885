#pragma once

// The router: turns a location into the page that shows it, in one of two
// navigators. The root navigator covers the whole window (sign-in and
// add-source forms, unlock, account management, diagnostics, players); the
// shell navigator lives inside the app shell and holds the browse pages.
//
// Before a page is shown the global redirect runs, then the matched route's
// own redirect; a new location is matched and redirected again, at most five
// times in a row (then the error page shows).
#include "player/core/navigation/navigator.h"
#include "player/core/router/route.h"
#include "player/foundation/state/provider.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace tavro {

class AppRouter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QString shellLocation READ shellLocation NOTIFY locationChanged)
    Q_PROPERTY(tavro::Navigator* rootNavigator READ rootNavigator CONSTANT)
    Q_PROPERTY(tavro::Navigator* shellNavigator READ shellNavigator CONSTANT)

public:
    static constexpr int redirectLimit = 5;
    static constexpr auto shellPageKey = "shell";

    using GlobalRedirect = std::function<std::optional<QString>(const RouteState&)>;

    struct Config {
        std::vector<RouteDef> routes;  // in matching order
        GlobalRedirect redirect;
        QString initialLocation = QStringLiteral("/");
        // One extra `go` when the router mounts (TAVRO_START_LOCATION).
        QString startLocation;
    };

    // Where a location leads.
    struct Resolution {
        QStringList chain;  // the given location, then every redirect's result
        const RouteDef* route = nullptr;  // none: the error page
        RouteState state;
        bool tooManyRedirects = false;

        QString location() const { return chain.isEmpty() ? QString() : chain.last(); }
    };

    explicit AppRouter(Config config, QObject* parent = nullptr);
    ~AppRouter() override;

    Resolution resolve(const QString& location) const;

    // Shows the location in place of everything shown now.
    Q_INVOKABLE void go(const QString& location);
    // Shows the location above what is shown now.
    Q_INVOKABLE void push(const QString& location);
    // Shows a location of the root navigator in place of its topmost page
    // (that page leaves with its popups); a shell location is pushed.
    void replaceTopPage(const QString& location);
    // Closes the topmost popup or page.
    Q_INVOKABLE bool pop();
    Q_INVOKABLE bool canPop() const;
    // Runs the redirects of the current location again (on the next turn;
    // several requests in one turn give one run).
    void refresh();
    // Navigates to the initial location (and the start location) the first
    // time the root navigator is drawn.
    void mount();
    bool isMounted() const { return mounted_; }

    // The location of the topmost page.
    QString location() const;
    // The matched location of the shell's current page; empty outside the shell.
    QString shellLocation() const;
    // The page route of the current location.
    NavRoute* currentPage() const;
    // The route of the current location belongs to the root navigator.
    bool currentPageIsRoot() const;

    Navigator* rootNavigator() const { return root_; }
    Navigator* shellNavigator() const { return shell_; }
    const std::vector<RouteDef>& routes() const { return config_.routes; }

Q_SIGNALS:
    void locationChanged();
    // After every navigation (go, push, pop, a redirect on refresh).
    void navigated();

private:
    PageSpec pageOf(const Resolution& resolution) const;
    PageSpec shellPage() const;
    bool shellShown() const;
    void runRefresh();

    Config config_;
    Navigator* root_;
    Navigator* shell_;
    bool mounted_ = false;
    bool refreshQueued_ = false;
};

// The one router of the container; kept for the container's life.
std::shared_ptr<AppRouter> appRouter(Ref ref);
extern const Provider<std::shared_ptr<AppRouter>> appRouterProvider;

}  // namespace tavro
