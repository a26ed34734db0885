#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <initializer_list>
#include <optional>
#include <utility>

namespace tavro {

// An ordered list of HTTP header fields. Names compare without regard to
// ASCII case; the order in which fields were added is the order on the wire.
class HttpHeaders {
public:
    using Field = std::pair<QByteArray, QByteArray>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields) : fields_(fields) {}

    // Appends a field (a name may occur more than once).
    void add(QByteArray name, QByteArray value) { fields_.append({std::move(name), std::move(value)}); }
    // Replaces every field of that name by one field, kept at the position of
    // the first one (or appended).
    void set(const QByteArray& name, QByteArray value);
    void remove(QByteArrayView name);

    bool contains(QByteArrayView name) const { return value(name).has_value(); }
    // The first value of that name.
    std::optional<QByteArray> value(QByteArrayView name) const;
    QByteArray valueOr(QByteArrayView name, const QByteArray& fallback = {}) const {
        return value(name).value_or(fallback);
    }
    QList<QByteArray> values(QByteArrayView name) const;

    const QList<Field>& fields() const { return fields_; }
    qsizetype size() const { return fields_.size(); }
    bool isEmpty() const { return fields_.isEmpty(); }

    bool operator==(const HttpHeaders&) const = default;

    static bool sameName(QByteArrayView a, QByteArrayView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

private:
    QList<Field> fields_;
};

}  // namespace tavro
