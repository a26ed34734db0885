// tavro-relay: forwards datagrams between authenticated peer endpoints.
//
//   tavro-relay --cert FILE --key FILE [--listen ADDRESS] [--port N] [--udp-port N]
//
// Prints "tavro-relay listening tcp=<port> udp=<port>" once both are bound.

#include "native/peer_relay/relay_server.h"

#include <boost/asio/signal_set.hpp>

#include <cstdlib>
#include <iostream>
#include <string>

// Exit status is 2 for a bad command line, 1 when start-up or the event loop throws, and 0 once
// SIGINT or SIGTERM has stopped the loop.
int main(int argc, char** argv) {
  tavro_p2p::relay::RelayServerConfig cfg;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "missing value for " << a << "\n";
        std::exit(2);
      }
      // Moving `i` here consumes the value, so the loop's own increment lands on the next option.
      // With `--port 8443 --key k`, `i` goes from 1 to 2 here and then to 3, which is `--key`.
      return argv[++i];
    };
    try {
      if (a == "--cert") cfg.cert_file = value();
      else if (a == "--key") cfg.key_file = value();
      else if (a == "--listen") cfg.listen_address = boost::asio::ip::make_address(value());
      else if (a == "--port") cfg.tcp_port = static_cast<std::uint16_t>(std::stoul(value()));
      else if (a == "--udp-port") cfg.udp_port = static_cast<std::uint16_t>(std::stoul(value()));
      else {
        std::cerr << "unknown argument " << a << "\n";
        return 2;
      }
    } catch (const std::exception& e) {
      std::cerr << "bad value for " << a << ": " << e.what() << "\n";
      return 2;
    }
  }
  if (cfg.cert_file.empty() || cfg.key_file.empty()) {
    std::cerr << "usage: tavro-relay --cert FILE --key FILE [--listen ADDRESS] [--port N] [--udp-port N]\n";
    return 2;
  }
  try {
    boost::asio::io_context ioc;
    tavro_p2p::relay::RelayServer server(ioc, cfg);
    // The ports are read back from the bound sockets, so an option given as 0 prints the port the
    // system picked. The flush lets a parent process wait for this line.
    std::cout << "tavro-relay listening tcp=" << server.tcp_port() << " udp=" << server.udp_port() << std::endl;
    boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
    signals.async_wait([&](auto, int) { ioc.stop(); });
    ioc.run();
  } catch (const std::exception& e) {
    std::cerr << "tavro-relay: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
