/*
 * Turns a caught error into the JSON body of a crash report. The trace text is parsed into frames,
 * the report is laid out as ordered JSON, and a copy of that JSON goes through patterns that mask
 * credentials, hosts and home directory names. The key for duplicates is read from JSON and not
 * from the struct, so it can be taken after masking. The one piece of shared state is the service
 * domain, kept behind a mutex; it has to be set before a string is sanitised for its hosts to stay
 * readable.
 */
#include "player/core/crash_reporting/crash_report.h"

#include "player/core/logging/log_record.h"
#include "player/core/logging/log_redaction.h"

#include <QDateTime>
#include <QMutex>

namespace tavro {

namespace {

constexpr int kMaxFrames = 64;
constexpr int kMessageLimit = 4096;
constexpr int kDedupMessageLimit = 200;
const QString kRedacted = QStringLiteral("[REDACTED]");


std::string str(const QString& text) { return text.toStdString(); }

// Function-local statics are built on first use, so the domain can be set or read while other
// globals are still being initialised. The mutex is not recursive: code holding it must not call
// the public getter or setter.
QMutex& domainMutex() {
    static QMutex mutex;
    return mutex;
}
QString& domainSlot() {
    static QString domain;
    return domain;
}


// Compares without regard to case but returns the host as it was written. A host that is not
// recognised, an empty one included, becomes the marker.
QString redactHost(const QString& host) {
    const QString lower = host.toLower();
    const QString domain = crashServiceDomain().toLower();
    // The dot in front of the suffix stops look-alikes: with relay.tavro.example set,
    // api.relay.tavro.example stays, while myrelay.tavro.example becomes [HOST]. With no domain
    // set the check is skipped, as otherwise a host ending in a dot would pass.
    if (!domain.isEmpty() && (lower == domain || lower.endsWith(QLatin1Char('.') + domain))) return host;
    // The bracketed form comes from URLs, where the host group keeps its brackets; the bare one
    // comes from plain text such as an address field.
    if (lower == QLatin1String("localhost") || lower == QLatin1String("127.0.0.1") || lower == QLatin1String("::1") ||
        lower == QLatin1String("[::1]"))
        return host;
    return QStringLiteral("[HOST]");
}

QString rewriteUrl(const RedactionMatch& m) {
    static const RedactionPattern hostAndPort(R"re(^(\[[^\]]*\]|[^:]*)(:\d+)?$)re");
    QString authority = m.captured(2);
    QString marker;
    // The last @ ends the user info, so a password that itself holds an @ is removed whole.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        authority = authority.mid(at + 1);
        marker = QStringLiteral("[REDACTED]:[REDACTED]@");
    }
    QString hostPart;
    const RedactionMatch hp = hostAndPort.match(authority);
    // An authority that does not split into a host and a numeric port, such as host:abc, is
    // replaced whole, port part included.
    if (!hp.hasMatch()) hostPart = QStringLiteral("[HOST]");
    else hostPart = redactHost(hp.captured(1)) + hp.captured(2);
    QString out = m.captured(1) + QStringLiteral("://") + marker + hostPart + m.captured(3);
    if (m.capturedStart(4) >= 0) out += QStringLiteral("?[REDACTED]");
    return out;
}

// Matches by substring, so it errs towards hiding: session_id is caught through session, Auth_mode
// through auth after lowering, and a harmless name such as keyboard through key.
bool isSensitiveKey(const std::string& key) {
    const QString lower = QString::fromStdString(key).toLower();
    static const char* const parts[] = {"password", "secret", "api_key", "apikey", "token", "auth", "bearer",
                                        "credentials", "private_key", "private", "key", "jwt", "session", "cookie"};
    for (const char* part : parts)
        if (lower.contains(QLatin1String(part))) return true;
    return false;
}

}  // namespace

QString toWire(CrashCapture capture) {
    // There is no default case, so a compiler that checks enum switches can point out a new
    // enumerator without a wire name. The last return covers a value outside the enum.
    switch (capture) {
        case CrashCapture::frameworkError: return QStringLiteral("framework_error");
        case CrashCapture::platformDispatcher: return QStringLiteral("platform_dispatcher");
        case CrashCapture::zone: return QStringLiteral("zone");
        case CrashCapture::startup: return QStringLiteral("startup");
    }
    return QStringLiteral("zone");
}

nlohmann::ordered_json CrashFrame::toJson() const {
    nlohmann::ordered_json json;
    json["function"] = str(function);
    json["file"] = str(file);
    json["line"] = line;
    return json;
}

std::vector<CrashFrame> parseCrashFrames(const std::optional<QString>& stackTrace) {
    std::vector<CrashFrame> frames;
    if (!stackTrace) return frames;
    // "#3 tavro::Foo::bar() (package:player/core/foo.cpp:42)"; the function may be missing.
    static const RedactionPattern frameLine(R"re(^#\d+\s+(?:(.*?)\s+)?\((.*):(\d+)\)\s*$)re");
    const QStringList lines = stackTrace->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const RedactionMatch m = frameLine.match(line.trimmed());
        if (!m.hasMatch()) continue;
        bool ok = false;
        const int number = m.captured(3).toInt(&ok);
        // Digits too large for an int fail the conversion, and the frame is dropped rather than
        // given a wrong line.
        if (!ok) continue;
        QString function = m.captured(1).trimmed();
        if (function.isEmpty()) function = QStringLiteral("<unknown>");
        frames.push_back({function, m.captured(2), number});
    }
    // The erase shifts the elements, so the loop must stop right after it. If no frame has the
    // prefix, nothing is erased and a trace of library frames alone is kept.
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].file.startsWith(QLatin1String(kAppFramePrefix))) {
            frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    // Cut only after the leading frames are gone: with 70 library frames above the first App
    // frame, cutting first would lose App's frames altogether.
    if (frames.size() > static_cast<size_t>(kMaxFrames)) frames.resize(kMaxFrames);
    return frames;
}

CrashReport CrashReport::fromError(QString errorType, QString errorMessage, const std::optional<QString>& stackTrace,
                                   CrashCapture capture, CrashAppContext context, bool manual,
                                   std::int64_t occurredAtMicros) {
    // Positional initialisation follows the field order of the struct, where occurredAtMicros
    // comes before manual, the reverse of the parameters.
    return CrashReport{std::move(errorType), std::move(errorMessage), parseCrashFrames(stackTrace), capture,
                       std::move(context),   occurredAtMicros,        manual};
}

QString crashTimestamp(std::int64_t micros) {
    std::int64_t millis = micros / 1000;
    std::int64_t rest = micros % 1000;
    // Division rounds towards zero, so times before 1970 can leave a negative remainder. For -1500
    // the quotient is -1 and the remainder -500; borrowing a millisecond gives -2 and 500, which
    // still add up to -1500.
    if (rest < 0) {
        rest += 1000;
        millis -= 1;
    }
    QString text = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padding to three digits keeps the fraction right: a rest of 1 after .000 gives .000001,
    // where an unpadded 1 would read as .0001.
    if (rest != 0) text += QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

// ordered_json keeps insertion order, so the order of these assignments is the order of keys in
// the text, which a test compares exactly.
nlohmann::ordered_json CrashReport::toJson() const {
    nlohmann::ordered_json json;
    json["source"] = "player";
    json["error_type"] = str(errorType);
    json["error_message"] = str(errorMessage);
    // Set to an array first, so a report without frames carries [] and not a missing key.
    json["stacktrace"] = nlohmann::ordered_json::array();
    for (const CrashFrame& frame : frames) json["stacktrace"].push_back(frame.toJson());
    json["version"] = str(context.version);
    json["environment"] = str(context.environment);
    json["occurred_at"] = str(crashTimestamp(occurredAtMicros));
    nlohmann::ordered_json metadata;
    metadata["capture"] = str(toWire(capture));
    metadata["manual"] = manual;
    metadata["platform"] = str(context.platform);
    metadata["os_version"] = str(context.osVersion);
    metadata["build_number"] = str(context.buildNumber);
    // Repeats the top frame, which is App's own when the trace has one. Without frames the three
    // keys are absent.
    if (!frames.empty()) {
        metadata["function"] = str(frames.front().function);
        metadata["file"] = str(frames.front().file);
        metadata["line"] = frames.front().line;
    }
    json["metadata"] = metadata;
    return json;
}

QString crashDedupKey(const nlohmann::ordered_json& report) {
    auto text = [](const nlohmann::ordered_json& value) -> QString {
        if (value.is_string()) return QString::fromStdString(value.get<std::string>());
        if (value.is_null()) return QStringLiteral("null");
        return QString::fromStdString(value.dump());
    };
    // Keys are checked before use, as operator[] on a const JSON object needs the key to exist.
    const QString type = report.contains("error_type") ? text(report["error_type"]) : QStringLiteral("null");
    const auto stack = report.find("stacktrace");
    if (stack != report.end() && stack->is_array() && !stack->empty() && stack->front().is_object()) {
        const auto& first = stack->front();
        return type + QLatin1Char('|') + (first.contains("file") ? text(first["file"]) : QStringLiteral("null")) +
               QLatin1Char('|') + (first.contains("line") ? text(first["line"]) : QStringLiteral("null"));
    }
    QString message;
    if (const auto it = report.find("error_message"); it != report.end() && it->is_string())
        message = cutUtf16(QString::fromStdString(it->get<std::string>()), kDedupMessageLimit);
    return type + QLatin1Char('|') + message;
}

void setCrashServiceDomain(const QString& domain) {
    QMutexLocker lock(&domainMutex());
    domainSlot() = domain;
}

QString crashServiceDomain() {
    QMutexLocker lock(&domainMutex());
    // The copy is made while the lock is still held, so a set on another thread cannot change the
    // string halfway through.
    return domainSlot();
}

// Running it again changes nothing, since [USER] matches the patterns and is replaced by itself.
// That matters for c:/Users/bo, which the mac pattern rewrites first and the windows one then
// matches again.
QString redactHomeDirectories(const QString& text) {
    static const RedactionPattern unix(R"re(/home/[^/\s]+)re");
    static const RedactionPattern mac(R"re(/Users/[^/\s]+)re");
    static const RedactionPattern windows(R"re(([A-Za-z]:)([\\/])(users)([\\/])[^\\/:\s]+)re", RedactionPattern::Case::insensitive);
    QString out = replaceMatches(text, unix, [](const auto&) { return QStringLiteral("/home/[USER]"); });
    out = replaceMatches(out, mac, [](const auto&) { return QStringLiteral("/Users/[USER]"); });
    // Drive, separators and the spelling of users are put back as found, so c:/USERS/dee/w gives
    // c:/USERS/[USER]/w.
    return replaceMatches(out, windows, [](const RedactionMatch& m) {
        return m.captured(1) + m.captured(2) + m.captured(3) + m.captured(4) + QStringLiteral("[USER]");
    });
}

// Applies the rules one after another, each to the result of the last, so a later pattern has to
// cope with markers already put in. A host pattern that meets [HOST] gives [HOST] again.
QString sanitizeString(const QString& input) {
    using namespace secret_patterns;
    // The scheme is bounded, so a long run of letters with no "://" costs each
    // start a few steps, not the rest of the run (a scheme's letters further
    // back are kept as they stand either way).
    static const RedactionPattern url(R"re(([a-zA-Z][a-zA-Z0-9+.\-]{0,31})://([^\s/?#<>"']+)([^\s?#<>"']*)(\?[^\s#<>"']*)?(#[^\s<>"']*)?)re");
    static const RedactionPattern hostLookup(R"re(Failed host lookup: '([^']*)')re");
    // Qt's and the C library's wording of the same failure.
    static const RedactionPattern qtHostNotFound(R"re(Host (\S+) not found)re");
    static const RedactionPattern resolverFailure(R"re((Could not resolve host|Temporary failure in name resolution for|Name or service not known:) (\S+))re");
    static const RedactionPattern socketAddress(R"re(address = ([^,\s)]+))re");
    static const RedactionPattern longToken(R"re([a-zA-Z0-9_-]{32,})re");
    static const RedactionPattern digit(R"re([0-9])re");

    QString text = redactHomeDirectories(input);
    text = replaceMatches(text, sourceCredentialPattern(), [](const RedactionMatch& m) {
        return m.captured(1) + kRedacted;
    });
    text = replaceMatches(text, url, rewriteUrl);
    text = replaceMatches(text, hostLookup, [](const RedactionMatch& m) {
        return QStringLiteral("Failed host lookup: '") + redactHost(m.captured(1)) + QLatin1Char('\'');
    });
    text = replaceMatches(text, qtHostNotFound, [](const RedactionMatch& m) {
        return QStringLiteral("Host ") + redactHost(m.captured(1)) + QStringLiteral(" not found");
    });
    text = replaceMatches(text, resolverFailure, [](const RedactionMatch& m) {
        return m.captured(1) + QLatin1Char(' ') + redactHost(m.captured(2));
    });
    text = replaceMatches(text, socketAddress, [](const RedactionMatch& m) {
        return QStringLiteral("address = ") + redactHost(m.captured(1));
    });
    text = replaceMatches(text, bearerPattern(), [](const RedactionMatch& m) {
        return m.captured(1) + kRedacted;
    });
    text = replaceMatches(text, jwtPattern(), [](const auto&) { return kRedacted; });
    // Length alone does not make a run a token: 32 hex characters with digits among them are
    // hidden, while 40 letters without a digit stay.
    text = replaceMatches(text, longToken, [](const RedactionMatch& m) {
        return digit.match(m.captured(0)).hasMatch() ? kRedacted : m.captured(0);
    });
    text = replaceMatches(text, passwordPattern(), [](const auto&) { return QStringLiteral("password: [REDACTED]"); });
    text = replaceMatches(text, secretPattern(), [](const auto&) { return QStringLiteral("secret: [REDACTED]"); });
    text = replaceMatches(text, apiKeyPattern(), [](const auto&) { return QStringLiteral("api_key: [REDACTED]"); });
    // Last, everything the log redactor knows: a report never carries a
    // secret that a log line would not.
    return redactLogMessage(text);
}

// Works on a copy and passes over fields that are absent or of another type, so it also accepts
// JSON that toJson did not build.
nlohmann::ordered_json sanitizeReport(const nlohmann::ordered_json& report) {
    nlohmann::ordered_json out = report;
    if (auto it = out.find("error_message"); it != out.end() && it->is_string()) {
        QString message = sanitizeString(QString::fromStdString(it->get<std::string>()));
        // Cut after sanitising, because a secret split by the limit might no longer fit its
        // pattern. The suffix comes on top, so a long message ends up at 4096 plus 14 units.
        if (message.size() > kMessageLimit) message = cutUtf16(message, kMessageLimit) + QStringLiteral("...[truncated]");
        *it = str(message);
    }
    if (auto it = out.find("stacktrace"); it != out.end() && it->is_array()) {
        for (auto& frame : *it) {
            if (!frame.is_object()) continue;
            if (auto file = frame.find("file"); file != frame.end() && file->is_string())
                *file = str(redactHomeDirectories(QString::fromStdString(file->get<std::string>())));
        }
    }
    auto metadata = out.find("metadata");
    if (metadata == out.end() || !metadata->is_object()) return out;
    for (auto& [key, value] : metadata->items()) {
        if (!value.is_string()) continue;
        const QString text = QString::fromStdString(value.get<std::string>());
        // The function name stays as it is and the file gets only the home directory rule, because
        // the long-token rule could blank a long symbol or path part that contains a digit.
        if (key == "function") continue;
        if (key == "file") value = str(redactHomeDirectories(text));
        else if (isSensitiveKey(key)) value = "[REDACTED]";
        else value = str(sanitizeString(text));
    }
    return out;
}

}  // namespace tavro
