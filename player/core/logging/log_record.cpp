#include "player/core/logging/log_record.h"


namespace tavro {

QString toName(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return QStringLiteral("debug");
        case LogLevel::info: return QStringLiteral("info");
        case LogLevel::warn: return QStringLiteral("warn");
        case LogLevel::error: return QStringLiteral("error");
    }
    return QStringLiteral("info");
}

QString toName(LogSource source) {
    return source == LogSource::libcode ? QStringLiteral("libcode") : QStringLiteral("appcode");
}

std::optional<LogLevel> logLevelFromWire(const nlohmann::ordered_json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& name = value.get_ref<const std::string&>();
    if (name == "debug") return LogLevel::debug;
    if (name == "info") return LogLevel::info;
    if (name == "warn") return LogLevel::warn;
    if (name == "error") return LogLevel::error;
    return std::nullopt;
}

std::int64_t LogRecord::timeMillis() const {
    // Floor division, also for times before the epoch (and without negating
    // the smallest value, which has no positive counterpart).
    return timeMicros / 1000 - (timeMicros % 1000 < 0 ? 1 : 0);
}

nlohmann::ordered_json LogRecord::toJson() const {
    nlohmann::ordered_json json;
    json["t"] = timeMillis();
    json["l"] = toName(level).toStdString();
    json["tag"] = tag.toStdString();
    json["msg"] = msg.toStdString();
    json["sid"] = sid.toStdString();
    json["src"] = toName(source).toStdString();
    return json;
}

QByteArray LogRecord::toNdjsonLine() const {
    // Lone surrogates in a QString become U+FFFD in toStdString, so the dump
    // is always valid UTF-8; replace keeps invalid input from throwing.
    std::string text = toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    text.push_back('\n');
    return QByteArray::fromStdString(text);
}

QString cutUtf16(const QString& text, int limit) {
    if (text.size() <= limit) return text;
    int end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate()) --end;
    return text.left(end);
}

QString LogRecord::truncate(const QString& text) {
    if (text.size() <= kLogMessageLimit) return text;
    return cutUtf16(text, kLogMessageLimit) + QLatin1String(kTruncatedMarker);
}

TagSplit splitTag(const QString& line) {
    // "[", then 1 to 64 characters other than brackets and ASCII blanks, "]"
    // and at most one space.
    const auto blank = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    const TagSplit none{QStringLiteral("app"), line};
    if (!line.startsWith(QLatin1Char('['))) return none;
    qsizetype end = 1;
    int characters = 0;
    while (end < line.size() && line.at(end) != u']') {
        const QChar c = line.at(end);
        if (c == u'[' || blank(c) || ++characters > 64) return none;
        end += c.isHighSurrogate() && end + 1 < line.size() && line.at(end + 1).isLowSurrogate() ? 2 : 1;
    }
    if (characters == 0 || end >= line.size()) return none;
    qsizetype rest = end + 1;
    if (rest < line.size() && line.at(rest) == u' ') ++rest;
    return {line.mid(1, end - 1), line.mid(rest)};
}

}  // namespace tavro
