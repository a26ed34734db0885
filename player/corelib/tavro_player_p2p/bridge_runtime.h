#pragma once

// The library half of the bridge's call machinery: where operations run (the
// calling thread, the worker pool, the asynchronous runtime), how their results
// become frames and reach App's ports, reference-counted handles and stream
// sinks.
#include "player/corelib/tavro_player_p2p/bridge_wire.h"
#include "player/corelib/tavro_player_p2p/generated/bridge_types.h"
#include "player/native_client/bridge_abi.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>
#include <charconv>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace tavro_p2p::bridge {

// The error of the SMB operations.
class SmbFailure : public std::runtime_error {
public:
    SmbFailure(BridgeSmbErrorKind kind, const std::string& message) : std::runtime_error(message), kind(kind) {}
    BridgeSmbErrorKind kind;
};

enum class ErrorKind { None, Text, Smb };

struct OperationInfo {
    std::int32_t id;
    const char* name;
    ErrorKind errors;
};

// The argument buffer of one call, allocated by bridge_bytes_new and owned by
// the library from dispatch on.
class ArgumentBuffer {
public:
    ArgumentBuffer(std::uint8_t* ptr, std::int32_t capacity, std::int32_t length);
    ArgumentBuffer(ArgumentBuffer&& other) noexcept
        : ptr_(std::exchange(other.ptr_, nullptr)), length_(std::exchange(other.length_, 0)) {}
    ArgumentBuffer(const ArgumentBuffer&) = delete;
    ~ArgumentBuffer();
    const std::uint8_t* data() const { return ptr_; }
    std::size_t size() const { return length_; }

private:
    std::uint8_t* ptr_;
    std::size_t length_;
};

// ---- runtime ------------------------------------------------------------------------------------

// The pool of the blocking operations. A thread starts when a job finds every
// started thread busy, up to the cap, and stays for later jobs: a start-up that
// makes one blocking call starts one thread, not one per core. Stopped once;
// jobs posted after that never run and stay queued, unfreed, like the jobs the
// stop left behind.
class WorkerPool {
public:
    explicit WorkerPool(unsigned max_threads) : max_threads_(max_threads) {}
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    template <typename F>
    void post(F&& f) {
        struct Bound final : Job {
            explicit Bound(F&& f) : f(std::forward<F>(f)) {}
            void run() override { f(); }
            std::decay_t<F> f;
        };
        enqueue(std::make_unique<Bound>(std::forward<F>(f)));
    }
    // Stops the threads after the job each one runs; waits for them up to
    // `limit` (without one, until they end).
    void stop(std::optional<std::chrono::milliseconds> limit);
    unsigned started_threads();
    unsigned idle_threads();

private:
    struct Job {
        virtual ~Job() = default;
        virtual void run() = 0;
    };
    void enqueue(std::unique_ptr<Job> job);
    void work();

    const unsigned max_threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Job>> queue_;
    std::vector<std::thread> threads_;
    unsigned idle_ = 0;
    bool stopped_ = false;
};

// The bridge's runtime: a worker pool for blocking operations and a pool that
// runs the asynchronous operations' coroutines. The coroutine pool starts its
// threads on its first use, the worker pool one at a time as calls need them
// (a start-up makes one blocking call and starts no coroutine); never
// destroyed; the threads are stopped with the core's (stop_library_threads),
// and a pool first used after that runs nothing.
class Runtime {
public:
    static Runtime& get();
    WorkerPool& workers() { return workers_; }
    boost::asio::thread_pool& tasks() { return pool(tasks_, 2); }

private:
    Runtime();
    boost::asio::thread_pool& pool(std::atomic<boost::asio::thread_pool*>& slot, unsigned minimum_threads);
    std::mutex mutex_;
    WorkerPool workers_;
    std::atomic<boost::asio::thread_pool*> tasks_{nullptr};
    friend void stop_library_threads();
};

// Stops every thread of the library, once: the bridge's coroutines (waited
// for), its workers (waited for a bounded time: a blocking operation may last),
// then the core's runtime. Run when the last App runtime goes and at exit,
// before the crypto library cleans up; operations called later never run.
void stop_library_threads();

template <typename F>
void run_on_workers(F&& f) {
    Runtime::get().workers().post(std::forward<F>(f));
}

template <typename F>
void spawn_on_runtime(F&& f) {
    boost::asio::co_spawn(Runtime::get().tasks(), std::forward<F>(f), boost::asio::detached);
}

// ---- posting ------------------------------------------------------------------------------------

void set_post_function(BridgePostFn post);
void set_port_api(const BridgePortApi* api);
// Counts one App runtime and hands out the function that uncounts it.
BridgeShutdownFn fetch_shutdown_callback();
// Whether App has installed its posting function, and how many App runtimes
// hold a shutdown callback (tests check the start-up order with them).
bool post_function_installed();
std::int64_t app_runtimes();

// Posts a frame to an App port; false when App has closed the port.
bool post_frame(std::int64_t port, Frame frame);

// ---- frames -------------------------------------------------------------------------------------

Frame unit_frame();
template <typename T>
Frame value_frame(const T& value) {
    Writer w;
    w.put_u8(0);
    Codec<T>::write(w, value);
    return w.take();
}
Frame end_frame();
Frame panic_frame(const std::string& message);
// The frame for a failure of an operation: its declared error when the
// failure is of that type, a panic otherwise.
Frame failure_frame(const OperationInfo& info, std::exception_ptr failure);
Frame not_implemented_frame(const OperationInfo& info);
Frame wrong_shape_frame(std::int32_t op, bool sync);

template <typename F>
Frame guarded_frame(const OperationInfo& info, F&& f) {
    try {
        return f();
    } catch (...) {
        return failure_frame(info, std::current_exception());
    }
}

// Decodes an async call's arguments; on failure leaves the answer in `failure`.
template <typename F>
auto guarded_decode(const OperationInfo& info, Frame& failure, F&& f) -> std::optional<decltype(f())> {
    try {
        return f();
    } catch (...) {
        failure = failure_frame(info, std::current_exception());
        return std::nullopt;
    }
}

// ---- handles ------------------------------------------------------------------------------------

// One App-visible reference count around a library object. The handle value
// App holds is the cell's address; only registered cells are accepted back.
using HandleType = const void*;

// Identifies a handle type; works for types only declared here.
template <typename T>
HandleType handle_type() {
    static const char key = 0;
    return &key;
}

struct HandleCellBase {
    explicit HandleCellBase(HandleType type) : type(type) {}
    virtual ~HandleCellBase() = default;
    std::atomic<std::int64_t> refs{1};
    HandleType type;
};

template <typename T>
struct HandleCell : HandleCellBase {
    explicit HandleCell(std::shared_ptr<T> object) : HandleCellBase(handle_type<T>()), object(std::move(object)) {}
    std::shared_ptr<T> object;
};

std::uint64_t register_handle(HandleCellBase* cell);
// The registered cell behind `value` when it is of `type`; nullptr otherwise.
HandleCellBase* find_handle(std::uint64_t value, HandleType type);
// Adds one reference; false for an unknown value.
bool retain_handle(std::uint64_t value, HandleType type);
// Drops one reference; the last one drops the object. False for an unknown value.
bool release_handle(std::uint64_t value, HandleType type);
// Handles alive in this library (tests balance retains and releases with it).
std::int64_t live_handles();

// A handle argument: the reference App took for this call, dropped when the
// operation is done with it.
template <typename T>
class Borrowed {
public:
    static Borrowed read(Reader& r) {
        const std::uint64_t value = r.get_u64();
        auto* cell = static_cast<HandleCell<T>*>(find_handle(value, handle_type<T>()));
        if (!cell) throw DecodeError("unknown handle value");
        return Borrowed(value, cell->object);
    }
    Borrowed(Borrowed&& other) noexcept : value_(std::exchange(other.value_, 0)), object_(std::move(other.object_)) {}
    Borrowed(const Borrowed&) = delete;
    ~Borrowed() {
        if (value_) release_handle(value_, handle_type<T>());
    }
    std::shared_ptr<T> object() const { return object_; }

private:
    Borrowed(std::uint64_t value, std::shared_ptr<T> object) : value_(value), object_(std::move(object)) {}
    std::uint64_t value_;
    std::shared_ptr<T> object_;
};

// An owned handle in a result: a new cell holding one reference for App, then
// a size hint of the native memory it keeps.
template <typename T>
struct Codec<std::shared_ptr<T>> {
    static void write(Writer& w, const std::shared_ptr<T>& object) {
        if (!object) throw std::logic_error("an operation answered an empty handle");
        w.put_u64(register_handle(new HandleCell<T>(object)));
        w.put_i32(static_cast<std::int32_t>(sizeof(HandleCell<T>)));
    }
};

// ---- stream sinks -------------------------------------------------------------------------------

// The port of one App stream. The last sink copy that goes away ends App's
// stream with the end frame, unless App closed it first.
class SinkPort {
public:
    explicit SinkPort(std::int64_t port) : port_(port) {}
    ~SinkPort();
    bool post(Frame frame);
    bool closed() const { return closed_.load(std::memory_order_acquire); }
    std::int64_t port() const { return port_; }

private:
    std::int64_t port_;
    std::atomic<bool> closed_{false};
};

std::int64_t parse_sink_port(const std::string& text);

// The library's handle on one App stream: add() encodes an item and posts it
// without waiting; it fails once App has closed the stream.
template <typename T>
class StreamSink {
public:
    static StreamSink read(Reader& r) { return StreamSink(parse_sink_port(r.get_text())); }
    explicit StreamSink(std::int64_t port) : port_(std::make_shared<SinkPort>(port)) {}

    bool add(const T& item) { return port_->post(value_frame<T>(item)); }
    // Ends App's stream with a text error.
    bool add_error(const std::string& message) {
        Writer w;
        w.put_u8(1);
        w.put_text(message);
        return port_->post(w.take());
    }
    bool closed() const { return port_->closed(); }
    std::int64_t port() const { return port_->port(); }

private:
    std::shared_ptr<SinkPort> port_;
};

}  // namespace tavro_p2p::bridge
