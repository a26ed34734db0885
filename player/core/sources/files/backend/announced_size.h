#pragma once

#include <QString>
#include <QtGlobal>

namespace tavro {

// A size a store announces as text (a listing's size, a content length):
// negative, past 64 bits or not a number counts as unknown, 0.
inline qint64 announcedSize(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok && value >= 0 ? value : 0;
}

}  // namespace tavro
