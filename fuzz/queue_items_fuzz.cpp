// The play queue's "items" value, as a link or another device hands it in.
// A value either decodes or names its reason; what decodes survives being
// written again unchanged and stays within the bounds.
#include "fuzz/fuzz_target.h"

#include "player/presentation/screens/player/queue/queue_items.h"

#include <QByteArray>

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    const auto encode = [](const char* json) {
        return QByteArray(json).toBase64(QByteArray::Base64UrlEncoding).toStdString();
    };
    return {encode(R"([{"type":"episode","id":"e1","file_id":"f1","title":"S1E1 - A&resume=0#x"}])"),
            encode(R"([])"),
            encode(R"({"type":"movie"})"),
            encode(R"([{"type":"movie","id":"1","title":"t"}])"),
            encode("[\"\xff\"]"),
            "not base64!",
            "W10",
            "W10=="};
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString items = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto decoded = tavro::decodeQueueItems(items);
    if (const auto* reason = std::get_if<QString>(&decoded)) {
        FUZZ_CHECK(!reason->isEmpty());
        return 0;
    }
    const auto& entries = std::get<std::vector<tavro::QueueItem>>(decoded);
    FUZZ_CHECK(entries.size() <= tavro::kMaxQueueEntries);
    const auto again = tavro::decodeQueueItems(tavro::encodeQueueItems(entries));
    FUZZ_CHECK(std::holds_alternative<std::vector<tavro::QueueItem>>(again));
    FUZZ_CHECK(std::get<std::vector<tavro::QueueItem>>(again) == entries);
    return 0;
}
