// Routes the core's events: inbound requests to their request channels,
// peer-file reads to the peer-files host, everything else to the event queue.
#include "native/tavro_library_log/library_log.h"
#include "player/corelib/tavro_player_p2p/log_target.h"
#include "player/corelib/tavro_player_p2p/peer_host.h"
#include "player/corelib/tavro_player_p2p/peer_mirrors.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace tavro_p2p::bridge {

namespace {

constexpr std::string_view kPeerFilePrefix = "peerfile:";

template <class T>
void offer(core::async::Sender<T>& channel, T record, std::string_view prefix, std::string_view name) {
  switch (channel.try_send(std::move(record))) {
    case core::async::TrySend::Sent: return;
    case core::async::TrySend::Full:
      log::warn(kLibraryTarget, std::string(prefix) + "the " + std::string(name) + " channel is full (32 unconsumed requests)");
      return;
    case core::async::TrySend::Closed:
      log::warn(kLibraryTarget, std::string(prefix) + "the " + std::string(name) + " channel has no receiver");
      return;
  }
}

// A streamed request that nobody serves would keep its worker and the asker
// waiting for a header forever: it is answered at once with a header-only 404.
boost::asio::awaitable<void> refuse_stream(core::HlsResponder responder, std::string request_id) {
  core::HlsResponseHeader header;
  header.status = 404;
  header.content_type = "text/plain";
  auto sent = responder.send_header(request_id, std::move(header));
  co_await std::move(sent);
  auto done = responder.finish(request_id);
  co_await std::move(done);
}

} // namespace

std::optional<std::string> event_text(const core::Event& event) {
  const auto& v = event.value;
  if (auto* e = std::get_if<core::Event::PeerConnected>(&v))
    return "connected:" + e->peer + ":" + std::string(core::type_word(e->connection_type));
  if (auto* e = std::get_if<core::Event::PeerDisconnected>(&v)) return "disconnected:" + e->peer;
  if (auto* e = std::get_if<core::Event::ConnectionTypeChanged>(&v))
    return "connection_type_changed:" + e->peer + ":" + std::string(core::type_word(e->connection_type));
  if (std::holds_alternative<core::Event::RelayConnected>(v)) return std::string("relay_connected");
  if (auto* e = std::get_if<core::Event::Ready>(&v)) return "ready:" + e->addr_json;
  if (auto* e = std::get_if<core::Event::Log>(&v)) return log::format_log_event(e->level, e->target, e->message);
  return std::nullopt;
}

boost::asio::awaitable<void> run_event_dispatcher(std::shared_ptr<core::EventReceiver> events, DispatcherOutputs out) {
  auto ex = co_await boost::asio::this_coro::executor;
  auto lock = events->mutex.lock();
  auto permit = co_await std::move(lock);
  for (;;) {
    auto next = events->receiver.receive();
    auto event = co_await std::move(next);
    if (!event) break;
    auto& v = event->value;
    if (auto* in = std::get_if<core::Event::InboundRequest>(&v)) {
      auto& request = in->request.value;
      if (auto* rc = std::get_if<core::TavroRequest::RemoteControl>(&request)) {
        BridgeInboundControlRequest record{in->peer, in->request_id, to_bridge(std::move(rc->value))};
        offer(out.control, std::move(record), "Dropping inbound control request: ", "control");
      } else if (auto* ps = std::get_if<core::TavroRequest::PeerSync>(&request)) {
        BridgeInboundPeerSyncRequest record{in->peer, in->request_id, to_bridge(std::move(ps->value)), in->source};
        offer(out.peer_sync, std::move(record), "Dropping inbound peer sync request: ", "peer sync");
      } else if (auto* pf = std::get_if<core::TavroRequest::PeerFiles>(&request)) {
        BridgeInboundPeerFilesRequest record{in->peer, in->request_id, to_bridge(std::move(pf->value))};
        offer(out.peer_files, std::move(record), "Dropping inbound peer files request: ", "peer files");
      } else {
        out.events.try_send(std::move(*event));
      }
    } else if (auto* hls = std::get_if<core::Event::InboundHlsRequest>(&v)) {
      const std::string& session = hls->request.session_id;
      if (session.size() >= kPeerFilePrefix.size() && session.compare(0, kPeerFilePrefix.size(), kPeerFilePrefix) == 0) {
        out.peer_files_handler(hls->peer, std::move(hls->request), hls->request_id);
      } else {
        core::HlsResponder responder(out.commands);
        auto refusal = refuse_stream(responder, hls->request_id);
        boost::asio::co_spawn(ex, std::move(refusal), boost::asio::detached);
        out.events.try_send(std::move(*event));
      }
    } else if (std::holds_alternative<core::Event::Log>(v)) {
      if (out.pending_logs->load() >= kLogBacklog) continue;
      out.pending_logs->fetch_add(1);
      out.events.try_send(std::move(*event));
    } else {
      out.events.try_send(std::move(*event));
    }
  }
}

boost::asio::awaitable<Outcome> ResponderSink::header(core::HlsResponseHeader header) {
  return responder_.send_header(id_, std::move(header));
}

boost::asio::awaitable<Outcome> ResponderSink::chunk(Bytes data) { return responder_.send_chunk(id_, std::move(data)); }

boost::asio::awaitable<Outcome> ResponderSink::stream_file(std::string path, std::uint64_t offset, std::uint64_t length) {
  return responder_.stream_file_range(id_, std::move(path), offset, length);
}

boost::asio::awaitable<void> ResponderSink::finish() {
  auto op = responder_.finish(id_);
  co_await std::move(op);
}

boost::asio::awaitable<void> ResponderSink::abort() {
  auto op = responder_.abort(id_);
  co_await std::move(op);
}

} // namespace tavro_p2p::bridge
