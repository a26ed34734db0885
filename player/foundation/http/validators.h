#pragma once

// Validators of a file answer: a strong entity tag made from the file's size
// and modification time, its Last-Modified date, and the If-Range test a
// ranged request is held to. Written without Qt so that every file server of
// the app uses the same rules, the loopback SMB stream server included.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace tavro {

struct FileValidators {
    std::string etag;          // "\"<size hex>-<mtime ns hex>\"", strong
    std::string lastModified;  // IMF-fixdate
    // A date is a strong validator only when the file was last changed at
    // least a second before the answer: two changes within one second share
    // a date.
    bool dateIsStrong = false;
};

// The IMF-fixdate form of a time ("Sun, 06 Nov 1994 08:49:37 GMT").
inline std::string httpDateText(std::int64_t unixSeconds) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
                  kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The validators of a file of `size` bytes last changed at `mtimeNs`
// (nanoseconds since the epoch), answered at `nowSeconds`.
inline FileValidators fileValidators(std::uint64_t size, std::int64_t mtimeNs, std::int64_t nowSeconds) {
    char tag[48];
    std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(mtimeNs));
    std::int64_t seconds = mtimeNs / 1'000'000'000;
    if (mtimeNs % 1'000'000'000 < 0) --seconds;
    return FileValidators{tag, httpDateText(seconds), seconds < nowSeconds};
}

// Whether an If-Range value lets a Range through: an entity tag must equal
// ours by strong comparison (a weak tag never does), a date must be our
// Last-Modified exactly and strong. Anything else means the client holds
// another version: it gets the whole file.
inline bool ifRangeHolds(std::string_view value, const FileValidators& validators) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty()) return false;
    if (value.front() == '"') return value.size() >= 2 && value.back() == '"' && value == validators.etag;
    if (value.starts_with("W/")) return false;
    return validators.dateIsStrong && value == validators.lastModified;
}

}  // namespace tavro
