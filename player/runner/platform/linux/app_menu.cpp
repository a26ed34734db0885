/*
 * Turns menu and shortcut choices into calls to App, window operations or key events for a text
 * field. trigger() asks isEnabled() first, then branches on the item's action string. In the other
 * direction, handle() takes App's now-playing calls and keeps the record that dockMenu() reads.
 * Edit actions work on editTarget(), which holdEditTarget() freezes before a menu takes the focus
 * and releaseEditTarget() frees afterwards.
 */
#include "player/runner/platform/linux/app_menu.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QShortcut>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace tavro::host {

namespace {

// Wraps a finished result in a task, so the handler lambda can return one type from both branches
// without being a coroutine itself.
QCoro::Task<MethodResult> ready(MethodResult result) { co_return result; }

// Edit actions go to the focused text as its own keys would.
const QStringList editActions{QStringLiteral("undo"), QStringLiteral("redo"), QStringLiteral("cut"),
                              QStringLiteral("copy"), QStringLiteral("paste"), QStringLiteral("selectAll")};
// A new action name has to be in one of these lists, or have its own test in isEnabled(), before
// trigger() will act on it.
const QStringList windowActions{QStringLiteral("quit"), QStringLiteral("minimize"), QStringLiteral("zoom"),
                                QStringLiteral("toggleFullScreen")};
const QString toggleSidebarAction = QStringLiteral("toggleSidebar");
const QString sidebarCommandAction = QStringLiteral("sidebarCommand");
const QStringList appActions{QStringLiteral("navigate"), QStringLiteral("openSettings"), QStringLiteral("goBack"),
                             QStringLiteral("togglePlayPause"), QStringLiteral("nextEpisode"),
                             QStringLiteral("openLink")};

// Whether `object` is text that takes typing (a text field or area that is
// not read-only).
bool isEditableText(QObject* object) {
    // The cast gives null for a null object too, so no focus, or a held field that has been
    // destroyed, counts as not editable. Qt Quick's text items drop the input-method flag while
    // they are read-only.
    const auto* item = qobject_cast<QQuickItem*>(object);
    return item && item->isVisible() && item->isEnabled() && (item->flags() & QQuickItem::ItemAcceptsInputMethod);
}

MenuItem item(QString title, QString action, QString argument = {}) {
    MenuItem i;
    i.title = std::move(title);
    i.action = std::move(action);
    i.argument = std::move(argument);
    return i;
}

}  // namespace

AppMenu::AppMenu(QWindow* window, ChannelEnd& hostEnd, MenuBar bar, QObject* parent)
    : QObject(parent), window_(window), channel_(channelName, hostEnd), bar_(std::move(bar)) {
    // The QPointer goes null with the object, so a call that arrives later gets
    // MethodNotImplemented instead of reaching a dead `this`.
    QPointer<AppMenu> self(this);
    channel_.setMethodCallHandler([self](MethodCall call) {
        if (!self) return ready(MethodNotImplemented{});
        return self->handle(std::move(call));
    });
    if (window_) addShortcuts(bar_.items);
}

AppMenu::~AppMenu() {
    channel_.setMethodCallHandler({});
    // The window is the parent of these shortcuts and deletes those it still has, so this object
    // has to go before the window does.
    for (QShortcut* shortcut : shortcuts_) delete shortcut;
}

void AppMenu::addShortcuts(const Menu& menu) {
    for (const MenuItem& entry : menu) {
        if (entry.hasSubmenu) addShortcuts(entry.items);
        const QKeySequence keys = entry.shortcut();
        // A window shortcut would take Ctrl+C and its like before the focused field saw them.
        // Separators and plain labels drop out here as well, having no action.
        if (keys.isEmpty() || entry.action.isEmpty() || editActions.contains(entry.action)) continue;
        auto* shortcut = new QShortcut(keys, window_);
        shortcut->setContext(Qt::WindowShortcut);
        // The item is captured by copy: installSidebarItems() erases and inserts in bar_.items,
        // which would leave a reference dangling.
        connect(shortcut, &QShortcut::activated, this, [this, entry] { trigger(entry); });
        shortcuts_.push_back(shortcut);
    }
}

void AppMenu::installSidebarItems(const std::vector<SidebarRowSpec>& commands) {
    // The menu is found by its exact title, so a renamed or translated "View" would not match.
    auto view = std::find_if(bar_.items.begin(), bar_.items.end(), [](const MenuItem& top) {
        return top.title == QLatin1String("View") && top.hasSubmenu;
    });
    if (view == bar_.items.end()) return;
    Menu items;
    MenuItem toggle = item(QStringLiteral("Show Sidebar"), toggleSidebarAction);
    toggle.key = QStringLiteral("s");
    toggle.alt = true;
    items.push_back(toggle);
    for (const SidebarRowSpec& command : commands)
        items.push_back(item(command.title + QChar(0x2026), sidebarCommandAction, command.id));
    items.push_back(MenuItem::separatorItem());
    Menu& menu = view->items;
    // The previous block sits at the front, so its length is enough to remove it. Two commands
    // make 4 items (toggle, two commands, separator); a later call with one command erases those 4
    // and inserts 3. The min keeps the erase inside the menu.
    menu.erase(menu.begin(), menu.begin() + std::ptrdiff_t(std::min(sidebarItems_, menu.size())));
    menu.insert(menu.begin(), items.begin(), items.end());
    sidebarItems_ = items.size();
    // One shortcut serves later calls too, since trigger() looks up sidebar_.toggle at the key
    // press. A second one on the same keys would make them ambiguous, and Qt would stop emitting
    // activated().
    if (window_ && !sidebarShortcut_) {
        sidebarShortcut_ = true;
        addShortcuts({toggle});
    }
    Q_EMIT menuBarChanged();
}

// Gives 3 items without a now-playing record, 6 with one, and 7 when there is also a next episode.
Menu AppMenu::dockMenu() const {
    Menu menu;
    if (nowPlaying_) {
        // The empty action makes the title a mere label: isEnabled() finds it in no list and
        // returns false.
        menu.push_back(item(nowPlaying_->title, {}));
        menu.push_back(item(nowPlaying_->isPlaying ? QStringLiteral("Pause") : QStringLiteral("Play"),
                            QStringLiteral("togglePlayPause")));
        if (nowPlaying_->hasNext) menu.push_back(item(QStringLiteral("Next Episode"), QStringLiteral("nextEpisode")));
        menu.push_back(MenuItem::separatorItem());
    }
    const QString navigate = QStringLiteral("navigate");
    menu.push_back(item(QStringLiteral("Search"), navigate, QStringLiteral("/search")));
    menu.push_back(item(QStringLiteral("Downloads"), navigate, QStringLiteral("/downloads")));
    menu.push_back(item(QStringLiteral("Settings"), navigate, QStringLiteral("/settings")));
    return menu;
}

bool AppMenu::isEnabled(const MenuItem& entry) const {
    // A separator is disabled and a submenu enabled, whatever action either carries.
    if (entry.separator || entry.hasSubmenu) return !entry.separator;
    if (entry.action == QLatin1String("checkForUpdates")) return static_cast<bool>(updateCheck_);
    if (entry.action == toggleSidebarAction) return static_cast<bool>(sidebar_.toggle);
    if (entry.action == sidebarCommandAction) return sidebar_.enabled && sidebar_.enabled(entry.argument);
    if (entry.action == QLatin1String("navigate") || entry.action == QLatin1String("openLink"))
        return !entry.argument.isEmpty();
    if (editActions.contains(entry.action)) return editTarget() != nullptr;
    return appActions.contains(entry.action) || windowActions.contains(entry.action);
}

void AppMenu::trigger(const MenuItem& entry) {
    // This guard also vouches for the callbacks below: updateCheck_ and sidebar_.toggle are known
    // to be set in their branches, where calling an empty std::function would throw.
    if (!isEnabled(entry)) return;
    const QString& action = entry.action;
    if (action == QLatin1String("navigate")) {
        navigate(entry.argument);
    } else if (action == QLatin1String("openSettings")) {
        openSettings();
    } else if (action == QLatin1String("goBack")) {
        goBack();
    } else if (action == QLatin1String("togglePlayPause")) {
        togglePlayPause();
    } else if (action == QLatin1String("nextEpisode")) {
        nextEpisode();
    } else if (action == QLatin1String("openLink")) {
        openLink(entry.argument);
    } else if (action == QLatin1String("checkForUpdates")) {
        updateCheck_();
    } else if (action == toggleSidebarAction) {
        sidebar_.toggle();
    } else if (action == sidebarCommandAction) {
        if (sidebar_.perform) sidebar_.perform(entry.argument);
    } else if (editActions.contains(action)) {
        // The same keys the text fields know.
        static const QHash<QString, QKeySequence::StandardKey> keys{
            {QStringLiteral("undo"), QKeySequence::Undo},   {QStringLiteral("redo"), QKeySequence::Redo},
            {QStringLiteral("cut"), QKeySequence::Cut},     {QStringLiteral("copy"), QKeySequence::Copy},
            {QStringLiteral("paste"), QKeySequence::Paste}, {QStringLiteral("selectAll"), QKeySequence::SelectAll}};
        // The bindings depend on the platform and may be none, in which case nothing is sent.
        const QList<QKeySequence> bindings = QKeySequence::keyBindings(keys.value(action));
        QObject* target = editTarget();
        if (!target || bindings.isEmpty()) return;
        // The field gets the keyboard back first, so that what it does shows
        // as it would for the keys (the selection drawn, the caret moved).
        if (auto* field = qobject_cast<QQuickItem*>(target); field && !field->hasActiveFocus())
            field->forceActiveFocus(Qt::ShortcutFocusReason);
        // Only the first chord of the first binding is played, such as Ctrl+C for copy. The events
        // can live on the stack because sendEvent() delivers them before it returns.
        const QKeyCombination combination = bindings.front()[0];
        QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
        QGuiApplication::sendEvent(target, &press);
        QGuiApplication::sendEvent(target, &release);
    } else if (window_) {
        if (action == QLatin1String("quit")) window_->close();  // App is asked first, as for the close button
        if (action == QLatin1String("minimize")) window_->showMinimized();
        if (action == QLatin1String("zoom"))
            window_->windowStates() & Qt::WindowMaximized ? window_->showNormal() : window_->showMaximized();
        if (action == QLatin1String("toggleFullScreen"))
            window_->windowStates() & Qt::WindowFullScreen ? window_->showNormal() : window_->showFullScreen();
    }
}

QObject* AppMenu::editTarget() const {
    // While a target is held, a null or vanished one gives null; falling back to the current focus
    // could pick a field inside the menu.
    if (holdingEditTarget_) return isEditableText(heldEditTarget_) ? heldEditTarget_.data() : nullptr;
    QObject* focus = window_ ? window_->focusObject() : QGuiApplication::focusObject();
    return isEditableText(focus) ? focus : nullptr;
}

void AppMenu::holdEditTarget() {
    // A second hold keeps the first target, because by then the focus may already be in the menu.
    if (holdingEditTarget_) return;
    // This must come before the flag is set: with the flag on, editTarget() would return the still
    // empty held pointer instead of the focused field.
    heldEditTarget_ = editTarget();
    holdingEditTarget_ = true;
}

QObject* AppMenu::releaseEditTarget() {
    holdingEditTarget_ = false;
    return std::exchange(heldEditTarget_, nullptr).data();
}

void AppMenu::send(const QString& method, ChannelValue argument) {
    // Nobody waits for the reply, so an error answered by App goes unnoticed here.
    auto call = channel_.invokeMethod(method, std::move(argument));
    Q_UNUSED(call);
}

void AppMenu::navigate(const QString& route) {
    if (window_) {
        // Only a minimized window is restored; showNormal() on a maximized or full-screen one
        // would shrink it.
        if (window_->windowStates() & Qt::WindowMinimized) window_->showNormal();
        window_->raise();
        window_->requestActivate();
    }
    send(QStringLiteral("navigate"), route);
}

void AppMenu::goBack() { send(QStringLiteral("back")); }

void AppMenu::togglePlayPause() { send(QStringLiteral("togglePlayPause")); }

void AppMenu::nextEpisode() { send(QStringLiteral("nextEpisode")); }

void AppMenu::openLink(const QString& url) {
    const QUrl link(url, QUrl::StrictMode);
    // "docs.test/page" parses as a relative URL but has no scheme, so it is dropped without a
    // signal, as is text that strict parsing rejects.
    if (!link.isValid() || link.scheme().isEmpty()) return;
    Q_EMIT linkOpened(link);
    QDesktopServices::openUrl(link);
}

// The call is taken by value so that it lives in the coroutine's frame, which keeps the argument
// pointers below valid.
QCoro::Task<MethodResult> AppMenu::handle(MethodCall call) {
    if (call.method == QLatin1String("setNowPlaying")) {
        const ChannelValue* title = call.arguments.value(QStringLiteral("title"));
        const ChannelValue* playing = call.arguments.value(QStringLiteral("isPlaying"));
        const ChannelValue* next = call.arguments.value(QStringLiteral("hasNext"));
        const auto titleText = title ? title->toString() : std::nullopt;
        const auto playingFlag = playing ? playing->toBool() : std::nullopt;
        const auto nextFlag = next ? next->toBool() : std::nullopt;
        // All three values are checked before the record is touched, so a bad call leaves the
        // previous one in place and emits nothing.
        if (!titleText || !playingFlag || !nextFlag) {
            co_return MethodError{QStringLiteral("bad-arguments"),
                                  QStringLiteral("setNowPlaying expects {title, isPlaying, hasNext}"), {}};
        }
        nowPlaying_ = NowPlayingState{*titleText, *playingFlag, *nextFlag};
        Q_EMIT nowPlayingChanged();
        co_return MethodSuccess{};
    }
    if (call.method == QLatin1String("clearNowPlaying")) {
        nowPlaying_.reset();
        Q_EMIT nowPlayingChanged();
        co_return MethodSuccess{};
    }
    co_return MethodNotImplemented{};
}

}  // namespace tavro::host
