/*
 * Pins down how an account record is checked, stored as JSON, read back and expanded into playable
 * sources. Three small builders supply a valid account, profile and server, and each test changes
 * only the part it is about. The storage tests compare whole dumped text, so key order, omitted
 * members and defaults all count as part of the stored format. The remaining tests cover id rules,
 * copying, server locks, and which servers become sources. The tests share no state, so they can
 * run in any order.
 */
#include "player/domain/source_account_record.h"

#include <gtest/gtest.h>

#include <string>

namespace tavro {
namespace {

// The id also ends the storage namespace, so "acc1" gives "source/acc1". The active profile is
// "owner", which is why most tests add a profile with that id. The last value is needsReauth,
// false here.
ProviderAccount account(QString id = QStringLiteral("acc1")) {
    return ProviderAccount{id, SourceKind::jellyfin, QStringLiteral("Home"), QStringLiteral("source/") + id,
                           QStringLiteral("owner"), false};
}

// The name is the id in upper case, so "owner" shows up as "OWNER" in the expected JSON. The
// trailing false is isProtected.
SourceProfile profile(QString id, bool owner, QString accountId = QStringLiteral("acc1")) {
    return SourceProfile{id, accountId, id.toUpper(), owner, false};
}

// Members not set here keep the defaults of SourceServer. The expected JSON further down shows
// them: owned and presence true, httpsRequired false, no connections, no machine identifier.
SourceServer server(QString id, QString profileId, bool gone = false) {
    SourceServer s;
    s.id = id;
    s.accountId = QStringLiteral("acc1");
    s.profileId = profileId;
    s.name = QStringLiteral("Server ") + id;
    s.gone = gone;
    return s;
}

TEST(SourceIdComponent, WholeTextMustMatch) {
    struct Row {
        const char16_t* text;
        bool valid;
    };
    // Letters, digits, underscore and hyphen pass. The colon must fail because it separates the
    // three parts of a source id. The two newline rows catch a pattern check that matches one line
    // of the text, or stops before a final newline, instead of covering the whole text.
    const Row rows[] = {
        {u"abc", true},     {u"A_b-9", true},   {u"", false},      {u"a:b", false},  {u"a b", false},
        {u"caf\u00e9", false}, {u"abc\n", false}, {u"\nabc", false}, {u"a/b", false}, {u"a.b", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(isValidSourceIdComponent(QString::fromUtf16(row.text)), row.valid)
            << QString::fromUtf16(row.text).toStdString();
    }
}

TEST(SourceId, EqualityAndHashAreOnExactText) {
    const SourceId a{QStringLiteral("m1:owner:s1")};
    // The three parts are joined with colons in the order account, profile, server, so this must
    // equal the id spelled out above.
    const SourceId b = SourceId::of(QStringLiteral("m1"), QStringLiteral("owner"), QStringLiteral("s1"));
    const SourceId upper{QStringLiteral("M1:owner:s1")};
    EXPECT_EQ(a, b);
    // Equal ids must hash equally under both functions, or lookups would miss in Qt hash
    // containers or in the standard unordered ones.
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(std::hash<SourceId>{}(a), std::hash<SourceId>{}(b));
    // Case counts: "M1:owner:s1" and "m1:owner:s1" are two different sources.
    EXPECT_NE(a, upper);
    EXPECT_EQ(a.accountId(), QStringLiteral("m1"));
    EXPECT_EQ(SourceId::legacyTavro().accountId(), QStringLiteral("tavro"));
    EXPECT_EQ(logName(SourceKind::plex), QStringLiteral("SourceKind.plex"));
}

TEST(SourceAccountRecord, WritesEveryMemberInOrder) {
    // Sets the optional members too, so that every key of the format appears in the expected text.
    SourceServer s = server(QStringLiteral("s1"), QStringLiteral("owner"));
    s.serviceName = QStringLiteral("_jf._tcp");
    s.machineIdentifier = QStringLiteral("mid");
    s.httpsRequired = true;
    s.connections = {ServerConnection{QUrl(QStringLiteral("http://10.0.0.2:8096")), true, false},
                     ServerConnection{QUrl(QStringLiteral("https://relay.example/x")), false, true}};
    ProviderAccount a = account();
    a.needsReauth = true;
    SourceProfile p = profile(QStringLiteral("owner"), true);
    p.isProtected = true;
    // The time is in milliseconds and far above the 32-bit range, so a narrower integer anywhere
    // on the way would change the written number.
    const SourceAccountRecord record(a, 1700000000123LL, {p}, {s}, std::vector<QString>{QStringLiteral("s1")},
                                     {{QStringLiteral("s1"), SourceLock::locked}});

    // The adjacent raw strings join into one line without whitespace, matching what dump() writes
    // by default. The keys are not in alphabetical order, so the JSON type has to keep them in the
    // order they were inserted.
    const std::string expected =
        R"({"account":{"id":"acc1","kind":"jellyfin","displayName":"Home","storageNamespace":"source/acc1",)"
        R"("activeProfileId":"owner","needsReauth":true},)"
        R"("profiles":[{"id":"owner","accountId":"acc1","name":"OWNER","isOwner":true,"protected":true}],)"
        R"("servers":[{"id":"s1","accountId":"acc1","profileId":"owner","name":"Server s1",)"
        R"("machineIdentifier":"mid","owned":true,"presence":true,"gone":false,"httpsRequired":true,)"
        R"("connections":[{"uri":"http://10.0.0.2:8096","local":true,"relay":false},)"
        R"({"uri":"https://relay.example/x","local":false,"relay":true}],"serviceName":"_jf._tcp"}],)"
        R"("addedAtMs":1700000000123,"chosenServerIds":["s1"],"serverLocks":{"s1":"locked"}})";
    EXPECT_EQ(record.toJson().dump(), expected);
    // Reading the text and writing it again must give the same bytes, which shows that no member
    // is lost or altered on the way in.
    EXPECT_EQ(SourceAccountRecord::fromJson(Json::parse(expected)).toJson().dump(), expected);
}

// A share's address keeps whatever its path holds through a write and a read:
// typed with a space or with %20, with reserved and non-Latin characters.
TEST(SourceAccountRecord, ConnectionAddressesKeepEveryPathCharacter) {
    // In the third address %23 and %25 stand for "#" and "%". Decoding them on a write would turn
    // the rest of the path into a fragment, or leave a bare percent sign, and the address read
    // back would be another one. The hex escapes are UTF-8 bytes, hence fromUtf8 below.
    const char* typed[] = {"http://h:1/my files/", "http://h:1/my%20files", "http://h/\xc3\xa9 \xe4\xb8\xad/%23x%25y+&=",
                           "https://h/a{b}|c^`[d]/ e ", "http://[::1]:8080/Shows/Show Name/"};
    for (const char* text : typed) {
        SourceServer s = server(QStringLiteral("s1"), QStringLiteral("owner"));
        // Tolerant parsing accepts addresses as people type them, such as one with a bare space,
        // and encodes what needs it.
        const QUrl uri(QString::fromUtf8(text), QUrl::TolerantMode);
        ASSERT_TRUE(uri.isValid()) << text;
        s.connections = {ServerConnection{uri, true, false}};
        const SourceAccountRecord record(account(), 1, {profile(QStringLiteral("owner"), true)}, {s});
        // Goes through dumped text rather than the JSON tree, so string escaping and UTF-8 output
        // are exercised as well.
        const auto read = SourceAccountRecord::fromJson(Json::parse(record.toJson().dump()));
        EXPECT_EQ(read.servers().front().connections.front().uri, uri) << text;
    }

    // A record written while spaces were still stored bare reads again.
    const auto old = SourceAccountRecord::fromJson(Json::parse(R"({"account": {"id": "a", "kind": "files",
        "displayName": "D", "storageNamespace": "n", "activeProfileId": "owner"},
        "profiles": [{"id": "owner", "accountId": "a", "name": "N", "isOwner": true}],
        "servers": [{"id": "s", "accountId": "a", "profileId": "owner", "name": "S",
                     "connections": [{"uri": "http://h:1/my files"}]}], "addedAtMs": 1})"));
    // The stored "/my files" comes back as "/my%20files" when fully encoded. The connection in
    // that record has no "local" or "relay" member, so both must be optional on reading.
    EXPECT_EQ(old.servers().front().connections.front().uri.path(QUrl::FullyEncoded), QStringLiteral("/my%20files"));
}

TEST(SourceAccountRecord, OmitsUnsetMembersButAlwaysWritesMachineIdentifier) {
    const SourceAccountRecord record(account(), 5, {profile(QStringLiteral("owner"), true)},
                                     {server(QStringLiteral("s1"), QStringLiteral("owner"))});
    // False flags and the empty connection list are still written, and the missing machine
    // identifier is written as null. In contrast serviceName, chosenServerIds and serverLocks
    // leave no key behind.
    const std::string expected =
        R"({"account":{"id":"acc1","kind":"jellyfin","displayName":"Home","storageNamespace":"source/acc1",)"
        R"("activeProfileId":"owner","needsReauth":false},)"
        R"("profiles":[{"id":"owner","accountId":"acc1","name":"OWNER","isOwner":true,"protected":false}],)"
        R"("servers":[{"id":"s1","accountId":"acc1","profileId":"owner","name":"Server s1",)"
        R"("machineIdentifier":null,"owned":true,"presence":true,"gone":false,"httpsRequired":false,)"
        R"("connections":[]}],"addedAtMs":5})";
    EXPECT_EQ(record.toJson().dump(), expected);
}

TEST(SourceAccountRecord, ReadsDefaultsForOptionalMembers) {
    // Mixes three ways of giving no value: a key that is absent, a key set to null (serviceName,
    // chosenServerIds) and an empty object (serverLocks). The unknown member "extra" must be
    // ignored rather than rejected.
    const auto record = SourceAccountRecord::fromJson(Json::parse(R"({
        "account": {"id": "a", "kind": "plex", "displayName": "D", "storageNamespace": "source/a",
                    "activeProfileId": "owner", "extra": 1},
        "profiles": [{"id": "owner", "accountId": "a", "name": "N", "isOwner": true}],
        "servers": [{"id": "s", "accountId": "a", "profileId": "owner", "name": "S", "serviceName": null}],
        "addedAtMs": 7, "serverLocks": {}, "chosenServerIds": null})"));
    EXPECT_FALSE(record.account().needsReauth);
    EXPECT_FALSE(record.profiles()[0].isProtected);
    const SourceServer& s = record.servers()[0];
    EXPECT_TRUE(s.owned);
    EXPECT_TRUE(s.presence);
    EXPECT_FALSE(s.gone);
    EXPECT_FALSE(s.httpsRequired);
    EXPECT_TRUE(s.connections.empty());
    EXPECT_FALSE(s.serviceName);
    EXPECT_FALSE(s.machineIdentifier);
    EXPECT_FALSE(record.chosenServerIds());
    EXPECT_TRUE(record.serverLocks().isEmpty());
    // An empty lock map and an unset choice are dropped on writing, so the "serverLocks": {} that
    // was read does not come back.
    const std::string written = record.toJson().dump();
    EXPECT_EQ(written.find("serverLocks"), std::string::npos);
    EXPECT_EQ(written.find("chosenServerIds"), std::string::npos);
}

TEST(SourceAccountRecord, LockMapDropsNoneAndReadsUnknownAsHidden) {
    // Covers a known lock, an explicit none, an unknown name and a value that is not even text.
    // The empty profile and server lists are accepted too.
    const auto record = SourceAccountRecord::fromJson(Json::parse(R"({
        "account": {"id": "a", "kind": "tavro", "displayName": "D", "storageNamespace": "n",
                    "activeProfileId": "owner"},
        "profiles": [], "servers": [], "addedAtMs": 1,
        "serverLocks": {"s1": "locked", "s2": "none", "s3": "sealed", "s4": 3}})"));
    EXPECT_EQ(record.lockOf(QStringLiteral("s1")), SourceLock::locked);
    EXPECT_EQ(record.lockOf(QStringLiteral("s2")), SourceLock::none);
    // A lock that cannot be understood reads as hidden and neither fails the record nor counts as
    // unlocked.
    EXPECT_EQ(record.lockOf(QStringLiteral("s3")), SourceLock::hidden);
    EXPECT_EQ(record.lockOf(QStringLiteral("s4")), SourceLock::hidden);
    // A server without an entry has lock none, the same answer as for "s2", so dropping that entry
    // loses nothing.
    EXPECT_EQ(record.lockOf(QStringLiteral("other")), SourceLock::none);
    // Four entries were read and "s2" was dropped, which leaves s1, s3 and s4.
    EXPECT_EQ(record.serverLocks().size(), 3);
    // Unknown values are written as "hidden", so "sealed" and 3 do not survive a read followed by
    // a write.
    EXPECT_EQ(record.toJson()["serverLocks"].dump(), R"({"s1":"locked","s3":"hidden","s4":"hidden"})");
}

TEST(SourceAccountRecord, UnreadableRecords) {
    const std::string good = R"({"account": {"id": "a", "kind": "stash", "displayName": "D",
        "storageNamespace": "n", "activeProfileId": "owner"},
        "profiles": [{"id": "owner", "accountId": "a", "name": "N", "isOwner": true}],
        "servers": [{"id": "s", "accountId": "a", "profileId": "owner", "name": "S",
                     "connections": [{"uri": "http://h:1"}]}], "addedAtMs": 1})";
    // The baseline must be readable first. Otherwise every row below would throw because of the
    // baseline and prove nothing about its own change.
    ASSERT_NO_THROW(SourceAccountRecord::fromJson(Json::parse(good)));

    struct Row {
        const char* name;
        const char* pointer;
        Json replacement;  // null Json with remove=true removes the member
        bool remove;
    };
    // Each row breaks one thing, addressed by a JSON pointer into the good record. The rows cover
    // wrong types, missing required members and malformed ids, including ids used as list entries
    // and as lock keys.
    const Row rows[] = {
        {"unknown kind", "/account/kind", "mediacenter", false},
        {"missing activeProfileId", "/account/activeProfileId", nullptr, true},
        {"needsReauth not boolean", "/account/needsReauth", "yes", false},
        {"id with colon", "/account/id", "a:b", false},
        {"empty profile id", "/profiles/0/id", "", false},
        {"server id with space", "/servers/0/id", "s 1", false},
        {"non-ascii profile id of server", "/servers/0/profileId", "\xc3\xa9", false},
        {"missing isOwner", "/profiles/0/isOwner", nullptr, true},
        {"addedAtMs not integer", "/addedAtMs", "1", false},
        {"profiles not array", "/profiles", Json::object(), false},
        {"connection uri not text", "/servers/0/connections/0/uri", 5, false},
        {"chosen server id invalid", "/chosenServerIds", Json::array({"ok", "no!"}), false},
        {"lock key invalid", "/serverLocks", Json{{"bad key", "locked"}}, false},
        {"serverLocks not object", "/serverLocks", Json::array(), false},
    };
    for (const auto& row : rows) {
        // Parsed afresh for each row, so that one row's damage does not carry over to the next.
        Json j = Json::parse(good);
        const Json::json_pointer ptr(row.pointer);
        if (row.remove) {
            // A member is erased through its parent: "/account/activeProfileId" splits into the
            // object "/account" and the key "activeProfileId".
            j[ptr.parent_pointer()].erase(ptr.back());
        } else {
            // Assigning through a pointer also creates a missing member, which the needsReauth,
            // chosenServerIds and serverLocks rows rely on, as the good record has none of them.
            j[ptr] = row.replacement;
        }
        EXPECT_ANY_THROW(SourceAccountRecord::fromJson(j)) << row.name;
    }
}

TEST(SourceAccountRecord, ConstructorNamesTheFirstOffendingText) {
    try {
        // Both the profile id "p 1" and the server id "s:1" are invalid. The error has to name the
        // profile's, which fixes that profiles are checked before servers.
        SourceAccountRecord(account(), 1, {profile(QStringLiteral("p 1"), true)},
                            {server(QStringLiteral("s:1"), QStringLiteral("owner"))});
        // Reached only if the constructor accepts the ids. The try block is used because the test
        // inspects the caught exception's members.
        FAIL() << "expected a failure";
    } catch (const InvalidSourceIdComponent& e) {
        EXPECT_EQ(e.invalidValue(), QStringLiteral("p 1"));
        EXPECT_EQ(e.parameterName(), QStringLiteral("id"));
        EXPECT_NE(std::string(e.what()).find("not a valid source id component"), std::string::npos);
    }
    const SourceAccountRecord ok(account(), 9, {profile(QStringLiteral("owner"), true)}, {});
    // A copy is checked like a new record, so an empty chosen server id is refused here as well.
    EXPECT_THROW(ok.copyWith({.chosenServerIds = std::vector<QString>{QString()}}), InvalidSourceIdComponent);
    // Only the named member is replaced; the time 9 and the profiles carry over from the original.
    const auto copy = ok.copyWith({.servers = std::vector<SourceServer>{server(QStringLiteral("s"), QStringLiteral("owner"))}});
    EXPECT_EQ(copy.addedAtMs(), 9);
    EXPECT_EQ(copy.servers().size(), 1u);
    EXPECT_EQ(copy.profiles(), ok.profiles());
}

TEST(SourceAccountRecord, ExpandsServersIntoSources) {
    // Only two of the four servers can become sources: s1 is gone, and s4 belongs to the profile
    // "ghost", which the record does not hold.
    const SourceAccountRecord record(
        account(), 1, {profile(QStringLiteral("owner"), true), profile(QStringLiteral("kid"), false)},
        {server(QStringLiteral("s1"), QStringLiteral("owner"), true), server(QStringLiteral("s2"), QStringLiteral("owner")),
         server(QStringLiteral("s3"), QStringLiteral("kid")), server(QStringLiteral("s4"), QStringLiteral("ghost"))});
    const auto sources = record.sources();
    ASSERT_EQ(sources.size(), 2u);
    // The sources keep the order of the server list, and each id is account, profile and server
    // joined by colons.
    EXPECT_EQ(sources[0].id().value, QStringLiteral("acc1:owner:s2"));
    EXPECT_EQ(sources[1].id().value, QStringLiteral("acc1:kid:s3"));
    // With no choice stored, all servers count as chosen, including the gone s1 and the orphaned
    // s4. This list is therefore wider than the sources.
    EXPECT_EQ(record.chosenServers(),
              (std::vector<QString>{QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3"), QStringLiteral("s4")}));
}

TEST(SourceAccountRecord, OwnServerIdIsTheFirstOwnerSource) {
    // The kid's profile and server come first in both lists, so taking simply the first source
    // would give "acc1:kid:s1" and fail.
    const SourceAccountRecord record(
        account(), 1, {profile(QStringLiteral("kid"), false), profile(QStringLiteral("owner"), true)},
        {server(QStringLiteral("s1"), QStringLiteral("kid")), server(QStringLiteral("s2"), QStringLiteral("owner"))});
    // Asserted, not just expected, because the next line dereferences the optional.
    ASSERT_TRUE(tavroSourceIdOf(record));
    EXPECT_EQ(tavroSourceIdOf(record)->value, QStringLiteral("acc1:owner:s2"));

    // Stored data without an owner source yields nothing instead of failing.
    const SourceAccountRecord noOwner(account(), 1, {profile(QStringLiteral("kid"), false)},
                                      {server(QStringLiteral("s1"), QStringLiteral("kid"))});
    EXPECT_FALSE(tavroSourceIdOf(noOwner));
}

TEST(ProviderAccount, CopyWithKeepsIdentityFields) {
    const ProviderAccount a = account();
    // The arguments are needsReauth and then the display name. The identity fields have to come
    // through unchanged.
    const ProviderAccount b = a.copyWith(true, QStringLiteral("New"));
    EXPECT_TRUE(b.needsReauth);
    EXPECT_EQ(b.displayName, QStringLiteral("New"));
    EXPECT_EQ(b.activeProfileId, a.activeProfileId);
    EXPECT_EQ(b.storageNamespace, a.storageNamespace);
    EXPECT_NE(a, b);
    // Leaving out the name keeps the old one, and needsReauth was already false, so the copy
    // equals the original.
    EXPECT_EQ(a.copyWith(false), a);
}

TEST(LibraryRoot, MapRoundTripAndUnknownKind) {
    const LibraryRoot root{QStringLiteral("r1"), QStringLiteral("/"), FilesLibraryKind::series, QStringLiteral("TV")};
    EXPECT_EQ(root.toMap().dump(), R"({"id":"r1","path":"/","kind":"series","title":"TV"})");
    EXPECT_EQ(LibraryRoot::fromMap(root.toMap()), root);
    Json bad = root.toMap();
    // Unlike an unknown server lock, an unknown library kind has no fallback and makes the read
    // fail.
    bad["kind"] = "anime";
    EXPECT_THROW(LibraryRoot::fromMap(bad), JsonFormatError);
}

}  // namespace
}  // namespace tavro
