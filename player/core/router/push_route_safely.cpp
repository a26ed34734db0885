/*
 * Looks at the root navigator's stack to decide whether a location is pushed, replaces a player,
 * closes pages first or is refused. Locations other than detail pages are never refused. For a
 * detail page, the pages over the first root route are popped one by one until that route is
 * reached or a player or form stops the loop.
 */
#include "player/core/router/push_route_safely.h"

#include "player/core/router/detail_locations.h"

namespace tavro {

NavRoute* _rootTopRoute(const AppRouter& router) {
    Navigator* root = router.rootNavigator();
    return root ? root->top() : nullptr;
}

bool _pageBelowPopups(const AppRouter& router) { return router.currentPageIsRoot(); }

namespace {

bool isPlayerRoute(const QString& name) {
    return name == u"source_player" || name == u"queue_player" || name == u"player";
}

}  // namespace

PushOutcome pushRouteSafely(AppRouter& router, const QString& location) {
    if (!isDetailLocation(location)) {
        // A player opened over a player takes its place, with whatever it
        // asks meanwhile: one plays at a time.
        Navigator* root = router.rootNavigator();
        NavRoute* covered = root ? root->topPage() : nullptr;
        // Both sides are compared by route name, so the location must be resolved before it is
        // opened.
        const AppRouter::Resolution resolution = router.resolve(location);
        if (covered && isPlayerRoute(covered->name()) && resolution.route && isPlayerRoute(resolution.route->name))
            router.replaceTopPage(location);
        else
            router.push(location);
        return PushOutcome::pushed;
    }
    Navigator* root = router.rootNavigator();
    NavRoute* top = _rootTopRoute(router);
    // Nothing lies over the first root route, so there is nothing to close or protect.
    if (!root || !top || top == root->first()) {
        router.push(location);
        return PushOutcome::pushed;
    }
    if (!top->isPage()) {
        // A popup blocks the push only while the current page belongs to the root navigator.
        if (!_pageBelowPopups(router)) {
            router.push(location);
            return PushOutcome::pushed;
        }
        return PushOutcome::blockedByForm;
    }
    bool closed = false;
    while (top && top->isPage() && top != root->first()) {
        const QString& name = top->name();
        if (isPlayerRoute(name)) return PushOutcome::blockedByPlayer;
        if (name == u"unlock" || name.startsWith(QStringLiteral("add_source"))) return PushOutcome::blockedByForm;
        root->pop();
        closed = true;
        // The popped route must not be used again, so the top is fetched anew.
        top = root->top();
    }
    router.push(location);
    return closed ? PushOutcome::pushedAfterClosingPages : PushOutcome::pushed;
}

}  // namespace tavro
