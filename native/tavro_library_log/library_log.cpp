/*
 * Filters log records and hands those that pass to standard output, an optional extra sink and an
 * optional forwarder. install_subscriber builds the one process-wide subscriber and publishes it
 * through an atomic pointer, and write drops records until that has happened. The subscriber then
 * stays for the life of the process, while the forwarder can be replaced at any time under its
 * mutex. Formatting a record as a JSON event is a separate step that touches none of this state.
 */
#include "native/tavro_library_log/library_log.h"

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace tavro_p2p::log {

namespace {

// As a minimum this must lie above the number of every Level, or "off" would let records through.
constexpr int kOff = 5;

// Ignores case, and gives nullopt for an unknown word so that the caller can reject the whole
// filter.
std::optional<int> parse_level(std::string_view word) {
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "trace") return int(Level::Trace);
    if (lower == "debug") return int(Level::Debug);
    if (lower == "info") return int(Level::Info);
    if (lower == "warn" || lower == "warning") return int(Level::Warn);
    if (lower == "error") return int(Level::Error);
    if (lower == "off") return kOff;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool valid_target(std::string_view t) {
    if (t.empty()) return false;
    return std::all_of(t.begin(), t.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.'; });
}

// Filled in completely before it is published and not changed afterwards, which is why write can
// read it without a lock.
struct Subscriber {
    Filter global;
    Filter forwarding;
    std::shared_ptr<spdlog::logger> out;
    std::shared_ptr<Sink> extra;
};

std::atomic<Subscriber*> g_subscriber{nullptr};
// Never destroyed: runtime threads log while the process exits.
std::mutex& g_forwarder_mutex = *new std::mutex();
// Shared ownership lets a thread finish calling the forwarder it copied while another thread
// replaces it.
std::shared_ptr<Forwarder>& g_forwarder = *new std::shared_ptr<Forwarder>();

spdlog::level::level_enum spd_level(Level level) {
    switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    }
    return spdlog::level::info;
}

const char* level_word(Level level) {
    switch (level) {
    case Level::Error: return "error";
    case Level::Warn: return "warn";
    case Level::Info: return "info";
    case Level::Debug:
    // Trace has no word of its own in the event format and is reported as debug.
    case Level::Trace: return "debug";
    }
    return "info";
}

}  // namespace

// "info,net=debug" gives a default of info and a directive for `net`. Stray commas are skipped,
// but one bad item rejects the whole text, and so does text with no items at all.
std::optional<Filter> Filter::parse(std::string_view directives) {
    Filter filter;
    std::size_t start = 0;
    while (start <= directives.size()) {
        const std::size_t comma = directives.find(',', start);
        const std::string_view item =
            trim(directives.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // size() + 1 is what ends the loop: its `<=` still allows one pass at size(), for the
        // empty item after a trailing comma.
        start = comma == std::string_view::npos ? directives.size() + 1 : comma + 1;
        if (item.empty()) continue;
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            auto level = parse_level(item);
            if (!level) return std::nullopt;
            filter.directives_.push_back({std::string(), *level});
        } else {
            const std::string_view target = trim(item.substr(0, eq));
            auto level = parse_level(trim(item.substr(eq + 1)));
            if (!level || !valid_target(target)) return std::nullopt;
            filter.directives_.push_back({std::string(target), *level});
        }
    }
    if (filter.directives_.empty()) return std::nullopt;
    return filter;
}

bool Filter::enabled(Level level, std::string_view target) const {
    // The most specific directive wins: the longest target that is the record's
    // target or one of its parents; the default when none matches.
    int minimum = kOff;
    std::size_t best = 0;
    bool matched = false;
    for (const Directive& d : directives_) {
        if (d.target.empty()) {
            // A default counts only until a target has matched, so "net=warn,info" and
            // "info,net=warn" both give warn for `net`.
            if (!matched) minimum = d.level;
            continue;
        }
        // `net` covers `net` and `net::tcp` but not `network`, because the two characters after
        // the prefix must be "::".
        const bool covers = target == d.target ||
                            (target.size() > d.target.size() + 1 && target.substr(0, d.target.size()) == d.target &&
                             target.substr(d.target.size(), 2) == "::");
        // With `>=`, the later of two directives for the same target wins.
        if (covers && d.target.size() >= best) {
            best = d.target.size();
            minimum = d.level;
            matched = true;
        }
    }
    return int(level) >= minimum;
}

bool install_subscriber(std::shared_ptr<Sink> extra) {
    if (g_subscriber.load()) return false;
    auto subscriber = std::make_unique<Subscriber>();
    subscriber->extra = std::move(extra);
    std::optional<Filter> global;
    if (const char* env = std::getenv(kFilterVariable)) global = Filter::parse(env);
    // An unset or unparsable variable falls back to the default. The built-in filters are
    // dereferenced unchecked, so those constants must parse.
    subscriber->global = global ? *global : *Filter::parse(kDefaultGlobalFilter);
    subscriber->forwarding = *Filter::parse(kForwardingFilter);

    const char* no_color = std::getenv("NO_COLOR");
    const bool plain = no_color && *no_color;
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(plain ? spdlog::color_mode::never
                                                                            : spdlog::color_mode::always);
    subscriber->out = std::make_shared<spdlog::logger>("tavro_player_p2p", std::move(sink));
    // The filters have decided before a record gets here, so the logger itself lets everything
    // through.
    subscriber->out->set_level(spdlog::level::trace);
    subscriber->out->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %v", spdlog::pattern_time_type::utc);
    subscriber->out->flush_on(spdlog::level::trace);

    Subscriber* expected = nullptr;
    Subscriber* raw = subscriber.get();
    // Settles a race between two installers: the loser returns false and its unique_ptr frees what
    // it built. Ownership is released only after the exchange succeeds.
    if (!g_subscriber.compare_exchange_strong(expected, raw)) return false;
    subscriber.release();  // lives until the process ends
    return true;
}

void set_forwarder(Forwarder forwarder) {
    // An empty function is stored as null, which turns forwarding off.
    auto shared = forwarder ? std::make_shared<Forwarder>(std::move(forwarder)) : nullptr;
    std::lock_guard lock(g_forwarder_mutex);
    g_forwarder = std::move(shared);
}

void write(Level level, std::string_view target, std::string_view message) {
    Subscriber* subscriber = g_subscriber.load();
    if (!subscriber) return;
    // The extra sink is asked before the global filter, so it can take records that the filter
    // then drops.
    if (subscriber->extra && subscriber->extra->enabled(level, target)) subscriber->extra->write(level, target, message);
    if (!subscriber->global.enabled(level, target)) return;
    if (subscriber->forwarding.enabled(level, target)) {
        std::shared_ptr<Forwarder> forwarder;
        {
            std::lock_guard lock(g_forwarder_mutex);
            // Copied under the lock and called outside it, so a forwarder may itself call
            // set_forwarder without deadlock.
            forwarder = g_forwarder;
        }
        if (forwarder) (*forwarder)(level, std::string(target), std::string(message));
    }
    subscriber->out->log(spd_level(level), "{}: {}", target, message);
}

std::string format_log_event(Level level, std::string_view target, std::string_view message) {
    nlohmann::ordered_json record;
    record["l"] = level_word(level);
    record["msg"] = std::string(message);
    record["target"] = std::string(target);
    // Warn, "net" and "hi" give log:{"l":"warn","msg":"hi","target":"net"}. The replace handler
    // turns invalid UTF-8 into a substitute character where dump would otherwise throw.
    return "log:" + record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavro_p2p::log
