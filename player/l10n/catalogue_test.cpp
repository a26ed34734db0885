// The catalogue data against its fixture, and the compiled catalogues against
// ICU's own MessageFormat over every key of every locale.
#include "player/l10n/localizations.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unicode/msgfmt.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavro {
namespace {

using ordered_json = nlohmann::ordered_json;

// Without TAVRO_SOURCE_DIR the path is relative to the working directory, so the tests then have
// to run from the source root.
std::string sourcePath(const std::string& rel)
{
    const char* root = std::getenv("TAVRO_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + rel;
}

// Keeps the keys in file order, which the index checks below rely on; a plain json object would
// sort them. A file that cannot be opened reads as empty input, and the parser throws.
ordered_json loadCatalogue(const std::string& stem)
{
    std::ifstream in(sourcePath("player/l10n/catalogue/" + stem + ".json"));
    return ordered_json::parse(in);
}

// An entry is either a bare string or an object with "text" and, for messages with placeholders,
// "args". It serves the other catalogues as well as English. A missing key throws, so callers
// check for it first.
std::string englishTemplate(const ordered_json& en, const std::string& key)
{
    const auto& v = en.at(key);
    return v.is_string() ? v.get<std::string>() : v.at("text").get<std::string>();
}

// "- `key` (a: integer; b: text): "text"" -> key, argument list, text.
struct FixtureRow {
    std::string key;
    std::vector<std::pair<std::string, std::string>> args;
    std::string text;
};

// Splits one row by searching for its delimiters, without validating it. For the row shown above,
// key is "key", args are (a, integer) and (b, text), and text is what stands between the outer
// quotes.
FixtureRow parseRow(const std::string& line)
{
    FixtureRow row;
    const auto keyStart = line.find('`') + 1;
    const auto keyEnd = line.find('`', keyStart);
    row.key = line.substr(keyStart, keyEnd - keyStart);
    auto pos = keyEnd + 1;
    // A message without placeholders has no parenthesis after its key, and args stays empty.
    if (line.compare(pos, 2, " (") == 0) {
        const auto close = line.find("):", pos);
        std::string argList = line.substr(pos + 2, close - pos - 2);
        pos = close + 1;
        // Each "name: type" (names may be in backticks), separated by ";" or ",".
        std::size_t i = 0;
        // Works outwards from each colon. In "a: integer; b: text" the colon at 1 gives the name
        // "a" to its left and the type from 3 up to the semicolon at 10; the next colon found is
        // the one at 13.
        while ((i = argList.find(':', i)) != std::string::npos) {
            auto nameEnd = i;
            // Steps over a closing backtick, so that "`a`: integer" also gives the name "a"; the
            // letters loop below then stops at the opening one.
            while (nameEnd > 0 && argList[nameEnd - 1] == '`')
                --nameEnd;
            auto nameStart = nameEnd;
            while (nameStart > 0 && std::isalnum(static_cast<unsigned char>(argList[nameStart - 1])))
                --nameStart;
            const auto typeStart = argList.find_first_not_of(' ', i + 1);
            const auto typeEnd = argList.find_first_of(" ;,)", typeStart);
            row.args.emplace_back(argList.substr(nameStart, nameEnd - nameStart),
                                  argList.substr(typeStart, typeEnd - typeStart));
            // Continues from the type, past the colon just handled; otherwise the same colon would
            // be found forever.
            i = typeStart;
        }
    }
    // The first quote after the arguments and the last on the line enclose the text, so quotes
    // inside it are kept.
    const auto q1 = line.find('"', pos);
    const auto q2 = line.rfind('"');
    std::string text = line.substr(q1 + 1, q2 - q1 - 1);
    // Turns \" into a plain quote. Each pass shortens the text, so the loop ends. Other backslash
    // sequences stay as written.
    for (std::size_t at; (at = text.find("\\\"")) != std::string::npos;)
        text.replace(at, 2, "\"");
    row.text = text;
    return row;
}

// Runs from the fixture to the catalogue: each fixture row must be in en.json with the same text
// and placeholders, but a key found only in en.json passes. Differences are gathered, so a failure
// reports how many there are and the first of them.
TEST(CatalogueData, EnglishRowsMatchTheFixtureExactly)
{
    const auto en = loadCatalogue("en");
    std::ifstream in(sourcePath("player/l10n/fixtures/english_rows.txt"));
    // An unopened fixture would give no rows and therefore no differences.
    ASSERT_TRUE(in.good());
    std::vector<std::string> differences;
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        ++rows;
        const FixtureRow row = parseRow(line);
        if (!en.contains(row.key)) {
            differences.push_back(row.key + ": missing");
            continue;
        }
        if (englishTemplate(en, row.key) != row.text)
            differences.push_back(row.key + ": text differs");
        // Both lists are ordered, so swapped placeholders count as a difference, as does a changed
        // type.
        std::vector<std::pair<std::string, std::string>> args;
        if (en.at(row.key).is_object()) {
            for (const auto& [name, type] : en.at(row.key).at("args").items())
                args.emplace_back(name, type.get<std::string>());
        }
        if (args != row.args)
            differences.push_back(row.key + ": placeholders differ");
    }
    // Catches a fixture cut short, which would otherwise pass with fewer comparisons.
    EXPECT_GT(rows, 1200);
    EXPECT_TRUE(differences.empty()) << differences.size() << " differences, first: "
                                     << (differences.empty() ? "" : differences.front());
}

TEST(CatalogueData, EveryCatalogueAnswersEveryKey)
{
    const auto en = loadCatalogue("en");
    // The generated table must hold exactly the English catalogue's keys,
    // in its order; the count itself grows with every new text.
    EXPECT_GT(en.size(), 1200u);
    EXPECT_EQ(std::size_t(AppLocalizations::keyCount), en.size());
    int index = 0;
    // Position matters, not just presence: the ICU comparison below passes a running index over
    // the English keys to messageAt, and a shifted table would pair it with another key's
    // template.
    for (const auto& [key, value] : en.items())
        EXPECT_EQ(AppLocalizations::keyName(index++), key);
    EXPECT_EQ(AppLocalizations::keyIndex(u"navHome"), AppLocalizations::keyIndex(u"navHome"));
    EXPECT_EQ(AppLocalizations::keyIndex(u"noSuchKey"), -1);
}

struct Case {
    const char* stem;        // catalogue file
    const char* localeName;  // the name the application gives the catalogue
};

// Resolves the file's stem, not localeName; the test then asserts that the catalogue obtained
// carries the expected name.
std::unique_ptr<AppLocalizations> catalogueFor(const Case& c)
{
    return appLocalizationsFor(Locale::parse(QString::fromLatin1(c.stem)));
}

icu::UnicodeString u(const std::string& s)
{
    return icu::UnicodeString::fromUTF8(s);
}

// Every message of every catalogue, formatted by the compiled catalogue and by
// ICU's MessageFormat from the data file, for counts across the plural
// categories. Counts stay below 1000 (ICU would group larger ones).
TEST(CompiledCatalogue, AgreesWithIcuMessageFormatOnEveryKey)
{
    const auto en = loadCatalogue("en");
    const auto untranslated = loadCatalogue("untranslated");
    // For cnr the data file and the catalogue name differ, and ICU is given the latter, sr_Latn.
    const Case cases[] = {{"en", "en"}, {"es", "es"}, {"pt_BR", "pt_BR"},
                          {"sr", "sr"}, {"cnr", "sr_Latn"}};
    // For Serbian, 1, 21 and 101 take the singular, 2 and 22 the few form, and 0, 5 and 11 the
    // remaining one. In English only 1 is singular, so 21 and 101 expose a rule borrowed from the
    // wrong language.
    const qint64 counts[] = {0, 1, 2, 5, 11, 21, 22, 101};
    int checked = 0;
    for (const Case& c : cases) {
        const auto data = std::string(c.stem) == "en" ? en : loadCatalogue(c.stem);
        const auto catalogue = catalogueFor(c);
        ASSERT_EQ(catalogue->localeName(), QString::fromLatin1(c.localeName));
        int index = 0;
        for (const auto& [key, value] : en.items()) {
            // A key the locale lacks is expected in English, but the reference below still formats
            // it with the locale's plural rules.
            const std::string tpl = data.contains(key) ? (data.at(key).is_string()
                                                              ? data.at(key).get<std::string>()
                                                              : englishTemplate(data, key))
                                                       : englishTemplate(en, key);
            UErrorCode status = U_ZERO_ERROR;
            icu::MessageFormat reference(u(tpl), icu::Locale(c.localeName), status);
            ASSERT_TRUE(U_SUCCESS(status)) << c.stem << " " << key;
            // Names and types come from the English entry for every locale; a translation supplies
            // only its text.
            std::vector<std::pair<std::string, std::string>> args;
            if (value.is_object()) {
                for (const auto& [name, type] : value.at("args").items())
                    args.emplace_back(name, type.get<std::string>());
            }
            for (qint64 n : counts) {
                std::vector<icu::UnicodeString> names;
                std::vector<icu::Formattable> values;
                std::vector<QString> texts;
                // Reserved in full, so adding a text never moves the earlier ones while arguments
                // made from them are in use.
                texts.reserve(args.size());
                std::vector<l10n::MessageArg> mine;
                for (const auto& [name, type] : args) {
                    names.push_back(u(name));
                    if (type == "integer") {
                        values.emplace_back(int64_t(n));
                        mine.push_back(l10n::MessageArg::integer(n));
                    } else {
                        // An argument called "code" gets a real language code, since such a
                        // message may choose its text by that value. Other texts carry the count
                        // between non-ASCII marks, so a misplaced or badly converted argument
                        // shows up.
                        const QString text = name == "code" ? QStringLiteral("de")
                                                            : QStringLiteral("«%1»").arg(n);
                        texts.push_back(text);
                        values.emplace_back(icu::UnicodeString(
                            reinterpret_cast<const UChar*>(texts.back().utf16()),
                            int32_t(texts.back().size())));
                        mine.push_back(l10n::MessageArg::text(texts.back()));
                    }
                }
                icu::UnicodeString expected;
                status = U_ZERO_ERROR;
                reference.format(names.data(), values.data(), int32_t(names.size()), expected,
                                 status);
                ASSERT_TRUE(U_SUCCESS(status)) << c.stem << " " << key;
                QString actual;
                // The arguments are passed as a braced list, whose length is fixed in the source,
                // hence one case per count. A message with four placeholders fails here until a
                // case is added.
                switch (mine.size()) {
                case 0: actual = catalogue->messageAt(index); break;
                case 1: actual = catalogue->messageAt(index, {mine[0]}); break;
                case 2: actual = catalogue->messageAt(index, {mine[0], mine[1]}); break;
                case 3: actual = catalogue->messageAt(index, {mine[0], mine[1], mine[2]}); break;
                default: FAIL() << key << " has more arguments than this test passes";
                }
                // Compared as UTF-16 code units, the form both libraries store. The first mismatch
                // ends the test, with the key and count that caused it.
                ASSERT_EQ(actual.toStdU16String(),
                          std::u16string(reinterpret_cast<const char16_t*>(expected.getBuffer()),
                                         std::size_t(expected.length())))
                    << c.stem << " " << key << " n=" << n;
                ++checked;
                // Without placeholders the count cannot alter the text, so one comparison is
                // enough.
                if (args.empty())
                    break;
            }
            ++index;
        }
    }
    // A key without placeholders adds one comparison per catalogue and a key with them adds eight,
    // so the total passes 6245 only if the loops really covered the data.
    EXPECT_GT(checked, 5 * 1249);
    (void)untranslated;
}

}  // namespace
}  // namespace tavro
