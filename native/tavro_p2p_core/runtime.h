#pragma once
// The one asynchronous runtime of the library: a pool of worker threads (one
// per processor core) for every peer host, its connections and the bridge's
// forwarding tasks, and a pool for blocking work (file reads, SMB calls).
// Created on first use, never shut down.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <utility>

namespace tavro_p2p::core::runtime::imp {

namespace asio = boost::asio;

// Threads of the blocking pool: SMB calls block for up to their connection
// time-out, and one dead server must not hold up file reads or other servers.
inline constexpr unsigned kBlockingThreads = 16;

struct Runtime {
  asio::any_io_executor workers;
  asio::any_io_executor blocking;
};

// The shared runtime, created on first use.
const Runtime& runtime();

// While the guard lives, spawn() on this thread lands on the shared runtime.
class EnterGuard {
public:
  EnterGuard();
  ~EnterGuard();
  EnterGuard(const EnterGuard&) = delete;
  EnterGuard& operator=(const EnterGuard&) = delete;

private:
  bool previous_;
};
EnterGuard enter();

// The executor tasks are spawned on: the shared runtime's workers.
asio::any_io_executor executor();
asio::any_io_executor blocking_executor();

// True on a thread of the runtime, or inside block_on.
bool drives_runtime();
// Ends the process: a blocking call from a thread that drives the runtime.
[[noreturn]] void refuse_blocking_call();

// Runs `work` on the runtime and waits for it on the calling thread, which
// must not be a runtime thread (that would be a programming error, and ends
// the process).
template <class T> T block_on(asio::awaitable<T> work) {
  if (drives_runtime()) refuse_blocking_call();
  auto future = asio::co_spawn(executor(), std::move(work), asio::use_future);
  return future.get();
}

} // namespace tavro_p2p::core::runtime::imp
