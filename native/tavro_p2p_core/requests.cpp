// The asking side: one stream per request, with the watch of its kind.
#include "native/tavro_p2p_core/cbor.h"
#include "native/tavro_p2p_core/loop_state.h"

namespace tavro_p2p::core {

namespace {

// The texts of the watches are fixed, whatever limits a test sets.
constexpr int kControlLimitMs = 4000;
constexpr int kStallMs = 4500;
constexpr int kStallSeconds = 4;

asio::awaitable<ResponseResult> exchange(Connection conn, TavroRequest request) {
  ResponseResult failed(std::string{});
  BiStream bi;
  try {
    auto op = conn.async_open_bi(asio::use_awaitable);
    bi = co_await std::move(op);
  } catch (const std::exception& e) {
    failed = ResponseResult(std::string("Failed to open stream: ") + e.what());
    co_return failed;
  }
  Bytes encoded;
  try {
    encoded = encode_request(request);
  } catch (const std::exception& e) {
    failed = ResponseResult(std::string("Failed to encode request: ") + e.what());
    co_return failed;
  }
  try {
    auto op = bi.send.async_write(asio::buffer(encoded), asio::use_awaitable);
    co_await std::move(op);
  } catch (const std::exception& e) {
    failed = ResponseResult(std::string("Failed to send request: ") + e.what());
    co_return failed;
  }
  bi.send.finish();
  Bytes answer;
  try {
    auto op = bi.recv.async_read_to_end(kMaxResponseBytes, asio::use_awaitable);
    answer = co_await std::move(op);
  } catch (const std::exception& e) {
    failed = ResponseResult(std::string("Failed to read response: ") + e.what());
    co_return failed;
  }
  try {
    TavroResponse response = decode_response(answer);
    ResponseResult ok(std::move(response));
    co_return ok;
  } catch (const std::exception& e) {
    failed = ResponseResult(std::string("Failed to decode response: ") + e.what());
  }
  co_return failed;
}

// What the stall watch of a GraphQL request hears about.
struct WatchItem {
  enum class Kind { Answer, Quiet, ProbeDone, ProbeExpired } kind;
  std::uint64_t round = 0;
  std::optional<ResponseResult> answer; // Answer
  bool probe_ok = false;                // ProbeDone
};

asio::awaitable<void> run_exchange(Connection conn, TavroRequest request, async::Sender<WatchItem> out) {
  auto op = exchange(std::move(conn), std::move(request));
  ResponseResult result = co_await std::move(op);
  WatchItem item{WatchItem::Kind::Answer, 0, std::move(result), false};
  auto send = out.send(std::move(item));
  co_await std::move(send);
}

asio::awaitable<void> run_probe(Connection conn, std::uint64_t round, async::Sender<WatchItem> out) {
  TavroRequest ping{TavroRequest::Ping{}};
  auto op = exchange(std::move(conn), std::move(ping));
  ResponseResult result = co_await std::move(op);
  const auto* response = std::get_if<TavroResponse>(&result);
  const bool pong = response && std::holds_alternative<TavroResponse::Pong>(response->value);
  out.try_send(WatchItem{WatchItem::Kind::ProbeDone, round, std::nullopt, pong});
}

void after(asio::any_io_executor ex, std::chrono::milliseconds delay, async::Sender<WatchItem> out, WatchItem::Kind kind,
           std::uint64_t round) {
  auto timer = std::make_shared<asio::steady_timer>(ex, delay);
  timer->async_wait([timer, out, kind, round](const boost::system::error_code& ec) mutable {
    if (!ec) out.try_send(WatchItem{kind, round, std::nullopt, false});
  });
}

// The GraphQL watch: after each quiet interval a Ping goes out on a stream of
// its own; an answer within the probe limit starts a new interval, anything
// else is a stall. nullopt for a stall.
asio::awaitable<std::optional<ResponseResult>> await_with_stall_probe(Connection conn, TavroRequest request,
                                                                      HostTimings timings) {
  auto ex = co_await asio::this_coro::executor;
  auto [tx, rx] = async::channel<WatchItem>(32);
  auto ask = run_exchange(conn, std::move(request), tx);
  asio::co_spawn(ex, std::move(ask), asio::detached);
  std::uint64_t round = 0;
  bool probing = false;
  after(ex, timings.probe_quiet, tx, WatchItem::Kind::Quiet, round);
  for (;;) {
    auto op = rx.receive();
    auto item = co_await std::move(op);
    if (!item) break;
    if (item->kind == WatchItem::Kind::Answer) {
      std::optional<ResponseResult> answer = std::move(item->answer);
      co_return answer;
    }
    if (item->round != round) continue;
    if (item->kind == WatchItem::Kind::Quiet && !probing) {
      probing = true;
      auto probe = run_probe(conn, round, tx);
      asio::co_spawn(ex, std::move(probe), asio::detached);
      after(ex, timings.probe_limit, tx, WatchItem::Kind::ProbeExpired, round);
    } else if (item->kind == WatchItem::Kind::ProbeDone && item->probe_ok) {
      probing = false;
      ++round;
      after(ex, timings.probe_quiet, tx, WatchItem::Kind::Quiet, round);
    } else if (item->kind == WatchItem::Kind::ProbeDone || item->kind == WatchItem::Kind::ProbeExpired) {
      break;
    }
  }
  co_return std::nullopt;
}

} // namespace

asio::awaitable<ResponseResult> do_send_request(Connection conn, TavroRequest request) {
  auto op = exchange(std::move(conn), std::move(request));
  ResponseResult result = co_await std::move(op);
  co_return result;
}

asio::awaitable<ResponseResult> send_request_on(Connection conn, TavroRequest request, HostTimings timings) {
  const std::string peer = conn.remote_id().to_string();
  if (std::holds_alternative<TavroRequest::RemoteControl>(request.value)) {
    auto ask = exchange(conn, std::move(request));
    auto op = with_deadline<ResponseResult>(std::move(ask), timings.control_request);
    auto answered = co_await std::move(op);
    if (answered) {
      ResponseResult result = std::move(*answered);
      co_return result;
    }
    log::warn(kTarget, "Control request to " + peer + " unanswered after " + std::to_string(kControlLimitMs) +
                           "ms; closing the connection");
    conn.close(0, "control request timed out");
    ResponseResult timed_out(std::string("control request timed out"));
    co_return timed_out;
  }
  if (std::holds_alternative<TavroRequest::GraphQL>(request.value)) {
    auto op = await_with_stall_probe(conn, std::move(request), timings);
    auto answered = co_await std::move(op);
    if (answered) {
      ResponseResult result = std::move(*answered);
      co_return result;
    }
    log::warn(kTarget, "GraphQL request to " + peer + " unanswered and a ping got no reply after " +
                           std::to_string(kStallMs) + "ms; closing the connection");
    conn.close(0, "request stalled");
    ResponseResult stalled("connection_stalled: no answer to a ping after " + std::to_string(kStallSeconds) + "s");
    co_return stalled;
  }
  auto op = exchange(std::move(conn), std::move(request));
  ResponseResult result = co_await std::move(op);
  co_return result;
}

asio::awaitable<void> request_task(Connection conn, TavroRequest request, async::OneShotSender<ResponseResult> reply,
                                   HostTimings timings) {
  auto op = send_request_on(std::move(conn), std::move(request), timings);
  ResponseResult result = co_await std::move(op);
  reply.send(std::move(result));
}

} // namespace tavro_p2p::core
