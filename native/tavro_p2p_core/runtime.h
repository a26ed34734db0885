#pragma once
// The one asynchronous runtime of the library: a pool of worker threads (one
// per processor core) for the bridge's forwarding tasks, SMB and what else
// is spawned on it, a few threads of their own for the peer hosts (each host
// runs its endpoint and its tasks on one), and a pool for blocking work (file
// reads, SMB calls). Created on first use and never destroyed; its threads
// are stopped once, by the application's quit path or at exit (stop()).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>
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

// Buffers of many streams freed at once leave the allocator's heaps (one per
// thread that allocated) full of free pages that it keeps for the process:
// the resident size stays where the load took it. This asks for one trim of
// them a second from now, on the blocking pool; asks meanwhile share it.
void trim_freed_memory_soon();

// Peer host threads: single-threaded contexts, up to this many, started as
// hosts ask for them and handed out in turn. A host keeps its endpoint, its
// loop and its tasks on one, so that the datagrams of a transfer, the
// timers and the stream reads and writes they complete are all handled on
// the thread they arrive on: in the worker pool each of them woke another
// idle worker (a futex wake and a thread switch per datagram batch, a third
// of a transfer's CPU time).
inline constexpr unsigned kHostThreads = 4;
asio::any_io_executor host_executor();

// How long stop() waits for the blocking pool's current calls: an SMB call
// may block up to its connection time-out, and the exit does not wait that
// long.
inline constexpr std::chrono::milliseconds kBlockingStopWait{2000};

// Stops the runtime's threads for good; the first call does the work, later
// ones return at once. No handler starts afterwards: the workers' current
// handlers are waited for (they never block), the blocking pool's for at most
// kBlockingStopWait. The handlers that never ran stay queued, unfreed. Runs
// by itself at exit, before the crypto library's exit-time clean-up (which
// would otherwise free what a thread of the runtime is still using, e.g.
// while a relay link loads its trust store).
void stop();
bool stopped();

// Stops `pool` and waits for the handlers its threads are running: all of
// them, or at most `limit` (the threads still busy then end by themselves).
// From a thread of the pool, only the other threads are waited for.
void stop_pool(asio::thread_pool& pool, std::optional<std::chrono::milliseconds> limit);

// Registers the exit-time call to `stop_at_exit` so that it runs before the
// crypto library's own exit-time clean-up: the crypto library is initialised
// first, and exit handlers run in the reverse order of their registration.
void stop_at_exit_before_crypto_cleanup(void (*stop_at_exit)());

// True on a thread of the runtime (a host thread included), or inside block_on.
bool drives_runtime();
// Ends the process: a blocking call from a thread that drives the runtime.
[[noreturn]] void refuse_blocking_call();

// Runs `work` on the runtime and waits for it on the calling thread, which
// must not be a runtime thread (that would be a programming error, and ends
// the process). After stop() it throws: the work would never run.
template <class T> T block_on(asio::awaitable<T> work) {
  if (drives_runtime()) refuse_blocking_call();
  if (stopped()) throw std::runtime_error("the runtime has stopped");
  auto future = asio::co_spawn(executor(), std::move(work), asio::use_future);
  return future.get();
}

} // namespace tavro_p2p::core::runtime::imp
