#pragma once
// TLS 1.3 for QUIC with Ed25519 node identities. Each endpoint presents a
// self-signed certificate whose key is its node key; both sides must present
// one, and a side is known by the key in its certificate, never by names or
// issuers.

#include "native/peer_endpoint/keys.h"

#include <gnutls/gnutls.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro_p2p::detail {

class TlsIdentity {
public:
  explicit TlsIdentity(const SecretKey& key);
  ~TlsIdentity();
  TlsIdentity(const TlsIdentity&) = delete;
  TlsIdentity& operator=(const TlsIdentity&) = delete;

  gnutls_certificate_credentials_t credentials() const { return cred_; }

private:
  gnutls_certificate_credentials_t cred_ = nullptr;
};

// Per-session verification state, reachable from the session through
// gnutls_session_get_ptr's owner (see TlsSession).
struct PeerCheck {
  std::optional<NodeId> expected; // set on the dialling side
  std::optional<NodeId> learned;  // the key the peer proved
  std::string failure;            // why verification refused the peer
  // Accepting side: the first application protocol the dialler offered,
  // kept so that a refusal can say what was asked for.
  std::vector<std::uint8_t> offered_alpn;
};

// One TLS session configured for QUIC. `conn_ref` must outlive it.
class TlsSession {
public:
  // Returns nullptr and fills `error` on failure.
  static std::unique_ptr<TlsSession> create(bool server, const TlsIdentity& identity,
                                            const std::vector<std::string>& alpns,
                                            void* conn_ref, std::optional<NodeId> expected,
                                            std::string& error);
  ~TlsSession();

  gnutls_session_t native() const { return session_; }
  PeerCheck& check() { return check_; }
  std::string selected_alpn() const;

private:
  TlsSession() = default;
  gnutls_session_t session_ = nullptr;
  PeerCheck check_;
};

} // namespace tavro_p2p::detail
