/*
 * Checks JSON reading, typed access and canonical writing against expected results, mostly held in
 * tables. Faulty texts go through both parseJson and scanJson, and the JsonDecodeError is compared
 * by byte offset and by a piece of its message. Accepted texts are compared with what dumpJson
 * writes or with what the library's own parser builds. The canonical tests compare the exact text,
 * because key order, escapes and number form are the contract there. Each test builds its own
 * values, so the tests can run in any order.
 */
#include "player/foundation/json/canonical_json.h"
#include "player/foundation/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavro;

namespace {

// Counts the values of a text read event by event.
struct CountingSax : nlohmann::json_sax<Json> {
    // The handlers return ++values as both count and answer: the result is at least 1, so it
    // converts to true and the read goes on. An object or array counts once, at its start; keys
    // and ends add nothing.
    int values = 0;
    bool null() override { return ++values; }
    bool boolean(bool) override { return ++values; }
    bool number_integer(number_integer_t) override { return ++values; }
    bool number_unsigned(number_unsigned_t) override { return ++values; }
    bool number_float(number_float_t, const string_t&) override { return ++values; }
    bool string(string_t&) override { return ++values; }
    bool binary(binary_t&) override { return ++values; }
    bool start_object(std::size_t) override { return ++values; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return ++values; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// Offsets are bytes from 0 in the whole text, and a bad sequence is reported at its lead byte: the
// cut-off one after a quote, "a" and "b" is at 3, not at the end of the text.
TEST(JsonDecode, RejectsTextThatIsNotUtf8OrNotJsonAtTheRightByte) {
    struct Row {
        const char* name;
        std::string text;
        // Syntax errors take the parser's position, which counts from 1, less one. The lone
        // escaped surrogate is noticed only at byte 8, the closing quote that stands where a
        // second escape was needed. A number out of range carries no position and reports 0.
        std::size_t offset;
        const char* says;
    };
    std::vector<Row> rows = {
        {"lone continuation byte", "[\"a\x80\"]", 3, "not valid UTF-8"},
        {"overlong slash", "\"\xC0\xAF\"", 1, "not valid UTF-8"},
        {"overlong three-byte", "\"\xE0\x80\xAF\"", 1, "not valid UTF-8"},
        {"UTF-8 encoded surrogate", "\"\xED\xA0\x80\"", 1, "not valid UTF-8"},
        {"past U+10FFFF", "\"\xF4\x90\x80\x80\"", 1, "not valid UTF-8"},
        {"cut-off sequence", "\"ab\xE2\x82", 3, "not valid UTF-8"},
        {"byte order mark", "\xEF\xBB\xBF{}", 0, "byte order mark"},
        {"lone escaped surrogate", R"(["\ud800"])", 8, "not valid JSON"},
        {"trailing text", "{} x", 3, "not valid JSON"},
        {"empty", "", 0, "not valid JSON"},
        {"single quotes", "{'a':1}", 1, "not valid JSON"},
        {"number out of range", R"({"a":1e400})", 0, "out of range"},
        {"nested past the limit", std::string(100000, '[') + std::string(100000, ']'), 512, "nests deeper"},
        {"objects nested past the limit", [] {
             // One opening is five bytes long, so the brace of level 513, the first one refused,
             // is at 512 * 5 = 2560.
             std::string t;
             for (int i = 0; i < 600; ++i) t += "{\"a\":";
             return t + "1" + std::string(600, '}');
         }(), 512 * 5, "nests deeper"},
        // A string one byte past the size limit: refused before it is read.
        {"longer than the limit", "\"" + std::string(64 * 1024 * 1024 - 1, 'a') + "\"", 64 * 1024 * 1024,
         "longer than"},
    };
    // The checks read long runs a word at a time: the fault is found at its
    // byte wherever it falls in a word, and an escaped quote in a long string
    // does not end it (the brackets after it still count as in the string).
    for (std::size_t run = 7; run <= 17; ++run) {
        // Two bytes come before the run, so the bad byte moves from offset 9 to 19 and meets every
        // position in an eight-byte word.
        const std::string ascii(run, 'a');
        rows.push_back({"bad byte after a long ASCII run", "[\"" + ascii + "\x80" + ascii + ascii + "\"]", 2 + run,
                        "not valid UTF-8"});
        // The prefix opens one array itself, so the 512th bracket after it makes level 513, at
        // prefix.size() + 511. Counting the 20 brackets inside the string would move the reported
        // offset forward into the string.
        const std::string prefix = "[\"" + ascii + "\\\"" + std::string(20, '[') + "\",";
        rows.push_back({"nested past the limit after a long string", prefix + std::string(600, '['),
                        prefix.size() + 511, "nests deeper"});
    }
    // Reading event by event refuses exactly what building the value refuses.
    for (const bool events : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(events ? "scanJson" : "parseJson");
            try {
                CountingSax sax;
                // The casts to void give both arms of the conditional one type. The result can be
                // dropped because a refusal has to arrive as an exception.
                events ? void(scanJson(row.text, sax)) : void(parseJson(row.text));
                // Reached only when nothing was thrown. ADD_FAILURE does not leave the test, so
                // the remaining rows still run.
                ADD_FAILURE() << row.name << " was accepted";
            } catch (const JsonDecodeError& e) {
                EXPECT_EQ(e.offset(), row.offset) << row.name << ": " << e.what();
                EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << row.name << ": " << e.what();
            }
        }
    }
    CountingSax sax;
    EXPECT_TRUE(scanJson(R"({"a":[1,-2,3.5,"x",null,true],"b":{}})", sax));
    // The outer object, the array, its six elements and the empty object make nine.
    EXPECT_EQ(sax.values, 9);
}

// Level 512 is the last one accepted; the tables above refuse level 513.
TEST(JsonDecode, NestingUpToTheLimitIsKeptAndBracketsInStringsDoNotCount) {
    const std::string deepest = std::string(512, '[') + std::string(512, ']');
    EXPECT_NO_THROW(parseJson(deepest));
    const std::string inString = "[\"" + std::string(2000, '[') + "\\\"{{{\"]";
    // 2000 brackets, one quote (its backslash is gone after decoding) and three braces make 2004
    // characters.
    EXPECT_EQ(parseJson(inString)[0].get<std::string>().size(), 2004u);
}

TEST(JsonDecode, ErrorsDoNotEchoTheInput) {
    try {
        parseJson(std::string(R"({"token": secret-value})"));
        // Without this a text that was accepted would skip the catch block and pass unchecked.
        FAIL();
    } catch (const JsonDecodeError& e) {
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
}

// The kind of a number follows from how it is written: 1e2 has an exponent, so it is a float and
// prints as 100.0, while -0 is read as an integer and loses its sign.
TEST(JsonDecode, KeepsMemberOrderAndIntegersApartFromFloats) {
    const Json value = parseJson(std::string(
        R"({"z":1,"a":1.0,"n":-0,"big":9223372036854775807,"huge":9223372036854775808,"e":1e2,"s":"\ud83d\ude00 é"})"));
    EXPECT_EQ(dumpJson(value),
              R"({"z":1,"a":1.0,"n":0,"big":9223372036854775807,"huge":9223372036854775808,"e":100.0,"s":"😀 é"})");
    struct Row {
        const char* key;
        bool integer;
        std::optional<qint64> asInt;
    };
    // "huge" is 2^63, one more than qint64 holds: it is still a JSON integer, but jsonInt answers
    // nullopt instead of wrapping to a negative number.
    for (const Row& row : std::vector<Row>{{"z", true, 1},
                                           {"a", false, std::nullopt},
                                           {"big", true, std::numeric_limits<qint64>::max()},
                                           {"huge", true, std::nullopt},
                                           {"e", false, std::nullopt},
                                           {"s", false, std::nullopt},
                                           {"missing", false, std::nullopt}}) {
        // contains must come first: value is const, and operator[] of a const value has no defined
        // result for a key that is absent, as in the "missing" row.
        EXPECT_EQ(value.contains(row.key) && isJsonInteger(value[row.key]), row.integer) << row.key;
        EXPECT_EQ(jsonInt(value, row.key), row.asInt) << row.key;
    }
    EXPECT_EQ(jsonNumber(value, "z"), 1.0);
    EXPECT_EQ(jsonNumber(value, "s"), std::nullopt);
    EXPECT_EQ(jsonText(value, "s"), QStringLiteral("😀 é"));
    EXPECT_EQ(jsonText(Json::array(), "s"), std::nullopt);
    EXPECT_EQ(jsonBool(parseJson(std::string("true"))), true);
}

// parseJson builds values its own way; what it builds is what the library's
// parser builds, member order and repeated names included (a repeated name
// keeps its first place and takes the later value).
TEST(JsonDecode, BuildsTheSameValueAsTheLibrary) {
    // The texts repeat names at the top and in nested objects, and put several objects at one
    // depth, where ValueBuilder uses the same frame again and must not carry members over. The
    // last two have no container, so add stores the value straight into result_.
    for (const char* text : {
             R"({"b":1,"a":{"x":1},"b":[2],"a":3})",
             R"([{"a":1,"b":{"c":[{"d":4},{"d":5,"d":6}]}},{"c":3},[],{},[[{"a":[{"e":null}]}]],"s",-1,2.5,true])",
             R"({"outer":{"inner":{"a":1}},"next":{"inner":{"b":2}},"outer":{"again":true}})",
             R"("just a string")",
             R"(18446744073709551615)",
         }) {
        const Json built = parseJson(std::string_view(text));
        EXPECT_EQ(built, Json::parse(text)) << text;
        // The library's equality treats 1 and 1.0 as equal; comparing the printed text also tells
        // the kinds of number apart.
        EXPECT_EQ(dumpJson(built), Json::parse(text).dump()) << text;
    }
    EXPECT_EQ(dumpJson(parseJson(std::string_view(R"({"b":1,"a":2,"b":3})"))), R"({"b":3,"a":2})");
}

// The two objects differ in insertion order at the top and inside "nested", so sorting only the
// outer keys would not be enough. The array stays "b", "a", because the order of a list is data.
TEST(CanonicalJson, SameDataGivesTheSameTextWhateverTheInsertionOrder) {
    Json a = Json::object();
    a["row"] = "home";
    a["filterIds"] = Json::array({"b", "a"});
    a["nested"] = Json::object({{"y", 1}, {"x", nullptr}});
    Json b = Json::object();
    b["nested"] = Json::object({{"x", nullptr}, {"y", 1}});
    b["filterIds"] = Json::array({"b", "a"});
    b["row"] = "home";
    EXPECT_EQ(canonicalJson(a), R"({"filterIds":["b","a"],"nested":{"x":null,"y":1},"row":"home"})");
    EXPECT_EQ(canonicalJson(a), canonicalJson(b));
    EXPECT_EQ(canonicalJson(Json::object()), "{}");
}

TEST(CanonicalJson, KeysOrderByUtf16CodeUnitsNotByBytes) {
    // U+1F600 is D83D DE00 in UTF-16 and sorts before U+FF61; its UTF-8
    // bytes (F0 ...) would sort after (EF ...).
    Json value = Json::object();
    // The values number the keys in insertion order, so the expected 6, 4, 5, 3, 2, 1 shows
    // directly how the keys were moved.
    value["\xEF\xBD\xA1"] = 1;  // U+FF61
    value["\xF0\x9F\x98\x80"] = 2;  // U+1F600
    value["\xC3\xA9"] = 3;  // U+00E9
    value["Z"] = 4;
    value["a"] = 5;
    value[""] = 6;
    EXPECT_EQ(canonicalJson(value), "{\"\":6,\"Z\":4,\"a\":5,\"\xC3\xA9\":3,\"\xF0\x9F\x98\x80\":2,\"\xEF\xBD\xA1\":1}");
    // A text that is a prefix of another sorts first, which is also why the empty key leads above.
    EXPECT_LT(compareUtf16("ab", "abc"), 0);
    EXPECT_EQ(compareUtf16("\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"), 0);
    // Both characters start with the unit D83D, so the second unit decides: DE01 against DE00.
    EXPECT_GT(compareUtf16("\xF0\x9F\x98\x81", "\xF0\x9F\x98\x80"), 0);
}

// The slash, U+007F, é and U+2028 must come through unescaped, although some JSON writers escape
// them.
TEST(CanonicalJson, EscapesOnlyQuotesBackslashesAndControlCharacters) {
    const Json text = std::string("q\" b\\ / \b\f\n\r\t \x01\x1f \x7f é \xE2\x80\xA8");
    EXPECT_EQ(canonicalJson(text), "\"q\\\" b\\\\ / \\b\\f\\n\\r\\t \\u0001\\u001f \x7f \xC3\xA9 \xE2\x80\xA8\"");
    EXPECT_THROW(canonicalJson(Json(std::string("\xC0\xAF"))), std::invalid_argument);
}

// A UTF-16 text is appended as its UTF-8 form would be, whether it takes the
// ASCII way or not.
TEST(CanonicalJson, TextOfUtf16UnitsIsAppendedAsItsUtf8) {
    // The samples cover an empty text, plain ASCII, ASCII with escapes, text beyond ASCII, a lone
    // surrogate, and a long run with an escaped character at both ends.
    const QString texts[] = {QString(), QStringLiteral("plain"), QStringLiteral("q\" b\\ /\b\f\n\r\t\x01\x1f\x7f"),
                             QStringLiteral("caf\u00e9 \u2028"), QString(QChar(0xD800)) + u'x',
                             QStringLiteral("\"") + QString(400, u'a') + u'\\'};
    for (const QString& text : texts) {
        // Both strings start with a bracket, so an overload that replaced the content of out
        // instead of appending to it would show.
        std::string viaUtf8 = "[";
        std::string direct = "[";
        appendJsonString(viaUtf8, text.toStdString());
        appendJsonString(direct, text);
        EXPECT_EQ(direct, viaUtf8) << text.toStdString();
    }
}

// The rows stand on both sides of each switch to an exponent: 1e20 is written out but 1e21 is not,
// 1e-6 is written out but 1.25e-7 is not. 18446744073709551615 is 2^64 - 1 and fits only the
// unsigned kind.
TEST(CanonicalJson, NumbersKeepTheirKind) {
    struct Row {
        Json value;
        const char* text;
    };
    const std::vector<Row> rows = {
        {Json(0), "0"},
        {Json(-42), "-42"},
        {Json(std::uint64_t(18446744073709551615ULL)), "18446744073709551615"},
        {Json(1.0), "1.0"},
        {Json(0.0), "0.0"},
        {Json(-0.0), "-0.0"},
        {Json(0.1), "0.1"},
        {Json(-123.456), "-123.456"},
        {Json(1e20), "100000000000000000000.0"},
        {Json(1e21), "1e+21"},
        {Json(1.5e300), "1.5e+300"},
        {Json(1e-6), "0.000001"},
        {Json(1.25e-7), "1.25e-7"},
        {Json(5e-324), "5e-324"},
        {Json(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
    };
    for (const auto& row : rows) EXPECT_EQ(canonicalJson(row.value), row.text) << row.text;
    EXPECT_THROW(canonicalJson(Json(std::nan(""))), std::invalid_argument);
    EXPECT_THROW(canonicalJson(Json(std::numeric_limits<double>::infinity())), std::invalid_argument);
}

}  // namespace
