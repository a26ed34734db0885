// tavro-peer: one peer host driven by lines on standard input.
//
//   tavro-peer [--relay URL]... [--key-file PATH] [--port N] [--relay-wait-ms N] [--silent]
//              [--pair-code CODE --tokens MEDIA,ACCESS[,DEVICE]] [--node-of URL]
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
// --node-of makes it the node of the own server at URL: GraphQL requests are
// posted to its "/api/graphql" (the auth token as bearer, the device profile
// as its header) and answered with the server's data and errors; streamed
// reads ("direct:", "download:", "artwork:" and HLS sessions) are relayed
// from the matching server path through the peer-files host's upstream, the
// range passed on.
#include "native/tavro_p2p_core/host.h"
#include "native/tavro_p2p_core/runtime.h"
#include "native/tavro_text/json_text.h"
#include "player/corelib/tavro_player_p2p/peer_files_host.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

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

std::mutex g_out;

void say(const std::string& line) {
  std::lock_guard lock(g_out);
  std::cout << line << std::endl;
}

std::string kind_of(const TavroRequest& r) {
  return std::visit([](const auto& v) { return std::string(std::decay_t<decltype(v)>::kName); }, r.value);
}

// The pairing an own server would grant: its code and the tokens it issues.
struct PairingScript {
  std::optional<std::string> code;
  std::vector<std::string> tokens;
};
PairingScript g_pairing;

// The own server this peer is the node of (--node-of), and the upstream its
// streamed reads are relayed through.
std::string g_node_of;
std::shared_ptr<tavro_p2p::PeerFilesHost> g_upstream;

namespace beast = boost::beast;
namespace http = beast::http;

// One POST to the own server; the status and body, or a failure text.
asio::awaitable<std::variant<std::pair<unsigned, std::string>, std::string>> post_to_server(
    std::string target, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
  auto url = boost::urls::parse_uri(g_node_of);
  if (!url) co_return std::string("the --node-of address does not parse");
  const std::string host = url->encoded_host().decode();
  const std::string port = url->has_port() ? std::string(url->port()) : "80";
  try {
    auto ex = co_await asio::this_coro::executor;
    asio::ip::tcp::resolver resolver(ex);
    beast::tcp_stream stream(ex);
    auto endpoints = co_await resolver.async_resolve(host, port, asio::use_awaitable);
    stream.expires_after(std::chrono::seconds(30));
    co_await stream.async_connect(endpoints, asio::use_awaitable);
    http::request<http::string_body> req{http::verb::post, std::string(url->encoded_path()) + target, 11};
    req.set(http::field::host, host + ":" + port);
    req.set(http::field::content_type, "application/json");
    for (const auto& [name, value] : headers) req.set(name, value);
    req.body() = std::move(body);
    req.prepare_payload();
    co_await http::async_write(stream, req, asio::use_awaitable);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    co_await http::async_read(stream, buffer, res, asio::use_awaitable);
    co_return std::pair<unsigned, std::string>{res.result_int(), res.body()};
  } catch (const std::exception& e) {
    co_return std::string(e.what());
  }
}

// A GraphQL request of the peer, asked of the own server.
asio::awaitable<void> forward_graphql(std::shared_ptr<Host> host, std::string request_id, GraphQLRequest request) {
  nlohmann::json body = {{"query", request.query}, {"variables", nlohmann::json::object()}};
  if (request.variables) {
    std::string error;
    auto variables = tavro_p2p::parse_json_text(*request.variables, error);
    if (variables && variables->is_object()) body["variables"] = std::move(*variables);
  }
  if (request.operation_name) body["operationName"] = *request.operation_name;
  std::vector<std::pair<std::string, std::string>> headers;
  if (request.auth_token) headers.emplace_back("Authorization", "Bearer " + *request.auth_token);
  if (request.device_profile) headers.emplace_back("X-Tavro-Device-Profile", *request.device_profile);
  auto answer = co_await post_to_server("/api/graphql", body.dump(), std::move(headers));
  TavroResponse response{TavroResponse::Error{"the own server did not answer"}};
  if (auto* failure = std::get_if<std::string>(&answer)) {
    response = TavroResponse{TavroResponse::Error{"the own server is unreachable: " + *failure}};
  } else {
    const auto& [status, text] = std::get<std::pair<unsigned, std::string>>(answer);
    std::string error;
    auto parsed = tavro_p2p::parse_json_text(text, error);
    nlohmann::json reply = parsed ? std::move(*parsed) : nlohmann::json();
    if (reply.is_object()) {
      GraphQLResponse graphql;
      if (reply.contains("data") && !reply["data"].is_null()) graphql.data = reply["data"].dump();
      if (reply.contains("errors") && !reply["errors"].is_null()) graphql.errors = reply["errors"].dump();
      response = TavroResponse{TavroResponse::GraphQL{graphql}};
    } else {
      response = TavroResponse{TavroResponse::Error{"the own server answered " + std::to_string(status)}};
    }
  }
  auto op = host->send_response(request_id, std::move(response));
  co_await std::move(op);
}

std::string encoded_segment(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The own server's path for a streamed read; none for reads it does not serve.
std::optional<std::string> server_path(const HlsRequest& request) {
  const std::string& id = request.session_id;
  auto after = [&](std::string_view prefix) -> std::optional<std::string> {
    if (id.rfind(prefix, 0) != 0) return std::nullopt;
    return encoded_segment(id.substr(prefix.size()));
  };
  if (id.rfind("peerfile:", 0) == 0) return std::nullopt;
  if (auto file = after("direct:")) return "/api/v1/stream/file/" + *file;
  if (auto job = after("download:")) return "/api/v1/download/job/" + *job + "/" + request.path;
  if (auto name = after("artwork:")) return "/generated/posters/" + *name;
  return "/api/v1/hls/" + encoded_segment(id) + "/" + request.path;
}

// The answering end of one streamed read of this host.
class HostSink : public tavro_p2p::ByteSink {
public:
  HostSink(std::shared_ptr<Host> host, std::string id) : host_(std::move(host)), id_(std::move(id)) {}
  asio::awaitable<Outcome> header(HlsResponseHeader header) override {
    co_return co_await host_->send_hls_header(id_, std::move(header));
  }
  asio::awaitable<Outcome> chunk(Bytes data) override { co_return co_await host_->send_hls_chunk(id_, std::move(data)); }
  asio::awaitable<Outcome> stream_file(std::string path, std::uint64_t offset, std::uint64_t length) override {
    co_return co_await host_->stream_file_range(id_, std::move(path), offset, length);
  }
  asio::awaitable<void> finish() override { co_await host_->finish_hls_stream(id_); }
  asio::awaitable<void> abort() override { co_await host_->abort_hls_stream(id_); }

private:
  std::shared_ptr<Host> host_;
  std::string id_;
};

asio::awaitable<void> answer_status(std::shared_ptr<Host> host, std::string request_id, std::uint16_t status) {
  HlsResponseHeader header;
  header.status = status;
  header.content_type = "text/plain";
  auto op = host->send_hls_header(request_id, std::move(header));
  co_await std::move(op);
  auto fin = host->finish_hls_stream(request_id);
  co_await std::move(fin);
}

// A streamed read of the peer, relayed from the own server.
asio::awaitable<void> forward_read(std::shared_ptr<Host> host, std::string request_id, HlsRequest request) {
  const auto path = server_path(request);
  if (!path) {
    co_await answer_status(host, request_id, 404);
    co_return;
  }
  tavro_p2p::Grant grant;
  std::string base = g_node_of;
  while (!base.empty() && base.back() == '/') base.pop_back();
  grant.url = base + *path;
  if (request.auth_token) grant.headers.emplace_back("Authorization", "Bearer " + *request.auth_token);
  co_await g_upstream->relay(std::move(request), std::move(grant), std::make_shared<HostSink>(host, request_id));
}

TavroResponse scripted_answer(const TavroRequest& request) {
  if (auto* p = std::get_if<TavroRequest::Pairing>(&request.value); p && g_pairing.code) {
    PairingResponse answer;
    if (p->value.claim_code == *g_pairing.code) {
      answer.success = true;
      if (g_pairing.tokens.size() > 0) answer.media_token = g_pairing.tokens[0];
      if (g_pairing.tokens.size() > 1) answer.access_token = g_pairing.tokens[1];
      if (g_pairing.tokens.size() > 2) answer.device_token = g_pairing.tokens[2];
    } else {
      answer.error = "Invalid claim code";
    }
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

asio::awaitable<void> print_events(std::shared_ptr<Host> host, bool silent) {
  auto events = host->events();
  auto lock = events->mutex.lock();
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
      auto* graphql = std::get_if<TavroRequest::GraphQL>(&e->request.value);
      if (!silent && graphql && !g_node_of.empty()) {
        asio::co_spawn(runtime::imp::executor(), forward_graphql(host, e->request_id, graphql->value), asio::detached);
      } else if (!silent) {
        TavroResponse answer = scripted_answer(e->request);
        auto op = host->send_response(e->request_id, std::move(answer));
        co_await std::move(op);
      }
    } else if (auto* e = std::get_if<Event::InboundHlsRequest>(&v)) {
      say("request HlsStream from " + e->peer);
      if (!silent && !g_node_of.empty()) {
        asio::co_spawn(runtime::imp::executor(), forward_read(host, e->request_id, e->request), asio::detached);
      } else if (!silent) {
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

std::string result_text(const ResponseResult& r) {
  if (auto* e = std::get_if<std::string>(&r)) return "failed: " + *e;
  const auto& resp = std::get<TavroResponse>(r);
  if (std::holds_alternative<TavroResponse::Pong>(resp.value)) return "Pong";
  if (auto* g = std::get_if<TavroResponse::GraphQL>(&resp.value)) return "graphql " + g->value.data.value_or("");
  if (auto* c = std::get_if<TavroResponse::Custom>(&resp.value)) return "custom " + std::to_string(c->value.size());
  return debug_text(resp);
}

asio::awaitable<void> ask_and_print(std::shared_ptr<Host> host, std::string peer, TavroRequest request,
                                    std::string verb) {
  auto op = host->send_request(std::move(peer), std::move(request));
  ResponseResult result = co_await std::move(op);
  say(verb + " " + result_text(result));
}

TavroRequest kind_request(const std::string& verb) {
  if (verb == "control") return TavroRequest{TavroRequest::RemoteControl{RemoteControlRequest{RemoteControlRequest::GetState{}}}};
  if (verb == "sync") return TavroRequest{TavroRequest::PeerSync{PeerSyncRequest{}}};
  return TavroRequest{TavroRequest::PeerFiles{PeerFilesRequest{}}};
}

} // namespace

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
    else if (arg == "--node-of") g_node_of = value();
    else if (arg == "--tokens") {
      std::stringstream list(value());
      for (std::string token; std::getline(list, token, ',');) g_pairing.tokens.push_back(token);
    }
    else {
      std::cerr << "tavro-peer: unknown argument " << arg << "\n";
      return 2;
    }
  }
  if (!g_node_of.empty())
    g_upstream = std::make_shared<tavro_p2p::PeerFilesHost>(nullptr, runtime::imp::blocking_executor());
  auto host = Host::create(config, timings);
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
      std::getline(in >> std::ws, json);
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
        request = TavroRequest{TavroRequest::Custom{Bytes(n, 1)}};
      }
      say(result_text(runtime::imp::block_on(host->send_request(peer, std::move(request)))));
    } else if (verb == "control" || verb == "sync" || verb == "files") {
      std::size_t count = 1;
      in >> peer >> count;
      for (std::size_t i = 0; i < count; ++i) {
        auto task = ask_and_print(host, peer, kind_request(verb), verb);
        asio::co_spawn(runtime::imp::executor(), std::move(task), asio::detached);
      }
    } else if (!verb.empty()) {
      say("unknown command " + verb);
    }
  }
  blocking::shutdown(*host);
  return 0;
}
