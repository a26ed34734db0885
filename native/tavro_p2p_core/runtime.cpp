#include "native/tavro_p2p_core/runtime.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace tavro_p2p::core::runtime::imp {

namespace {

thread_local bool g_entered = false;

struct Pools {
  asio::thread_pool workers;
  asio::thread_pool blocking{kBlockingThreads};
  Runtime runtime;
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

bool drives_runtime() {
  auto& p = pools();
  return p.workers.get_executor().running_in_this_thread() || p.blocking.get_executor().running_in_this_thread();
}

void stop() {
  if (g_stopped.exchange(true)) return;
  Pools* p = g_pools.load();
  if (!p) return;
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
