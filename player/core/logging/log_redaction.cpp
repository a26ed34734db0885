#include "player/core/logging/log_redaction.h"

#include "player/core/logging/line_traits.h"

#include <QUrl>

#include <algorithm>
#include <string>
#include <vector>

namespace tavro {

namespace {

constexpr auto kCaseless = RedactionPattern::Case::insensitive;
const QString kRedacted = QStringLiteral("[REDACTED]");


// group 1 + "[REDACTED]"
QString keepFirstGroup(const RedactionMatch& m) {
    const QStringView key = m.capturedView(1);
    QString out(key.size() + kRedacted.size(), Qt::Uninitialized);
    std::copy(kRedacted.begin(), kRedacted.end(), std::copy(key.begin(), key.end(), out.begin()));
    return out;
}

// The redactor's own patterns.
// A quoted value: in double or single quotes with JSON's escapes inside, or
// in the escaped quotes that QDebug writes around a QString's quotes
// ("{\"password\":\"...\"}"), where \\\" is a quote inside the value.
// At each unit at most one way of reading on applies, and the closing quote
// cannot stand where a unit of the value does, so the value is read without
// going back (an unclosed one costs its length once).
constexpr const char* kQuotedValue =
    R"re("(?:[^"\\]|\\.)*+"|'(?:[^'\\]|\\.)*+'|\\"(?:\\\\\\"|\\\\\\\\|\\\\[^\\"]|\\[^\\"]|[^\\"])*+\\")re";

// The quote that opens a value kQuotedValue matched: one character, or two
// for an escaped quote.
QString openingQuote(const QString& value) { return value.left(value.startsWith(u'\\') ? 2 : 1); }

// The redactor's own patterns. A key may stand in quotes, escaped ones too.
const RedactionPattern& quotedCredential() {
    static const RedactionPattern re(
        (std::string(R"re(((?:\\?["'])?(?:password|passwd|passphrase|secret_?key|secret_?access_?key|secret|private_?key|api[_-]?key|token|(?<![A-Za-z0-9])(?:pw|pwd|pin)(?![A-Za-z0-9]))(?:\\?["'])?\s*[:=]\s*)()re") +
         kQuotedValue + ")")
            .c_str(),
        kCaseless);
    return re;
}
// A URL's scheme of up to 32 characters in front of "://", looked for
// behind each "://" rather than from every letter in front of one: one
// alternative of fixed length for each length of the scheme.
std::string schemeBehind() {
    std::string behind = "(?<=[a-zA-Z]";
    for (int rest = 1; rest < 32; ++rest) behind += "|[a-zA-Z][a-zA-Z0-9+.\\-]{" + std::to_string(rest) + "}";
    return behind + ")";
}

// Group 1: "://", kept with the scheme in front of it.
const RedactionPattern& userinfo() {
    static const RedactionPattern re(
        (schemeBehind() + R"re((://)[^\s/?#@:"'\[\]]{1,128}:[^\s/?#"']{0,256}@)re").c_str());
    return re;
}
const RedactionPattern& credentialParam() {
    static const RedactionPattern re(
        R"re(([?&](?:token|access_token|refresh_token|api_key|api-key|apikey|key|password|pass|passphrase|pw|pin|secret|secret_key|auth|x-amz-signature|x-amz-credential|x-amz-security-token)=)[^&#\s"']*)re",
        kCaseless);
    return re;
}
// A match whose group 2 is a scheme word followed by its parameters stays
// as it is; any other keeps group 1 and loses the rest.
QString keepSchemeWord(const RedactionMatch& m) {
    return m.capturedStart(2) >= 0 ? m.captured(0) : m.captured(1) + kRedacted;
}

// Group 2 is a scheme word followed by its parameters ("MediaBrowser
// Client=..., Token=...", "Digest username=..."): not a secret, it stays,
// and the parameters are left to the rules for their names. A bearer or
// basic credential goes with its scheme word, as does a lone value.
const RedactionPattern& authorization() {
    static const RedactionPattern re(
        R"re((authorization["']?\s*[:=]\s*["']?)(?:(?:bearer|basic)\s+[^\s"',}]+|(?!(?:bearer|basic)\s)([a-z][\w.+-]*)(?=\s+[\w-]+\s*=)|[^\s"',}]+))re",
        kCaseless);
    return re;
}
const RedactionPattern& unquotedToken() {
    static const RedactionPattern re(
        R"re(((?:\\?["'])?(?:access_token|refresh_token|auth_token|token|passphrase|passwd|secret_?key|secret_?access_?key|private_?key|(?<![A-Za-z0-9])(?:pw|pwd|pin)(?![A-Za-z0-9]))(?:\\?["'])?\s*[:=]\s*)[^\s"',}&\\]+)re", kCaseless);
    return re;
}

// Codes that sign in or pair ("code", "claim_code", "claimCode",
// "pairingCode", "device_code"), quoted or not; a number of up to three
// digits is a status or an exit code and stays. Group 1: key and separator;
// group 2: the value.
const RedactionPattern& codeValue() {
    static const RedactionPattern re(
        (std::string(R"re(((?<![A-Za-z0-9_])(?:claim_?|pairing_?|device_)?code(?:\\?["'])?\s*[:=]\s*)(?!(?:\\?["'])?-?\d{1,3}(?:\\?["']|(?![^\s"',}&])))()re") +
         kQuotedValue + R"re(|[^\s"',}&\\]+))re")
            .c_str(),
        kCaseless);
    return re;
}
// A user and password given to the SMB tools ("-U user%password"). An "-U"
// before blanks takes the next word; one followed by more of its word reads
// to the word's end, where every later "-U" of the word would end too: the
// user ends there at a "%", or, when the word ends in "-U" before blanks,
// the next word is that last "-U"'s user; otherwise the search goes on after
// the word (*SKIP). What the match holds in front of the "%" is kept.
const RedactionPattern& smbUserPassword() {
    static const RedactionPattern re(
        R"re((-U(?:\s++[^\s%"']++%|[^\s%"']++(?:%|(?<=-U)\s++[^\s%"']++%|(*SKIP)(*FAIL))))[^\s"']+)re");
    return re;
}
// A cloud secret access key without a name in front: 40 base-64 characters,
// among them a "/" or "+" (a "+"-free, "/"-free one is a long token below).
const RedactionPattern& bareAccessKey() {
    static const RedactionPattern re(R"re((?<![A-Za-z0-9/+=])[A-Za-z0-9/+]{40}(?![A-Za-z0-9/+=]))re");
    return re;
}

// Rules for secrets that carry no key name the rules above know.
// Cookie and Set-Cookie header values, whole.
const RedactionPattern& cookieHeader() {
    static const RedactionPattern re(R"re(((?:set-)?cookie(?:\\?["'])?\s*[:=]\s*(?:\\?["'])?)[^"'\\\r\n]+)re", kCaseless);
    return re;
}
// User info without a password in front of a URL's host ("https://token@host").
const RedactionPattern& userOnlyInfo() {
    static const RedactionPattern re((schemeBehind() + R"re((://)[^\s/?#@:"'\[\]]{1,256}@)re").c_str());
    return re;
}
// A parameter name of the token family: the whole name, read once, when a
// look ahead finds token, secret, signature, session, passwd or pwd in it.
constexpr const char* kTokenFamilyName =
    R"re((?=[A-Za-z0-9_.\-]*?(?:token|secret|signature|session|passwd|pwd))[A-Za-z0-9_.\-]*+)re";

// Query parameters of the token family: any name that carries token, secret,
// signature or session ("id_token", "X-Plex-Token", "sessionToken", "sig").
const RedactionPattern& tokenFamilyParam() {
    static const RedactionPattern re(
        (std::string(R"re(([?&])re") + kTokenFamilyName + R"re(=|[?&]sig=)[^&#\s"']*)re").c_str(), kCaseless);
    return re;
}
// Recovery keys: groups of four base-32 characters separated by blanks.
const RedactionPattern& recoveryKeyLike() {
    static const RedactionPattern re(
        R"re(\b[0-9A-HJKMNP-TV-Z]{4}(?: [0-9A-HJKMNP-TV-Z]{4}){7,}\b)re");
    return re;
}
// Long opaque tokens with no name in front: 32 or more token characters that
// mix letters and digits. Canonical UUIDs stay readable.
const RedactionPattern& longToken() {
    static const RedactionPattern re(R"re([A-Za-z0-9_\-]{32,})re");
    return re;
}
const RedactionPattern& canonicalUuid() {
    static const RedactionPattern re(
        R"re(^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$)re");
    return re;
}

// The digest of an HTTP Digest answer ("response=\"...\"").
const RedactionPattern& digestResponse() {
    static const RedactionPattern re(R"re((\bresponse\s*=\s*\\?")[^"\\]*)re", kCaseless);
    return re;
}
// Key and token headers by their usual names ("X-Api-Key: ...", "X-Auth-Token: ...");
// group 2 as in `authorization`.
// A header name is the rest of its word: its key word is found once, and
// when the name has none or what follows it is no value, the search goes on
// after the word (*SKIP), since every later "x-" of the word ends where this
// one does and holds less of it.
const RedactionPattern& keyHeader() {
    static const RedactionPattern re(
        R"re((\b(?:x-(?:(?>[a-z0-9-]*?(?:api-?key|token|secret|password|auth))[a-z0-9-]*+(*SKIP)|[a-z0-9-]*+(*SKIP)(*FAIL))|api-key))re"
        R"re((?:\\?["'])?\s*[:=]\s*(?:\\?["'])?)(?:(?!(?:bearer|basic)\s)([a-z][\w.+-]*)(?=\s+[\w-]+\s*=)|[^\s"',}&\\]+))re",
        kCaseless);
    return re;
}
// A whole run of text without blanks or quotes (matched from its start
// only, so a long run costs one pass): a URL or parameter value that may
// carry a secret parameter inside another parameter's value.
const RedactionPattern& wordRun() {
    static const RedactionPattern re(R"re((?<![^\s"'<>])[^\s"'<>]+)re");
    return re;
}
const RedactionPattern& percentEscape() {
    static const RedactionPattern re(R"re(%[0-9A-Fa-f]{2})re");
    return re;
}
// Secret parameters once decoded: after "?", "&", ";" or the "=" of an outer
// parameter ("state=api_key=...").
const RedactionPattern& decodedSecretParam() {
    static const RedactionPattern re(
        (std::string(R"re(((?:^|[?&;=])(?:)re") + kTokenFamilyName +
         R"re(|api[_-]?key|key|password|pass|passphrase|pw|pin|auth|sig|x-amz-credential)=)[^&#;\s"']*)re")
            .c_str(),
        kCaseless);
    return re;
}

// Percent-encoded runs are decoded (up to three layers) and matched in their
// decoded form; a run that hides a secret is written back decoded, redacted
// and with only the characters that could break a log line encoded again.
QString redactEncodedParams(const QString& text, std::vector<TextEdit>* edits = nullptr) {
    if (!text.contains(QLatin1Char('%'))) return text;
    return replaceMatchesWellFormed(text, wordRun(), [](const RedactionMatch& m) {
        const QString run = m.captured(0);
        if (!percentEscape().matchWellFormed(run).hasMatch()) return run;
        QString decoded = run;
        for (int layer = 0; layer < 3; ++layer) {
            const QString next = QUrl::fromPercentEncoding(decoded.toUtf8());
            if (next == decoded) break;
            decoded = next;
        }
        const QString redacted = replaceMatchesWellFormed(decoded, decodedSecretParam(), [](const RedactionMatch& p) {
            return p.captured(1) + kRedacted;
        });
        if (redacted == decoded) return run;
        return QString::fromUtf8(QUrl::toPercentEncoding(redacted, "/:?=&;@[]!$'()*+,~"));
    }, edits);
}

// A run as a machine draws a key: letters of both cases and a digit, and a
// "/" or "+" that does not start it as a path would.
bool looksLikeAccessKey(const QString& run) {
    bool digit = false, upper = false, lower = false, mark = false;
    for (QChar c : run) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') digit = true;
        else if (u >= 'A' && u <= 'Z') upper = true;
        else if (u >= 'a' && u <= 'z') lower = true;
        else mark = true;
    }
    return digit && upper && lower && mark && run[0] != u'/';
}

bool looksLikeOpaqueToken(const QString& run) {
    bool digit = false, letter = false;
    for (QChar c : run) {
        if (c.isDigit()) digit = true;
        else if (c.isLetter()) letter = true;
    }
    return digit && letter && !canonicalUuid().matchWellFormed(run).hasMatch();
}

// The shared patterns for a key and its value. A JSON string value after
// "password" is taken whole, escaped quotes included.
constexpr const char* kApiKeySource = R"re(api_key["\s:=]+[^\s"]+)re";
constexpr const char* kSecretSource = R"re(secret["\s:=]+[^\s"]+)re";
constexpr const char* kPasswordSource = R"re(password(?:"?\s*[:=]\s*"(?:[^"\\]|\\.)*+|["\s:=]+[^\s"]+))re";

// What an earlier rule left of the value after `key`: "[REDACTED]" as the
// value of a query parameter, or inside the quotes of a quoted value. The
// rules for these keys keep it as it stands, with the key's separator and
// quotes, and the parameters after it. A single quote closes the value only
// where the text after it ends too (a blank, a double quote, the end):
// "token=''abc" holds its secret after the quotes.
std::string redactedValueAfter(const char* key) {
    return std::string(R"re((?<=[?&]))re") + key + R"re(=\[REDACTED\](?=[&#]|'?(?:[\s"]|$))|)re" + key +
           R"re((?:\\?["'])?\s*[:=]\s*(?:"\[REDACTED\](?=")|\\"\[REDACTED\](?=\\")|'\[REDACTED\](?='(?:[\s"]|$))))re";
}

// One of the rules for "password", "secret" and "api_key": a match of group
// 1 (`kept`) stays as it is, any other match of `source` is redacted.
RedactionPattern keyValueRule(const std::string& kept, const char* source) {
    return RedactionPattern(("(" + kept + ")|" + source).c_str(), kCaseless);
}

}  // namespace

namespace secret_patterns {
const RedactionPattern& apiKeyPattern() {
    static const RedactionPattern re(kApiKeySource, kCaseless);
    return re;
}
const RedactionPattern& secretPattern() {
    static const RedactionPattern re(kSecretSource, kCaseless);
    return re;
}
const RedactionPattern& passwordPattern() {
    static const RedactionPattern re(kPasswordSource, kCaseless);
    return re;
}
// Every "eyJ" of a word reaches the same "." at the word's end, so when the
// first one fails after that the search goes on after the word (*SKIP).
const RedactionPattern& jwtPattern() {
    static const RedactionPattern re(R"re(eyJ[\w-]++(*SKIP)\.[\w-]++\.[\w-]++)re");
    return re;
}
const RedactionPattern& bearerPattern() {
    static const RedactionPattern re(
        R"re((\bbearer\s+)[a-zA-Z0-9_\-.~+/]+=*)re", kCaseless);
    return re;
}
const RedactionPattern& sourceCredentialPattern() {
    static const RedactionPattern re(
        R"re(((?:x-plex-token|apikey|token)["']?\s*[:=]\s*["']?)[^\s"'&,}]+)re", kCaseless);
    return re;
}
}  // namespace secret_patterns

namespace {

// The log redactor's rules for "password", "secret" and "api_key" keep a
// value an earlier rule redacted; "secret" also keeps the name of the
// desktop's secret store ("the Secret Service is not answering") and a
// word of the sentence after it where only a blank parts them ("cannot
// store secret in service X"): a value comes after a separator, or is not
// one of these.
constexpr const char* kSecretProse =
    R"re(|secret\s+(?:in|into|for|from|of|on|to|at|by|with|without|not|and|or)(?=\s|$))re";
const RedactionPattern& passwordRule() {
    static const RedactionPattern re = keyValueRule(redactedValueAfter("password"), kPasswordSource);
    return re;
}
const RedactionPattern& secretRule() {
    static const RedactionPattern re =
        keyValueRule(redactedValueAfter("secret") + R"re(|secret\s+service(?=[\s"]|$))re" + kSecretProse, kSecretSource);
    return re;
}
const RedactionPattern& apiKeyRule() {
    static const RedactionPattern re = keyValueRule(redactedValueAfter("api_key"), kApiKeySource);
    return re;
}

// A match of a key rule's group 1 as it stands, any other as `redacted`.
MatchReplacement unlessKept(const QString& redacted) {
    return [&redacted](const RedactionMatch& m) { return m.capturedStart(1) >= 0 ? m.captured(0) : redacted; };
}

// Every rule over a well-formed text.
QString redactRules(QString text) {
    using namespace secret_patterns;
    using T = LineTraits;
    LineTraits line(text);
    // The edits of the last rewrite. A local of this call: the replacements
    // run while it is filled, and a line logged on this thread meanwhile
    // (through the message hook) is redacted by a call of its own.
    std::vector<TextEdit> edits;
    // Takes a rule's output; when it differs, the traits follow its edits.
    const auto rewrite = [&](QString out) {
        if (out.constData() == text.constData()) return;
        line.update(text, out, edits);
        text = std::move(out);
    };
    // Runs one rule when the line, as the steps before left it, can hold a
    // match of it.
    // Inlined, so that a rule the line cannot hold costs a test and nothing more.
    const auto step = [&](bool possible, const RedactionPattern& (*pattern)(), auto&& replacement)
                          __attribute__((always_inline)) {
        if (possible) rewrite(replaceMatchesWellFormed(text, pattern(), replacement, &edits));
    };
    const auto fixed = [](const QString& replacement) {
        return [&replacement](const RedactionMatch&) { return replacement; };
    };
    const auto assigns = [&] { return line.hasAny(T::colon | T::equals); };
    const auto parameter = [&] { return line.has(T::query | T::equals); };
    static const QString password = QStringLiteral("password: [REDACTED]");
    static const QString secret = QStringLiteral("secret: [REDACTED]");
    static const QString apiKey = QStringLiteral("api_key: [REDACTED]");

    // 1. A quoted value after a credential key: keep key, separator and quotes.
    step(line.hasAny(T::pass | T::secret | T::api | T::token | T::pw | T::pin | T::privateKey) && assigns() &&
             line.has(T::quote),
         quotedCredential, [](const RedactionMatch& m) {
             const QString quote = openingQuote(m.captured(2));
             return m.captured(1) + quote + kRedacted + quote;
         });
    step(line.hasAny(T::token | T::apikey) && assigns(), sourceCredentialPattern, keepFirstGroup);
    step(line.has(T::scheme | T::at), userinfo,
         [](const RedactionMatch& m) { return m.captured(1) + kRedacted + QLatin1Char('@'); });
    step(parameter(), credentialParam, keepFirstGroup);
    step(line.has(T::authorization), authorization, keepSchemeWord);
    step(line.hasAny(T::token | T::passwd | T::passphrase | T::secret | T::pw | T::pin | T::privateKey) && assigns(),
         unquotedToken, keepFirstGroup);
    step(line.has(T::bearer), bearerPattern, keepFirstGroup);
    step(line.has(T::eyj | T::dot), jwtPattern, fixed(kRedacted));
    step(line.has(T::password), passwordRule, unlessKept(password));
    step(line.has(T::secret), secretRule, unlessKept(secret));
    step(line.has(T::apiKey), apiKeyRule, unlessKept(apiKey));

    // Secrets without a known key name in front of them.
    step(line.has(T::cookie) && assigns(), cookieHeader, keepFirstGroup);
    step(line.has(T::response | T::equals), digestResponse, keepFirstGroup);
    step(line.hasAny(T::xDash | T::apiDashKey) && assigns(), keyHeader, keepSchemeWord);
    if (line.has(T::percent)) rewrite(redactEncodedParams(text, &edits));
    // User info that step 3 redacted starts with a bracket and is not matched again.
    step(line.has(T::scheme | T::at), userOnlyInfo,
         [](const RedactionMatch& m) { return m.captured(1) + kRedacted + QLatin1Char('@'); });
    step(parameter(), tokenFamilyParam, keepFirstGroup);
    step(line.has(T::code) && assigns(), codeValue, [](const RedactionMatch& m) {
        const QString value = m.captured(2);
        if (value[0] != u'"' && value[0] != u'\'' && !value.startsWith(QLatin1String("\\\""))) return m.captured(1) + kRedacted;
        const QString quote = openingQuote(value);
        return m.captured(1) + quote + kRedacted + quote;
    });
    step(line.has(T::userOption | T::percent), smbUserPassword, keepFirstGroup);
    step(line.has(T::spacedGroup), recoveryKeyLike, fixed(kRedacted));
    step(line.has(T::keyRun), bareAccessKey, [](const RedactionMatch& m) {
        const QString run = m.captured(0);
        return looksLikeAccessKey(run) ? kRedacted : run;
    });
    step(line.has(T::opaqueRun), longToken, [](const RedactionMatch& m) {
        const QString run = m.captured(0);
        return looksLikeOpaqueToken(run) ? kRedacted : run;
    });
    return text;
}

}  // namespace

QString redactLogMessage(const QString& message) {
    // Checked once: every rule matches without PCRE2's own check, and what
    // the rules write back is well-formed too.
    return redactRules(wellFormedUtf16(message));
}

QString redactOtherCredentialForms(const QString& text) {
    QString out = replaceMatches(text, cookieHeader(), keepFirstGroup);
    out = replaceMatchesWellFormed(out, digestResponse(), keepFirstGroup);
    out = replaceMatchesWellFormed(out, keyHeader(), keepSchemeWord);
    return redactEncodedParams(out);
}

}  // namespace tavro
