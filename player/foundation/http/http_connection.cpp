/*
 * Reads HTTP requests from sockets and sends their answers, driven by an epoll descriptor that the
 * Qt event loop watches. Events go from eventsReady() to handleEvents(), which notes readiness in
 * canRead_ and canWrite_; readMore() fills buffer_, process() cuts one request from it for the
 * server, and the answer leaves through queue_ or sendFile(). The events are edge-triggered, so
 * the two flags must remember what the kernel will not repeat. Work that must wait for the present
 * call to end is put off with soon(), and deadlines sit in sorted lists that share one timer.
 * teardown() takes effect once and leaves the deletion to the event loop, so code must test
 * tornDown_ after a call that may end the connection.
 */
#include "player/foundation/http/http_connection.h"

#include "player/foundation/http/http_syntax.h"

#include <QSocketNotifier>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>

namespace tavro {

namespace {

// Events taken from the kernel at once, and rounds of them before the rest
// of the event loop gets its turn.
constexpr int kRoundEvents = 256;
// With 256 events a round, one turn handles at most 2048 before timers and other Qt events run.
constexpr int kRoundsPerTurn = 8;
// Bytes asked of the socket per read. A request line and its headers fit.
constexpr qsizetype kReadPiece = 16 * 1024;
// Pieces of the queue handed to the kernel per call.
constexpr int kMaxPieces = 64;

// A write to a socket whose peer has gone must fail with EPIPE, not end the
// process (sendfile has no MSG_NOSIGNAL).
void ignoreBrokenPipes() {
    // The setting holds for the whole process, so it is changed only while SIGPIPE still has its
    // default action; a handler installed elsewhere stays.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, nullptr);
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void DeadlineHook::disarm() {
    if (list) list->disarm(*this);
}

// Keeps the list sorted by time, earliest first, so the timer need look only at first(). With
// deadlines 10, 20 and 30, a new 25 steps back over 30 and lands after 20; an equal time goes
// behind those already there.
void DeadlineList::arm(DeadlineHook& hook, HttpClock::time_point at) {
    // A hook has one pair of links, so it must leave its old list before it joins this one.
    hook.disarm();
    hook.at = at;
    hook.list = this;
    // From the end: a deadline of the usual length goes right there.
    DeadlineHook* after = last_;
    while (after && after->at > at) after = after->prev;
    hook.prev = after;
    hook.next = after ? after->next : first_;
    if (hook.next)
        hook.next->prev = &hook;
    else
        last_ = &hook;
    if (after)
        after->next = &hook;
    else
        first_ = &hook;
}

void DeadlineList::disarm(DeadlineHook& hook) {
    // A hook that is in no list, or in another one, is left alone, so disarming twice does no
    // harm.
    if (hook.list != this) return;
    if (hook.prev)
        hook.prev->next = hook.next;
    else
        first_ = hook.next;
    if (hook.next)
        hook.next->prev = hook.prev;
    else
        last_ = hook.prev;
    hook.prev = hook.next = nullptr;
    hook.list = nullptr;
}

// ---------------------------------------------------------------------------

HttpConnection::HttpConnection(HttpServer* server, HttpConnectionLoop* loop, int fd, QHostAddress peer,
                               quint16 peerPort, bool admitted, ConnectionSlot slot)
    : QObject(server),
      server_(server),
      loop_(loop),
      fd_(fd),
      peer_(std::move(peer)),
      peerPort_(peerPort),
      admitted_(admitted),
      slot_(std::move(slot)) {
    // timerFired() gets only the hook from a list and finds the connection through owner.
    idle_.owner = this;
    send_.owner = this;
    // Answers go out as they are written: their heads are held back for
    // their bodies here, not by the kernel.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The first request has to be complete within this limit: process() disarms it once head and
    // body are there, and bytes that arrive do not move it.
    armIdle(server_->limits().headerTimeout, true);
}

HttpConnection::~HttpConnection() {
    if (current_) current_->detach();
    // Torn down by then (the server's shutdown tears down every connection
    // before its loop goes), but for one the loop could not watch as it was
    // accepted, which the server deletes at once.
    if (!tornDown_) release();
}

// The lists, the epoll set and the loop's queue all hold pointers into this object, so each is
// cleared here. The descriptor is closed last: once closed, its number can be given to a new
// socket, and unwatch() would then remove the wrong one.
void HttpConnection::release() {
    idle_.disarm();
    send_.disarm();
    loop_->unwatch(fd_, this);
    loop_->forget(this);
    ::close(fd_);
    fd_ = -1;
}

// The most that buffer_ may hold: the largest line, headers and body together, with some room
// over. A negative body limit counts as zero here.
qint64 HttpConnection::bufferCap() const {
    const auto& l = server_->limits();
    return l.maxRequestLineBytes + l.maxHeaderBytes + std::max<qint64>(l.maxBodyBytes, 0) + 4096;
}

ServedFileCache& HttpConnection::files() {
    return loop_->files();
}

// Each list gets deadlines of one length only, which is what lets DeadlineList::arm() usually
// insert at the end without a walk.
void HttpConnection::armIdle(std::chrono::milliseconds limit, bool header) {
    loop_->arm(header ? loop_->headerDeadlines() : loop_->keepAliveDeadlines(), idle_, limit);
}

// timerFired() has already disarmed the hook, and its address tells which of the two deadlines ran
// out.
void HttpConnection::deadlinePassed(const DeadlineHook& hook) {
    if (tornDown_) return;
    if (&hook == &idle_) {
        if (state_ == State::Head || state_ == State::Body) {
            // A silent keep-alive connection simply ends; a request that
            // stalls half-way gets 408.
            if (buffer_.isEmpty() && state_ == State::Head)
                forceClose();
            else
                reject(408);
        }
        return;
    }
    // A reader that stopped reading holds its queue and its handler forever
    // otherwise.
    qInfo().noquote() << QStringLiteral("[HttpServer] Cut off %1: no byte taken for %2 s")
                             .arg(peer_.toString())
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(server_->limits().sendTimeout)
                                      .count());
    forceClose();
}

void HttpConnection::handleEvents(std::uint32_t events) {
    if (tornDown_) return;
    if (events & (EPOLLERR | EPOLLHUP)) {
        // Reset by the peer, or shut both ways: nothing more goes through.
        teardown();
        return;
    }
    // Writing comes before reading. Even with an empty queue flush() matters here, as it wakes a
    // writer that sendFile() turned away with -1.
    if (events & EPOLLOUT) {
        canWrite_ = true;
        flush();
        if (tornDown_) return;
    }
    if (events & (EPOLLIN | EPOLLRDHUP)) {
        canRead_ = true;
        // From now on a short read no longer stops readMore(): it has to go on until recv()
        // returns 0, since no further event may announce the end.
        if (events & EPOLLRDHUP) peerClosed_ = true;
        readMore();
    }
}

void HttpConnection::serviceSoon() {
    // Cleared first, so that the work below can ask for another turn through soon().
    inSoon_ = false;
    if (tornDown_) return;
    if (broken_) {
        teardown();
        return;
    }
    if (!queue_.empty()) flush();
    if (tornDown_) return;
    // Called even if canRead_ is false, because buffer_ may already hold the next request.
    if (state_ == State::Head || state_ == State::Body) readMore();
}

// Reads until the socket has no more or buffer_ is full, then lets process() look at the bytes.
// While an answer is under way the bytes just collect in buffer_.
void HttpConnection::readMore() {
    bool ended = false;
    while (canRead_ && !tornDown_ && !broken_) {
        const qint64 room = bufferCap() - buffer_.size();
        // canRead_ stays true here: the socket may still hold bytes that no new event will report,
        // and responseFinished() goes by this flag to come back for them.
        if (room <= 0) break;
        const qsizetype piece = qsizetype(std::min<qint64>(room, kReadPiece));
        const qsizetype had = buffer_.size();
        // Grown by the whole piece so recv() can write straight into it, then cut to what came:
        // with 100 bytes held and 300 read, it ends at 400.
        buffer_.resize(had + piece);
        const ssize_t n = ::recv(fd_, buffer_.data() + had, size_t(piece), 0);
        if (n > 0) {
            buffer_.resize(had + n);
            // A short read took all there was: more comes with a new event.
            if (n < piece && !peerClosed_) canRead_ = false;
            continue;
        }
        buffer_.resize(had);
        if (n == 0) {
            ended = true;
            canRead_ = false;
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            canRead_ = false;
            break;
        }
        teardown();
        return;
    }
    if (state_ == State::Head || state_ == State::Body) process();
    // The client closed its side: what it sent has been handled, and the
    // connection ends as a closed socket does.
    if (ended) teardown();
}

// Takes at most one request per call and returns whenever bytes are missing; the next call starts
// again from state_ and buffer_. Bytes behind the request stay for the next one.
void HttpConnection::process() {
    while (!tornDown_) {
        if (state_ == State::Head) {
            // Empty lines before a request line are allowed.
            qsizetype skip = 0;
            while (skip < buffer_.size() && (buffer_[skip] == '\r' || buffer_[skip] == '\n')) ++skip;
            if (skip) buffer_.remove(0, skip);
            if (buffer_.isEmpty()) return;
            const auto& limits = server_->limits();
            const qsizetype lineEnd = buffer_.indexOf('\n');
            // A line is too long whether its end was found too far on or has not come within the
            // limit, so a client cannot fill the buffer with an endless line.
            if ((lineEnd < 0 && buffer_.size() > limits.maxRequestLineBytes) ||
                lineEnd > limits.maxRequestLineBytes) {
                reject(414);
                return;
            }
            if (lineEnd < 0) return;
            // The head ends with an empty line.
            qsizetype headEnd = -1;
            qsizetype bodyStart = -1;
            // Looks for a line feed followed by an empty line, ended by LF or CRLF. In "GET /
            // HTTP/1.1\r\nHost: a\r\n\r\n" lineEnd is 15; the feed at 24 is followed by CRLF, so
            // headEnd is 24 and bodyStart 27. The scan starts at lineEnd itself, so a request
            // without headers is found too.
            for (qsizetype pos = lineEnd; pos >= 0 && pos < buffer_.size(); pos = buffer_.indexOf('\n', pos + 1)) {
                const qsizetype next = pos + 1;
                if (next < buffer_.size() && buffer_[next] == '\n') {
                    headEnd = pos;
                    bodyStart = next + 1;
                    break;
                }
                if (next + 1 < buffer_.size() && buffer_[next] == '\r' && buffer_[next + 1] == '\n') {
                    headEnd = pos;
                    bodyStart = next + 2;
                    break;
                }
                if (pos - lineEnd > limits.maxHeaderBytes) break;
            }
            if (headEnd < 0) {
                // Without an end in sight the head may still be arriving; it is refused only once
                // more has come than the limit allows, with 2 bytes to spare.
                if (buffer_.size() - lineEnd > limits.maxHeaderBytes + 2) reject(431);
                return;
            }
            if (headEnd - lineEnd > limits.maxHeaderBytes) {
                reject(431);
                return;
            }
            pending_ = HttpRequest{};
            const int status =
                parseHttpRequestHead(QByteArrayView(buffer_).first(headEnd), limits, pending_, bodyLength_);
            // Removed only after parsing, since the parser was given a view into buffer_.
            buffer_.remove(0, bodyStart);
            if (status) {
                reject(status);
                return;
            }
            // Asked only now because the server is given the parsed head along with the
            // connection.
            if (!admitted_ && server_->admit(this, pending_) == HttpServer::Admission::full) {
                reject(503);
                return;
            }
            state_ = State::Body;
            // The client is told to go on only if it asked, speaks at least minor version 1, and
            // part of its body is still missing.
            if (bodyLength_ > 0 && buffer_.size() < bodyLength_ &&
                http_syntax::headerHasToken(pending_.headers, "Expect", "100-continue") && pending_.minorVersion >= 1)
                write(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
        }
        if (state_ == State::Body) {
            // The cap on what is read leaves room for the largest body.
            if (buffer_.size() < bodyLength_) return;
            if (bodyLength_ > 0) {
                // Only bodyLength_ bytes are taken: with 500 bytes buffered and a length of 300,
                // the other 200 begin the next request.
                pending_.body = buffer_.left(bodyLength_);
                buffer_.remove(0, bodyLength_);
            }
            pending_.peerAddress = peer_;
            pending_.peerPort = peerPort_;
            // State, deadline and current_ must be settled before dispatch(): a handler that
            // answers at once reaches responseFinished(), which sets the state back to Head, arms
            // idle_ again and resets current_. Anything set after the call would overwrite that.
            state_ = State::Responding;
            idle_.disarm();
            current_ = HttpResponder::make(this, std::move(pending_));
            pending_ = HttpRequest{};
            server_->dispatch(current_);
            return;
        }
        return;
    }
}

void HttpConnection::reject(int status) {
    if (tornDown_) return;
    // Set before the write, so that the flush() inside it tears the connection down as soon as the
    // last byte is out. If the socket is full, a later EPOLLOUT finishes the job.
    state_ = State::Closing;
    idle_.disarm();
    qInfo().noquote() << QStringLiteral("[HttpServer] Refused a request from %1 with %2")
                             .arg(peer_.toString())
                             .arg(status);
    write("HTTP/1.1 " + QByteArray::number(status) + ' ' + HttpResponder::reasonPhrase(status) +
          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    buffer_.clear();
    closeWhenFlushed();
}

// Ends the connection after the queued bytes have gone. What the socket does not take now stays
// queued, and flush() tears down when it empties the queue in the Closing state.
void HttpConnection::closeWhenFlushed() {
    state_ = State::Closing;
    idle_.disarm();
    if (queue_.empty() || broken_) {
        teardown();
        return;
    }
    flush();
    if (!tornDown_ && queue_.empty()) teardown();
}

void HttpConnection::responseFinished(bool keepAlive) {
    current_.reset();
    if (tornDown_) return;
    if (!keepAlive) {
        closeWhenFlushed();
        return;
    }
    // A head still held back has no body coming any more.
    if (!queue_.empty()) flush();
    if (tornDown_) return;
    state_ = State::Head;
    // Bytes already in the buffer belong to a request that has begun, so the header limit applies;
    // otherwise the connection is idle and gets the keep-alive limit.
    armIdle(buffer_.isEmpty() ? server_->limits().keepAliveTimeout : server_->limits().headerTimeout,
            !buffer_.isEmpty());
    // The next request (maybe already read) is taken on a later turn, not
    // from inside the handler that just finished.
    if (!buffer_.isEmpty() || canRead_) loop_->soon(this);
}

// Holding the head lets it share a call with the body: a head of 200 bytes and a first piece of
// 1000 leave as one sendmsg() of 1200. With bytes already waiting or a full socket there is
// nothing to gain, and the head takes the usual way.
void HttpConnection::writeHead(QByteArray head, bool bodyFollows) {
    if (tornDown_ || broken_) return;
    if (bodyFollows && queue_.empty() && canWrite_) {
        // Held for the body's first bytes; sent at the end of this turn at
        // the latest.
        queued_ += head.size();
        queue_.push_back(std::move(head));
        held_ = true;
        loop_->soon(this);
        return;
    }
    write(head);
}

void HttpConnection::write(const QByteArray& a, const QByteArray& b, const QByteArray& c) {
    if (tornDown_ || broken_) return;
    for (const QByteArray* part : {&a, &b, &c}) {
        // An empty part must stay out of the queue: flush() drops entries only while it has sent
        // bytes to account for, so one at the end would remain and the queue would never count as
        // empty.
        if (part->isEmpty()) continue;
        queued_ += part->size();
        queue_.push_back(*part);
    }
    flush();
}

// Sends from the queue until it is empty or the socket is full, then settles the send deadline, a
// pending close and the waiting writer, in that order. It may tear the connection down, so callers
// check tornDown_.
void HttpConnection::flush(int flags) {
    if (tornDown_ || broken_) return;
    held_ = false;
    bool progress = false;
    while (!queue_.empty() && canWrite_) {
        iovec pieces[kMaxPieces];
        int count = 0;
        for (auto it = queue_.begin(); it != queue_.end() && count < kMaxPieces; ++it, ++count) {
            // Only the front entry can be partly sent, so the offset applies to it alone.
            const qsizetype skip = count == 0 ? queueOffset_ : 0;
            pieces[count].iov_base = const_cast<char*>(it->constData()) + skip;
            pieces[count].iov_len = size_t(it->size() - skip);
        }
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = size_t(count);
        ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL | flags);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                canWrite_ = false;
                break;
            }
            broke();
            return;
        }
        progress = progress || sent > 0;
        queued_ -= sent;
        // Takes the sent bytes off the front. With entries of 200 and 1000 bytes and 700 sent, the
        // first is dropped and queueOffset_ becomes 500, leaving 500 to send.
        while (sent > 0) {
            const qsizetype left = queue_.front().size() - queueOffset_;
            if (sent >= left) {
                sent -= left;
                queue_.pop_front();
                queueOffset_ = 0;
            } else {
                queueOffset_ += sent;
                sent = 0;
            }
        }
        // A short write: the kernel's buffer is full.
        if (!queue_.empty() && count < kMaxPieces) canWrite_ = false;
    }
    blockedOrProgress(progress);
    if (state_ == State::Closing && queue_.empty()) {
        teardown();
        return;
    }
    if (progress || queue_.empty()) wakeWriter();
}

// Returns the bytes sent, which may be fewer than length, or a negative code: -1 to wait for room,
// -2 if this descriptor cannot be sent with sendfile(), -3 if the connection is finished. The
// caller's offset is not moved; it has to add the result itself.
qint64 HttpConnection::sendFile(int fd, qint64 offset, qint64 length) {
    if (tornDown_ || broken_) return -3;
    if (held_ && canWrite_) {
        // The held head goes first, in the same segment as the file's bytes.
        flush(MSG_MORE);
        if (broken_ || tornDown_) return -3;
    }
    // File bytes go straight to the socket, so they would overtake whatever is still queued.
    if (!queue_.empty()) return -1;
    if (!canWrite_) return -1;
    for (;;) {
        off_t from = off_t(offset);
        const ssize_t n = ::sendfile(fd_, fd, &from, size_t(length));
        if (n >= 0) {
            if (n > 0) send_.disarm();
            return n;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            canWrite_ = false;
            return -1;
        }
        // The connection is still usable after this and nothing was sent, so the same bytes can go
        // out another way.
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return -2;
        broke();
        return -3;
    }
}

// Needed for file bytes, which never enter queue_: flush() arms the send deadline only while
// something is queued. A deadline already running is not put off.
void HttpConnection::waitForRoom() {
    // The client has to take some of what waits within the send limit.
    if (!send_.armed()) loop_->arm(loop_->sendDeadlines(), send_, server_->limits().sendTimeout);
}

void HttpConnection::blockedOrProgress(bool progress) {
    if (queue_.empty()) {
        send_.disarm();
        return;
    }
    // Only bytes taken by the client extend the deadline. With a limit of 30 s and a block at 0 s,
    // a further write at 20 s that moves nothing leaves it at 30; one that gets bytes through
    // moves it to 50.
    if (send_.armed() && !progress) return;
    loop_->arm(loop_->sendDeadlines(), send_, server_->limits().sendTimeout);
}

void HttpConnection::wakeWriter() {
    if (current_) current_->wake();
}

void HttpConnection::broke() {
    // Torn down on the next turn: the writer learns it from there, as from
    // any other end of the connection.
    broken_ = true;
    canWrite_ = false;
    queue_.clear();
    queueOffset_ = 0;
    queued_ = 0;
    loop_->soon(this);
}

// Drops whatever is still queued, unlike closeWhenFlushed().
void HttpConnection::forceClose() {
    teardown();
}

void HttpConnection::teardown() {
    if (tornDown_) return;
    // Set before the calls below, so that one that leads back here returns at once, and reads or
    // writes tried meanwhile do nothing.
    tornDown_ = true;
    release();
    queue_.clear();
    queueOffset_ = 0;
    queued_ = 0;
    if (current_) {
        current_->detach();
        current_.reset();
    }
    slot_.release();
    server_->connectionClosed(this);
    // Not deleted directly: teardown() is often reached from deep inside flush(), readMore() or
    // process(), whose callers still read members such as tornDown_ on the way out.
    deleteLater();
}

// ---------------------------------------------------------------------------

HttpConnectionLoop::HttpConnectionLoop(HttpServer* server) : server_(server), timer_(std::make_unique<QTimer>()) {
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { timerFired(); });
}

HttpConnectionLoop::~HttpConnectionLoop() {
    // The notifier must stop watching the descriptor before it is closed.
    if (notifier_) notifier_->setEnabled(false);
    if (epfd_ >= 0) ::close(epfd_);
}

// Can be called again: once the descriptor exists it returns true, and after a failed create epfd_
// is still negative, so the next call tries anew.
bool HttpConnectionLoop::ready(QString& error) {
    if (epfd_ >= 0) return true;
    epfd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epfd_ < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ignoreBrokenPipes();
    // An epoll descriptor is itself readable while events wait in it, so one notifier serves every
    // watched socket.
    notifier_ = std::make_unique<QSocketNotifier>(qintptr(epfd_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { eventsReady(); });
    return true;
}

bool HttpConnectionLoop::watch(int fd, HttpConnection* connection) {
    epoll_event event{};
    // Edge-triggered, so EPOLLOUT can stay registered for good; otherwise each idle socket with
    // room to write would wake the loop again and again.
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.ptr = connection;
    return ::epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void HttpConnectionLoop::unwatch(int fd, HttpConnection* connection) {
    if (epfd_ >= 0 && fd >= 0) ::epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
    // A handler may end a connection whose event waits further on in the same batch. Those entries
    // are set to null, and eventsReady() passes over them. rounds_ holds more than one batch if
    // eventsReady() is entered again from a handler.
    for (const auto& [events, count] : rounds_)
        for (int i = 0; i < count; ++i)
            if (events[i].data.ptr == connection) events[i].data.ptr = nullptr;
}

void HttpConnectionLoop::eventsReady() {
    epoll_event events[kRoundEvents];
    // While depth_ is above zero soon() posts nothing, because runSoon() follows each round
    // anyway.
    ++depth_;
    for (int round = 0; round < kRoundsPerTurn; ++round) {
        const int count = ::epoll_wait(epfd_, events, kRoundEvents, 0);
        if (count <= 0) break;
        rounds_.emplace_back(events, count);
        for (int i = 0; i < count; ++i)
            if (auto* connection = static_cast<HttpConnection*>(events[i].data.ptr))
                connection->handleEvents(events[i].events);
        rounds_.pop_back();
        runSoon();
        // A batch that is not full means nothing more was ready. After eight full ones the
        // remaining events keep the descriptor readable, and the notifier fires again.
        if (count < kRoundEvents) break;
    }
    --depth_;
    if (!soon_.empty()) postSoon();
}

void HttpConnectionLoop::soon(HttpConnection* connection) {
    // A connection stands in the queue at most once, however often it asks before its turn.
    if (connection->inSoon_) return;
    connection->inSoon_ = true;
    soon_.push_back(connection);
    if (depth_ == 0) postSoon();
}

void HttpConnectionLoop::postSoon() {
    if (soonPosted_) return;
    soonPosted_ = true;
    // With server_ as context, Qt drops the call if the server is destroyed before it runs.
    QMetaObject::invokeMethod(
        server_,
        [this] {
            // Cleared before the run, so that requests made during it can be posted again below.
            soonPosted_ = false;
            ++depth_;
            runSoon();
            --depth_;
            if (!soon_.empty()) postSoon();
        },
        Qt::QueuedConnection);
}

void HttpConnectionLoop::forget(HttpConnection* connection) {
    if (!connection->inSoon_) return;
    connection->inSoon_ = false;
    // Set to null rather than erased; runSoon() skips such entries. A batch that runSoon() has
    // already taken is not searched, but serviceSoon() returns at once for a torn-down connection.
    for (auto& c : soon_)
        if (c == connection) c = nullptr;
}

void HttpConnectionLoop::runSoon() {
    // Those asked for during this run wait for the next one.
    std::vector<HttpConnection*> now;
    now.swap(soon_);
    for (HttpConnection* connection : now)
        if (connection) connection->serviceSoon();
}

void HttpConnectionLoop::arm(DeadlineList& list, DeadlineHook& hook, std::chrono::milliseconds limit) {
    const auto at = HttpClock::now() + limit;
    list.arm(hook, at);
    // The timer is touched only for an earlier deadline. If the one it was set for has been
    // disarmed, it fires with nothing due and timerFired() sets it for the next, which is cheaper
    // than a restart at every disarm.
    if (at < timerAt_) armTimer();
}

void HttpConnectionLoop::armTimer() {
    HttpClock::time_point earliest = HttpClock::time_point::max();
    for (DeadlineList* list : {&header_, &keepAlive_, &send_})
        if (const DeadlineHook* first = list->first(); first && first->at < earliest) earliest = first->at;
    timerAt_ = earliest;
    if (earliest == HttpClock::time_point::max()) {
        timer_->stop();
        return;
    }
    // Rounded up: 2.3 ms becomes 3, since firing after 2 would find the deadline still ahead. One
    // already past gives a negative wait, raised to 0 to fire at once.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest - HttpClock::now());
    timer_->start(std::max(wait, std::chrono::milliseconds(0)));
}

void HttpConnectionLoop::timerFired() {
    const auto now = HttpClock::now();
    for (DeadlineList* list : {&header_, &keepAlive_, &send_}) {
        // first() is read afresh each time, as the call below may remove other hooks or arm new
        // ones. The time is taken once, so a hook armed meanwhile with a positive limit lies
        // beyond it and does not prolong the loop.
        while (DeadlineHook* first = list->first()) {
            if (first->at > now) break;
            // Taken out before the call: the loop would otherwise meet the same hook again, and
            // the connection is free to arm it anew.
            list->disarm(*first);
            first->owner->deadlinePassed(*first);
        }
    }
    // The timer is single-shot, so it has to be set again here even if nothing was due.
    armTimer();
}

}  // namespace tavro
