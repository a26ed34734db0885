#pragma once

// The one clock every stepped busy ring turns on. A ring that steps a few
// times a second holds the beat while it shows; the beat then ticks at the
// shortest period held, on the wall clock's multiples of it, and every ring
// reads its angle from `now`. All rings move in the same turn of the event
// loop, so the window is drawn once a step however many rings show; with
// none held the timer stops.
//
//   Component.onCompleted: StepBeat.hold(4)   // four steps a second
//   rotation: Math.floor(StepBeat.now / 250) % 4 * 90
#include <QObject>
#include <QQmlEngine>
#include <QTimer>

#include <functional>
#include <map>

namespace tavro {

class StepBeat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Wall-clock milliseconds of the last tick.
    Q_PROPERTY(qint64 now READ now NOTIFY ticked)

public:
    static StepBeat* instance();
    static StepBeat* create(QQmlEngine*, QJSEngine*);

    qint64 now() const { return now_; }
    Q_INVOKABLE void hold(int steps);
    Q_INVOKABLE void release(int steps);

    // The ring rates held and the timer's period (0 when stopped).
    int holders() const;
    int period() const { return timer_.isActive() ? period_ : 0; }
    // The clock read at each tick (tests give their own); ticks at once.
    void setClock(std::function<qint64()> clock);
    void tick();

Q_SIGNALS:
    void ticked();

private:
    StepBeat();
    void schedule();

    std::function<qint64()> clock_;
    std::map<int, int> held_;  // steps a second -> rings holding them
    QTimer timer_;
    int period_ = 0;
    qint64 now_ = 0;
};

}  // namespace tavro
