// Requests to other nodes (GraphQL tunnel, pairing, peer files, peer sync,
// remote control), App's answers to inbound requests, and the peer-files
// host's grant answers, members and invalidations.
#include "player/corelib/tavro_player_p2p/generated/bridge_operations.h"
#include "native/tavro_library_log/library_log.h"
#include "player/corelib/tavro_player_p2p/log_target.h"
#include "player/corelib/tavro_player_p2p/peer_host.h"
#include "player/corelib/tavro_player_p2p/peer_mirrors.h"

namespace tavro_p2p::bridge {

namespace {


// How one request operation words its failures. The tunnel operations (GraphQL
// and pairing) log and speak of the server; the group operations leave
// logging to App and speak of the target.
struct Wording {
  // Ends in a colon and a space because the failure text is appended directly: kPeerSync with
  // "send_failed" gives "peer sync request failed: send_failed".
  std::string_view failed;  // prefix of a transport failure
  std::string_view logged;  // the operation's name in its log lines; empty: no log lines
};

// These five constants have static storage, so the coroutine ask() can hold a plain pointer to one
// across its suspension. A Wording built on a caller's stack would not give that guarantee.
constexpr Wording kGraphQL{"send_graphql_request failed: ", "send_graphql_request"};
constexpr Wording kPairing{"send_pairing_request failed: ", "send_pairing_request"};
constexpr Wording kPeerFiles{"peer files request failed: ", ""};
constexpr Wording kPeerSync{"peer sync request failed: ", ""};
constexpr Wording kRemoteControl{"remote control request failed: ", ""};

// The expected variant of the answer, or the operation's failure.
template <class Expected>
Expected expect_answer(core::ResponseResult result, const Wording& wording, const std::string& peer_id) {
  // The empty log name alone selects the style: it turns logging off and also switches the thrown
  // texts from "Server error" to "target returned an error".
  const bool logs = !wording.logged.empty();
  const std::string name(wording.logged);
  // The string alternative means that no answer came back at all, for example because the command
  // could not be queued or the request timed out.
  if (auto* failure = std::get_if<std::string>(&result)) {
    if (logs) log::error(kLibraryTarget, name + "() failed for peer " + peer_id + ": " + *failure);
    throw TextError(std::string(wording.failed) + *failure);
  }
  auto& answer = std::get<core::TavroResponse>(result);
  // A match is moved out of the local result, which is not used again. An application-level
  // refusal inside the expected variant also returns here, since its content is not examined.
  if (auto* expected = std::get_if<Expected>(&answer.value)) return std::move(*expected);
  if (auto* error = std::get_if<core::TavroResponse::Error>(&answer.value)) {
    // The group operations put the peer's own text into the exception, so App still has the detail
    // that no log line here carries.
    if (!logs) throw TextError("target returned an error: " + error->value);
    log::error(kLibraryTarget, name + "() server error: " + error->value);
    throw TextError("Server error: " + error->value);
  }
  // Both styles need the rendering, but they place it differently. For a Pong, a group operation
  // throws "unexpected response: Pong", while a tunnel operation logs "Pong" and throws the fixed
  // text "Unexpected response type".
  const std::string rendering = core::debug_text(answer);
  if (!logs) throw TextError("unexpected response: " + rendering);
  log::error(kLibraryTarget, name + "() unexpected response type: " + rendering);
  throw TextError("Unexpected response type");
}

// Sends one request and takes the expected answer, or fails as `wording` says.
template <class Expected>
asio::awaitable<Expected> ask(std::shared_ptr<P2pHost> self, std::string peer_id, core::TavroRequest request,
                              const Wording* wording) {
  // The request is moved, but peer_id is passed as an lvalue because expect_answer still needs it
  // for the log line after the wait. The by-value self keeps the P2pHost alive in the coroutine
  // frame while the answer is outstanding.
  auto op = self->host->send_request(peer_id, std::move(request));
  core::ResponseResult result = co_await std::move(op);
  Expected answer = expect_answer<Expected>(std::move(result), *wording, peer_id);
  co_return answer;
}

asio::awaitable<void> answer(std::shared_ptr<P2pHost> self, std::string request_id, core::TavroResponse response) {
  auto op = self->host->send_response(std::move(request_id), std::move(response));
  // An engaged Outcome holds the failure text and an empty one means success. Success says the
  // response was queued for the host's loop, not that the peer has received it.
  const core::Outcome failure = co_await std::move(op);
  if (failure) throw TextError("send_response failed: " + *failure);
}

} // namespace

boost::asio::awaitable<BridgeGraphQLResponse> p2p_host_send_graphql_request(std::shared_ptr<P2pHost> self,
                                                                             std::string peer_id,
                                                                             BridgeGraphQLRequest request) {
  log::info(kLibraryTarget, "P2pHost::send_graphql_request() called for peer: " + peer_id);
  core::TavroRequest envelope{core::TavroRequest::GraphQL{to_core(std::move(request))}};
  // ask() throws after doing its own logging, so this function neither catches nor logs again. The
  // success line below is reached when a GraphQL answer arrived, even one whose errors field is
  // filled.
  auto op = ask<core::TavroResponse::GraphQL>(self, peer_id, std::move(envelope), &kGraphQL);
  auto answer = co_await std::move(op);
  log::info(kLibraryTarget, "send_graphql_request() succeeded");
  BridgeGraphQLResponse out = to_bridge(std::move(answer.value));
  co_return out;
}

boost::asio::awaitable<BridgePairingResponse> p2p_host_send_pairing_request(std::shared_ptr<P2pHost> self,
                                                                             std::string peer_id,
                                                                             BridgePairingRequest request) {
  log::info(kLibraryTarget, "P2pHost::send_pairing_request() called for peer: " + peer_id);
  core::TavroRequest envelope{core::TavroRequest::Pairing{to_core(std::move(request))}};
  auto op = ask<core::TavroResponse::Pairing>(self, peer_id, std::move(envelope), &kPairing);
  auto answer = co_await std::move(op);
  // The flag is read here, before the next statement moves the answer's value away. A refused
  // pairing takes this path too and logs success=false instead of throwing.
  log::info(kLibraryTarget, std::string("send_pairing_request() succeeded: success=") +
                         (answer.value.success ? "true" : "false"));
  BridgePairingResponse out = to_bridge(std::move(answer.value));
  co_return out;
}

boost::asio::awaitable<BridgePeerFilesResponse> p2p_host_send_peer_files(std::shared_ptr<P2pHost> self,
                                                                         std::string peer_id,
                                                                         BridgePeerFilesRequest request) {
  core::TavroRequest envelope{core::TavroRequest::PeerFiles{to_core(std::move(request))}};
  // Naming the expected variant as the template argument is what ties request to answer: a
  // PeerSync answer to this call would be reported as an unexpected response.
  auto op = ask<core::TavroResponse::PeerFiles>(self, peer_id, std::move(envelope), &kPeerFiles);
  auto answer = co_await std::move(op);
  BridgePeerFilesResponse out = to_bridge(std::move(answer.value));
  co_return out;
}

boost::asio::awaitable<BridgePeerSyncResponse> p2p_host_send_peer_sync(std::shared_ptr<P2pHost> self,
                                                                       std::string peer_id,
                                                                       BridgePeerSyncRequest request) {
  core::TavroRequest envelope{core::TavroRequest::PeerSync{to_core(std::move(request))}};
  auto op = ask<core::TavroResponse::PeerSync>(self, peer_id, std::move(envelope), &kPeerSync);
  auto answer = co_await std::move(op);
  BridgePeerSyncResponse out = to_bridge(std::move(answer.value));
  co_return out;
}

boost::asio::awaitable<BridgeRemoteControlResponse> p2p_host_send_remote_control_request(
    std::shared_ptr<P2pHost> self, std::string peer_id, BridgeRemoteControlRequest request) {
  // The three group operations write no log line of their own, neither at the start nor on
  // success, so App has to log around the call if it wants a trace.
  core::TavroRequest envelope{core::TavroRequest::RemoteControl{to_core(std::move(request))}};
  auto op = ask<core::TavroResponse::RemoteControl>(self, peer_id, std::move(envelope), &kRemoteControl);
  auto answer = co_await std::move(op);
  BridgeRemoteControlResponse out = to_bridge(std::move(answer.value));
  co_return out;
}

boost::asio::awaitable<void> p2p_host_respond_to_remote_control(std::shared_ptr<P2pHost> self, std::string request_id,
                                                                BridgeRemoteControlResponse response) {
  core::TavroResponse wrapped{core::TavroResponse::RemoteControl{to_core(std::move(response))}};
  // The id is forwarded without being matched against earlier inbound requests here, so an unknown
  // id is queued like any other and is not reported to the caller.
  auto op = answer(self, std::move(request_id), std::move(wrapped));
  co_await std::move(op);
}

boost::asio::awaitable<void> p2p_host_respond_to_peer_sync(std::shared_ptr<P2pHost> self, std::string request_id,
                                                           BridgePeerSyncResponse response) {
  core::TavroResponse wrapped{core::TavroResponse::PeerSync{to_core(std::move(response))}};
  auto op = answer(self, std::move(request_id), std::move(wrapped));
  co_await std::move(op);
}

boost::asio::awaitable<void> p2p_host_respond_to_peer_files(std::shared_ptr<P2pHost> self, std::string request_id,
                                                            BridgePeerFilesResponse response) {
  core::TavroResponse wrapped{core::TavroResponse::PeerFiles{to_core(std::move(response))}};
  auto op = answer(self, std::move(request_id), std::move(wrapped));
  co_await std::move(op);
}

void p2p_host_respond_peer_file_grant(std::shared_ptr<P2pHost> self, std::string request_id,
                                      BridgePeerFileGrantAnswer answer) {
  // This hands the answer to the read waiting under request_id inside the resolver. It is a plain
  // call with no result, so App is not told when nobody waits for that id any more.
  self->grant_resolver->respond(request_id, to_grant_answer(std::move(answer)));
}

void p2p_host_invalidate_peer_file_grants(std::shared_ptr<P2pHost> self, std::string account_id) {
  // Each call raises the account's generation by one, including for an account that was not shared
  // before, so repeated calls are not collapsed.
  self->peer_files_host->invalidate_account(account_id);
}

void p2p_host_set_peer_files_members(std::shared_ptr<P2pHost> self, std::vector<std::string> members) {
  // The list replaces the previous members instead of adding to them. Duplicates do no harm, and
  // an empty list leaves nobody a member.
  self->peer_files_host->set_members(members);
}

} // namespace tavro_p2p::bridge
