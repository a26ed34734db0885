/*
 * Holds the backup format to fixed expectations: payload bytes and error messages, the texts and
 * equality of records, and the winner and order of a merge. Small builders make records and
 * gzipped JSON, and a decode helper turns a refusal into its message so that one table can cover
 * many bad payloads. Records are compared by dereferencing their pointers, which compares
 * canonical texts and not addresses. The merge is tested twice, on small cases worked out by hand
 * and on shuffled generated records, where the result of the first round is the reference for the
 * later ones.
 */
#include "player/core/backup/backup_failure.h"
#include "player/core/backup/backup_payload.h"
#include "player/core/backup/backup_records.h"
#include "player/foundation/gzip/gzip.h"
#include "player/foundation/json/canonical_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>

namespace tavro {
namespace {

// The duration is left unset in each of these records, so two of them with the same key and time
// can differ only in the deleted flag, the watched flag and the position. The merge cases rely on
// that to know which member breaks a tie.
BackupRecordPtr watch(const char* key, qint64 at, bool deleted = false, bool watched = true,
                      std::optional<qint64> position = std::nullopt) {
    return std::make_shared<WatchBackupRecord>(key, at, deleted, watched, position, std::nullopt);
}

// One name fills two members: "theme_preset" gives the record key "setting:theme_preset" and the
// setting key "theme_preset". An absent value is written as null, which differs from an empty
// text.
BackupRecordPtr setting(const char* name, qint64 at, std::optional<QString> value, bool deleted = false) {
    return std::make_shared<SettingBackupRecord>(QStringLiteral("setting:") + name, at, deleted, name, value);
}

QByteArray packed(const std::string& json) { return gzipEncode(QByteArray::fromStdString(json)); }

// Catches BackupFormatError and nothing wider, so an exception of another family escapes and fails
// the test that called. The version 2 case of the table comes through here too, which means
// NewerBackupVersionException has to stay catchable as BackupFormatError. "decoded" matches none
// of the table's messages, so a payload that is accepted by mistake shows up as a mismatch.
std::string formatError(const QByteArray& bytes) {
    try {
        BackupPayload::decode(bytes);
    } catch (const BackupFormatError& error) {
        return error.what();
    }
    return "decoded";
}

// gzip of the compact JSON text below, made by another zlib binding with
// level 6, a 15-bit window and memory level 8.
constexpr const char* kGoldenJson =
    R"({"v":1,"deviceName":"Desk é","platform":"linux","createdAt":1700000000500,"records":[)"
    R"({"type":"watch","key":"tmdb:movie:603","updatedAt":1700000000000,"deleted":false,"watched":true,)"
    R"("positionSeconds":null,"durationSeconds":8160},)"
    R"({"type":"setting","key":"setting:theme_preset","updatedAt":1700000000001,"deleted":false,)"
    R"("settingKey":"theme_preset","value":null}]})";
// Lower-case hex, because it is compared with toHex(). It pins the compressor's settings as well
// as the JSON: another level, window or memory level can change these bytes while the payload
// still decodes to the same text.
constexpr const char* kGoldenGzip =
    "1f8b0800000000000003758f4d8a02311085af32d43a8b34322ad90db81b988d4b11899d720ce68fa4d22ad207f21c5e6caae94610"
    "99dabd57bcaf5edda003d50830d8d9167fb44750b0c272fa78dc4140729a0e317b369d0df5c2569b51139a2fe2dc424ef329a5808c6d"
    "cca680dadc80ae69209d35b5470e9df0ca8abcd92b1f3b8b6a2e676cd764de5972601974c81b5007ed0a8a113468ca95658ac5928d61"
    "cd27c3703254e73855b37eb197cd5cf6e259a720910dbfcf42935674448fbb94918dff6b35efb526c0f7f8de2ba5d3aee2d8acdff67f"
    "84c935ee69010000";

TEST(BackupPayloadTest, EncodesToTheGoldenBytesAndReadsThemBack) {
    BackupPayload payload;
    payload.deviceName = QStringLiteral("Desk é");
    payload.platform = QStringLiteral("linux");
    payload.createdAt = 1700000000500;
    payload.records = {std::make_shared<WatchBackupRecord>("tmdb:movie:603", 1700000000000, false, true, std::nullopt, 8160),
                       setting("theme_preset", 1700000000001, std::nullopt)};
    const QByteArray bytes = payload.encode();
    // The text is compared before the compressed bytes, so a failure tells a change in the JSON
    // (both lines fail) from a change in the compression alone (only the second fails).
    EXPECT_EQ(gzipDecode(bytes), QByteArray(kGoldenJson));
    EXPECT_EQ(bytes.toHex(), QByteArray(kGoldenGzip));

    // Decodes the constant and not `bytes`, so reading is checked against fixed input even when
    // encoding has changed.
    const BackupPayload back = BackupPayload::decode(QByteArray::fromHex(kGoldenGzip));
    EXPECT_EQ(back.deviceName, payload.deviceName);
    EXPECT_EQ(back.createdAt, 1700000000500);
    EXPECT_FALSE(back.movedTo.has_value());
    // An ASSERT, since the loop below indexes the list and must not run on a shorter one.
    ASSERT_EQ(back.records.size(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(*back.records[i] == *payload.records[i]) << i;
    EXPECT_TRUE(dynamic_cast<const SettingBackupRecord*>(back.records[1].get()));

    // `movedTo` is written only when it is set: the golden text ends after "records", while this
    // one ends with the new member. An empty record list still appears as "[]".
    payload.records.clear();
    payload.movedTo = QStringLiteral("icloud");
    EXPECT_TRUE(gzipDecode(payload.encode()).endsWith(R"("records":[],"movedTo":"icloud"})"));
    EXPECT_EQ(BackupPayload::decode(payload.encode()).movedTo, QStringLiteral("icloud"));
}

TEST(BackupPayloadTest, DecodeFailuresKeepTheirExactMessages) {
    // The members a payload needs besides "v" and "records", all valid. Each case that uses it
    // therefore fails for the reason it is named after and not for a missing neighbour.
    const std::string head = R"("deviceName":"d","platform":"linux","createdAt":1,)";
    const struct {
        const char* name;
        QByteArray bytes;
        std::string message;  // a prefix when it ends in ": "
    } cases[] = {
        {"not an object", packed("[]"), "backup payload is not an object"},
        {"v newer, records not looked at", packed(R"({"v":2,"records":7})"), "backup payload version 2 is newer than 1"},
        {"v a string", packed(R"({"v":"1",)" + head + R"("records":[]})"), "unsupported backup payload version 1"},
        {"v missing", packed("{" + head + R"("records":[]})"), "unsupported backup payload version null"},
        {"v null", packed(R"({"v":null,)" + head + R"("records":[]})"), "unsupported backup payload version null"},
        {"v 2.5", packed(R"({"v":2.5,)" + head + R"("records":[]})"), "unsupported backup payload version 2.5"},
        {"v 0", packed(R"({"v":0,)" + head + R"("records":[]})"), "unsupported backup payload version 0"},
        {"v negative", packed(R"({"v":-3,)" + head + R"("records":[]})"), "unsupported backup payload version -3"},
        {"watch without watched",
         packed(R"({"v":1,)" + head + R"("records":[{"type":"watch","key":"k","updatedAt":1}]})"),
         "invalid backup payload: "},
        {"records not a list", packed(R"({"v":1,)" + head + R"("records":{}})"), "invalid backup payload: "},
        {"deviceName missing", packed(R"({"v":1,"platform":"p","createdAt":1,"records":[]})"),
         "invalid backup payload: "},
        {"account key without its prefix",
         packed(R"({"v":1,)" + head +
                R"("records":[{"type":"account","key":"acct:9","updatedAt":1,"recordJson":{},"secrets":{}}]})"),
         "account record key acct:9"},
        {"secret not text",
         packed(R"({"v":1,)" + head +
                R"("records":[{"type":"account","key":"account:9","updatedAt":1,"recordJson":{},"secrets":{"t":1}}]})"),
         "invalid backup payload: "},
        {"not gzip", QByteArray("{\"v\":1}"), "backup payload is not readable gzip"},
        {"malformed UTF-8", gzipEncode(QByteArray("{\"v\":1,\"deviceName\":\"\xff\"}")), "backup payload is not JSON"},
        {"malformed JSON", packed(R"({"v":1,)"), "backup payload is not JSON"},
    };
    for (const auto& c : cases) {
        const std::string message = formatError(c.bytes);
        // Messages of these three endings carry a detail after the fixed part, so the test asks
        // for the prefix and for at least one character more. The others must match in full, such
        // as "unsupported backup payload version 2.5", where the refused value is part of the
        // message.
        if (c.message.ends_with(": ") || c.message.ends_with("gzip") || c.message.ends_with("JSON"))
            EXPECT_TRUE(message.starts_with(c.message) && message.size() > c.message.size()) << c.name << ": " << message;
        else
            EXPECT_EQ(message, c.message) << c.name;
    }
    // The payload has no member but "v", so the version has to be judged before the rest is read.
    // Otherwise a newer format would be reported as an invalid payload.
    EXPECT_THROW(BackupPayload::decode(packed(R"({"v":7})")), NewerBackupVersionException);
    // The message names the kind of failure, never the content it refused.
    EXPECT_EQ(formatError(packed(R"({"v":1,)" + head + R"("records":[{"type":"watch","key":"tok-123","updatedAt":1}]})"))
                  .find("tok-123"),
              std::string::npos);
}

// Numbers are cut toward zero, not rounded or floored: 5.7 reads as 5, 12.9 as 12 and -1.5 as -1.
// A version of 1.0 counts as 1, and a "deleted" that is missing or null reads as false.
TEST(BackupPayloadTest, ReadsLooseNumbersAndDropsUnknownTypes) {
    const BackupPayload payload = BackupPayload::decode(packed(
        R"({"v":1.0,"deviceName":"d","platform":"p","createdAt":5.7,"movedTo":null,"records":[)"
        R"({"type":"folder","key":"x"},)"
        R"({"type":"watch","key":"w","updatedAt":-1.5,"watched":false,"positionSeconds":12.9},)"
        R"({"type":"pin","key":"pin:s:g","updatedAt":3,"deleted":null,"groupKey":"g","isShow":true,"pinned":true},)"
        R"({"type":"group","key":"group","updatedAt":4,"groupSecretB64":"c2VjcmV0","nodeToSlot":{"n1":"s1"}}]})"));
    EXPECT_EQ(payload.createdAt, 5);
    // Four records go in and three come out. The "folder" record also lacks "updatedAt", so an
    // unknown type has to be dropped before its members are read, or the whole payload would be
    // refused.
    ASSERT_EQ(payload.records.size(), 3);
    const auto* w = dynamic_cast<const WatchBackupRecord*>(payload.records[0].get());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->updatedAt(), -1);
    EXPECT_EQ(w->positionSeconds(), 12);
    EXPECT_FALSE(w->durationSeconds());
    EXPECT_FALSE(w->deleted());
    const auto* pin = dynamic_cast<const PinBackupRecord*>(payload.records[1].get());
    ASSERT_TRUE(pin);
    EXPECT_FALSE(pin->tmdbId());
    EXPECT_FALSE(pin->deleted());
    const auto* group = dynamic_cast<const GroupBackupRecord*>(payload.records[2].get());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->toString(), "GroupBackupRecord(key: group, nodes: 1, updatedAt: 4, deleted: false)");
    EXPECT_EQ(withoutGroupRecords(payload.records).size(), 2);
}

TEST(BackupRecordTest, AccountRecordsCompareByContentAndNeverPrintSecrets) {
    // The two objects hold the same members inserted in opposite orders. Json keeps insertion
    // order, so their plain texts differ, and the records are equal only because the canonical
    // text sorts the names.
    Json first = Json::object();
    first["id"] = "a1";
    first["kind"] = "plex";
    Json second = Json::object();
    second["kind"] = "plex";
    second["id"] = "a1";
    const AccountBackupRecord a("account:a1", 9, false, first, {{"account_token", "tok-secret"}, {"x", "y"}});
    const AccountBackupRecord b("account:a1", 9, false, second, {{"x", "y"}, {"account_token", "tok-secret"}});
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(a.accountId(), "a1");
    EXPECT_EQ(a.toString(), "AccountBackupRecord(key: account:a1, accountId: a1, secrets: <2 redacted>, updatedAt: 9, deleted: false)");
    // The JSON form carries the secrets in clear, as a backup must to restore an account; the
    // redaction above belongs to toString() alone.
    EXPECT_EQ(dumpJson(a.toJson()),
              R"({"type":"account","key":"account:a1","updatedAt":9,"deleted":false,)"
              R"("recordJson":{"id":"a1","kind":"plex"},"secrets":{"account_token":"tok-secret","x":"y"}})");
    // Names are sorted at each level, so "deleted" comes first and "type" moves behind "secrets",
    // unlike the wire order just checked.
    EXPECT_EQ(a.canonicalJson(),
              R"({"deleted":false,"key":"account:a1","recordJson":{"id":"a1","kind":"plex"},)"
              R"("secrets":{"account_token":"tok-secret","x":"y"},"type":"account","updatedAt":9})");
    // Equal across classes only when the canonical texts are.
    EXPECT_FALSE(*watch("k", 1) == *setting("k", 1, std::nullopt));
}

TEST(BackupMergeTest, PicksTheSameWinnerWhateverTheOrderOfSources) {
    const auto older = watch("k", 10, false, true, 50);
    const auto newer = watch("k", 11, false, false);
    const auto removed = watch("k", 10, true);
    // Both canonical texts run alike up to "positionSeconds", where 60 beats 50 because '6' sorts
    // after '5'. The comparison is one of text and not of numbers: a position of 9 would beat 60.
    const auto further = watch("k", 10, false, true, 60);  // canonical text sorts above `older`
    const struct {
        const char* name;
        BackupRecordPtr a, b, winner;
    } cases[] = {
        {"later time wins", older, newer, newer},
        {"deleted wins a tie of times", older, removed, removed},
        {"higher canonical text wins a full tie", older, further, further},
        {"equal copies keep one", older, watch("k", 10, false, true, 50), older},
    };
    for (const auto& c : cases) {
        for (const bool swapped : {false, true}) {
            // Each record sits in a source of its own and the two sources are swapped, so a merge
            // that kept the first or last record it met would fail one of the two passes.
            const auto merged = swapped ? lwwMerge({{c.b}, {c.a}}) : lwwMerge({{c.a}, {c.b}});
            ASSERT_EQ(merged.size(), 1) << c.name;
            EXPECT_TRUE(*merged[0] == *c.winner) << c.name << (swapped ? " (swapped)" : "");
        }
    }
    EXPECT_TRUE(lwwMerge({}).isEmpty());
    EXPECT_TRUE(lwwMerge({{}, {}}).isEmpty());
    // Ordered by UTF-16 code units: the astral U+1F600 (a surrogate pair) sorts
    // before U+FF5E, unlike in code-point order.
    const auto merged = lwwMerge({{watch("b", 1), watch("\xf0\x9f\x98\x80", 1)}, {watch("a", 1), watch("\xef\xbd\x9e", 1)}});
    // In UTF-16 the emoji starts with the unit D83D, which is below FF5E, although its code point
    // 1F600 is above it.
    QStringList keys;
    for (const auto& r : merged) keys << r->key();
    EXPECT_EQ(keys, (QStringList{"a", "b", QString::fromUtf8("\xf0\x9f\x98\x80"), QString::fromUtf8("\xef\xbd\x9e")}));
}

// Watch, pin and setting records write their texts straight from their
// fields; those texts must be the ones their JSON values print.
TEST(BackupRecordTest, WrittenTextsAreTheTextsOfTheirJsonValues) {
    // Collects what a text writer can get wrong: a quote, a backslash, named and unnamed control
    // characters, DEL, a two-byte letter, a surrogate pair and a lone surrogate. The last has no
    // UTF-8 form, so the direct writer and the JSON route must replace it alike.
    const QString awkward = QStringLiteral("q\"b\\n\nt\tc\x01\x1f del\x7f é ") + QString::fromUtf8("\xf0\x9f\x98\x80") +
                            QChar(0xD800) + QStringLiteral(" end");
    // The ends of the 64-bit range reveal a writer that goes through a double or a narrower
    // integer, or that negates the lowest value.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    // "z" goes in before "a", so the wire order and the canonical order of this object differ.
    Json nested = Json::object();
    nested["z"] = 1.5;
    nested["a"] = Json::array({awkward.toStdString(), nullptr, -3});
    // Covers all five record classes, with optional members both set and unset. The setting with
    // QString() has a value that is present but empty, whereas the one with std::nullopt has none.
    const std::vector<BackupRecordPtr> records = {
        std::make_shared<WatchBackupRecord>("tmdb:movie:603", 1, false, true, std::nullopt, std::nullopt),
        std::make_shared<WatchBackupRecord>(awkward, lowest, true, false, -7, highest),
        std::make_shared<WatchBackupRecord>(QString(), 0, false, false, 0, 0),
        std::make_shared<PinBackupRecord>("pin:show:1", highest, false, awkward, true, std::nullopt, false),
        std::make_shared<PinBackupRecord>(awkward, -1, true, QString(), false, lowest, true),
        setting("theme_preset", 3, std::nullopt),
        setting("languages", 4, awkward, true),
        setting("empty", 5, QString()),
        std::make_shared<AccountBackupRecord>("account:a1", 6, false, nested, QMap<QString, QString>{{awkward, "v"}}),
        std::make_shared<GroupBackupRecord>("group", 7, false, awkward, QMap<QString, QString>{{"n", awkward}}),
    };
    Json list = Json::array();
    QList<BackupRecordPtr> all;
    for (const auto& record : records) {
        // `value` is built member by member through toJson(), while `text` comes from
        // appendJson(). For flat records these are separate routes to the same output, and a
        // member added to one and not the other fails here.
        const Json value = record->toJson();
        std::string text;
        record->appendJson(text);
        EXPECT_EQ(text, dumpJson(value)) << dumpJson(value);
        EXPECT_EQ(record->canonicalJson(), canonicalJson(value)) << dumpJson(value);
        // Reading the text back must give an equal record, so nothing that counts for equality may
        // be lost on the way.
        EXPECT_TRUE(*BackupRecord::fromJson(parseJson(text)) == *record) << text;
        list.push_back(value);
        all.append(record);
    }
    std::string written;
    appendBackupRecordListJson(written, all);
    EXPECT_EQ(written, dumpJson(list));
    // The list writer appends to what the string holds, so it has to be emptied before the next
    // check.
    written.clear();
    appendBackupRecordListJson(written, {});
    EXPECT_EQ(written, "[]");
}

// Many sources, each in runs of key order broken here and there, with keys
// repeated within and across them: the merge keeps one record per key, the
// greatest, in key order, whatever the order of the sources and of the
// records in them.
TEST(BackupMergeTest, MergesShuffledRunsToOneWinnerPerKey) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(7);
    std::vector<BackupRecordPtr> pool;
    for (int i = 0; i < 600; ++i) {
        // 600 draws over 150 keys give about four records per key, and with five times, a few
        // flags and three positions many of them tie. That exercises the tie-breaks and not just
        // the comparison of times.
        const QString key = QStringLiteral("k%1").arg(int(random() % 150));
        pool.push_back(std::make_shared<WatchBackupRecord>(key, qint64(random() % 5), random() % 4 == 0,
                                                           random() % 2 == 0, qint64(random() % 3), std::nullopt));
    }
    // Works out the greatest time per key without the merge. The start value -1 lies below the
    // drawn times, which run from 0 to 4.
    std::map<QString, qint64> latest;
    for (const auto& record : pool)
        latest[record->key()] = std::max(latest.count(record->key()) ? latest[record->key()] : -1, record->updatedAt());

    std::optional<QList<BackupRecordPtr>> first;
    // Rounds use 1, 2, 3, 4, 1, 2, 3 and 4 sources. Sorting applies to the even rounds, those with
    // one or three sources: with three, each source gets 200 records, of which the last 20 stay
    // unsorted.
    for (int shuffle = 0; shuffle < 8; ++shuffle) {
        std::shuffle(pool.begin(), pool.end(), random);
        QList<QList<BackupRecordPtr>> sources(1 + shuffle % 4);
        for (std::size_t i = 0; i < pool.size(); ++i) sources[qsizetype(i % std::size_t(sources.size()))].append(pool[i]);
        // Half the time each source comes sorted apart from its last tenth,
        // as a snapshot's sorted kinds follow each other.
        if (shuffle % 2 == 0)
            for (auto& source : sources)
                std::sort(source.begin(), source.end() - source.size() / 10,
                          [](const BackupRecordPtr& a, const BackupRecordPtr& b) { return a->key() < b->key(); });
        const QList<BackupRecordPtr> merged = lwwMerge(sources);
        ASSERT_EQ(std::size_t(merged.size()), latest.size()) << shuffle;
        for (qsizetype i = 0; i < merged.size(); ++i) {
            // Strictly less, so this rules out a repeated key as well as a wrong order.
            if (i > 0) EXPECT_LT(merged[i - 1]->key(), merged[i]->key()) << shuffle;
            // Checks the time alone. Which record won among those of equal time is settled by the
            // comparison with the first round below.
            EXPECT_EQ(merged[i]->updatedAt(), latest[merged[i]->key()]) << shuffle;
        }
        if (!first) {
            // Later rounds are compared with this one by content, since equal copies of a record
            // are separate objects and either may survive.
            first = merged;
            continue;
        }
        for (qsizetype i = 0; i < merged.size(); ++i)
            EXPECT_TRUE(*merged[i] == *(*first)[i]) << shuffle << " " << merged[i]->key().toStdString();
    }
}

TEST(BackupRecordTest, PendingOffersReadBackAndRefuseBadShapes) {
    const PendingAccountOffer offer{"a1", "jellyfin", "Home", "Desk", 42};
    EXPECT_EQ(dumpJson(offer.toJson()),
              R"({"accountId":"a1","kind":"jellyfin","displayName":"Home","fromDevice":"Desk","updatedAt":42})");
    EXPECT_EQ(PendingAccountOffer::fromJson(offer.toJson()), offer);
    // The display name is not part of the printed form.
    EXPECT_EQ(offer.toString(), "PendingAccountOffer(a1, jellyfin, from: Desk, 42)");
    Json bad = offer.toJson();
    // A number sent as text is refused, not converted, and after the erase a missing member is
    // refused with the same exception type.
    bad["updatedAt"] = "42";
    EXPECT_THROW(PendingAccountOffer::fromJson(bad), BackupFieldError);
    bad.erase("updatedAt");
    EXPECT_THROW(PendingAccountOffer::fromJson(bad), BackupFieldError);
}

}  // namespace
}  // namespace tavro
