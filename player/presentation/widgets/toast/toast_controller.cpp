/*
 * Keeps at most one toast as the current entry, with one timer that closes it. Showing a toast
 * overwrites the entry and rearms the timer, while closing, pausing, resuming and running the
 * action take an id and do nothing unless it is the current one, so late calls for a replaced
 * toast are harmless. Claims are a separate list that is folded into margins on request. Disposal
 * is one way: afterwards state stays as it is, though showing still returns an entry with a fresh
 * id.
 */
#include "player/presentation/widgets/toast/toast_controller.h"

#include <QJSValue>

#include <algorithm>

namespace tavro {

using namespace std::chrono_literals;

namespace {
// Indexed by the enum's value, so the order here must match ToastKind, and showToast's loop bound
// must match the length.
constexpr const char* kindNames[] = {"info", "success", "error", "progress"};
}

QString toString(ToastKind kind) { return QStringLiteral("ToastKind.") + QLatin1String(kindNames[int(kind)]); }

QString toString(ToastEdge edge) {
    return edge == ToastEdge::left ? QStringLiteral("ToastEdge.left") : QStringLiteral("ToastEdge.bottom");
}

// The order of the tests sets the priority: progress with an action still gets 30 s, and an error
// with an action gets 8 s, not 5 s.
std::chrono::milliseconds defaultToastDuration(ToastKind kind, bool hasAction) {
    if (kind == ToastKind::progress) return 30s;
    if (hasAction) return 8s;
    return kind == ToastKind::error ? 5s : 3s;
}

ToastController::ToastController(TimerFactory& timers, QObject* parent) : QObject(parent), timers_(timers) {}

ToastController::~ToastController() { dispose(); }

ToastEntry ToastController::show(QString message, ToastKind kind, QString icon, std::optional<ToastAction> action,
                                 std::optional<std::chrono::milliseconds> duration) {
    // Taken before the disposed check, so ids advance even when nothing is shown. Ids start at 0,
    // which leaves -1 free to mean no toast.
    const int id = nextId_++;
    if (kind != ToastKind::info) icon.clear();
    ToastEntry entry{id, std::move(message), kind,
                     duration.value_or(defaultToastDuration(kind, action.has_value())), std::move(icon),
                     std::move(action)};
    if (!disposed_) {
        current_ = entry;
        paused_ = false;
        startTimer();
        Q_EMIT changed();
    }
    return entry;
}

void ToastController::startTimer() {
    // Dropped before the early returns, so a toast that must wait for the user does not inherit
    // its predecessor's timer.
    timer_.reset();
    if (!current_) return;
    if (current_->action && accessibleNavigation_) return;
    // Captured by value: close compares it with the current id, so it can only end the toast it
    // was armed for.
    const int id = current_->id;
    timer_ = timers_.singleShot(current_->duration, [this, id] { close(id); });
}

void ToastController::close(int id) {
    if (disposed_ || !current_ || current_->id != id) return;
    timer_.reset();
    current_.reset();
    paused_ = false;
    Q_EMIT changed();
}

void ToastController::pause(int id) {
    if (disposed_ || !current_ || current_->id != id) return;
    // The time left is not stored; resume arms the full duration again.
    timer_.reset();
    paused_ = true;
    Q_EMIT changed();
}

void ToastController::resume(int id) {
    if (disposed_ || !current_ || current_->id != id) return;
    paused_ = false;
    startTimer();
    Q_EMIT changed();
}

void ToastController::runAction(int id) {
    if (disposed_ || !current_ || current_->id != id) return;
    if (current_->action && current_->action->onPressed) {
        // Copied because the callback may show another toast, which overwrites current_ and would
        // destroy the function while it runs. The close below then carries the old id and leaves
        // the new toast alone.
        const auto run = current_->action->onPressed;
        run();
    }
    close(id);
}

void ToastController::dispose() {
    if (disposed_) return;
    disposed_ = true;
    timer_.reset();
}

void ToastController::setAccessibleNavigation(bool value) {
    if (disposed_ || value == accessibleNavigation_) return;
    accessibleNavigation_ = value;
    if (current_ && current_->action) {
        // A paused toast gets no timer here; its later resume starts one.
        if (value)
            timer_.reset();
        else if (!paused_)
            startTimer();
    }
    Q_EMIT changed();
}

void ToastController::setBottomClearance(double value) {
    if (disposed_ || value == bottomClearance_) return;
    bottomClearance_ = value;
    Q_EMIT bottomClearanceChanged();
}

void ToastController::setClaim(const void* obstruction, ToastClaim claim) {
    if (disposed_) return;
    // The pointer serves only as a key, so each obstruction holds one claim and a new one replaces
    // it.
    auto it = std::find_if(claims_.begin(), claims_.end(), [&](const auto& c) { return c.first == obstruction; });
    if (it != claims_.end()) {
        if (it->second == claim) return;
        it->second = claim;
    } else {
        claims_.emplace_back(obstruction, claim);
    }
    Q_EMIT changed();
}

void ToastController::removeClaim(const void* obstruction) {
    if (disposed_) return;
    auto it = std::find_if(claims_.begin(), claims_.end(), [&](const auto& c) { return c.first == obstruction; });
    if (it == claims_.end()) return;
    claims_.erase(it);
    Q_EMIT changed();
}

ToastInsets ToastController::insetsFor(QSizeF size) const {
    ToastInsets insets;
    for (const auto& [owner, claim] : claims_) {
        // The largest claim on an edge wins rather than the sum. In a layer 800 high, a bottom bar
        // whose top is at 736 gives 64.
        if (claim.edge == ToastEdge::left)
            insets.left = std::max(insets.left, claim.rect.right());
        else
            insets.bottom = std::max(insets.bottom, size.height() - claim.rect.top());
    }
    insets.left = std::min(insets.left, size.width());
    insets.bottom = std::min(insets.bottom, size.height());
    return insets;
}

QVariantMap ToastController::insets(qreal width, qreal height) const {
    const ToastInsets i = insetsFor(QSizeF(width, height));
    return {{QStringLiteral("left"), i.left}, {QStringLiteral("bottom"), i.bottom}};
}

void ToastController::claim(QObject* obstruction, int edge, QRectF rect) {
    setClaim(obstruction, ToastClaim{edge == 0 ? ToastEdge::left : ToastEdge::bottom, rect});
}

void ToastController::unclaim(QObject* obstruction) { removeClaim(obstruction); }

QString ToastController::kindName() const {
    return current_ ? QLatin1String(kindNames[int(current_->kind)]) : QString();
}

int ToastController::showToast(const QString& message, const QString& kind, const QString& icon,
                               const QString& actionLabel, const QJSValue& onAction, int durationMs) {
    // An unknown kind name stays info.
    ToastKind k = ToastKind::info;
    for (int i = 0; i < 4; ++i)
        if (kind == QLatin1String(kindNames[i])) k = ToastKind(i);
    std::optional<ToastAction> action;
    if (!actionLabel.isEmpty()) {
        QJSValue callback = onAction;
        action = ToastAction{actionLabel, [callback]() mutable {
                                 if (callback.isCallable()) callback.call();
                             }};
    }
    std::optional<std::chrono::milliseconds> duration;
    // Zero is kept as a real duration; only a negative number selects the default.
    if (durationMs >= 0) duration = std::chrono::milliseconds(durationMs);
    return show(message, k, icon, std::move(action), duration).id;
}

}  // namespace tavro
