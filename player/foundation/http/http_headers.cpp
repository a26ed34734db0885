/*
 * Looks up and edits the ordered field list by scanning it from the front, matching names through
 * sameName.
 */
#include "player/foundation/http/http_headers.h"

namespace tavro {

void HttpHeaders::set(const QByteArray& name, QByteArray value) {
    bool placed = false;
    // After removeAt the index stays put, because the next field has moved into its place.
    // `placed` also ensures that value is moved from only once; the field that is kept retains the
    // old spelling of its name.
    for (qsizetype i = 0; i < fields_.size();) {
        if (!sameName(fields_[i].first, name)) {
            ++i;
            continue;
        }
        if (!placed) {
            fields_[i].second = std::move(value);
            placed = true;
            ++i;
        } else {
            fields_.removeAt(i);
        }
    }
    if (!placed) fields_.append({name, std::move(value)});
}

void HttpHeaders::remove(QByteArrayView name) {
    fields_.removeIf([&](const Field& f) { return sameName(f.first, name); });
}

// nullopt means that the field is absent; a field present with an empty value returns an empty
// array.
std::optional<QByteArray> HttpHeaders::value(QByteArrayView name) const {
    for (const auto& f : fields_)
        if (sameName(f.first, name)) return f.second;
    return std::nullopt;
}

QList<QByteArray> HttpHeaders::values(QByteArrayView name) const {
    QList<QByteArray> out;
    for (const auto& f : fields_)
        if (sameName(f.first, name)) out.append(f.second);
    return out;
}

}  // namespace tavro
