#pragma once
// The peer host: one QUIC endpoint per Host, run by one event-loop task that
// owns the endpoint, the connection registry, the in-flight dials and the
// relay state. The Host handle holds none of that: each operation becomes one
// Command on the loop's command channel and waits for its one-shot reply.

#include "native/peer_endpoint/endpoint.h"
#include "native/tavro_p2p_core/async.h"
#include "native/tavro_p2p_core/connection_type.h"
#include "native/tavro_p2p_core/envelope.h"
#include "native/tavro_p2p_core/streaming.h"
#include "native/tavro_library_log/library_log.h"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavro_p2p::core {

inline constexpr std::string_view kAlpn = "/tavro/1.0.0";
inline constexpr std::string_view kTarget = "tavro_p2p_core";

inline constexpr std::size_t kCommandChannel = 256;
inline constexpr std::size_t kEventChannel = 100;
inline constexpr std::size_t kDisconnectChannel = 64;
inline constexpr std::size_t kInternalChannel = 64;
inline constexpr std::size_t kRequestEventQueue = 64;
inline constexpr std::size_t kMaxRequestBytes = 65536;
inline constexpr std::size_t kMaxResponseBytes = 8 * 1024 * 1024;

// Every time limit of the host in one place. The defaults are the product's;
// tests shorten them.
struct HostTimings {
  std::chrono::milliseconds relay_wait{30'000};
  std::chrono::milliseconds on_demand_dial{10'000};
  std::chrono::milliseconds control_request{4'000};
  std::chrono::milliseconds probe_quiet{1'500};
  std::chrono::milliseconds probe_limit{3'000};
  std::chrono::milliseconds answer_wait{30'000};
  std::chrono::milliseconds monitor_cap{120'000};
};

struct HostConfig {
  std::vector<std::string> relay_urls;
  std::optional<std::string> keypair_path;
  std::optional<std::uint16_t> bind_port; // absent or 0: the system chooses
  std::optional<std::array<std::uint8_t, 32>> keypair_bytes;
};

struct NetworkStats {
  std::size_t connected_peers = 0;
  bool relay_connected = false;
  std::optional<std::string> relay_url;
  PeerConnectionType peer_conn_type = PeerConnectionType::None;
  bool operator==(const NetworkStats&) const = default;
};

struct Event {
  struct PeerConnected {
    std::string peer;
    PeerConnectionType connection_type;
  };
  struct PeerDisconnected {
    std::string peer;
  };
  struct InboundRequest {
    std::string peer;
    TavroRequest request;
    std::string request_id;
    // Where the request's connection comes from when it arrived: the host of
    // its direct path (source_host: one key for every form one host's
    // address takes), else "relay:" and the relay it came through.
    std::string source;
  };
  struct InboundHlsRequest {
    std::string peer;
    std::string request_id;
    HlsRequest request;
  };
  struct ConnectionTypeChanged {
    std::string peer;
    PeerConnectionType connection_type;
  };
  struct RelayConnected {};
  struct Ready {
    std::string addr_json;
  };
  struct Log {
    log::Level level;
    std::string target;
    std::string message;
  };
  std::variant<PeerConnected, PeerDisconnected, InboundRequest, InboundHlsRequest, ConnectionTypeChanged, RelayConnected,
               Ready, Log>
      value;
};

// A response or the failure text.
using ResponseResult = std::variant<TavroResponse, std::string>;
// A streamed answer once its header arrived, or the failure text.
using HlsResult = std::variant<HlsStreamResponse, std::string>;

struct Command {
  struct Dial {
    std::string addr_json;
    Reply reply;
  };
  struct AddAddressHint {
    std::string hint;
    Reply reply;
  };
  struct SendRequest {
    std::string peer;
    TavroRequest request;
    async::OneShotSender<ResponseResult> reply;
  };
  struct SendResponse {
    std::string request_id;
    TavroResponse response;
  };
  struct SendHlsHeader {
    std::string request_id;
    HlsResponseHeader header;
    Reply reply;
  };
  struct SendHlsChunk {
    std::string request_id;
    Bytes chunk;
    Reply reply;
  };
  struct FinishHlsStream {
    std::string request_id;
    Reply reply;
  };
  struct AbortHlsStream {
    std::string request_id;
    Reply reply;
  };
  struct StreamFileRange {
    std::string request_id;
    std::string path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    Reply reply;
  };
  struct SendHlsRequest {
    std::string peer;
    HlsRequest request;
    async::OneShotSender<HlsResult> reply;
  };
  struct GetNodeAddr {
    async::OneShotSender<std::string> reply;
  };
  struct GetNetworkStats {
    async::OneShotSender<NetworkStats> reply;
  };
  struct Shutdown {
    async::OneShotSender<bool> reply;
  };
  std::variant<Dial, AddAddressHint, SendRequest, SendResponse, SendHlsHeader, SendHlsChunk, FinishHlsStream, AbortHlsStream,
               StreamFileRange, SendHlsRequest, GetNodeAddr, GetNetworkStats, Shutdown>
      value;
};

// The host's event channel, read by one reader at a time.
struct EventReceiver {
  async::Mutex mutex;
  async::Receiver<Event> receiver;
};

// A second sending handle on a host's command channel, for streamed requests.
class HlsRequester {
public:
  HlsRequester() = default;
  explicit HlsRequester(async::Sender<Command> commands) : commands_(std::move(commands)) {}
  asio::awaitable<HlsResult> send_hls_request(std::string peer, HlsRequest request) const;

private:
  async::Sender<Command> commands_;
};

class Host {
public:
  // Starts the event loop on the shared runtime and returns at once; binding
  // and relay trouble surface later as events and failed operations.
  static std::shared_ptr<Host> create(HostConfig config, HostTimings timings = {});

  const std::string& node_id() const { return node_id_; }
  const std::shared_ptr<EventReceiver>& events() const { return events_; }
  HlsRequester hls_requester() const { return HlsRequester(commands_); }
  // A handle that does not keep the command channel open.
  async::WeakSender<Command> weak_commands() const { return async::WeakSender<Command>(commands_); }

  // Failures are "send_failed" (the loop has ended), "recv_failed" (the loop
  // dropped the reply) or the loop's own text.
  asio::awaitable<Outcome> dial(std::string addr_json) const;
  asio::awaitable<Outcome> add_address_hint(std::string addr_json) const;
  asio::awaitable<ResponseResult> send_request(std::string peer, TavroRequest request) const;
  asio::awaitable<Outcome> send_response(std::string request_id, TavroResponse response) const;
  asio::awaitable<Outcome> send_hls_header(std::string request_id, HlsResponseHeader header) const;
  asio::awaitable<Outcome> send_hls_chunk(std::string request_id, Bytes chunk) const;
  asio::awaitable<Outcome> finish_hls_stream(std::string request_id) const;
  asio::awaitable<Outcome> abort_hls_stream(std::string request_id) const;
  asio::awaitable<Outcome> stream_file_range(std::string request_id, std::string path, std::uint64_t offset,
                                             std::uint64_t length) const;
  asio::awaitable<HlsResult> send_hls_request(std::string peer, HlsRequest request) const;
  // Empty text when the loop cannot answer.
  asio::awaitable<std::string> get_node_addr() const;
  // The empty statistics when the loop cannot answer.
  asio::awaitable<NetworkStats> get_network_stats() const;
  asio::awaitable<void> shutdown() const;

  Host(std::string node_id, async::Sender<Command> commands, async::Watch::Sender shutdown,
       std::shared_ptr<EventReceiver> events)
      : node_id_(std::move(node_id)), commands_(std::move(commands)), shutdown_(std::move(shutdown)),
        events_(std::move(events)) {}

private:
  std::string node_id_;
  async::Sender<Command> commands_;
  async::Watch::Sender shutdown_;
  std::shared_ptr<EventReceiver> events_;
};

// The identity: the given bytes, else the key file (read, or created with a
// fresh key, owner-only), else a fresh key.
SecretKey choose_identity(const HostConfig& config);

// The same operations for threads that are not runtime threads.
namespace blocking {
Outcome dial(const Host& host, std::string addr_json);
Outcome send_response(const Host& host, std::string request_id, TavroResponse response);
Outcome send_hls_header(const Host& host, std::string request_id, HlsResponseHeader header);
Outcome send_hls_chunk(const Host& host, std::string request_id, Bytes chunk);
Outcome finish_hls_stream(const Host& host, std::string request_id);
Outcome abort_hls_stream(const Host& host, std::string request_id);
Outcome stream_file_range(const Host& host, std::string request_id, std::string path, std::uint64_t offset,
                          std::uint64_t length);
std::string get_node_addr(const Host& host);
NetworkStats get_network_stats(const Host& host);
void shutdown(const Host& host);
} // namespace blocking

} // namespace tavro_p2p::core
