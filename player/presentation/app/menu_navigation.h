#pragma once

// What the host's menus do in App: a place chosen in a menu replaces the
// page the way the router's `go` does, and Back returns from it again; the
// films and shows places open the active source's own library.
//
//   MenuNavigation menus(container, router, [](const QString& why) { toast(why); });
//   menus.navigate("/movies");   // the active source's films library
//   menus.back();                // back to where the menu was chosen
#include "player/core/router/app_router.h"
#include "player/foundation/state/provider.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tavro {

class MenuNavigation {
public:
    using Notice = std::function<void(const QString&)>;

    MenuNavigation(ProviderContainer& container, std::weak_ptr<AppRouter> router, Notice notice);
    ~MenuNavigation();

    // A menu's "navigate": the settings dialog's places open the dialog;
    // "/movies" and "/shows" open the active source's films or shows
    // library (without one, the notice says so and nothing moves); every
    // other place is the router's `go`.
    void navigate(const QString& location);
    // A menu's "back": the router's pop where it can; otherwise, on a page
    // a menu opened, the page it replaced. Nothing while a sheet or dialog
    // holds the page.
    void back();

private:
    QCoro::Task<void> openLibrary(QString location, bool shows);
    void go(const QString& location);

    struct Step {
        QString from;
        QString to;
    };
    ProviderContainer& container_;
    std::weak_ptr<AppRouter> router_;
    Notice notice_;
    std::vector<Step> steps_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
