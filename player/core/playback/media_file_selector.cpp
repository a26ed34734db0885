/*
 * Scores an item's files against the window width and network type and returns the highest.
 * pickBestVersionId turns versions into files and hands them to pickBestFile, which has
 * DeviceContext::detect build the context and selectBest compare the scores. With fewer than two
 * files the choice is made before the network is asked.
 */
#include "player/core/playback/media_file_selector.h"

#include "player/core/sources/reconnect/connectivity_changes.h"

#include <QNetworkInformation>
#include <QRegularExpression>

#include <algorithm>

namespace tavro {

QCoro::Task<NetworkType> getNetworkType() {
    const auto* service = platformNetworkInformation();
    if (!service) co_return NetworkType::unknown;
    switch (service->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi: co_return NetworkType::wifi;
    case QNetworkInformation::TransportMedium::Ethernet: co_return NetworkType::ethernet;
    case QNetworkInformation::TransportMedium::Cellular: co_return NetworkType::cellular;
    // Other media, such as Bluetooth, count as unknown and so escape the cellular rules.
    default: co_return NetworkType::unknown;
    }
}

// The reader is taken by value, so it lives in the coroutine's frame while the task it returned is
// awaited.
QCoro::Task<DeviceContext> DeviceContext::detect(int width, NetworkTypeReader networkType) {
    DeviceCategory category = DeviceCategory::mobile;
    if (width >= 1600)
        category = DeviceCategory::widescreen;
    else if (width >= 900)
        category = DeviceCategory::desktop;
    else if (width >= 600)
        category = DeviceCategory::tablet;
    NetworkType network = NetworkType::unknown;
    std::exception_ptr failure;
    // A reader that throws does not fail the detection: the context gets an unknown network, which
    // is scored without the cellular limits.
    try {
        network = co_await networkType();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) network = NetworkType::unknown;
    co_return DeviceContext{category, network, false};
}

namespace MediaFileSelector {

namespace {

// The height in lines beyond which a file loses points; 0 means no such limit. Cellular lowers it
// for mobile only, not for tablets.
int maxTargetResolution(const DeviceContext& context) {
    switch (context.category) {
    case DeviceCategory::mobile: return context.network == NetworkType::cellular ? 1440 : 2160;
    case DeviceCategory::tablet: return 2160;
    case DeviceCategory::desktop:
    case DeviceCategory::widescreen: return 0;
    }
    return 0;
}

}  // namespace

int parseToPixels(const std::optional<QString>& label) {
    if (!label) return 0;
    const QString text = label->trimmed().toLower();
    if (text == u"4k" || text == u"2160p" || text == u"uhd") return 2160;
    if (text == u"1440p" || text == u"qhd" || text == u"2k") return 1440;
    if (text == u"1080p" || text == u"fhd") return 1080;
    if (text == u"720p" || text == u"hd") return 720;
    if (text == u"480p" || text == u"sd") return 480;
    if (text == u"360p") return 360;
    // Takes the digits before a leading "p", so "900p60" gives 900. "1080i" does not match and
    // gives 0, as does a number too large for int.
    static const QRegularExpression leading(QStringLiteral("^(\\d+)p"));
    const auto match = leading.match(text);
    if (!match.hasMatch()) return 0;
    bool ok = false;
    const int value = match.captured(1).toInt(&ok);
    return ok ? value : 0;
}

// Adds up to 100 points for resolution, 20 for direct play and 10 for bitrate. The cellular
// penalty has no floor, so the sum can be negative.
double score(const MediaFile& file, const DeviceContext& context) {
    const double px = parseToPixels(file.label);
    const double target = maxTargetResolution(context);
    double total = 0;
    if (px >= 1) {
        if (target < 1) {
            total = std::min(px / 2160.0, 1.0) * 100.0;
        } else {
            const double ratio = px / target;
            // Above the target the loss is gradual: 2160 against 1440 is a ratio of 1.5 and gives
            // 100 - 0.5 * 50 = 75. Three times the target gives 0.
            total = ratio <= 1.0 ? std::min(ratio, 1.0) * 100.0 : std::max(0.0, 100.0 - (ratio - 1.0) * 50.0);
        }
    }
    if (file.directPlaySupported) total += 20;
    if (file.bitrate && *file.bitrate > 0) {
        const double mbps = static_cast<double>(*file.bitrate) / 1'000'000.0;
        // 30 Mbit/s on cellular costs (30 - 10) * 2 = 40 points. Up to 10 Mbit/s the bonus applies
        // there too, full from 5 Mbit/s on.
        if (context.network == NetworkType::cellular && mbps > 10)
            total -= (mbps - 10) * 2;
        else
            total += std::min(mbps / 5.0, 1.0) * 10.0;
    }
    return total;
}

std::optional<MediaFile> selectBest(const std::vector<MediaFile>& files, const DeviceContext& context) {
    if (files.empty()) return std::nullopt;
    // A single file is returned unscored, even one the cellular penalty would rule out among
    // several.
    if (files.size() == 1) return files.front();
    std::optional<MediaFile> best;
    double bestScore = -1;
    for (const auto& file : files) {
        const double s = score(file, context);
        // Strictly greater, so the earlier file keeps its place on a tie.
        if (s > bestScore) {
            bestScore = s;
            best = file;
        }
    }
    return best;
}

}  // namespace MediaFileSelector

// The files are taken by value because the caller's list may be gone when the network answer
// arrives.
QCoro::Task<std::optional<MediaFile>> pickBestFile(std::vector<MediaFile> files, int width,
                                                   NetworkTypeReader networkType) {
    if (files.empty()) co_return std::nullopt;
    if (files.size() == 1) co_return files.front();
    const DeviceContext context = co_await DeviceContext::detect(width, std::move(networkType));
    co_return MediaFileSelector::selectBest(files, context);
}

QCoro::Task<std::optional<QString>> pickBestVersionId(std::vector<MediaVersion> versions, int width,
                                                      NetworkTypeReader networkType) {
    const auto best = co_await pickBestFile(filesFromVersions(versions), width, std::move(networkType));
    // Relies on each file made from a version carrying that version's id.
    co_return best ? std::optional<QString>(best->id) : std::nullopt;
}

}  // namespace tavro
