/*
 * Checks a text in order of size, encoding and nesting, and only then lets nlohmann's parser build
 * a value. Failures the parser reports by exception become an empty result with a reason in error.
 */
#include "native/tavro_text/json_text.h"

#include "native/tavro_text/json_limits.h"
#include "native/tavro_text/utf8.h"

namespace tavro_p2p {

std::optional<nlohmann::json> parse_json_text(std::string_view text, std::string& error,
                                              const nlohmann::json::parser_callback_t& callback) {
    if (text.size() > json_limits::kMaxBytes) {
        error = "JSON text is longer than " + std::to_string(json_limits::kMaxBytes) + " bytes";
        return std::nullopt;
    }
    if (!is_valid_utf8(text)) {
        error = "JSON text is not valid UTF-8";
        return std::nullopt;
    }
    // Has to come before the parse, as its purpose is to keep deep values from being built.
    if (auto deep = json_limits::first_too_deep(text)) {
        error = "JSON text nests deeper than " + std::to_string(json_limits::kMaxDepth) + " levels at byte " +
                std::to_string(*deep);
        return std::nullopt;
    }
    try {
        return nlohmann::json::parse(text, callback);
    } catch (const nlohmann::json::parse_error& e) {
        // nlohmann counts bytes from 1 and uses 0 for no position, so its byte 1 is reported as 0.
        error = "JSON text is not valid JSON at byte " + std::to_string(e.byte > 0 ? e.byte - 1 : 0);
    } catch (const nlohmann::json::out_of_range&) {
        // For example 1e999, which is well formed but does not fit a double.
        error = "JSON text holds a number out of range";
    } catch (const nlohmann::json::exception&) {
        error = "JSON text is not valid JSON";
    }
    return std::nullopt;
}

}  // namespace tavro_p2p
