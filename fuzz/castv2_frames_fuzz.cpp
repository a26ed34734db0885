// The Chromecast frame reader: whatever the bytes and however they are cut,
// it never returns more records than frames fit in the input, and gives the
// same records and the same ending for one chunk as for the bytes split in two.
#include "fuzz/fuzz_target.h"

#include "packages/beamlane/src/protocols/chromecast/cast_v2_channel.h"

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    beamlane::CastMessage m;
    m.set_namespace_("urn:x-cast:com.google.cast.tp.heartbeat");
    m.set_payload_utf8(R"({"type":"PING"})");
    const QByteArray one = beamlane::castv2::frameMessage(m);
    return {one.toStdString(), (one + one.left(3)).toStdString(), std::string("\x00\x00\x00\x00", 4),
            std::string("\x00\x00\x00\x03\xff\xff\xff", 7), std::string("\x80\x00\x00\x00", 4),
            std::string("\x00\x01\x00\x01", 4)};
}

}  // namespace tavro::fuzz

namespace {

struct Outcome {
    std::vector<std::string> records;
    bool failed = false;
};

Outcome parse(const QByteArray& bytes, qsizetype cut) {
    Outcome out;
    beamlane::castv2::MessageParser parser;
    for (const QByteArray& chunk : {bytes.left(cut), bytes.mid(cut)}) {
        const beamlane::castv2::ParsedChunk parsed = parser.parseMessages(chunk);
        for (const beamlane::CastMessage& m : parsed.messages) out.records.push_back(m.SerializePartialAsString());
        if (parsed.error) out.failed = true;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Outcome whole = parse(bytes, bytes.size());
    const Outcome split = parse(bytes, bytes.size() / 2);
    FUZZ_CHECK(whole.records.size() <= size / 4);
    FUZZ_CHECK(whole.failed == split.failed);
    FUZZ_CHECK(whole.records == split.records);
    return 0;
}
