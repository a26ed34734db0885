// tavro-peer: one peer host driven by lines on standard input.
//
//   tavro-peer [--relay URL]... [--key-file PATH] [--port N] [--relay-wait-ms N] [--silent]
//              [--pair-code CODE --tokens MEDIA,ACCESS[,DEVICE]]
//
// Standard output, one line each: "node <id>", "ready <address JSON>",
// "relay_connected", "connected:<id>:<type>", "disconnected:<id>",
// "connection_type_changed:<id>:<type>", "request <kind> from <id>", and the
// result of each input line. Log lines go to standard error.
//
// Input lines: "dial <json>", "hint <json>", "ping <peer>",
// "graphql <peer> <query>", "custom <peer> <bytes>", "addr", "stats", "quit",
// and "control|sync|files <peer> <count>", which send that many
// RemoteControl (GetState), PeerSync or PeerFiles (Manifest) requests at once
// and print each result as "<verb> <result>" when it comes.
// Inbound GraphQL requests are answered with their query as data, Custom
// requests with their bytes; with --pair-code, Pairing requests carrying that
// code get the --tokens (others "Invalid claim code"); other kinds an Error.
// --silent answers nothing (the asker then sees the core's "Request timeout").
#include "native/tavro_p2p_core/host.h"
#include "native/tavro_p2p_core/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace tavro_p2p;
using namespace tavro_p2p::core;

namespace {

// Taken for standard output and for log lines alike, since the input loop and the coroutines on
// the runtime print at the same time.
std::mutex g_out;

// Prints and flushes one whole line under the lock, so a process reading the pipe sees it at once
// and never mixed with another.
void say(const std::string& line) {
  std::lock_guard lock(g_out);
  std::cout << line << std::endl;
}

std::string kind_of(const TavroRequest& r) {
  return std::visit([](const auto& v) { return std::string(std::decay_t<decltype(v)>::kName); }, r.value);
}

// The pairing an own server would grant: its code and the tokens it issues.
struct PairingScript {
  // When this is unset, Pairing requests fall through to the Error answer like other unsupported
  // kinds.
  std::optional<std::string> code;
  std::vector<std::string> tokens;
};
// Filled while main parses its options, before the event coroutine starts, and only read
// afterwards, so it needs no lock.
PairingScript g_pairing;

TavroResponse scripted_answer(const TavroRequest& request) {
  if (auto* p = std::get_if<TavroRequest::Pairing>(&request.value); p && g_pairing.code) {
    PairingResponse answer;
    if (p->value.claim_code == *g_pairing.code) {
      answer.success = true;
      // Tokens are matched by position, and those not given stay unset: `--tokens m,a` fills the
      // media and access tokens and leaves the device token alone.
      if (g_pairing.tokens.size() > 0) answer.media_token = g_pairing.tokens[0];
      if (g_pairing.tokens.size() > 1) answer.access_token = g_pairing.tokens[1];
      if (g_pairing.tokens.size() > 2) answer.device_token = g_pairing.tokens[2];
    } else {
      answer.error = "Invalid claim code";
    }
    // A wrong code still gets a Pairing response, with `success` untouched and the error text set,
    // and not the general Error variant.
    return TavroResponse{TavroResponse::Pairing{answer}};
  }
  if (auto* g = std::get_if<TavroRequest::GraphQL>(&request.value)) {
    GraphQLResponse answer;
    answer.data = g->value.query;
    return TavroResponse{TavroResponse::GraphQL{answer}};
  }
  if (auto* c = std::get_if<TavroRequest::Custom>(&request.value)) return TavroResponse{TavroResponse::Custom{c->value}};
  return TavroResponse{TavroResponse::Error{"tavro-peer answers GraphQL and Custom requests only"}};
}

// Prints the host's events in the order received and answers inbound requests from the script. An
// answer is awaited before the next event is taken, so a slow one delays the lines after it. It
// ends when receive yields nothing.
asio::awaitable<void> print_events(std::shared_ptr<Host> host, bool silent) {
  auto events = host->events();
  auto lock = events->mutex.lock();
  // The permit is held for the whole loop, which keeps out any other reader that takes the same
  // mutex.
  auto permit = co_await std::move(lock);
  for (;;) {
    auto next = events->receiver.receive();
    auto event = co_await std::move(next);
    if (!event) co_return;
    auto& v = event->value;
    if (auto* e = std::get_if<Event::Ready>(&v)) say("ready " + e->addr_json);
    else if (std::holds_alternative<Event::RelayConnected>(v)) say("relay_connected");
    else if (auto* e = std::get_if<Event::PeerConnected>(&v))
      say("connected:" + e->peer + ":" + std::string(type_word(e->connection_type)));
    else if (auto* e = std::get_if<Event::PeerDisconnected>(&v)) say("disconnected:" + e->peer);
    else if (auto* e = std::get_if<Event::ConnectionTypeChanged>(&v))
      say("connection_type_changed:" + e->peer + ":" + std::string(type_word(e->connection_type)));
    else if (auto* e = std::get_if<Event::Log>(&v)) {
      std::lock_guard l(g_out);
      std::cerr << e->target << ": " << e->message << std::endl;
    } else if (auto* e = std::get_if<Event::InboundRequest>(&v)) {
      say("request " + kind_of(e->request) + " from " + e->peer);
      // With --silent the request has already been printed; only the answer is withheld.
      if (!silent) {
        TavroResponse answer = scripted_answer(e->request);
        auto op = host->send_response(e->request_id, std::move(answer));
        co_await std::move(op);
      }
    } else if (auto* e = std::get_if<Event::InboundHlsRequest>(&v)) {
      say("request HlsStream from " + e->peer);
      if (!silent) {
        // There is no media to serve, so the asker gets a 404 header and then the end of the
        // stream, with no body in between.
        HlsResponseHeader header;
        header.status = 404;
        header.content_type = "text/plain";
        auto op = host->send_hls_header(e->request_id, std::move(header));
        co_await std::move(op);
        auto fin = host->finish_hls_stream(e->request_id);
        co_await std::move(fin);
      }
    }
  }
}

// A string in the result is the failure text; otherwise it holds a response. Custom answers print
// their size and not their bytes, so a three-byte echo reads "custom 3".
std::string result_text(const ResponseResult& r) {
  if (auto* e = std::get_if<std::string>(&r)) return "failed: " + *e;
  const auto& resp = std::get<TavroResponse>(r);
  if (std::holds_alternative<TavroResponse::Pong>(resp.value)) return "Pong";
  if (auto* g = std::get_if<TavroResponse::GraphQL>(&resp.value)) return "graphql " + g->value.data.value_or("");
  if (auto* c = std::get_if<TavroResponse::Custom>(&resp.value)) return "custom " + std::to_string(c->value.size());
  return debug_text(resp);
}

// The parameters are taken by value because the coroutine runs on after the input loop has moved
// to its next line, where references to that line's strings would dangle.
asio::awaitable<void> ask_and_print(std::shared_ptr<Host> host, std::string peer, TavroRequest request,
                                    std::string verb) {
  auto op = host->send_request(std::move(peer), std::move(request));
  ResponseResult result = co_await std::move(op);
  // Several of these can be in flight at once, so their lines come out in the order the answers
  // arrive.
  say(verb + " " + result_text(result));
}

// The last return stands for "files" without testing for it, so callers must pass one of the three
// verbs.
TavroRequest kind_request(const std::string& verb) {
  if (verb == "control") return TavroRequest{TavroRequest::RemoteControl{RemoteControlRequest{RemoteControlRequest::GetState{}}}};
  if (verb == "sync") return TavroRequest{TavroRequest::PeerSync{PeerSyncRequest{}}};
  return TavroRequest{TavroRequest::PeerFiles{PeerFilesRequest{}}};
}

} // namespace

// Parses the options, starts the host and then runs one input line after another on this thread,
// while the event coroutine prints from the runtime. A bad option ends it with status 2 before a
// host exists.
int main(int argc, char** argv) {
  HostConfig config;
  HostTimings timings;
  bool silent = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "tavro-peer: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--relay") config.relay_urls.push_back(value());
    else if (arg == "--key-file") config.keypair_path = value();
    else if (arg == "--port") config.bind_port = static_cast<std::uint16_t>(std::stoul(value()));
    else if (arg == "--relay-wait-ms") timings.relay_wait = std::chrono::milliseconds(std::stoul(value()));
    else if (arg == "--silent") silent = true;
    else if (arg == "--pair-code") g_pairing.code = value();
    else if (arg == "--tokens") {
      std::stringstream list(value());
      // Empty items between commas are kept, so positions hold: "m,,d" gives "m", an empty string
      // and "d".
      for (std::string token; std::getline(list, token, ',');) g_pairing.tokens.push_back(token);
    }
    else {
      std::cerr << "tavro-peer: unknown argument " << arg << "\n";
      return 2;
    }
  }
  auto host = Host::create(config, timings);
  // Printed before the event coroutine is spawned, which makes it the first line on standard
  // output.
  say("node " + host->node_id());
  asio::co_spawn(runtime::imp::executor(), print_events(host, silent), asio::detached);

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string verb, peer;
    in >> verb;
    if (verb == "quit") break;
    if (verb == "addr") {
      say("addr " + blocking::get_node_addr(*host));
    } else if (verb == "stats") {
      const NetworkStats s = blocking::get_network_stats(*host);
      say("stats peers=" + std::to_string(s.connected_peers) + " relay=" + (s.relay_connected ? "true" : "false") +
          " type=" + std::string(type_word(s.peer_conn_type)));
    } else if (verb == "dial" || verb == "hint") {
      std::string json;
      // Takes the rest of the line, because JSON may contain spaces. std::ws drops the gap after
      // the verb.
      std::getline(in >> std::ws, json);
      // An Outcome that holds a value holds the failure text; an empty one means success.
      const Outcome r = verb == "dial" ? blocking::dial(*host, json)
                                       : runtime::imp::block_on(host->add_address_hint(json));
      say(verb + (r ? " failed: " + *r : std::string(" ok")));
    } else if (verb == "ping" || verb == "graphql" || verb == "custom") {
      in >> peer;
      TavroRequest request{TavroRequest::Ping{}};
      if (verb == "graphql") {
        std::string query;
        std::getline(in >> std::ws, query);
        GraphQLRequest g;
        g.query = query;
        request = TavroRequest{TavroRequest::GraphQL{g}};
      } else if (verb == "custom") {
        std::size_t n = 0;
        in >> n;
        // `custom <peer> 3` sends three bytes of value 1. Without a readable count `n` is 0 and
        // the payload is empty.
        request = TavroRequest{TavroRequest::Custom{Bytes(n, 1)}};
      }
      // Blocks until the answer or failure is there, so the next input line is not read before
      // this one's result is printed.
      say(result_text(runtime::imp::block_on(host->send_request(peer, std::move(request)))));
    } else if (verb == "control" || verb == "sync" || verb == "files") {
      // Stays 1 when the line ends after the peer, since the failed read leaves it alone. Text
      // that is not a number sets it to 0, and nothing is sent.
      std::size_t count = 1;
      in >> peer >> count;
      for (std::size_t i = 0; i < count; ++i) {
        auto task = ask_and_print(host, peer, kind_request(verb), verb);
        // Spawned without waiting, so all `count` requests are under way together and the loop
        // goes straight on to the next input line.
        asio::co_spawn(runtime::imp::executor(), std::move(task), asio::detached);
      }
    } else if (!verb.empty()) {
      say("unknown command " + verb);
    }
  }
  // Reached by `quit` and by the end of input alike, so closing the pipe also shuts the host down.
  blocking::shutdown(*host);
  return 0;
}
