// The cast file server's Range parser and the DLNA time-seek parser: a
// satisfiable range lies inside the file for every length, and a start time
// is never negative.
#include "fuzz/fuzz_target.h"

#include "packages/beamlane/src/core/http10_file_server.h"
#include "packages/beamlane/src/core/media_proxy.h"

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    return {"bytes=0-", "bytes=500-2000", "bytes=-100", "bytes=-0", " Bytes = 5 - 9 ", "bytes=0-1,5-6",
            "bytes=18446744073709551616-", "items=0-5", "npt=12.5-", "npt=0:01:30-", "NPT = 7-", "npt=1:2:3:4-",
            "npt=1e308-", "npt=nan-"};
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray header(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const qint64 length : {qint64(0), qint64(1), qint64(1000), std::numeric_limits<qint64>::max()}) {
        const beamlane::Http10Range range = beamlane::Http10FileServer::parseRange(header, length);
        if (range.kind == beamlane::Http10Range::Kind::satisfiable)
            FUZZ_CHECK(0 <= range.first && range.first <= range.last && range.last < length);
    }
    FUZZ_CHECK(beamlane::MediaProxy::parseTimeSeekRange(QString::fromUtf8(header)).count() >= 0);
    return 0;
}
