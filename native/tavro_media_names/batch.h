#pragma once

// Runs the parser over many paths and builds the key that groups the paths
// of one film or one show.
#include "native/tavro_media_names/parser.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro_p2p::media_names {

struct NamedParse {
    std::string path;
    Parsed parsed;
    std::string group_key;
};

// "tv:" for an episode, the title's identity key, "|", the year if any.
std::string group_key(const Parsed& parsed);

// Names without a result are left out; the input order is kept. A name the
// pattern engine gave up on is left out too, and reported to `on_engine_error`.
using EngineErrorReport = std::function<void(const std::string& name, const std::string& error)>;
std::vector<NamedParse> parse_batch(std::string_view base, const std::vector<std::string>& names,
                                    ParseMode mode, const EngineErrorReport& on_engine_error = {});

}  // namespace tavro_p2p::media_names
