#pragma once

// Picks one of an item's files for this device before the player opens: the
// resolution that suits the screen class and network, files that play
// directly, and bitrate unless the device is on a cellular network.
#include "player/domain/media_track.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace tavro {

enum class DeviceCategory { mobile, tablet, desktop, widescreen };
enum class NetworkType { wifi, ethernet, cellular, unknown };

// The platform's connectivity check: the current transport medium; unknown
// when there is none or no network information backend runs.
QCoro::Task<NetworkType> getNetworkType();

using NetworkTypeReader = std::function<QCoro::Task<NetworkType>()>;

struct DeviceContext {
    DeviceCategory category = DeviceCategory::desktop;
    NetworkType network = NetworkType::unknown;
    bool tv = false;  // never set on this platform

    // By the window's logical width: 1600 widescreen, 900 desktop, 600 tablet,
    // below that mobile.
    static QCoro::Task<DeviceContext> detect(int width, NetworkTypeReader networkType = &getNetworkType);
    friend bool operator==(const DeviceContext&, const DeviceContext&) = default;
};

namespace MediaFileSelector {
// The best file by score, the first on ties; none when every file scores -1
// or less (possible only through the cellular penalty).
std::optional<MediaFile> selectBest(const std::vector<MediaFile>& files, const DeviceContext& context);
double score(const MediaFile& file, const DeviceContext& context);
// Lines of a resolution label ("4k" 2160, "fhd" 1080, "576p" 576); 0 when
// unknown.
int parseToPixels(const std::optional<QString>& label);
}  // namespace MediaFileSelector

// None for no files; a single file without asking the network.
QCoro::Task<std::optional<MediaFile>> pickBestFile(std::vector<MediaFile> files, int width,
                                                   NetworkTypeReader networkType = &getNetworkType);
QCoro::Task<std::optional<QString>> pickBestVersionId(std::vector<MediaVersion> versions, int width,
                                                      NetworkTypeReader networkType = &getNetworkType);

}  // namespace tavro
