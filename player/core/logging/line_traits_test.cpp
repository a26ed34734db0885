#include "player/core/logging/line_traits.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <random>

namespace tavro {
namespace {

using T = LineTraits;

// Each test reads its lines as the processor can (32 units at a time with
// AVX2) and as processors without AVX2 do.
class LineTraitsRead : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { setLineTraitsWideReads(GetParam()); }
    void TearDown() override { setLineTraitsWideReads(true); }
};
INSTANTIATE_TEST_SUITE_P(Reads, LineTraitsRead, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Wide" : "Narrow"; });

// Each trait alone, and near misses that must not count, at every offset
// from the start of a line up to past its second 64-unit chunk and in lines
// of every length around the chunk size: the line is read in chunks, so a
// trait must be found the same wherever it falls.
TEST_P(LineTraitsRead, FindsEachTraitWhereverItStands) {
    const QString mixed32 = QString(QStringLiteral("a1")).repeated(16);
    const QString key40 = QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    struct Row {
        QString text;
        std::uint32_t trait;
        bool found;
    };
    const Row rows[] = {
        {"pass", T::pass, true}, {"pas", T::pass, false}, {"PaSsWoRd", T::password, true},
        {QStringLiteral("pas\u017Fword"), T::password, true}, {"passwd", T::passwd, true},
        {"passphrase", T::passphrase, true}, {"passwor", T::password, false}, {"secret", T::secret, true},
        {QStringLiteral("\u017Fecret"), T::secret, true}, {"api", T::api, true}, {"api_key", T::apiKey, true},
        {"apikey", T::apikey, true}, {"api-key", T::apiDashKey, true}, {"token", T::token, true},
        {QStringLiteral("to\u212Aen"), T::token, true}, {"tokn", T::token, false}, {"pw", T::pw, true},
        {"pin", T::pin, true}, {"://", T::scheme, true}, {":/", T::scheme, false},
        {"authorization", T::authorization, true}, {"authorizatio", T::authorization, false},
        {"Bearer", T::bearer, true}, {"eyJ", T::eyj, true}, {"cookie", T::cookie, true},
        {"response", T::response, true}, {"X-", T::xDash, true}, {"code", T::code, true},
        {"private", T::privateKey, true}, {"-U", T::userOption, true}, {"-u", T::userOption, false},
        {":", T::colon, true}, {"=", T::equals, true}, {"'", T::quote, true}, {"\"", T::quote, true},
        {"@", T::at, true}, {"?", T::query, true}, {"&", T::query, true}, {".", T::dot, true},
        {"%", T::percent, true}, {"ABCD ", T::spacedGroup, true}, {"ABC ", T::spacedGroup, false},
        {"aBCD ", T::spacedGroup, false}, {mixed32, T::opaqueRun, true}, {mixed32.mid(1), T::opaqueRun, false},
        {QString(32, 'a'), T::opaqueRun, false}, {QString(32, '7'), T::opaqueRun, false},
        {"x" + mixed32 + "_x", T::opaqueRun, true}, {key40, T::keyRun, true}, {key40.mid(1), T::keyRun, false},
        {key40 + "Q", T::keyRun, false}, {QString(40, 'a'), T::keyRun, false},
    };
    for (const Row& row : rows) {
        for (int offset = 0; offset <= 140; ++offset) {
            for (int after : {0, 1, 30, 64}) {
                const QString line = QString(offset, u'~') + row.text + QString(after, u'~');
                EXPECT_EQ(LineTraits(line).has(row.trait), row.found)
                    << "\"" << row.text.toStdString() << "\" at " << offset << " of " << line.size();
            }
        }
    }
}

// Pieces of lines as the rules rewrite them: words, marks, runs that grow
// long when pieces join, characters outside ASCII and surrogates.
const char16_t* const kPieces[] = {
    u"password", u"pass", u"passwd", u"passphrase", u"secret", u"api_key", u"apikey", u"api-key", u"token",
    u"pw", u"pin", u"https://", u"authorization", u"Bearer", u"eyJ", u"cookie", u"response", u"X-", u"code",
    u"private", u"-U", u"=", u":", u"\"", u"'", u"@", u"?", u"&", u".", u"%", u" ", u" ", u"ABCD ", u"A1",
    u"b2c3", u"/", u"+", u"_", u"-", u"[REDACTED]", u"a1b2c3d4e5f6a7b8", u"wJalrXUtnFEMI/K7MDENG/b",
    u"\u017F", u"\u212A", u"pa\u017Fsword", u"to\u212Aen", u"\u00e9", u"\U0001F600", u"~", u"xyz",
};

QString randomText(std::mt19937& random, int pieces) {
    QString text;
    std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
    for (int i = 0; i < pieces; ++i) text += QString::fromUtf16(kPieces[pick(random)]);
    return text;
}

// After any edits, the traits updated from the edited spans are those a
// fresh read of the edited line finds: the same counts, not just the same
// presence, so that later edits stay right too.
TEST_P(LineTraitsRead, UpdatesAsAFreshReadWouldFindThem) {
    std::mt19937 random(20261230);
    for (int round = 0; round < 3000; ++round) {
        // Long lines with a few small edits are updated span by span; short
        // ones and big edits are read again whole.
        QString before = randomText(random, 1 + int(random() % (round % 2 ? 40 : 400)));
        LineTraits traits(before);
        for (int step = 0; step < 3; ++step) {
            std::vector<TextEdit> edits;
            QString after;
            qsizetype last = 0;
            const int count = 1 + int(random() % 4);
            for (int e = 0; e < count && last < before.size(); ++e) {
                const qsizetype start = last + qsizetype(random() % std::min<qsizetype>(before.size() - last, 60));
                const qsizetype end = start + qsizetype(random() % std::min<qsizetype>(before.size() - start + 1, 30));
                const QString replacement = randomText(random, int(random() % 3));
                after += QStringView(before).mid(last, start - last);
                after += replacement;
                edits.push_back({start, end, replacement.size()});
                last = end;
            }
            after += QStringView(before).mid(last);
            traits.update(before, after, edits);
            ASSERT_EQ(traits, LineTraits(after)) << "round " << round << " step " << step;
            before = after;
        }
    }
}

// The edits a rewrite reports, as the redactor passes them on: applied to the
// line they give the rewritten line, none keeps a unit its match and its
// replacement share at either end, and the traits updated from them are
// those of the rewritten line.
TEST_P(LineTraitsRead, FollowsTheEditsARewriteReports) {
    struct Rule {
        const char* pattern;
        MatchReplacement replacement;
    };
    const Rule rules[] = {
        // The key kept in front.
        {R"re((pass\w*|token)=[^&\s]*)re", [](const RedactionMatch& m) { return m.captured(1) + "=[REDACTED]"; }},
        // The end kept behind.
        {R"re(\w+(@|\.))re", [](const RedactionMatch& m) { return "[REDACTED]" + m.captured(1); }},
        // Both ends kept, and replacements that shrink to nothing between them.
        {R"re("[^"]*")re", [](const RedactionMatch& m) { return m.captured(0).size() % 2 ? QStringLiteral("\"\"") : m.captured(0).toUpper(); }},
        {R"re([A-Z0-9]{4} )re", [](const RedactionMatch&) { return QStringLiteral("ABCD "); }},
    };
    std::mt19937 random(20261231);
    for (int round = 0; round < 2000; ++round) {
        QString before = randomText(random, 1 + int(random() % (round % 2 ? 30 : 300)));
        before = wellFormedUtf16(before);
        LineTraits traits(before);
        for (const Rule& rule : rules) {
            const RedactionPattern pattern(rule.pattern);
            std::vector<TextEdit> edits;
            const QString after = replaceMatchesWellFormed(before, pattern, rule.replacement, &edits);
            QString rebuilt;
            qsizetype last = 0, shift = 0;
            for (const TextEdit& edit : edits) {
                const QStringView replaced = QStringView(after).mid(edit.start + shift, edit.length);
                const QStringView matched = QStringView(before).mid(edit.start, edit.end - edit.start);
                ASSERT_TRUE(replaced.isEmpty() || matched.isEmpty() ||
                            (replaced.front() != matched.front() && replaced.back() != matched.back()))
                    << "round " << round << ": " << rule.pattern;
                rebuilt += QStringView(before).mid(last, edit.start - last);
                rebuilt += replaced;
                last = edit.end;
                shift += edit.length - (edit.end - edit.start);
            }
            rebuilt += QStringView(before).mid(last);
            ASSERT_EQ(rebuilt, after) << "round " << round << ": " << rule.pattern;
            traits.update(before, after, edits);
            ASSERT_EQ(traits, LineTraits(after)) << "round " << round << ": " << rule.pattern;
            before = after;
        }
    }
}

}  // namespace
}  // namespace tavro
