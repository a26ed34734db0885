/*
 * Converts the play queue between QueueItem values and URL-safe Base64 text. Decoding goes through
 * stages in a fixed order: length, alphabet, Base64, UTF-8, JSON, list size, then the entries one
 * by one. The first failure returns its reason in place of the list, so a caller gets the whole
 * queue or none of it. Encoding takes the reverse path and applies neither of the two size limits.
 */
#include "player/presentation/screens/player/queue/queue_items.h"

#include <QByteArray>
#include <QStringDecoder>

#include <stdexcept>

namespace tavro {

namespace {

// An empty text passes; an absent key or a value of another type throws.
QString requiredText(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        throw std::invalid_argument(std::string("\"") + key + "\" is missing or not a text");
    return QString::fromStdString(it->get_ref<const std::string&>());
}

// Padding is optional, but when present it must be one or two '=' that fill the length to a
// multiple of 4: "ab" and "ab==" pass, "ab=" does not.
bool isUrlSafeBase64(const QByteArray& bytes) {
    qsizetype padding = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) return false;  // data after padding
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    if (padding > 2) return false;
    if (padding > 0 && bytes.size() % 4 != 0) return false;
    // A remainder of 1 leaves a lone character, whose 6 bits cannot make a byte; "abcde" fails
    // here.
    return bytes.size() % 4 != 1;
}

}  // namespace

QueueItem QueueItem::fromJson(const Json& json) {
    if (!json.is_object()) throw std::invalid_argument("not an object");
    // Braced initialisers run left to right, so of several bad keys the first in this order is
    // reported.
    return QueueItem{requiredText(json, "type"), requiredText(json, "id"), requiredText(json, "file_id"),
                     requiredText(json, "title")};
}

Json QueueItem::toJson() const {
    Json json = Json::object();
    json["type"] = type.toStdString();
    json["id"] = id.toStdString();
    json["file_id"] = fileId.toStdString();
    json["title"] = title.toStdString();
    return json;
}

std::variant<std::vector<QueueItem>, QString> decodeQueueItems(const QString& items) {
    if (items.size() > kMaxQueueText)
        return QStringLiteral("the queue is longer than %1 characters").arg(kMaxQueueText);
    const QByteArray encoded = items.toLatin1();
    // Latin-1 cannot hold every character, so the text is converted back and compared to catch any
    // that were lost on the way.
    if (items != QString::fromLatin1(encoded) || !isUrlSafeBase64(encoded))
        return QStringLiteral("not URL-safe Base64");
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return QStringLiteral("not URL-safe Base64");
    const QByteArray& bytes = *decoded;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);  // decodes on conversion
    // The flag is meaningful only after the conversion above has run. The text itself is not
    // needed, since the parser reads the bytes.
    if (utf8.hasError()) return QStringLiteral("not UTF-8");
    Q_UNUSED(text);
    Json json;
    try {
        json = parseJson(bytes);
    } catch (const std::exception& error) {
        return QStringLiteral("not JSON: ") + QString::fromUtf8(error.what());
    }
    if (!json.is_array()) return QStringLiteral("not a list");
    // Checked before any entry is converted: 10,000 entries pass, 10,001 are refused.
    if (json.size() > kMaxQueueEntries) return QStringLiteral("more than %1 entries").arg(kMaxQueueEntries);
    std::vector<QueueItem> entries;
    entries.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        try {
            entries.push_back(QueueItem::fromJson(json[i]));
        } catch (const std::invalid_argument& error) {
            return QStringLiteral("entry %1: %2").arg(i + 1).arg(QString::fromUtf8(error.what()));
        }
    }
    return entries;
}

QString encodeQueueItems(const std::vector<QueueItem>& items) {
    Json list = Json::array();
    for (const auto& item : items) list.push_back(item.toJson());
    // These options keep the trailing '=' padding, which decodeQueueItems accepts.
    return QString::fromLatin1(dumpJsonBytes(list).toBase64(QByteArray::Base64UrlEncoding));
}

}  // namespace tavro
