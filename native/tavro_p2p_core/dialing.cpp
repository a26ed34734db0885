// Dialing, the connection registry and connection types.
#include "native/tavro_p2p_core/loop_state.h"

#include <boost/asio/use_awaitable.hpp>

namespace tavro_p2p::core {

namespace {

// One counter for the whole process, so ids stay distinct even between loops; the first connection
// gets 0.
std::atomic<std::uint64_t> g_next_connection_id{0};

// Turns a thrown std::exception into the string alternative of ConnectResult, so a failed connect
// still gives dial_task a result to post.
asio::awaitable<ConnectResult> connect_peer(Endpoint endpoint, EndpointAddr addr) {
  ConnectResult result(std::string{});
  try {
    std::string alpn(kAlpn);
    auto op = endpoint.async_connect(std::move(addr), std::move(alpn), asio::use_awaitable);
    Connection conn = co_await std::move(op);
    result = ConnectResult(std::move(conn));
  } catch (const std::exception& e) {
    result = ConnectResult(std::string(e.what()));
  }
  co_return result;
}

asio::awaitable<void> dial_task(Endpoint endpoint, EndpointAddr addr, std::optional<std::chrono::milliseconds> limit,
                                std::uint64_t attempt, async::Sender<InternalMessage> internal) {
  // Taken before addr is moved into connect_peer; the log lines and the final message still need
  // the name afterwards.
  const std::string peer = addr.id.to_string();
  log::info(kTarget, "Dial to " + peer + " started");
  const auto start = std::chrono::steady_clock::now();
  ConnectResult result(std::string{});
  if (limit) {
    auto connect = connect_peer(endpoint, std::move(addr));
    auto op = with_deadline<ConnectResult>(std::move(connect), *limit);
    auto finished = co_await std::move(op);
    // An empty result means the limit ran out first. The text uses whole seconds by integer
    // division: a limit of 1500 ms reads "1s".
    if (finished) result = std::move(*finished);
    else result = ConnectResult("dial timed out after " + std::to_string(limit->count() / 1000) + "s");
  } else {
    auto op = connect_peer(endpoint, std::move(addr));
    result = co_await std::move(op);
  }
  if (auto* conn = std::get_if<Connection>(&result)) {
    log::info(kTarget, "Dial to " + peer + " connected in " + whole_ms_text(start) + "ms (" +
                           std::string(type_name(from_connection(*conn))) + ")");
  } else {
    log::warn(kTarget, "Dial to " + peer + " failed after " + whole_ms_text(start) + "ms: " + std::get<std::string>(result));
  }
  // Success and failure both go back to the loop as a message. The attempt number travels along so
  // that handle_dial_finished can tell a superseded failure from the current one.
  InternalMessage message{peer, std::move(result), attempt};
  auto op = internal.send(std::move(message));
  co_await std::move(op);
}

// The per-connection task: the intake until the connection can take no more
// streams, then the disconnect notice.
asio::awaitable<void> connection_task(Connection conn, std::string peer, std::shared_ptr<LoopState> state,
                                      std::uint64_t id) {
  // Everything the intake needs is copied out first, because state is released below; holding it
  // would keep LoopState alive for as long as the connection lasts.
  async::Sender<Event> events = state->events;
  async::Sender<DisconnectNotice> disconnects = state->disconnects;
  auto shared = state->shared;
  auto streams = state->streams;
  const HostTimings timings = state->timings;
  auto blocking = state->blocking;
  state.reset();
  auto intake = handle_connection(conn, peer, events, shared, streams, timings, blocking);
  co_await std::move(intake);
  // The id names exactly this connection, so pruning leaves a newer connection to the same peer in
  // place.
  DisconnectNotice notice{peer, id};
  auto op = disconnects.send(std::move(notice));
  co_await std::move(op);
}

} // namespace

std::uint64_t next_connection_id() { return g_next_connection_id.fetch_add(1); }

std::string whole_ms_text(std::chrono::steady_clock::time_point since) { return std::to_string(whole_ms(since)); }

// Rounds down to whole milliseconds: 1.9 ms gives 1. The steady clock keeps wall-clock changes out
// of the result.
std::uint64_t whole_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

asio::awaitable<void> emit(async::Sender<Event> events, Event event) {
  // With an empty sender the event is dropped without an error.
  if (!events) co_return;
  auto op = events.send(std::move(event));
  co_await std::move(op);
}

// Walks the peer's connections from the highest id down and returns the first without a close
// reason. With id 3 open and id 5 closed but not yet pruned, it returns 3.
std::optional<Connection> current_connection(const Registry& registry, const std::string& peer) {
  auto it = registry.find(peer);
  if (it == registry.end()) return std::nullopt;
  for (auto c = it->second.rbegin(); c != it->second.rend(); ++c)
    if (!c->second.close_reason()) return c->second;
  return std::nullopt;
}

// The task gets its own endpoint and sender and keeps no reference to state, so the caller's
// LoopState need not outlive the dial.
void spawn_dial(const LoopState& state, EndpointAddr addr, std::optional<std::chrono::milliseconds> limit,
                std::uint64_t attempt) {
  auto task = dial_task(state.endpoint, std::move(addr), limit, attempt, state.internal);
  asio::co_spawn(state.tasks, std::move(task), asio::detached);
}

asio::awaitable<void> register_connection(std::shared_ptr<LoopState> state, Connection conn, std::string peer) {
  const PeerConnectionType type = from_connection(conn);
  log::info(kTarget, "Peer connected: " + peer + " (" + std::string(type_name(type)) + ")");
  const std::uint64_t id = next_connection_id();
  // Entered before the first co_await, so code that runs while the event send is suspended already
  // finds the connection.
  state->registry[peer][id] = conn;
  Event event{Event::PeerConnected{peer, type}};
  auto op = emit(state->events, std::move(event));
  co_await std::move(op);
  // Spawned after PeerConnected has been sent; the disconnect notice comes from this task, so it
  // cannot overtake that event.
  auto intake = connection_task(conn, peer, state, id);
  asio::co_spawn(state->tasks, std::move(intake), asio::detached);
  // The monitor starts from the type already announced in PeerConnected.
  auto monitor = monitor_connection_type(conn, peer, state->events, state->timings.monitor_cap, type);
  asio::co_spawn(state->tasks, std::move(monitor), asio::detached);
}

asio::awaitable<void> handle_dial_finished(std::shared_ptr<LoopState> state, InternalMessage message) {
  const std::string& peer = message.peer;
  if (auto* error = std::get_if<std::string>(&message.result)) {
    auto it = state->dials.find(peer);
    // A failure counts only for the attempt that still owns the entry. If attempt 1 fails while
    // the entry holds attempt 2, it is logged and attempt 2 keeps its waiters and queue.
    if (it == state->dials.end() || it->second.attempt != message.attempt) {
      log::info(kTarget, "Dial to " + peer + " (attempt " + std::to_string(message.attempt) +
                             ") failed after being superseded: " + *error);
      co_return;
    }
    InFlightDial dial = std::move(it->second);
    state->dials.erase(it);
    // A peer that connected meanwhile (it dialled us) is connected: its
    // waiters and queued requests go over that connection.
    if (auto conn = current_connection(state->registry, peer)) {
      for (auto& w : dial.waiters) w.send(Outcome{});
      for (auto& q : dial.queued) {
        auto task = request_task(*conn, std::move(q.request), std::move(q.reply), state->timings);
        asio::co_spawn(state->tasks, std::move(task), asio::detached);
      }
      co_return;
    }
    // Waiters and queued requests get the same cause behind different prefixes, "Failed to
    // connect: " and "dial_failed: ".
    for (auto& w : dial.waiters) w.send(Outcome("Failed to connect: " + *error));
    for (auto& q : dial.queued) q.reply.send(ResponseResult("dial_failed: " + *error));
    co_return;
  }
  // A success is used whatever its attempt number: a late connection from an older attempt still
  // serves those waiting now.
  Connection conn = std::get<Connection>(std::move(message.result));
  auto op = register_connection(state, conn, peer);
  co_await std::move(op);
  // Looked up after the await, since the dial table may have changed while register_connection was
  // suspended.
  auto it = state->dials.find(peer);
  if (it == state->dials.end()) co_return;
  InFlightDial dial = std::move(it->second);
  state->dials.erase(it);
  for (auto& w : dial.waiters) w.send(Outcome{});
  for (auto& q : dial.queued) {
    auto task = request_task(conn, std::move(q.request), std::move(q.reply), state->timings);
    asio::co_spawn(state->tasks, std::move(task), asio::detached);
  }
}

asio::awaitable<void> prune_disconnected_peer(std::shared_ptr<LoopState> state, DisconnectNotice notice) {
  auto it = state->registry.find(notice.peer);
  if (it == state->registry.end()) co_return;
  it->second.erase(notice.connection_id);
  // The peer counts as disconnected when its last connection goes. With ids 3 and 5 registered,
  // the notice for 3 ends here and the one for 5 emits PeerDisconnected.
  if (!it->second.empty()) co_return;
  state->registry.erase(it);
  Event event{Event::PeerDisconnected{notice.peer}};
  auto op = emit(state->events, std::move(event));
  co_await std::move(op);
}

} // namespace tavro_p2p::core
