#pragma once

// A hostile HTTP server on threads of its own, below any HTTP library: every
// answer is a 200 with a chunked body that never ends, written as fast as
// the client takes it (or at most `bytesPerSecond`). It counts what it sent
// and the connections still open, so a test sees whether a client stops
// reading and lets the connection go.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tavro::test {

class EndlessHttpServer {
public:
    explicit EndlessHttpServer(qint64 bytesPerSecond = 0) : bytesPerSecond_(bytesPerSecond) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        accepting_ = std::thread([this] {
            for (;;) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                std::lock_guard lock(mutex_);
                clients_.push_back(fd);
                serving_.emplace_back([this, fd] { serve(fd); });
            }
        });
    }
    ~EndlessHttpServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        accepting_.join();
        {
            std::lock_guard lock(mutex_);
            // A client that still holds on would keep a send waiting.
            for (const int fd : clients_) ::shutdown(fd, SHUT_RDWR);
        }
        // Unlocked: a serving thread takes the lock to strike its client
        // off as it ends.
        for (std::thread& t : serving_) t.join();
    }
    EndlessHttpServer(const EndlessHttpServer&) = delete;
    EndlessHttpServer& operator=(const EndlessHttpServer&) = delete;

    QUrl url(const QString& path = QStringLiteral("/")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path));
    }
    // Connections the server still writes to.
    int open() const { return open_; }
    qint64 sent() const { return sent_; }

private:
    void serve(int fd) {
        ++open_;
        char head[4096];
        [[maybe_unused]] const ssize_t asked = ::recv(fd, head, sizeof head, 0);
        const QByteArray start =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
        const QByteArray piece = QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, ' ') + "\r\n";
        const auto began = std::chrono::steady_clock::now();
        qint64 here = 0;
        bool ok = ::send(fd, start.constData(), size_t(start.size()), MSG_NOSIGNAL) > 0;
        while (ok && !stopping_) {
            if (bytesPerSecond_ > 0) {
                const auto due = began + std::chrono::microseconds(here * 1'000'000 / bytesPerSecond_);
                std::this_thread::sleep_until(due);
            }
            const ssize_t n = ::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL);
            ok = n == piece.size();
            if (n > 0) {
                sent_ += n;
                here += n;
            }
        }
        {
            std::lock_guard lock(mutex_);
            std::erase(clients_, fd);
        }
        ::close(fd);
        --open_;
    }

    qint64 bytesPerSecond_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread accepting_;
    std::mutex mutex_;
    std::vector<std::thread> serving_;
    std::vector<int> clients_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> open_{0};
    std::atomic<qint64> sent_{0};
};

}  // namespace tavro::test
