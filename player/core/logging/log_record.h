#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace tavro {

enum class LogLevel { debug, info, warn, error };
enum class LogSource { appcode, libcode };

QString toName(LogLevel level);
QString toName(LogSource source);

// The level whose wire name equals `value`; none for any other value,
// including values that are not text.
std::optional<LogLevel> logLevelFromWire(const nlohmann::ordered_json& value);

// Maximum stored message length in UTF-16 code units, before the marker.
inline constexpr int kLogMessageLimit = 8192;
inline constexpr const char* kTruncatedMarker = "...[truncated]";

struct LogRecord {
    // Microseconds since the Unix epoch, UTC.
    std::int64_t timeMicros = 0;
    LogLevel level = LogLevel::info;
    QString tag;
    QString msg;
    QString sid;
    LogSource source = LogSource::appcode;

    bool operator==(const LogRecord&) const = default;

    std::int64_t timeMillis() const;
    nlohmann::ordered_json toJson() const;
    // Compact JSON followed by "\n", UTF-8.
    QByteArray toNdjsonLine() const;

    // Cuts a text longer than 8192 code units to its first 8192 and appends
    // "...[truncated]". Never splits a surrogate pair: a cut that would fall
    // between the halves of one keeps the text one unit shorter.
    static QString truncate(const QString& text);
};

// Cuts `text` to at most `limit` UTF-16 code units without splitting a
// surrogate pair.
QString cutUtf16(const QString& text, int limit);

struct TagSplit {
    QString tag;
    QString message;
    bool operator==(const TagSplit&) const = default;
};

// Splits "[Tag] message" into its tag and message; lines without a valid
// leading tag get the tag "app" and keep the whole line.
TagSplit splitTag(const QString& line);

}  // namespace tavro
