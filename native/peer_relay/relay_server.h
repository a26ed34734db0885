#pragma once
// The relay server: authenticated WebSocket clients exchange datagrams by
// node id; a UDP reflector tells endpoints their public address. Runs on
// one thread of the io_context it is given.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace tavro_p2p::relay {

struct RelayServerConfig {
  boost::asio::ip::address listen_address = boost::asio::ip::make_address("0.0.0.0");
  std::uint16_t tcp_port = 443; // TLS WebSocket
  std::uint16_t udp_port = 7842; // address reflection
  std::string cert_file;         // PEM chain
  std::string key_file;          // PEM key
};

class RelayServer {
public:
  // Binds both ports; throws on failure.
  RelayServer(boost::asio::io_context& ioc, const RelayServerConfig& cfg);
  ~RelayServer();
  std::uint16_t tcp_port() const;
  std::uint16_t udp_port() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace tavro_p2p::relay
