/*
 * Turns a node's Ed25519 key into a self-signed certificate and sets up GnuTLS sessions for QUIC
 * that know the peer by its certificate key. A TlsIdentity holds the credentials, with the verify
 * callback installed on them, and TlsSession::create attaches them to a session. During the
 * handshake the callbacks get only the GnuTLS session, so they reach their TlsSession's PeerCheck
 * through the session's db pointer and leave the learned key, the offered protocol or the failure
 * text there.
 */
#include "native/peer_endpoint/tls_identity.h"

#include <gnutls/abstract.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <sodium.h>

#include <ctime>
#include <stdexcept>

namespace tavro_p2p::detail {
namespace {

// Ed25519 is the only signature algorithm left enabled, matching the certificates made below. The
// TLS 1.3 compatibility mode is off because QUIC forbids it.
constexpr const char* kPriority =
    "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3:"
    "-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:"
    "-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:-SIGN-ALL:+SIGN-EDDSA-ED25519";

// GnuTLS reports errors as negative values; zero and positive results pass.
void check(int rv, const char* what) {
  if (rv < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(rv));
}

// Called by GnuTLS once the peer's certificate has arrived. The TLS 1.3
// CertificateVerify that follows proves possession of the certificate's key,
// so the key is the identity; nothing else in the certificate is trusted.
int verify_peer(gnutls_session_t session) {
  // The pointer is the one TlsSession::create stored. A nonzero return from this callback aborts
  // the handshake.
  auto* check = static_cast<PeerCheck*>(gnutls_db_get_ptr(session));
  if (!check) return -1;
  unsigned n = 0;
  const gnutls_datum_t* certs = gnutls_certificate_get_peers(session, &n);
  if (!certs || n == 0) {
    check->failure = "peer presented no certificate";
    return -1;
  }
  gnutls_x509_crt_t crt;
  if (gnutls_x509_crt_init(&crt) < 0) return -1;
  int result = -1;
  // Only the first certificate, the peer's own, is read; further ones in the chain are ignored.
  if (gnutls_x509_crt_import(crt, &certs[0], GNUTLS_X509_FMT_DER) < 0) {
    check->failure = "peer certificate does not parse";
  } else {
    // Both datums start empty so that the frees below are harmless when the key read fails. An
    // Ed25519 key fills x only and leaves y null.
    gnutls_ecc_curve_t curve{};
    gnutls_datum_t x{}, y{};
    if (gnutls_x509_crt_get_pk_ecc_raw(crt, &curve, &x, &y) < 0 || curve != GNUTLS_ECC_CURVE_ED25519) {
      check->failure = "peer certificate key is not Ed25519";
    } else if (auto id = NodeId::from_bytes(x.data, x.size); !id) {
      // Without an expected id, a peer with any valid Ed25519 key passes, and the caller finds out
      // who it is from learned. That field is set only on the path that returns success.
      check->failure = "peer certificate key is not a valid Ed25519 key";
    } else if (check->expected && *check->expected != *id) {
      check->failure = "peer key " + id->to_string() + " does not match the dialled node id " +
                       check->expected->to_string();
    } else {
      check->learned = *id;
      result = 0;
    }
    gnutls_free(x.data);
    gnutls_free(y.data);
  }
  gnutls_x509_crt_deinit(crt);
  return result;
}

} // namespace

TlsIdentity::TlsIdentity(const SecretKey& key) {
  gnutls_x509_privkey_t pk = nullptr;
  gnutls_x509_crt_t crt = nullptr;
  // A destructor does not run for an object whose constructor threw, so the handler has to release
  // cred_ as well as the two local handles.
  try {
    check(gnutls_x509_privkey_init(&pk), "private key");
    auto pub = key.public_key().bytes();
    auto seed = key.seed();
    gnutls_datum_t x{pub.data(), static_cast<unsigned>(pub.size())};
    gnutls_datum_t k{seed.data(), static_cast<unsigned>(seed.size())};
    check(gnutls_x509_privkey_import_ecc_raw(pk, GNUTLS_ECC_CURVE_ED25519, &x, nullptr, &k), "import key");
    sodium_memzero(seed.data(), seed.size());

    check(gnutls_x509_crt_init(&crt), "certificate");
    check(gnutls_x509_crt_set_version(crt, 3), "certificate version");
    std::uint8_t serial[16];
    randombytes_buf(serial, sizeof serial);
    // A certificate serial is a signed DER integer and must be positive, so the top bit is
    // cleared: a first byte of 0xf3 becomes 0x73.
    serial[0] &= 0x7f;
    check(gnutls_x509_crt_set_serial(crt, serial, sizeof serial), "certificate serial");
    std::time_t now = std::time(nullptr);
    // Validity starts a day (86400 seconds) back, so a peer whose clock runs somewhat behind does
    // not see a certificate from the future.
    check(gnutls_x509_crt_set_activation_time(crt, now - 86400), "certificate activation");
    check(gnutls_x509_crt_set_expiration_time(crt, now + 10LL * 365 * 86400), "certificate expiry");
    std::string cn = key.public_key().to_string();
    check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, cn.data(), cn.size()), "certificate name");
    check(gnutls_x509_crt_set_key(crt, pk), "certificate key");
    // Issuer and subject are the same certificate, which makes it self-signed. Signing comes last
    // because it covers the fields set above. Ed25519 fixes its own hash, so no digest is named.
    check(gnutls_x509_crt_sign2(crt, crt, pk, GNUTLS_DIG_UNKNOWN, 0), "certificate signature");

    check(gnutls_certificate_allocate_credentials(&cred_), "credentials");
    // The credentials take their own copies, which is why the certificate and key can be released
    // at the end.
    check(gnutls_certificate_set_x509_key(cred_, &crt, 1, pk), "credentials key");
    gnutls_certificate_set_verify_function(cred_, verify_peer);
  } catch (...) {
    if (crt) gnutls_x509_crt_deinit(crt);
    if (pk) gnutls_x509_privkey_deinit(pk);
    if (cred_) gnutls_certificate_free_credentials(cred_);
    throw;
  }
  gnutls_x509_crt_deinit(crt);
  gnutls_x509_privkey_deinit(pk);
}

TlsIdentity::~TlsIdentity() {
  if (cred_) gnutls_certificate_free_credentials(cred_);
}

namespace {

constexpr unsigned kAlpnExtension = 16;

// The extension holds a two-byte list length, then names that each follow a one-byte length. For
// "/tavro/1.0.0" alone the bytes are 00 0d 0c and 12 characters: list is 13, first is 12, size is
// 15, and both bounds hold. Malformed data leaves offered_alpn as it was and still returns 0, so
// recording does not decide the handshake.
int note_offered_alpn(void* ctx, unsigned tls_id, const unsigned char* data, unsigned size) {
  if (tls_id != kAlpnExtension || size < 3) return 0;
  std::size_t list = (std::size_t(data[0]) << 8) | data[1];
  std::size_t first = data[2];
  if (list + 2 > size || first == 0 || 3 + first > size) return 0;
  static_cast<PeerCheck*>(ctx)->offered_alpn.assign(data + 3, data + 3 + first);
  return 0;
}

// Runs before GnuTLS processes the ClientHello, so the offer is on record even when protocol
// negotiation then fails.
int client_hello_hook(gnutls_session_t session, unsigned htype, unsigned when, unsigned incoming,
                      const gnutls_datum_t* msg) {
  if (htype == GNUTLS_HANDSHAKE_CLIENT_HELLO && when == GNUTLS_HOOK_PRE && incoming)
    gnutls_ext_raw_parse(gnutls_db_get_ptr(session), note_offered_alpn, msg, GNUTLS_EXT_RAW_FLAG_TLS_CLIENT_HELLO);
  return 0;
}

} // namespace

std::unique_ptr<TlsSession> TlsSession::create(bool server, const TlsIdentity& identity,
                                               const std::vector<std::string>& alpns, void* conn_ref,
                                               std::optional<NodeId> expected, std::string& error) {
  // The constructor is private, so make_unique cannot be used. The object lives on the heap and
  // keeps its address when the pointer moves, which the stored pointer to check_ depends on. An
  // early return destroys it together with its session.
  std::unique_ptr<TlsSession> s(new TlsSession());
  s->check_.expected = expected;
  auto fail = [&](int rv, const char* what) {
    error = std::string(what) + ": " + gnutls_strerror(rv);
    return nullptr;
  };
  // QUIC does not use the EndOfEarlyData message, hence the extra flag.
  int rv = gnutls_init(&s->session_, (server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NO_END_OF_EARLY_DATA);
  if (rv < 0) return fail(rv, "TLS session");
  if ((rv = gnutls_priority_set_direct(s->session_, kPriority, nullptr)) < 0) return fail(rv, "TLS priorities");
  int qrv = server ? ngtcp2_crypto_gnutls_configure_server_session(s->session_)
                   : ngtcp2_crypto_gnutls_configure_client_session(s->session_);
  if (qrv != 0) {
    error = "QUIC TLS setup failed";
    return nullptr;
  }
  // The session pointer is taken: ngtcp2's GnuTLS callbacks expect to find the connection
  // reference there.
  gnutls_session_set_ptr(s->session_, conn_ref);
  // The verify callback finds its state through the session's db pointer,
  // which nothing else uses here (no session resumption database).
  gnutls_db_set_ptr(s->session_, &s->check_);
  // GnuTLS keeps only a pointer to the credentials, so the identity must outlive the session.
  if ((rv = gnutls_credentials_set(s->session_, GNUTLS_CRD_CERTIFICATE, identity.credentials())) < 0)
    return fail(rv, "TLS credentials");
  if (server) {
    // A client that sends no certificate is refused, since it would have no identity.
    gnutls_certificate_server_set_request(s->session_, GNUTLS_CERT_REQUIRE);
    gnutls_handshake_set_hook_function(s->session_, GNUTLS_HANDSHAKE_CLIENT_HELLO, GNUTLS_HOOK_PRE, client_hello_hook);
  }

  std::vector<gnutls_datum_t> protos;
  for (const auto& a : alpns)
    protos.push_back({reinterpret_cast<unsigned char*>(const_cast<char*>(a.data())), static_cast<unsigned>(a.size())});
  // With the mandatory flag the handshake fails when the two sides share no protocol. An empty
  // list leaves ALPN unconfigured.
  if (!protos.empty() &&
      (rv = gnutls_alpn_set_protocols(s->session_, protos.data(), protos.size(), GNUTLS_ALPN_MANDATORY)) < 0)
    return fail(rv, "ALPN");
  if (!server) {
    // Names are not part of the identity; a fixed server name keeps stacks
    // that insist on SNI content happy.
    gnutls_server_name_set(s->session_, GNUTLS_NAME_DNS, "tavro.peer", 10);
  }
  return s;
}

TlsSession::~TlsSession() {
  if (session_) gnutls_deinit(session_);
}

std::string TlsSession::selected_alpn() const {
  gnutls_datum_t p{};
  // The result points into session memory, so it is copied out. The string is empty when no
  // protocol was negotiated.
  if (gnutls_alpn_get_selected_protocol(session_, &p) < 0) return {};
  return std::string(reinterpret_cast<const char*>(p.data), p.size);
}

} // namespace tavro_p2p::detail
