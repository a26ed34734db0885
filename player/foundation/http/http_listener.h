#pragma once

// The listening socket of an HttpServer. It accepts by itself, a burst at a
// time, and hands each new descriptor to its owner before any socket object
// exists, so a connection the owner refuses costs no more than its answer.
//
// Accepting is the listener's own and not QTcpServer's: a QTcpServer whose
// socket has once reported "would block" keeps that as its error for good, so
// a later accept that fails for want of descriptors reads as temporary, the
// server never pauses, and the event loop spins on the listening socket for
// as long as descriptors stay short.
#include <QHostAddress>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace tavro {

class HttpListener {
public:
    // What accepting met: an accepted descriptor (the owner's from then on,
    // non-blocking, closed on exec) with its peer, or a failure (an errno
    // value) that ends accepting until the owner resumes it (pause) or
    // closes the listener.
    using Accepted = std::function<void(int fd, const QHostAddress& peer, quint16 port)>;
    using Failed = std::function<void(int error)>;

    HttpListener(Accepted accepted, Failed failed);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Binds `address` (QHostAddress::Any listens on IPv6 and IPv4 where the
    // system has IPv6) on `port`, 0 letting the system choose, with the
    // address reusable at once after a close. False with errorString() set.
    bool listen(const QHostAddress& address, quint16 port, int backlog);
    void close();
    bool isListening() const { return fd_ >= 0; }
    QHostAddress address() const { return address_; }
    quint16 port() const { return port_; }
    QString errorString() const { return error_; }

    // Stops watching the socket for `retry` (connections wait in the
    // backlog), then accepts again; resume() ends the pause early.
    void pause(std::chrono::milliseconds retry);
    void resume();
    bool paused() const { return paused_; }

    // Whether an accept failure means "no descriptor or memory now" (worth a
    // pause), and whether it is one Linux reports for a connection that was
    // already gone or a network error pending on it (worth going on).
    static bool isResourceError(int error);
    static bool isPassingError(int error);

private:
    void acceptReady();

    Accepted accepted_;
    Failed failed_;
    int fd_ = -1;
    QHostAddress address_;
    quint16 port_ = 0;
    QString error_;
    bool paused_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> retry_;
};

}  // namespace tavro
