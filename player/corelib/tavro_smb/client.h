#pragma once

// The SMB client: sessions pooled per server, share and credentials, the
// directory operations, file opening and ranged reads, and share listing.
//
// Every operation here blocks on the network: call them on the blocking pool
// (Runtime::blocking, `offload`). One SMB library context backs each pooled
// session. The distribution's SMB library keeps per-call scratch state in a
// process-wide stack unless it is built for threads, so every call into it
// holds one process-wide lock (`library_mutex`); hosts that do not accept a
// TCP connection are detected before the library is asked.
#include "player/corelib/tavro_smb/records.h"

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct _SMBCCTX;
struct _SMBCFILE;

namespace tavro_p2p::smb {

using Clock = std::chrono::steady_clock;

// Unsigned 64-bit FNV-1a of the password's UTF-8 bytes: the pool key never
// holds the password itself.
uint64_t password_hash(std::string_view password);

// Held by every call into the SMB library.
std::mutex& library_mutex();

struct PoolKey {
    std::string host;
    uint16_t port = 0;
    std::string share;
    std::string user;
    std::optional<std::string> domain;  // absent and empty are different keys
    uint64_t password_hash = 0;
    bool operator==(const PoolKey&) const = default;
};

struct PoolKeyHash {
    std::size_t operator()(const PoolKey& key) const;
};

PoolKey pool_key(const SmbTarget& target, const SmbCredentials& credentials);

// "[fe80::1]:445" for a bare IPv6 address, else host + ":" + port.
std::string address_text(std::string_view host, uint16_t port);

// One signed-in SMB library context. Calls into the library go through
// `call`, which holds the context's call lock and captures errno.
class Session {
public:
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // "smb://<address>/<share>/<path>" with every component percent-encoded.
    std::string url(std::string_view share, std::string_view relative_path) const;
    std::string server_url() const;

    // Runs f(context) under the library lock; returns its result and errno.
    template <typename F>
    auto call(F&& f) {
        std::lock_guard lock(library_mutex());
        errno = 0;
        auto result = f(context_);
        return std::pair{result, errno};
    }

private:
    friend SmbResult<std::unique_ptr<Session>> connect(const std::string& host, uint16_t port,
                                                       const SmbCredentials& credentials);
    Session(std::string host, uint16_t port, SmbCredentials credentials);
    static void authenticate(::_SMBCCTX* context, const char* server, const char* share, char* workgroup,
                             int workgroup_length, char* user, int user_length, char* password,
                             int password_length);

    ::_SMBCCTX* context_ = nullptr;
    std::string host_;
    uint16_t port_;
    SmbCredentials credentials_;
};

// A context for (host, port, credentials). Resolves the host and sets the
// library up (SMB2 or later, 10 s time-out, no anonymous fallback); the
// library signs in with the first request, see `sign_in`.
SmbResult<std::unique_ptr<Session>> connect(const std::string& host, uint16_t port,
                                            const SmbCredentials& credentials);

// Sends the SMB1 negotiate and reads the first 8 bytes of the answer: true
// only for an SMB1 reply. Any failure, or `bound` passing, is false.
bool server_speaks_only_smb1(const std::string& host, uint16_t port, std::chrono::milliseconds bound);

// The 73-byte SMB1 NEGOTIATE request of the test above.
std::vector<uint8_t> smb1_negotiate_request();

class Entry {
public:
    explicit Entry(std::unique_ptr<Session> session) : session_(std::move(session)) {}

    Session& session() { return *session_; }
    // Held by one directory operation or open at a time; reads do not take it.
    std::mutex& session_lock() { return session_lock_; }
    void touch();
    Clock::duration idle_for() const;

    std::atomic<uint64_t> open_files{0};

private:
    std::unique_ptr<Session> session_;
    std::mutex session_lock_;
    mutable std::mutex last_used_mutex_;
    Clock::time_point last_used_ = Clock::now();
};

class SmbFile;

class SmbClient {
public:
    struct Checkout {
        PoolKey key;
        std::shared_ptr<Entry> entry;
        bool reused = false;
    };

    // `io` runs the idle sweeper; `blocking` runs releases of sessions and
    // file handles that must not happen on an I/O thread.
    static std::shared_ptr<SmbClient> create(boost::asio::any_io_executor io, boost::asio::any_io_executor blocking,
                                             Clock::duration idle_timeout = std::chrono::seconds(60));
    ~SmbClient();

    SmbStatus probe(const SmbTarget& target, const SmbCredentials& credentials, std::string_view path);
    SmbResult<std::vector<SmbEntry>> list(const SmbTarget& target, const SmbCredentials& credentials,
                                          std::string_view path);
    SmbResult<SmbEntry> stat(const SmbTarget& target, const SmbCredentials& credentials, std::string_view path);
    SmbResult<std::shared_ptr<SmbFile>> open(const SmbTarget& target, const SmbCredentials& credentials,
                                             std::string_view path);
    // Disk shares without a trailing "$", in the server's order. Uses a
    // connection of its own that never enters the pool.
    SmbResult<std::vector<std::string>> list_shares(const std::string& host, uint16_t port,
                                                    const SmbCredentials& credentials);

    // Pool.
    SmbResult<Checkout> checkout(const SmbTarget& target, const SmbCredentials& credentials);
    std::shared_ptr<Entry> lookup(const PoolKey& key);
    void evict(const PoolKey& key, const std::shared_ptr<Entry>& entry);
    void close(const SmbTarget& target, const SmbCredentials& credentials);
    void sweep();
    void ensure_sweeper();
    std::size_t pool_size() const;
    Clock::duration idle_timeout() const { return idle_timeout_; }
    Clock::duration sweep_period() const;
    boost::asio::any_io_executor blocking_executor() const { return blocking_; }

    // Ends an operation on a pooled session: a success refreshes the entry,
    // an Unreachable or Unauthorized failure evicts it.
    template <typename T>
    SmbResult<T> finish(const PoolKey& key, const std::shared_ptr<Entry>& entry, SmbResult<T> result) {
        if (result.ok()) {
            entry->touch();
        } else if (result.error().kind == SmbErrorKind::Unreachable ||
                   result.error().kind == SmbErrorKind::Unauthorized) {
            evict(key, entry);
        }
        return result;
    }

private:
    friend class SmbFile;
    SmbClient(boost::asio::any_io_executor io, boost::asio::any_io_executor blocking, Clock::duration idle_timeout);

    template <typename T, typename Once>
    SmbResult<T> with_retry(Once once);
    std::pair<bool, SmbStatus> probe_once(const SmbTarget&, const SmbCredentials&, std::string_view path);
    std::pair<bool, SmbResult<std::vector<SmbEntry>>> list_once(const SmbTarget&, const SmbCredentials&,
                                                                std::string_view path);
    std::pair<bool, SmbResult<SmbEntry>> stat_once(const SmbTarget&, const SmbCredentials&, std::string_view path);
    void release(std::vector<std::shared_ptr<Entry>> entries);

    boost::asio::any_io_executor io_;
    boost::asio::any_io_executor blocking_;
    Clock::duration idle_timeout_;
    std::weak_ptr<SmbClient> weak_self_;
    mutable std::mutex pool_mutex_;
    std::unordered_map<PoolKey, std::shared_ptr<Entry>, PoolKeyHash> pool_;
    std::atomic<bool> sweeper_started_{false};
};

// An open remote file. Not copied: holders share it by reference counting.
class SmbFile {
public:
    ~SmbFile();
    SmbFile(const SmbFile&) = delete;
    SmbFile& operator=(const SmbFile&) = delete;

    uint64_t size() const { return size_; }
    // Last change, nanoseconds since the epoch (0 when the server gave none).
    int64_t modified_ns() const { return modified_ns_; }
    const PoolKey& key() const { return key_; }
    // At most `len` bytes from `offset`, fewer only at the end of the file.
    // A failure returns no data; an Unreachable one evicts the session.
    SmbResult<std::vector<uint8_t>> read_at(uint64_t offset, std::size_t len);
    // The same into `out`: the count read, below out.size() only at the end
    // of the file.
    SmbResult<std::size_t> read_into(uint64_t offset, std::span<uint8_t> out);

private:
    friend class SmbClient;
    SmbFile(::_SMBCFILE* handle, PoolKey key, std::shared_ptr<Entry> entry, std::weak_ptr<SmbClient> client,
            uint64_t size, int64_t modified_ns);

    ::_SMBCFILE* handle_;
    PoolKey key_;
    std::shared_ptr<Entry> entry_;
    std::weak_ptr<SmbClient> client_;
    uint64_t size_;
    int64_t modified_ns_;
};

}  // namespace tavro_p2p::smb
