/*
 * Pins the output of parsing, report building, sanitising and duplicate detection, mostly by
 * comparing whole strings, so a change of wording or key order shows up here. Reports are built
 * with fromError and toJson, as the reporter does, and then handed to the sanitiser or the key
 * function. One test sets the process-wide service domain and empties it again at its end.
 */
#include "player/core/crash_reporting/crash_report.h"
#include "player/core/crash_reporting/stack_trace.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

const CrashAppContext kContext{"1.4.0", "140", "linux", "Linux 6.1", "prod"};

TEST(CrashReport, JsonKeyOrderAndMarkers) {
    // Frames 0 and 3 have no line number and are skipped; frame 1 parses but stands above the
    // first App frame and is dropped. That leaves 2 and 4, and frame 2 is repeated in the
    // metadata.
    const QString trace = QStringLiteral(
        "#0 __cxa_throw (libstdc++.so.6)\n"
        "#1 QObject::event (qobject.cpp:900)\n"
        "#2 tavro::Player::open() (package:player/core/player/player.cpp:42)\n"
        "#3 <unknown>\n"
        "#4 main (package:player/runner/main.cpp:10)\n");
    const CrashReport report = CrashReport::fromError("std::runtime_error", "boom", trace, CrashCapture::zone, kContext,
                                                      false, 1'765'856'000'123'456);
    const auto json = report.toJson();
    // Compared as text and not as JSON objects, so that the order of keys is checked as well.
    EXPECT_EQ(json.dump(),
              R"j({"source":"player","error_type":"std::runtime_error","error_message":"boom","stacktrace":[)j"
              R"j({"function":"tavro::Player::open()","file":"package:player/core/player/player.cpp","line":42},)j"
              R"j({"function":"main","file":"package:player/runner/main.cpp","line":10}],)j"
              R"j("version":"1.4.0","environment":"prod","occurred_at":"2025-12-16T03:33:20.123456Z",)j"
              R"j("metadata":{"capture":"zone","manual":false,"platform":"linux","os_version":"Linux 6.1",)j"
              R"j("build_number":"140","function":"tavro::Player::open()","file":"package:player/core/player/player.cpp","line":42}})j");
}

TEST(CrashReport, FramesAndTimestamps) {
    EXPECT_TRUE(parseCrashFrames(std::nullopt).empty());
    // Without App's frames, all frames with lines stay, at most 64.
    QString trace;
    // arg replaces each %1 in the string, so frame 5 reads "#5 f5 (lib.cpp:5)".
    for (int i = 0; i < 80; ++i) trace += QStringLiteral("#%1 f%1 (lib.cpp:%1)\n").arg(i);
    const auto frames = parseCrashFrames(trace);
    ASSERT_EQ(frames.size(), 64u);
    EXPECT_EQ(frames.front(), (CrashFrame{"f0", "lib.cpp", 0}));
    EXPECT_EQ(parseCrashFrames(QStringLiteral("#0 (package:player/a.cpp:3)")).front().function, "<unknown>");

    EXPECT_EQ(crashTimestamp(1'765'856'000'123'000), "2025-12-16T03:33:20.123Z");
    // A remainder of 1 microsecond is padded to 001; the check before has a remainder of zero and
    // stops at milliseconds.
    EXPECT_EQ(crashTimestamp(1'765'856'000'000'001), "2025-12-16T03:33:20.000001Z");
}

TEST(CrashReport, CapturedStackHasAppFramesAsPackagePaths) {
    // Relative and absolute source paths must give the same package path, since the parser finds
    // App's frames by that prefix. A path outside App's tree is left alone.
    EXPECT_EQ(stackFramePath("player/core/x.cpp"), "package:player/core/x.cpp");
    EXPECT_EQ(stackFramePath("/src/tavro/player/core/x.cpp"), "package:player/core/x.cpp");
    EXPECT_EQ(stackFramePath("/usr/include/c++/12/bits/x.h"), "/usr/include/c++/12/bits/x.h");
    const QString trace = captureStackTrace();
    EXPECT_TRUE(trace.startsWith("#0 ")) << trace.toStdString();
    // This is the name of the test itself, found through its symbol, so renaming the test means
    // changing the string.
    EXPECT_TRUE(trace.contains("CapturedStackHasAppFramesAsPackagePaths")) << trace.toStdString();
}

TEST(CrashSanitiser, StringsTable) {
    // The domain is global to the process. The loop uses EXPECT, which carries on after a
    // mismatch, so the reset at the end is still reached and later tests do not inherit this
    // value.
    setCrashServiceDomain(QStringLiteral("relay.tavro.example"));
    // In the row with the long scheme the pattern takes at most 32 scheme characters, so the match
    // starts at the ninth of the 40 letters; the eight before it lie outside the match and stay.
    struct Row {
        const char* name;
        QString input, expected;
    } rows[] = {
        {"url with everything", "GET https://bob:pw@media.example.org:8096/Items/1?api_key=x#frag end",
         "GET https://[REDACTED]:[REDACTED]@[HOST]:8096/Items/1?[REDACTED] end"},
        {"loopback stays", "http://127.0.0.1:9000/a http://localhost/b http://[::1]:80/c",
         "http://127.0.0.1:9000/a http://localhost/b http://[::1]:80/c"},
        {"service domain stays", "https://api.relay.tavro.example/crashes/report", "https://api.relay.tavro.example/crashes/report"},
        {"foreign ipv6", "http://[fe80::1]:8080/x", "http://[HOST]:8080/x"},
        {"non-numeric port", "http://host:abc/x", "http://[HOST]/x"},
        {"socket address", "Connection refused, address = 192.168.1.20, port = 8096",
         "Connection refused, address = [HOST], port = 8096"},
        {"host lookup", "Failed host lookup: 'nas.local'", "Failed host lookup: '[HOST]'"},
        {"qt host not found", "Host nas.local not found", "Host [HOST] not found"},
        {"curl resolver", "Could not resolve host nas.local", "Could not resolve host [HOST]"},
        {"hex run", "id 0123456789abcdef0123456789abcdef", "id [REDACTED]"},
        {"letters only run", "x " + QString(40, 'q'), "x " + QString(40, 'q')},
        {"scheme in a long run", QString(40, 'a') + "://nas.local/x", QString(40, 'a') + "://[HOST]/x"},
        {"home dirs", "/home/ana/x /Users/bo/y C:\\Users\\cid\\z c:/USERS/dee/w",
         "/home/[USER]/x /Users/[USER]/y C:\\Users\\[USER]\\z c:/USERS/[USER]/w"},
        {"bearer", "Bearer abc", "Bearer [REDACTED]"},
        {"password", "password=hunter2", "password: [REDACTED]"},
    };
    for (const Row& row : rows) EXPECT_EQ(sanitizeString(row.input), row.expected) << row.name;
    setCrashServiceDomain({});
}

TEST(CrashSanitiser, ReportFieldsAndLimits) {
    // The message is letters only, so the long-token rule leaves its 5000 characters alone and
    // just the limit acts on it. The trace has no App frame, which keeps the /home path in both
    // places where the file appears.
    CrashReport report = CrashReport::fromError("E", QString(5000, 'm'), QStringLiteral("#0 f (/home/ana/src/a.cpp:3)"),
                                                CrashCapture::frameworkError, kContext, true, 0);
    auto json = report.toJson();
    // session_id and Auth_mode are hidden because of their names, whatever they hold; note goes
    // through the string rules; count is not a string and passes unchanged.
    json["metadata"]["session_id"] = "abc";
    json["metadata"]["Auth_mode"] = "x";
    json["metadata"]["note"] = "see http://nas.local/x";
    json["metadata"]["count"] = 3;
    const auto clean = sanitizeReport(json);
    EXPECT_EQ(clean["error_message"].get<std::string>(), std::string(4096, 'm') + "...[truncated]");
    EXPECT_EQ(clean["stacktrace"][0]["file"], "/home/[USER]/src/a.cpp");
    EXPECT_EQ(clean["metadata"]["file"], "/home/[USER]/src/a.cpp");
    EXPECT_EQ(clean["metadata"]["function"], "f");
    EXPECT_EQ(clean["metadata"]["session_id"], "[REDACTED]");
    EXPECT_EQ(clean["metadata"]["Auth_mode"], "[REDACTED]");
    EXPECT_EQ(clean["metadata"]["note"], "see http://[HOST]/x");
    EXPECT_EQ(clean["metadata"]["count"], 3);
    EXPECT_EQ(json["error_message"].get<std::string>().size(), 5000u);  // the input is untouched
}

TEST(CrashSanitiser, DuplicateKeys) {
    // Same type, file and line, but different messages and functions: neither takes part in the
    // key once there is a frame.
    auto a = CrashReport::fromError("E", "one", QStringLiteral("#0 f (package:player/a.cpp:3)"), CrashCapture::zone,
                                    kContext, false, 0).toJson();
    auto b = CrashReport::fromError("E", "two", QStringLiteral("#0 g (package:player/a.cpp:3)"), CrashCapture::zone,
                                    kContext, false, 0).toJson();
    EXPECT_EQ(crashDedupKey(a), "E|package:player/a.cpp|3");
    EXPECT_EQ(crashDedupKey(a), crashDedupKey(b));
    // Without a trace the key falls back to the message, here cut from 300 characters to 200.
    auto c = CrashReport::fromError("E", QString(300, 'x'), std::nullopt, CrashCapture::zone, kContext, false, 0).toJson();
    EXPECT_EQ(crashDedupKey(c), "E|" + QString(200, 'x'));
}

}  // namespace
}  // namespace tavro
