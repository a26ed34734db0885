/*
 * Runs avahi's watches and timeouts on Qt's event loop. The constructor fills a table of function
 * pointers; avahi calls them to create, change and free its objects, and Qt's signals lead back
 * into avahi's callbacks. Each object is a heap struct that avahi knows only by pointer and that
 * lives until its free function is called.
 */
#include "player/core/sources/files/qt_avahi_poll.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/time.h>

// avahi names these types and expects their definition from the poll.
struct AvahiWatch {
    int fd = -1;
    AvahiWatchEvent wanted = AvahiWatchEvent(0);
    AvahiWatchEvent last = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    // Two notifiers, because a QSocketNotifier watches a single kind of event.
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

struct AvahiTimeout {
    QTimer* timer = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
};

namespace tavro {

namespace {

void fire(AvahiWatch* watch, AvahiWatchEvent event) {
    // Recorded before the callback, which may ask for it through watchGetEvents. The callback may
    // also free the watch, so nothing may touch it afterwards.
    watch->last = event;
    watch->callback(watch, watch->fd, event, watch->userdata);
}

void setEvents(AvahiWatch* watch, AvahiWatchEvent events) {
    watch->wanted = events;
    watch->read->setEnabled(events & AVAHI_WATCH_IN);
    watch->write->setEnabled(events & AVAHI_WATCH_OUT);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void* userdata) {
    auto* watch = new AvahiWatch;
    watch->fd = fd;
    watch->callback = callback;
    watch->userdata = userdata;
    watch->read = new QSocketNotifier(fd, QSocketNotifier::Read);
    watch->write = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(watch->read, &QSocketNotifier::activated, watch->read, [watch] { fire(watch, AVAHI_WATCH_IN); });
    QObject::connect(watch->write, &QSocketNotifier::activated, watch->write, [watch] { fire(watch, AVAHI_WATCH_OUT); });
    setEvents(watch, events);
    return watch;
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
    setEvents(watch, events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch) {
    return watch->last;
}

void watchFree(AvahiWatch* watch) {
    // Possibly called from inside the notifier's own signal.
    watch->read->setEnabled(false);
    watch->write->setEnabled(false);
    // The lambdas hold the raw watch pointer, so both notifiers are disabled before the watch is
    // deleted; the notifiers themselves must outlive a signal still on the stack.
    watch->read->deleteLater();
    watch->write->deleteLater();
    delete watch;
}

void arm(AvahiTimeout* timeout, const struct timeval* when) {
    // A null time disarms the timeout but keeps it, so a later update can arm it again.
    if (!when) {
        timeout->timer->stop();
        return;
    }
    struct timeval now {};
    gettimeofday(&now, nullptr);
    // `when` is a wall-clock moment, QTimer wants a delay. With when = 10.2 s and now = 9.9 s this
    // is 1000 - 700 = 300 ms; a moment already past becomes 0.
    const qint64 ms = (qint64(when->tv_sec) - now.tv_sec) * 1000 + (qint64(when->tv_usec) - now.tv_usec) / 1000;
    timeout->timer->start(int(std::max<qint64>(0, ms)));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* when, AvahiTimeoutCallback callback,
                         void* userdata) {
    auto* timeout = new AvahiTimeout;
    timeout->timer = new QTimer;
    timeout->timer->setSingleShot(true);
    timeout->callback = callback;
    timeout->userdata = userdata;
    QObject::connect(timeout->timer, &QTimer::timeout, timeout->timer,
                     [timeout] { timeout->callback(timeout, timeout->userdata); });
    arm(timeout, when);
    return timeout;
}

void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* when) {
    arm(timeout, when);
}

void timeoutFree(AvahiTimeout* timeout) {
    timeout->timer->stop();
    timeout->timer->deleteLater();
    delete timeout;
}

}  // namespace

QtAvahiPoll::QtAvahiPoll() {
    api_.userdata = this;
    api_.watch_new = &watchNew;
    api_.watch_update = &watchUpdate;
    api_.watch_get_events = &watchGetEvents;
    api_.watch_free = &watchFree;
    api_.timeout_new = &timeoutNew;
    api_.timeout_update = &timeoutUpdate;
    api_.timeout_free = &timeoutFree;
}

QtAvahiPoll::~QtAvahiPoll() = default;

}  // namespace tavro
