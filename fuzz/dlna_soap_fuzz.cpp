// A renderer's SOAP answers and service descriptions: the readers never fail,
// durations are never negative, and a volume range always has its minimum
// below its maximum.
#include "fuzz/fuzz_target.h"

#include "packages/beamlane/src/protocols/dlna/dlna_controller.h"

namespace tavro::fuzz {

// One input, decoded as UTF-8, goes through each reader in turn, so every reader also sees text
// meant for the others. The seeds are small fragments: a position, a transport state with a
// volume, an error, a volume description and an oversized time.
Seeds fuzzSeeds() {
    return {"<RelTime>0:01:05.250</RelTime><TrackDuration>NOT_IMPLEMENTED</TrackDuration>",
            "<CurrentTransportState>PLAYING</CurrentTransportState><CurrentVolume>37</CurrentVolume>",
            "<errorCode>701</errorCode><errorDescription></errorDescription>",
            "<stateVariable sendEvents=\"no\"><name>Volume</name><minimum>0</minimum><maximum>100</maximum></stateVariable>",
            "<RelTime>99999999999999:99:99</RelTime>"};
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const beamlane::PositionInfo position = beamlane::DlnaSoapParser::parsePositionInfo(text);
    FUZZ_CHECK(position.position.count() >= 0 && position.duration.count() >= 0);
    // An empty state passes just when the opening tag is there; without it the reader has to
    // return some non-empty state.
    FUZZ_CHECK(!beamlane::DlnaSoapParser::parseTransportInfo(text).isEmpty() ||
               text.contains(QLatin1String("<CurrentTransportState>")));
    (void)beamlane::DlnaSoapParser::parseVolume(text);
    // An empty description, as in the third seed, must come back absent, not as an empty string.
    if (auto error = beamlane::DlnaSoapParser::parseUpnpError(text))
        FUZZ_CHECK(!error->errorDescription || !error->errorDescription->isEmpty());
    if (auto range = beamlane::DlnaScpdParser::volumeRange(text)) FUZZ_CHECK(range->min < range->max);
    return 0;
}
