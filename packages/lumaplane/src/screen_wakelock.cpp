/*
 * Counts the holds on the screen lock and turns the first and last of them into D-Bus calls.
 * toggle() starts the switch without waiting for it and logs a failure, so callers never see one
 * and the count stays right even when the bus fails. ScreenSaverInhibitor::set() runs a single
 * loop that moves the cookie towards the latest wish.
 */
#include "screen_wakelock.h"

#include "player/foundation/async/spawn.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDebug>

#include <QCoro/QCoroDBusPendingCall>

namespace lumaplane {

using tavro::describeException;

ScreenWakelockCounter::ScreenWakelockCounter(Toggle toggle) : toggle_(std::move(toggle)) {}

ScreenWakelockCounter& ScreenWakelockCounter::shared() {
    // Never deleted, so a switch still waiting for the bus at process exit keeps a valid object.
    static auto* inhibitor = new ScreenSaverInhibitor();
    static ScreenWakelockCounter counter([](bool on) { return inhibitor->set(on); });
    return counter;
}

// Two players make the count 1, then 2, with one toggle(true); their releases make it 1, then 0,
// with one toggle(false).
void ScreenWakelockCounter::acquire() {
    if (count_++ == 0) toggle(true);
}

void ScreenWakelockCounter::release() {
    if (count_ == 0) return;
    if (--count_ == 0) toggle(false);
}

void ScreenWakelockCounter::toggle(bool on) {
    const QString state = on ? QStringLiteral("on") : QStringLiteral("off");
    auto logFailure = [state](std::exception_ptr error) {
        qWarning().noquote() << QStringLiteral("[lumaplane] wakelock %1 failed: %2").arg(state, describeException(error));
    };
    try {
        auto task = toggle_(on);
        // The lambda captures nothing: a coroutine copies its parameters into its own frame,
        // whereas captures would die with the temporary closure at the end of this statement.
        [](QCoro::Task<void> running, std::function<void(std::exception_ptr)> onFailure) -> QCoro::Task<void> {
            try {
                co_await std::move(running);
            } catch (...) {
                onFailure(std::current_exception());
            }
        }(std::move(task), logFailure);
    } catch (...) {
        logFailure(std::current_exception());
    }
}

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

QCoro::Task<QDBusMessage> callScreenSaver(const QString& method, QVariantList arguments) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) throw std::runtime_error("no session bus");
    auto message = QDBusMessage::createMethodCall(kService, kPath, kService, method);
    message.setArguments(arguments);
    const QDBusMessage reply = co_await bus.asyncCall(message, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw std::runtime_error((reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
    co_return reply;
}
}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QString applicationName) : applicationName_(std::move(applicationName)) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() = default;

QCoro::Task<void> ScreenSaverInhibitor::set(bool on) {
    desired_ = on;
    // The call that is already running reads desired_ again after each reply, so recording the
    // wish is enough.
    if (running_) co_return;
    running_ = true;
    try {
        while (inhibited() != desired_) {
            if (desired_) {
                QVariantList arguments;
                arguments << applicationName_ << QStringLiteral("Playing video");
                const QDBusMessage reply = co_await callScreenSaver(QStringLiteral("Inhibit"), arguments);
                const auto values = reply.arguments();
                if (values.isEmpty()) throw std::runtime_error("Inhibit answered no cookie");
                cookie_ = values.first().toUInt();
                // 0 marks "not inhibited"; accepting it would make the loop send Inhibit again and
                // again.
                if (cookie_ == 0) throw std::runtime_error("Inhibit answered the cookie 0");
            } else {
                QVariantList arguments;
                arguments << cookie_;
                // Cleared before the wait, so a failed UnInhibit does not leave an old cookie that
                // blocks the next Inhibit.
                cookie_ = 0;
                co_await callScreenSaver(QStringLiteral("UnInhibit"), arguments);
            }
        }
    } catch (...) {
        // Without this reset every later set() would return early after one failure.
        running_ = false;
        throw;
    }
    running_ = false;
}

}  // namespace lumaplane
