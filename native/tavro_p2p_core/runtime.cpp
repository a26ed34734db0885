#include "native/tavro_p2p_core/runtime.h"

#include <boost/asio/thread_pool.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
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

Pools& pools() {
  // Never destroyed: detached tasks may still run while the process exits.
  static Pools* p = [] {
    try {
      const unsigned cores = std::thread::hardware_concurrency();
      return new Pools(cores ? cores : 1);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tavro_p2p_core: creating the core's runtime failed: %s\n", e.what());
      std::abort();
    }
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

void refuse_blocking_call() {
  std::fprintf(stderr, "tavro_p2p_core: a blocking call was made from a thread that drives the core's runtime\n");
  std::abort();
}

} // namespace tavro_p2p::core::runtime::imp
