// The release-name operations of the bridge: parsing a batch of paths and
// choosing the best metadata candidate. Both are pure and cannot fail.
#include "player/corelib/tavro_player_p2p/generated/bridge_operations.h"
#include "native/tavro_media_names/batch.h"
#include "native/tavro_media_names/pattern.h"
#include "native/tavro_media_names/score.h"
#include "native/tavro_library_log/library_log.h"

namespace tavro_p2p::bridge {

namespace names = tavro_p2p::media_names;

// Hands the whole batch to parse_batch and copies each result into a bridge record, moving the
// strings out since the parsed batch is not used again.
std::vector<BridgeParsed> media_names_parse_batch(std::string root, std::vector<std::string> names_in,
                                                  BridgeKind kind) {
    // Converted by number, so both enums must keep the same values for the same kinds; a
    // reordering in one would silently choose another mode.
    auto mode = static_cast<names::ParseMode>(static_cast<int32_t>(kind));
    std::vector<BridgeParsed> out;
    // Called with a name that could not be parsed and the reason; it logs a warning and the batch
    // goes on.
    auto report = [](const std::string& name, const std::string& error) {
        log::warn("media_names", "Left a name unparsed (" + error + "): " + name);
    };
    for (names::NamedParse& parsed : names::parse_batch(root, names_in, mode, report)) {
        BridgeParsed record;
        record.path = std::move(parsed.path);
        record.is_episode = parsed.parsed.episode.has_value();
        record.title = std::move(parsed.parsed.title);
        record.year = parsed.parsed.year;
        // For anything but an episode, season, episode and episode_end keep the record's initial
        // values, so readers should look at is_episode first.
        if (parsed.parsed.episode) {
            record.season = parsed.parsed.episode->season;
            record.episode = parsed.parsed.episode->episode;
            record.episode_end = parsed.parsed.episode->episode_end;
        }
        record.group_key = std::move(parsed.group_key);
        out.push_back(std::move(record));
    }
    return out;
}

// An empty result means either that no candidate matched or that the pattern engine failed; only
// the warning in the log tells the two apart.
std::optional<BridgeMatch> media_names_score_candidates(std::string title, std::optional<std::int32_t> year,
                                                        bool series, std::vector<BridgeCandidate> candidates) {
    std::vector<names::score::Candidate> converted;
    converted.reserve(candidates.size());
    // The candidates were passed by value, so their titles can be moved instead of copied.
    for (BridgeCandidate& candidate : candidates)
        converted.push_back({candidate.id, std::move(candidate.title), std::move(candidate.original_title),
                             candidate.year});
    std::optional<names::score::Match> match;
    try {
        match = names::score::score({std::move(title), year, series}, converted);
    } catch (const names::PatternEngineError& error) {
        log::warn("media_names", std::string("Could not score candidates: ") + error.what());
        return std::nullopt;
    }
    if (!match) return std::nullopt;
    return BridgeMatch{match->id, match->score};
}

}  // namespace tavro_p2p::bridge
