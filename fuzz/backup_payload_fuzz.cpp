// Backup payloads as another device or store hands them over: decode must
// refuse (BackupFormatError) or read every input, and whatever it reads
// encodes and decodes again to the same payload. The first byte picks the
// form: the bytes as they come (gzip or not), or the rest gzipped first, so
// that the JSON reader behind the gzip layer is reached as well.
#include "fuzz/fuzz_target.h"

#include "player/core/backup/backup_failure.h"
#include "player/core/backup/backup_payload.h"
#include "player/foundation/gzip/gzip.h"

using namespace tavro;

namespace {

constexpr const char* kPayload =
    R"({"v":1,"deviceName":"Desk é","platform":"linux","createdAt":1700000000500,"records":[)"
    R"({"type":"watch","key":"tmdb:movie:603","updatedAt":1700000000000,"deleted":false,"watched":true,)"
    R"("positionSeconds":null,"durationSeconds":8160},)"
    R"({"type":"pin","key":"pin:heat","updatedAt":3,"groupKey":"heat","isShow":false,"tmdbId":949,"pinned":true},)"
    R"({"type":"account","key":"account:a1","updatedAt":9,"recordJson":{"id":"a1","kind":"plex"},)"
    R"("secrets":{"account_token":"t"}},)"
    R"({"type":"group","key":"group","updatedAt":4,"groupSecretB64":"c2VjcmV0","nodeToSlot":{"n1":"s1"}},)"
    R"({"type":"setting","key":"setting:theme_preset","updatedAt":1700000000001,"deleted":true,)"
    R"("settingKey":"theme_preset","value":null},{"type":"future","key":"x"}],"movedTo":null})";

// The payload as its JSON reads: what must survive a second trip.
Json jsonOf(const BackupPayload& payload) { return parseJson(gzipDecode(payload.encode())); }

}  // namespace

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    return {
        std::string("\x01") + kPayload,
        std::string("\x01") + R"({"v":1,"deviceName":"d","platform":"p","createdAt":1.9,"records":[],"movedTo":"icloud"})",
        std::string("\x01") + R"({"v":2,"records":7})",
        std::string("\x01") + R"({"v":1,"deviceName":"d","platform":"p","createdAt":"1","records":[]})",
        std::string("\x00", 1) + gzipEncode(QByteArray(kPayload)).toStdString(),
        std::string("\x00", 1) + "not gzip",
    };
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QByteArray bytes = data[0] & 1 ? gzipEncode(rest) : rest;
    BackupPayload payload;
    try {
        payload = BackupPayload::decode(bytes);
    } catch (const BackupFormatError&) {
        return 0;  // NewerBackupVersionException is one too
    }
    const QByteArray encoded = payload.encode();
    BackupPayload again;
    try {
        again = BackupPayload::decode(encoded);
    } catch (const BackupFormatError& error) {
        std::fprintf(stderr, "a decoded payload does not decode once encoded: %s\n", error.what());
        FUZZ_CHECK(false);
    }
    FUZZ_CHECK(again.deviceName == payload.deviceName);
    FUZZ_CHECK(again.platform == payload.platform);
    FUZZ_CHECK(again.createdAt == payload.createdAt);
    FUZZ_CHECK(again.movedTo == payload.movedTo);
    FUZZ_CHECK(again.records.size() == payload.records.size());
    for (qsizetype i = 0; i < payload.records.size(); ++i) FUZZ_CHECK(*again.records[i] == *payload.records[i]);
    FUZZ_CHECK(jsonOf(again) == jsonOf(payload));
    return 0;
}
