#include "player/core/logging/log_redaction.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <string>

namespace tavro {
namespace {

struct Row {
    const char* name;
    QString input;
    QString expected;
};

TEST(LogRedaction, RulesTable) {
    const Row rows[] = {
        {"quoted password", R"({"password": "hunter2"})", R"({"password": "[REDACTED]"})"},
        {"single-quoted token", "token='abc def'", "token='[REDACTED]'"},
        {"url credentials", "GET https://bob:pw@media.example.org/a/b?x=1", "GET https://[REDACTED]@media.example.org/a/b?x=1"},
        {"query token", "https://h/p?a=1&token=abc&b=2", "https://h/p?a=1&token=[REDACTED]&b=2"},
        {"query access_token", "?access_token=abc&b=1", "?access_token=[REDACTED]&b=1"},
        {"query X-Amz-Signature", "?X-Amz-Signature=deadbeef&X-Amz-Date=1", "?X-Amz-Signature=[REDACTED]&X-Amz-Date=1"},
        {"query key", "?key=v&other=keep", "?key=[REDACTED]&other=keep"},
        {"authorization bearer", "Authorization: Bearer abc.def", "Authorization: [REDACTED]"},
        {"authorization basic", "authorization=basic dXNlcjpwdw==", "authorization=[REDACTED]"},
        {"bearer alone", "sent Bearer abc123", "sent Bearer [REDACTED]"},
        {"lower-case bearer alone", "sent bearer abc123", "sent bearer [REDACTED]"},
        {"jwt", "got eyJhbGciOi.eyJzdWIi.sig-_1 ok", "got [REDACTED] ok"},
        {"plex token header", "X-Plex-Token: abcDEF123", "X-Plex-Token: [REDACTED]"},
        {"api key", "api_key=zzz", "api_key: [REDACTED]"},
        {"secret", "secret zzz", "secret: [REDACTED]"},
        {"tokenizer untouched", "tokenizer=fast", "tokenizer=fast"},
        {"nothing to do", "[Sources] Loaded 3 sources", "[Sources] Loaded 3 sources"},
        // Rules for secrets without a known key in front.
        {"cookie header", "Cookie: sid=abc; theme=dark", "Cookie: [REDACTED]"},
        {"set-cookie header", "set-cookie=\"sid=abc\"", "set-cookie=\"[REDACTED]\""},
        {"user only url", "https://tok123@host/x", "https://[REDACTED]@host/x"},
        {"token family query", "?id_token=abc&sessionToken=def&sig=x&page=2",
         "?id_token=[REDACTED]&sessionToken=[REDACTED]&sig=[REDACTED]&page=2"},
        {"recovery key", "key is ABCD EFGH JKMN PQRS TVWX YZ01 2345 6789 ABCD EFGH JKMN PQRS TV00 done",
         "key is [REDACTED] done"},
        {"long opaque token", "path /Videos/a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6/stream", "path /Videos/[REDACTED]/stream"},
        {"uuid stays", "device 123e4567-e89b-12d3-a456-426614174000", "device 123e4567-e89b-12d3-a456-426614174000"},
        {"long word without digits stays", QString(40, 'a'), QString(40, 'a')},
        {"api-key parameter", "?api-key=abc&x=1", "?api-key=[REDACTED]&x=1"},
        {"pass parameter", "https://h/login?user=bob&pass=hunter2", "https://h/login?user=bob&pass=[REDACTED]"},
        {"secret parameter encoded in another's value", "GET /cb?next=https%3A%2F%2Fh%2F%3Fapi_key%3Dabc123%26page%3D2 done",
         "GET /cb?next=https://h/?api_key=[REDACTED]&page=2 done"},
        {"secret parameter encoded twice", "state=api_key%253Dxyz789", "state=api_key=[REDACTED]"},
        {"encoded text without a secret stays as sent", "path /a%20b/c%3Fd=1", "path /a%20b/c%3Fd=1"},
        {"digest response", R"(Authorization: Digest username="bob", realm="r", response="abc123")",
         R"(Authorization: Digest username="bob", realm="r", response="[REDACTED]")"},
        {"x-api-key header", "X-Api-Key: k3y", "X-Api-Key: [REDACTED]"},
        {"password holding an at sign", "GET https://bob:p@ss@host/a", "GET https://[REDACTED]@host/a"},
        {"scheme of 32 characters", "a" + QString(31, '+') + "://u:p@h", "a" + QString(31, '+') + "://[REDACTED]@h"},
        {"no letter in the 32 characters before ://", "a" + QString(32, '+') + "://u:p@h", "a" + QString(32, '+') + "://u:p@h"},
        {"escaped quote inside a json password", R"({"password":"ab\"cd"})", R"({"password":"[REDACTED]"})"},
        {"escaped quote inside a single-quoted token", R"(token='ab\'cd' next)", "token='[REDACTED]' next"},
        {"json Pw", R"({"Pw":"hunter2"})", R"({"Pw":"[REDACTED]"})"},
        {"json passphrase", R"({"passphrase":"a b c"})", R"({"passphrase":"[REDACTED]"})"},
        {"json secretKey", R"({"secretKey":"wJalr"})", R"({"secretKey":"[REDACTED]"})"},
        {"json pin as text", R"({"pin":"1234"})", R"({"pin":"[REDACTED]"})"},
        {"json pin as number", R"({"pin":1234})", R"({"pin":[REDACTED]})"},
        {"a word ending in pin stays", "spin: 5", "spin: 5"},
        {"passwd outside a query", "passwd=hunter2 next", "passwd=[REDACTED] next"},
        {"passwd with a colon", "passwd: hunter2", "passwd: [REDACTED]"},
        {"code parameter", "GET /cb?code=4/0AbCdEf&state=s1", "GET /cb?code=[REDACTED]&state=s1"},
        {"code with a colon", "pairing code: KM7PQ3", "pairing code: [REDACTED]"},
        {"json code as text", R"({"code":"KM7PQ3"})", R"({"code":"[REDACTED]"})"},
        {"small numbers after code stay", R"(exit code: 1, {"code":404}, code=-1)", R"(exit code: 1, {"code":404}, code=-1)"},
        {"words ending in code stay", "transcode=true decode: h264 error_code=EAGAIN", "transcode=true decode: h264 error_code=EAGAIN"},
        {"claim_code in a qr payload", R"({"node_addr":{"id":"n1"},"claim_code":"KM7PQ3"})",
         R"({"node_addr":{"id":"n1"},"claim_code":"[REDACTED]"})"},
        {"claimCode", "claimCode=KM7PQ3", "claimCode=[REDACTED]"},
        {"pairingCode with a spaced value", R"(pairingCode: "KM7 PQ3")", R"(pairingCode: "[REDACTED]")"},
        {"aws secret access key", "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
         "aws_secret_access_key = [REDACTED]"},
        {"aws secret key alone", "signing with wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY now", "signing with [REDACTED] now"},
        {"a key-like run of 41 characters stays", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEYS", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEYS"},
        {"json secretAccessKey", R"({"accessKeyId":"AKIA1","secretAccessKey":"wJalr/XUtn+FEMI"})",
         R"({"accessKeyId":"AKIA1","secretAccessKey":"[REDACTED]"})"},
        {"json privateKey", R"({"privateKey":"-----BEGIN PRIVATE KEY-----\nMIIEv\n-----END PRIVATE KEY-----"})",
         R"({"privateKey":"[REDACTED]"})"},
        {"smb user and password", "smbclient //nas/share -U ana%pa55 -c ls", "smbclient //nas/share -U ana%[REDACTED] -c ls"},
        {"smb domain user and password", "-U WORK/ana%pa55", "-U WORK/ana%[REDACTED]"},
        {"a path of forty characters stays", "/srv/media/films/a-film/part-one.mkv", "/srv/media/films/a-film/part-one.mkv"},
    };
    for (const Row& row : rows) EXPECT_EQ(redactLogMessage(row.input), row.expected) << row.name;
}

// Lines the quick look for key words must not wave through: caseless rules
// take the long s and the Kelvin sign for "s" and "k", a lone surrogate is
// read as U+FFFD instead of failing the match, and a quoted value longer than
// the compiled matcher's stack is still taken whole.
TEST(LogRedaction, SecretsTheQuickLookCouldMiss) {
    QString loneSurrogate = QStringLiteral("x password=hunter2");
    loneSurrogate[0] = QChar(0xD800);
    QString manyWords;
    for (int i = 0; i < 5000; ++i) manyWords += QStringLiteral("ab ");
    const Row rows[] = {
        {"long s", QStringLiteral("pas\u017Fword=hunter2"), "password: [REDACTED]"},
        {"Kelvin sign", QStringLiteral("to\u212Aen=abc"), QStringLiteral("to\u212Aen=[REDACTED]")},
        {"lone surrogate", loneSurrogate, QStringLiteral("\uFFFD password: [REDACTED]")},
        {"quoted value of 15,000 characters", "token='" + manyWords + "' end", "token='[REDACTED]' end"},
        {"secret after a redacted one", "password=a api-key: b", "password: [REDACTED] api-key: [REDACTED]"},
    };
    for (const Row& row : rows) EXPECT_EQ(redactLogMessage(row.input), row.expected) << row.name;
}

// Lines are looked at for surrogates many units at a time: wherever a lone
// one stands, in lines of every length around those steps, it is read as
// U+FFFD, and a whole pair stays as it is.
TEST(LogRedaction, LoneSurrogatesAnywhereBecomeReplacementCharacters) {
    struct Unit {
        const char* name;
        std::u16string units;
        std::u16string expected;
    };
    const Unit units[] = {
        {"lone high", {char16_t(0xD83D)}, {char16_t(0xFFFD)}},
        {"lone low", {char16_t(0xDE00)}, {char16_t(0xFFFD)}},
        {"pair", {char16_t(0xD83D), char16_t(0xDE00)}, {char16_t(0xD83D), char16_t(0xDE00)}},
    };
    for (const Unit& unit : units) {
        for (int length = 0; length <= 100; ++length) {
            for (int at = 0; at <= length; ++at) {
                const auto line = [&](const std::u16string& middle) {
                    return QString(at, u'a') + QString::fromStdU16String(middle) + QString(length - at, u'a');
                };
                EXPECT_EQ(redactLogMessage(line(unit.units)), line(unit.expected))
                    << unit.name << " at " << at << " of " << length;
            }
        }
    }
}

// QDebug writes a QString in quotes and escapes its quotes and backslashes
// (qInfo() << text): the rules see the text as it was before.
TEST(LogRedaction, QuotedDebugOutput) {
    const Row rows[] = {
        {"json password", R"("body {\"password\":\"hunter2\"}")", R"("body {\"password\":\"[REDACTED]\"}")"},
        {"json token holding a quote", R"("{\"token\":\"ab\\\"cd\"}")", R"("{\"token\":\"[REDACTED]\"}")"},
        {"json token ending in a backslash", R"("{\"token\":\"ab\\\\\",\"next\":1}")", R"("{\"token\":\"[REDACTED]\",\"next\":1}")"},
        {"json pin as text and as number", R"("{\"pin\":\"1234\",\"Pw\":5678}")", R"("{\"pin\":\"[REDACTED]\",\"Pw\":[REDACTED]}")"},
        {"json claim_code", R"("{\"claim_code\":\"KM7PQ3\"}")", R"("{\"claim_code\":\"[REDACTED]\"}")"},
        {"json secretAccessKey", R"("{\"secretAccessKey\":\"wJalr/XUtn\"}")", R"("{\"secretAccessKey\":\"[REDACTED]\"}")"},
        {"json in a json string", R"({"msg":"{\"passphrase\":\"a b\"}"})", R"({"msg":"{\"passphrase\":\"[REDACTED]\"}"})"},
        {"digest response", R"("Authorization: Digest username=\"bob\", response=\"abc123\"")",
         R"("Authorization: Digest username=\"bob\", response=\"[REDACTED]\"")"},
        {"set-cookie", R"("set-cookie=\"sid=abc\"")", R"("set-cookie=\"[REDACTED]\"")"},
        {"x-api-key header", R"("{\"X-Api-Key\":\"k3y\"}")", R"("{\"X-Api-Key\":\"[REDACTED]\"}")"},
        {"quoted text without a secret stays", R"("say \"hi\" to C:\\films")", R"("say \"hi\" to C:\\films")"},
    };
    for (const Row& row : rows) EXPECT_EQ(redactLogMessage(row.input), row.expected) << row.name;
}

// The rules for "password", "secret" and "api_key" leave a value an earlier
// rule redacted as they find it (separator, quotes and the parameters after
// it stay) and the name of the desktop's secret store readable; a value they
// alone catch is still taken whole.
TEST(LogRedaction, KeyRulesKeepTheShapeOfRedactedValues) {
    const Row rows[] = {
        {"api_key parameter", "GET /Items?api_key=tok9f8e&limit=5 200", "GET /Items?api_key=[REDACTED]&limit=5 200"},
        {"password parameter before a fragment", "?password=hunter2&page=2#top", "?password=[REDACTED]&page=2#top"},
        {"secret parameter in quotes", R"(url "https://h/?secret=abc" sent)", R"(url "https://h/?secret=[REDACTED]" sent)"},
        {"json password", R"({"password":"hunter2","user":"bob"})", R"({"password":"[REDACTED]","user":"bob"})"},
        {"single-quoted secret", "secret: 'a b' next", "secret: '[REDACTED]' next"},
        {"password in escaped quotes", R"(password=\"hunter2\")", R"(password=\"[REDACTED]\")"},
        {"secret store not answering", "[SecureStorage] The Secret Service is not answering",
         "[SecureStorage] The Secret Service is not answering"},
        {"secret store in json", R"({"Secret Service":"locked"})", R"({"Secret Service":"locked"})"},
        // Still taken whole.
        {"api_key outside a query", "api_key=tok&limit=5", "api_key: [REDACTED]"},
        {"text after an empty quoted password", "password=''hunter2 x", "password: [REDACTED] x"},
        {"quoted value with more after its quote", "password='x',next=1", "password: [REDACTED]"},
        {"secret after a blank", "secret hunter2", "secret: [REDACTED]"},
        {"more than the store's name", "secret Service-abc123 / secret service:hunter2 / Secret Services",
         "secret: [REDACTED] / secret: [REDACTED] / secret: [REDACTED]"},
    };
    for (const Row& row : rows) EXPECT_EQ(redactLogMessage(row.input), row.expected) << row.name;
}

// Only the secret goes: the words around it that are not one stay, so the
// line still tells what happened.
TEST(LogRedaction, KeepsTheWordsThatAreNotTheSecret) {
    const Row rows[] = {
        {"secret in a sentence", "cannot store secret in service tavro", "cannot store secret in service tavro"},
        {"secret for an account", "[SecureStorage] no secret for account 7: locked",
         "[SecureStorage] no secret for account 7: locked"},
        {"secret not found", "secret not found", "secret not found"},
        {"a word after a separator is a value", "secret: in", "secret: [REDACTED]"},
        {"any other word after a blank is a value", "secret hunter2 in", "secret: [REDACTED] in"},
        {"scheme word with parameters", R"(Authorization: MediaBrowser Client="Tavro", Device="Desk", DeviceId="d1", Version="1.0", Token="s3cr3t")",
         R"(Authorization: MediaBrowser Client="Tavro", Device="Desk", DeviceId="d1", Version="1.0", Token="[REDACTED]")"},
        {"scheme word with an unquoted token", "authorization=MediaBrowser Client=Tavro, Token=s3cr3t",
         "authorization=MediaBrowser Client=Tavro, Token=[REDACTED]"},
        {"the same in the server's own header", R"(X-Emby-Authorization: MediaBrowser Client="Tavro", Token="s3cr3t")",
         R"(X-Emby-Authorization: MediaBrowser Client="Tavro", Token="[REDACTED]")"},
        {"a bearer credential goes with its scheme word", "Authorization: Bearer s3cr3t Client=x", "Authorization: [REDACTED] Client=x"},
        {"a lone value goes", "Authorization: s3cr3t", "Authorization: [REDACTED]"},
        {"a scheme word alone is taken for the value", "Authorization: MediaBrowser", "Authorization: [REDACTED]"},
    };
    for (const Row& row : rows) EXPECT_EQ(redactLogMessage(row.input), row.expected) << row.name;
}

// A rule that could start at many places in one word (an "x-", "-U" or
// "eyJ" repeated inside it) is tried once per word: the match still starts
// where the first possible start of the word puts it.
TEST(LogRedaction, RulesStartingInsideAWord) {
    const Row rows[] = {
        {"header name inside a word", "foo-x-token: v", "foo-x-token: [REDACTED]"},
        {"header name after a word character", "_x-x-token: v", "_x-x-token: [REDACTED]"},
        {"api-key ending a header name", "x-foo-api-key: v / my-api-key: v", "x-foo-api-key: [REDACTED] / my-api-key: [REDACTED]"},
        {"header name after api-key", "api-key-x-token: v", "api-key-x-token: [REDACTED]"},
        {"Kelvin sign in a header name", QStringLiteral("X-Auth-To\u212Aen: abc"), QStringLiteral("X-Auth-To\u212Aen: [REDACTED]")},
        {"token family with a Kelvin sign", QStringLiteral("?my_to\u212Aen_x=abc"), QStringLiteral("?my_to\u212Aen_x=[REDACTED]")},
        {"smb user after the last -U of a word", "x-U-U bob%pw", "x-U-U bob%[REDACTED]"},
        {"smb user holding -U", "-U-U%x / a-U-Ub%c", "-U-U%[REDACTED] / a-U-Ub%[REDACTED]"},
        {"-U without a user", "-U%x", "-U%x"},
        {"jwt inside a word", "xeyJabc.def.ghi", "x[REDACTED]"},
        {"jwt starting twice", "eyJeyJ.a.b", "[REDACTED]"},
        {"eyJ ending a word", "abceyJ.a.b eyJ.a.b", "abceyJ.a.b eyJ.a.b"},
    };
    for (const Row& row : rows) EXPECT_EQ(redactLogMessage(row.input), row.expected) << row.name;
}

// Lines as long as the sink passes on, made of one name or mark over and
// over, are redacted like short ones, and no rule gives up on them at the
// engine's match limit (the sink would drop such a line).
TEST(LogRedaction, LongRunsOfOneName) {
    const auto run = [](const char* unit, int times) { return QString::fromLatin1(unit).repeated(times); };
    const Row rows[] = {
        {"query name", "?" + run("token", 3200) + "=abc", "?" + run("token", 3200) + "=[REDACTED]"},
        {"header name", "X-" + run("api-key", 2300) + ": k3y", "X-" + run("api-key", 2300) + ": [REDACTED]"},
        {"header name without a value", "X-" + run("api-key", 2300) + " . token=abc", "X-" + run("api-key", 2300) + " . token=[REDACTED]"},
        {"encoded parameter name", "state%3D" + run("token", 3200) + "%3Dabc", "state=" + run("token", 3200) + "=[REDACTED]"},
        {"smb options", run("-U", 8000) + " ana%pa55", run("-U", 8000) + " ana%[REDACTED]"},
        {"jwt starts", run("eyJ", 5400) + ".a.b", "[REDACTED]"},
        {"far equals sign", "?" + run("token", 3200) + " =", "?" + run("token", 3200) + " ="},
    };
    for (const Row& row : rows) EXPECT_EQ(redactLogMessage(row.input), row.expected) << row.name;
}

TEST(LogRedaction, LongInputWithoutAtSignStaysCheap) {
    const QString text = QStringLiteral("http://") + QString(16000, 'a');
    EXPECT_EQ(redactLogMessage(text), text);
}

}  // namespace
}  // namespace tavro
