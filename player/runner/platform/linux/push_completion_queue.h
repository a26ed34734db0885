#pragma once

// Holds the completion callbacks of silent pushes until App says the work they
// started is done ("completePush"), or until each one's deadline passes, when
// it is completed with "noData" on its own. Every callback is called once, by
// whichever comes first.
//
// Time is read from the injected clock's monotonic time and waited on the
// injected timer factory (one timer, armed for the earliest deadline). The
// queue lives on the thread that created it; enqueue and complete called from
// another thread are posted there and take effect later.
#include "player/foundation/async/clock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro::host {

class PushCompletionQueue : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const QString& result)>;

    explicit PushCompletionQueue(Clock& clock = Clock::system(), TimerFactory& scheduler = TimerFactory::system(),
                                 QObject* parent = nullptr);
    ~PushCompletionQueue() override;

    // `completion` must be called within `timeoutSeconds` (a negative timeout
    // counts as 0).
    void enqueue(double timeoutSeconds, Completion completion);
    // Completes every pending callback with `result`, in the order they came.
    void complete(const QString& result);

    std::size_t pending() const { return entries_.size(); }
    // The deadline the timer is armed for, in seconds on the clock, if any.
    std::optional<double> scheduledDeadline() const { return scheduledDeadline_; }

private:
    struct Entry {
        double deadline = 0;
        Completion completion;
    };
    double now() const;
    bool onOwnThread() const;
    void enqueueHere(double timeoutSeconds, Completion completion);
    void completeHere(const QString& result);
    void scheduleNextTimeoutIfNeeded(double t);
    void expireDueEntries();
    void cancelTimer();

    Clock& clock_;
    TimerFactory& scheduler_;
    std::vector<Entry> entries_;
    std::unique_ptr<Timer> timeoutWork_;
    std::optional<double> scheduledDeadline_;
};

}  // namespace tavro::host
