/*
 * Queues calls on the application object, which must exist, so they run in its thread; coroutine
 * handles take the same route.
 */
#include "player/foundation/async/next_turn.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tavro {

void runOnNextTurn(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void resumeLater(std::coroutine_handle<> handle) {
    runOnNextTurn([handle] { handle.resume(); });
}

}  // namespace tavro
