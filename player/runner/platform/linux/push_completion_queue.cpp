#include "player/runner/platform/linux/push_completion_queue.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace tavro::host {

namespace {
// A timer that fires a hair early still expires the entry it was armed for.
constexpr double expirySlackSeconds = 0.001;
}  // namespace

PushCompletionQueue::PushCompletionQueue(Clock& clock, TimerFactory& scheduler, QObject* parent)
    : QObject(parent), clock_(clock), scheduler_(scheduler) {}

PushCompletionQueue::~PushCompletionQueue() = default;

double PushCompletionQueue::now() const { return static_cast<double>(clock_.monotonicMs()) / 1000.0; }

bool PushCompletionQueue::onOwnThread() const { return QThread::currentThread() == thread(); }

void PushCompletionQueue::enqueue(double timeoutSeconds, Completion completion) {
    if (onOwnThread()) {
        enqueueHere(timeoutSeconds, std::move(completion));
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, timeoutSeconds, c = std::move(completion)]() mutable { enqueueHere(timeoutSeconds, std::move(c)); },
        Qt::QueuedConnection);
}

void PushCompletionQueue::complete(const QString& result) {
    if (onOwnThread()) {
        completeHere(result);
        return;
    }
    QMetaObject::invokeMethod(this, [this, result] { completeHere(result); }, Qt::QueuedConnection);
}

void PushCompletionQueue::enqueueHere(double timeoutSeconds, Completion completion) {
    const double t = now();
    const double timeout = std::isfinite(timeoutSeconds) ? std::max(0.0, timeoutSeconds) : 0.0;
    entries_.push_back(Entry{t + timeout, std::move(completion)});
    scheduleNextTimeoutIfNeeded(t);
}

void PushCompletionQueue::completeHere(const QString& result) {
    cancelTimer();
    // Taken out before any callback runs: a callback that enqueues again
    // starts a fresh entry, and nothing is completed twice.
    std::vector<Entry> taken;
    taken.swap(entries_);
    for (auto& entry : taken) entry.completion(result);
}

void PushCompletionQueue::cancelTimer() {
    timeoutWork_.reset();
    scheduledDeadline_.reset();
}

void PushCompletionQueue::scheduleNextTimeoutIfNeeded(double t) {
    if (entries_.empty()) {
        cancelTimer();
        return;
    }
    const double next = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
                            return a.deadline < b.deadline;
                        })->deadline;
    if (timeoutWork_ && scheduledDeadline_ && *scheduledDeadline_ <= next) return;
    cancelTimer();
    scheduledDeadline_ = next;
    // Rounded up: a timer never fires before the deadline it was armed for.
    const auto delayMs = static_cast<qint64>(std::ceil(std::max(0.0, next - t) * 1000.0));
    QPointer<PushCompletionQueue> self(this);
    timeoutWork_ = scheduler_.singleShot(std::chrono::milliseconds(delayMs), [self] {
        if (self) self->expireDueEntries();
    });
}

void PushCompletionQueue::expireDueEntries() {
    // This timer has fired (a handle may go inside its own callback).
    cancelTimer();
    if (entries_.empty()) return;
    const double t = now();
    std::vector<Entry> due;
    std::vector<Entry> stay;
    for (auto& entry : entries_) (entry.deadline <= t + expirySlackSeconds ? due : stay).push_back(std::move(entry));
    entries_ = std::move(stay);
    scheduleNextTimeoutIfNeeded(t);
    for (auto& entry : due) entry.completion(QStringLiteral("noData"));
}

}  // namespace tavro::host
