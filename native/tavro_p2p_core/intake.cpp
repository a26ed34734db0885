// The answering side: accepting connections and taking one request from
// every stream a peer opens.
#include "native/tavro_p2p_core/addressing.h"
#include "native/tavro_p2p_core/cbor.h"
#include "native/tavro_p2p_core/loop_state.h"

#include <sodium.h>

#include <cstdio>

namespace tavro_p2p::core {

namespace {

std::string new_request_id() {
  std::uint8_t b[16];
  randombytes_buf(b, sizeof b);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::string_view kind_name(const TavroRequest& request) {
  return std::visit([](const auto& v) -> std::string_view { return std::decay_t<decltype(v)>::kName; }, request.value);
}

// Writes one answer and finishes the stream; write failures are ignored.
asio::awaitable<void> respond_now(SendStream send, TavroResponse response) {
  Bytes encoded;
  try {
    encoded = encode_response(response);
  } catch (const std::exception&) {
    co_return;
  }
  try {
    auto op = send.async_write(asio::buffer(encoded), asio::use_awaitable);
    co_await std::move(op);
    send.finish();
  } catch (const std::exception&) {
  }
}

asio::awaitable<std::optional<TavroResponse>> receive_answer(async::OneShotReceiver<TavroResponse> answer) {
  auto op = answer.receive();
  auto value = co_await std::move(op);
  co_return value;
}

using AnswerWait = std::optional<TavroResponse>;

asio::awaitable<void> answer_waiter(std::string request_id, SendStream send, async::OneShotReceiver<TavroResponse> answer,
                                    std::shared_ptr<SharedState> shared, std::chrono::milliseconds limit) {
  auto receive = receive_answer(std::move(answer));
  auto op = with_deadline<AnswerWait>(std::move(receive), limit);
  std::optional<AnswerWait> outcome = co_await std::move(op);
  if (outcome) {
    if (!*outcome) {
      log::warn(kTarget, "Response channel closed for request " + request_id);
      co_return;
    }
    auto write = respond_now(std::move(send), std::move(**outcome));
    co_await std::move(write);
    co_return;
  }
  log::warn(kTarget, "Response timeout for request " + request_id);
  {
    auto lock = shared->mutex.lock();
    auto permit = co_await std::move(lock);
    shared->pending.erase(request_id);
  }
  TavroResponse timeout{TavroResponse::Error{"Request timeout"}};
  auto write = respond_now(std::move(send), std::move(timeout));
  co_await std::move(write);
}

// Where a connection's datagrams come from: the host of its selected direct
// path (else of any direct one), else the relay it goes through.
std::string source_of(const Connection& conn) {
  const std::vector<PathInfo> paths = conn.paths();
  const PathInfo* direct = nullptr;
  for (const PathInfo& path : paths) {
    if (!path.remote.ip()) continue;
    if (!direct || path.selected) direct = &path;
  }
  if (direct) return source_host(direct->remote.ip()->address());
  for (const PathInfo& path : paths)
    if (path.remote.relay()) return path.remote.to_string();
  return {};
}

asio::awaitable<void> forward_events(std::string peer, async::Receiver<Event> queue, async::Sender<Event> events) {
  for (;;) {
    auto next = queue.receive();
    auto event = co_await std::move(next);
    if (!event) co_return;
    const auto start = std::chrono::steady_clock::now();
    auto op = emit(events, std::move(*event));
    co_await std::move(op);
    if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(1))
      log::warn(kTarget, "Host app took " + whole_ms_text(start) + "ms to accept a request event from " + peer);
  }
}

} // namespace

asio::awaitable<void> accept_inbound(std::shared_ptr<LoopState> state, Incoming incoming) {
  const auto start = std::chrono::steady_clock::now();
  log::info(kTarget, "Incoming connection from " + incoming.remote_address());
  Connection conn;
  try {
    auto op = incoming.async_accept(asio::use_awaitable);
    conn = co_await std::move(op);
  } catch (const PeerError& e) {
    // The endpoint checks the protocol in the handshake; its refusal names
    // the offered bytes ("Unknown ALPN: [..]").
    if (e.kind() == PeerErrc::alpn_mismatch) log::warn(kTarget, e.what());
    else log::warn(kTarget, "Connection failed after " + whole_ms_text(start) + "ms: " + e.what());
    co_return;
  } catch (const std::exception& e) {
    log::warn(kTarget, "Failed to accept connection after " + whole_ms_text(start) + "ms: " + e.what());
    co_return;
  }
  const std::string peer = conn.remote_id().to_string();
  log::info(kTarget, "Accepted connection from " + peer + " in " + whole_ms_text(start) + "ms");
  auto op = register_connection(state, conn, peer);
  co_await std::move(op);
}

asio::awaitable<void> handle_connection(Connection conn, std::string peer, async::Sender<Event> events,
                                        std::shared_ptr<SharedState> shared, std::shared_ptr<StreamRegistry> streams,
                                        HostTimings timings, asio::any_io_executor blocking) {
  auto ex = co_await asio::this_coro::executor;
  auto [queue_tx, queue_rx] = async::channel<Event>(kRequestEventQueue);
  auto forwarder = forward_events(peer, std::move(queue_rx), events);
  asio::co_spawn(ex, std::move(forwarder), asio::detached);

  for (;;) {
    BiStream bi;
    try {
      auto op = conn.async_accept_bi(asio::use_awaitable);
      bi = co_await std::move(op);
    } catch (const std::exception& e) {
      log::info(kTarget, "Connection closed for peer " + peer + ": " + e.what());
      break;
    }
    const std::string request_id = new_request_id();
    const auto start = std::chrono::steady_clock::now();
    Bytes bytes;
    try {
      auto op = bi.recv.async_read_to_end(kMaxRequestBytes, asio::use_awaitable);
      bytes = co_await std::move(op);
    } catch (const std::exception& e) {
      log::warn(kTarget, "Failed to read request from " + peer + ": " + e.what());
      continue;
    }
    const std::uint64_t request_read_ms = whole_ms(start);
    TavroRequest request;
    try {
      request = decode_request(bytes);
    } catch (const std::exception& e) {
      log::warn(kTarget, "Failed to decode request from " + peer + ": " + e.what());
      continue;
    }
    const std::uint64_t decode_ms = whole_ms(start) - request_read_ms;
    log::debug(kTarget, "Received request from " + peer + ": " + std::string(kind_name(request)));

    if (std::holds_alternative<TavroRequest::Ping>(request.value)) {
      TavroResponse pong{TavroResponse::Pong{}};
      auto op = respond_now(std::move(bi.send), std::move(pong));
      co_await std::move(op);
      continue;
    }
    if (std::holds_alternative<TavroRequest::ReadMedia>(request.value)) {
      TavroResponse refusal{TavroResponse::Error{"unsupported_request_type"}};
      auto op = respond_now(std::move(bi.send), std::move(refusal));
      co_await std::move(op);
      continue;
    }
    if (!queue_tx.has_room()) {
      log::warn(kTarget, "Refusing a request from " + peer + ": " + std::to_string(kRequestEventQueue) +
                             " are already waiting for the host app");
      TavroResponse busy{TavroResponse::Error{"server_busy"}};
      auto op = respond_now(std::move(bi.send), std::move(busy));
      co_await std::move(op);
      continue;
    }
    if (auto* hls = std::get_if<TavroRequest::HlsStream>(&request.value)) {
      auto [cmd_tx, cmd_rx] = async::channel<StreamCmd>(kCommandQueue);
      {
        auto op = streams->insert(request_id, cmd_tx);
        co_await std::move(op);
      }
      cmd_tx.reset();
      auto worker = run_hls_stream_worker(request_id, std::move(bi.send), std::move(cmd_rx), streams, blocking);
      asio::co_spawn(ex, std::move(worker), asio::detached);
      const std::string session = hls->value.session_id;
      const std::string path = hls->value.path;
      queue_tx.try_send(Event{Event::InboundHlsRequest{peer, request_id, std::move(hls->value)}});
      log::info(kTarget, "p2p_metrics_server: request_intake request_read_ms=" + std::to_string(request_read_ms) +
                             " decode_ms=" + std::to_string(decode_ms) + " event_queued_ms=" +
                             std::to_string(whole_ms(start)) + " session=" + session + " path=" + path);
      continue;
    }
    auto [answer_tx, answer_rx] = async::oneshot<TavroResponse>();
    {
      auto lock = shared->mutex.lock();
      auto permit = co_await std::move(lock);
      shared->pending[request_id] = std::move(answer_tx);
    }
    queue_tx.try_send(Event{Event::InboundRequest{peer, std::move(request), request_id, source_of(conn)}});
    auto waiter = answer_waiter(request_id, std::move(bi.send), std::move(answer_rx), shared, timings.answer_wait);
    asio::co_spawn(ex, std::move(waiter), asio::detached);
  }
}

} // namespace tavro_p2p::core
