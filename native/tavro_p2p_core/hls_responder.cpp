#include "native/tavro_p2p_core/hls_responder.h"

namespace tavro_p2p::core {

namespace {

asio::awaitable<Outcome> send_on(std::optional<async::Sender<Command>> commands, Command command,
                                 async::OneShotReceiver<Outcome> reply) {
  Outcome result("send_failed");
  if (!commands) co_return result;
  auto send = commands->send(std::move(command));
  const bool queued = co_await std::move(send);
  commands.reset();
  if (!queued) co_return result;
  auto receive = reply.receive();
  auto answer = co_await std::move(receive);
  if (!answer) result = "recv_failed";
  else result = std::move(*answer);
  co_return result;
}

} // namespace

std::variant<async::Sender<Command>, std::string> HlsResponder::sender() const {
  if (auto s = commands_.upgrade()) return std::move(*s);
  return std::string("send_failed");
}

asio::awaitable<Outcome> HlsResponder::send(Command command, async::OneShotReceiver<Outcome> reply) const {
  std::optional<async::Sender<Command>> commands = commands_.upgrade();
  return send_on(std::move(commands), std::move(command), std::move(reply));
}

asio::awaitable<Outcome> HlsResponder::send_header(std::string request_id, HlsResponseHeader header) const {
  auto [tx, rx] = async::oneshot<Outcome>();
  Command command{Command::SendHlsHeader{std::move(request_id), std::move(header), std::move(tx)}};
  return send(std::move(command), std::move(rx));
}

asio::awaitable<Outcome> HlsResponder::send_chunk(std::string request_id, Bytes chunk) const {
  auto [tx, rx] = async::oneshot<Outcome>();
  Command command{Command::SendHlsChunk{std::move(request_id), std::move(chunk), std::move(tx)}};
  return send(std::move(command), std::move(rx));
}

asio::awaitable<Outcome> HlsResponder::stream_file_range(std::string request_id, std::string path, std::uint64_t offset,
                                                         std::uint64_t length) const {
  auto [tx, rx] = async::oneshot<Outcome>();
  Command command{Command::StreamFileRange{std::move(request_id), std::move(path), offset, length, std::move(tx)}};
  return send(std::move(command), std::move(rx));
}

asio::awaitable<Outcome> HlsResponder::finish(std::string request_id) const {
  auto [tx, rx] = async::oneshot<Outcome>();
  Command command{Command::FinishHlsStream{std::move(request_id), std::move(tx)}};
  return send(std::move(command), std::move(rx));
}

asio::awaitable<Outcome> HlsResponder::abort(std::string request_id) const {
  auto [tx, rx] = async::oneshot<Outcome>();
  Command command{Command::AbortHlsStream{std::move(request_id), std::move(tx)}};
  return send(std::move(command), std::move(rx));
}

} // namespace tavro_p2p::core
