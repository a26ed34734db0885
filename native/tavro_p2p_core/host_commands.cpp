// What the event loop does with each command of the host.
#include "native/tavro_p2p_core/addressing.h"
#include "native/tavro_p2p_core/loop_state.h"

namespace tavro_p2p::core {

namespace {

// Every outcome of the exchange ends in one send on reply: the header's response on success, the
// exception's text on failure. It runs as a detached task, where nobody would see an exception, so
// the text has to travel through reply. The connection is taken by value, so the task keeps its
// own handle while the registry changes.
asio::awaitable<void> hls_request_task(Connection conn, HlsRequest request, async::OneShotSender<HlsResult> reply) {
  HlsResult result(std::string{});
  try {
    auto op = do_send_hls_request(std::move(conn), std::move(request));
    HlsStreamResponse response = co_await std::move(op);
    result = HlsResult(std::move(response));
  } catch (const std::exception& e) {
    result = HlsResult(std::string(e.what()));
  }
  reply.send(std::move(result));
}

// The caller's reply travels inside cmd, so the branches of handle_command that come through here
// never answer by themselves. The registry is held by shared pointer for as long as the command is
// being carried out.
asio::awaitable<void> dispatch(std::shared_ptr<StreamRegistry> streams, std::string request_id, StreamCmd cmd) {
  auto op = dispatch_stream_cmd(std::move(streams), std::move(request_id), std::move(cmd));
  co_await std::move(op);
}

// An Outcome that holds text is a failure and an empty one is success, so this helper is for
// failures only; success is sent as Outcome{}.
template <class Reply> void answer(Reply& reply, std::string text) { reply.send(Outcome(std::move(text))); }

// Hands the app's response to whoever waits under request_id. The entry is erased as it is taken,
// so a second response with the same id finds nothing and is dropped, as is one for an unknown id.
asio::awaitable<void> send_response(std::shared_ptr<SharedState> shared, std::string request_id, TavroResponse response) {
  std::optional<async::OneShotSender<TavroResponse>> waiter;
  {
    auto lock = shared->mutex.lock();
    auto permit = co_await std::move(lock);
    auto it = shared->pending.find(request_id);
    if (it != shared->pending.end()) {
      waiter = std::move(it->second);
      shared->pending.erase(it);
    }
  }
  // Sent after the permit's scope has ended, so the shared mutex is not held while the waiter is
  // being woken.
  if (waiter) waiter->send(std::move(response));
}

NetworkStats network_stats(const LoopState& state) {
  NetworkStats stats;
  const EndpointAddr own = state.endpoint.addr();
  if (auto relay = own.relay_url()) stats.relay_url = relay->str();
  // Counts peers, not connections: two connections to one peer add one. A peer whose connections
  // have closed still counts until it is pruned from the registry.
  stats.connected_peers = state.registry.size();
  std::optional<Connection> conn;
  // Only the first peer in the map's order gives the connection type. If its connections are all
  // closed but not yet pruned, conn stays empty: connected_peers may then be 1 while
  // peer_conn_type is still None.
  if (!state.registry.empty()) conn = current_connection(state.registry, state.registry.begin()->first);
  if (conn) {
    const std::string remote = conn->remote_id().to_string();
    log::info(kTarget, "GetNetworkStats: checking paths for peer " + remote + " (key=" + state.registry.begin()->first + ")");
    stats.peer_conn_type = from_connection(*conn);
    log::info(kTarget, "GetNetworkStats: connection type for " + remote + " = " + std::string(type_name(stats.peer_conn_type)));
  } else {
    log::info(kTarget, "GetNetworkStats: no connected peers (map len=" + std::to_string(stats.connected_peers) + ")");
  }
  stats.relay_connected = state.relay_connected;
  log::info(kTarget, "GetNetworkStats: peers=" + std::to_string(stats.connected_peers) + ", relay_url=" +
                         (stats.relay_url ? "Some(\"" + *stats.relay_url + "\")" : std::string("None")) +
                         ", peer_conn_type=" + std::string(type_name(stats.peer_conn_type)));
  return stats;
}

} // namespace

// The coroutine owns a share of the state, which therefore outlives every co_await below. Each
// branch moves the reply out of the command, so a branch must either send it, store it in a dial,
// or pass it to a task.
asio::awaitable<void> handle_command(std::shared_ptr<LoopState> state, Command command) {
  auto& value = command.value;
  if (auto* c = std::get_if<Command::Dial>(&value)) {
    std::string error;
    auto addr = endpoint_addr_from_json(c->addr_json, error);
    if (!addr) {
      answer(c->reply, error);
      co_return;
    }
    const std::string peer = addr->id.to_string();
    // Recorded before the connection check, so the address is kept even when no dial follows. A
    // later on-demand dial passes only the node id and relies on what the lookup knows.
    state->lookup->add(*addr);
    if (current_connection(state->registry, peer)) {
      c->reply.send(Outcome{});
      co_return;
    }
    auto it = state->dials.find(peer);
    if (it == state->dials.end()) {
      InFlightDial dial;
      dial.waiters.push_back(std::move(c->reply));
      dial.attempt = ++state->attempts;
      dial.explicit_dial = true;
      const std::uint64_t attempt = dial.attempt;
      // The entry is in the map before the dial is started, so any later Dial or SendRequest for
      // this peer joins it instead of opening a second one. The attempt number is copied first
      // because dial is moved away here.
      state->dials.emplace(peer, std::move(dial));
      spawn_dial(*state, *addr, std::nullopt, attempt);
    } else {
      // One result serves all waiters: the reply joins the dial already under way. If that dial
      // was explicit, nothing more is started.
      it->second.waiters.push_back(std::move(c->reply));
      if (!it->second.explicit_dial) {
        // An explicit dial supersedes the on-demand attempt and has no limit.
        it->second.attempt = ++state->attempts;
        // From here on further Dial commands only add waiters. If the on-demand dial was attempt
        // 5, the entry now carries 6, which tells the current attempt from the old one; requests
        // already queued stay in the same entry.
        it->second.explicit_dial = true;
        spawn_dial(*state, *addr, std::nullopt, it->second.attempt);
      }
    }
  } else if (auto* c = std::get_if<Command::AddAddressHint>(&value)) {
    std::string error;
    auto addr = endpoint_addr_from_json(c->hint, error);
    if (!addr) {
      answer(c->reply, error);
      co_return;
    }
    // A hint is only stored; it starts no dial, and success means no more than that the JSON was
    // readable.
    state->lookup->add(*addr);
    c->reply.send(Outcome{});
  } else if (auto* c = std::get_if<Command::SendRequest>(&value)) {
    const std::string peer = resolve_node_id(c->peer);
    if (auto conn = current_connection(state->registry, peer)) {
      // The exchange runs as its own task, so this command is finished without waiting for the
      // peer's answer.
      auto task = request_task(*conn, std::move(c->request), std::move(c->reply), state->timings);
      asio::co_spawn(state->tasks, std::move(task), asio::detached);
      co_return;
    }
    if (auto it = state->dials.find(peer); it != state->dials.end()) {
      // The request waits for the dial whoever started it. Behind an explicit dial it has no
      // on_demand_dial limit, since that dial was started without one.
      it->second.queued.push_back({std::move(c->request), std::move(c->reply)});
      co_return;
    }
    std::string error;
    // Checked before an entry is made, so a malformed id leaves nothing behind in dials.
    auto id = NodeId::parse(peer, &error);
    if (!id) {
      c->reply.send(ResponseResult(std::string("dial_failed: invalid node ID: ") + error));
      co_return;
    }
    log::info(kTarget, "Dialing " + peer + " on demand for a queued request");
    InFlightDial dial;
    dial.queued.push_back({std::move(c->request), std::move(c->reply)});
    dial.attempt = ++state->attempts;
    dial.explicit_dial = false;
    const std::uint64_t attempt = dial.attempt;
    state->dials.emplace(peer, std::move(dial));
    // Only the id is known here, so the address list is empty and the dial depends on earlier
    // hints or other discovery. It is limited to on_demand_dial, 10 seconds by default, so queued
    // requests do not wait on it without end.
    EndpointAddr bare{*id, {}};
    spawn_dial(*state, std::move(bare), state->timings.on_demand_dial, attempt);
  } else if (auto* c = std::get_if<Command::SendResponse>(&value)) {
    // This command has no reply: the sender is not told whether anyone was still waiting for the
    // response.
    auto op = send_response(state->shared, std::move(c->request_id), std::move(c->response));
    co_await std::move(op);
  } else if (auto* c = std::get_if<Command::SendHlsHeader>(&value)) {
    StreamCmd cmd{StreamCmd::Header{std::move(c->header), std::move(c->reply)}};
    auto op = dispatch(state->streams, std::move(c->request_id), std::move(cmd));
    co_await std::move(op);
  } else if (auto* c = std::get_if<Command::SendHlsChunk>(&value)) {
    StreamCmd cmd{StreamCmd::Chunk{std::move(c->chunk), std::move(c->reply)}};
    auto op = dispatch(state->streams, std::move(c->request_id), std::move(cmd));
    co_await std::move(op);
  } else if (auto* c = std::get_if<Command::StreamFileRange>(&value)) {
    StreamCmd cmd{StreamCmd::FileRange{std::move(c->path), c->offset, c->length, std::move(c->reply)}};
    auto op = dispatch(state->streams, std::move(c->request_id), std::move(cmd));
    co_await std::move(op);
  } else if (auto* c = std::get_if<Command::FinishHlsStream>(&value)) {
    StreamCmd cmd{StreamCmd::Finish{std::move(c->reply)}};
    auto op = dispatch(state->streams, std::move(c->request_id), std::move(cmd));
    co_await std::move(op);
  } else if (auto* c = std::get_if<Command::AbortHlsStream>(&value)) {
    StreamCmd cmd{StreamCmd::Abort{std::move(c->reply)}};
    auto op = dispatch(state->streams, std::move(c->request_id), std::move(cmd));
    co_await std::move(op);
  } else if (auto* c = std::get_if<Command::SendHlsRequest>(&value)) {
    const std::string peer = resolve_node_id(c->peer);
    if (auto conn = current_connection(state->registry, peer)) {
      auto task = hls_request_task(*conn, std::move(c->request), std::move(c->reply));
      asio::co_spawn(state->tasks, std::move(task), asio::detached);
    } else {
      // Unlike SendRequest, a streamed request neither dials nor joins a dial in flight; the
      // caller must have connected first.
      c->reply.send(HlsResult(std::string("Not connected to peer: ") + peer));
    }
  } else if (auto* c = std::get_if<Command::GetNodeAddr>(&value)) {
    c->reply.send(addr_json(state->endpoint.addr()));
  } else if (auto* c = std::get_if<Command::GetNetworkStats>(&value)) {
    c->reply.send(network_stats(*state));
  }
}

} // namespace tavro_p2p::core
