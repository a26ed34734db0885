#pragma once

// The fixed texts that bind each derived key and sealed datum of the backup
// vault to its one purpose. Every device and every stored lookup hash depends
// on them: they never change for version 1.
#include <string_view>

namespace tavro::vault_labels {

inline constexpr std::string_view kSlot = "tavro-backup-slot-v1";
inline constexpr std::string_view kEnvelope = "tavro-backup-envelope-v1";
inline constexpr std::string_view kRecoverySigner = "tavro-backup-recovery-signer-v1";
inline constexpr std::string_view kRecoveryBox = "tavro-backup-recovery-box-v1";
inline constexpr std::string_view kLookup = "tavro-backup-lookup-v1";

static_assert(kSlot.size() == 20 && kEnvelope.size() == 24 && kRecoverySigner.size() == 31 &&
              kRecoveryBox.size() == 28 && kLookup.size() == 22);

}  // namespace tavro::vault_labels
