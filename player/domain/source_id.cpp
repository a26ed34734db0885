/*
 * Refuses ":" along with everything else outside the allowed set, so a valid component cannot
 * contain the separator that SourceId::of puts between parts.
 */
#include "player/domain/source_id.h"

namespace tavro {

bool isValidSourceIdComponent(QStringView text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
                        u == u'_' || u == u'-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace tavro
