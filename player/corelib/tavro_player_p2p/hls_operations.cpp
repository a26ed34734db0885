// Streamed requests to a peer: the whole answer collected at once, or a
// handle whose body App pulls chunk by chunk.
#include "player/corelib/tavro_player_p2p/generated/bridge_operations.h"
#include "player/corelib/tavro_player_p2p/hls_stream_handle.h"
#include "native/tavro_library_log/library_log.h"
#include "player/corelib/tavro_player_p2p/log_target.h"
#include "player/corelib/tavro_player_p2p/peer_host.h"
#include "player/corelib/tavro_player_p2p/peer_mirrors.h"

#include <algorithm>

namespace tavro_p2p::bridge {

namespace {

// The peer announces content_length; memory is set aside up front for at most
// this much of it (the body may still grow past it).
constexpr std::uint64_t kMaxReserve = 8 * 1024 * 1024;

// Sends the request and waits for the head; a failure is logged with
// `failure_line` and thrown as "HLS request failed: ...".
asio::awaitable<core::HlsStreamResponse> request_head(std::shared_ptr<P2pHost> self, std::string peer_id,
                                                      BridgeHlsRequest request, std::string failure_line) {
  core::HlsRequest core_request = to_core(std::move(request));
  std::string peer = peer_id;
  auto op = self->hls_requester.send_hls_request(std::move(peer), std::move(core_request));
  core::HlsResult result = co_await std::move(op);
  if (auto* failure = std::get_if<std::string>(&result)) {
    log::error(kLibraryTarget, failure_line + peer_id + ": " + *failure);
    throw TextError("HLS request failed: " + *failure);
  }
  core::HlsStreamResponse response = std::move(std::get<core::HlsStreamResponse>(result));
  co_return response;
}

// Takes every chunk until the queue ends, then reads how the transfer ended
// (the core fills the completion slot before it closes the queue).
asio::awaitable<core::Bytes> collect_hls_body(core::HlsStreamResponse response) {
  core::Bytes body;
  body.reserve(static_cast<std::size_t>(std::min(response.header.content_length, kMaxReserve)));
  for (;;) {
    auto next = response.chunks.receive();
    std::optional<core::Bytes> chunk = co_await std::move(next);
    if (!chunk) break;
    body.insert(body.end(), chunk->begin(), chunk->end());
  }
  auto slot = response.completion.receive();
  std::optional<core::Outcome> ended = co_await std::move(slot);
  const std::string truncated = "HLS response truncated after " + std::to_string(body.size()) + " bytes: ";
  if (!ended) throw TextError(truncated + "stream task ended without a result");
  if (*ended) throw TextError(truncated + **ended);
  co_return body;
}

} // namespace

boost::asio::awaitable<BridgeHlsResponse> p2p_host_send_hls_request(std::shared_ptr<P2pHost> self, std::string peer_id,
                                                                     BridgeHlsRequest request) {
  log::info(kLibraryTarget, "P2pHost::send_hls_request() called for peer: " + peer_id + ", session: " + request.session_id +
                         ", path: " + request.path);
  std::string failure_line = "send_hls_request failed for peer ";
  auto head = request_head(self, peer_id, std::move(request), std::move(failure_line));
  core::HlsStreamResponse response = co_await std::move(head);
  BridgeHlsResponse out;
  out.header = to_bridge(core::HlsResponseHeader(response.header));
  try {
    auto collect = collect_hls_body(std::move(response));
    out.body = co_await std::move(collect);
  } catch (const TextError& e) {
    log::error(kLibraryTarget, "send_hls_request failed for peer " + peer_id + ": " + e.what());
    throw;
  }
  log::info(kLibraryTarget, "HLS request completed for peer: " + peer_id + ", received " + std::to_string(out.body.size()) +
                         " bytes");
  co_return out;
}

boost::asio::awaitable<std::shared_ptr<HlsStreamHandle>> p2p_host_open_hls_stream(std::shared_ptr<P2pHost> self,
                                                                                  std::string peer_id,
                                                                                  BridgeHlsRequest request) {
  log::info(kLibraryTarget, "P2pHost::open_hls_stream() called for peer: " + peer_id + ", path: " + request.path);
  std::string failure_line = "HLS stream request failed for peer ";
  auto head = request_head(self, peer_id, std::move(request), std::move(failure_line));
  core::HlsStreamResponse response = co_await std::move(head);
  std::shared_ptr<HlsStreamHandle> handle = HlsStreamHandle::from_response(std::move(response));
  co_return handle;
}

boost::asio::awaitable<std::optional<std::vector<std::uint8_t>>> hls_stream_handle_next_chunk(
    std::shared_ptr<HlsStreamHandle> self) {
  auto lock = self->reading.lock();
  auto permit = co_await std::move(lock);
  auto next = self->chunks.receive();
  std::optional<core::Bytes> chunk = co_await std::move(next);
  co_return chunk;
}

BridgeHlsResponseHeader hls_stream_handle_header(std::shared_ptr<HlsStreamHandle> self) {
  return to_bridge(core::HlsResponseHeader(self->head));
}

void hls_stream_handle_cancel(std::shared_ptr<HlsStreamHandle> self) { self->flag.cancel(); }

} // namespace tavro_p2p::bridge
