#include "player/corelib/tavro_player_p2p/bridge_runtime.h"

#include "native/tavro_library_log/library_log.h"
#include "native/tavro_p2p_core/runtime.h"
#include "player/corelib/tavro_player_p2p/log_target.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace tavro_p2p::bridge {

namespace {


bool discard_post(std::int64_t, const BridgePostedMessage*) { return true; }

std::atomic<BridgePostFn> g_post{nullptr};
std::atomic<const BridgePortApi*> g_port_api{nullptr};
std::atomic<std::int64_t> g_app_runtimes{0};

std::atomic<Runtime*> g_runtime{nullptr};
std::atomic<bool> g_threads_stopped{false};

void shutdown_callback(void*) {
    // The last App runtime is gone: from now on posts are discarded, and the
    // library's threads stop before the process tears down what they use.
    if (g_app_runtimes.fetch_sub(1) != 1) return;
    g_post.store(&discard_post);
    stop_library_threads();
}

std::mutex g_handles_mutex;
std::unordered_set<HandleCellBase*>& handle_registry() {
    static auto* cells = new std::unordered_set<HandleCellBase*>;
    return *cells;
}

unsigned pool_size(unsigned minimum) { return std::max(minimum, std::thread::hardware_concurrency()); }

Frame text_frame(std::uint8_t action, const std::string& text) {
    Writer w;
    w.put_u8(action);
    w.put_text(text);
    return w.take();
}

}  // namespace

ArgumentBuffer::ArgumentBuffer(std::uint8_t* ptr, std::int32_t capacity, std::int32_t length)
    : ptr_(ptr), length_(ptr && length > 0 && length <= capacity ? std::size_t(length) : 0) {}

ArgumentBuffer::~ArgumentBuffer() { std::free(ptr_); }

void WorkerPool::enqueue(std::unique_ptr<Job> job) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    if (stopped_) return;
    // A thread that is idle takes it; else one more starts, up to the cap.
    if (idle_ >= queue_.size() || threads_.size() >= max_threads_) {
        wake_.notify_one();
        return;
    }
    threads_.emplace_back([this] { work(); });
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
        --idle_;
        if (stopped_) return;
        std::unique_ptr<Job> job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job->run();
        job.reset();
        lock.lock();
    }
}

unsigned WorkerPool::started_threads() {
    std::lock_guard lock(mutex_);
    return unsigned(threads_.size());
}

unsigned WorkerPool::idle_threads() {
    std::lock_guard lock(mutex_);
    return idle_;
}

void WorkerPool::stop(std::optional<std::chrono::milliseconds> limit) {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        threads.swap(threads_);
    }
    wake_.notify_all();
    if (threads.empty()) return;
    if (!limit) {
        for (std::thread& thread : threads) thread.join();
        return;
    }
    // The pool is never destroyed, so a thread still in a blocking operation
    // past the limit finds it when it ends.
    auto joined = std::make_shared<std::promise<void>>();
    std::future<void> done = joined->get_future();
    std::thread([threads = std::move(threads), joined]() mutable {
        for (std::thread& thread : threads) thread.join();
        joined->set_value();
    }).detach();
    done.wait_for(*limit);
}

Runtime::Runtime() : workers_(pool_size(4)) {}

boost::asio::thread_pool& Runtime::pool(std::atomic<boost::asio::thread_pool*>& slot, unsigned minimum_threads) {
    if (auto* existing = slot.load(std::memory_order_acquire)) return *existing;
    std::lock_guard lock(mutex_);
    if (auto* existing = slot.load(std::memory_order_relaxed)) return *existing;
    // Never destroyed, like the runtime: work that never ran stays queued.
    auto* created = new boost::asio::thread_pool(pool_size(minimum_threads));
    if (g_threads_stopped.load()) {
        created->stop();
        created->join();
    }
    slot.store(created, std::memory_order_release);
    return *created;
}

Runtime& Runtime::get() {
    // Never destroyed: work that never ran stays queued in it once stopped.
    static Runtime* runtime = [] {
        auto* created = new Runtime;
        g_runtime.store(created);
        core::runtime::imp::stop_at_exit_before_crypto_cleanup(&stop_library_threads);
        return created;
    }();
    return *runtime;
}

void stop_library_threads() {
    if (!g_threads_stopped.exchange(true)) {
        if (Runtime* runtime = g_runtime.load()) {
            // Taken under the lock that creates it: a coroutine pool made from
            // now on is made stopped.
            boost::asio::thread_pool* tasks = nullptr;
            {
                std::lock_guard lock(runtime->mutex_);
                tasks = runtime->tasks_.load();
            }
            if (tasks) core::runtime::imp::stop_pool(*tasks, std::nullopt);
            runtime->workers_.stop(core::runtime::imp::kBlockingStopWait);
        }
    }
    core::runtime::imp::stop();
}

void set_post_function(BridgePostFn post) { g_post.store(post); }

void set_port_api(const BridgePortApi* api) { g_port_api.store(api); }

BridgeShutdownFn fetch_shutdown_callback() {
    g_app_runtimes.fetch_add(1);
    return &shutdown_callback;
}

bool post_function_installed() {
    const BridgePostFn post = g_post.load();
    return post && post != &discard_post;
}

std::int64_t app_runtimes() { return g_app_runtimes.load(); }

bool post_frame(std::int64_t port, Frame frame) {
    const BridgePostFn post = g_post.load();
    if (!post || port == 0) return false;
    const BridgePostedMessage message{frame.data(), static_cast<std::int64_t>(frame.size())};
    return post(port, &message);
}

Frame unit_frame() {
    Writer w;
    w.put_u8(0);
    return w.take();
}

Frame end_frame() {
    Writer w;
    w.put_u8(2);
    return w.take();
}

Frame panic_frame(const std::string& message) { return text_frame(3, message); }

Frame failure_frame(const OperationInfo& info, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TextError& e) {
        if (info.errors == ErrorKind::Text) return text_frame(1, e.what());
        return panic_frame(e.what());
    } catch (const SmbFailure& e) {
        if (info.errors != ErrorKind::Smb) return panic_frame(e.what());
        Writer w;
        w.put_u8(1);
        Codec<BridgeSmbErrorKind>::write(w, e.kind);
        w.put_text(e.what());
        return w.take();
    } catch (const std::exception& e) {
        log::write(log::Level::Error, kLibraryTarget, std::string(info.name) + " panicked: " + e.what());
        return panic_frame(std::string(info.name) + ": " + e.what());
    } catch (...) {
        log::write(log::Level::Error, kLibraryTarget, std::string(info.name) + " panicked");
        return panic_frame(std::string(info.name) + ": unknown failure");
    }
}

Frame not_implemented_frame(const OperationInfo& info) {
    const std::string message =
        "operation " + std::to_string(info.id) + " " + info.name + " is not implemented by this library";
    switch (info.errors) {
    case ErrorKind::Text:
        return text_frame(1, message);
    case ErrorKind::Smb: {
        Writer w;
        w.put_u8(1);
        Codec<BridgeSmbErrorKind>::write(w, BridgeSmbErrorKind::Unsupported);
        w.put_text(message);
        return w.take();
    }
    case ErrorKind::None:
        break;
    }
    return panic_frame(message);
}

Frame wrong_shape_frame(std::int32_t op, bool sync) {
    log::write(log::Level::Error, kLibraryTarget, "bridge call with unknown operation id " + std::to_string(op));
    return panic_frame("operation id " + std::to_string(op) + " is not a " + (sync ? "sync" : "async or stream") +
                       " operation of this library");
}

// ---- handles ------------------------------------------------------------------------------------

std::uint64_t register_handle(HandleCellBase* cell) {
    std::lock_guard lock(g_handles_mutex);
    handle_registry().insert(cell);
    return reinterpret_cast<std::uint64_t>(cell);
}

HandleCellBase* find_handle(std::uint64_t value, HandleType type) {
    auto* cell = reinterpret_cast<HandleCellBase*>(value);
    std::lock_guard lock(g_handles_mutex);
    if (!handle_registry().count(cell) || cell->type != type) return nullptr;
    return cell;
}

bool retain_handle(std::uint64_t value, HandleType type) {
    auto* cell = reinterpret_cast<HandleCellBase*>(value);
    std::lock_guard lock(g_handles_mutex);
    if (!handle_registry().count(cell) || cell->type != type) return false;
    cell->refs.fetch_add(1);
    return true;
}

bool release_handle(std::uint64_t value, HandleType type) {
    auto* cell = reinterpret_cast<HandleCellBase*>(value);
    {
        std::lock_guard lock(g_handles_mutex);
        if (!handle_registry().count(cell) || cell->type != type) return false;
        if (cell->refs.fetch_sub(1) != 1) return true;
        handle_registry().erase(cell);
    }
    delete cell;  // outside the lock: the object's destructor may take time
    return true;
}

std::int64_t live_handles() {
    std::lock_guard lock(g_handles_mutex);
    return static_cast<std::int64_t>(handle_registry().size());
}

// ---- sinks --------------------------------------------------------------------------------------

SinkPort::~SinkPort() {
    if (!closed()) post_frame(port_, end_frame());
}

bool SinkPort::post(Frame frame) {
    if (closed()) return false;
    if (post_frame(port_, std::move(frame))) return true;
    closed_.store(true, std::memory_order_release);
    return false;
}

std::int64_t parse_sink_port(const std::string& text) {
    std::int64_t port = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, port);
    if (text.empty() || ec != std::errc() || ptr != end || port <= 0)
        throw DecodeError("the stream sink is not a port id");
    return port;
}

}  // namespace tavro_p2p::bridge
