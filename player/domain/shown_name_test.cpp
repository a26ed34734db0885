#include "player/domain/shown_name.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tavro {
namespace {

using namespace std::string_view_literals;

TEST(ShownName, OneLineWithoutControls) {
    const std::pair<std::u16string_view, std::u16string_view> rows[] = {
        {u"Kitchen"sv, u"Kitchen"sv},
        // An override cannot turn "gnp.exe" round, nor an embedding or an
        // isolate of the name's own leak past its end.
        {u"Living \u202Egnp.exe\u202C Room"sv, u"Living gnp.exe Room"sv},
        {u"A\u202Ab\u202B\u2066c\u2067\u2068d\u2069\u200E\u200F\u061C"sv, u"Abcd"sv},
        // ESC, BEL, NUL, DEL and C1 controls go; a newline or a tab is a space.
        {u"TV\u001B[31m red\u0007\u0000\u007F\u0085x"sv, u"TV[31m red x"sv},
        {u"Living\nRoom\r\n\tTwo"sv, u"Living Room Two"sv},
        {u"  \n Den \u2028 "sv, u"Den"sv},
        {u"\u200B\uFEFFZero\u00ADwidth"sv, u"Zerowidth"sv},
        // Joiners and characters outside the basic plane stay whole.
        {u"\U0001F468\u200D\U0001F469 Sala"sv, u"\U0001F468\u200D\U0001F469 Sala"sv},
        {u""sv, u""sv},
        {u"\u0007\n"sv, u""sv},
    };
    for (const auto& [in, out] : rows) {
        const QString name = QString::fromUtf16(in.data(), qsizetype(in.size()));
        EXPECT_EQ(shownName(name), QString::fromUtf16(out.data(), qsizetype(out.size()))) << name.toStdString();
    }
}

TEST(ShownName, RightToLeftNamesAreIsolated) {
    // Hebrew and Arabic letters read in their own direction inside the
    // isolate; a digit after them in a sentence stays after them.
    EXPECT_EQ(shownName(QString::fromUtf16(u"\u05E1\u05DC\u05D5\u05DF 2")),
              QString::fromUtf16(u"\u2068\u05E1\u05DC\u05D5\u05DF 2\u2069"));
    EXPECT_EQ(shownName(QString::fromUtf16(u"TV \u202E\u063A\u0631\u0641\u0629")),
              QString::fromUtf16(u"\u2068TV \u063A\u0631\u0641\u0629\u2069"));
    // Left-to-right names stay as they are: nothing of theirs can move the
    // text around them in the application's languages.
    EXPECT_EQ(shownName(QStringLiteral("Salón 2")), QStringLiteral("Salón 2"));
}

}  // namespace
}  // namespace tavro
