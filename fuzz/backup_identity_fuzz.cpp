// The stored backup identity record: read into an identity or refused with
// BackupIdentityException, never anything else; an identity read from a
// record writes a record that reads back to the same keys and slot.
#include "fuzz/fuzz_target.h"

#include "player/core/backup/backup_identity.h"

using namespace tavro;

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    const std::string seed(43, 'A');
    return {
        R"({"v":1,"signerSeed":")" + seed + R"(","boxSeed":")" + seed + R"("})",
        R"({"v":1,"signerSeed":"+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/+/8=","boxSeed":"-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_-_8"})",
        R"({"v":1.0,"signerSeed":")" + seed + R"(="})",
        R"({"v":2,"signerSeed":"","boxSeed":""})",
        "[]",
    };
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString record = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    std::optional<BackupIdentity> identity;
    try {
        identity = BackupIdentity::fromRecord(record);
    } catch (const BackupIdentityException&) {
        return 0;
    }
    FUZZ_CHECK(identity->signer.seed.size() == 32 && identity->box.secret.size() == 32);
    FUZZ_CHECK(identity->signer.publicKey.size() == 32 && identity->box.publicKey.size() == 32);
    FUZZ_CHECK(!identity->slotId.isEmpty());
    const BackupIdentity again = BackupIdentity::fromRecord(identity->toRecord());
    FUZZ_CHECK(again.signer.seed.exposed() == identity->signer.seed.exposed());
    FUZZ_CHECK(again.box.secret.exposed() == identity->box.secret.exposed());
    FUZZ_CHECK(again.signer.publicKey == identity->signer.publicKey && again.box.publicKey == identity->box.publicKey);
    FUZZ_CHECK(again.slotId == identity->slotId);
    return 0;
}
