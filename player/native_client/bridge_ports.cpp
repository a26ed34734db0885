/*
 * Takes byte messages posted on any thread and hands them to receivers run by Qt's event loop.
 * post() copies the bytes, finds the port under the mutex and queues an event for the deliverer,
 * whose customEvent() calls the receiver. A queued event shares ownership of its entry, so it can
 * outlive the port's place in the map. A port leaves the map in two ways: close() also sets the
 * closed flag, which drops queued messages, while a one-shot post leaves the flag unset so that
 * its message still arrives.
 */
#include "player/native_client/bridge_ports.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

namespace tavro {

struct BridgePorts::Entry {
    Receiver receiver;
    bool oneShot = false;
    // Set by close(): messages still queued for the port are dropped.
    std::atomic<bool> closed{false};
};

namespace {

class PortMessageEvent : public QEvent {
public:
    static QEvent::Type eventType() {
        // Registered once; the static's initialisation is thread-safe, which matters because
        // posting threads call this too.
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    PortMessageEvent(std::shared_ptr<BridgePorts::Entry> entry, QByteArray frame)
        : QEvent(eventType()), entry(std::move(entry)), frame(std::move(frame)) {}
    std::shared_ptr<BridgePorts::Entry> entry;
    QByteArray frame;
};

// Lives on the main thread and hands queued messages to their receivers.
class Deliverer : public QObject {
protected:
    void customEvent(QEvent* event) override {
        if (event->type() != PortMessageEvent::eventType()) return;
        auto* message = static_cast<PortMessageEvent*>(event);
        if (message->entry->closed.load(std::memory_order_acquire)) return;
        // The receiver may close its own port; keep the entry alive meanwhile.
        std::shared_ptr<BridgePorts::Entry> entry = std::move(message->entry);
        entry->receiver(std::move(message->frame));
    }
};

}  // namespace

BridgePorts::BridgePorts() : deliverer_(new Deliverer) {
    // A QObject can only be moved from the thread it lives in, which holds here because it was
    // just created.
    if (auto* app = QCoreApplication::instance()) deliverer_->moveToThread(app->thread());
}

BridgePorts& BridgePorts::instance() {
    // Never destroyed: the library may post from its threads until exit.
    static BridgePorts* registry = new BridgePorts;
    return *registry;
}

qint64 BridgePorts::open(Receiver receiver, bool oneShot) {
    auto entry = std::make_shared<Entry>();
    entry->receiver = std::move(receiver);
    entry->oneShot = oneShot;
    // Ids count up from 1 and are not reused, so a late post to a closed port cannot reach a newer
    // one.
    const qint64 id = nextId_.fetch_add(1);
    QMutexLocker lock(&mutex_);
    ports_.emplace(id, std::move(entry));
    return id;
}

void BridgePorts::close(qint64 port) {
    QMutexLocker lock(&mutex_);
    auto it = ports_.find(port);
    if (it == ports_.end()) return;
    it->second->closed.store(true, std::memory_order_release);
    ports_.erase(it);
}

bool BridgePorts::isOpen(qint64 port) const {
    QMutexLocker lock(&mutex_);
    return ports_.count(port) != 0;
}

qsizetype BridgePorts::openPorts() const {
    QMutexLocker lock(&mutex_);
    return qsizetype(ports_.size());
}

bool BridgePorts::post(qint64 port, const void* data, qint64 length) {
    if (length < 0 || (length > 0 && !data)) return false;
    // Copied before the lock is taken, so a large message does not hold up other posters.
    QByteArray copy(static_cast<const char*>(data), qsizetype(length));
    QMutexLocker lock(&mutex_);
    auto it = ports_.find(port);
    if (it == ports_.end()) return false;
    std::shared_ptr<Entry> entry = it->second;
    if (entry->oneShot) ports_.erase(it);
    // Posting under the lock keeps the order in which posts were accepted.
    QCoreApplication::postEvent(deliverer_, new PortMessageEvent(std::move(entry), std::move(copy)));
    return true;
}

bool BridgePorts::postFromLibrary(std::int64_t port, const BridgePostedMessage* message) {
    if (!message) return false;
    return instance().post(port, message->bytes, message->length);
}

const BridgePortApi* BridgePorts::portApi() {
    static const BridgePortApi api{sizeof(BridgePortApi), kBridgePortApiVersion, &BridgePorts::postFromLibrary};
    return &api;
}

}  // namespace tavro
