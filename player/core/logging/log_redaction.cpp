#include "player/core/logging/log_redaction.h"

#include <QUrl>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavro {

namespace {

constexpr auto kCaseless = RedactionPattern::Case::insensitive;
const QString kRedacted = QStringLiteral("[REDACTED]");


// group 1 + "[REDACTED]"
QString keepFirstGroup(const RedactionMatch& m) { return m.captured(1) + kRedacted; }

// What a line holds of the words and characters the rules need, found in
// one pass. A rule whose needs are missing from the line cannot match it, so
// a line without any of them (most lines) runs no expression at all. Words
// are compared caselessly as the caseless rules compare them, which includes
// the two characters outside ASCII that stand for ASCII letters there (long
// s, Kelvin sign).
class LineTraits {
public:
    enum Trait : std::uint32_t {
        pass = 1u << 0, password = 1u << 1, secret = 1u << 2, api = 1u << 3, apiKey = 1u << 4,  // "api_key"
        apikey = 1u << 5, apiDashKey = 1u << 6, token = 1u << 7, pw = 1u << 8, pin = 1u << 9,
        scheme = 1u << 10,  // "://"
        authorization = 1u << 11, bearer = 1u << 12, eyj = 1u << 13, cookie = 1u << 14, response = 1u << 15,
        xDash = 1u << 16, colon = 1u << 17, equals = 1u << 18, quote = 1u << 19, at = 1u << 20,
        query = 1u << 21,  // "?" or "&"
        dot = 1u << 22, percent = 1u << 23,
        longRun = 1u << 24,      // 32 or more token characters in a row
        spacedGroup = 1u << 25,  // four upper-case letters or digits, then a blank
        code = 1u << 26, privateKey = 1u << 27,  // "private"
        userOption = 1u << 28,  // "-U"
        keyRun = 1u << 29,      // 40 or more base-64 characters in a row, a "/" or "+" among them
    };

    explicit LineTraits(const QString& text) : text_(text) {
        int tokenRun = 0;  // [A-Za-z0-9_-]
        int groupRun = 0;  // [0-9A-Z]
        int base64Run = 0;           // [A-Za-z0-9/+]
        bool sawBase64Mark = false;  // a "/" or "+" in that run
        for (qsizetype i = 0; i < text_.size(); ++i) {
            const char16_t c = text_[i].unicode();
            switch (fold(i)) {
                case 'p':
                    if (startsAt(i, "pass")) bits_ |= startsAt(i, "password") ? pass | password : pass;
                    if (startsAt(i, "pw")) bits_ |= pw;
                    if (startsAt(i, "pin")) bits_ |= pin;
                    if (startsAt(i, "private")) bits_ |= privateKey;
                    break;
                case 's': if (startsAt(i, "secret")) bits_ |= secret; break;
                case 'a':
                    if (startsAt(i, "api")) {
                        bits_ |= api;
                        if (startsAt(i, "api_key")) bits_ |= apiKey;
                        if (startsAt(i, "apikey")) bits_ |= apikey;
                        if (startsAt(i, "api-key")) bits_ |= apiDashKey;
                    }
                    if (startsAt(i, "authorization")) bits_ |= authorization;
                    break;
                case 't': if (startsAt(i, "token")) bits_ |= token; break;
                case 'b': if (startsAt(i, "bearer")) bits_ |= bearer; break;
                case 'e': if (startsAt(i, "eyj")) bits_ |= eyj; break;
                case 'c':
                    if (startsAt(i, "cookie")) bits_ |= cookie;
                    if (startsAt(i, "code")) bits_ |= code;
                    break;
                case 'r': if (startsAt(i, "response")) bits_ |= response; break;
                case 'x': if (startsAt(i, "x-")) bits_ |= xDash; break;
                case ':': bits_ |= startsAt(i, "://") ? colon | scheme : colon; break;
                case '=': bits_ |= equals; break;
                case '"':
                case '\'': bits_ |= quote; break;
                case '@': bits_ |= at; break;
                case '?':
                case '&': bits_ |= query; break;
                case '.': bits_ |= dot; break;
                case '%': bits_ |= percent; break;
                case '-': if (i + 1 < text_.size() && text_[i + 1] == u'U') bits_ |= userOption; break;
                default: break;
            }
            const std::uint8_t kind = c < 0x80 ? kCharClasses[c] : 0;
            tokenRun = kind & (upperOrDigit | lower | tokenMark) ? tokenRun + 1 : 0;
            if (tokenRun >= 32) bits_ |= longRun;
            if (c == ' ' && groupRun >= 4) bits_ |= spacedGroup;
            groupRun = kind & upperOrDigit ? groupRun + 1 : 0;
            if (kind & (upperOrDigit | lower | base64Mark)) {
                ++base64Run;
                sawBase64Mark = sawBase64Mark || (kind & base64Mark);
                if (base64Run >= 40 && sawBase64Mark) bits_ |= keyRun;
            } else {
                base64Run = 0;
                sawBase64Mark = false;
            }
        }
    }

    bool has(std::uint32_t traits) const { return (bits_ & traits) == traits; }
    bool hasAny(std::uint32_t traits) const { return (bits_ & traits) != 0; }

private:
    // What the runs above count, by ASCII character.
    enum CharClass : std::uint8_t { upperOrDigit = 1, lower = 2, tokenMark = 4 /* "_" "-" */, base64Mark = 8 /* "/" "+" */ };
    static constexpr std::array<std::uint8_t, 0x80> kCharClasses = [] {
        std::array<std::uint8_t, 0x80> classes{};
        for (int c = 0; c < 0x80; ++c) {
            if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) classes[c] = upperOrDigit;
            if (c >= 'a' && c <= 'z') classes[c] = lower;
        }
        classes['_'] = classes['-'] = tokenMark;
        classes['/'] = classes['+'] = base64Mark;
        return classes;
    }();

    // The character at `i` as a caseless rule sees it: ASCII in lower case,
    // any other character as a byte no word holds.
    char fold(qsizetype i) const {
        const char16_t c = text_[i].unicode();
        if (c < 0x80) return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
        if (c == 0x017F) return 's';
        if (c == 0x212A) return 'k';
        return '\x80';
    }
    bool startsAt(qsizetype i, std::string_view word) const {
        if (i + qsizetype(word.size()) > text_.size()) return false;
        for (size_t j = 0; j < word.size(); ++j)
            if (fold(i + qsizetype(j)) != word[j]) return false;
        return true;
    }

    QStringView text_;
    std::uint32_t bits_ = 0;
};


// The redactor's own patterns.
// A quoted value: in double or single quotes with JSON's escapes inside, or
// in the escaped quotes that QDebug writes around a QString's quotes
// ("{\"password\":\"...\"}"), where \\\" is a quote inside the value.
constexpr const char* kQuotedValue =
    R"re("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|\\"(?:\\\\\\"|\\\\\\\\|\\\\[^\\"]|\\[^\\"]|[^\\"])*\\")re";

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
const RedactionPattern& userinfo() {
    static const RedactionPattern re(
        R"re(([a-zA-Z][a-zA-Z0-9+.\-]{0,31}://)[^\s/?#@:"'\[\]]{1,128}:[^\s/?#"']{0,256}@)re");
    return re;
}
const RedactionPattern& credentialParam() {
    static const RedactionPattern re(
        R"re(([?&](?:token|access_token|refresh_token|api_key|api-key|apikey|key|password|pass|passphrase|pw|pin|secret|secret_key|auth|x-amz-signature|x-amz-credential|x-amz-security-token)=)[^&#\s"']*)re",
        kCaseless);
    return re;
}
const RedactionPattern& authorization() {
    static const RedactionPattern re(
        R"re((authorization["']?\s*[:=]\s*["']?)(?:(?:bearer|basic)\s+)?[^\s"',}]+)re", kCaseless);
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
// A user and password given to the SMB tools ("-U user%password").
const RedactionPattern& smbUserPassword() {
    static const RedactionPattern re(R"re((-U\s*[^\s%"']+%)[^\s"']+)re");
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
    static const RedactionPattern re(R"re(([a-zA-Z][a-zA-Z0-9+.\-]{0,31}://)[^\s/?#@:"'\[\]]{1,256}@)re");
    return re;
}
// Query parameters of the token family: any name that carries token, secret,
// signature or session ("id_token", "X-Plex-Token", "sessionToken", "sig").
const RedactionPattern& tokenFamilyParam() {
    static const RedactionPattern re(
        R"re(([?&][A-Za-z0-9_.\-]*(?:token|secret|signature|session|passwd|pwd)[A-Za-z0-9_.\-]*=|[?&]sig=)[^&#\s"']*)re",
        kCaseless);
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
// Key and token headers by their usual names ("X-Api-Key: ...", "X-Auth-Token: ...").
const RedactionPattern& keyHeader() {
    static const RedactionPattern re(
        R"re((\b(?:x-[a-z0-9-]*(?:api-?key|token|secret|password|auth)[a-z0-9-]*|api-key)(?:\\?["'])?\s*[:=]\s*(?:\\?["'])?)[^\s"',}&\\]+)re",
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
        R"re(((?:^|[?&;=])(?:[A-Za-z0-9_.\-]*(?:token|secret|signature|session|passwd|pwd)[A-Za-z0-9_.\-]*|api[_-]?key|key|password|pass|passphrase|pw|pin|auth|sig|x-amz-credential)=)[^&#;\s"']*)re",
        kCaseless);
    return re;
}

// Percent-encoded runs are decoded (up to three layers) and matched in their
// decoded form; a run that hides a secret is written back decoded, redacted
// and with only the characters that could break a log line encoded again.
QString redactEncodedParams(const QString& text) {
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
    });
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

}  // namespace

namespace secret_patterns {
const RedactionPattern& apiKeyPattern() {
    static const RedactionPattern re(R"re(api_key["\s:=]+[^\s"]+)re", kCaseless);
    return re;
}
const RedactionPattern& secretPattern() {
    static const RedactionPattern re(R"re(secret["\s:=]+[^\s"]+)re", kCaseless);
    return re;
}
const RedactionPattern& passwordPattern() {
    // A JSON string value is taken whole, escaped quotes included.
    static const RedactionPattern re(
        R"re(password(?:"?\s*[:=]\s*"(?:[^"\\]|\\.)*|["\s:=]+[^\s"]+))re", kCaseless);
    return re;
}
const RedactionPattern& jwtPattern() {
    static const RedactionPattern re(R"re(eyJ[\w-]+\.[\w-]+\.[\w-]+)re");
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

// Every rule over a well-formed text.
QString redactRules(QString text) {
    using namespace secret_patterns;
    using T = LineTraits;
    LineTraits line(text);
    // Runs one rule when the line can hold a match of it; its needs are read
    // from the text as it stands after the steps before.
    const auto step = [&](bool possible, const RedactionPattern& (*pattern)(), auto&& replacement) {
        if (!possible) return;
        QString out = replaceMatchesWellFormed(text, pattern(), replacement);
        if (out.constData() == text.constData()) return;
        text = std::move(out);
        line = LineTraits(text);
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
    step(line.has(T::authorization), authorization, keepFirstGroup);
    step(line.hasAny(T::token | T::pass | T::secret | T::pw | T::pin | T::privateKey) && assigns(), unquotedToken,
         keepFirstGroup);
    step(line.has(T::bearer), bearerPattern, keepFirstGroup);
    step(line.has(T::eyj | T::dot), jwtPattern, fixed(kRedacted));
    step(line.has(T::password), passwordPattern, fixed(password));
    step(line.has(T::secret), secretPattern, fixed(secret));
    step(line.has(T::apiKey), apiKeyPattern, fixed(apiKey));

    // Secrets without a known key name in front of them.
    step(line.has(T::cookie) && assigns(), cookieHeader, keepFirstGroup);
    step(line.has(T::response | T::equals), digestResponse, keepFirstGroup);
    step(line.hasAny(T::xDash | T::apiDashKey) && assigns(), keyHeader, keepFirstGroup);
    if (line.has(T::percent)) {
        QString out = redactEncodedParams(text);
        if (out.constData() != text.constData()) {
            text = std::move(out);
            line = LineTraits(text);
        }
    }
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
    step(line.has(T::longRun), longToken, [](const RedactionMatch& m) {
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
    out = replaceMatchesWellFormed(out, keyHeader(), keepFirstGroup);
    return redactEncodedParams(out);
}

}  // namespace tavro
