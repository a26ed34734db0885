#include "player/domain/shown_name.h"

namespace tavro {

namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

bool isSpace(char32_t c) {
    return c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == 0x85 || c == 0x2028 ||
           c == 0x2029 || QChar::isSpace(c);
}

}  // namespace

QString shownName(const QString& name) {
    QString out;
    out.reserve(name.size());
    bool rightToLeft = false;
    bool pendingSpace = false;
    for (const char32_t c : name.toUcs4()) {
        if (isSpace(c)) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        const QChar::Category category = QChar::category(c);
        // Controls, formats (bidirectional controls and marks, invisible
        // operators), unpaired surrogates and code points with no character.
        // The two joiners stay: some scripts and emoji need them, and they
        // move nothing.
        const bool joiner = c == 0x200C || c == 0x200D;
        if (!joiner && (category == QChar::Other_Control || category == QChar::Other_Format ||
                        category == QChar::Other_Surrogate || category == QChar::Other_NotAssigned))
            continue;
        if (pendingSpace) out += u' ';
        pendingSpace = false;
        const QChar::Direction direction = QChar::direction(c);
        if (direction == QChar::DirR || direction == QChar::DirAL) rightToLeft = true;
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
    }
    if (rightToLeft) return QChar(kFirstStrongIsolate) + out + QChar(kPopDirectionalIsolate);
    return out;
}

}  // namespace tavro
