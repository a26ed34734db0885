#pragma once

// The one name of the running platform, as reported to servers, peers,
// backups and crash reports.
namespace tavro {

inline constexpr const char* kPlatformName = "linux";
inline constexpr const char* kPlatformDisplayName = "Linux";

}  // namespace tavro
