/*
 * Pins the release-name parser with tables that pair a literal name or path with the exact title,
 * year and numbering it must give. Whole-path results are flattened by describe() so that one
 * string comparison covers them, while title_and_year and split_year are compared as optional
 * pairs. One table sends each of its names through title_and_year, split_year and parse, because
 * the three must agree on which number is the year. The batch checks go one level up, to the order
 * of results and to the group keys that bring the episodes of one show together.
 */
#include "native/tavro_media_names/parser.h"

#include "native/tavro_media_names/batch.h"

#include <gtest/gtest.h>

namespace tavro_p2p::media_names {
namespace {

using parser::title_and_year;

// An absent year is written as " -", so a title that ends in a number can't be mistaken for a
// title with a year: 'Blade Runner 2049' - has none, 'Blade Runner' 2049 would have one.
std::string describe(const std::optional<Parsed>& p) {
    if (!p) return "none";
    std::string s = "'" + p->title + "'";
    s += p->year ? " " + std::to_string(*p->year) : " -";
    if (p->episode) {
        // Numbers are written without padding, so S02E05 is expected as S2E5 in the tables.
        s += " S" + std::to_string(p->episode->season) + "E" + std::to_string(p->episode->episode);
        // The range end appears only when it is set: S01E01E02 gives S1E1-2, a single episode just
        // S1E1.
        if (p->episode->episode_end) s += "-" + std::to_string(*p->episode->episode_end);
    }
    return s;
}

// The outer optional and the year are separate answers. A bare nullopt means the name holds no
// usable title, while a TitleYear with nullopt means a title was found and no year.
TEST(TitleAndYear, Table) {
    struct Row {
        const char* name;
        std::optional<TitleYear> expected;
    };
    // Rows that differ in one detail mark the limits of a year. 1920 counts in "Film (1920) x264"
    // but not in "Film.1920X1080" or "Film.19201", and 3000 stays in the title because it is not
    // plausible. Non-ASCII digits stay in the title too, although the patterns run with Unicode
    // classes.
    const Row rows[] = {
        {"Some.Movie.2010.1080p.BluRay", TitleYear{"Some Movie", 2010}},
        {"Blade Runner 2049 (2017)", TitleYear{"Blade Runner 2049", 2017}},  // last plausible year wins
        {"Movie.1999.2160p", TitleYear{"Movie", 1999}},
        {"Movie.3000", TitleYear{"Movie 3000", std::nullopt}},
        {"1080p.2010", std::nullopt},
        {"2012", TitleYear{"2012", std::nullopt}},  // a year needs a separator before it
        {"Heat.1080p.x264", TitleYear{"Heat", std::nullopt}},
        {"Heat", TitleYear{"Heat", std::nullopt}},
        {"Léon.1994.REMUX", TitleYear{"Léon", 1994}},
        {"Крёстный.отец.1972.BDRip", TitleYear{"Крёстный отец", 1972}},
        // Only quality tokens before the year, and the cut at the first token leaves nothing.
        {"WEB-DL.2019.Real.Title", std::nullopt},
        {"Film.١٩٩٩.x265", TitleYear{"Film ١٩٩٩", std::nullopt}},
        // A year is never the front of a resolution or of a longer number.
        {"Film.2010.WEB.1920x1080", TitleYear{"Film", 2010}},
        {"Film.1920X1080", TitleYear{"Film 1920X1080", std::nullopt}},
        {"Film.19201", TitleYear{"Film 19201", std::nullopt}},
        {"Film (1920) x264", TitleYear{"Film", 1920}},
        {"Film\xff\xff\xff\xff.2001", std::nullopt},  // ill-formed UTF-8 never reaches the matcher
    };
    for (const Row& row : rows) {
        // The result is kept in a variable so that the failure message can add the title found, or
        // "none" when there was no result to read it from.
        auto got = title_and_year(row.name);
        EXPECT_EQ(got, row.expected) << row.name << " -> " << (got ? got->first : "none");
    }
}

// A number that is itself a year inside the title: the year after it is the
// film's, whichever way the name is separated. Each form goes through the
// film parser, the episode parser's split and a whole path.
TEST(TitleAndYear, AYearInsideTheTitleLeavesTheLastYear) {
    struct Row {
        const char* name;
        TitleYear expected;
    };
    // Dots, spaces, underscores, dashes and brackets must all lead to the same year. Titles differ
    // only in what is cleaned: dots and underscores become spaces, while "Blade-Runner-2049" keeps
    // its dashes and "(2049)" keeps its brackets, since there the bracketed number belongs to the
    // title.
    const Row rows[] = {
        {"Blade.Runner.2049.2017", TitleYear{"Blade Runner 2049", 2017}},
        {"Blade Runner 2049 2017", TitleYear{"Blade Runner 2049", 2017}},
        {"Blade Runner 2049 (2017)", TitleYear{"Blade Runner 2049", 2017}},
        {"Blade_Runner_2049_2017", TitleYear{"Blade Runner 2049", 2017}},
        {"Blade-Runner-2049-2017", TitleYear{"Blade-Runner-2049", 2017}},
        {"Blade Runner (2049) [2017]", TitleYear{"Blade Runner (2049)", 2017}},
        {"Arrow.Arrow.2039.2019", TitleYear{"Arrow Arrow 2039", 2019}},
        {"Wonder.Woman.1984.2020", TitleYear{"Wonder Woman 1984", 2020}},
        {"Wonder Woman 1984 2020", TitleYear{"Wonder Woman 1984", 2020}},
        {"Wonder Woman 1984 (2020)", TitleYear{"Wonder Woman 1984", 2020}},
        // Three numbers in a row: the last plausible one.
        {"Film.1999.2000.2001", TitleYear{"Film 1999 2000", 2001}},
    };
    for (const Row& row : rows) {
        // The assertions in this loop don't print the name themselves; the trace adds it to each
        // failure.
        SCOPED_TRACE(row.name);
        const std::string name = row.name;
        // The year has to be found both in front of quality tokens and at the very end of the
        // name, so each name is tried with and without a suffix.
        EXPECT_EQ(title_and_year(name + ".1080p.BluRay"), row.expected);
        EXPECT_EQ(title_and_year(name), row.expected);
        // Only the year of the split is compared with the table; the title is checked through
        // title_and_year and parse.
        const auto split = parser::episode::split_year(name);
        ASSERT_TRUE(split);
        EXPECT_EQ(split->second, row.expected.second);
        // The file lies directly in the base folder, which never lends a title, so the result can
        // come from the file name alone. The suffix 2160p also puts four more digits after the
        // year, which must not be taken for a later one.
        const auto parsed = parser::parse("Movies/" + name + ".2160p.mkv", "Movies", ParseMode::movies);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->title, row.expected.first);
        EXPECT_EQ(parsed->year, row.expected.second);
    }
    // An episode's show carries its year the same way.
    EXPECT_EQ(describe(parser::parse("TV/Blade.Runner.2049.2017.S01E02.mkv", "TV", ParseMode::series)),
              "'Blade Runner 2049' 2017 S1E2");
    // A resolution after the year is no later candidate: the split, which
    // reads only the last candidate, still finds the year.
    EXPECT_EQ(parser::episode::split_year("Show.Name.2019.1080p"), (TitleYear{"Show Name", 2019}));
    // The capital P matters: 2160P has to be recognised as a resolution just like 1080p, or 2160
    // would become the last candidate and the year 2019 would be lost.
    EXPECT_EQ(parser::episode::split_year("Show.Name.2019.2160P.WEB"), (TitleYear{"Show Name", 2019}));
}

// Every word has to be a quality token for a true answer, so "Remastered" after 1080p makes it
// false. Empty text has no word that fails and counts as true, so callers that need some token
// present must check for emptiness themselves.
TEST(QualityTokens, OnlyLeadingTokens) {
    EXPECT_TRUE(parser::is_only_quality_tokens("1080p BluRay x264"));
    EXPECT_TRUE(parser::is_only_quality_tokens("WEB-DL.HDR10.hevc "));
    EXPECT_FALSE(parser::is_only_quality_tokens("1080p Remastered"));
    EXPECT_TRUE(parser::is_only_quality_tokens(""));
    // One ill-formed byte spoils the whole text, even though 1080p alone would pass.
    EXPECT_FALSE(parser::is_only_quality_tokens("1080p\xff"));
    // The byte C3 opens a two-byte character but a space follows, so the text is not valid UTF-8
    // and gives no result instead of a partly read title.
    EXPECT_FALSE(parser::episode::split_year("Show\xC3 2019"));
}

// The strings are borrowed pointers. Rows may hold literals, but a string built on the spot would
// be gone before the loop reads it, which is why names with a computed year are checked outside
// the tables.
struct ParseRow {
    const char* path;
    const char* base;
    ParseMode mode;
    const char* expected;  // rendered by describe()
};

// For films, a folder below the base wins over the file name: Movies/Action/Heat.mkv gives
// 'Action'. A file directly in the base uses its own name, and so does one inside a season or
// specials folder, because such a folder names no film.
TEST(Parse, Table) {
    // For episodes, the file name's own title wins and the show folder fills the gaps: "Show Name
    // (2015)/Season 1/Show.S01E02" keeps 'Show' but takes 2015 from the folder. Bare numbers need
    // a season from the folder, with Specials as season 0, whereas "[Group] Show Name - 012v2" has
    // none and falls to season 1. The same form with 2010 gives none, as that number reads as a
    // year.
    const ParseRow rows[] = {
        // films
        {"Movies/Inception (2010)/movie.mkv", "Movies", ParseMode::movies, "'Inception' 2010"},
        {"Movies/Action/Heat.mkv", "Movies", ParseMode::movies, "'Action' -"},
        {"Movies/Heat.mkv", "Movies", ParseMode::movies, "'Heat' -"},
        {"Movies/Heat.mkv", "Movies/", ParseMode::movies, "'Heat' -"},
        {"/srv/Movies/Some.Movie.2010.1080p.BluRay.x264.mkv", "/srv/Movies", ParseMode::movies, "'Some Movie' 2010"},
        {"Movies/Amélie (2001)/amelie.1080p.mkv", "Movies", ParseMode::movies, "'Amélie' 2001"},
        {"Movies/.hidden", "Movies", ParseMode::movies, "'hidden' -"},
        // series, numbering in the file name
        {"TV/Show.Name.S02E05.720p.mkv", "TV", ParseMode::series, "'Show Name' - S2E5"},
        {"TV/Show.Name.2019.S01E01.mkv", "TV", ParseMode::series, "'Show Name' 2019 S1E1"},
        {"TV/Show.S01E01E02.mkv", "TV", ParseMode::series, "'Show' - S1E1-2"},
        {"TV/Show s01 e03 - e04.mkv", "TV", ParseMode::series, "'Show' - S1E3-4"},
        {"TV/Show 1x03.mkv", "TV", ParseMode::series, "'Show' - S1E3"},
        {"TV/Show Season 2 Episode 4.mkv", "TV", ParseMode::series, "'Show' - S2E4"},
        {"TV/[Group] Show Name - 012v2 [1080p].mkv", "TV", ParseMode::series, "'Show Name' - S1E12"},
        {"TV/[Group] Film - 2010.mkv", "TV", ParseMode::series, "none"},
        {"TV/Шоу.S01E02.mkv", "TV", ParseMode::series, "'Шоу' - S1E2"},
        // series, numbering from the folders
        {"TV/Show Name/Season 3/07 - Title.mkv", "TV", ParseMode::series, "'Show Name' - S3E7"},
        {"TV/Show Name/Specials/07 - Title.mkv", "TV", ParseMode::series, "'Show Name' - S0E7"},
        {"TV/Show Name/SPECIALS/01.mkv", "TV", ParseMode::series, "'Show Name' - S0E1"},
        {"TV/Show Name/Extras/07 - Title.mkv", "TV", ParseMode::series, "none"},
        {"TV/Show Name/S2/3.mkv", "TV", ParseMode::series, "'Show Name' - S2E3"},
        {"TV/Season 1/01.mkv", "TV", ParseMode::series, "none"},  // the show folder would be the base
        {"TV/Show Name 2015/Season 1/S01E01.mkv", "TV", ParseMode::series, "'Show Name' 2015 S1E1"},
        {"TV/Show Name (2015)/Season 1/S01E01.mkv", "TV", ParseMode::series, "'Show Name' 2015 S1E1"},
        {"TV/Show Name (2015)/Season 1/Show.S01E02.mkv", "TV", ParseMode::series, "'Show' 2015 S1E2"},
        // modes
        {"TV/Heat.1995.mkv", "TV", ParseMode::series, "none"},
        {"TV/Heat.1995.mkv", "TV", ParseMode::mixed, "'Heat' 1995"},
        {"TV/Show.S01E01.mkv", "TV", ParseMode::mixed, "'Show' - S1E1"},
        {"TV/Show.S01E01.mkv", "TV", ParseMode::movies, "'Show S01E01' -"},
        {"Shows/Harbour Lights/Season 2/Harbour Lights - Pilot.mkv", "Shows", ParseMode::mixed,
         "'Harbour Lights - Pilot' -"},
        {"Shows/Harbour Lights/specials/Harbour Lights - Pilot.mkv", "Shows", ParseMode::movies,
         "'Harbour Lights - Pilot' -"},
        {"", "TV", ParseMode::mixed, "none"},
        {"TV/..", "TV", ParseMode::movies, "none"},
        {"/", "", ParseMode::series, "none"},
        {"TV/\xC3.mkv", "TV", ParseMode::mixed, "none"},
    };
    for (const ParseRow& row : rows)
        EXPECT_EQ(describe(parser::parse(row.path, row.base, row.mode)), row.expected) << row.path;
}

// A show's year in brackets leaves no bracket in its name, from the file name
// or from the show's folder, so every episode of a show lands in one group;
// and a number after next year is part of a title, never its year.
TEST(Parse, BracketedShowYearsAndYearsToCome) {
    // Both limits come from latest_release_year(), so these checks don't expire as the calendar
    // moves. The table's fixed 2049 and 2101 rows hold as long as that function returns less than
    // 2049.
    const std::string later = std::to_string(latest_release_year() + 1);
    // This is the last year still accepted as a release year, and the one above is the first to be
    // refused.
    const std::string next = std::to_string(latest_release_year());
    const ParseRow rows[] = {
        {"TV/Doctor Who (2005)/Season 01/Doctor Who (2005) - S01E02 - Title.mkv", "TV", ParseMode::series,
         "'Doctor Who' 2005 S1E2"},
        {"TV/Doctor Who (2005)/Season 01/S01E03.mkv", "TV", ParseMode::series, "'Doctor Who' 2005 S1E3"},
        {"TV/Doctor Who (2005)/Season 01/01 - Rose.mkv", "TV", ParseMode::series, "'Doctor Who' 2005 S1E1"},
        {"TV/Firefly (2002) - S01E01.mkv", "TV", ParseMode::series, "'Firefly' 2002 S1E1"},
        {"TV/Firefly.2002.S01E03.mkv", "TV", ParseMode::series, "'Firefly' 2002 S1E3"},
        {"Movies/Blade.Runner.2049.mkv", "Movies", ParseMode::movies, "'Blade Runner 2049' -"},
        {"Movies/Blade Runner 2049/Blade Runner 2049.mkv", "Movies", ParseMode::movies, "'Blade Runner 2049' -"},
        {"Movies/Space.Odyssey.2101.1080p.mkv", "Movies", ParseMode::movies, "'Space Odyssey 2101' -"},
        {"TV/Show.2049.S01E01.mkv", "TV", ParseMode::series, "'Show 2049' - S1E1"},
    };
    for (const ParseRow& row : rows)
        EXPECT_EQ(describe(parser::parse(row.path, row.base, row.mode)), row.expected) << row.path;
    // The first file names its show itself and the second holds only numbering, so its title and
    // year come from the folder. Equal keys show that both routes end in the same group.
    const auto doctor = parse_batch("TV", {"TV/Doctor Who (2005)/Season 01/Doctor Who (2005) - S01E02 - Title.mkv",
                                           "TV/Doctor Who (2005)/Season 01/S01E03.mkv"},
                                    ParseMode::series);
    // The size must be asserted, not merely expected, because the next line indexes both results.
    ASSERT_EQ(doctor.size(), 2u);
    EXPECT_EQ(doctor[0].group_key, doctor[1].group_key);
    // Next year's film is announced already; the year after is a title's number.
    EXPECT_EQ(title_and_year("Film." + next), (TitleYear{"Film", latest_release_year()}));
    // A refused year is not dropped but stays as the last word of the title.
    EXPECT_EQ(title_and_year("Film." + later), (TitleYear{"Film " + later, std::nullopt}));
    // The counterpart of "[Group] Film - 2010", which gives none: a number too late to be a year
    // is free to be an absolute episode number.
    EXPECT_EQ(describe(parser::parse("TV/[G] Show - " + later + ".mkv", "TV", ParseMode::series)),
              "'Show' - S1E" + later);
}

// Names built to make a backtracking matcher try every split of a long run.
// Each must parse the same whatever the run's length, and quickly (the
// benchmark BM_ParseHostileName measures the 10,000-character forms).
TEST(Parse, HostileNamesParseAlikeAtAnyLength) {
    // The builder is a plain function pointer, so the lambdas below must not capture anything; n
    // is the length of the repeated run, or the number of repeated groups.
    struct Row {
        const char* name;
        std::string (*build)(std::size_t n);
        ParseMode mode;
        const char* expected;
    };
    // Each row stretches a place where several parts of a pattern could claim the same characters,
    // such as the spaces before a dash or the separators between S01 and E02. The expected text
    // has no n in it, since a longer run must not change the answer.
    const Row rows[] = {
        {"group, spaces, dash", [](std::size_t n) { return "TV/[G]" + std::string(n, ' ') + "-x.mkv"; },
         ParseMode::mixed, "'x' -"},
        {"absolute episode after a long gap",
         [](std::size_t n) { return "TV/[G] Show" + std::string(n, ' ') + "- 012.mkv"; }, ParseMode::series,
         "'Show' - S1E12"},
        {"dashes before the number", [](std::size_t n) { return "TV/[G] " + std::string(n, '-') + "1x.mkv"; },
         ParseMode::mixed, "'1x' -"},
        {"separators inside SxxEyy", [](std::size_t n) { return "TV/Show.S01" + std::string(n, '.') + "E02.mkv"; },
         ParseMode::series, "'Show' - S1E2"},
        {"spelled numbering",
         [](std::size_t n) {
             return "TV/Show season" + std::string(n, ' ') + "3" + std::string(n, '_') + "episode 4.mkv";
         },
         ParseMode::series, "'Show' - S3E4"},
        {"year between runs",
         [](std::size_t n) { return "TV/Film" + std::string(n, '.') + "2010" + std::string(n, '.') + "1080p.mkv"; },
         ParseMode::movies, "'Film' 2010"},
        {"brackets only", [](std::size_t n) {
             // Bracketed groups alone leave nothing to use as a title, hence "none" for one group
             // as well as for ten thousand.
             std::string name = "TV/";
             for (std::size_t i = 0; i < n; ++i) name += "[a]";
             return name + ".mkv";
         },
         ParseMode::mixed, "none"},
    };
    for (const Row& row : rows) {
        // Length 1 shows that the expected text is what an ordinary name gives; the longer runs
        // must then match it exactly.
        for (std::size_t n : {std::size_t{1}, std::size_t{1000}, std::size_t{10000}})
            EXPECT_EQ(describe(parser::parse(row.build(n), "TV", row.mode)), row.expected) << row.name << " at " << n;
    }
}

// The split decides on the last candidate alone. In "Show.1999.(3000)" that is 3000, so the whole
// text becomes the title, with its brackets kept, whereas the brackets around an accepted year
// such as (2015) disappear with it.
TEST(SplitYear, LastMatchOnly) {
    using parser::episode::split_year;
    EXPECT_EQ(split_year("Show Name (2015)"), (TitleYear{"Show Name", 2015}));
    EXPECT_EQ(split_year("Show Name [2015]"), (TitleYear{"Show Name", 2015}));
    EXPECT_EQ(split_year("Show.2015"), (TitleYear{"Show", 2015}));
    // The last match is implausible: no year even though 1999 was.
    EXPECT_EQ(split_year("Show.1999.(3000)"), (TitleYear{"Show 1999 (3000)", std::nullopt}));
    // Separators alone leave no title, so there is no result at all rather than an empty title.
    EXPECT_EQ(split_year("..."), std::nullopt);
    EXPECT_EQ(split_year("Show.1920x1080"), (TitleYear{"Show 1920x1080", std::nullopt}));
}

// The show folder is the nearest folder above the file that is not a season folder and still lies
// below the base.
TEST(ShowFolderName, SkipsSeasonFolders) {
    using parser::episode::show_folder_name;
    EXPECT_EQ(show_folder_name("TV/Show/Season 1/x.mkv", "TV"), "Show");
    EXPECT_EQ(show_folder_name("TV/Show/x.mkv", "TV"), "Show");
    EXPECT_EQ(show_folder_name("TV/x.mkv", "TV"), std::nullopt);
    // Skipping "Season 1" leads to TV, which is the base and can't be a show, so the search ends
    // without a name.
    EXPECT_EQ(show_folder_name("TV/Season 1/x.mkv", "TV"), std::nullopt);
}

TEST(ParseBatch, KeepsOrderDropsUnparsedAndBuildsGroupKeys) {
    // Each name fails differently: Heat has a title but no episode numbering, so only series mode
    // drops it, while 1080p.mkv has no title and is dropped in both modes.
    std::vector<std::string> names = {"TV/Heat.1995.mkv", "TV/Show.Name.S01E02.mkv", "TV/1080p.mkv"};
    auto series = parse_batch("TV", names, ParseMode::series);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].path, "TV/Show.Name.S01E02.mkv");
    // The key is the lower-case title without spaces, prefixed with "tv:" for episodes. The
    // separator stays even when there is no year after it.
    EXPECT_EQ(series[0].group_key, "tv:showname|");

    auto mixed = parse_batch("TV", names, ParseMode::mixed);
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].path, "TV/Heat.1995.mkv");
    EXPECT_EQ(mixed[0].group_key, "heat|1995");
    EXPECT_EQ(mixed[1].path, "TV/Show.Name.S01E02.mkv");

    EXPECT_EQ(group_key(Parsed{"Heat: Part 2", 2000, std::nullopt}), "heatpart2|2000");
    // The prefix depends on the episode being set, but the season and episode numbers stay out of
    // the key; otherwise each episode would form a group of its own. Lower-casing has to work
    // beyond ASCII too.
    EXPECT_EQ(group_key(Parsed{"Ёлки", 2010, EpisodeNumbers{1, 1, std::nullopt}}), "tv:ёлки|2010");
    EXPECT_TRUE(parse_batch("TV", {}, ParseMode::mixed).empty());
}

}  // namespace
}  // namespace tavro_p2p::media_names
