/*
 * Derives a server's initials and avatar colour from its name, with no stored state. For the
 * initials, ICU cuts the name into grapheme clusters, which are gathered into words and
 * upper-cased. The colour comes from a hash of the name's code points, reduced to an index into a
 * fixed palette.
 */
#include "player/runner/platform/linux/server_header.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace tavro::host {

namespace {

// The user-perceived characters of a text (extended grapheme clusters).
std::vector<icu::UnicodeString> graphemes(const icu::UnicodeString& text) {
    std::vector<icu::UnicodeString> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return out;
    it->setText(text);
    // The pieces are read-only aliases into `text`, not copies, so `text` must outlive the
    // returned vector.
    for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        out.push_back(text.tempSubStringBetween(start, end));
    return out;
}

bool isWordCharacter(const icu::UnicodeString& grapheme) {
    // The first code point decides for the whole cluster, so an e followed by a combining accent
    // counts as a letter.
    const UChar32 first = grapheme.char32At(0);
    return u_hasBinaryProperty(first, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

QString toQString(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

}  // namespace

QString serverInitials(const QString& name) {
    const icu::UnicodeString text(reinterpret_cast<const char16_t*>(name.utf16()), name.size());
    std::vector<std::vector<icu::UnicodeString>> words(1);
    for (const auto& g : graphemes(text)) {
        if (isWordCharacter(g)) {
            words.back().push_back(g);
        } else if (!words.back().empty()) {
            // A new word starts only after a non-empty one, so leading or repeated separators add
            // no empty words.
            words.emplace_back();
        }
    }
    // A trailing separator, or a name without words, leaves the last word empty; removing it makes
    // the [0] lookups below valid.
    if (words.back().empty()) words.pop_back();
    icu::UnicodeString initials;
    if (words.size() >= 2) {
        initials.append(words[0][0]).append(words[1][0]);
    } else if (words.size() == 1) {
        initials.append(words[0][0]);
        if (words[0].size() > 1) initials.append(words[0][1]);
    } else {
        return QStringLiteral("?");
    }
    // The root locale keeps the result independent of the device's language; Turkish rules would
    // turn i into a dotted capital.
    return toQString(initials.toUpper(icu::Locale::getRoot()));
}

int serverColorIndex(const QString& name) {
    quint32 value = 5381;
    // Unsigned arithmetic wraps on long names. For "a": 5381 * 33 + 97 = 177670, and 177670 % 8 =
    // 6.
    for (const char32_t scalar : name.toUcs4()) value = value * 33 + scalar;
    return static_cast<int>(value % 8);
}

QColor serverColor(const QString& name) {
    // The desktop's usual blue, purple, pink, orange, teal, indigo, green, red.
    static const QColor palette[8] = {QColor(0x0A, 0x84, 0xFF), QColor(0xBF, 0x5A, 0xF2), QColor(0xFF, 0x37, 0x5F),
                                      QColor(0xFF, 0x9F, 0x0A), QColor(0x40, 0xC8, 0xE0), QColor(0x5E, 0x5C, 0xE6),
                                      QColor(0x30, 0xD1, 0x58), QColor(0xFF, 0x45, 0x3A)};
    return palette[serverColorIndex(name)];
}

}  // namespace tavro::host
