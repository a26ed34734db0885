/*
 * Tests the queue's text form in both directions: what encodeQueueItems writes must read back
 * equal, and malformed input must give the reason of the stage that refuses it. Most bad values
 * are built with b64 from hand-written bytes, so they get past the Base64 stage and fail at a
 * later one.
 */
#include "player/presentation/screens/player/queue/queue_items.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString b64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding)); }

TEST(QueueItems, RoundTripKeepsEveryText) {
    // The texts hold characters with a meaning in URLs and some outside Latin-1, so a lossy step
    // in either direction would break the comparison.
    const std::vector<QueueItem> items = {{"episode", "e1", "f1", "S1E1 - A&resume=0#x"},
                                          {"movie", "m/2", "f 2", "Škola — 学校"}};
    const QString encoded = encodeQueueItems(items);
    EXPECT_FALSE(encoded.contains(u'+') || encoded.contains(u'/')) << "URL-safe alphabet";
    const auto decoded = decodeQueueItems(encoded);
    ASSERT_TRUE(std::holds_alternative<std::vector<QueueItem>>(decoded));
    EXPECT_EQ(std::get<std::vector<QueueItem>>(decoded), items);
    // Compares the exact text, which also fixes the order of the keys.
    EXPECT_EQ(dumpJson(items[0].toJson()), R"({"type":"episode","id":"e1","file_id":"f1","title":"S1E1 - A&resume=0#x"})");
}

TEST(QueueItems, UnpaddedValuesAreRead) {
    const QString padded = b64(R"([{"type":"movie","id":"1","file_id":"2","title":"t"}])");
    // Guards the test itself: the JSON is 53 bytes, which encode to 72 characters with one '='. At
    // a multiple of 3 bytes there would be no padding to remove.
    ASSERT_TRUE(padded.endsWith(u'='));
    QString unpadded = padded;
    while (unpadded.endsWith(u'=')) unpadded.chop(1);
    EXPECT_TRUE(std::holds_alternative<std::vector<QueueItem>>(decodeQueueItems(unpadded)));
}

TEST(QueueItems, BadValuesNameTheirReason) {
    // The é case is within Latin-1, so the alphabet check refuses it, not the conversion back. The
    // too-long text would also fail as Base64, its length being one over a multiple of 4, so its
    // reason shows that the length is checked first.
    const struct {
        const char* name;
        QString items;
        const char* reason;
    } cases[] = {
        {"not base64", QStringLiteral("%%%"), "not URL-safe Base64"},
        {"standard alphabet", QStringLiteral("a+b/"), "not URL-safe Base64"},
        {"non-latin characters", QStringLiteral("ab\u00e9d"), "not URL-safe Base64"},
        {"a stray character", QStringLiteral("abcde"), "not URL-safe Base64"},
        {"data after padding", QStringLiteral("ab==cd"), "not URL-safe Base64"},
        {"not UTF-8", b64(QByteArray("[\"\xff\xfe\"]")), "not UTF-8"},
        {"not JSON", b64("[{"), "not JSON"},
        {"not a list", b64(R"({"type":"movie"})"), "not a list"},
        {"an element that is not an object", b64(R"([1])"), "entry 1: not an object"},
        {"no file_id", b64(R"([{"type":"movie","id":"1","file_id":"2","title":"t"},{"type":"movie","id":"1","title":"t"}])"),
         "entry 2: \"file_id\" is missing or not a text"},
        {"a number where a text belongs", b64(R"([{"type":"movie","id":1,"file_id":"2","title":"t"}])"),
         "entry 1: \"id\" is missing or not a text"},
        {"too long", QString(kMaxQueueText + 1, u'A'), "the queue is longer than"},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeQueueItems(c.items);
        ASSERT_TRUE(std::holds_alternative<QString>(decoded)) << c.name;
        // Only the start is compared, because the JSON reason goes on with the parser's own
        // message.
        EXPECT_TRUE(std::get<QString>(decoded).startsWith(QString::fromUtf8(c.reason)))
            << c.name << ": " << std::get<QString>(decoded).toStdString();
    }
}

TEST(QueueItems, AnEmptyListAndTheEntryBound) {
    EXPECT_TRUE(std::get<std::vector<QueueItem>>(decodeQueueItems(b64("[]"))).empty());
    QByteArray many = "[";
    // The <= makes 10,001 entries, one over the limit. Each {} is itself invalid, so getting the
    // count message shows that the limit is checked before the entries.
    for (std::size_t i = 0; i <= kMaxQueueEntries; ++i) many += (i ? ",{}" : "{}");
    many += "]";
    const auto decoded = decodeQueueItems(b64(many));
    ASSERT_TRUE(std::holds_alternative<QString>(decoded));
    EXPECT_EQ(std::get<QString>(decoded), QStringLiteral("more than 10000 entries"));
}

}  // namespace
}  // namespace tavro
