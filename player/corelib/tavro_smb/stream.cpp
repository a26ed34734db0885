#include "player/corelib/tavro_smb/stream.h"

#include "player/corelib/tavro_smb/range.h"
#include "player/corelib/tavro_smb/runtime.h"
#include "player/foundation/http/descriptor_budget.h"
#include "player/foundation/http/validators.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <sys/random.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <span>
#include <unordered_map>

namespace tavro_p2p::smb {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace stream_detail {

// Each chunk is one request to the share, answered by the server in one
// piece (smbd answers up to 8 MiB at once): past a few MiB the fixed cost per
// request is small against the bytes, below it the requests, which the
// library sends one after another, bound the rate (1 MiB reads ran at 0.6-0.8
// of the library's own client, 4 MiB ones at 0.95).
constexpr std::size_t kChunk = 4 << 20;
// A body starts with chunks this small and doubles them each time the reader
// has taken one, up to kShortChunk until the reader has taken kLongReadAfter
// bytes, then up to kChunk: a reader that stops early (whose socket buffers
// swallowed a few MiB first) holds a few small chunks, not megabytes.
constexpr std::size_t kFirstChunk = 64 * 1024;
constexpr std::size_t kShortChunk = 1 << 20;
constexpr uint64_t kLongReadAfter = 16 << 20;
// Chunks read ahead of the one being written: one for a short read, two once
// the reader has taken kLongReadAfter bytes. The share is the slower side
// (a 4 MiB read takes about twice as long as writing it to a local reader),
// so with two the next read starts as soon as one ends, on the same thread,
// instead of waiting for the writer to take the chunk before.
constexpr std::size_t kShortReadAhead = 1;
constexpr std::size_t kLongReadAhead = 2;
constexpr std::size_t kTokenBytes = 16;

struct TokenTarget {
    std::string account;
    SmbTarget target;
    SmbCredentials credentials;
    std::string path;
};

struct TokenEntry {
    TokenTarget target;
    SteadyClock::time_point last_used;
    std::shared_ptr<SmbFile> file;
    uint32_t active = 0;
};

// Chunk buffers, handed back once their bytes are sent. A long read then
// cycles through the same few megabytes instead of faulting in fresh pages
// (and the SMB library's own buffers with them) for every chunk.
class BufferPool {
public:
    // A buffer of `size` bytes; those of kChunk come from the pool.
    std::unique_ptr<uint8_t[]> take(std::size_t size) {
        if (size < kChunk) return std::make_unique_for_overwrite<uint8_t[]>(size);
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                auto buffer = std::move(free_.back());
                free_.pop_back();
                return buffer;
            }
        }
        // Left uninitialised: a read fills it.
        return std::make_unique_for_overwrite<uint8_t[]>(kChunk);
    }
    void give(std::unique_ptr<uint8_t[]> buffer) {
        std::lock_guard lock(mutex_);
        if (free_.size() < kKept) free_.push_back(std::move(buffer));
    }

private:
    // Enough for two long responses at once (a player's read and its seek),
    // each with a chunk being written and two read ahead.
    static constexpr std::size_t kKept = 6;
    std::mutex mutex_;
    std::vector<std::unique_ptr<uint8_t[]>> free_;
};

struct Shared {
    std::shared_ptr<SmbClient> client;
    asio::any_io_executor io;
    asio::any_io_executor blocking;
    StreamServer::Timing timing;
    mutable std::mutex tokens_mutex;
    std::unordered_map<std::string, TokenEntry> tokens;
    std::atomic<uint16_t> port{0};
    std::atomic<std::size_t> connections{0};
    std::shared_ptr<BufferPool> buffers = std::make_shared<BufferPool>();

    // Target and cached file of a live token; expires an idle one.
    std::optional<std::pair<TokenTarget, std::shared_ptr<SmbFile>>> get(const std::string& token) {
        std::lock_guard lock(tokens_mutex);
        auto it = tokens.find(token);
        if (it == tokens.end()) return std::nullopt;
        auto now = SteadyClock::now();
        if (it->second.active == 0 && now - it->second.last_used > timing.token_idle) {
            tokens.erase(it);
            return std::nullopt;
        }
        it->second.last_used = now;
        return std::pair{it->second.target, it->second.file};
    }

    bool token_issued(const std::string& token) const {
        std::lock_guard lock(tokens_mutex);
        return tokens.count(token) != 0;
    }

    bool set_file(const std::string& token, std::shared_ptr<SmbFile> file) {
        std::shared_ptr<SmbFile> previous;
        std::lock_guard lock(tokens_mutex);
        auto it = tokens.find(token);
        if (it == tokens.end()) return false;
        previous = std::exchange(it->second.file, std::move(file));
        return true;
    }

    void sweep() {
        std::vector<std::shared_ptr<SmbFile>> released;
        {
            std::lock_guard lock(tokens_mutex);
            auto now = SteadyClock::now();
            for (auto it = tokens.begin(); it != tokens.end();) {
                TokenEntry& entry = it->second;
                if (entry.active == 0 && now - entry.last_used > timing.token_idle) {
                    released.push_back(std::move(entry.file));
                    it = tokens.erase(it);
                    continue;
                }
                if (entry.active == 0 && now - entry.last_used > timing.file_idle && entry.file)
                    released.push_back(std::move(entry.file));
                ++it;
            }
        }
    }
};

// Counts one response whose body is being produced for a token.
class ActiveResponse {
public:
    ActiveResponse(std::shared_ptr<Shared> shared, std::string token)
        : shared_(std::move(shared)), token_(std::move(token)) {
        std::lock_guard lock(shared_->tokens_mutex);
        auto it = shared_->tokens.find(token_);
        if (it != shared_->tokens.end()) ++it->second.active;
    }
    ~ActiveResponse() {
        std::lock_guard lock(shared_->tokens_mutex);
        auto it = shared_->tokens.find(token_);
        if (it == shared_->tokens.end()) return;
        if (it->second.active > 0) --it->second.active;
        it->second.last_used = SteadyClock::now();
    }
    ActiveResponse(const ActiveResponse&) = delete;
    ActiveResponse& operator=(const ActiveResponse&) = delete;

private:
    std::shared_ptr<Shared> shared_;
    std::string token_;
};

// Opens the token's file and caches it for later requests. Blocks: runs on
// the blocking pool.
SmbResult<std::shared_ptr<SmbFile>> open_file_now(Shared& shared, const std::string& token,
                                                  const TokenTarget& target) {
    if (!shared.token_issued(token)) return SmbError::other("account closed");
    auto opened = shared.client->open(target.target, target.credentials, target.path);
    if (!opened) return opened;
    if (!shared.set_file(token, opened.value())) {
        opened.value().reset();
        shared.client->close(target.target, target.credentials);
        return SmbError::other("account closed");
    }
    return opened;
}

asio::awaitable<SmbResult<std::shared_ptr<SmbFile>>> open_file(std::shared_ptr<Shared> shared, std::string token,
                                                              TokenTarget target) {
    auto work = [shared, token = std::move(token), target = std::move(target)] {
        return open_file_now(*shared, token, target);
    };
    co_return co_await offload(shared->blocking, std::move(work));
}

// Bytes read from the share for one chunk of a body, in a buffer of
// `capacity` bytes (at most kChunk; full-size ones go back to the pool).
class Chunk {
public:
    Chunk() = default;
    Chunk(std::shared_ptr<BufferPool> pool, std::size_t capacity)
        : pool_(std::move(pool)), capacity_(std::min(capacity, kChunk)), bytes_(pool_->take(capacity_)) {}
    Chunk(Chunk&&) = default;
    Chunk& operator=(Chunk&& other) noexcept {
        release();
        pool_ = std::move(other.pool_);
        capacity_ = other.capacity_;
        bytes_ = std::move(other.bytes_);
        size = other.size;
        return *this;
    }
    ~Chunk() { release(); }

    std::span<uint8_t> room() { return {bytes_.get(), capacity_}; }
    asio::const_buffer buffer() const { return asio::buffer(bytes_.get(), size); }

    std::size_t size = 0;

private:
    void release() {
        if (pool_ && bytes_ && capacity_ == kChunk) pool_->give(std::move(bytes_));
    }
    std::shared_ptr<BufferPool> pool_;
    std::size_t capacity_ = 0;
    std::unique_ptr<uint8_t[]> bytes_;
};

// The reading position of one response.
struct Cursor {
    std::string token;
    TokenTarget target;
    std::shared_ptr<Shared> shared;
    std::shared_ptr<SmbFile> file;
    bool reopened = false;

    // Up to `length` bytes from `offset`, empty at the end of the file; a
    // failed read re-opens the file once per response. Blocks: runs on the
    // blocking pool.
    SmbResult<Chunk> read_now(uint64_t offset, std::size_t length) {
        if (!shared->token_issued(token)) return SmbError::other("account closed");
        Chunk chunk(shared->buffers, length);
        std::span<uint8_t> into = chunk.room();
        auto got = file->read_into(offset, into);
        if (!got && !reopened) {
            reopened = true;
            auto again = open_file_now(*shared, token, target);
            if (!again) return again.error();
            file = again.value();
            got = file->read_into(offset, into);
        }
        if (!got) return got.error();
        chunk.size = got.value();
        return chunk;
    }
};

using ChunkChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, Chunk)>;

// The reader of one response: reads [pos, to) chunk by chunk on the blocking
// pool and hands each chunk to the channel; a failure or an early end of the
// file ends the body with an error item. Chunks are read while the one
// before is written: the reader keeps the thread while fewer chunks than the
// read-ahead wait in the channel, else it gives the thread back and the
// receiving side resumes it after taking one (a chunk that finds the channel
// full is parked until then). It stops when the range is done or when the
// receiving side has closed the channel.
class Reader : public std::enable_shared_from_this<Reader> {
public:
    Reader(Cursor cursor, uint64_t from, uint64_t to, std::shared_ptr<ChunkChannel> channel)
        : cursor_(std::move(cursor)), pos_(from), to_(to), channel_(std::move(channel)) {}

    void start() {
        std::lock_guard lock(mutex_);
        running_ = true;
        asio::post(cursor_.shared->blocking, [self = shared_from_this()] { self->run(); });
    }

    // Called by the receiving side after each chunk it took (the one before
    // is written by then): the next chunk is read, and may be larger.
    void resume() {
        std::lock_guard lock(mutex_);
        if (queued_ > 0) --queued_;
        window_ = std::min(window_ * 2, handed_ >= kLongReadAfter ? kChunk : kShortChunk);
        if (running_ || stopped_) return;
        running_ = true;
        asio::post(cursor_.shared->blocking, [self = shared_from_this()] { self->run(); });
    }

private:
    struct Item {
        boost::system::error_code error;
        Chunk chunk;
    };

    // Hands the item over, or parks it when the channel is full. Returns
    // whether to read the next chunk now; otherwise the reader stops running.
    // A reader that stops taking holds the read-ahead and the chunk being
    // written: two short chunks, or three long ones.
    bool hand_over(Item item) {
        std::lock_guard lock(mutex_);
        const bool last = item.error.failed();
        const std::size_t size = item.chunk.size;
        const bool sent = channel_->try_send(item.error, std::move(item.chunk));
        if (!sent && channel_->is_open()) parked_ = std::move(item);
        else if (last || !channel_->is_open()) stopped_ = true;
        if (sent) {
            handed_ += size;
            ++queued_;
        }
        const std::size_t read_ahead = handed_ >= kLongReadAfter ? kLongReadAhead : kShortReadAhead;
        if (sent && !stopped_ && queued_ < read_ahead) return true;
        running_ = false;
        return false;
    }

    void run() {
        std::optional<Item> parked;
        {
            std::lock_guard lock(mutex_);
            parked.swap(parked_);
        }
        if (parked && !hand_over(std::move(*parked))) return;
        while (pos_ < to_ && channel_->is_open()) {
            std::size_t window;
            {
                std::lock_guard lock(mutex_);
                window = window_;
            }
            const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(to_ - pos_, window));
            auto chunk = cursor_.read_now(pos_, n);
            if (!chunk || chunk.value().size == 0) {
                boost::system::error_code error = chunk ? boost::system::error_code(asio::error::eof)
                                                        : boost::system::error_code(asio::error::connection_aborted);
                hand_over(Item{error, {}});
                return;
            }
            pos_ += chunk.value().size;
            if (!hand_over(Item{{}, std::move(chunk.value())})) return;
        }
        std::lock_guard lock(mutex_);
        stopped_ = true;
        running_ = false;
    }

    Cursor cursor_;
    uint64_t pos_;
    const uint64_t to_;
    std::shared_ptr<ChunkChannel> channel_;
    std::mutex mutex_;
    bool running_ = false;
    bool stopped_ = false;  // the range is done, or the body ended
    std::size_t window_ = kFirstChunk;
    uint64_t handed_ = 0;     // bytes handed to the channel so far
    std::size_t queued_ = 0;  // chunks handed and not yet taken
    std::optional<Item> parked_;
};

bool is_token_path(std::string_view path) {
    constexpr std::string_view prefix = "/smb/";
    if (path.size() != prefix.size() + 32 || path.substr(0, prefix.size()) != prefix) return false;
    for (char c : path.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

bool is_header_text(std::string_view value) {
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    return true;
}

using Request = http::request<http::string_body>;
using Head = http::response<http::empty_body>;

// The path of a request target in origin form ("/smb/<token>?...") or
// absolute form ("http://127.0.0.1:<port>/smb/<token>"); none for anything else.
std::optional<std::string_view> target_path(std::string_view target) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (target.size() >= scheme.size() && target.substr(0, scheme.size()) == scheme) {
            const std::size_t slash = target.find('/', scheme.size());
            target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
            break;
        }
    }
    if (target.empty() || target.front() != '/') return std::nullopt;
    return target.substr(0, target.find('?'));
}

std::string_view reason_of(unsigned status) {
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// Answers a status with no body and ends the connection.
asio::awaitable<void> refuse(tcp::socket& socket, unsigned status) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_of(status)) +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    co_await asio::async_write(socket, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

// The status a request that could not be read gets, or none when the client
// simply went away.
std::optional<unsigned> read_failure_status(const boost::system::error_code& ec) {
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return std::nullopt;
    if (ec.category() != http::make_error_code(http::error::bad_method).category()) return std::nullopt;
    if (ec == http::error::body_limit) return 413;
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return 431;
    return 400;
}

Head status_only(http::status status, const Request& request) {
    Head response{status, request.version()};
    response.set(http::field::content_length, "0");
    response.keep_alive(request.keep_alive());
    return response;
}

Head smb_failure(const SmbError& error, const Request& request) {
    return status_only(error.kind == SmbErrorKind::NotFound ? http::status::not_found : http::status::bad_gateway,
                       request);
}

// Writes all of `bytes`; false when the socket fails or the reader takes no
// byte for `timeout` (a reader that stopped would hold its chunks forever).
asio::awaitable<bool> write_all(tcp::socket& socket, asio::const_buffer bytes,
                                std::chrono::steady_clock::duration timeout) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer stall(socket.get_executor());
    while (bytes.size() > 0) {
        stall.expires_after(timeout);
        auto outcome = co_await (socket.async_write_some(bytes, asio::as_tuple(asio::use_awaitable)) ||
                                 stall.async_wait(asio::as_tuple(asio::use_awaitable)));
        if (outcome.index() == 1) co_return false;
        auto [ec, n] = std::get<0>(outcome);
        if (ec) co_return false;
        bytes += n;
    }
    co_return true;
}

// Answers one request. Returns whether the connection may carry another.
asio::awaitable<bool> handle(tcp::socket& socket, const Request& request, std::shared_ptr<Shared> shared) {
    auto send_head = [&](Head head) -> asio::awaitable<bool> {
        http::response_serializer<http::empty_body> serializer(head);
        auto [ec, n] = co_await http::async_write_header(socket, serializer, asio::as_tuple(asio::use_awaitable));
        co_return !ec;
    };
    if (request.method() != http::verb::get && request.method() != http::verb::head)
        co_return co_await send_head(status_only(http::status::method_not_allowed, request));
    std::string_view target(request.target().data(), request.target().size());
    const auto path_of_target = target_path(target);
    if (!path_of_target) co_return co_await send_head(status_only(http::status::bad_request, request));
    std::string_view path = *path_of_target;
    if (!is_token_path(path)) co_return co_await send_head(status_only(http::status::not_found, request));
    std::string token(path.substr(5));
    auto found = shared->get(token);
    if (!found) co_return co_await send_head(status_only(http::status::not_found, request));

    auto active = std::make_shared<ActiveResponse>(shared, token);
    Cursor cursor{token, found->first, shared, found->second, false};
    if (!cursor.file) {
        auto opened = co_await open_file(shared, token, cursor.target);
        if (!opened && opened.error().kind == SmbErrorKind::Unreachable) {
            cursor.reopened = true;
            opened = co_await open_file(shared, token, cursor.target);
        }
        if (!opened) co_return co_await send_head(smb_failure(opened.error(), request));
        cursor.file = opened.value();
    }
    uint64_t size = cursor.file->size();

    http::status status = http::status::ok;
    uint64_t first = 0;
    std::optional<uint64_t> last;
    if (size > 0) last = size - 1;
    const tavro::FileValidators validators = tavro::fileValidators(
        size, cursor.file->modified_ns(),
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    auto range_header = request.find(http::field::range);
    // A reader that holds another version of the file gets all of it, never
    // a range that would splice two versions together.
    auto if_range = request.find(http::field::if_range);
    const bool range_allowed =
        if_range == request.end() ||
        tavro::ifRangeHolds(std::string_view(if_range->value().data(), if_range->value().size()), validators);
    if (range_header != request.end() && range_allowed) {
        std::string_view value(range_header->value().data(), range_header->value().size());
        std::optional<ByteRange> range;
        if (is_header_text(value)) range = parse_range(value);
        if (range) {
            auto resolved = range->resolve(size);
            if (!resolved) {
                Head head = status_only(http::status::range_not_satisfiable, request);
                head.set(http::field::content_range, "bytes */" + std::to_string(size));
                co_return co_await send_head(std::move(head));
            }
            status = http::status::partial_content;
            first = resolved->first;
            last = resolved->second;
        }
    }
    uint64_t length = last ? *last - first + 1 : 0;

    Chunk first_chunk;
    std::shared_ptr<ChunkChannel> channel;
    std::shared_ptr<Reader> reader;
    bool get = request.method() == http::verb::get;
    if (length > 0 && get) {
        auto read_first = [&cursor, first, n = static_cast<std::size_t>(std::min<uint64_t>(length, kFirstChunk))] {
            return cursor.read_now(first, n);
        };
        auto chunk = co_await offload(shared->blocking, std::move(read_first));
        if (!chunk) co_return co_await send_head(smb_failure(chunk.error(), request));
        if (chunk.value().size == 0) co_return co_await send_head(status_only(http::status::bad_gateway, request));
        first_chunk = std::move(chunk.value());
        if (first_chunk.size < length) {
            channel = std::make_shared<ChunkChannel>(shared->io, kLongReadAhead);
            reader = std::make_shared<Reader>(std::move(cursor), first + first_chunk.size, first + length, channel);
            reader->start();
        }
    }

    Head head{status, request.version()};
    head.set(http::field::content_type, "application/octet-stream");
    head.set(http::field::accept_ranges, "bytes");
    head.set(http::field::etag, validators.etag);
    head.set(http::field::last_modified, validators.lastModified);
    head.set(http::field::content_length, std::to_string(length));
    if (status == http::status::partial_content)
        head.set(http::field::content_range, "bytes " + std::to_string(first) + "-" + std::to_string(*last) + "/" +
                                                 std::to_string(size));
    head.keep_alive(request.keep_alive());
    if (!co_await send_head(std::move(head))) {
        if (channel) channel->close();
        co_return false;
    }
    if (!get || length == 0) co_return true;

    // The body: exactly `length` bytes, or the connection ends short.
    uint64_t written = 0;
    if (!co_await write_all(socket, first_chunk.buffer(), shared->timing.send_timeout)) {
        if (channel) channel->close();
        co_return false;
    }
    written += first_chunk.size;
    while (channel && written < length) {
        auto [receive_error, chunk] = co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
        if (receive_error) break;
        reader->resume();
        if (!co_await write_all(socket, chunk.buffer(), shared->timing.send_timeout)) break;
        written += chunk.size;
    }
    if (channel) channel->close();
    co_return written == length;
}

// Whether the head at the start of `bytes` (complete or not) holds a folded
// line: a line break followed by a space or a tab before the empty line.
bool has_folded_line(std::string_view bytes) {
    const std::size_t end = bytes.find("\r\n\r\n");
    const std::string_view head = end == std::string_view::npos ? bytes : bytes.substr(0, end + 2);
    for (std::size_t at = head.find('\n'); at != std::string_view::npos && at + 1 < head.size();
         at = head.find('\n', at + 1))
        if (head[at + 1] == ' ' || head[at + 1] == '\t') return true;
    return false;
}

// Whether a request's Transfer-Encoding can be read: absent, or ending in
// chunked (anything else leaves the body's end unknown).
bool transfer_coding_readable(const http::request_parser<http::string_body>& parser) {
    const auto& fields = parser.get();
    auto it = fields.find(http::field::transfer_encoding);
    if (it == fields.end()) return true;
    std::string_view value(it->value().data(), it->value().size());
    const std::size_t comma = value.rfind(',');
    std::string_view last = comma == std::string_view::npos ? value : value.substr(comma + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
    if (last.size() != 7) return false;
    for (std::size_t i = 0; i < 7; ++i)
        if (std::tolower(static_cast<unsigned char>(last[i])) != "chunked"[i]) return false;
    return std::next(it) == fields.end() || std::next(it)->name() != http::field::transfer_encoding;
}

// Reads one request as http::async_read does, and refuses (as a bad field)
// what the parser would quietly accept: folded header lines, which it joins,
// and a transfer coding that does not end in chunked. The head stays in
// `buffer` until it is complete, so the raw lines can be looked at.
asio::awaitable<boost::system::error_code> read_request(tcp::socket& socket, boost::beast::flat_buffer& buffer,
                                                         http::request_parser<http::string_body>& parser) {
    parser.eager(true);
    bool head_checked = false;
    for (;;) {
        if (buffer.size() > 0) {
            if (!parser.is_header_done()) {
                const auto data = buffer.cdata();
                if (has_folded_line(std::string_view(static_cast<const char*>(data.data()), data.size())))
                    co_return http::error::bad_field;
            }
            boost::system::error_code ec;
            const std::size_t used = parser.put(buffer.cdata(), ec);
            buffer.consume(used);
            if (parser.is_header_done() && !head_checked) {
                head_checked = true;
                if (!transfer_coding_readable(parser)) co_return http::error::bad_transfer_encoding;
            }
            if (ec && ec != http::error::need_more) co_return ec;
            if (parser.is_done()) co_return boost::system::error_code{};
            if (!ec && used > 0) continue;
        }
        auto [ec, n] = co_await socket.async_read_some(buffer.prepare(64 * 1024), asio::as_tuple(asio::use_awaitable));
        buffer.commit(n);
        if (ec == asio::error::eof) {
            if (parser.got_some() || buffer.size() > 0) co_return http::error::partial_message;
            co_return http::error::end_of_stream;
        }
        if (ec) co_return ec;
    }
}

// Counts a connection while it is served.
struct ConnectionSlot {
    explicit ConnectionSlot(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
    ~ConnectionSlot() { shared->connections.fetch_sub(1); }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    std::shared_ptr<Shared> shared;
};

asio::awaitable<void> serve(tcp::socket socket, std::shared_ptr<Shared> shared) {
    using namespace asio::experimental::awaitable_operators;
    ConnectionSlot slot(shared);
    boost::beast::flat_buffer buffer;
    asio::steady_timer deadline(socket.get_executor());
    for (bool first = true;; first = false) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(40 * 1024);
        parser.body_limit(64 * 1024);
        // The first request, and one already begun, must arrive whole in the
        // header time; an idle keep-alive connection waits the idle time.
        deadline.expires_after(first || buffer.size() > 0 ? shared->timing.header_timeout
                                                           : shared->timing.idle_timeout);
        auto outcome = co_await (read_request(socket, buffer, parser) ||
                                 deadline.async_wait(asio::as_tuple(asio::use_awaitable)));
        if (outcome.index() == 1) {
            if (parser.got_some() || buffer.size() > 0) co_await refuse(socket, 408);
            break;
        }
        const boost::system::error_code ec = std::get<0>(outcome);
        if (ec) {
            if (auto status = read_failure_status(ec)) co_await refuse(socket, *status);
            break;
        }
        Request request = parser.release();
        if (request.version() == 11 && request.find(http::field::host) == request.end()) {
            co_await refuse(socket, 400);
            break;
        }
        bool keep = request.keep_alive();
        if (!co_await handle(socket, request, shared) || !keep) break;
    }
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

struct Listener {
    asio::strand<asio::any_io_executor> strand;
    std::shared_ptr<tcp::acceptor> acceptor;
    std::shared_ptr<std::atomic<bool>> running;
};

std::shared_ptr<Listener> listen(std::shared_ptr<Shared> shared, uint16_t port, boost::system::error_code& error) {
    auto listener = std::make_shared<Listener>(Listener{asio::make_strand(shared->io), nullptr,
                                                        std::make_shared<std::atomic<bool>>(true)});
    auto acceptor = std::make_shared<tcp::acceptor>(listener->strand);
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor->open(endpoint.protocol(), error);
    if (!error) acceptor->set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor->bind(endpoint, error);
    if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
    if (error) return nullptr;
    auto bound = acceptor->local_endpoint(error);
    if (error) return nullptr;
    shared->port = bound.port();
    listener->acceptor = acceptor;
    auto loop = [acceptor, running = listener->running, shared]() -> asio::awaitable<void> {
        asio::steady_timer pause(co_await asio::this_coro::executor);
        while (acceptor->is_open()) {
            auto [ec, socket] = co_await acceptor->async_accept(shared->io, asio::as_tuple(asio::use_awaitable));
            if (!acceptor->is_open()) break;
            if (ec) {
                pause.expires_after(std::chrono::milliseconds(50));
                co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                continue;
            }
            if (shared->connections.fetch_add(1) >= shared->timing.max_connections) {
                shared->connections.fetch_sub(1);
                auto busy = [](tcp::socket s) -> asio::awaitable<void> { co_await refuse(s, 503); };
                asio::co_spawn(shared->io, busy(std::move(socket)), asio::detached);
                continue;
            }
            asio::co_spawn(shared->io, serve(std::move(socket), shared), asio::detached);
        }
        running->store(false);
    };
    asio::co_spawn(listener->strand, std::move(loop), asio::detached);
    return listener;
}

// Closes the listener's socket on its strand and waits for that.
asio::awaitable<void> close_listener(std::shared_ptr<Listener> listener) {
    if (!listener) co_return;
    auto close = [listener]() -> asio::awaitable<void> {
        boost::system::error_code ignored;
        listener->acceptor->close(ignored);
        co_return;
    };
    co_await asio::co_spawn(listener->strand, std::move(close), asio::use_awaitable);
}

// An asynchronous lock: a channel of one slot; holding it is having sent.
struct HealLock {
    explicit HealLock(asio::any_io_executor io) : slot(io, 1) {}
    asio::experimental::concurrent_channel<void(boost::system::error_code)> slot;
};

}  // namespace stream_detail

using namespace stream_detail;

std::shared_ptr<StreamServer> StreamServer::start(std::shared_ptr<SmbClient> client, asio::any_io_executor io,
                                                  asio::any_io_executor blocking, boost::system::error_code& error,
                                                  Timing timing) {
    auto shared = std::make_shared<Shared>();
    shared->client = std::move(client);
    shared->io = io;
    shared->blocking = std::move(blocking);
    shared->timing = timing;
    // Well inside the process's descriptor budget, whatever the caller asked.
    shared->timing.max_connections = std::min<std::size_t>(timing.max_connections, tavro::connectionBudget());
    auto listener = listen(shared, 0, error);
    if (!listener) return nullptr;
    std::shared_ptr<StreamServer> server(new StreamServer());
    server->shared_ = shared;
    server->listener_ = std::move(listener);
    server->heal_lock_ = std::make_shared<HealLock>(io);
    auto sweep = [weak = std::weak_ptr<Shared>(shared), period = timing.sweep_period]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (;;) {
            timer.expires_after(period);
            co_await timer.async_wait(asio::use_awaitable);
            auto alive = weak.lock();
            if (!alive) co_return;
            alive->sweep();
        }
    };
    asio::co_spawn(io, std::move(sweep), asio::detached);
    return server;
}

StreamServer::~StreamServer() { stop_accepting(); }

void StreamServer::stop_accepting() {
    auto listener = std::atomic_load(&listener_);
    if (!listener) return;
    asio::post(listener->strand, [listener] {
        boost::system::error_code ignored;
        listener->acceptor->close(ignored);
    });
}

uint16_t StreamServer::port() const { return shared_->port.load(); }

SmbResult<std::string> StreamServer::open(const std::string& account, const SmbTarget& target,
                                          const SmbCredentials& credentials, const std::string& path) {
    unsigned char bytes[kTokenBytes];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return SmbError::other("no OS randomness for a stream token: " + LibraryFailure::from_errno(errno).text);
        }
        got += static_cast<std::size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token.push_back(hex[b >> 4]);
        token.push_back(hex[b & 15]);
    }
    {
        std::lock_guard lock(shared_->tokens_mutex);
        shared_->tokens[token] =
            TokenEntry{TokenTarget{account, target, credentials, path}, SteadyClock::now(), nullptr, 0};
    }
    return "http://127.0.0.1:" + std::to_string(port()) + "/smb/" + token;
}

void StreamServer::close_account(const std::string& account) {
    std::vector<std::pair<SmbTarget, SmbCredentials>> pairs;
    std::vector<std::shared_ptr<SmbFile>> released;
    {
        std::lock_guard lock(shared_->tokens_mutex);
        for (auto it = shared_->tokens.begin(); it != shared_->tokens.end();) {
            if (it->second.target.account != account) {
                ++it;
                continue;
            }
            std::pair pair{it->second.target.target, it->second.target.credentials};
            if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(std::move(pair));
            released.push_back(std::move(it->second.file));
            it = shared_->tokens.erase(it);
        }
    }
    for (const auto& [target, credentials] : pairs) shared_->client->close(target, credentials);
}

asio::awaitable<HealResult> StreamServer::heal() {
    auto lock = heal_lock_;
    co_await lock->slot.async_send(boost::system::error_code{}, asio::use_awaitable);
    struct Release {
        std::shared_ptr<HealLock> lock;
        ~Release() { lock->slot.try_receive([](boost::system::error_code) {}); }
    } release{lock};

    auto listener = std::atomic_load(&listener_);
    uint16_t old_port = port();
    if (listener && listener->running->load()) {
        using namespace asio::experimental::awaitable_operators;
        tcp::socket probe(shared_->io);
        asio::steady_timer timer(shared_->io, std::chrono::seconds(1));
        tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), old_port);
        auto outcome = co_await (probe.async_connect(endpoint, asio::as_tuple(asio::use_awaitable)) ||
                                 timer.async_wait(asio::as_tuple(asio::use_awaitable)));
        if (outcome.index() == 0 && !std::get<0>(std::get<0>(outcome))) co_return HealResult{HealOutcome::healthy, {}};
    }
    co_await close_listener(listener);

    boost::system::error_code error;
    auto fresh = listen(shared_, old_port, error);
    HealOutcome outcome = HealOutcome::rebound_same_port;
    if (!fresh) {
        error = {};
        fresh = listen(shared_, 0, error);
        outcome = HealOutcome::rebound_new_port;
    }
    if (!fresh) co_return HealResult{std::nullopt, error.message()};
    std::atomic_store(&listener_, fresh);
    co_return HealResult{outcome, {}};
}

std::size_t StreamServer::token_count() const {
    std::lock_guard lock(shared_->tokens_mutex);
    return shared_->tokens.size();
}

std::optional<uint32_t> StreamServer::active_responses(const std::string& token) const {
    std::lock_guard lock(shared_->tokens_mutex);
    auto it = shared_->tokens.find(token);
    if (it == shared_->tokens.end()) return std::nullopt;
    return it->second.active;
}

}  // namespace tavro_p2p::smb
