#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavro {

// How an error was caught.
enum class CrashCapture { frameworkError, platformDispatcher, zone, startup };
QString toWire(CrashCapture capture);

struct CrashAppContext {
    QString version;
    QString buildNumber;
    QString platform;
    QString osVersion;
    QString environment;
    bool operator==(const CrashAppContext&) const = default;
};

struct CrashFrame {
    QString function;  // "<unknown>" when the frame names none
    QString file;      // App's own code begins with "package:player/"
    int line = 0;
    bool operator==(const CrashFrame&) const = default;
    nlohmann::ordered_json toJson() const;
};

struct CrashReport {
    QString errorType;
    QString errorMessage;
    std::vector<CrashFrame> frames;
    CrashCapture capture = CrashCapture::zone;
    CrashAppContext context;
    std::int64_t occurredAtMicros = 0;  // UTC
    bool manual = false;

    static CrashReport fromError(QString errorType, QString errorMessage, const std::optional<QString>& stackTrace,
                                 CrashCapture capture, CrashAppContext context, bool manual,
                                 std::int64_t occurredAtMicros);
    nlohmann::ordered_json toJson() const;
};

// Where App's own frames come from.
inline constexpr const char* kAppFramePrefix = "package:player/";

// Frames of a stack trace in the text form of `captureStackTrace` (one frame a
// line: "#<n> <function> (<file>:<line>)"). Frames without a line number are
// skipped; frames above the first of App's own code are dropped; at most 64.
std::vector<CrashFrame> parseCrashFrames(const std::optional<QString>& stackTrace);

// "2026-12-16T03:52:44.123Z", with three more digits when the microseconds
// are not zero.
QString crashTimestamp(std::int64_t micros);

QString crashDedupKey(const nlohmann::ordered_json& report);

// The relay's own domain: hosts in it stay readable in crash reports.
void setCrashServiceDomain(const QString& domain);
QString crashServiceDomain();

nlohmann::ordered_json sanitizeReport(const nlohmann::ordered_json& report);
QString sanitizeString(const QString& text);
QString redactHomeDirectories(const QString& text);

}  // namespace tavro
