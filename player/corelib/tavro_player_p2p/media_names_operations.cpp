// The release-name operations of the bridge: parsing a batch of paths and
// choosing the best metadata candidate. Both are pure and cannot fail.
#include "player/corelib/tavro_player_p2p/generated/bridge_operations.h"
#include "native/tavro_media_names/batch.h"
#include "native/tavro_media_names/score.h"

namespace tavro_p2p::bridge {

namespace names = tavro_p2p::media_names;

std::vector<BridgeParsed> media_names_parse_batch(std::string root, std::vector<std::string> names_in,
                                                  BridgeKind kind) {
    auto mode = static_cast<names::ParseMode>(static_cast<int32_t>(kind));
    std::vector<BridgeParsed> out;
    for (names::NamedParse& parsed : names::parse_batch(root, names_in, mode)) {
        BridgeParsed record;
        record.path = std::move(parsed.path);
        record.is_episode = parsed.parsed.episode.has_value();
        record.title = std::move(parsed.parsed.title);
        record.year = parsed.parsed.year;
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

std::optional<BridgeMatch> media_names_score_candidates(std::string title, std::optional<std::int32_t> year,
                                                        bool series, std::vector<BridgeCandidate> candidates) {
    std::vector<names::score::Candidate> converted;
    converted.reserve(candidates.size());
    for (BridgeCandidate& candidate : candidates)
        converted.push_back({candidate.id, std::move(candidate.title), std::move(candidate.original_title),
                             candidate.year});
    auto match = names::score::score({std::move(title), year, series}, converted);
    if (!match) return std::nullopt;
    return BridgeMatch{match->id, match->score};
}

}  // namespace tavro_p2p::bridge
