#include "native/tavro_p2p_core/streaming.h"

#include "native/tavro_p2p_core/host.h"
#include "native/tavro_p2p_core/runtime.h"

#include "native/tavro_library_log/library_log.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace tavro_p2p::core {

namespace {

using asio::use_awaitable;
using Clock = std::chrono::steady_clock;

std::uint64_t ms_since(Clock::time_point t) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

std::string two_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

double mbps(std::uint64_t bytes, std::uint64_t ms) {
  return ms == 0 ? 0.0 : static_cast<double>(bytes) * 8.0 / (static_cast<double>(ms) * 1000.0);
}

std::array<std::uint8_t, 4> be32(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n)};
}

// Reads exactly buf.size() bytes; a stream that ends first fails.
// (Coroutine arguments here are plain pointers and sizes: g++ 12 mishandles
// converted or temporary arguments of coroutines.)
asio::awaitable<void> read_exact(RecvStream& recv, std::uint8_t* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = co_await recv.async_read_some(asio::buffer(data + got, size - got), use_awaitable);
    if (n == 0) throw std::runtime_error("stream finished early (" + std::to_string(got) + " of " + std::to_string(size) + " bytes)");
    got += n;
  }
}

asio::awaitable<std::uint32_t> read_length(RecvStream& recv) {
  std::array<std::uint8_t, 4> b{};
  co_await read_exact(recv, b.data(), b.size());
  const std::uint32_t n = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  co_return n;
}

asio::awaitable<void> write_all(SendStream& send, const std::uint8_t* data, std::size_t size) {
  co_await send.async_write(asio::buffer(data, size), use_awaitable);
}

asio::awaitable<void> write_frame_length(SendStream& send, std::size_t n) {
  const auto b = be32(static_cast<std::uint32_t>(n));
  co_await write_all(send, b.data(), b.size());
}

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// What the transfer task shares with its three racing waits.
struct Transfer {
  std::mutex m;
  bool decided = false;
  Outcome result;
  bool cancelled = false;
  std::uint64_t bytes = 0;
  std::uint32_t chunks = 0;
  async::OneShotSender<int> done;

  // The first caller decides; later ones change nothing.
  bool decide(Outcome r, bool cancel) {
    std::lock_guard lock(m);
    if (decided) return false;
    decided = true;
    result = std::move(r);
    cancelled = cancel;
    done.send(0);
    return true;
  }
};

asio::awaitable<void> forward_hls_chunks(std::shared_ptr<Transfer> t, RecvStream recv, async::Sender<Bytes> chunks) {
  for (;;) {
    std::uint32_t n = 0;
    try {
      n = co_await read_length(recv);
    } catch (const std::exception& e) {
      log::debug(kTarget, std::string("HLS chunk length read failed: ") + e.what());
      t->decide(std::string("stream ended before the terminator: ") + e.what(), false);
      co_return;
    }
    if (n == 0) {
      t->decide(std::nullopt, false);
      co_return;
    }
    if (n > kMaxBodyFrame) {
      recv.stop(0);
      t->decide("chunk frame of " + std::to_string(n) + " bytes is over the limit of " + std::to_string(kMaxBodyFrame) +
                    " bytes",
                false);
      co_return;
    }
    {
      std::lock_guard lock(t->m);
      t->chunks += 1;
    }
    for (std::uint32_t left = n; left > 0;) {
      Bytes buf(std::min<std::size_t>(left, kStreamPiece));
      try {
        co_await read_exact(recv, buf.data(), buf.size());
      } catch (const std::exception& e) {
        log::error(kTarget, std::string("Failed to read chunk data: ") + e.what());
        t->decide(std::string("failed to read chunk data: ") + e.what(), false);
        co_return;
      }
      left -= static_cast<std::uint32_t>(buf.size());
      {
        std::lock_guard lock(t->m);
        t->bytes += buf.size();
      }
      if (!co_await chunks.send(std::move(buf))) {
        log::debug(kTarget, "HLS chunk receiver dropped");
        if (t->decide(std::nullopt, true)) recv.stop(0);
        co_return;
      }
    }
  }
}

asio::awaitable<void> transfer_task(RecvStream recv, async::Sender<Bytes> chunks, async::Watch::Receiver cancel,
                                    async::OneShotSender<Outcome> completion, Clock::time_point t0,
                                    std::uint64_t content_length, std::string session, std::string path,
                                    std::string connection_type) {
  const auto started = Clock::now();
  auto ex = co_await asio::this_coro::executor;
  auto t = std::make_shared<Transfer>();
  auto [done_tx, done_rx] = async::oneshot<int>();
  t->done = std::move(done_tx);

  asio::co_spawn(ex, forward_hls_chunks(t, recv, chunks), asio::detached);
  asio::co_spawn(
      ex,
      [](std::shared_ptr<Transfer> t, async::Watch::Receiver cancel, RecvStream recv) -> asio::awaitable<void> {
        const bool set = co_await cancel.wait_true();
        Outcome cancelled("cancelled");
        if (set && t->decide(std::move(cancelled), true)) recv.stop(0);
      }(t, cancel, recv),
      asio::detached);
  asio::co_spawn(
      ex,
      [](std::shared_ptr<Transfer> t, async::Sender<Bytes> chunks, RecvStream recv) -> asio::awaitable<void> {
        co_await chunks.receiver_gone();
        if (chunks.is_closed() && t->decide(std::nullopt, true)) recv.stop(0);
      }(t, chunks, recv),
      asio::detached);

  co_await done_rx.receive();
  // The two waits that lost are let go.
  cancel.release();

  Outcome result;
  bool cancelled = false;
  std::uint64_t bytes = 0;
  std::uint32_t count = 0;
  {
    std::lock_guard lock(t->m);
    result = t->result;
    cancelled = t->cancelled;
    bytes = t->bytes;
    count = t->chunks;
  }
  const std::uint64_t total_ms = ms_since(t0);
  const std::uint64_t transfer_ms = ms_since(started);
  log::info(kTarget, "p2p_metrics: transfer_complete total_ms=" + std::to_string(total_ms) +
                         " transfer_ms=" + std::to_string(transfer_ms) + " bytes=" + std::to_string(bytes) +
                         " content_length=" + std::to_string(content_length) + " chunks=" + std::to_string(count) +
                         " throughput_mbps=" + two_decimals(mbps(bytes, transfer_ms)) +
                         " cancelled=" + (cancelled ? "true" : "false") + " connection_type=" + connection_type +
                         " session=" + session + " path=" + path);
  if (result) {
    log::warn(kTarget, "p2p_metrics: hls_stream_incomplete bytes=" + std::to_string(bytes) +
                           " content_length=" + std::to_string(content_length) + " reason=" + *result +
                           " session=" + session + " path=" + path);
  }
  completion.send(result);
  chunks.close();
  chunks.release_waiters();
}

} // namespace

std::pair<HlsCancel, async::Watch::Receiver> HlsCancel::make() {
  auto [tx, rx] = async::Watch::make(false);
  return {HlsCancel(std::make_shared<async::Watch::Sender>(tx)), rx};
}

asio::awaitable<HlsStreamResponse> do_send_hls_request(Connection conn, HlsRequest request) {
  const auto t0 = Clock::now();
  const std::string session = request.session_id;
  const std::string path = request.path;
  const std::string connection_type(type_word(from_connection(conn)));

  BiStream bi;
  try {
    bi = co_await conn.async_open_bi(use_awaitable);
  } catch (const std::exception& e) {
    throw StreamFailure(std::string("Failed to open stream: ") + e.what());
  }
  const std::uint64_t open_bi_ms = ms_since(t0);

  TavroRequest envelope{TavroRequest::HlsStream{std::move(request)}};
  const Bytes encoded = encode_request(envelope);
  try {
    co_await write_all(bi.send, encoded.data(), encoded.size());
  } catch (const std::exception& e) {
    throw StreamFailure(std::string("Failed to send request: ") + e.what());
  }
  bi.send.finish();
  const std::uint64_t request_sent_ms = ms_since(t0);

  std::uint32_t n = 0;
  try {
    n = co_await read_length(bi.recv);
  } catch (const std::exception& e) {
    throw StreamFailure(std::string("Failed to read header length: ") + e.what());
  }
  if (n == 0) throw StreamFailure("Empty header received");
  if (n > kMaxHeaderFrame) {
    bi.recv.stop(0);
    throw StreamFailure("Header frame of " + std::to_string(n) + " bytes is over the limit of " +
                        std::to_string(kMaxHeaderFrame) + " bytes");
  }
  Bytes frame(n);
  try {
    co_await read_exact(bi.recv, frame.data(), frame.size());
  } catch (const std::exception& e) {
    throw StreamFailure(std::string("Failed to read header: ") + e.what());
  }
  TavroResponse response;
  try {
    response = decode_response(frame);
  } catch (const cbor::DecodeError& e) {
    throw StreamFailure(std::string("Failed to decode header: ") + e.what());
  }
  HlsResponseHeader header;
  if (auto* h = std::get_if<TavroResponse::HlsHeader>(&response.value)) {
    header = std::move(h->value);
  } else if (auto* err = std::get_if<TavroResponse::Error>(&response.value)) {
    throw StreamFailure("Server error: " + err->value);
  } else {
    throw StreamFailure("Unexpected response type");
  }

  log::info(kTarget, "p2p_metrics: hls_request open_bi_ms=" + std::to_string(open_bi_ms) +
                         " request_sent_ms=" + std::to_string(request_sent_ms) +
                         " header_received_ms=" + std::to_string(ms_since(t0)) + " status=" + std::to_string(header.status) +
                         " content_length=" + std::to_string(header.content_length) + " connection_type=" + connection_type +
                         " session=" + session + " path=" + path);

  auto [chunks_tx, chunks_rx] = async::channel<Bytes>(kChunkQueue);
  auto [cancel, cancel_rx] = HlsCancel::make();
  auto [completion_tx, completion_rx] = async::oneshot<Outcome>();
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex,
                 transfer_task(bi.recv, std::move(chunks_tx), cancel_rx, std::move(completion_tx), t0, header.content_length,
                               session, path, connection_type),
                 asio::detached);
  HlsStreamResponse response_value;
  response_value.header = std::move(header);
  response_value.chunks = std::move(chunks_rx);
  response_value.cancel = cancel;
  response_value.completion = std::move(completion_rx);
  co_return response_value;
}

// ---------------------------------------------------------------- answering side

asio::awaitable<void> StreamRegistry::insert(std::string id, async::Sender<StreamCmd> commands) {
  auto lock = co_await mutex_.lock();
  entries_.insert_or_assign(std::move(id), std::move(commands));
}

asio::awaitable<std::optional<async::Sender<StreamCmd>>> StreamRegistry::find(std::string id) {
  auto lock = co_await mutex_.lock();
  auto it = entries_.find(id);
  if (it == entries_.end()) co_return std::nullopt;
  co_return it->second;
}

asio::awaitable<void> StreamRegistry::remove(std::string id) {
  auto lock = co_await mutex_.lock();
  entries_.erase(id);
}

asio::awaitable<void> dispatch_stream_cmd(std::shared_ptr<StreamRegistry> registry, std::string request_id, StreamCmd cmd) {
  auto commands = co_await registry->find(request_id);
  if (!commands) {
    cmd.reply().send("HLS stream not found: " + request_id);
    co_return;
  }
  auto refused = co_await commands->send_or_return(std::move(cmd));
  if (refused) refused->reply().send("HLS stream not found: " + request_id);
}

std::string stream_write_error(std::string_view context, const std::exception& error) {
  if (const auto* pe = dynamic_cast<const PeerError*>(&error); pe && pe->kind() == PeerErrc::stream_stopped) {
    return std::string(context) + ": peer_stopped";
  }
  return std::string(context) + ": " + error.what();
}

bool is_peer_stopped(std::string_view text) {
  constexpr std::string_view mark = "peer_stopped";
  return text.starts_with(mark) || text.ends_with(": peer_stopped");
}

std::variant<FileReadFigures, std::string> read_file_range(const std::string& path, std::uint64_t offset,
                                                           std::uint64_t length, async::Sender<Bytes> queue) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const std::string err = os_error(errno);
    log::error(kTarget, "File open error: " + err);
    return "Failed to open " + path + ": " + err;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 || offset > static_cast<std::uint64_t>(INT64_MAX)) {
    const std::string err = os_error(errno ? errno : EINVAL);
    log::error(kTarget, "Seek error: " + err);
    return "Failed to seek " + path + ": " + err;
  }
  FileReadFigures figures;
  std::uint64_t io_ns = 0;
  std::uint64_t wait_ns = 0;
  std::uint64_t remaining = length;
  while (remaining > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kFileChunk));
    Bytes buf(n);
    const auto read_start = Clock::now();
    std::size_t got = 0;
    std::string failure;
    while (got < n) {
      const ssize_t r = ::read(fd, buf.data() + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        failure = os_error(errno);
        break;
      }
      if (r == 0) {
        failure = "failed to fill whole buffer";
        break;
      }
      got += static_cast<std::size_t>(r);
    }
    io_ns += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - read_start).count());
    if (!failure.empty()) {
      log::error(kTarget, "Read error: " + failure);
      return "Failed to read " + path + " after " + std::to_string(figures.chunks) + " chunks: " + failure;
    }
    figures.chunks += 1;
    const auto wait_start = Clock::now();
    const bool taken = queue.blocking_send(std::move(buf));
    wait_ns += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - wait_start).count());
    if (!taken) {
      log::debug(kTarget, "stream_file_to_quic: receiver dropped, stopping read");
      break;
    }
    remaining -= n;
  }
  figures.io_ms = io_ns / 1'000'000;
  figures.backpressure_ms = wait_ns / 1'000'000;
  return figures;
}

asio::awaitable<Outcome> stream_file_to_quic(SendStream send, std::string path, std::uint64_t offset, std::uint64_t length,
                                             asio::any_io_executor pool) {
  const auto started = Clock::now();
  auto [queue_tx, queue_rx] = async::channel<Bytes>(kFileQueue);
  auto [result_tx, result_rx] = async::oneshot<std::variant<FileReadFigures, std::string>>();
  asio::post(pool, [path, offset, length, queue_tx = std::move(queue_tx), result_tx = std::move(result_tx)]() mutable {
    auto result = read_file_range(path, offset, length, std::move(queue_tx));
    result_tx.send(std::move(result));
  });

  std::uint64_t bytes = 0;
  std::uint32_t chunks = 0;
  std::uint64_t write_ns = 0;
  for (;;) {
    auto chunk = co_await queue_rx.receive();
    if (!chunk) break;
    const auto t = Clock::now();
    try {
      co_await write_frame_length(send, chunk->size());
    } catch (const std::exception& e) {
      Outcome out = stream_write_error("Failed to write chunk length", e);
      co_return out;
    }
    const std::size_t size = chunk->size();
    try {
      co_await send.async_write(std::move(*chunk), use_awaitable);
    } catch (const std::exception& e) {
      Outcome out = stream_write_error("Failed to write chunk data", e);
      co_return out;
    }
    write_ns += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count());
    bytes += size;
    chunks += 1;
  }

  auto reader = co_await result_rx.receive();
  std::string failure;
  if (!reader) {
    failure = "File reader task failed: the task ended without a result";
  } else if (auto* text = std::get_if<std::string>(&*reader)) {
    failure = *text;
  }
  if (!failure.empty()) {
    send.reset(1);
    Outcome out(std::move(failure));
    co_return out;
  }
  const auto figures = std::get<FileReadFigures>(*reader);
  try {
    co_await write_frame_length(send, 0);
  } catch (const std::exception& e) {
    Outcome out = stream_write_error("Failed to write terminator", e);
    co_return out;
  }
  send.finish();
  const std::uint64_t total_ms = ms_since(started);
  log::info(kTarget, "p2p_metrics_server: stream_complete bytes=" + std::to_string(bytes) +
                         " chunks=" + std::to_string(chunks) + " total_ms=" + std::to_string(total_ms) +
                         " io_ms=" + std::to_string(figures.io_ms) + " backpressure_ms=" + std::to_string(figures.backpressure_ms) +
                         " quic_write_ms=" + std::to_string(write_ns / 1'000'000) +
                         " throughput_mbps=" + two_decimals(mbps(bytes, total_ms)) + " path=" + path);
  Outcome done;
  co_return done;
}

asio::awaitable<void> run_hls_stream_worker(std::string request_id, SendStream send, async::Receiver<StreamCmd> commands,
                                            std::shared_ptr<StreamRegistry> registry, asio::any_io_executor pool) {
  // However the stream ends, what it held goes back to the system.
  struct TrimAfter {
    ~TrimAfter() { runtime::imp::trim_freed_memory_soon(); }
  } trim_after;
  for (;;) {
    auto next = co_await commands.receive();
    if (!next) {
      co_await registry->remove(request_id);
      co_return; // dropping `send` closes our direction without a terminator
    }
    StreamCmd cmd = std::move(*next);
    std::string failure;
    if (auto* h = std::get_if<StreamCmd::Header>(&cmd.value)) {
      const Bytes encoded = encode_response(TavroResponse{TavroResponse::HlsHeader{std::move(h->header)}});
      try {
        co_await write_frame_length(send, encoded.size());
      } catch (const std::exception& e) {
        failure = std::string("Failed to write header length: ") + e.what();
      }
      if (failure.empty()) {
        try {
          co_await write_all(send, encoded.data(), encoded.size());
        } catch (const std::exception& e) {
          failure = std::string("Failed to write header: ") + e.what();
        }
      }
    } else if (auto* c = std::get_if<StreamCmd::Chunk>(&cmd.value)) {
      if (c->data.size() > 0xffffffffull) {
        failure = "Chunk of " + std::to_string(c->data.size()) + " bytes does not fit a u32 frame length";
      }
      if (failure.empty()) {
        try {
          co_await write_frame_length(send, c->data.size());
        } catch (const std::exception& e) {
          failure = std::string("Failed to write chunk length: ") + e.what();
        }
      }
      if (failure.empty()) {
        try {
          co_await send.async_write(std::move(c->data), use_awaitable);
        } catch (const std::exception& e) {
          failure = std::string("Failed to write chunk: ") + e.what();
        }
      }
    } else if (std::holds_alternative<StreamCmd::Finish>(cmd.value)) {
      co_await registry->remove(request_id);
      Outcome outcome;
      try {
        co_await write_frame_length(send, 0);
        send.finish();
        log::debug(kTarget, "HLS stream " + request_id + " finished");
      } catch (const std::exception& e) {
        outcome = std::string("Failed to write terminator: ") + e.what();
      }
      cmd.reply().send(std::move(outcome));
      co_return;
    } else if (std::holds_alternative<StreamCmd::Abort>(cmd.value)) {
      co_await registry->remove(request_id);
      send.reset(1);
      log::debug(kTarget, "HLS stream " + request_id + " aborted");
      cmd.reply().send(std::nullopt);
      co_return;
    } else if (auto* f = std::get_if<StreamCmd::FileRange>(&cmd.value)) {
      co_await registry->remove(request_id);
      auto outcome = co_await stream_file_to_quic(send, f->path, f->offset, f->length, pool);
      cmd.reply().send(std::move(outcome));
      co_return;
    }
    if (!failure.empty()) {
      cmd.reply().send(failure);
      co_await registry->remove(request_id);
      co_return;
    }
    cmd.reply().send(std::nullopt);
  }
}

} // namespace tavro_p2p::core
