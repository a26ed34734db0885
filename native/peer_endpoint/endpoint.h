#pragma once
// The peer endpoint: QUIC between nodes named by Ed25519 keys.
//
// One UDP socket per endpoint. Every connection is authenticated by key in
// the TLS 1.3 handshake before any stream data reaches the caller: the
// dialling side checks that the peer's key is the node id it dialled, the
// accepting side learns the peer's node id from the handshake.
//
// All state lives on one strand of the executor the endpoint is bound on;
// every handle may be used from any thread. Asynchronous operations take an
// Asio completion token (callbacks, use_awaitable, use_future, ...); their
// completion signature starts with std::exception_ptr, which holds a
// PeerError on failure.

#include "native/peer_endpoint/endpoint_addr.h"
#include "native/peer_endpoint/keys.h"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavro_p2p {

class MemoryLookup;

enum class PeerErrc {
  bind_failed = 1,
  endpoint_closed,
  no_address,
  handshake_failed,
  authentication_failed,
  alpn_mismatch,
  timed_out,
  connection_closed,
  stream_reset,
  stream_stopped,
  too_long,
  finished,
};

// Failure of an endpoint operation: a kind and a display text. For
// stream_reset and stream_stopped `code()` is the peer's application code.
class PeerError : public std::runtime_error {
public:
  PeerError(PeerErrc kind, const std::string& text, std::uint64_t code = 0)
      : std::runtime_error(text), kind_(kind), code_(code) {}
  PeerErrc kind() const { return kind_; }
  std::uint64_t code() const { return code_; }

private:
  PeerErrc kind_;
  std::uint64_t code_;
};

// Why a connection ended.
struct CloseReason {
  enum class Kind {
    ApplicationClosed, // by the peer, with an application code and reason
    LocallyClosed,     // by this side
    TransportError,    // protocol or TLS failure
    TimedOut,          // idle timeout
    EndpointClosed,
  };
  Kind kind = Kind::LocallyClosed;
  std::uint64_t code = 0;
  std::string reason;
  std::string to_string() const;
  friend bool operator==(const CloseReason&, const CloseReason&) = default;
};

// Relay servers the endpoint keeps a home connection to.
struct RelayMode {
  enum class Kind { Disabled, Default, Custom };
  Kind kind = Kind::Disabled;
  std::vector<RelayUrl> relays; // Custom only
  // Default relays are a setting of the program that links this library;
  // nothing is built in.
  static std::vector<RelayUrl>& default_relays();
};

// Whether TAVRO_PEER_LOOPBACK_ONLY=1 is set: the test runs' default for
// EndpointConfig::loopback_only, inherited by the peer programs they start.
bool loopback_only_from_environment();

struct EndpointConfig {
  SecretKey secret_key = SecretKey::generate();
  std::vector<std::string> alpns;
  RelayMode relay_mode;
  // Local address to bind; unset means 0.0.0.0 with a port the system picks.
  std::optional<boost::asio::ip::udp::endpoint> bind_addr;
  // Extra addresses of peers, consulted by connect.
  std::shared_ptr<MemoryLookup> lookup;
  // Trust anchors (PEM files) for relay TLS, in addition to the system's.
  std::vector<std::string> relay_ca_files;
  // UDP port of the relays' address reflector.
  std::uint16_t relay_probe_port = 7842;
  // Reconnect back-off to the home relay: doubles from min to max.
  std::chrono::milliseconds relay_backoff_min{500};
  std::chrono::milliseconds relay_backoff_max{30'000};
  std::chrono::milliseconds idle_timeout{30'000};
  std::chrono::milliseconds keep_alive{10'000};
  std::chrono::milliseconds handshake_timeout{15'000};
  // For tests and benches on the machine's own network: only loopback
  // addresses (127.0.0.0/8, ::1) are offered to peers, taken from them and
  // sent to, so no datagram goes to an interface's address. A test inside a
  // network namespace of its own sets it false.
  bool loopback_only = loopback_only_from_environment();
};

namespace detail {
class EndpointImpl;
class ConnectionImpl;
struct StreamState;
struct HandleToken;
struct PathSubscription;
} // namespace detail

class SendStream {
public:
  SendStream() = default;
  std::int64_t id() const;

  // Completes once `data` is copied into the stream's send buffer and the
  // buffer has room again. Fails with stream_stopped if the peer stopped
  // reading, connection_closed if the connection ended.
  template <class Token> auto async_write(boost::asio::const_buffer data, Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr)>(
        [this](auto h, boost::asio::const_buffer d) { write_impl(d, std::move(h)); }, token, data);
  }
  // As above, taking the bytes over instead of copying them.
  template <class Token> auto async_write(std::vector<std::uint8_t>&& data, Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr)>(
        [this](auto h, std::vector<std::uint8_t> d) { write_owned_impl(std::move(d), std::move(h)); }, token,
        std::move(data));
  }
  // Ends the stream after the data written so far.
  void finish();
  // Abandons the stream; the peer's reads fail with `code`.
  void reset(std::uint64_t code);

  explicit operator bool() const { return half_ != nullptr; }

private:
  friend class detail::ConnectionImpl;
  void write_impl(boost::asio::const_buffer, boost::asio::any_completion_handler<void(std::exception_ptr)>);
  void write_owned_impl(std::vector<std::uint8_t>, boost::asio::any_completion_handler<void(std::exception_ptr)>);
  std::shared_ptr<detail::HandleToken> half_;
};

class RecvStream {
public:
  RecvStream() = default;
  std::int64_t id() const;

  // Reads some bytes; 0 means the peer finished the stream.
  template <class Token> auto async_read_some(boost::asio::mutable_buffer buf, Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr, std::size_t)>(
        [this](auto h, boost::asio::mutable_buffer b) { read_some_impl(b, std::move(h)); }, token, buf);
  }
  // Reads until the peer finishes the stream. More than `limit` bytes fail
  // with too_long, and the stream is stopped.
  template <class Token> auto async_read_to_end(std::size_t limit, Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr, std::vector<std::uint8_t>)>(
        [this](auto h, std::size_t l) { read_to_end_impl(l, std::move(h)); }, token, limit);
  }
  // Tells the peer to stop sending, with `code`.
  void stop(std::uint64_t code);

  explicit operator bool() const { return half_ != nullptr; }

private:
  friend class detail::ConnectionImpl;
  void read_some_impl(boost::asio::mutable_buffer,
                      boost::asio::any_completion_handler<void(std::exception_ptr, std::size_t)>);
  void read_to_end_impl(std::size_t,
                        boost::asio::any_completion_handler<void(std::exception_ptr, std::vector<std::uint8_t>)>);
  std::shared_ptr<detail::HandleToken> half_;
};

struct BiStream {
  SendStream send;
  RecvStream recv;
};

struct PathInfo {
  TransportAddr remote;
  std::optional<std::chrono::microseconds> rtt;
  bool selected = false;
};

// Figures of a path when it closes. Loss is counted per connection by QUIC,
// so the figures are the connection's at the moment the path closed.
struct PathStats {
  std::optional<std::chrono::microseconds> rtt;
  std::uint64_t lost_packets = 0;
  std::uint64_t lost_bytes = 0;
  std::uint64_t mtu_probes_sent = 0;
  std::uint64_t mtu_probes_lost = 0;
};

struct PathEvent {
  enum class Kind {
    Opened,
    Closed,   // `stats` holds the closing figures
    Selected, // datagrams now go over this path first
    Lagged,   // the subscriber fell behind; `missed` events were dropped
  };
  Kind kind;
  TransportAddr remote;
  PathStats stats{};
  std::uint64_t missed = 0;
};

// One subscription to a connection's path events. async_next completes with
// nullopt once the connection has closed.
class PathEvents {
public:
  PathEvents() = default;
  template <class Token> auto async_next(Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr, std::optional<PathEvent>)>(
        [this](auto h) { next_impl(std::move(h)); }, token);
  }

private:
  friend class detail::ConnectionImpl;
  friend class Connection;
  void next_impl(boost::asio::any_completion_handler<void(std::exception_ptr, std::optional<PathEvent>)>);
  std::shared_ptr<detail::ConnectionImpl> conn_;
  std::shared_ptr<detail::PathSubscription> sub_;
};

class Connection {
public:
  Connection() = default;

  NodeId remote_id() const;
  std::string alpn() const;
  // Empty while the connection is open.
  std::optional<CloseReason> close_reason() const;
  // A number that names this connection for the life of the process.
  std::uint64_t stable_id() const;
  // The open paths; empty once closed.
  std::vector<PathInfo> paths() const;
  PathEvents path_events() const;
  std::chrono::microseconds rtt() const;

  template <class Token> auto async_open_bi(Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr, BiStream)>(
        [this](auto h) { open_bi_impl(std::move(h)); }, token);
  }
  template <class Token> auto async_accept_bi(Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr, BiStream)>(
        [this](auto h) { accept_bi_impl(std::move(h)); }, token);
  }
  // Closes the connection; the peer sees `code` and `reason`.
  void close(std::uint64_t code, const std::string& reason);

  explicit operator bool() const { return impl_ != nullptr; }
  friend bool operator==(const Connection& a, const Connection& b) { return a.impl_ == b.impl_; }

private:
  friend class detail::EndpointImpl;
  friend class detail::ConnectionImpl;
  friend class Incoming;
  void open_bi_impl(boost::asio::any_completion_handler<void(std::exception_ptr, BiStream)>);
  void accept_bi_impl(boost::asio::any_completion_handler<void(std::exception_ptr, BiStream)>);
  std::shared_ptr<detail::ConnectionImpl> impl_;
  std::shared_ptr<detail::HandleToken> token_; // closes the connection when the last clone goes
};

// A connection attempt from a peer, before its handshake is complete.
class Incoming {
public:
  Incoming() = default;
  // The address the attempt came from, for log lines.
  std::string remote_address() const;
  // Completes with the connection once the handshake (and the peer's key
  // check) is done. Dropping an Incoming without accepting refuses it.
  template <class Token> auto async_accept(Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr, Connection)>(
        [this](auto h) { accept_impl(std::move(h)); }, token);
  }

private:
  friend class detail::EndpointImpl;
  void accept_impl(boost::asio::any_completion_handler<void(std::exception_ptr, Connection)>);
  std::shared_ptr<detail::ConnectionImpl> impl_;
  std::shared_ptr<detail::HandleToken> token_;
};

class Endpoint {
public:
  Endpoint() = default;
  // Binds the UDP socket and starts serving. Throws PeerError(bind_failed).
  static Endpoint bind(boost::asio::any_io_executor executor, EndpointConfig config);

  NodeId id() const;
  // This endpoint's address: home relay (when connected) and direct addresses.
  EndpointAddr addr() const;
  boost::asio::ip::udp::endpoint local_endpoint() const;
  // The relay this endpoint keeps a connection to (the first of its relay
  // mode), and whether that connection is up now.
  std::optional<RelayUrl> home_relay() const;
  // Whether its relay mode names any relay (it can come online at all).
  bool has_relays() const;
  bool is_online() const;
  // Completes when the home relay connection is (or becomes) up.
  template <class Token> auto async_wait_online(Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr)>(
        [this](auto h) { online_impl(std::move(h)); }, token);
  }

  template <class Token> auto async_accept(Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr, Incoming)>(
        [this](auto h) { accept_impl(std::move(h)); }, token);
  }
  // Dials `addr` (its addresses merged with those of the lookup) and
  // completes once the handshake proved the peer's key.
  template <class Token> auto async_connect(EndpointAddr addr, std::string alpn, Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr, Connection)>(
        [this](auto h, EndpointAddr a, std::string p) { connect_impl(std::move(a), std::move(p), std::move(h)); },
        token, std::move(addr), std::move(alpn));
  }
  // Closes every connection and the socket.
  template <class Token> auto async_close(Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr)>(
        [this](auto h) { close_impl(std::move(h)); }, token);
  }

  explicit operator bool() const { return impl_ != nullptr; }

private:
  void accept_impl(boost::asio::any_completion_handler<void(std::exception_ptr, Incoming)>);
  void connect_impl(EndpointAddr, std::string,
                    boost::asio::any_completion_handler<void(std::exception_ptr, Connection)>);
  void close_impl(boost::asio::any_completion_handler<void(std::exception_ptr)>);
  void online_impl(boost::asio::any_completion_handler<void(std::exception_ptr)>);
  std::shared_ptr<detail::EndpointImpl> impl_;
  std::shared_ptr<detail::HandleToken> token_;
};

} // namespace tavro_p2p
