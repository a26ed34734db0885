#pragma once

// The inside of HttpServer: its connections on raw non-blocking sockets, all
// watched through one epoll descriptor (the only one the Qt event loop polls
// for them), their time limits in lists of equal-length deadlines, and the
// files its answers have open. Everything runs on the server's thread.
#include "player/foundation/http/descriptor_budget.h"
#include "player/foundation/http/http_server.h"
#include "player/foundation/http/served_file.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <sys/epoll.h>

class QSocketNotifier;
class QTimer;

namespace tavro {

class HttpConnection;
class HttpConnectionLoop;

using HttpClock = std::chrono::steady_clock;

// A connection's place in one list of deadlines.
struct DeadlineHook {
    HttpConnection* owner = nullptr;
    DeadlineHook* prev = nullptr;
    DeadlineHook* next = nullptr;
    class DeadlineList* list = nullptr;
    HttpClock::time_point at{};
    bool armed() const { return list != nullptr; }
    // Leaves its list, if it is in one.
    void disarm();
};

// Deadlines in the order of their time. They are mostly set "now plus the
// same limit", so a new one goes at the end and the first is the earliest.
class DeadlineList {
public:
    void arm(DeadlineHook& hook, HttpClock::time_point at);
    void disarm(DeadlineHook& hook);
    DeadlineHook* first() const { return first_; }

private:
    DeadlineHook* first_ = nullptr;
    DeadlineHook* last_ = nullptr;
};

// One accepted connection: reads requests one after the other and hands
// each to the server; the responder writes the answer through it.
class HttpConnection : public QObject {
public:
    // `admitted`: the connection holds a slot from the start (servers
    // without an admission check), else it is pending until a request on it
    // is admitted.
    HttpConnection(HttpServer* server, HttpConnectionLoop* loop, int fd, QHostAddress peer, quint16 peerPort,
                   bool admitted, ConnectionSlot slot);
    ~HttpConnection() override;

    const QHostAddress& peer() const { return peer_; }
    bool admitted() const { return admitted_; }
    void markAdmitted() { admitted_ = true; }
    bool tornDown() const { return tornDown_; }
    // Between requests: no answer under way, nothing of the last one still
    // to send, and nothing of the next read.
    bool idle() const { return !current_ && state_ == State::Head && buffer_.isEmpty() && queue_.empty(); }
    HttpServer* server() const { return server_; }

    // From the poller.
    void handleEvents(std::uint32_t events);
    // From the loop, on a later turn than the one that asked for it (see
    // HttpConnectionLoop::soon).
    void serviceSoon();
    void deadlinePassed(const DeadlineHook& hook);

    // The answering side, for HttpResponder.
    // Bytes waiting in this connection's own queue (the kernel took the rest).
    qint64 bytesToWrite() const { return queued_; }
    // Whether the socket takes bytes right now (nothing queued but a held
    // head, no "would block" since the last report that it can take more).
    bool writable() const { return (queue_.empty() || held_) && canWrite_ && !broken_; }
    // A send failed (reset, broken pipe): nothing more goes out, although the
    // teardown waits for the next turn of the loop.
    bool broken() const { return broken_ || tornDown_; }
    // An answer's head. When a body follows it waits for the body's first
    // bytes (one segment for both), or for the end of this turn.
    void writeHead(QByteArray head, bool bodyFollows);
    // Bytes of the answer, in order; what the socket does not take at once
    // is queued (shared, not copied).
    void write(const QByteArray& a, const QByteArray& b = {}, const QByteArray& c = {});
    // The kernel's copy of `length` bytes of file `fd` from `offset`: the
    // bytes copied, 0 at the file's end, -1 when the socket takes no more
    // now, -2 when the file cannot be copied this way, -3 when the
    // connection broke.
    qint64 sendFile(int fd, qint64 offset, qint64 length);
    // The responder waits for the socket to take more: the send time limit
    // runs.
    void waitForRoom();
    void responseFinished(bool keepAlive);
    void forceClose();
    ServedFileCache& files();

private:
    enum class State { Head, Body, Responding, Closing };

    void readMore();
    void process();
    void reject(int status);
    void closeWhenFlushed();
    // Hands the queue to the kernel as far as it takes it (MSG_MORE: more
    // follows at once).
    void flush(int flags = 0);
    void broke();
    void teardown();
    // Leaves the deadline lists and the poller and closes the descriptor.
    void release();
    void wakeWriter();
    void blockedOrProgress(bool progress);
    void armIdle(std::chrono::milliseconds limit, bool header);
    qint64 bufferCap() const;

    HttpServer* server_;
    HttpConnectionLoop* loop_;
    int fd_;
    QHostAddress peer_;
    quint16 peerPort_;
    bool admitted_;
    ConnectionSlot slot_;
    State state_ = State::Head;
    QByteArray buffer_;
    HttpRequest pending_;
    qint64 bodyLength_ = 0;
    std::shared_ptr<HttpResponder> current_;

    // Output: a head held back for its body, then what the socket refused.
    QByteArray heldHead_;
    std::deque<QByteArray> queue_;
    qsizetype queueOffset_ = 0;  // bytes of queue_.front() already sent
    qint64 queued_ = 0;
    bool held_ = false;  // the queue is a head waiting for its body

    DeadlineHook idle_;  // the head or keep-alive limit
    DeadlineHook send_;  // the send limit
    bool canRead_ = true;
    bool canWrite_ = true;
    bool peerClosed_ = false;
    bool broken_ = false;
    bool tornDown_ = false;
    bool inSoon_ = false;
    friend class HttpConnectionLoop;
};

// The connections of one server: the epoll descriptor and its notifier, the
// deadline lists and their one timer, the work put off to the end of a turn,
// and the open files.
class HttpConnectionLoop {
public:
    explicit HttpConnectionLoop(HttpServer* server);
    ~HttpConnectionLoop();
    HttpConnectionLoop(const HttpConnectionLoop&) = delete;
    HttpConnectionLoop& operator=(const HttpConnectionLoop&) = delete;

    // The epoll descriptor, made on first use. False with `error` set.
    bool ready(QString& error);
    bool watch(int fd, HttpConnection* connection);
    // Stops watching and forgets the events of `connection` not yet handled.
    void unwatch(int fd, HttpConnection* connection);

    DeadlineList& headerDeadlines() { return header_; }
    DeadlineList& keepAliveDeadlines() { return keepAlive_; }
    DeadlineList& sendDeadlines() { return send_; }
    // Puts `hook` in `list` at `limit` from now; the timer wakes for the
    // earliest deadline.
    void arm(DeadlineList& list, DeadlineHook& hook, std::chrono::milliseconds limit);

    // Runs the connection's serviceSoon() at the end of the epoll round under
    // way, or on the loop's next turn.
    void soon(HttpConnection* connection);
    void forget(HttpConnection* connection);

    ServedFileCache& files() { return files_; }

private:
    void eventsReady();
    void runSoon();
    void postSoon();
    void timerFired();
    void armTimer();

    HttpServer* server_;
    int epfd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    // The events of the round being handled (rounds may nest when a handler
    // runs a nested event loop).
    std::vector<std::pair<epoll_event*, int>> rounds_;
    std::vector<HttpConnection*> soon_;
    bool soonPosted_ = false;
    int depth_ = 0;
    DeadlineList header_;
    DeadlineList keepAlive_;
    DeadlineList send_;
    std::unique_ptr<QTimer> timer_;
    HttpClock::time_point timerAt_ = HttpClock::time_point::max();
    ServedFileCache files_;
};

}  // namespace tavro
