#pragma once

// Clients below any HTTP library, for tests that speak to a listener byte by
// byte or flood it. Connections may come from any 127.0.0.0/8 address, which
// the listener takes for another host.
#include "tests/support/run_task.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tavro::test {

// A socket on the event loop that sends raw bytes and collects everything the
// server answers.
class RawClient {
public:
    // `from`: the local address to connect from.
    explicit RawClient(quint16 port, const QHostAddress& from = {}) {
        using namespace std::chrono_literals;
        QObject::connect(&socket_, &QTcpSocket::connected, [this] { connected_ = true; });
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { received_ += socket_.readAll(); });
        QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { closed_ = true; });
        if (!from.isNull()) socket_.bind(from);
        socket_.connectToHost(QHostAddress::LocalHost, port);
        // A server that answers and closes at once may end the connection
        // before this loop looks at its state.
        spinUntil([&] { return connected_ || closed_; }, 5s);
    }
    ~RawClient() { QObject::disconnect(&socket_, nullptr, nullptr, nullptr); }
    void send(const QByteArray& bytes) { socket_.write(bytes); }
    // Everything until the server closes the connection.
    QByteArray untilClosed() {
        using namespace std::chrono_literals;
        spinUntil([&] { return closed_; }, 10s);
        return received_;
    }
    QByteArray until(const QByteArray& marker, int occurrences = 1) {
        using namespace std::chrono_literals;
        spinUntil([&] { return received_.count(marker) >= occurrences || closed_; }, 10s);
        return received_;
    }
    bool closed() const { return closed_; }
    QTcpSocket& socket() { return socket_; }

private:
    QTcpSocket socket_;
    QByteArray received_;
    bool connected_ = false;
    bool closed_ = false;
};

// Plain connections held open from one loopback address, each optionally
// sending `request` once connected and then reading nothing. The kernel
// completes a connection before the server accepts it, so connecting does
// not wait for the event loop.
class HeldConnections {
public:
    // A `receiveBuffer` above 0 is set on each before it connects.
    HeldConnections(quint16 port, const char* from, int count, const QByteArray& request = {}, int receiveBuffer = 0) {
        for (int i = 0; i < count; ++i) {
            const int fd = connectFrom(port, from, receiveBuffer);
            if (fd < 0) break;
            if (!request.isEmpty()) ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
            fds_.push_back(fd);
        }
    }
    // A blocking connection to 127.0.0.1:`port` from `from`; -1 on failure.
    // A `receiveBuffer` above 0 is set before connecting.
    static int connectFrom(quint16 port, const char* from, int receiveBuffer = 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    ~HeldConnections() {
        for (int fd : fds_) ::close(fd);
    }
    HeldConnections(const HeldConnections&) = delete;
    HeldConnections& operator=(const HeldConnections&) = delete;

    int made() const { return int(fds_.size()); }
    // Connections the server has ended (what it sent before is read and
    // dropped).
    int endedByServer() const {
        int ended = 0;
        for (int fd : fds_) {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) continue;
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) ++ended;
                break;
            }
        }
        return ended;
    }

private:
    std::vector<int> fds_;
};

// Connections held by a child process, so that they do not count against
// this process's descriptors: `perPort` to each of `ports` from each address
// of `from` (another 127.0.0.0/8 address is another host to the listener),
// each sending `request` once made (none: idle). The child reads what the server sends, counts the connections the
// server has ended and reports the count; it closes everything and ends when
// this object goes. Only system calls run in the child.
class ForkedConnections {
public:
    ForkedConnections(const std::vector<quint16>& ports, int perPort,
                      const std::vector<std::string>& from = {"127.0.0.2"}, const QByteArray& request = {}) {
        int report[2];
        int control[2];
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(control, O_CLOEXEC) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(report[0]);
            ::close(control[1]);
            runChild(ports, perPort, from, request, report[1], control[0]);
        }
        ::close(report[1]);
        ::close(control[0]);
        report_ = report[0];
        control_ = control[1];
        ::fcntl(report_, F_SETFL, O_NONBLOCK);
    }
    ~ForkedConnections() {
        if (control_ >= 0) ::close(control_);
        if (report_ >= 0) ::close(report_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    ForkedConnections(const ForkedConnections&) = delete;
    ForkedConnections& operator=(const ForkedConnections&) = delete;

    // Whether every connection was made, how many the server has ended by
    // the child's latest report (-1 before its first), and how many of those
    // it had answered with a 200 first.
    bool allMade() { return poll().made == 1; }
    int endedByServer() { return poll().ended; }
    int answeredOk() { return poll().ok; }

private:
    struct Report {
        int made = 0;  // 1 once all are made, -1 when one failed
        int ended = -1;
        int ok = 0;
    };

    Report poll() {
        Report latest;
        while (::read(report_, &latest, sizeof latest) == ssize_t(sizeof latest)) last_ = latest;
        return last_;
    }

    [[noreturn]] static void runChild(const std::vector<quint16>& ports, int perPort,
                                      const std::vector<std::string>& from, const QByteArray& request, int report,
                                      int control) {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // What the parent holds (its listeners, its connections) stays the
        // parent's alone: a copy here would keep them open.
        for (int fd = 3; fd < int(std::min<rlim_t>(limit.rlim_cur, 65536)); ++fd)
            if (fd != report && fd != control) ::close(fd);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        std::vector<pollfd> fds;
        Report state;
        state.made = 1;
        for (const std::string& address : from)
            for (quint16 port : ports)
                for (int i = 0; i < perPort && state.made == 1; ++i) {
                    const int fd = HeldConnections::connectFrom(port, address.c_str());
                    if (fd < 0) {
                        state.made = -1;
                        break;
                    }
                    if (!request.isEmpty()) ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
                    fds.push_back(pollfd{fd, POLLIN, 0});
                }
        // Whether each has had its first bytes, and whether they said 200.
        std::vector<char> answered(fds.size(), 0);
        std::vector<int> ok(fds.size(), 0);
        fds.push_back(pollfd{control, POLLIN, 0});
        state.ended = 0;
        ::write(report, &state, sizeof state);
        for (;;) {
            if (::poll(fds.data(), nfds_t(fds.size()), 1000) < 0 && errno != EINTR) break;
            if (fds.back().revents) break;  // the parent is done
            const Report before = state;
            for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
                if (fds[i].fd < 0 || !fds[i].revents) continue;
                char buffer[4096];
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0 && !answered[i]) {
                    answered[i] = 1;
                    if (n >= 12 && std::memcmp(buffer + 9, "200", 3) == 0) ok[i] = 1;
                }
                if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
                ::close(fds[i].fd);
                fds[i].fd = -1;
                ++state.ended;
                state.ok += ok[i];
            }
            if (state.ended != before.ended) ::write(report, &state, sizeof state);
        }
        ::_exit(0);
    }

    pid_t child_ = -1;
    int report_ = -1;
    int control_ = -1;
    Report last_;
};

}  // namespace tavro::test
