#pragma once

// Release-name parser: file and folder names to a title, a year and, for
// episodes, season and episode numbers. Pure functions; paths are only taken
// apart as text ("/" separates components).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavro_p2p::media_names {

struct EpisodeNumbers {
    int32_t season = 0;
    int32_t episode = 0;
    std::optional<int32_t> episode_end;
    bool operator==(const EpisodeNumbers&) const = default;
};

struct Parsed {
    std::string title;
    std::optional<int32_t> year;
    std::optional<EpisodeNumbers> episode;
    bool operator==(const Parsed&) const = default;
};

// The parsing mode; values are the wire numbers.
enum class ParseMode : int32_t { movies = 0, series = 1, mixed = 2 };

using TitleYear = std::pair<std::string, std::optional<int32_t>>;

namespace parser {

std::optional<TitleYear> title_and_year(std::string_view name);
bool is_only_quality_tokens(std::string_view text);
// `base` is the root of the scanned library; it never lends a title or year.
std::optional<Parsed> parse(std::string_view path, std::string_view base, ParseMode mode);

namespace episode {
std::optional<Parsed> parse(std::string_view path, std::string_view base, std::string_view stem);
std::optional<TitleYear> split_year(std::string_view text);
std::optional<std::string> show_folder_name(std::string_view path, std::string_view base);
}  // namespace episode

}  // namespace parser
}  // namespace tavro_p2p::media_names
