#pragma once

// The TLS the engine accepts: the floor the application's own client keeps
// (http_tls_policy.h), TLS 1.2 or newer with forward secrecy. The engine's
// TLS layer (GnuTLS, under its network library) offers no option for it, so
// the process's GnuTLS is given a system configuration of its own before
// the engine loads it: the system's configuration as it is, then overrides
// that turn off TLS 1.0 and 1.1 and the RSA key exchange. The library reads
// that file when it loads; one that another part of the process loaded
// earlier keeps the system's rules (logged).
namespace tavro {

// Once per process, before the engine library is first opened; from the
// thread that owns the environment (the UI thread).
void applyEngineTlsPolicy();

// What the policy adds to the system's configuration.
extern const char* const kEngineTlsOverrides;

}  // namespace tavro
