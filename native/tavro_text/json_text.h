#pragma once

// The native library's one JSON reader for text from peers: strict UTF-8,
// the shared nesting and size limits, numbers in range, one value spanning
// the whole text.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tavro_p2p {

// The value, or none with `error` set to a reason that never quotes the text.
// `callback`, when given, sees the parser's events as nlohmann's own does.
std::optional<nlohmann::json> parse_json_text(std::string_view text, std::string& error,
                                              const nlohmann::json::parser_callback_t& callback = nullptr);

}  // namespace tavro_p2p
