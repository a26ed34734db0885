#include "native/tavro_p2p_core/host.h"

#include "native/tavro_p2p_core/event_loop.h"
#include "native/tavro_p2p_core/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tavro_p2p::core {

namespace {

// Queues one command and waits for its reply.
template <class T>
asio::awaitable<T> send_and_wait(async::Sender<Command> commands, Command command, async::OneShotReceiver<T> reply,
                                 T if_not_sent, T if_dropped) {
  auto send = commands.send(std::move(command));
  if (!co_await std::move(send)) co_return if_not_sent;
  auto receive = reply.receive();
  auto answer = co_await std::move(receive);
  if (!answer) co_return if_dropped;
  T value = std::move(*answer);
  co_return value;
}

asio::awaitable<Outcome> send_outcome(async::Sender<Command> commands, Command command, async::OneShotReceiver<Outcome> reply) {
  Outcome not_sent("send_failed");
  Outcome dropped("recv_failed");
  auto op = send_and_wait<Outcome>(std::move(commands), std::move(command), std::move(reply), std::move(not_sent),
                                   std::move(dropped));
  Outcome result = co_await std::move(op);
  co_return result;
}

asio::awaitable<HlsResult> send_hls(async::Sender<Command> commands, std::string peer, HlsRequest request) {
  auto [tx, rx] = async::oneshot<HlsResult>();
  Command command{Command::SendHlsRequest{std::move(peer), std::move(request), std::move(tx)}};
  HlsResult not_sent(std::string("send_failed"));
  HlsResult dropped(std::string("recv_failed"));
  auto op = send_and_wait<HlsResult>(std::move(commands), std::move(command), std::move(rx), std::move(not_sent),
                                     std::move(dropped));
  HlsResult result = co_await std::move(op);
  co_return result;
}

asio::awaitable<Outcome> queue_only(async::Sender<Command> commands, Command command) {
  auto send = commands.send(std::move(command));
  Outcome result;
  if (!co_await std::move(send)) result = "send_failed";
  co_return result;
}

asio::awaitable<void> shutdown_host(async::Sender<Command> commands, async::Watch::Sender signal) {
  signal.set(true);
  auto [tx, rx] = async::oneshot<bool>();
  Command command{Command::Shutdown{std::move(tx)}};
  auto send = commands.send(std::move(command));
  if (!co_await std::move(send)) co_return;
  auto receive = rx.receive();
  co_await std::move(receive);
}

std::optional<SecretKey> read_key_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || bytes.size() != 32) return std::nullopt;
  return SecretKey::from_bytes(bytes.data(), bytes.size());
}

// Writes the 32 secret bytes as the whole file, readable by the owner only.
std::string write_key_file(const std::string& path, const SecretKey& key) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  std::string error;
  if (::fchmod(fd, 0600) != 0) error = std::strerror(errno);
  const auto& seed = key.seed();
  std::size_t done = 0;
  while (error.empty() && done < seed.size()) {
    const ssize_t n = ::write(fd, seed.data() + done, seed.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = std::strerror(errno ? errno : EIO);
    else done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
  return error;
}

} // namespace

SecretKey choose_identity(const HostConfig& config) {
  if (config.keypair_bytes) {
    if (auto key = SecretKey::from_bytes(config.keypair_bytes->data(), config.keypair_bytes->size())) return *key;
  }
  if (!config.keypair_path) return SecretKey::generate();
  const std::string& path = *config.keypair_path;
  if (auto key = read_key_file(path)) {
    log::info(kTarget, "Loaded keypair from " + path);
    return *key;
  }
  SecretKey fresh = SecretKey::generate();
  const std::string error = write_key_file(path, fresh);
  if (error.empty()) log::info(kTarget, "Generated and saved new keypair to " + path);
  else log::warn(kTarget, "Failed to save keypair to " + path + ": " + error);
  return fresh;
}

std::shared_ptr<Host> Host::create(HostConfig config, HostTimings timings) {
  SecretKey key = choose_identity(config);
  std::string node_id = key.public_key().to_string();
  auto [command_tx, command_rx] = async::channel<Command>(kCommandChannel);
  auto [event_tx, event_rx] = async::channel<Event>(kEventChannel);
  auto [shutdown_tx, shutdown_rx] = async::Watch::make(false);

  auto executor = runtime::imp::host_executor();
  auto inputs = std::make_shared<LoopInputs>(LoopInputs{std::move(config), timings, false, std::move(command_rx),
                                                        shutdown_rx, std::move(event_tx), key, executor});
  {
    auto guard = runtime::imp::enter();
    auto loop = run_event_loop(inputs);
    asio::co_spawn(asio::make_strand(executor), std::move(loop), asio::detached);
  }
  auto events = std::make_shared<EventReceiver>();
  events->receiver = std::move(event_rx);
  return std::make_shared<Host>(std::move(node_id), std::move(command_tx), std::move(shutdown_tx), std::move(events));
}

asio::awaitable<Outcome> Host::dial(std::string addr_json) const {
  auto [tx, rx] = async::oneshot<Outcome>();
  Command command{Command::Dial{std::move(addr_json), std::move(tx)}};
  return send_outcome(commands_, std::move(command), std::move(rx));
}

asio::awaitable<Outcome> Host::add_address_hint(std::string addr_json) const {
  auto [tx, rx] = async::oneshot<Outcome>();
  Command command{Command::AddAddressHint{std::move(addr_json), std::move(tx)}};
  return send_outcome(commands_, std::move(command), std::move(rx));
}

asio::awaitable<ResponseResult> Host::send_request(std::string peer, TavroRequest request) const {
  auto [tx, rx] = async::oneshot<ResponseResult>();
  Command command{Command::SendRequest{std::move(peer), std::move(request), std::move(tx)}};
  ResponseResult not_sent(std::string("send_failed"));
  ResponseResult dropped(std::string("recv_failed"));
  return send_and_wait<ResponseResult>(commands_, std::move(command), std::move(rx), std::move(not_sent),
                                       std::move(dropped));
}

asio::awaitable<Outcome> Host::send_response(std::string request_id, TavroResponse response) const {
  Command command{Command::SendResponse{std::move(request_id), std::move(response)}};
  return queue_only(commands_, std::move(command));
}

asio::awaitable<Outcome> Host::send_hls_header(std::string request_id, HlsResponseHeader header) const {
  auto [tx, rx] = async::oneshot<Outcome>();
  Command command{Command::SendHlsHeader{std::move(request_id), std::move(header), Reply(std::move(tx))}};
  return send_outcome(commands_, std::move(command), std::move(rx));
}

asio::awaitable<Outcome> Host::send_hls_chunk(std::string request_id, Bytes chunk) const {
  auto [tx, rx] = async::oneshot<Outcome>();
  Command command{Command::SendHlsChunk{std::move(request_id), std::move(chunk), std::move(tx)}};
  return send_outcome(commands_, std::move(command), std::move(rx));
}

asio::awaitable<Outcome> Host::finish_hls_stream(std::string request_id) const {
  auto [tx, rx] = async::oneshot<Outcome>();
  Command command{Command::FinishHlsStream{std::move(request_id), std::move(tx)}};
  return send_outcome(commands_, std::move(command), std::move(rx));
}

asio::awaitable<Outcome> Host::abort_hls_stream(std::string request_id) const {
  auto [tx, rx] = async::oneshot<Outcome>();
  Command command{Command::AbortHlsStream{std::move(request_id), std::move(tx)}};
  return send_outcome(commands_, std::move(command), std::move(rx));
}

asio::awaitable<Outcome> Host::stream_file_range(std::string request_id, std::string path, std::uint64_t offset,
                                                 std::uint64_t length) const {
  auto [tx, rx] = async::oneshot<Outcome>();
  Command command{Command::StreamFileRange{std::move(request_id), std::move(path), offset, length, std::move(tx)}};
  return send_outcome(commands_, std::move(command), std::move(rx));
}

asio::awaitable<HlsResult> Host::send_hls_request(std::string peer, HlsRequest request) const {
  return send_hls(commands_, std::move(peer), std::move(request));
}

asio::awaitable<HlsResult> HlsRequester::send_hls_request(std::string peer, HlsRequest request) const {
  return send_hls(commands_, std::move(peer), std::move(request));
}

asio::awaitable<std::string> Host::get_node_addr() const {
  auto [tx, rx] = async::oneshot<std::string>();
  Command command{Command::GetNodeAddr{std::move(tx)}};
  std::string not_sent;
  std::string dropped;
  return send_and_wait<std::string>(commands_, std::move(command), std::move(rx), std::move(not_sent), std::move(dropped));
}

asio::awaitable<NetworkStats> Host::get_network_stats() const {
  auto [tx, rx] = async::oneshot<NetworkStats>();
  Command command{Command::GetNetworkStats{std::move(tx)}};
  NetworkStats not_sent;
  NetworkStats dropped;
  return send_and_wait<NetworkStats>(commands_, std::move(command), std::move(rx), std::move(not_sent), std::move(dropped));
}

asio::awaitable<void> Host::shutdown() const { return shutdown_host(commands_, shutdown_); }

namespace blocking {

using runtime::imp::block_on;

Outcome dial(const Host& host, std::string addr_json) { return block_on(host.dial(std::move(addr_json))); }
Outcome send_response(const Host& host, std::string request_id, TavroResponse response) {
  return block_on(host.send_response(std::move(request_id), std::move(response)));
}
Outcome send_hls_header(const Host& host, std::string request_id, HlsResponseHeader header) {
  return block_on(host.send_hls_header(std::move(request_id), std::move(header)));
}
Outcome send_hls_chunk(const Host& host, std::string request_id, Bytes chunk) {
  return block_on(host.send_hls_chunk(std::move(request_id), std::move(chunk)));
}
Outcome finish_hls_stream(const Host& host, std::string request_id) {
  return block_on(host.finish_hls_stream(std::move(request_id)));
}
Outcome abort_hls_stream(const Host& host, std::string request_id) {
  return block_on(host.abort_hls_stream(std::move(request_id)));
}
Outcome stream_file_range(const Host& host, std::string request_id, std::string path, std::uint64_t offset,
                          std::uint64_t length) {
  return block_on(host.stream_file_range(std::move(request_id), std::move(path), offset, length));
}
std::string get_node_addr(const Host& host) { return block_on(host.get_node_addr()); }
NetworkStats get_network_stats(const Host& host) { return block_on(host.get_network_stats()); }
void shutdown(const Host& host) { block_on(host.shutdown()); }

} // namespace blocking

} // namespace tavro_p2p::core
