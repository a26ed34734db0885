/*
 * Checks the ids, the stored JSON form, the account record and the account search of own-server
 * sign-ins. The first three tests work on plain values. The last one writes credentials into
 * in-memory storage through the real write function and then searches them, so it also covers
 * reading them back.
 */
#include "player/core/sources/tavro_credentials.h"

#include "player/core/sources/sources_test_support.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(TavroCredentials, ServerAddressesAreNormalised) {
    // The rows cover, in turn, blanks with upper case and the https default port, the http default
    // port with a path, a port that must stay, and the parts that are dropped.
    const std::pair<const char*, const char*> rows[] = {
        {"  HTTPS://Media.Example:443/ ", "https://media.example"},
        {"http://Media.Example:80/tavro/", "http://media.example/tavro"},
        {"https://media.example:8443", "https://media.example:8443"},
        {"http://user:pw@10.0.0.5:8096/?q=1#f", "http://10.0.0.5:8096"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(normalizeTavroUrl(q(in)), q(out)) << in;
    for (const char* bad : {"", "not a url", "http://"}) EXPECT_THROW(normalizeTavroUrl(q(bad)), TavroUrlFormatError) << bad;
    EXPECT_EQ(urlInstanceId(q("HTTPS://media.example/")), urlInstanceId(q("https://media.example")));
    // One letter and 16 hex digits make 17 characters.
    EXPECT_EQ(urlInstanceId(q("https://media.example")).size(), 17);
    EXPECT_TRUE(urlInstanceId(q("https://media.example")).startsWith(u'u'));
    EXPECT_EQ(nodeInstanceId(q("abc")), q("nabc"));
    // The first id has the right letter but nothing after it, the second has text but the wrong
    // letter.
    EXPECT_EQ(tavroInstanceIdOfAccount(q("m")), std::nullopt);
    EXPECT_EQ(tavroInstanceIdOfAccount(q("x123")), std::nullopt);
    EXPECT_EQ(tavroInstanceIdOfAccount(q("mabc")), q("abc"));
    // Only the account part before the first colon counts, and it then loses its "m".
    EXPECT_EQ(tavroInstanceIdOfSource(SourceId{q("mabc:owner:abc")}), q("abc"));
}

TEST(TavroCredentials, StoredForm) {
    TavroCredentials c;
    c.instanceId = q("i1");
    c.accessToken = q("t");
    // The odd 123 milliseconds show that the fraction of a second survives the stored form.
    c.mediaTokenExpiry = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    // The address is itself JSON held as a text, so its quotes appear escaped within the dump
    // expected below.
    c.nodeAddr = q("{\"id\":\"n9\",\"relay\":\"r\"}");
    // Compared as text, so the order of the keys is fixed here too.
    EXPECT_EQ(QString::fromStdString(c.toJson().dump()),
              q("{\"instanceId\":\"i1\",\"accessToken\":\"t\",\"mediaTokenExpiry\":\"2023-11-14T22:13:20.123Z\","
                "\"nodeAddr\":\"{\\\"id\\\":\\\"n9\\\",\\\"relay\\\":\\\"r\\\"}\"}"));
    EXPECT_EQ(c.nodeId(), q("n9"));
    // Equality covers every field, so the ones left unset must also come back as none.
    EXPECT_EQ(TavroCredentials::fromJson(c.toJson()), c);

    // Refused in turn: a missing access token, one that is a number, and a value that is no
    // object.
    EXPECT_EQ(TavroCredentials::fromJson(Json{{"instanceId", "i"}}), std::nullopt);
    EXPECT_EQ(TavroCredentials::fromJson(Json{{"instanceId", "i"}, {"accessToken", 5}}), std::nullopt);
    EXPECT_EQ(TavroCredentials::fromJson(Json::array()), std::nullopt);
    const auto badExpiry =
        TavroCredentials::fromJson(Json{{"instanceId", "i"}, {"accessToken", "t"}, {"mediaTokenExpiry", "soon"},
                                        {"username", "u"}});
    // ASSERT ends the test here, before an empty optional would be dereferenced.
    ASSERT_TRUE(badExpiry);
    EXPECT_EQ(badExpiry->mediaTokenExpiry, std::nullopt);
    EXPECT_EQ(badExpiry->username, q("u"));
    TavroCredentials notJson;
    notJson.nodeAddr = q("not json");
    EXPECT_EQ(notJson.nodeId(), std::nullopt);
}

TEST(TavroCredentials, AccountRecordOfAServer) {
    TavroCredentials c;
    c.accessToken = q("t");
    c.serverUrl = q("http://192.168.1.20:8080");
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1234, Qt::UTC);
    // The credentials carry no instance id, so the ids checked below can come only from the
    // argument.
    const SourceAccountRecord record = buildTavroAccountRecord(c, q("u0123456789abcdef"), at);
    EXPECT_EQ(record.account().id, q("mu0123456789abcdef"));
    EXPECT_EQ(record.account().displayName, q("192.168.1.20"));
    EXPECT_EQ(record.account().storageNamespace, q("source/mu0123456789abcdef"));
    EXPECT_EQ(record.profiles()[0].name, q("Owner"));
    ASSERT_EQ(record.servers().size(), 1u);
    EXPECT_EQ(record.servers()[0].connections.size(), 1u);
    EXPECT_EQ(record.addedAtMs(), 1234);
    EXPECT_EQ(tavroSourceIdOf(record), SourceId{q("mu0123456789abcdef:owner:u0123456789abcdef")});
    // With neither an instance name nor an address, the fixed name is all that is left, and there
    // is nothing to connect to.
    c.serverUrl.reset();
    EXPECT_EQ(buildTavroAccountRecord(c, q("n1"), at).account().displayName, q("Tavro"));
    EXPECT_TRUE(buildTavroAccountRecord(c, q("n1"), at).servers()[0].connections.empty());
}

TEST(TavroCredentials, MatchingAnAccountOfTheSameServer) {
    test::InMemorySources env;
    auto secrets = std::make_shared<SourceSecrets>(env.storage);
    SourceSnapshot snapshot;
    // Builds the record first, because its account is what the credentials are written under, then
    // adds it to the snapshot that the search walks.
    const auto add = [&](const char* instance, std::optional<QString> url, std::optional<QString> node) {
        TavroCredentials c;
        c.instanceId = q(instance);
        c.accessToken = q("t");
        c.serverUrl = url;
        c.nodeAddr = node;
        const auto record = buildTavroAccountRecord(c, q(instance), QDateTime::currentDateTimeUtc());
        test::startTask(writeTavroCredentials(secrets, record.account(), c));
        snapshot.records.push_back(record);
    };
    add("a", q("https://a.example"), std::nullopt);
    add("b", std::nullopt, q("{\"id\":\"node-b\"}"));
    // A record of another kind, for which no credentials are written here, stands among those
    // searched.
    snapshot.records.push_back(test::testRecord(q("j"), SourceKind::jellyfin));
    const auto match = [&](const char* instance, std::optional<QString> node, std::optional<QString> url) {
        auto probe = test::startTask(findMatchingTavroAccount(snapshot, secrets, q(instance), node, url));
        const auto found = probe->value();
        // An empty text stands for no match, which keeps the expectations below to one line each.
        return found ? found->id : QString();
    };
    EXPECT_EQ(match("a", std::nullopt, std::nullopt), q("ma"));
    EXPECT_EQ(match("", q("node-b"), std::nullopt), q("mb"));
    // The upper case and the final "/" must not prevent the match.
    EXPECT_EQ(match("", std::nullopt, q("HTTPS://A.example/")), q("ma"));
    // A malformed address has to end as no match, not as an exception.
    EXPECT_EQ(match("", std::nullopt, q("not a url")), QString());
    EXPECT_EQ(match("zz", std::nullopt, std::nullopt), QString());
}

}  // namespace
}  // namespace tavro
