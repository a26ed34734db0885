#include "native/tavro_p2p_core/runtime.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <malloc.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavro_p2p::core::runtime::imp {

namespace {

thread_local bool g_entered = false;
thread_local bool g_on_host_thread = false;

// One single-threaded context and its thread, kept running while idle.
struct HostThread {
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  std::thread thread;
  HostThread()
      : thread([this] {
          g_on_host_thread = true;
          io.run();
        }) {}
};

struct Pools {
  asio::thread_pool workers;
  asio::thread_pool blocking{kBlockingThreads};
  Runtime runtime;
  std::mutex host_threads_m;
  std::vector<std::unique_ptr<HostThread>> host_threads; // never shrinks
  unsigned next_host_thread = 0;
  bool host_threads_stopped = false;
  explicit Pools(unsigned threads) : workers(threads) {
    runtime.workers = workers.get_executor();
    runtime.blocking = blocking.get_executor();
  }
};

std::atomic<Pools*> g_pools{nullptr};
std::atomic<bool> g_stopped{false};

Pools& pools() {
  // Never destroyed: tasks that never ran stay queued in it after stop().
  static Pools* p = [] {
    Pools* created = nullptr;
    try {
      const unsigned cores = std::thread::hardware_concurrency();
      created = new Pools(cores ? cores : 1);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tavro_p2p_core: creating the core's runtime failed: %s\n", e.what());
      std::abort();
    }
    g_pools.store(created);
    stop_at_exit_before_crypto_cleanup(&stop);
    return created;
  }();
  return *p;
}

} // namespace

const Runtime& runtime() { return pools().runtime; }

EnterGuard::EnterGuard() : previous_(g_entered) {
  (void)runtime();
  g_entered = true;
}
EnterGuard::~EnterGuard() { g_entered = previous_; }

EnterGuard enter() { return EnterGuard(); }

asio::any_io_executor executor() { return runtime().workers; }
asio::any_io_executor blocking_executor() { return runtime().blocking; }

void trim_freed_memory_soon() {
  static std::atomic<bool> pending{false};
  if (stopped() || pending.exchange(true)) return;
  auto timer = std::make_shared<asio::steady_timer>(blocking_executor(), std::chrono::seconds(1));
  timer->async_wait([timer](const boost::system::error_code&) {
    pending = false;
    ::malloc_trim(0);
  });
}

asio::any_io_executor host_executor() {
  auto& p = pools();
  std::lock_guard lock(p.host_threads_m);
  // After stop() a new thread would run what the stopped ones no longer run.
  if (p.host_threads_stopped) return p.workers.get_executor();
  if (p.host_threads.size() < kHostThreads && p.next_host_thread == p.host_threads.size())
    p.host_threads.push_back(std::make_unique<HostThread>());
  HostThread& t = *p.host_threads[p.next_host_thread];
  p.next_host_thread = (p.next_host_thread + 1) % kHostThreads;
  return t.io.get_executor();
}

bool drives_runtime() {
  auto& p = pools();
  return g_on_host_thread || p.workers.get_executor().running_in_this_thread() ||
         p.blocking.get_executor().running_in_this_thread();
}

void stop() {
  if (g_stopped.exchange(true)) return;
  Pools* p = g_pools.load();
  if (!p) return;
  std::vector<HostThread*> hosts;
  {
    std::lock_guard lock(p->host_threads_m);
    p->host_threads_stopped = true;
    for (auto& t : p->host_threads) hosts.push_back(t.get());
  }
  // Each host thread finishes the handler it runs; the handlers that never
  // ran stay queued, as in the pools.
  for (HostThread* t : hosts) t->io.stop();
  for (HostThread* t : hosts)
    if (t->thread.get_id() != std::this_thread::get_id()) t->thread.join();
  stop_pool(p->workers, std::nullopt);
  stop_pool(p->blocking, kBlockingStopWait);
}

bool stopped() { return g_stopped.load(); }

void stop_pool(asio::thread_pool& pool, std::optional<std::chrono::milliseconds> limit) {
  pool.stop();
  if (!limit) {
    pool.join();
    return;
  }
  // The pool is never destroyed, so a joiner left waiting past the limit
  // still finds it.
  auto joined = std::make_shared<std::promise<void>>();
  std::future<void> done = joined->get_future();
  std::thread([&pool, joined] {
    pool.join();
    joined->set_value();
  }).detach();
  done.wait_for(*limit);
}

void stop_at_exit_before_crypto_cleanup(void (*stop_at_exit)()) {
  // OpenSSL registers its exit-time clean-up on the first initialisation that
  // asks for something (a call without options returns early); after this one
  // it is registered, so the handler below runs before it. Ciphers and digests
  // are what the first TLS context would initialise anyway.
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
  if (std::atexit(stop_at_exit) != 0)
    std::fprintf(stderr, "tavro_p2p_core: the runtime's threads cannot be stopped at exit\n");
}

void refuse_blocking_call() {
  std::fprintf(stderr, "tavro_p2p_core: a blocking call was made from a thread that drives the core's runtime\n");
  std::abort();
}

} // namespace tavro_p2p::core::runtime::imp
