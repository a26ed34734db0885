/*
 * Pools signed-in libsmbclient sessions by server, share and credentials, and runs directory
 * operations and file reads over them. A checkout takes the pooled entry for its key, or tests the
 * TCP connection, creates a context and signs in by a stat of the share's root. Directory
 * operations run once under the entry's session lock, and once more if a reused session proves
 * unreachable. Entries leave the pool under the pool mutex but are let go on the blocking
 * executor, because ending a session uses the network. An open file holds its own reference to the
 * entry, so it outlives the entry's removal from the pool.
 */
#include "player/corelib/tavro_smb/client.h"

#include "player/corelib/tavro_smb/smbclient_library.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tavro_p2p::smb {

namespace {

// Used twice: as the total budget for trying a host's addresses in connect(), and as the library's
// own time-out on the context.
constexpr int kConnectTimeoutMs = 10000;
// One deadline covers connecting, sending and receiving in the SMB1 test.
constexpr auto kSmb1TestBound = std::chrono::seconds(3);

// getaddrinfo takes an IPv6 literal without brackets, so "[::1]" becomes "::1". Text without both
// brackets is returned unchanged.
std::string strip_brackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return std::string(host.substr(1, host.size() - 2));
    return std::string(host);
}

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9" and a space "%20". A "%" in a file name is
// encoded too, as "%25", so the library decodes it back to the same name. The unsigned loop
// variable matters: a negative char would index outside the hex table.
void percent_encode(std::string& out, std::string_view text, bool keep_slash) {
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || (keep_slash && c == '/');
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
}

// Milliseconds left until `deadline`, at least 0.
int remaining_ms(Clock::time_point deadline) {
    // A passed deadline must give 0, since poll() takes a negative time-out as "wait forever". The
    // cast truncates, so less than a millisecond left also counts as 0.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<int64_t>(left, 0));
}

// Returns false on time-out or a failed poll. A hang-up or socket error counts as ready, so that
// the caller's next call on the socket picks up the actual error. After a signal the wait resumes
// with only the time still left.
bool wait_fd(int fd, short events, Clock::time_point deadline) {
    pollfd pfd{fd, events, 0};
    for (;;) {
        int rc = ::poll(&pfd, 1, remaining_ms(deadline));
        if (rc > 0) return (pfd.revents & (events | POLLHUP | POLLERR)) != 0;
        if (rc == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Returns a connected, non-blocking descriptor that the caller must close, or -1 with errno saying
// why.
int connect_with_deadline(const addrinfo* address, Clock::time_point deadline) {
    int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) return -1;
    if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) return fd;
    int error = errno;
    if (error == EINPROGRESS) {
        // The answer if the wait runs out; otherwise getsockopt overwrites it with the real
        // outcome.
        error = ETIMEDOUT;
        if (wait_fd(fd, POLLOUT, deadline)) {
            socklen_t length = sizeof error;
            // Writable only means that the attempt has ended. SO_ERROR tells whether it succeeded:
            // 0 is connected, while a refused connection gives ECONNREFUSED.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return fd;
        }
    }
    ::close(fd);
    // Set after close(), which may change errno itself; connect() reads it to report the last
    // failure.
    errno = error;
    return -1;
}

// The first request on a new context: the library connects, negotiates and
// signs in here. Failures are mapped as connection failures; a broken
// connection runs the SMB1 test.
template <typename Request>
auto sign_in(Session& session, const std::string& host, uint16_t port, Request request)
    -> std::pair<decltype(session.call(request).first), std::optional<SmbError>> {
    // The value's truth decides success, so a request must return something that is false on
    // failure: checkout() returns a bool, list_shares() a directory handle. The error is set
    // exactly when the value is false, which lets callers dereference it without a check.
    auto [value, error_number] = session.call(request);
    if (value) return {value, std::nullopt};
    LibraryFailure failure = LibraryFailure::from_errno(error_number);
    // The test opens another connection and can take seconds, so it runs only after transport
    // failures. A refused password, for example, is mapped at once.
    if (is_transport_failure(failure) && server_speaks_only_smb1(host, port, kSmb1TestBound))
        return {value, SmbError::of(SmbErrorKind::Smb1Only)};
    return {value, map_error(failure, false)};
}

}  // namespace

// One mutex for the whole process, built on first use. It guards the creation, set-up and freeing
// of library contexts.
std::mutex& library_mutex() {
    static std::mutex mutex;
    return mutex;
}

// 64-bit FNV-1a: xor in a byte, then multiply. Equal passwords always give equal values, so the
// pool key can tell credentials apart without holding the password text.
uint64_t password_hash(std::string_view password) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : password) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::size_t PoolKeyHash::operator()(const PoolKey& key) const {
    std::size_t hash = std::hash<std::string>()(key.host);
    // Each step depends on the hash so far, so the order of the fields counts: swapping share and
    // user normally gives another hash.
    auto mix = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2); };
    mix(key.port);
    mix(std::hash<std::string>()(key.share));
    mix(std::hash<std::string>()(key.user));
    // The added 1 keeps a domain whose own hash is 0 apart from an absent one.
    mix(key.domain ? std::hash<std::string>()(*key.domain) + 1 : 0);
    mix(key.password_hash);
    return hash;
}

// Targets that agree in these fields share one session, whatever path they name. The host goes in
// as written, so two spellings of one server make two different keys.
PoolKey pool_key(const SmbTarget& target, const SmbCredentials& credentials) {
    return PoolKey{target.host,       target.port,        target.share,
                   credentials.user,  credentials.domain, password_hash(credentials.password)};
}

// Only a bare IPv6 literal needs brackets, to keep its colons apart from the port's: "fe80::1"
// with port 445 gives "[fe80::1]:445". A host already in brackets and a plain name such as "nas"
// just get ":445" appended.
std::string address_text(std::string_view host, uint16_t port) {
    if (host.find(':') != std::string_view::npos && (host.empty() || host.front() != '['))
        return "[" + std::string(host) + "]:" + std::to_string(port);
    return std::string(host) + ":" + std::to_string(port);
}

// ---- Session -------------------------------------------------------------

Session::Session(std::string host, uint16_t port, SmbCredentials credentials)
    : host_(std::move(host)), port_(port), credentials_(std::move(credentials)) {}

// The context is still null when connect() gave up before handing it over; there is nothing to
// free then.
Session::~Session() {
    if (!context_) return;
    std::lock_guard lock(library_mutex());
    // The 1 asks the library to shut down whatever the context still has open. This can talk to
    // the server, so the last reference to a session belongs on the blocking executor.
    smbclient().free_context(context_, 1);
}

// The library calls this when it needs credentials during sign-in. The server and share names are
// ignored, because a session has just one set of credentials.
void Session::authenticate(SMBCCTX* context, const char*, const char*, char* workgroup, int workgroup_length,
                           char* user, int user_length, char* password, int password_length) {
    auto* self = static_cast<Session*>(smbclient().getOptionUserData(context));
    auto copy = [](char* out, int length, const std::string& value) {
        if (length <= 0) return;
        // Leaves room for the terminator: a buffer of 4 receives "admin" as "adm" plus the null
        // byte. A longer value is cut, never written past the end.
        std::size_t n = std::min<std::size_t>(value.size(), static_cast<std::size_t>(length) - 1);
        std::memcpy(out, value.data(), n);
        out[n] = '\0';
    };
    copy(user, user_length, self->credentials_.user);
    copy(password, password_length, self->credentials_.password);
    copy(workgroup, workgroup_length, self->credentials_.domain.value_or(""));
}

std::string Session::server_url() const { return "smb://" + address_text(host_, port_) + "/"; }

std::string Session::url(std::string_view share, std::string_view relative_path) const {
    std::string out = server_url();
    percent_encode(out, share, false);
    out.push_back('/');
    percent_encode(out, relative_path, true);
    return out;
}

// Blocks, and returns a session whose context is initialised but not signed in. The caller makes
// the first request through sign_in(), which reports sign-in failures.
SmbResult<std::unique_ptr<Session>> connect(const std::string& host, uint16_t port,
                                            const SmbCredentials& credentials) {
    // Resolve first: the library reports an unknown host like a missing share.
    addrinfo hints{};
    // Without a socket type, getaddrinfo would list each address several times, once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string plain_host = strip_brackets(host);
    int rc = ::getaddrinfo(plain_host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) return SmbError::unreachable("cannot resolve " + plain_host + ": " + gai_strerror(rc));
    // A host that takes no TCP connection within the time-out is unreachable;
    // finding that out here keeps the wait outside the library lock.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    int fd = -1;
    int last_error = ETIMEDOUT;
    // All addresses share the one deadline; each attempt gets what the earlier ones left over.
    for (addrinfo* a = found; a && fd < 0 && Clock::now() < deadline; a = a->ai_next) {
        fd = connect_with_deadline(a, deadline);
        if (fd < 0 && errno != 0) last_error = errno;
    }
    ::freeaddrinfo(found);
    // The socket was only a test of reachability. It is closed below, and the library later opens
    // a connection of its own.
    if (fd < 0) return map_error(LibraryFailure::from_errno(last_error), false);
    ::close(fd);

    // Checked after the reachability test, so an unreachable host is reported as such even when
    // the library is unavailable.
    if (const std::string& unavailable = smbclient().error; !unavailable.empty()) return SmbError::other(unavailable);
    std::unique_ptr<Session> session(new Session(host, port, credentials));
    std::lock_guard lock(library_mutex());
    SMBCCTX* context = smbclient().new_context();
    if (!context) return SmbError::other("cannot create an SMB context");
    // The context keeps a raw pointer to the session, which authenticate() reads back. That holds
    // because the session lives on the heap: moving the unique_ptr does not move the object.
    smbclient().setOptionUserData(context, session.get());
    smbclient().setFunctionAuthDataWithContext(context, &Session::authenticate);
    // A refused sign-in must fail, not quietly carry on as an anonymous user.
    smbclient().setOptionNoAutoAnonymousLogin(context, 1);
    smbclient().setOptionUseKerberos(context, 0);
    smbclient().setOptionFallbackAfterKerberos(context, 1);
    // The lowest and highest dialect allowed. SMB1 is left out, so a server that speaks nothing
    // else fails here, and sign_in() has to find out why.
    smbclient().setOptionProtocols(context, "SMB2_02", "SMB3");
    smbclient().setTimeout(context, kConnectTimeoutMs);
    smbclient().setPort(context, port);
    smbclient().setDebug(context, 0);
    if (!smbclient().init_context(context)) {
        // Saved first, since freeing the context may change errno.
        int error_number = errno;
        smbclient().free_context(context, 0);
        return map_error(LibraryFailure::from_errno(error_number), false);
    }
    // Ownership passes only now. Until this line the session's destructor frees nothing, and the
    // failure path above frees the context itself.
    session->context_ = context;
    return session;
}

// Offers SMB1 and SMB2 dialects together, so a server able to speak SMB2 can choose it and only an
// SMB1 server has to answer in the old format.
std::vector<uint8_t> smb1_negotiate_request() {
    std::vector<uint8_t> dialects;
    for (const char* dialect : {"NT LM 0.12", "SMB 2.002", "SMB 2.???"}) {
        // Each dialect is a 0x02 byte, the text and a null byte: 12 + 11 + 11 = 34 bytes for the
        // three.
        dialects.push_back(0x02);
        dialects.insert(dialects.end(), dialect, dialect + std::strlen(dialect));
        dialects.push_back(0x00);
    }
    // 35 is the 32-byte header, the word count byte and the two-byte length of the dialects. With
    // 34 dialect bytes the length is 69, and the four-byte prefix that carries it, high byte
    // first, makes 73 bytes to send. A change to the dialect list is followed by both length
    // fields.
    std::size_t length = 35 + dialects.size();
    std::vector<uint8_t> request = {
        0x00, static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
        0xFF, 'S', 'M', 'B',  // protocol id
        0x72,                 // NEGOTIATE
        0, 0, 0, 0,           // status
        0x18,                 // flags
        0x53, 0xC8,           // flags2 0xC853
        0, 0,                 // pid high
        0, 0, 0, 0, 0, 0, 0, 0,  // security features
        0, 0,                    // reserved
        0xFF, 0xFF,              // tree id
        0xFE, 0xFF,              // pid
        0, 0,                    // uid
        0, 0,                    // mid
        0,                       // word count
        static_cast<uint8_t>(dialects.size()), static_cast<uint8_t>(dialects.size() >> 8),
    };
    request.insert(request.end(), dialects.begin(), dialects.end());
    return request;
}

// True only on a positive SMB1 answer. Failing to resolve, connect, send or receive in time gives
// false, and sign_in() then reports the original failure.
bool server_speaks_only_smb1(const std::string& host, uint16_t port, std::chrono::milliseconds bound) {
    Clock::time_point deadline = Clock::now() + bound;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string plain_host = strip_brackets(host);
    if (::getaddrinfo(plain_host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0 && Clock::now() < deadline; a = a->ai_next)
        fd = connect_with_deadline(a, deadline);
    ::freeaddrinfo(found);
    if (fd < 0) return false;

    std::vector<uint8_t> request = smb1_negotiate_request();
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a connection closed by the server into an error return; otherwise
        // SIGPIPE could end the process.
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The socket is non-blocking, so a full buffer means waiting here for as long as the
            // deadline allows.
            if (!wait_fd(fd, POLLOUT, deadline)) break;
        } else {
            break;
        }
    }
    uint8_t answer[8];
    std::size_t got = 0;
    // Skipped unless the whole request went out. Eight bytes are enough: the four-byte length
    // prefix and the protocol id.
    while (sent == request.size() && got < sizeof answer) {
        ssize_t n = ::recv(fd, answer + got, sizeof answer - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_fd(fd, POLLIN, deadline)) break;
        } else {
            break;
        }
    }
    ::close(fd);
    // 0xFF before "SMB" marks an SMB1 message. An SMB2 answer starts with 0xFE at the same place
    // and so gives false.
    return got == sizeof answer && answer[4] == 0xFF && answer[5] == 'S' && answer[6] == 'M' && answer[7] == 'B';
}

// ---- Entry ---------------------------------------------------------------

void Entry::touch() {
    // Operations and reads may touch an entry while a sweep asks how long it has been idle, hence
    // a mutex of its own.
    std::lock_guard lock(last_used_mutex_);
    last_used_ = Clock::now();
}

Clock::duration Entry::idle_for() const {
    std::lock_guard lock(last_used_mutex_);
    return std::max(Clock::now() - last_used_, Clock::duration::zero());
}

// ---- SmbClient: pool -----------------------------------------------------

SmbClient::SmbClient(boost::asio::any_io_executor io, boost::asio::any_io_executor blocking,
                     Clock::duration idle_timeout)
    : io_(std::move(io)), blocking_(std::move(blocking)), idle_timeout_(idle_timeout) {}

// The weak self-reference can be set only once a shared_ptr owns the client. The sweeper and each
// opened file start from it, so clients have to be made here.
std::shared_ptr<SmbClient> SmbClient::create(boost::asio::any_io_executor io, boost::asio::any_io_executor blocking,
                                             Clock::duration idle_timeout) {
    std::shared_ptr<SmbClient> client(new SmbClient(std::move(io), std::move(blocking), idle_timeout));
    client->weak_self_ = client;
    return client;
}

// Files still open keep their entries alive. Their weak reference to the client has expired by
// now, so they close their handles on their own thread.
SmbClient::~SmbClient() {
    std::vector<std::shared_ptr<Entry>> entries;
    for (auto& [key, entry] : pool_) entries.push_back(std::move(entry));
    pool_.clear();
    release(std::move(entries));
}

// A 60 s idle limit is checked every 15 s, so an unused session goes after 60 to about 75 s. The
// 50 ms floor keeps a very short limit from turning the sweeper into a busy loop.
Clock::duration SmbClient::sweep_period() const {
    return std::max<Clock::duration>(idle_timeout_ / 4, std::chrono::milliseconds(50));
}

void SmbClient::ensure_sweeper() {
    // The exchange lets exactly one caller through, even when first checkouts run at the same
    // time.
    if (sweeper_started_.exchange(true)) return;
    // The coroutine captures a weak reference and the period, so a waiting timer does not keep the
    // client alive. Once the client is gone, the coroutine ends at its next tick.
    boost::asio::co_spawn(
        io_,
        [weak = weak_self_, period = sweep_period()]() -> boost::asio::awaitable<void> {
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
            for (;;) {
                timer.expires_after(period);
                co_await timer.async_wait(boost::asio::use_awaitable);
                // Held for one sweep only. If it turns out to be the last reference, the client is
                // destroyed here on the I/O executor, which works because its destructor hands the
                // sessions to the blocking one.
                auto client = weak.lock();
                if (!client) co_return;
                client->sweep();
            }
        },
        boost::asio::detached);
}

// Sessions end with a network exchange: let the last reference go on the
// blocking pool, never on an I/O thread.
void SmbClient::release(std::vector<std::shared_ptr<Entry>> entries) {
    if (entries.empty()) return;
    // The job owns the references. An entry that an operation or an open file still uses loses
    // just this one, and its session ends later with the last.
    boost::asio::post(blocking_, [entries = std::move(entries)]() mutable { entries.clear(); });
}

void SmbClient::sweep() {
    std::vector<std::shared_ptr<Entry>> dropped;
    {
        std::lock_guard lock(pool_mutex_);
        for (auto it = pool_.begin(); it != pool_.end();) {
            // A paused file may go unread for longer than the limit, so an entry with open files
            // stays whatever its idle time.
            if (it->second->open_files.load() == 0 && it->second->idle_for() >= idle_timeout_) {
                // Moved out before the erase, so that no session ends while the pool mutex is
                // held.
                dropped.push_back(std::move(it->second));
                it = pool_.erase(it);
            } else {
                ++it;
            }
        }
    }
    release(std::move(dropped));
}

// Returns a shared reference: the entry stays valid for the caller even if it leaves the pool
// right after the unlock.
std::shared_ptr<Entry> SmbClient::lookup(const PoolKey& key) {
    std::lock_guard lock(pool_mutex_);
    auto it = pool_.find(key);
    return it == pool_.end() ? nullptr : it->second;
}

void SmbClient::evict(const PoolKey& key, const std::shared_ptr<Entry>& entry) {
    std::vector<std::shared_ptr<Entry>> dropped;
    {
        std::lock_guard lock(pool_mutex_);
        auto it = pool_.find(key);
        // Removes the entry only if it is still the one that failed. When two users of a dead
        // session report it, the second may find a new session under the same key and must leave
        // that alone.
        if (it != pool_.end() && it->second == entry) {
            dropped.push_back(std::move(it->second));
            pool_.erase(it);
        }
    }
    release(std::move(dropped));
}

// Open files keep working after this; their session ends when the last of them is gone.
void SmbClient::close(const SmbTarget& target, const SmbCredentials& credentials) {
    std::vector<std::shared_ptr<Entry>> dropped;
    {
        std::lock_guard lock(pool_mutex_);
        auto it = pool_.find(pool_key(target, credentials));
        if (it != pool_.end()) {
            dropped.push_back(std::move(it->second));
            pool_.erase(it);
        }
    }
    release(std::move(dropped));
}

std::size_t SmbClient::pool_size() const {
    std::lock_guard lock(pool_mutex_);
    return pool_.size();
}

// The flag in the result says whether the session came from the pool, which with_retry() uses to
// judge a failure. The pool mutex is not held while connecting, so a slow server does not hold up
// other keys, but two callers may then connect for the same key at once.
SmbResult<SmbClient::Checkout> SmbClient::checkout(const SmbTarget& target, const SmbCredentials& credentials) {
    ensure_sweeper();
    PoolKey key = pool_key(target, credentials);
    if (auto entry = lookup(key)) {
        entry->touch();
        return Checkout{std::move(key), std::move(entry), true};
    }
    auto connected = connect(target.host, target.port, credentials);
    if (!connected) return connected.error();
    std::unique_ptr<Session> session = std::move(connected.value());

    // The share connection: a stat of the share's root.
    std::string root = session->url(target.share, "");
    auto [signed_in, failure] = sign_in(*session, target.host, target.port, [&root](SMBCCTX* context) {
        struct stat info {};
        return smbclient().getFunctionStat(context)(context, root.c_str(), &info) == 0;
    });
    if (!signed_in) {
        // Wrapped in an entry only so that release() can take it and end the session on the
        // blocking executor.
        release({std::make_shared<Entry>(std::move(session))});
        return *failure;
    }

    auto fresh = std::make_shared<Entry>(std::move(session));
    std::shared_ptr<Entry> pooled;
    {
        std::lock_guard lock(pool_mutex_);
        // Leaves an existing entry in place and returns it, so both callers end up with the same
        // session.
        auto [it, inserted] = pool_.try_emplace(key, fresh);
        pooled = it->second;
        if (inserted) fresh.reset();
    }
    // Another checkout of the same key won: its session is used, ours closed.
    if (fresh) release({std::move(fresh)});
    pooled->touch();
    return Checkout{std::move(key), std::move(pooled), false};
}

// ---- SmbClient: directory operations -------------------------------------

template <typename T, typename Once>
SmbResult<T> SmbClient::with_retry(Once once) {
    // A pooled session may have died since its last use, for instance when the server restarted,
    // so unreachable on a reused one earns a second attempt. On a new session the same error is
    // final, as is whatever the second attempt returns.
    auto [reused, result] = once();
    if (!result.ok() && result.error().kind == SmbErrorKind::Unreachable && reused) return once().second;
    return result;
}

namespace {

// The error number has a meaning only while ok is false.
struct ListedDir {
    std::vector<SmbEntry> entries;
    bool ok = false;
    int error_number = 0;
};

// Lists `url` into entries built from `path` as given.
ListedDir list_directory(Session& session, const std::string& url, std::string_view path) {
    ListedDir out;
    // Named, not a structured binding: the lambdas below capture them.
    const auto opened = session.call([&url](SMBCCTX* context) {
        return smbclient().getFunctionOpendir(context)(context, url.c_str());
    });
    SMBCFILE* const dir = opened.first;
    const int error_number = opened.second;
    if (!dir) {
        out.error_number = error_number;
        return out;
    }
    session.call([&](SMBCCTX* context) {
        auto readdir = smbclient().getFunctionReaddirPlus2(context);
        struct stat info {};
        while (const libsmb_file_info* file = readdir(context, dir, &info)) {
            std::string_view name = file->name ? file->name : "";
            if (name == "." || name == "..") continue;
            out.entries.push_back(to_entry(path, name, info));
            // Cleared so that no attribute of one file carries over to the next.
            info = {};
        }
        // The handle is closed in the same call that reads it, so none is left open when this
        // function returns.
        smbclient().getFunctionClosedir(context)(context, dir);
        return 0;
    });
    out.ok = true;
    return out;
}

// Marks the subdirectories whose opening the server refuses.
void mark_unreadable(Session& session, const SmbTarget& target, std::vector<SmbEntry>& entries) {
    // Costs an extra open for each subdirectory, so listing a folder with 200 of them makes 200
    // more requests.
    for (SmbEntry& entry : entries) {
        if (!entry.is_dir) continue;
        std::string url = session.url(target.share, relative(entry.path));
        auto [dir, error_number] = session.call([&url](SMBCCTX* context) {
            SMBCFILE* handle = smbclient().getFunctionOpendir(context)(context, url.c_str());
            if (handle) smbclient().getFunctionClosedir(context)(context, handle);
            // Already closed at this point; the caller uses it only to see whether the opening
            // worked.
            return handle;
        });
        // Only a refusal marks the entry. Other errors, such as a folder deleted in the meantime,
        // leave it as listed.
        if (!dir && (error_number == EACCES || error_number == EPERM)) entry.unreadable = true;
    }
}

}  // namespace

// Lists the directory and drops the entries, so success means that the path can really be read as
// a directory.
std::pair<bool, SmbStatus> SmbClient::probe_once(const SmbTarget& target, const SmbCredentials& credentials,
                                                 std::string_view path) {
    auto checked_out = checkout(target, credentials);
    // Paired with false: a failed checkout used no pooled session, so it is not retried.
    if (!checked_out) return {false, checked_out.error()};
    auto& [key, entry, reused] = checked_out.value();
    SmbStatus result;
    {
        std::lock_guard lock(entry->session_lock());
        std::string url = entry->session().url(target.share, relative(path));
        ListedDir listed = list_directory(entry->session(), url, path);
        // The true marks a failure of an operation on a path; failures while connecting are mapped
        // with false.
        if (!listed.ok) result = map_error(LibraryFailure::from_errno(listed.error_number), true);
    }
    return {reused, finish(key, entry, std::move(result))};
}

std::pair<bool, SmbResult<std::vector<SmbEntry>>> SmbClient::list_once(const SmbTarget& target,
                                                                       const SmbCredentials& credentials,
                                                                       std::string_view path) {
    auto checked_out = checkout(target, credentials);
    if (!checked_out) return {false, checked_out.error()};
    auto& [key, entry, reused] = checked_out.value();
    SmbResult<std::vector<SmbEntry>> result;
    {
        // Held through the marking of unreadable folders, so the whole listing is one turn on the
        // session.
        std::lock_guard lock(entry->session_lock());
        std::string url = entry->session().url(target.share, relative(path));
        ListedDir listed = list_directory(entry->session(), url, path);
        if (listed.ok) {
            mark_unreadable(entry->session(), target, listed.entries);
            result = std::move(listed.entries);
        } else {
            result = map_error(LibraryFailure::from_errno(listed.error_number), true);
        }
    }
    return {reused, finish(key, entry, std::move(result))};
}

std::pair<bool, SmbResult<SmbEntry>> SmbClient::stat_once(const SmbTarget& target, const SmbCredentials& credentials,
                                                          std::string_view path) {
    auto checked_out = checkout(target, credentials);
    if (!checked_out) return {false, checked_out.error()};
    auto& [key, entry, reused] = checked_out.value();
    SmbResult<SmbEntry> result;
    {
        std::lock_guard lock(entry->session_lock());
        std::string url = entry->session().url(target.share, relative(path));
        struct stat info {};
        // The lambda fills info through its reference, so info may be used only when the return
        // code is 0.
        auto [rc, error_number] = entry->session().call([&](SMBCCTX* context) {
            return smbclient().getFunctionStat(context)(context, url.c_str(), &info);
        });
        if (rc == 0)
            result = to_entry_from_info(path, info);
        else
            result = map_error(LibraryFailure::from_errno(error_number), true);
    }
    return {reused, finish(key, entry, std::move(result))};
}

SmbStatus SmbClient::probe(const SmbTarget& target, const SmbCredentials& credentials, std::string_view path) {
    return with_retry<std::monostate>([&] { return probe_once(target, credentials, path); });
}

SmbResult<std::vector<SmbEntry>> SmbClient::list(const SmbTarget& target, const SmbCredentials& credentials,
                                                 std::string_view path) {
    return with_retry<std::vector<SmbEntry>>([&] { return list_once(target, credentials, path); });
}

SmbResult<SmbEntry> SmbClient::stat(const SmbTarget& target, const SmbCredentials& credentials,
                                    std::string_view path) {
    return with_retry<SmbEntry>([&] { return stat_once(target, credentials, path); });
}

// Connects anew and stays outside the pool, since pool keys name a share and there is none here.
// Opening the server's root is also the request that signs in.
SmbResult<std::vector<std::string>> SmbClient::list_shares(const std::string& host, uint16_t port,
                                                           const SmbCredentials& credentials) {
    auto connected = connect(host, port, credentials);
    if (!connected) return connected.error();
    std::shared_ptr<Entry> holder = std::make_shared<Entry>(std::move(connected.value()));
    Session& session = holder->session();
    std::string url = session.server_url();
    // Named, not a structured binding: the lambda below captures `dir`.
    auto signed_in = sign_in(session, host, port, [&url](SMBCCTX* context) {
        return smbclient().getFunctionOpendir(context)(context, url.c_str());
    });
    SMBCFILE* const dir = signed_in.first;
    auto& failure = signed_in.second;
    SmbResult<std::vector<std::string>> result;
    if (!dir) {
        result = *failure;
    } else {
        std::vector<std::string> names;
        session.call([&](SMBCCTX* context) {
            auto readdir = smbclient().getFunctionReaddir(context);
            while (smbc_dirent* share = readdir(context, dir)) {
                std::string_view name(share->name);
                // Keeps disk shares only, without printers and the like. A trailing "$" marks
                // hidden shares such as "C$". The test for an empty name must come before back().
                if (share->smbc_type != SMBC_FILE_SHARE || name.empty() || name.back() == '$') continue;
                names.emplace_back(name);
            }
            smbclient().getFunctionClosedir(context)(context, dir);
            return 0;
        });
        result = std::move(names);
    }
    release({std::move(holder)});
    return result;
}

// ---- Files -----------------------------------------------------------------

SmbResult<std::shared_ptr<SmbFile>> SmbClient::open(const SmbTarget& target, const SmbCredentials& credentials,
                                                    std::string_view path) {
    // A pooled session serves here as well, but the opening is tried just once.
    auto checked_out = checkout(target, credentials);
    if (!checked_out) return checked_out.error();
    auto& [key, entry, reused] = checked_out.value();
    SMBCFILE* handle = nullptr;
    uint64_t size = 0;
    int64_t modified_ns = 0;
    SmbStatus opened;
    {
        std::lock_guard lock(entry->session_lock());
        std::string url = entry->session().url(target.share, relative(path));
        auto [file, error_number] = entry->session().call([&](SMBCCTX* context) -> SMBCFILE* {
            SMBCFILE* f = smbclient().getFunctionOpen(context)(context, url.c_str(), O_RDONLY, 0);
            if (!f) return nullptr;
            struct stat info {};
            if (smbclient().getFunctionFstat(context)(context, f, &info) != 0) {
                // Closing may overwrite errno, and the error to report is the one from fstat.
                int saved = errno;
                smbclient().getFunctionClose(context)(context, f);
                errno = saved;
                return nullptr;
            }
            size = info.st_size < 0 ? 0 : static_cast<uint64_t>(info.st_size);
            // Seconds and nanoseconds in one number: 2 s and 5 ns become 2000000005.
            modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
            return f;
        });
        handle = file;
        if (!handle) opened = map_error(LibraryFailure::from_errno(error_number), true);
    }
    opened = finish(key, entry, std::move(opened));
    if (!opened) return opened.error();
    // Raised only once the opening has succeeded, and lowered by the file's destructor, so the two
    // stay balanced.
    entry->open_files.fetch_add(1);
    return std::shared_ptr<SmbFile>(new SmbFile(handle, std::move(key), std::move(entry), weak_self_, size, modified_ns));
}

// The entry is held strongly, to keep the session alive under the handle. The client is held
// weakly, so that an open file does not prolong its life.
SmbFile::SmbFile(SMBCFILE* handle, PoolKey key, std::shared_ptr<Entry> entry, std::weak_ptr<SmbClient> client,
                 uint64_t size, int64_t modified_ns)
    : handle_(handle),
      key_(std::move(key)),
      entry_(std::move(entry)),
      client_(std::move(client)),
      size_(size),
      modified_ns_(modified_ns) {}

SmbFile::~SmbFile() {
    entry_->open_files.fetch_sub(1);
    // The job carries its own reference to the entry, so the session outlasts the CLOSE even if a
    // sweep drops the entry first.
    auto close_handle = [entry = entry_, handle = handle_] {
        entry->session().call([handle](SMBCCTX* context) { return smbclient().getFunctionClose(context)(context, handle); });
    };
    // The CLOSE is a network exchange: nobody waits for it.
    if (auto client = client_.lock())
        boost::asio::post(client->blocking_, std::move(close_handle));
    else
        close_handle();
}

SmbResult<std::vector<uint8_t>> SmbFile::read_at(uint64_t offset, std::size_t len) {
    // Sized to what the file can still give: at offset 90 of a 100-byte file, a request for 64
    // allocates 10 bytes. An offset at or past the end gives an empty result, not an error.
    std::vector<uint8_t> data(offset < size_ ? static_cast<std::size_t>(std::min<uint64_t>(len, size_ - offset)) : 0);
    auto got = read_into(offset, data);
    if (!got) return got.error();
    data.resize(got.value());
    return data;
}

// Reads until the range is full, and returns less only at the end of the file. The limit is the
// size noted at opening, so data appended later is not seen.
SmbResult<std::size_t> SmbFile::read_into(uint64_t offset, std::span<uint8_t> out) {
    entry_->touch();
    if (out.empty() || offset >= size_) return std::size_t{0};
    std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(out.size(), size_ - offset));
    std::size_t got = 0;
    int error_number = 0;
    bool failed = false;
    // The seek and its reads go in one call. The lambda always returns 0, so failures travel
    // through the captured variables, with errno saved right where it was set.
    entry_->session().call([&](SMBCCTX* context) {
        if (smbclient().getFunctionLseek(context)(context, handle_, static_cast<off_t>(offset), SEEK_SET) < 0) {
            failed = true;
            error_number = errno;
            return 0;
        }
        auto read = smbclient().getFunctionRead(context);
        while (got < n) {
            // The library may return less than asked, so each round continues after the bytes
            // already read.
            ssize_t chunk = read(context, handle_, out.data() + got, n - got);
            if (chunk == 0) break;  // the end of the file came early
            if (chunk < 0) {
                failed = true;
                error_number = errno;
                break;
            }
            got += static_cast<std::size_t>(chunk);
        }
        return 0;
    });
    // A failure discards the count even if some chunks arrived; the caller must not use what is in
    // the buffer.
    if (failed) {
        SmbError error = map_error(LibraryFailure::from_errno(error_number), true);
        // Takes the dead session out of the pool, so that the next checkout connects anew. This
        // file keeps its own entry and does not reconnect.
        if (error.kind == SmbErrorKind::Unreachable)
            if (auto client = client_.lock()) client->evict(key_, entry_);
        return error;
    }
    return got;
}

}  // namespace tavro_p2p::smb
