// Relay URLs as settings and peers hand them over. A URL that parses is in
// normal form: it parses again to itself, with a host and a port in range.
#include "fuzz/fuzz_target.h"

#include "native/peer_endpoint/endpoint_addr.h"

using tavro_p2p::RelayUrl;

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    return {"https://Relay.Example", "https://relay.example:443/a", "http://relay.example:8080/x/",
            "wss://relay.example:65535/", "wss://relay.example:443.evil.net/", "wss://relay.example:99999/",
            "wss://relay.example:0/", "wss://relay.example:+443/", "wss://relay.example:0000000443/",
            "https://[fe80::1]:9/p/", "https://user@relay.example/", "not a url"};
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto url = RelayUrl::parse(text, &error);
    if (!url) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(!url->host().empty());
    FUZZ_CHECK(url->port() != 0);
    FUZZ_CHECK(!url->path().empty() && url->path().back() == '/');
    const auto again = RelayUrl::parse(url->str());
    FUZZ_CHECK(again && *again == *url);
    FUZZ_CHECK(again->host() == url->host() && again->port() == url->port() && again->secure() == url->secure());
    return 0;
}
