// JSON texts as the source cache stores them: parseJson must refuse or read
// every text, what it reads must print and read back to the same value, and
// the cached answers' decoders must refuse (JsonFormatError) or decode a value
// whose stored form is stable. The first byte picks the answer kind.
#include "fuzz/fuzz_target.h"

#include "player/core/sources/source_cache/record_codecs.h"
#include "player/foundation/json/json.h"

#include <functional>

using namespace tavro;

namespace {

// The stored texts of the codec tests, one of every kind.
const std::string kSummary =
    R"({"ref":{"sourceId":"a:p:s","kind":"episode","externalId":"e1"},"title":"Pilot","externalIds":{"tmdb":"11",)"
    R"("tvdb":"22","imdb":"tt3"},"subtitle":"S1 · E2","showTitle":"Shore","year":2020,"poster":"/p.jpg",)"
    R"("backdrop":"/b.jpg","durationSeconds":2700,"userState":{"watched":true,"progressSeconds":30,"unwatchedCount":4},)"
    R"("childCount":8,"index":2,"parentIndex":1,"overview":"It starts.","airDate":"2020-01-02","defaultVersionId":"v1",)"
    R"("sortTitle":"pilot","addedAt":"2023-11-14T22:13:20.123Z","lastPlayedAt":"2023-11-14T22:15:00.000Z",)"
    R"("showRef":{"sourceId":"a:p:s","kind":"show","externalId":"sh"}})";
// Has to stay below kSummary, which it copies in at start-up: strings at namespace scope are built
// in the order they are defined. The bitrate and the size are both too large for 32 bits.
const std::string kDetail =
    R"({"summary":)" + kSummary + R"(,"overview":"Long text.","genres":["Drama","Sea"],"people":["Ann"],"studio":"Dock",)"
    R"("tags":["boats"],"rating":7.5,"versions":[{"id":"v1","container":"mkv","videoCodec":"hevc","audioCodec":"eac3",)"
    R"("height":2160,"bitrateKbps":40000000000,"durationSeconds":2700,"streamPath":"/s/v1","streams":[{"id":"a1",)"
    R"("kind":"audio","codec":"eac3","language":"en","title":"Main","isDefault":true,"externalPath":null},{"id":"t1",)"
    R"("kind":"subtitle","codec":"srt","language":"de","title":"Forced","isDefault":false,"externalPath":"/x.srt"}],)"
    R"("sizeBytes":8000000000,"hdrFormat":"HDR10","directPlaySupported":true}],"cast":[{"name":"Ann","role":"Lead",)"
    R"("photo":"/ann.jpg"}],"trailerUrl":"https://t/1","contentRating":"12","isFavorite":true,"show":{"sourceId":"a:p:s",)"
    R"("kind":"show","externalId":"sh"},"season":{"sourceId":"a:p:s","kind":"season","externalId":"s1"},)"
    R"("showBackdrop":"/sb.jpg","showPoster":"/sp.jpg"})";
// The sort options and filters show each nullable field, shared, name and category, once set and
// once null.
const std::string kLibraries =
    R"([{"ref":{"sourceId":"a:p:s","id":"L1"},"title":"Shows","kind":"shows","scenes":true,"sortOptions":[)"
    R"({"id":"t","name":"title","descendingByDefault":false,"shared":"title"},)"
    R"({"id":"r","name":"random","descendingByDefault":true,"shared":null}],"filterOptions":[)"
    R"({"id":"f","name":"unwatched","category":null},{"id":"c","name":null,"category":"animeSeries"}]}])";
const std::string kCollections =
    R"([{"sourceId":"a:p:s","id":"c","name":"Best","description":"Picked","smart":true,"itemCount":3,)"
    R"("posters":["x","y"]}])";

// Hides the record type T, so that codecs of different types fit in one list. T is deduced from
// both arguments, so an encoder paired with another type's decoder does not compile.
template <typename T>
std::function<Json(const Json&)> reencode(Json (*encode)(const T&), T (*decode)(const Json&)) {
    return [=](const Json& data) { return encode(decode(data)); };
}

// The position in this list is the number the first input byte selects. Seeds 0 to 5 rely on this
// order, so a new kind put anywhere but at the end would send them to the wrong decoder, and one
// at the end takes over 6.
const std::vector<std::function<Json(const Json&)>>& kinds() {
    static const std::vector<std::function<Json(const Json&)>> all = {
        reencode(encodeDetail, decodeDetail),         reencode(encodeSummaries, decodeSummaries),
        reencode(encodeSummaryPage, decodeSummaryPage), reencode(encodeLibraries, decodeLibraries),
        reencode(encodeCollections, decodeCollections), reencode(encodeRanked, decodeRanked),
    };
    return all;
}

}  // namespace

namespace tavro::fuzz {

// The prefix is built with a count because a plain "\0" literal would give an empty string. Prefix
// 6 selects no decoder, so those seeds test the text round trip alone, with a negative zero, a
// number beyond the range of a double and the smallest signed 64-bit integer.
Seeds fuzzSeeds() {
    return {
        std::string(1, '\0') + kDetail,
        std::string(1, '\1') + "[" + kSummary + "]",
        std::string(1, '\2') + R"({"items":[)" + kSummary + R"(],"nextCursor":"c2","total":10})",
        std::string(1, '\3') + kLibraries,
        std::string(1, '\4') + kCollections,
        std::string(1, '\5') + R"([{"item":)" + kSummary + R"(,"rank":1}])",
        std::string(1, '\6') + R"({"v":1,"at":1700000000000,"d":{"a":[1,2.5,-0.0,"\u00e9\ud83d\ude00",null,true]}})",
        std::string(1, '\6') + R"({"a":1e400})",
        std::string(1, '\6') + R"({"at":-9223372036854775808,"v":1,"d":null})",
    };
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The kind byte must exist before it is read, and size - 1 would wrap around at zero.
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    Json value;
    try {
        // Only this exception counts as a refusal; another type escapes and ends the run as a
        // crash.
        value = parseJson(text);
    } catch (const JsonDecodeError&) {
        return 0;
    }
    const std::string printed = dumpJson(value);
    // Compares printed forms, not the input, whose spacing or escapes may differ. The second parse
    // stands outside the try, so refusing text that dumpJson wrote is a finding.
    FUZZ_CHECK(dumpJson(parseJson(printed)) == printed);

    const auto& all = kinds();
    // With six kinds the remainder runs from 0 to 6: byte 8 gives 1, the summaries, while 6 and 13
    // give 6 and stop after the text check.
    const std::size_t kind = data[0] % (all.size() + 1);
    if (kind == all.size()) return 0;
    Json encoded;
    try {
        encoded = all[kind](value);
    } catch (const JsonFormatError&) {
        return 0;
    }
    // The first pass may drop or normalise members, so its result is compared with a second pass
    // and not with the input. A decoder that throws here has refused its own encoder's output, and
    // nothing catches that.
    FUZZ_CHECK(dumpJson(all[kind](encoded)) == dumpJson(encoded));
    return 0;
}
