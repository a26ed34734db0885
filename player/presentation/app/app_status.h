#pragma once

// Whether the application has settled: nothing it shows is still on its way
// (start-up, the registry loading, a page transition, work a screen holds).
// The runner waits for `settled` before it takes a screenshot.
#include <QObject>
#include <QPointer>
#include <QSet>

class QQuickWindow;

namespace tavro {

class AppStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool settled READ isSettled NOTIFY settledChanged)

public:
    static AppStatus* instance();

    bool isSettled() const { return settled_; }
    // When what settled was first drawn, in milliseconds since the epoch:
    // the frame after which nothing was held any more (settling then waits
    // for another frame, or a quiet spell when none comes). 0 until settled.
    qint64 shownAtMs() const { return shownAtMs_; }
    // `owner` keeps the application from settling while `busy` is true (and
    // until it is destroyed).
    Q_INVOKABLE void hold(QObject* owner, bool busy);
    // The window whose frames count.
    void setWindow(QQuickWindow* window);

Q_SIGNALS:
    // Nothing was held for two frames in a row.
    void settled();
    void settledChanged();

private:
    explicit AppStatus(QObject* parent = nullptr);
    void check();
    void release(QObject* owner);

    QSet<QObject*> holders_;
    QPointer<QQuickWindow> window_;
    bool settled_ = false;
    qint64 shownAtMs_ = 0;
    quint64 generation_ = 0;
};

}  // namespace tavro
