#pragma once

// Box adapters of the download storage rules (type id 2) and the download
// queue settings (type id 3). Both write one byte with the number of fields,
// then for each field its index byte and its tagged value.
#include "player/domain/storage_settings.h"
#include "player/foundation/boxes/box_value.h"

#include <QByteArray>

namespace tavro {

inline constexpr int kStorageSettingsBoxTypeId = 2;
inline constexpr int kDownloadSettingsBoxTypeId = 3;
inline constexpr const char* kStorageSettingsBoxName = "storage_settings";
inline constexpr const char* kDownloadSettingsBoxName = "download_settings";
inline constexpr const char* kSettingsKey = "settings";

BoxAdapter<StorageSettings> storageSettingsBoxAdapter();
BoxAdapter<DownloadSettings> downloadSettingsBoxAdapter();

// The field layout shared by both adapters. Tagged values: 0 null, 1 integer
// (8 bytes little-endian), 2 real (8 bytes little-endian IEEE 754), 3 boolean
// (one byte), 4 text (4-byte little-endian length and UTF-8).
QByteArray encodeStoredFields(const StoredFields& fields);
// Raises std::out_of_range("Not enough bytes available.") when the input ends
// before every announced field is read, std::invalid_argument for an unknown tag.
StoredFieldMap decodeStoredFields(const QByteArray& bytes);

}  // namespace tavro
