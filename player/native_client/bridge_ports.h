#pragma once

// Receive ports: 64-bit ids to which the native library posts byte messages
// from any thread. The registry lives for the whole process (the library may
// post until the process ends); messages are copied when posted and handed to
// their receiver on the Qt main thread, in posting order per port.
#include "player/native_client/bridge_abi.h"

#include <QByteArray>
#include <QMutex>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>

class QObject;

namespace tavro {

class BridgePorts {
public:
    using Receiver = std::function<void(QByteArray frame)>;

    // The process-wide registry; created on first use, never destroyed.
    static BridgePorts& instance();

    // Opens a port whose messages go to `receiver` on the main thread. A
    // one-shot port accepts exactly one message and closes when it is posted.
    qint64 open(Receiver receiver, bool oneShot);
    // Closes a port: later posts fail and messages not yet delivered are
    // dropped. Closing an unknown or closed port does nothing.
    void close(qint64 port);
    bool isOpen(qint64 port) const;
    qsizetype openPorts() const;

    // Copies the message and queues it for the port's receiver. False when the
    // port is not open. Callable from any thread.
    bool post(qint64 port, const void* data, qint64 length);

    // The posting function handed to the library.
    static bool postFromLibrary(std::int64_t port, const BridgePostedMessage* message);
    // The runtime data handed to the library.
    static const BridgePortApi* portApi();

    struct Entry;

private:
    BridgePorts();

    mutable QMutex mutex_;
    std::unordered_map<qint64, std::shared_ptr<Entry>> ports_;
    std::atomic<qint64> nextId_{1};
    QObject* deliverer_;
};

}  // namespace tavro
