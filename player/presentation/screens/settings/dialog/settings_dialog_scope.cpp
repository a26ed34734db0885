/*
 * Keeps one page stack per settings category and turns selection, Escape, hub section requests and
 * pushed pages into operations on those stacks and on the current controller. The stacks exist
 * from construction, while the navigation objects handed to the panes wait for a provider
 * container. The selected category lives in the controller, so a new opening replaces the
 * controller and leaves the stacks in place. Callbacks in DialogSettingsNav lead from the pages
 * back to the scope. Closing is only a signal here, which the dialog has to act on.
 */
#include "player/presentation/screens/settings/dialog/settings_dialog_scope.h"

#include "player/core/navigation/navigator.h"
#include "player/core/router/app_router.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/screens/settings/opening/settings_dialog_controller.h"
#include "player/presentation/screens/settings/opening/settings_opening.h"
#include "player/presentation/screens/settings/sections/settings_sections_registration.h"

#include <QQmlEngine>

namespace tavro {

namespace {

QUrl dialogQml(const char* file) { return QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/") + QLatin1String(file)); }

// The enum value is the slot in both six-element arrays, so categories must be numbered 0 to 5; a
// seventh needs larger arrays.
std::size_t indexOf(SettingsCategory category) { return static_cast<std::size_t>(category); }

}  // namespace

SettingsDialogScope::SettingsDialogScope(QObject* parent) : QObject(parent) {
    for (const SettingsCategory category : enumValues<SettingsCategory>()) {
        auto* navigator = new Navigator(QStringLiteral("settings-") + toName(category), this);
        PageSpec root;
        root.name = QStringLiteral("settings_root_") + toName(category);
        // One string serves as name, location and page key: "about" gives settings_root_about,
        // distinct from the other categories' roots.
        root.location = root.name;
        root.matchedLocation = root.name;
        root.pageKey = root.name;
        root.source = dialogQml("SettingsRootPage.qml");
        root.arguments = {{QStringLiteral("category"), toName(category)}};
        navigator->setPages({root});
        navigators_[indexOf(category)] = navigator;
    }
}

// Outside QML no engine calls the parser hooks, so the container is set directly and completion is
// run by hand.
SettingsDialogScope::SettingsDialogScope(ProviderContainer& container, QObject* parent) : SettingsDialogScope(parent) {
    container_ = &container;
    componentComplete();
}

SettingsDialogScope::~SettingsDialogScope() = default;

void SettingsDialogScope::classBegin() { container_ = ProviderScope::of(this); }

void SettingsDialogScope::componentComplete() {
    // Without a container there is no router to read and the slots stay null. A filled first slot
    // means the set was already made, so a second call adds no duplicates.
    if (!container_ || navs_[0]) return;
    router_ = container_->read(appRouterProvider);
    for (const SettingsCategory category : enumValues<SettingsCategory>())
        navs_[indexOf(category)] = new SettingsNavScope(DialogSettingsNav(this, router_), this);
    // navs shares this notify signal; without it, bindings that read the list earlier would keep
    // its null entries.
    Q_EMIT controllerChanged();
}

void SettingsDialogScope::setController(SettingsDialogController* controller) {
    if (controller_ == controller) return;
    // A late signal from the previous opening's controller must not move panes that now belong to
    // the next one.
    if (controller_) disconnect(controller_, nullptr, this, nullptr);
    controller_ = controller;
    if (controller_) {
        // Connected before any page: the pane is back on the hub, and on
        // connections, when the hub takes the section.
        connect(controller_, &SettingsDialogController::sectionRequestChanged, this,
                &SettingsDialogScope::sectionRequested);
        connect(controller_, &SettingsDialogController::disposedChanged, this, &SettingsDialogScope::openChanged);
        // The QPointer is already null when destroyed is emitted, so isOpen then reads false even
        // if the controller was never disposed.
        connect(controller_, &QObject::destroyed, this, &SettingsDialogScope::openChanged);
    }
    Q_EMIT controllerChanged();
    Q_EMIT openChanged();
    // A request made before the connections above existed sent no signal here, so it is picked up
    // by hand, after listeners know the new controller.
    if (controller_ && !controller_->sectionRequest().isEmpty()) sectionRequested();
}

bool SettingsDialogScope::isOpen() const { return controller_ && !controller_->isDisposed(); }

QVariantList SettingsDialogScope::navigators() const {
    QVariantList out;
    for (Navigator* navigator : navigators_) out << QVariant::fromValue(navigator);
    return out;
}

QVariantList SettingsDialogScope::navs() const {
    QVariantList out;
    for (SettingsNavScope* nav : navs_) out << QVariant::fromValue<QObject*>(nav);
    return out;
}

QStringList SettingsDialogScope::categories() const {
    QStringList out;
    for (const SettingsCategory category : enumValues<SettingsCategory>()) out << toName(category);
    return out;
}

void SettingsDialogScope::select(const QString& category) {
    if (const auto which = enumFromName<SettingsCategory>(category)) select(*which);
}

void SettingsDialogScope::select(SettingsCategory category) {
    if (!isOpen()) return;
    controller_->setCategory(category);
    // Emitted even when the category was already selected, so choosing it again still moves the
    // keyboard to the pane.
    Q_EMIT focusPane();
}

void SettingsDialogScope::close() {
    if (isOpen()) Q_EMIT closeRequested();
}

// With an account page over the hub, the first Escape pops to the hub and the second closes. A
// pane not yet mounted has no navigator here, so Escape closes at once.
void SettingsDialogScope::escape() {
    if (!isOpen()) return;
    Navigator* navigator = navigatorFor(controller_->category());
    if (navigator && navigator->canPop()) {
        navigator->pop();
        return;
    }
    close();
}

Navigator* SettingsDialogScope::navigatorFor(const QString& category) const {
    const auto which = enumFromName<SettingsCategory>(category);
    return which ? navigatorFor(*which) : nullptr;
}

// An unmounted navigator is reported as null, which makes callers treat an unbuilt pane as absent
// although its stack exists.
Navigator* SettingsDialogScope::navigatorFor(SettingsCategory category) const {
    Navigator* navigator = navigators_[indexOf(category)];
    return navigator && navigator->isMounted() ? navigator : nullptr;
}

namespace {

// A depth of 3 takes two pops. The canPop check ends the loop when a page can't be popped, which
// would otherwise spin forever.
void popToFirstPage(Navigator* navigator) {
    while (navigator->depth() > 1 && navigator->canPop()) navigator->pop();
}

}  // namespace

void SettingsDialogScope::popConnections() {
    if (Navigator* navigator = navigatorFor(SettingsCategory::connections)) popToFirstPage(navigator);
}

// Uses the array rather than navigatorFor, so unmounted stacks are reset too.
void SettingsDialogScope::popAll() {
    for (Navigator* navigator : navigators_) popToFirstPage(navigator);
}

void SettingsDialogScope::sectionRequested() {
    if (!controller_ || controller_->sectionRequest().isEmpty()) return;
    // Popping comes first because the hub is the first page: a section revealed under a pushed
    // page would stay covered.
    popConnections();
    select(SettingsCategory::connections);
    // Before the hub is built the name waits for it.
    if (navigatorFor(SettingsCategory::connections)) Q_EMIT sectionRevealed(controller_->takeSectionRequest());
}

// Collects the name that sectionRequested left in the controller while the connections pane was
// unmounted.
QString SettingsDialogScope::takeSection() { return controller_ ? controller_->takeSectionRequest() : QString(); }

// Pushes without selecting connections, so with another category showing the page waits out of
// sight. The id is part of the page key, which tells two servers' pages apart.
bool SettingsDialogScope::pushInstance(const SourceId& sourceId) {
    Navigator* navigator = navigatorFor(SettingsCategory::connections);
    if (!navigator) return false;
    PageSpec page;
    page.name = QStringLiteral("settings_instance");
    page.location = QStringLiteral("/sources/manage/") + sourceId.value;
    page.matchedLocation = page.location;
    page.pageKey = page.location;
    page.source = dialogQml("SettingsInstancePage.qml");
    page.arguments = {{QStringLiteral("sourceId"), sourceId.value}};
    navigator->pushPage(page);
    return true;
}

// The extra "account" segment separates the keys: id a1 gives /sources/manage/account/a1 here, but
// /sources/manage/a1 for a server.
bool SettingsDialogScope::pushAccount(const QString& accountId) {
    Navigator* navigator = navigatorFor(SettingsCategory::connections);
    if (!navigator) return false;
    PageSpec page;
    page.name = QStringLiteral("settings_account");
    page.location = QStringLiteral("/sources/manage/account/") + accountId;
    page.matchedLocation = page.location;
    page.pageKey = page.location;
    page.source = dialogQml("SettingsAccountPage.qml");
    page.arguments = {{QStringLiteral("accountId"), accountId}};
    navigator->pushPage(page);
    return true;
}

DialogSettingsNav::DialogSettingsNav(QPointer<SettingsDialogScope> scope, std::weak_ptr<AppRouter> router) {
    const auto select = [scope](SettingsCategory category) {
        return [scope, category] {
            if (scope) scope->select(category);
        };
    };
    openConnections = select(SettingsCategory::connections);
    openBackup = select(SettingsCategory::backup);
    openDiagnostics = select(SettingsCategory::diagnostics);
    openInstance = [scope](const SourceId& sourceId) {
        if (scope) scope->pushInstance(sourceId);
    };
    openAccount = [scope](const QString& accountId) {
        if (scope) scope->pushAccount(accountId);
    };
    accountRemoved = [scope] {
        if (scope) scope->popConnections();
    };
    // A removed server and a removed account both end at the hub, since the page that showed them
    // has lost its subject.
    instanceRemoved = accountRemoved;
    // Leaving settings: the router form's operation, after closing.
    const RouterSettingsNav routed(std::move(router));
    // The action is copied into the callback, so it outlives the local router form. It runs even
    // when the scope is gone; only the close request is skipped then.
    const auto closeThen = [scope](auto action) {
        return [scope, action](auto&&... args) {
            if (scope) scope->close();
            action(args...);
        };
    };
    addServer = closeThen(routed.addServer);
    reauth = closeThen(routed.reauth);
    switchedTo = closeThen(routed.switchedTo);
}

void registerSettingsDialog() {
    // The initializer of a local static runs once, so repeated calls register nothing twice.
    static const bool registered = [] {
        registerSettingsOpening();
        registerSettingsSections();
        qmlRegisterType<SettingsDialogScope>("Tavro.Settings.Dialog", 1, 0, "SettingsDialogScope");
        return true;
    }();
    (void)registered;
}

}  // namespace tavro
