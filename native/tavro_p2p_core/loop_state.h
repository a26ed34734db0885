#pragma once
// What the event loop owns and lends to its handlers, and the tasks the
// handlers start. Internal to the host.

#include "native/peer_endpoint/memory_lookup.h"
#include "native/tavro_p2p_core/host.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tavro_p2p::core {

using ConnectResult = std::variant<Connection, std::string>;

struct InternalMessage {
  // DialFinished
  std::string peer;
  ConnectResult result;
  std::uint64_t attempt = 0;
};

struct DisconnectNotice {
  std::string peer;
  std::uint64_t connection_id = 0;
};

struct QueuedRequest {
  TavroRequest request;
  async::OneShotSender<ResponseResult> reply;
};

struct InFlightDial {
  std::vector<Reply> waiters;
  std::vector<QueuedRequest> queued;
  std::uint64_t attempt = 0;
  bool explicit_dial = false;
};

// Inbound requests waiting for App's answer, by request id.
struct SharedState {
  async::Mutex mutex;
  std::map<std::string, async::OneShotSender<TavroResponse>> pending;
};

using Registry = std::map<std::string, std::map<std::uint64_t, Connection>>;

// Process-wide connection numbers: unique across peers and hosts.
std::uint64_t next_connection_id();

// The loop's state. Handlers run one at a time on the loop's strand; a
// handler abandoned at shutdown keeps its share until it ends by itself.
struct LoopState {
  Endpoint endpoint;
  std::shared_ptr<MemoryLookup> lookup;
  std::shared_ptr<SharedState> shared = std::make_shared<SharedState>();
  std::shared_ptr<StreamRegistry> streams = std::make_shared<StreamRegistry>();
  async::Sender<Event> events;
  async::Sender<DisconnectNotice> disconnects;
  async::Sender<InternalMessage> internal;
  HostTimings timings;
  asio::any_io_executor tasks;    // where detached tasks run
  asio::any_io_executor blocking; // file reads of streamed ranges
  Registry registry;
  std::map<std::string, InFlightDial> dials;
  std::uint64_t attempts = 0;
  bool relay_connected = false;
};

// Sends an event, waiting for room; dropped when the channel has closed.
asio::awaitable<void> emit(async::Sender<Event> events, Event event);

// The newest open connection of a peer.
std::optional<Connection> current_connection(const Registry& registry, const std::string& peer);

asio::awaitable<void> handle_command(std::shared_ptr<LoopState> state, Command command);
void spawn_dial(const LoopState& state, EndpointAddr addr, std::optional<std::chrono::milliseconds> limit,
                std::uint64_t attempt);
asio::awaitable<void> handle_dial_finished(std::shared_ptr<LoopState> state, InternalMessage message);
asio::awaitable<void> register_connection(std::shared_ptr<LoopState> state, Connection conn, std::string peer);
asio::awaitable<void> prune_disconnected_peer(std::shared_ptr<LoopState> state, DisconnectNotice notice);
asio::awaitable<void> accept_inbound(std::shared_ptr<LoopState> state, Incoming incoming);
asio::awaitable<void> monitor_connection_type(Connection conn, std::string peer, async::Sender<Event> events,
                                              std::chrono::milliseconds cap,
                                              PeerConnectionType reported);
asio::awaitable<void> handle_connection(Connection conn, std::string peer, async::Sender<Event> events,
                                        std::shared_ptr<SharedState> shared, std::shared_ptr<StreamRegistry> streams,
                                        HostTimings timings, asio::any_io_executor blocking);

// Outbound requests: one stream per request, with the watch of its kind.
asio::awaitable<ResponseResult> send_request_on(Connection conn, TavroRequest request, HostTimings timings);
asio::awaitable<ResponseResult> do_send_request(Connection conn, TavroRequest request);
// Sends `request` on `conn` and hands the result to `reply`.
asio::awaitable<void> request_task(Connection conn, TavroRequest request, async::OneShotSender<ResponseResult> reply,
                                   HostTimings timings);

// Races `work` against a time limit: nullopt when the limit passed first.
// The loser is abandoned, not cancelled: it ends by itself, its result dropped.
template <class T> asio::awaitable<void> race_arm(asio::awaitable<T> work, async::Sender<std::optional<T>> out) {
  T value = co_await std::move(work);
  std::optional<T> wrapped(std::move(value));
  auto op = out.send(std::move(wrapped));
  co_await std::move(op);
}

template <class T>
asio::awaitable<std::optional<T>> with_deadline(asio::awaitable<T> work, std::chrono::milliseconds limit) {
  auto ex = co_await asio::this_coro::executor;
  auto [tx, rx] = async::channel<std::optional<T>>(2);
  auto timer = std::make_shared<asio::steady_timer>(ex, limit);
  auto arm = race_arm<T>(std::move(work), tx);
  asio::co_spawn(ex, std::move(arm), asio::detached);
  timer->async_wait([tx = tx](const boost::system::error_code& ec) mutable {
    if (!ec) tx.try_send(std::nullopt);
  });
  tx.reset();
  auto op = rx.receive();
  auto first = co_await std::move(op);
  timer->cancel();
  std::optional<T> result;
  if (first && *first) result = std::move(**first);
  co_return result;
}

std::string whole_ms_text(std::chrono::steady_clock::time_point since);
std::uint64_t whole_ms(std::chrono::steady_clock::time_point since);

} // namespace tavro_p2p::core
