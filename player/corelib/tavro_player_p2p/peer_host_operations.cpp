// The bridge operations of a peer host: creation, dialing, the node address
// and statistics, App's five streams and the pairing keys.
#include "native/tavro_p2p_core/pairing_seal.h"
#include "native/tavro_p2p_core/runtime.h"
#include "player/corelib/tavro_player_p2p/generated/bridge_operations.h"
#include "native/tavro_library_log/library_log.h"
#include "player/corelib/tavro_player_p2p/log_target.h"
#include "player/corelib/tavro_player_p2p/peer_host.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <nlohmann/json.hpp>

namespace tavro_p2p::bridge {

namespace {

// AppGrantResolver::create takes this wait in p2p_host_init. The resolver made with it is shared
// by the files host and the P2pHost record.
constexpr auto kGrantWait = std::chrono::seconds(10);

// Each item is written as a JSON string, so a comma or quote inside a URL can't be mistaken for a
// separator: items a and b give ["a", "b"], and an empty list gives [].
std::string list_text(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + nlohmann::json(items[i]).dump();
  return text + "]";
}

// The parameters are taken by value so that the coroutine frame owns them. The task is spawned
// detached, and `host` is deliberately not moved on: it keeps the PeerFilesHost alive until its
// own serve() has finished.
boost::asio::awaitable<void> serve_peer_file(std::shared_ptr<PeerFilesHost> host, core::HlsRequest request,
                                             std::string peer, std::shared_ptr<ByteSink> sink) {
  auto op = host->serve(std::move(request), std::move(peer), std::move(sink));
  co_await std::move(op);
}

// Drains the event queue into App's sink until the channel ends or the sink refuses a text. It
// works on shares of the queue and counter, not on the P2pHost itself.
boost::asio::awaitable<void> forward_events(std::shared_ptr<SharedQueue<core::Event>> queue,
                                            std::shared_ptr<std::atomic<std::uint64_t>> pending_logs,
                                            StreamSink<std::string> sink) {
  auto lock = queue->mutex.lock();
  // The permit is held until the coroutine returns, not per event. A second event stream on the
  // same host therefore waits here while the first one runs, and then carries on with what is left
  // in the queue.
  auto permit = co_await std::move(lock);
  log::info(kLibraryTarget, "event_stream listening for events");
  for (;;) {
    auto next = queue->receiver.receive();
    auto event = co_await std::move(next);
    // An empty result means the channel has ended, unlike a quiet queue, which just keeps the
    // coroutine suspended.
    if (!event) break;
    const bool is_log = std::holds_alternative<core::Event::Log>(event->value);
    // The count drops as soon as a log record leaves the queue, before its text is looked at, so a
    // record skipped below is still counted as taken. The dispatcher shares this counter through
    // DispatcherOutputs.
    if (is_log) pending_logs->fetch_sub(1);
    auto text = event_text(*event);
    if (!text) continue;
    if (!is_log) log::debug(kLibraryTarget, "event_stream received: " + *text);
    // A false result means the listener has gone. Leaving the loop releases the permit, so a newly
    // opened stream can take over the queue.
    if (!sink.add(*text)) {
      log::warn(kLibraryTarget, "event_stream sink closed, exiting");
      break;
    }
  }
  log::info(kLibraryTarget, "event_stream loop ended");
}

// The plain counterpart of forward_events for the request queues: records pass through unfiltered
// and uncounted. The same permit rule holds, with one drainer per queue for as long as its stream
// lasts.
template <class T>
boost::asio::awaitable<void> forward_records(std::shared_ptr<SharedQueue<T>> queue, StreamSink<T> sink,
                                             std::string closed_warning) {
  auto lock = queue->mutex.lock();
  auto permit = co_await std::move(lock);
  for (;;) {
    auto next = queue->receiver.receive();
    auto record = co_await std::move(next);
    // The end of the channel is a normal finish and is not logged; the warning is kept for a
    // closed sink.
    if (!record) co_return;
    if (!sink.add(*record)) {
      log::warn(kLibraryTarget, closed_warning);
      co_return;
    }
  }
}

// Returns without waiting for any record; the spawned task does the draining. The warning is
// copied into a std::string that the coroutine owns, so nothing in the frame points at the
// caller's text.
template <class T>
void start_forwarding(std::shared_ptr<SharedQueue<T>> queue, StreamSink<T> sink, const char* closed_warning) {
  // Stays in scope to the end of the function, so it covers both creating the coroutine and
  // spawning it.
  auto guard = core::runtime::imp::enter();
  std::string warning(closed_warning);
  auto task = forward_records<T>(std::move(queue), std::move(sink), std::move(warning));
  boost::asio::co_spawn(core::runtime::imp::executor(), std::move(task), boost::asio::detached);
}

// Converts by number, not by name, so both enums must give the same meaning to the same value. A
// new connection type has to be added to both with an equal number.
BridgeConnectionType to_bridge_type(core::PeerConnectionType type) {
  return static_cast<BridgeConnectionType>(static_cast<std::int32_t>(type));
}

std::string seal_error_text(const std::exception& e) { return e.what(); }

} // namespace

// Builds the whole peer host: the core host first, then the queues, the files host and the
// dispatcher, and last the record that App holds. The node id is returned beside the handle so
// that App needs no second call for it.
std::pair<std::shared_ptr<P2pHost>, std::string> p2p_host_init(std::vector<std::string> relay_urls,
                                                               std::optional<std::vector<std::uint8_t>> secret_key) {
  // Only the presence of a key is logged, never its bytes. This has to come before relay_urls is
  // moved into the config.
  log::info(kLibraryTarget, "P2pHost::init() called with relay_urls: " + list_text(relay_urls) +
                         ", keypair_supplied: " + (secret_key ? "true" : "false"));
  core::HostConfig config;
  config.relay_urls = std::move(relay_urls);
  // Only a key of exactly 32 bytes is used. One of 31 or 33 bytes leaves keypair_bytes unset and
  // is reported below, but does not fail the call; an absent key is not reported at all.
  if (secret_key && secret_key->size() == 32) {
    std::array<std::uint8_t, 32> bytes{};
    std::copy(secret_key->begin(), secret_key->end(), bytes.begin());
    config.keypair_bytes = bytes;
  } else if (secret_key) {
    log::warn(kLibraryTarget, "Ignoring keypair_bytes of length " + std::to_string(secret_key->size()) +
                           " (expected 32); generating a new identity");
  }
  auto core_host = core::Host::create(std::move(config));
  const std::string node_id = core_host->node_id();
  log::info(kLibraryTarget, "P2pHost created with node_id: " + node_id);

  auto [event_tx, event_rx] = core::async::channel<core::Event>(kUnbounded);
  auto [control_tx, control_rx] = core::async::channel<BridgeInboundControlRequest>(kRequestChannel);
  auto [sync_tx, sync_rx] = core::async::channel<BridgeInboundPeerSyncRequest>(kRequestChannel);
  auto [files_tx, files_rx] = core::async::channel<BridgeInboundPeerFilesRequest>(kRequestChannel);
  // One counter with several holders: the dispatcher gets it through its outputs, and
  // forward_events lowers it through the record.
  auto pending_logs = std::make_shared<std::atomic<std::uint64_t>>(0);

  // The resolver and the receiving end of its grant requests come as a pair. The receiver ends up
  // in grant_requests, which p2p_host_peer_file_grant_stream drains.
  auto [resolver, grants_rx] = AppGrantResolver::create(kGrantWait);
  auto files_host = std::make_shared<PeerFilesHost>(resolver, core::runtime::imp::blocking_executor());

  // A weak sender, so that neither the handler nor the dispatcher owns the core host's command
  // channel.
  const core::async::WeakSender<core::Command> weak = core_host->weak_commands();
  // Must return at once because the dispatcher calls it, so each request gets its own detached
  // task and a slow file read doesn't hold up the routing of other events. The sink carries the
  // request id, which ties the answer to its request.
  PeerFilesHandler handler = [files_host, weak](std::string peer, core::HlsRequest request, std::string request_id) {
    std::shared_ptr<ByteSink> sink = std::make_shared<ResponderSink>(core::HlsResponder(weak), std::move(request_id));
    auto task = serve_peer_file(files_host, std::move(request), std::move(peer), std::move(sink));
    boost::asio::co_spawn(core::runtime::imp::executor(), std::move(task), boost::asio::detached);
  };

  // The initialisers are positional and must follow the member order of DispatcherOutputs. The
  // sending ends are moved, not copied, so after this line the dispatcher's outputs hold them and
  // this function doesn't.
  DispatcherOutputs outputs{std::move(control_tx), std::move(sync_tx), std::move(files_tx), std::move(event_tx),
                            pending_logs, std::move(handler), weak};
  {
    // The dispatcher may start before the record below exists, because it holds its own shares of
    // everything it uses. Requests that arrive before App opens a stream wait in their queues.
    auto guard = core::runtime::imp::enter();
    auto dispatcher = run_event_dispatcher(core_host->events(), std::move(outputs));
    boost::asio::co_spawn(core::runtime::imp::executor(), std::move(dispatcher), boost::asio::detached);
  }

  auto host = std::make_shared<P2pHost>();
  // Has to be taken before the next line, which moves core_host away and leaves it null.
  host->hls_requester = core_host->hls_requester();
  host->host = std::move(core_host);
  host->event_queue = share_queue(std::move(event_rx));
  host->control_requests = share_queue(std::move(control_rx));
  host->peer_sync_requests = share_queue(std::move(sync_rx));
  host->peer_files_requests = share_queue(std::move(files_rx));
  host->grant_resolver = resolver;
  host->peer_files_host = files_host;
  host->grant_requests = share_queue(std::move(grants_rx));
  host->pending_logs = pending_logs;
  return {host, node_id};
}

// `self` is held by value, so the record stays alive while the coroutine is suspended, even if App
// drops its handle meanwhile.
boost::asio::awaitable<void> p2p_host_dial(std::shared_ptr<P2pHost> self, std::string addr_json) {
  log::info(kLibraryTarget, "P2pHost::dial() called");
  auto op = self->host->dial(std::move(addr_json));
  const core::Outcome failure = co_await std::move(op);
  // An Outcome that holds a value is a failure and the value is its text; an empty one is success.
  // The test reads the opposite way from a success flag.
  if (failure) {
    log::error(kLibraryTarget, "dial() failed: " + *failure);
    throw TextError("dial failed: " + *failure);
  }
  log::info(kLibraryTarget, "dial() succeeded");
}

// Follows the same Outcome convention as p2p_host_dial, but reports a failure only through the
// exception, without logging it.
boost::asio::awaitable<void> p2p_host_add_address_hint(std::shared_ptr<P2pHost> self, std::string hint) {
  auto op = self->host->add_address_hint(std::move(hint));
  const core::Outcome failure = co_await std::move(op);
  if (failure) throw TextError("add_address_hint failed: " + *failure);
}

boost::asio::awaitable<std::string> p2p_host_get_node_addr(std::shared_ptr<P2pHost> self) {
  auto op = self->host->get_node_addr();
  std::string addr = co_await std::move(op);
  co_return addr;
}

boost::asio::awaitable<BridgeNetworkStats> p2p_host_get_network_stats(std::shared_ptr<P2pHost> self) {
  auto op = self->host->get_network_stats();
  const core::NetworkStats stats = co_await std::move(op);
  // The Some/None form keeps an absent relay URL apart from an empty one: None against Some("").
  log::info(kLibraryTarget, "Network stats: connected_peers=" + std::to_string(stats.connected_peers) +
                         ", relay_connected=" + (stats.relay_connected ? "true" : "false") + ", relay_url=" +
                         (stats.relay_url ? "Some(\"" + *stats.relay_url + "\")" : std::string("None")) +
                         ", peer_conn_type=" + std::string(core::type_name(stats.peer_conn_type)));
  BridgeNetworkStats out;
  out.connected_peers = stats.connected_peers;
  out.relay_connected = stats.relay_connected;
  out.relay_url = stats.relay_url;
  out.peer_conn_type = to_bridge_type(stats.peer_conn_type);
  co_return out;
}

// Returns once the task is spawned. The task gets the queue and the counter but not `self`, so an
// open stream does not by itself keep the P2pHost alive.
void p2p_host_event_stream(std::shared_ptr<P2pHost> self, StreamSink<std::string> sink) {
  log::info(kLibraryTarget, "P2pHost::event_stream() called");
  auto guard = core::runtime::imp::enter();
  auto task = forward_events(self->event_queue, self->pending_logs, std::move(sink));
  boost::asio::co_spawn(core::runtime::imp::executor(), std::move(task), boost::asio::detached);
}

// Each queue has its own mutex, so this stream and the three below run side by side; only a second
// stream on the same queue has to wait.
void p2p_host_remote_control_stream(std::shared_ptr<P2pHost> self, StreamSink<BridgeInboundControlRequest> sink) {
  start_forwarding(self->control_requests, std::move(sink), "remote_control_stream sink closed, exiting");
}

void p2p_host_peer_sync_stream(std::shared_ptr<P2pHost> self, StreamSink<BridgeInboundPeerSyncRequest> sink) {
  start_forwarding(self->peer_sync_requests, std::move(sink), "peer_sync_stream sink closed, exiting");
}

void p2p_host_peer_files_stream(std::shared_ptr<P2pHost> self, StreamSink<BridgeInboundPeerFilesRequest> sink) {
  start_forwarding(self->peer_files_requests, std::move(sink), "peer_files_stream sink closed, exiting");
}

// Unlike the three streams above, this queue is filled by the grant resolver and not by the event
// dispatcher.
void p2p_host_peer_file_grant_stream(std::shared_ptr<P2pHost> self, StreamSink<BridgePeerFileGrantRequest> sink) {
  start_forwarding(self->grant_requests, std::move(sink), "peer_file_grant_stream sink closed, exiting");
}

// Nothing is computed or checked here: the claim code is just stored, and the functions below work
// from it on each call. A bad code therefore shows up there, not here.
PairingKeys pairing_keys_derive(std::string claim_code) { return PairingKeys{std::move(claim_code)}; }

// Like the two functions below, turns any standard exception from the core into a TextError with
// the same text, the error type the bridge operations here throw.
std::string pairing_keys_lookup_key(PairingKeys self) {
  try {
    return core::lookup_key_for(self.claim_code);
  } catch (const std::exception& e) {
    throw TextError(seal_error_text(e));
  }
}

ClaimPayload pairing_keys_open(PairingKeys self, std::string sealed) {
  try {
    auto payload = core::open_claim(self.claim_code, sealed);
    return ClaimPayload{std::move(payload.node_addr), std::move(payload.instance_id)};
  } catch (const std::exception& e) {
    throw TextError(seal_error_text(e));
  }
}

// The result carries the lookup key together with the sealed text, so the caller needs no separate
// pairing_keys_lookup_key call for the same claim.
BridgeSealedClaim pairing_keys_seal(PairingKeys self, std::string node_addr, std::string instance_id) {
  try {
    core::ClaimPayload payload{std::move(node_addr), std::move(instance_id)};
    core::SealedClaim sealed = core::seal_claim(self.claim_code, payload);
    return BridgeSealedClaim{std::move(sealed.lookup_key), std::move(sealed.sealed)};
  } catch (const std::exception& e) {
    throw TextError(seal_error_text(e));
  }
}

} // namespace tavro_p2p::bridge
