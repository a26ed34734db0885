/*
 * Compares address choice, private ranges, subnet prefixes and duration text with tables of
 * expected values, then reads a real file in pieces through a media source. The address tests work
 * on literal lists, so the network setup of the machine running them has no influence. The file
 * test writes known bytes to a scratch folder, opens a part of them and pulls pieces until an
 * empty one arrives.
 */
#include "packages/beamlane/src/core/cast_media.h"
#include "packages/beamlane/src/utils/network_utils.h"

#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace beamlane;
using namespace std::chrono_literals;

namespace {

// Keeps the given order, which matters to the callers: among equally good addresses the earlier
// one is expected.
QList<QHostAddress> addresses(std::initializer_list<const char*> texts) {
    QList<QHostAddress> out;
    for (const char* text : texts) out.append(QHostAddress(QString::fromLatin1(text)));
    return out;
}

}  // namespace

TEST(NetworkUtilsTest, PicksTheAddressOnTheReceiversSubnetThenAPrivateOneThenTheFirst) {
    struct Case {
        QList<QHostAddress> local;
        std::optional<QString> target;
        std::optional<QString> picked;
    };
    const QList<Case> cases = {
        {addresses({"10.0.0.5", "192.168.7.21"}), QStringLiteral("192.168.7.40"), QStringLiteral("192.168.7.21")},
        {addresses({"10.0.0.5", "192.168.7.21"}), QStringLiteral("fe80::1"), QStringLiteral("10.0.0.5")},
        {addresses({"10.0.0.5", "192.168.7.21"}), std::nullopt, QStringLiteral("10.0.0.5")},
        {addresses({"127.0.0.1", "169.254.3.3", "fe80::1", "8.8.4.4", "172.20.0.2"}), QStringLiteral("192.168.1.9"),
         QStringLiteral("172.20.0.2")},
        {addresses({"127.0.0.1", "8.8.4.4", "2001:db8::5"}), std::nullopt, QStringLiteral("8.8.4.4")},
        {addresses({"127.0.0.1", "::1", "169.254.1.1"}), std::nullopt, std::nullopt},
        {{}, QStringLiteral("192.168.1.9"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NetworkUtils::pickLocalAddress(c.local, c.target), c.picked)
            << c.target.value_or(QStringLiteral("(none)")).toStdString();
    }
}

TEST(NetworkUtilsTest, PrivateAddressesAndSubnetPrefixes) {
    // The neighbours 172.15 and 172.32 pin both edges of the private 172.16 to 172.31 block. Text
    // that is not four numeric parts is not private.
    const QList<std::pair<QString, bool>> privacy = {
        {"10.1.2.3", true},       {"172.16.0.1", true},   {"172.31.255.255", true}, {"172.15.0.1", false},
        {"172.32.0.1", false},    {"192.168.0.1", true},  {"192.169.0.1", false},   {"10.a.0.1", false},
        {"169.254.1.1", false},   {"10.0.0", false},      {"fe80::1", false},       {"", false},
    };
    for (const auto& [ip, expected] : privacy) EXPECT_EQ(NetworkUtils::isPrivateAddress(ip), expected) << ip.toStdString();

    // A prefix needs exactly four parts; three, five or an IPv6 address give none.
    EXPECT_EQ(NetworkUtils::subnetPrefix("192.168.7.21"), QStringLiteral("192.168.7"));
    EXPECT_EQ(NetworkUtils::subnetPrefix("192.168.7"), std::nullopt);
    EXPECT_EQ(NetworkUtils::subnetPrefix("1.2.3.4.5"), std::nullopt);
    EXPECT_EQ(NetworkUtils::subnetPrefix("::1"), std::nullopt);
}

TEST(NetworkUtilsTest, FormatsDurationsAsHoursMinutesSeconds) {
    EXPECT_EQ(NetworkUtils::formatDuration(59s), "00:00:59");
    // 3723 s is 1 h (3600), 2 min (120) and 3 s. Hours grow past two digits instead of wrapping,
    // and part seconds are cut off, not rounded.
    EXPECT_EQ(NetworkUtils::formatDuration(3723s), "01:02:03");
    EXPECT_EQ(NetworkUtils::formatDuration(36000s), "10:00:00");
    EXPECT_EQ(NetworkUtils::formatDuration(100h), "100:00:00");
    EXPECT_EQ(NetworkUtils::formatDuration(1999ms), "00:00:01");
}

TEST(CastMediaTest, NamesAndFileSourceRanges) {
    EXPECT_EQ(toString(CastMediaType::mpegTs), "CastMediaType.mpegTs");
    EXPECT_EQ(name(CastMediaType::hls), "hls");

    QTemporaryDir dir;
    const QString path = dir.filePath("a.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray bytes;
    // The pattern repeats every 251 bytes, which is no multiple of the 64-byte piece size, so a
    // skipped or repeated piece changes the bytes read.
    for (int i = 0; i < 1000; ++i) bytes.append(char(i % 251));
    file.write(bytes);
    file.close();

    const MediaSource source = MediaSource::forFile(path, "video/mp2t", 64);
    EXPECT_EQ(source.toString(), "MediaSource(video/mp2t, 1000 bytes)");
    // The end is exclusive: 100 to 900 yields 800 bytes.
    auto reader = source.open(100, 900);
    QByteArray read;
    for (;;) {
        const QByteArray piece = tavro::test::runTask(reader->next());
        if (piece.isEmpty()) break;
        EXPECT_LE(piece.size(), 64);
        read += piece;
    }
    EXPECT_EQ(read, bytes.mid(100, 800));

    const MediaSource missing = MediaSource::forFile(dir.filePath("gone"), "video/mp4");
    // Opening a missing file must not throw here; the error is expected from the first read.
    auto failing = missing.open(0, 10);
    EXPECT_THROW(tavro::test::runTask(failing->next()), std::runtime_error);
}
