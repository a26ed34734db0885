#pragma once

// Loopback HTTP server that streams SMB files by token: GET and HEAD with
// one byte range, on 127.0.0.1 only. Each registered file gets a fresh
// 128-bit token; the opened SMB file is kept for later requests of the same
// token and released after a minute without use.
#include "player/corelib/tavro_smb/client.h"
#include "player/corelib/tavro_smb/records.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro_p2p::smb {

namespace stream_detail {
struct Shared;
struct Listener;
struct HealLock;
}  // namespace stream_detail

enum class HealOutcome { healthy, rebound_same_port, rebound_new_port };

struct HealResult {
    std::optional<HealOutcome> outcome;
    std::string error;  // the I/O error when neither bind worked
};

// Timing and limits of the stream server.
struct StreamTiming {
    std::chrono::steady_clock::duration sweep_period;
    std::chrono::steady_clock::duration file_idle;
    std::chrono::steady_clock::duration token_idle;
    // A request must arrive whole within this time (else 408), and a
    // connection waiting for its next request is closed after the idle
    // limit; connections beyond the cap (at most a quarter of the process's
    // descriptor limit) are answered 503 and closed.
    std::chrono::steady_clock::duration header_timeout = std::chrono::seconds(30);
    std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(60);
    // A body whose reader takes no byte for this long is cut off.
    std::chrono::steady_clock::duration send_timeout = std::chrono::seconds(60);
    std::size_t max_connections = 1024;
};

class StreamServer {
public:
    using Timing = StreamTiming;
    // 30 s sweeps, files released after 60 s idle, tokens after 12 h; the
    // connection limits of App's HTTP server.
    static constexpr Timing kDefaultTiming{std::chrono::seconds(30), std::chrono::seconds(60),
                                           std::chrono::hours(12)};

    // Binds 127.0.0.1 on a port the system picks and starts serving.
    static std::shared_ptr<StreamServer> start(std::shared_ptr<SmbClient> client, boost::asio::any_io_executor io,
                                               boost::asio::any_io_executor blocking,
                                               boost::system::error_code& error,
                                               Timing timing = kDefaultTiming);
    ~StreamServer();

    // Registers a file under a new token and returns its URL
    // ("http://127.0.0.1:<port>/smb/<token>"). No SMB request is made here.
    SmbResult<std::string> open(const std::string& account, const SmbTarget& target,
                                const SmbCredentials& credentials, const std::string& path);
    // Forgets every token of the account and closes the pooled sessions that
    // those tokens used. Bodies still streaming end at their next chunk.
    void close_account(const std::string& account);
    uint16_t port() const;
    // Checks that the listener answers; re-binds it (same port first) when not.
    boost::asio::awaitable<HealResult> heal();
    // Stops accepting (tests use it to break the listener).
    void stop_accepting();

    // For tests.
    std::size_t token_count() const;
    std::optional<uint32_t> active_responses(const std::string& token) const;

private:
    StreamServer() = default;
    std::shared_ptr<stream_detail::Shared> shared_;
    std::shared_ptr<stream_detail::Listener> listener_;
    std::shared_ptr<stream_detail::HealLock> heal_lock_;
};

}  // namespace tavro_p2p::smb
