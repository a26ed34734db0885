#pragma once
// The answering handle of inbound streamed requests. It holds the host's
// command channel weakly, so a responder never keeps a host alive; every
// operation takes the request id first, sends one stream command and waits
// for the stream worker's reply.

#include "native/tavro_p2p_core/host.h"

namespace tavro_p2p::core {

class HlsResponder {
public:
  HlsResponder() = default;
  explicit HlsResponder(async::WeakSender<Command> commands) : commands_(std::move(commands)) {}

  // A sending end of the host's command channel, or "send_failed" when the
  // host is gone.
  std::variant<async::Sender<Command>, std::string> sender() const;

  asio::awaitable<Outcome> send_header(std::string request_id, HlsResponseHeader header) const;
  // Wait for each chunk's reply before sending the next.
  asio::awaitable<Outcome> send_chunk(std::string request_id, Bytes chunk) const;
  // The worker sends the range and the terminator itself; a text starting
  // with "peer_stopped" means the requester stopped reading.
  asio::awaitable<Outcome> stream_file_range(std::string request_id, std::string path, std::uint64_t offset,
                                             std::uint64_t length) const;
  asio::awaitable<Outcome> finish(std::string request_id) const;
  asio::awaitable<Outcome> abort(std::string request_id) const;

private:
  asio::awaitable<Outcome> send(Command command, async::OneShotReceiver<Outcome> reply) const;
  async::WeakSender<Command> commands_;
};

} // namespace tavro_p2p::core
