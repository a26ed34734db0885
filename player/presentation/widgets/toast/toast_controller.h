#pragma once

// The one visible toast of a ToastLayer: showing replaces the visible toast
// at once (there is no queue); it closes by its timer, its action, a swipe,
// its handle or a newer toast. Hovering pauses the timer; leaving restarts
// it with the full duration. Bars along the bottom or left edge claim their
// rectangles so toasts stay out of their way.
#include "player/foundation/async/clock.h"

#include <QObject>
#include <QQmlEngine>
#include <QRectF>
#include <QSizeF>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

enum class ToastKind { info, success, error, progress };
enum class ToastEdge { left, bottom };

QString toString(ToastKind kind);  // "ToastKind.info", ...
QString toString(ToastEdge edge);  // "ToastEdge.left", ...

struct ToastAction {
    QString label;
    std::function<void()> onPressed;
};

struct ToastEntry {
    int id = 0;
    QString message;
    ToastKind kind = ToastKind::info;
    std::chrono::milliseconds duration{0};
    QString icon;  // kept for info toasts only
    std::optional<ToastAction> action;
};

struct ToastClaim {
    ToastEdge edge;
    QRectF rect;
    friend bool operator==(const ToastClaim&, const ToastClaim&) = default;
};

struct ToastInsets {
    double left = 0;
    double bottom = 0;
    friend bool operator==(const ToastInsets&, const ToastInsets&) = default;
};

// The duration a toast gets when the caller gives none.
std::chrono::milliseconds defaultToastDuration(ToastKind kind, bool hasAction);

class ToastController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool visible READ hasCurrent NOTIFY changed)
    Q_PROPERTY(int currentId READ currentId NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString kind READ kindName NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(bool accessibleNavigation READ accessibleNavigation WRITE setAccessibleNavigation NOTIFY changed)
    // The band along the bottom that a bar floating over every page takes
    // (the cast bar with its margin), written by that bar's layer as it lays
    // out: toasts keep above it in the same frame, while claims of other
    // bars arrive after it.
    Q_PROPERTY(double bottomClearance READ bottomClearance WRITE setBottomClearance NOTIFY bottomClearanceChanged)

public:
    explicit ToastController(QObject* parent = nullptr) : ToastController(TimerFactory::system(), parent) {}
    explicit ToastController(TimerFactory& timers, QObject* parent = nullptr);
    ~ToastController() override;

    ToastEntry show(QString message, ToastKind kind = ToastKind::info, QString icon = {},
                    std::optional<ToastAction> action = std::nullopt,
                    std::optional<std::chrono::milliseconds> duration = std::nullopt);
    Q_INVOKABLE void close(int id);
    Q_INVOKABLE void pause(int id);
    Q_INVOKABLE void resume(int id);
    // Runs the visible toast's action, then closes it.
    Q_INVOKABLE void runAction(int id);
    void dispose();

    bool accessibleNavigation() const { return accessibleNavigation_; }
    void setAccessibleNavigation(bool value);

    double bottomClearance() const { return bottomClearance_; }
    void setBottomClearance(double value);

    void setClaim(const void* obstruction, ToastClaim claim);
    void removeClaim(const void* obstruction);
    ToastInsets insetsFor(QSizeF size) const;
    // For QML: the same as insetsFor, as {left, bottom}.
    Q_INVOKABLE QVariantMap insets(qreal width, qreal height) const;
    // For QML obstructions: claim by an object's identity.
    Q_INVOKABLE void claim(QObject* obstruction, int edge, QRectF rect);
    Q_INVOKABLE void unclaim(QObject* obstruction);

    const std::optional<ToastEntry>& current() const { return current_; }
    bool hasCurrent() const { return current_.has_value(); }
    int currentId() const { return current_ ? current_->id : -1; }
    QString message() const { return current_ ? current_->message : QString(); }
    QString kindName() const;
    QString icon() const { return current_ ? current_->icon : QString(); }
    QString actionLabel() const { return current_ && current_->action ? current_->action->label : QString(); }
    bool paused() const { return paused_; }
    bool disposed() const { return disposed_; }

    // QML: show with the kind's name ("info", "success", "error", "progress")
    // and an optional action callback; returns the toast's id.
    Q_INVOKABLE int showToast(const QString& message, const QString& kind = QStringLiteral("info"),
                              const QString& icon = {}, const QString& actionLabel = {},
                              const QJSValue& onAction = {}, int durationMs = -1);

Q_SIGNALS:
    void changed();
    void bottomClearanceChanged();

private:
    void startTimer();

    TimerFactory& timers_;
    std::optional<ToastEntry> current_;
    std::unique_ptr<Timer> timer_;
    int nextId_ = 0;
    bool disposed_ = false;
    bool paused_ = false;
    bool accessibleNavigation_ = false;
    double bottomClearance_ = 0;
    std::vector<std::pair<const void*, ToastClaim>> claims_;
};

}  // namespace tavro
