#include "native/tavro_media_names/parser.h"

#include "native/tavro_media_names/names.h"
#include "native/tavro_media_names/pattern.h"

#include <vector>

namespace tavro_p2p::media_names::parser {

namespace {

// Every pattern runs in time linear in the name: a name from a share may be
// thousands of characters long, and parsing runs on the UI thread. Runs of
// separators are possessive wherever what follows can never be one of them,
// which leaves the matches as they were; the absolute-episode form, whose lazy
// title would backtrack over every split of the name, is matched in one pass
// by match_absolute below.
struct Patterns {
    // A year is never the front of a longer number or of a resolution
    // ("1920x1080", "2160p"). Only the separator before the digits belongs to
    // the match: the one after them is left for the next year, which it
    // introduces ("Blade.Runner.2049.2017" holds two candidates, and the last
    // one is the year).
    Pattern year{R"([\(\[\s._-](\d{4})(?!\d|[xX]\d|[pP]\b))"};
    Pattern quality_cut{
        R"((?i)(?:^|[\s._-])(\d{3,4}p|4k|uhd|hdr\d*+|bluray|blu-ray|web-?dl|webrip|hdtv|dvdrip|remux|x26[45]|h\.?26[45]|hevc|avc|aac|dts|proper|repack)(?:[\s._-]|$))"};
    Pattern quality_token{
        R"((?i)^(\d{3,4}p|4k|uhd|hdr\d*+|bluray|blu-ray|web-?dl|webrip|hdtv|dvdrip|remux|x26[45]|h\.?26[45]|hevc|avc|aac|dts|proper|repack)([\s._-]++|$))"};
    Pattern sxxeyy{R"((?i)\bs(\d{1,3})[\s._-]*+e(\d{1,4})(?:[\s._-]*+e(\d{1,4}))?\b)"};
    Pattern spelled{R"((?i)\bseason[\s._-]*+(\d{1,3})[\s._-]*+episode[\s._-]*+(\d{1,4})\b)"};
    Pattern cross{R"((?i)\b(\d{1,2})x(\d{1,3})\b)"};
    Pattern season_folder{R"((?i)^(?:season|series|s)[\s._-]*+(\d{1,3})$)"};
    Pattern leading_number{R"(^(\d{1,3})(?:[\s._-]|$))"};
    // Pieces of the absolute-episode form "[Group] Title - 012v2".
    Pattern whitespace_runs{R"(\s++)"};
    Pattern not_dot{R"((?!\N)(?s:.))"};  // a character "." does not match
    Pattern absolute_tail{R"(\G-\s*+(\d{1,4})(?:v\d++)?\b)"};
};

// Compiled once, on first use, and shared by every thread.
const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

// A path split into components: "" and "." between slashes are dropped,
// a leading "/" is kept as the root marker.
struct PathParts {
    bool rooted = false;
    std::vector<std::string_view> parts;

    bool operator==(const PathParts&) const = default;

    std::optional<PathParts> parent() const {
        if (parts.empty()) return std::nullopt;
        PathParts up = *this;
        up.parts.pop_back();
        return up;
    }
    // The last component's name; none for an empty path, "." or "..".
    std::optional<std::string_view> name() const {
        if (parts.empty() || parts.back() == "." || parts.back() == "..") return std::nullopt;
        return parts.back();
    }
};

PathParts split(std::string_view path) {
    PathParts result;
    result.rooted = !path.empty() && path.front() == '/';
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(pos, slash - pos);
        if (!part.empty() && (part != "." || (result.parts.empty() && !result.rooted && pos == 0)))
            result.parts.push_back(part);
        pos = slash + 1;
    }
    return result;
}

std::optional<std::string_view> file_stem(const PathParts& path) {
    auto name = path.name();
    if (!name) return std::nullopt;
    std::size_t dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name->substr(0, dot);
}

// The name of the folder holding `path`, when it is not the base.
std::optional<std::string_view> folder_name(const PathParts& path, const PathParts& base) {
    auto parent = path.parent();
    if (!parent || *parent == base) return std::nullopt;
    return parent->name();
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_season_folder(std::string_view name) {
    return equals_ignore_ascii_case(name, "specials") || patterns().season_folder.find(name).has_value();
}

std::optional<TitleYear> accept_title(std::string title, std::optional<int32_t> year) {
    if (title.empty() || is_only_quality_tokens(title)) return std::nullopt;
    return TitleYear{std::move(title), year};
}

std::optional<std::string> show_folder(const PathParts& path, const PathParts& base) {
    auto folder = folder_name(path, base);
    if (!folder) return std::nullopt;
    if (!is_season_folder(*folder)) return std::string(*folder);
    auto up = folder_name(*path.parent(), base);
    if (!up) return std::nullopt;
    return std::string(*up);
}

struct Numbering {
    std::string title_text;
    EpisodeNumbers numbers;
};

struct AbsoluteMatch {
    std::string_view title;
    std::string_view episode;
};

std::size_t next_char(std::string_view text, std::size_t pos) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    return pos;
}

std::size_t previous_char(std::string_view text, std::size_t pos) {
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
    return pos;
}

// The first match of "^\[[^\]]+\]\s*(?P<title>.+?)\s*-\s*(?P<episode>\d{1,4})(?:v\d+)?\b",
// found without backtracking over the title.
//
// Whether the tail "\s*-\s*(\d{1,4})(?:v\d+)?\b" matches at a position does
// not depend on the title before it, and from anywhere inside a whitespace run
// it is the same test as from the run's end. A backtracking search first lets
// the title start after the whitespace that follows the group and grows it one
// character at a time; only when no end fits does it hand that whitespace to
// the title, one character at a time from the right. Every title of that
// second phase ends inside the whitespace, so the whole phase is one test at
// the end of the whitespace: when it passes, the title is the last character
// before it that "." matches.
std::optional<AbsoluteMatch> match_absolute(std::string_view stem) {
    if (stem.empty() || stem[0] != '[') return std::nullopt;
    std::size_t close = stem.find(']', 1);
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    const Patterns& p = patterns();
    const std::size_t group_end = close + 1;

    const std::vector<Match> runs = p.whitespace_runs.find_all(stem);
    std::vector<bool> breaks(stem.size() + 1, false);  // where "." matches no character
    for (const Match& m : p.not_dot.find_all(stem)) breaks[m.start()] = true;
    std::size_t run = 0;
    // The end of the whitespace run holding `pos`, or `pos`; positions only grow.
    auto past_whitespace = [&](std::size_t pos) {
        while (run < runs.size() && runs[run].end() <= pos) ++run;
        return run < runs.size() && runs[run].start() <= pos ? runs[run].end() : pos;
    };
    auto tail_at = [&](std::size_t at) -> std::optional<std::string_view> {
        if (at >= stem.size() || stem[at] != '-') return std::nullopt;
        auto m = p.absolute_tail.find(stem, at);
        if (!m) return std::nullopt;
        return m->group(stem, 1);
    };

    const std::size_t title_start = past_whitespace(group_end);
    if (title_start < stem.size() && !breaks[title_start]) {
        std::size_t tested = std::string_view::npos;
        for (std::size_t end = next_char(stem, title_start);; end = next_char(stem, end)) {
            std::size_t at = past_whitespace(end);
            if (at != tested) {
                tested = at;
                if (auto episode = tail_at(at))
                    return AbsoluteMatch{stem.substr(title_start, end - title_start), *episode};
            }
            if (end >= stem.size() || breaks[end]) break;
        }
    }
    auto episode = tail_at(title_start);
    if (!episode) return std::nullopt;
    for (std::size_t start = title_start; start > group_end;) {
        start = previous_char(stem, start);
        if (!breaks[start]) return AbsoluteMatch{stem.substr(start, next_char(stem, start) - start), *episode};
    }
    return std::nullopt;
}

std::optional<Numbering> numbering_from_name(std::string_view stem) {
    const Patterns& p = patterns();
    if (auto m = p.sxxeyy.find(stem)) {
        auto season = to_int32(*m->group(stem, 1));
        auto episode = to_int32(*m->group(stem, 2));
        if (season && episode) {
            std::optional<int32_t> end;
            if (auto last = m->group(stem, 3)) end = to_int32(*last);
            return Numbering{clean_title(stem.substr(0, m->start())), {*season, *episode, end}};
        }
    }
    for (const Pattern* pattern : {&p.spelled, &p.cross}) {
        if (auto m = pattern->find(stem)) {
            auto season = to_int32(*m->group(stem, 1));
            auto episode = to_int32(*m->group(stem, 2));
            if (season && episode)
                return Numbering{clean_title(stem.substr(0, m->start())), {*season, *episode, std::nullopt}};
        }
    }
    if (auto m = match_absolute(stem)) {
        auto episode = to_int32(m->episode);
        if (episode && !plausible_year(*episode)) return Numbering{clean_title(m->title), {1, *episode, std::nullopt}};
    }
    return std::nullopt;
}

std::optional<Numbering> numbering_from_folder(const PathParts& path, const PathParts& base,
                                               std::string_view stem) {
    auto folder = folder_name(path, base);
    if (!folder) return std::nullopt;
    std::optional<int32_t> season;
    if (equals_ignore_ascii_case(*folder, "specials")) {
        season = 0;
    } else if (auto m = patterns().season_folder.find(*folder)) {
        season = to_int32(*m->group(*folder, 1));
    }
    if (!season) return std::nullopt;
    auto m = patterns().leading_number.find(stem);
    if (!m) return std::nullopt;
    auto episode = to_int32(*m->group(stem, 1));
    if (!episode) return std::nullopt;
    return Numbering{std::string(), {*season, *episode, std::nullopt}};
}

std::optional<Parsed> parse_episode(const PathParts& path, const PathParts& base, std::string_view stem) {
    auto numbering = numbering_from_name(stem);
    if (!numbering) numbering = numbering_from_folder(path, base, stem);
    if (!numbering) return std::nullopt;

    std::string name = numbering->title_text;
    if (name.empty()) {
        auto folder = show_folder(path, base);
        if (!folder) return std::nullopt;
        name = std::move(*folder);
    }
    auto title_year = episode::split_year(name);
    if (!title_year) return std::nullopt;
    if (!title_year->second) {
        if (auto folder = show_folder(path, base))
            if (auto folder_year = episode::split_year(*folder)) title_year->second = folder_year->second;
    }
    return Parsed{std::move(title_year->first), title_year->second, numbering->numbers};
}

}  // namespace

// The patterns run without the engine's own UTF-8 check (it would be paid on
// every match of a name), so every entry point checks its text once: ill-formed
// UTF-8 would send the compiled matcher past the end of the text.
bool is_only_quality_tokens(std::string_view text) {
    if (!is_valid_utf8(text)) return false;
    std::string_view rest = text;
    while (auto m = patterns().quality_token.find(rest)) {
        if (m->end() == 0) break;
        rest.remove_prefix(m->end());
    }
    return trim_whitespace(rest).empty();
}

std::optional<TitleYear> title_and_year(std::string_view name) {
    if (!is_valid_utf8(name)) return std::nullopt;
    const Patterns& p = patterns();
    std::optional<std::size_t> cut;
    std::optional<int32_t> year;
    for (const Match& m : p.year.find_all(name)) {
        auto value = to_int32(*m.group(name, 1));
        if (value && plausible_year(*value)) {
            cut = m.start();
            year = value;
        }
    }
    if (year)
        if (auto found = accept_title(clean_title(name.substr(0, *cut)), year)) return found;
    std::string_view before = name;
    if (auto m = p.quality_cut.find(name)) before = name.substr(0, m->start());
    return accept_title(clean_title(before), std::nullopt);
}

std::optional<Parsed> parse(std::string_view path, std::string_view base, ParseMode mode) {
    if (!is_valid_utf8(path) || !is_valid_utf8(base)) return std::nullopt;
    PathParts parts = split(path);
    PathParts base_parts = split(base);
    auto stem = file_stem(parts);
    if (!stem) return std::nullopt;

    if (mode == ParseMode::series || mode == ParseMode::mixed) {
        if (auto found = parse_episode(parts, base_parts, *stem)) return found;
        if (mode == ParseMode::series) return std::nullopt;
    }

    auto file = title_and_year(*stem);
    if (file && file->second) return Parsed{std::move(file->first), file->second, std::nullopt};
    // A season folder ("Season 2", "Specials") names no film: the file's own
    // title stands.
    if (auto folder = folder_name(parts, base_parts); folder && !is_season_folder(*folder))
        if (auto from_folder = title_and_year(*folder))
            return Parsed{std::move(from_folder->first), from_folder->second, std::nullopt};
    if (!file) return std::nullopt;
    return Parsed{std::move(file->first), std::nullopt, std::nullopt};
}

namespace episode {

std::optional<Parsed> parse(std::string_view path, std::string_view base, std::string_view stem) {
    if (!is_valid_utf8(path) || !is_valid_utf8(base) || !is_valid_utf8(stem)) return std::nullopt;
    return parse_episode(split(path), split(base), stem);
}

std::optional<TitleYear> split_year(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    auto matches = patterns().year.find_all(text);
    if (!matches.empty()) {
        const Match& last = matches.back();
        auto value = to_int32(*last.group(text, 1));
        if (value && plausible_year(*value)) {
            // The separator before the year goes with it: an opening bracket
            // would stay at the end of the title ("Show Name (").
            std::string title = clean_title(text.substr(0, last.start()));
            if (!title.empty()) return TitleYear{std::move(title), value};
        }
    }
    std::string title = clean_title(text);
    if (title.empty()) return std::nullopt;
    return TitleYear{std::move(title), std::nullopt};
}

std::optional<std::string> show_folder_name(std::string_view path, std::string_view base) {
    if (!is_valid_utf8(path) || !is_valid_utf8(base)) return std::nullopt;
    return show_folder(split(path), split(base));
}

}  // namespace episode
}  // namespace tavro_p2p::media_names::parser
