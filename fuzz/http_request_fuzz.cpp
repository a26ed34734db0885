// Request heads as a client of the loopback HTTP server sends them: refused
// with a status, or read into a request whose parts are well-formed.
#include "fuzz/fuzz_target.h"

#include "player/foundation/http/http_server.h"

using namespace tavro;

namespace tavro::fuzz {

// Each input is one request head without its closing blank line, parsed directly with no socket
// involved. A nonzero status ends the run once its range is checked; zero means the request and
// body length were filled in, and their parts are then checked. The seeds mix plain heads with odd
// ones, such as repeated lengths or a folded header.
Seeds fuzzSeeds() {
    return {
        "GET /api/items?x=%20y HTTP/1.1\r\nHost: a",
        "GET /f HTTP/1.1\r\nHost: a\r\nRange: bytes=5-\r\nIf-Range: \"e\"",
        "POST /p HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nExpect: 100-continue",
        "GET http://a:1/x?y HTTP/1.1\r\nHost: a",
        "OPTIONS * HTTP/1.0",
        "GET / HTTP/2.0\r\nHost: a",
        "GET / HTTP/1.1\r\nHost : a",
        "GET / HTTP/1.1\r\nHost: a\r\n continued",
        "GET / HTTP/1.1\r\nHost: a\r\nX-A: a\rb",
        "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2",
        "GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked",
        "GET / HTTP/1.1\nHost: a\nContent-Length: 99999999999999999999",
    };
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HttpServerLimits limits;
    limits.maxHeaderCount = 20;
    HttpRequest request;
    // Starts outside the accepted range, so a head accepted without setting the length fails the
    // check below.
    qint64 bodyLength = -1;
    const int status = parseHttpRequestHead(
        QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), limits, request, bodyLength);
    if (status != 0) {
        FUZZ_CHECK(status >= 400 && status < 600);
        return 0;
    }
    FUZZ_CHECK(!request.method.isEmpty() && !request.target.isEmpty());
    FUZZ_CHECK(request.minorVersion == 0 || request.minorVersion == 1);
    FUZZ_CHECK(request.path.startsWith('/') || request.path == "*");
    FUZZ_CHECK(bodyLength >= 0 && bodyLength <= limits.maxBodyBytes);
    // The cast matters where char is signed: 0x80 would be negative and fail the comparison,
    // though only controls, space and DEL are excluded.
    for (char c : request.target) FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && c != 0x7f);
    FUZZ_CHECK(request.headers.size() <= limits.maxHeaderCount);
    // HTTP/1.0 may leave Host out, as the `OPTIONS * HTTP/1.0` seed does.
    if (request.minorVersion == 1) FUZZ_CHECK(request.headers.contains("Host"));
    request.decodedPath();
    request.queryItems();
    return 0;
}
