/*
 * Rates each candidate by title similarity plus a year adjustment that is zero or negative, and
 * returns the best one if it reaches the threshold. Similarity is 1.0 for equal identity keys and
 * otherwise the share of common words.
 */
#include "native/tavro_media_names/score.h"

#include "native/tavro_media_names/names.h"

#include <algorithm>
#include <cstdlib>

namespace tavro_p2p::media_names::score {

namespace {

double year_adjustment(const Wanted& wanted, const Candidate& candidate) {
    if (!wanted.year || !candidate.year) return kYearMissing;
    // Widened to 64 bits first, so the difference of two extreme years can't overflow.
    int64_t distance = std::llabs(static_cast<int64_t>(*wanted.year) - *candidate.year);
    if (distance == 0) return 0.0;
    if (distance == 1) return kYearOffByOne;
    return wanted.is_show ? kYearFarShow : kYearFarFilm;
}

}  // namespace

std::set<std::string> tokens(std::string_view text) {
    std::set<std::string> words;
    std::string cleaned = clean_title(text);
    std::size_t pos = 0;
    // clean_title leaves single spaces between words.
    while (pos <= cleaned.size()) {
        std::size_t space = cleaned.find(' ', pos);
        if (space == std::string::npos) space = cleaned.size();
        std::string word = to_lower(keep_alphanumeric(std::string_view(cleaned).substr(pos, space - pos)));
        // A word made only of punctuation is empty by now and must not count as a token.
        if (!word.empty()) words.insert(std::move(word));
        pos = space + 1;
    }
    return words;
}

double title_sim(std::string_view a, std::string_view b) {
    std::string key_a = identity_key(a);
    // Without the check for an empty key, "?!" and "..." would count as the same title.
    if (!key_a.empty() && key_a == identity_key(b)) return 1.0;
    std::set<std::string> set_a = tokens(a);
    std::set<std::string> set_b = tokens(b);
    // Two empty sets would divide zero by zero below.
    if (set_a.empty() && set_b.empty()) return 0.0;
    std::size_t common = 0;
    for (const std::string& word : set_a) common += set_b.count(word);
    // "Heat" against "Heat: The Movie" shares one word of 1 + 3, giving 2 * 1 / 4 = 0.5.
    return 2.0 * static_cast<double>(common) / static_cast<double>(set_a.size() + set_b.size());
}

std::optional<Match> score(const Wanted& wanted, const std::vector<Candidate>& candidates) {
    std::optional<Match> best;
    for (const Candidate& candidate : candidates) {
        double similarity = title_sim(wanted.title, candidate.title);
        if (candidate.alt_title) similarity = std::max(similarity, title_sim(wanted.title, *candidate.alt_title));
        double value = std::clamp(similarity + year_adjustment(wanted, candidate), 0.0, 1.0);
        // The strict comparison keeps the earlier candidate on a tie, so the order of the list
        // matters.
        if (!best || value > best->score) best = Match{candidate.id, value};
    }
    if (!best || best->score < kAcceptanceThreshold) return std::nullopt;
    return best;
}

}  // namespace tavro_p2p::media_names::score
