#pragma once

// The library's logging: records with a level, a target (the module that
// logged) and a message. Nothing is written until init_app installs the
// subscriber; then every record that passes the global filter goes to standard
// output, and those that also pass the forwarding filter are offered to the
// forwarding layer, which hands them to App as "log:" events.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro_p2p::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// One list of directives: a bare level is the default, "target=level" sets the
// level of a target and of everything below it ("target::...").
class Filter {
public:
    // nullopt when the text does not parse.
    static std::optional<Filter> parse(std::string_view directives);
    bool enabled(Level level, std::string_view target) const;

private:
    struct Directive {
        std::string target;  // empty: the default
        int level;           // minimum Level, or 5 for off
    };
    std::vector<Directive> directives_;
};

// The global filter's default and the fixed forwarding filter.
inline constexpr std::string_view kDefaultGlobalFilter = "info,tavro_p2p_core=debug,peer_endpoint=info,ngtcp2=warn,gnutls=warn";
inline constexpr std::string_view kForwardingFilter = "info,peer_endpoint=info,ngtcp2=warn,gnutls=warn";
// The environment variable that overrides the global filter.
inline constexpr const char* kFilterVariable = "SPDLOG_LEVEL";

using Forwarder = std::function<void(Level level, const std::string& target, const std::string& message)>;

// A further sink with a filter of its own (the peer core's trace file): it
// sees every record its filter passes, whatever the global filter says.
struct Sink {
    std::function<bool(Level level, std::string_view target)> enabled;
    std::function<void(Level level, std::string_view target, std::string_view message)> write;
};

// Installs the process-wide subscriber once, with `extra` when given; later
// calls change nothing and return false.
bool install_subscriber(std::shared_ptr<Sink> extra = nullptr);

// Sets the forwarding layer (the peer core's); records offered to it must not
// make it wait.
void set_forwarder(Forwarder forwarder);

void write(Level level, std::string_view target, std::string_view message);
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }

// "log:" followed by {"l":...,"msg":...,"target":...} as compact JSON.
std::string format_log_event(Level level, std::string_view target, std::string_view message);

}  // namespace tavro_p2p::log
