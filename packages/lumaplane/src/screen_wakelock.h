#pragma once

// Keeps the screen awake while something plays. Every playing player holds
// the process's counter; the platform's lock is switched on when the first
// hold begins and off when the last one ends. On Linux the lock is the
// desktop's org.freedesktop.ScreenSaver Inhibit/UnInhibit on the session bus.
#include <QCoro/QCoroTask>

#include <QString>

#include <functional>
#include <memory>

namespace lumaplane {

class ScreenWakelockCounter {
public:
    // Switches the platform's lock on or off; may fail (thrown or by its
    // task), which is logged.
    using Toggle = std::function<QCoro::Task<void>(bool on)>;

    explicit ScreenWakelockCounter(Toggle toggle);

    // The process's counter, over the session bus's screensaver.
    static ScreenWakelockCounter& shared();

    void acquire();
    void release();
    int count() const { return count_; }

private:
    void toggle(bool on);

    Toggle toggle_;
    int count_ = 0;
};

// Inhibits the desktop screensaver over D-Bus while on: Inhibit once with the
// application's name and a reason, UnInhibit with the cookie it gave. A
// second "on" while inhibited, or "off" while not, does nothing.
class ScreenSaverInhibitor {
public:
    explicit ScreenSaverInhibitor(QString applicationName = QStringLiteral("Tavro Player"));
    ~ScreenSaverInhibitor();
    QCoro::Task<void> set(bool on);
    bool inhibited() const { return cookie_ != 0; }

private:
    QString applicationName_;
    quint32 cookie_ = 0;
    // The wished state; one call at a time moves the bus towards it, so an
    // "off" that arrives during the "on" call is applied right after it.
    bool desired_ = false;
    bool running_ = false;
};

}  // namespace lumaplane
