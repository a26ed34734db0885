#pragma once
// The record behind App's P2pHost handle: the core host, a second sending
// handle for streamed requests, the queues the event dispatcher fills and the
// streams drain, and the peer-files host that answers members' reads.
#include "native/tavro_p2p_core/host.h"
#include "native/tavro_p2p_core/hls_responder.h"
#include "player/corelib/tavro_player_p2p/generated/bridge_types.h"
#include "player/corelib/tavro_player_p2p/peer_files_host.h"

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace tavro_p2p {

// A queue's receiving end, drained by one stream task at a time.
template <class T> struct SharedQueue {
  core::async::Mutex mutex;
  core::async::Receiver<T> receiver;
};

template <class T> std::shared_ptr<SharedQueue<T>> share_queue(core::async::Receiver<T> receiver) {
  auto q = std::make_shared<SharedQueue<T>>();
  q->receiver = std::move(receiver);
  return q;
}

inline constexpr std::size_t kRequestChannel = 32;
inline constexpr std::uint64_t kLogBacklog = 1000;
// The event queue has no bound of its own (log records are capped at 1000).
inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

class P2pHost {
public:
  std::shared_ptr<core::Host> host;
  core::HlsRequester hls_requester;
  std::shared_ptr<SharedQueue<core::Event>> event_queue;
  std::shared_ptr<SharedQueue<bridge::BridgeInboundControlRequest>> control_requests;
  std::shared_ptr<SharedQueue<bridge::BridgeInboundPeerSyncRequest>> peer_sync_requests;
  std::shared_ptr<SharedQueue<bridge::BridgeInboundPeerFilesRequest>> peer_files_requests;
  std::shared_ptr<AppGrantResolver> grant_resolver;
  std::shared_ptr<PeerFilesHost> peer_files_host;
  std::shared_ptr<SharedQueue<bridge::BridgePeerFileGrantRequest>> grant_requests;
  std::shared_ptr<std::atomic<std::uint64_t>> pending_logs;
};

namespace bridge {

// Called for every inbound streamed request addressed to the peer-files host;
// returns at once.
using PeerFilesHandler = std::function<void(std::string peer, core::HlsRequest request, std::string request_id)>;

struct DispatcherOutputs {
  core::async::Sender<BridgeInboundControlRequest> control;
  core::async::Sender<BridgeInboundPeerSyncRequest> peer_sync;
  core::async::Sender<BridgeInboundPeerFilesRequest> peer_files;
  core::async::Sender<core::Event> events;
  std::shared_ptr<std::atomic<std::uint64_t>> pending_logs;
  PeerFilesHandler peer_files_handler;
  // Answers a streamed request that nobody serves.
  core::async::WeakSender<core::Command> commands;
};

// Routes the core's events until its event channel ends.
boost::asio::awaitable<void> run_event_dispatcher(std::shared_ptr<core::EventReceiver> events, DispatcherOutputs out);

// The text App receives for an event; nullopt for inbound requests (and for
// log records, which become format_log_event texts).
std::optional<std::string> event_text(const core::Event& event);

// The answering end of one inbound streamed request, as the peer-files host
// writes it: each call is a command to the request's stream worker.
class ResponderSink : public ByteSink {
public:
  ResponderSink(core::HlsResponder responder, std::string request_id)
      : responder_(std::move(responder)), id_(std::move(request_id)) {}
  boost::asio::awaitable<Outcome> header(core::HlsResponseHeader header) override;
  boost::asio::awaitable<Outcome> chunk(Bytes data) override;
  boost::asio::awaitable<Outcome> stream_file(std::string path, std::uint64_t offset, std::uint64_t length) override;
  boost::asio::awaitable<void> finish() override;
  boost::asio::awaitable<void> abort() override;

private:
  core::HlsResponder responder_;
  std::string id_;
};

} // namespace bridge
} // namespace tavro_p2p
