#include "player/core/logging/log_redaction.h"

#include <QUrl>

namespace tavro {

namespace {

constexpr auto kCaseless = QRegularExpression::CaseInsensitiveOption;
const QString kRedacted = QStringLiteral("[REDACTED]");


// group 1 + "[REDACTED]"
QString keepFirstGroup(const QRegularExpressionMatch& m) { return m.captured(1) + kRedacted; }

// The redactor's own patterns.
const QRegularExpression& quotedCredential() {
    static const QRegularExpression re = compileRedactionPattern(
        R"re((["']?(?:password|passwd|passphrase|secret_?key|secret|api[_-]?key|token|(?<![A-Za-z0-9])(?:pw|pwd|pin)(?![A-Za-z0-9]))["']?\s*[:=]\s*)("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'))re",
        kCaseless);
    return re;
}
const QRegularExpression& userinfo() {
    static const QRegularExpression re =
        compileRedactionPattern(R"re(([a-zA-Z][a-zA-Z0-9+.\-]{0,31}://)[^\s/?#@:"'\[\]]{1,128}:[^\s/?#"']{0,256}@)re");
    return re;
}
const QRegularExpression& credentialParam() {
    static const QRegularExpression re = compileRedactionPattern(
        R"re(([?&](?:token|access_token|refresh_token|api_key|api-key|apikey|key|password|pass|passphrase|pw|pin|secret|secret_key|auth|x-amz-signature|x-amz-credential|x-amz-security-token)=)[^&#\s"']*)re",
        kCaseless);
    return re;
}
const QRegularExpression& authorization() {
    static const QRegularExpression re =
        compileRedactionPattern(R"re((authorization["']?\s*[:=]\s*["']?)(?:(?:bearer|basic)\s+)?[^\s"',}]+)re", kCaseless);
    return re;
}
const QRegularExpression& unquotedToken() {
    static const QRegularExpression re =
        compileRedactionPattern(R"re((["']?(?:access_token|refresh_token|auth_token|token|passphrase|secret_?key|(?<![A-Za-z0-9])(?:pw|pwd|pin)(?![A-Za-z0-9]))["']?\s*[:=]\s*)[^\s"',}&]+)re", kCaseless);
    return re;
}

// Rules for secrets that carry no key name the rules above know.
// Cookie and Set-Cookie header values, whole.
const QRegularExpression& cookieHeader() {
    static const QRegularExpression re = compileRedactionPattern(R"re(((?:set-)?cookie["']?\s*[:=]\s*["']?)[^"'\r\n]+)re", kCaseless);
    return re;
}
// User info without a password in front of a URL's host ("https://token@host").
const QRegularExpression& userOnlyInfo() {
    static const QRegularExpression re = compileRedactionPattern(R"re(([a-zA-Z][a-zA-Z0-9+.\-]{0,31}://)[^\s/?#@:"'\[\]]{1,256}@)re");
    return re;
}
// Query parameters of the token family: any name that carries token, secret,
// signature or session ("id_token", "X-Plex-Token", "sessionToken", "sig").
const QRegularExpression& tokenFamilyParam() {
    static const QRegularExpression re = compileRedactionPattern(
        R"re(([?&][A-Za-z0-9_.\-]*(?:token|secret|signature|session|passwd|pwd)[A-Za-z0-9_.\-]*=|[?&]sig=)[^&#\s"']*)re",
        kCaseless);
    return re;
}
// Recovery keys: groups of four base-32 characters separated by blanks.
const QRegularExpression& recoveryKeyLike() {
    static const QRegularExpression re =
        compileRedactionPattern(R"re(\b[0-9A-HJKMNP-TV-Z]{4}(?: [0-9A-HJKMNP-TV-Z]{4}){7,}\b)re");
    return re;
}
// Long opaque tokens with no name in front: 32 or more token characters that
// mix letters and digits. Canonical UUIDs stay readable.
const QRegularExpression& longToken() {
    static const QRegularExpression re = compileRedactionPattern(R"re([A-Za-z0-9_\-]{32,})re");
    return re;
}
const QRegularExpression& canonicalUuid() {
    static const QRegularExpression re =
        compileRedactionPattern(R"re(^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$)re");
    return re;
}

// The digest of an HTTP Digest answer ("response=\"...\"").
const QRegularExpression& digestResponse() {
    static const QRegularExpression re = compileRedactionPattern(R"re((\bresponse\s*=\s*")[^"]*)re", kCaseless);
    return re;
}
// Key and token headers by their usual names ("X-Api-Key: ...", "X-Auth-Token: ...").
const QRegularExpression& keyHeader() {
    static const QRegularExpression re = compileRedactionPattern(
        R"re((\b(?:x-[a-z0-9-]*(?:api-?key|token|secret|password|auth)[a-z0-9-]*|api-key)["']?\s*[:=]\s*["']?)[^\s"',}&]+)re",
        kCaseless);
    return re;
}
// A whole run of text without blanks or quotes (matched from its start
// only, so a long run costs one pass): a URL or parameter value that may
// carry a secret parameter inside another parameter's value.
const QRegularExpression& wordRun() {
    static const QRegularExpression re = compileRedactionPattern(R"re((?<![^\s"'<>])[^\s"'<>]+)re");
    return re;
}
const QRegularExpression& percentEscape() {
    static const QRegularExpression re = compileRedactionPattern(R"re(%[0-9A-Fa-f]{2})re");
    return re;
}
// Secret parameters once decoded: after "?", "&", ";" or the "=" of an outer
// parameter ("state=api_key=...").
const QRegularExpression& decodedSecretParam() {
    static const QRegularExpression re = compileRedactionPattern(
        R"re(((?:^|[?&;=])(?:[A-Za-z0-9_.\-]*(?:token|secret|signature|session|passwd|pwd)[A-Za-z0-9_.\-]*|api[_-]?key|key|password|pass|passphrase|pw|pin|auth|sig|x-amz-credential)=)[^&#;\s"']*)re",
        kCaseless);
    return re;
}

// Percent-encoded runs are decoded (up to three layers) and matched in their
// decoded form; a run that hides a secret is written back decoded, redacted
// and with only the characters that could break a log line encoded again.
QString redactEncodedParams(const QString& text) {
    if (!text.contains(QLatin1Char('%'))) return text;
    return replaceMatches(text, wordRun(), [](const QRegularExpressionMatch& m) {
        const QString run = m.captured(0);
        if (!percentEscape().match(run).hasMatch()) return run;
        QString decoded = run;
        for (int layer = 0; layer < 3; ++layer) {
            const QString next = QUrl::fromPercentEncoding(decoded.toUtf8());
            if (next == decoded) break;
            decoded = next;
        }
        const QString redacted = replaceMatches(decoded, decodedSecretParam(), [](const QRegularExpressionMatch& p) {
            return p.captured(1) + kRedacted;
        });
        if (redacted == decoded) return run;
        return QString::fromUtf8(QUrl::toPercentEncoding(redacted, "/:?=&;@[]!$'()*+,~"));
    });
}

bool looksLikeOpaqueToken(const QString& run) {
    bool digit = false, letter = false;
    for (QChar c : run) {
        if (c.isDigit()) digit = true;
        else if (c.isLetter()) letter = true;
    }
    return digit && letter && !canonicalUuid().match(run).hasMatch();
}

}  // namespace

namespace secret_patterns {
const QRegularExpression& apiKeyPattern() {
    static const QRegularExpression re = compileRedactionPattern(R"re(api_key["\s:=]+[^\s"]+)re", kCaseless);
    return re;
}
const QRegularExpression& secretPattern() {
    static const QRegularExpression re = compileRedactionPattern(R"re(secret["\s:=]+[^\s"]+)re", kCaseless);
    return re;
}
const QRegularExpression& passwordPattern() {
    // A JSON string value is taken whole, escaped quotes included.
    static const QRegularExpression re = compileRedactionPattern(
        R"re(password(?:"?\s*[:=]\s*"(?:[^"\\]|\\.)*|["\s:=]+[^\s"]+))re", kCaseless);
    return re;
}
const QRegularExpression& jwtPattern() {
    static const QRegularExpression re = compileRedactionPattern(R"re(eyJ[\w-]+\.[\w-]+\.[\w-]+)re");
    return re;
}
const QRegularExpression& bearerPattern() {
    static const QRegularExpression re =
        compileRedactionPattern(R"re((\bbearer\s+)[a-zA-Z0-9_\-.~+/]+=*)re", kCaseless);
    return re;
}
const QRegularExpression& sourceCredentialPattern() {
    static const QRegularExpression re =
        compileRedactionPattern(R"re(((?:x-plex-token|apikey|token)["']?\s*[:=]\s*["']?)[^\s"'&,}]+)re", kCaseless);
    return re;
}
}  // namespace secret_patterns

QRegularExpression compileRedactionPattern(const char* pattern, QRegularExpression::PatternOptions options) {
    QRegularExpression re(QString::fromUtf8(pattern), options);
    re.optimize();
    return re;
}

QString replaceMatches(const QString& text, const QRegularExpression& pattern,
                       const std::function<QString(const QRegularExpressionMatch&)>& replacement) {
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    if (!it.hasNext()) return text;
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += replacement(m);
        last = m.capturedEnd(0);
    }
    out += QStringView(text).mid(last);
    return out;
}

QString redactLogMessage(const QString& message) {
    using namespace secret_patterns;
    QString text = message;
    // 1. A quoted value after a credential key: keep key, separator and quotes.
    text = replaceMatches(text, quotedCredential(), [](const QRegularExpressionMatch& m) {
        const QString quote = m.captured(2).left(1);
        return m.captured(1) + quote + kRedacted + quote;
    });
    text = replaceMatches(text, sourceCredentialPattern(), keepFirstGroup);
    text = replaceMatches(text, userinfo(), [](const QRegularExpressionMatch& m) {
        return m.captured(1) + kRedacted + QLatin1Char('@');
    });
    text = replaceMatches(text, credentialParam(), keepFirstGroup);
    text = replaceMatches(text, authorization(), keepFirstGroup);
    text = replaceMatches(text, unquotedToken(), keepFirstGroup);
    text = replaceMatches(text, bearerPattern(), keepFirstGroup);
    text = replaceMatches(text, jwtPattern(), [](const auto&) { return kRedacted; });
    text = replaceMatches(text, passwordPattern(), [](const auto&) { return QStringLiteral("password: [REDACTED]"); });
    text = replaceMatches(text, secretPattern(), [](const auto&) { return QStringLiteral("secret: [REDACTED]"); });
    text = replaceMatches(text, apiKeyPattern(), [](const auto&) { return QStringLiteral("api_key: [REDACTED]"); });

    // Secrets without a known key name in front of them.
    text = redactOtherCredentialForms(text);
    // User info that step 3 redacted starts with a bracket and is not matched again.
    text = replaceMatches(text, userOnlyInfo(), [](const QRegularExpressionMatch& m) {
        return m.captured(1) + kRedacted + QLatin1Char('@');
    });
    text = replaceMatches(text, tokenFamilyParam(), keepFirstGroup);
    text = replaceMatches(text, recoveryKeyLike(), [](const auto&) { return kRedacted; });
    text = replaceMatches(text, longToken(), [](const QRegularExpressionMatch& m) {
        return looksLikeOpaqueToken(m.captured(0)) ? kRedacted : m.captured(0);
    });
    return text;
}

QString redactOtherCredentialForms(const QString& text) {
    QString out = replaceMatches(text, cookieHeader(), keepFirstGroup);
    out = replaceMatches(out, digestResponse(), keepFirstGroup);
    out = replaceMatches(out, keyHeader(), keepFirstGroup);
    return redactEncodedParams(out);
}

}  // namespace tavro
