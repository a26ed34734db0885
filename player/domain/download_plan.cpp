/*
 * Offers and locates the original file of an item. Both coroutines load the item's detail from the
 * source and let downloadVersion pick one version; originalOptions then describes it as a choice,
 * and originalFile turns it into an address with headers, extension and expected size. Both take
 * the size from originalFileSize, so the two agree. The source is held by reference and must
 * outlive the returned task.
 */
#include "player/domain/download_plan.h"

#include "player/domain/media_source.h"
#include "player/domain/source_exception.h"
#include "player/domain/storage_settings.h"

namespace tavro {

namespace {

// Accepts two to five lower-case ASCII letters or digits, which keeps dots, slashes and spaces out
// of the extension. The caller must lower the case first.
bool isPlainExtension(const QString& text) {
    if (text.size() < 2 || text.size() > 5) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))) return false;
    }
    return true;
}

}  // namespace

QString formatDownloadSize(qint64 bytes) {
    return formatBinarySize(bytes, 2);
}

QString DownloadOption::formattedSize() const {
    return formatDownloadSize(estimatedSize);
}

QString DownloadOption::formattedDisplaySize() const {
    return formatDownloadSize(actualSize.value_or(estimatedSize));
}

Json DownloadOption::toJson() const {
    Json j = Json::object();
    j["resolution"] = json::utf8(resolution);
    j["label"] = json::utf8(label);
    j["estimated_size"] = estimatedSize;
    if (transcodeStatus) j["transcode_status"] = json::utf8(*transcodeStatus);
    if (transcodeProgress) j["transcode_progress"] = *transcodeProgress;
    if (actualSize) j["actual_size"] = *actualSize;
    if (container) j["container"] = json::utf8(*container);
    return j;
}

std::optional<MediaVersion> downloadVersion(const ItemDetail& detail) {
    if (detail.versions.empty()) return std::nullopt;
    // A default id that matches no version is no error: the loop ends and the first version is
    // used, which exists because of the check above.
    if (const auto& wanted = detail.summary.defaultVersionId) {
        for (const auto& v : detail.versions) {
            if (v.id == *wanted) return v;
        }
    }
    return detail.versions.front();
}

std::optional<qint64> originalFileSize(const MediaVersion& v) {
    // A reported size wins over the estimate, even when it is 0, because only its presence is
    // tested.
    if (v.sizeBytes) return *v.sizeBytes;
    if (v.bitrateKbps && v.durationSeconds) {
        // kbit/s × 125 = bytes a second; 64-bit all the way.
        return *v.bitrateKbps * 125 * static_cast<qint64>(*v.durationSeconds);
    }
    return std::nullopt;
}

DownloadOption originalOption(const MediaVersion& v) {
    DownloadOption option;
    option.resolution = QStringLiteral("original");
    option.label = QStringLiteral("Original");
    // The estimate cannot be none, so an unknown size becomes 0 here. The actual size is filled
    // from the reported one alone and never from the bit rate.
    option.estimatedSize = originalFileSize(v).value_or(0);
    option.actualSize = v.sizeBytes;
    option.container = v.container;
    return option;
}

// An item without versions gives an empty list, where originalFile raises for the same item.
QCoro::Task<std::vector<DownloadOption>> originalOptions(MediaSource& source, ItemRef ref) {
    const ItemDetail detail = co_await source.item(ref);
    std::vector<DownloadOption> options;
    // Built without a braced list: g++ 12 loses initializer-list elements in co_return.
    if (const auto version = downloadVersion(detail)) options.push_back(originalOption(*version));
    co_return options;
}

DirectFile originalFileForVersion(const MediaVersion& v, QMap<QString, QString> headers, QString url) {
    return DirectFile{std::move(url), std::move(headers), extensionForContainer(v.container), originalFileSize(v)};
}

QCoro::Task<DirectFile> originalFile(MediaSource& source, ItemRef ref, DownloadHeadersProvider headers,
                                     DownloadUrlProvider url) {
    const ItemDetail detail = co_await source.item(ref);
    // This copy lives in the coroutine's frame, so the references handed to both providers stay
    // valid while they are awaited.
    const auto version = downloadVersion(detail);
    if (!version) throw SourceException::ofFault(SourceFault::noFileToDownload);
    // The providers run one after the other; if the address fails, the headers are never
    // requested.
    QString address = co_await url(*version);
    QMap<QString, QString> requestHeaders = co_await headers(*version);
    co_return originalFileForVersion(*version, std::move(requestHeaders), std::move(address));
}

QString extensionForContainer(const std::optional<QString>& container) {
    if (!container) return QStringLiteral("mp4");
    // A container may be a comma-separated list, of which the first name counts: "matroska,webm"
    // gives "matroska", then "mkv".
    QString name = container->section(u',', 0, 0).trimmed().toLower();
    if (name.isEmpty()) return QStringLiteral("mp4");
    // The renaming must come before the length check: "matroska" has eight characters and would
    // otherwise end up as "mp4".
    if (name == u"matroska") name = QStringLiteral("mkv");
    else if (name == u"mpegts") name = QStringLiteral("ts");
    else if (name == u"quicktime") name = QStringLiteral("mov");
    return isPlainExtension(name) ? name : QStringLiteral("mp4");
}

}  // namespace tavro
