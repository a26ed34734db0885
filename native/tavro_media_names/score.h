#pragma once

// Picks the metadata search result that names the same work as a parsed
// title, by title similarity and year distance.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavro_p2p::media_names::score {

struct Wanted {
    std::string title;
    std::optional<int32_t> year;
    bool is_show = false;
};

struct Candidate {
    int64_t id = 0;
    std::string title;
    std::optional<std::string> alt_title;
    std::optional<int32_t> year;
};

struct Match {
    int64_t id = 0;
    double score = 0.0;
    bool operator==(const Match&) const = default;
};

inline constexpr double kAcceptanceThreshold = 0.75;
inline constexpr double kYearOffByOne = -0.1;
inline constexpr double kYearFarShow = -0.2;
inline constexpr double kYearFarFilm = -0.4;
inline constexpr double kYearMissing = -0.05;

std::optional<Match> score(const Wanted& wanted, const std::vector<Candidate>& candidates);
// 1.0 for equal identity keys, else the Dice coefficient of the token sets.
double title_sim(std::string_view a, std::string_view b);
std::set<std::string> tokens(std::string_view text);

}  // namespace tavro_p2p::media_names::score
