/*
 * Runs the parser over a list of paths, keeps those that yield a result in input order, and gives
 * each a grouping key made from the parsed fields.
 */
#include "native/tavro_media_names/batch.h"

#include "native/tavro_media_names/names.h"
#include "native/tavro_media_names/pattern.h"

namespace tavro_p2p::media_names {

std::string group_key(const Parsed& parsed) {
    std::string key = parsed.episode ? "tv:" : "";
    key += identity_key(parsed.title);
    // The separator stays without a year: "Show Name" gives "tv:showname|" for an episode.
    key += '|';
    if (parsed.year) key += std::to_string(*parsed.year);
    return key;
}

std::vector<NamedParse> parse_batch(std::string_view base, const std::vector<std::string>& names,
                                    ParseMode mode, const EngineErrorReport& on_engine_error) {
    std::vector<NamedParse> out;
    out.reserve(names.size());
    for (const std::string& name : names) {
        try {
            auto parsed = parser::parse(name, base, mode);
            if (!parsed) continue;
            // Built before the move on the next line, which takes the title away.
            std::string key = group_key(*parsed);
            out.push_back(NamedParse{name, std::move(*parsed), std::move(key)});
        } catch (const PatternEngineError& error) {
            if (on_engine_error) on_engine_error(name, error.what());
        }
    }
    return out;
}

}  // namespace tavro_p2p::media_names
