/*
 * Reads typed values out of parsed JSON in layers: finding a member, checking the type of the
 * value found, and combinations of both that differ in how they treat a missing member. Failed
 * checks throw through one helper and so raise the same exception type. The last two readers are
 * lenient and answer none for input they cannot use. A returned JSON reference or pointer is a
 * view into the argument, which must outlive it.
 */
#include "player/domain/json_fields.h"

#include <QRegularExpression>

namespace tavro::json {

namespace {

[[noreturn]] void fail(const std::string& message) {
    throw JsonFormatError(message);
}

}  // namespace

const Json& requireObject(const Json& value, const char* what) {
    if (!value.is_object()) fail(std::string(what) + " is not an object");
    return value;
}

const Json& requireMember(const Json& object, const char* key) {
    // On a value that is not an object, find answers end(), so an array passed here is also
    // reported as a missing member.
    const auto it = object.find(key);
    if (it == object.end()) fail(std::string("missing member \"") + key + "\"");
    return *it;
}

const Json* optionalMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    // Folding null into missing makes both read alike in the optional readers. requireMember hands
    // a null on, and the type check that follows rejects it.
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

QString textValue(const Json& value, const char* key) {
    // The type is checked first because get_ref would otherwise raise the JSON library's own
    // exception instead of JsonFormatError.
    if (!value.is_string()) fail(std::string("member \"") + key + "\" is not a text");
    return text(value.get_ref<const std::string&>());
}

bool boolValue(const Json& value, const char* key) {
    if (!value.is_boolean()) fail(std::string("member \"") + key + "\" is not a boolean");
    return value.get<bool>();
}

qint64 intValue(const Json& value, const char* key) {
    // 3.0 is parsed as a floating-point value and refused here, while numberValue takes both 3 and
    // 3.5.
    if (!value.is_number_integer()) fail(std::string("member \"") + key + "\" is not an integer");
    return value.get<qint64>();
}

double numberValue(const Json& value, const char* key) {
    if (!value.is_number()) fail(std::string("member \"") + key + "\" is not a number");
    return value.get<double>();
}

QString requireText(const Json& object, const char* key) {
    return textValue(requireMember(object, key), key);
}

std::optional<QString> optionalText(const Json& object, const char* key) {
    const Json* v = optionalMember(object, key);
    if (!v) return std::nullopt;
    return textValue(*v, key);
}

bool requireBool(const Json& object, const char* key) {
    return boolValue(requireMember(object, key), key);
}

bool optionalBool(const Json& object, const char* key, bool orElse) {
    const Json* v = optionalMember(object, key);
    // The default covers a missing or null member only; a text such as "no" still raises.
    return v ? boolValue(*v, key) : orElse;
}

qint64 requireInt(const Json& object, const char* key) {
    return intValue(requireMember(object, key), key);
}

std::optional<qint64> optionalInt(const Json& object, const char* key) {
    const Json* v = optionalMember(object, key);
    if (!v) return std::nullopt;
    return intValue(*v, key);
}

std::optional<double> optionalNumber(const Json& object, const char* key) {
    const Json* v = optionalMember(object, key);
    if (!v) return std::nullopt;
    return numberValue(*v, key);
}

const Json& requireArray(const Json& object, const char* key) {
    const Json& v = requireMember(object, key);
    if (!v.is_array()) fail(std::string("member \"") + key + "\" is not an array");
    return v;
}

std::vector<QString> textList(const Json& array, const char* what) {
    if (!array.is_array()) fail(std::string(what) + " is not an array");
    std::vector<QString> out;
    out.reserve(array.size());
    for (const Json& entry : array) {
        // One bad entry rejects the whole list, while an empty array gives an empty list.
        if (!entry.is_string()) fail(std::string(what) + " holds an entry that is not a text");
        out.push_back(text(entry.get_ref<const std::string&>()));
    }
    return out;
}

std::optional<ArtworkRef> artworkOf(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    const QString value = QString::fromStdString(it->get<std::string>());
    if (value.isEmpty()) return std::nullopt;
    return ArtworkRef{value};
}

std::optional<QDateTime> instantOf(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    // The groups are date, time, fraction digits and zone. Being static, the pattern is compiled
    // once, on the first call that gets here.
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2}(?::\d{2})?)(?:[.,](\d+))?(Z|[+-]\d{2}(?::?\d{2})?)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    QString time = match.captured(2);
    if (time.size() == 5) time += QStringLiteral(":00");
    // Padding before cutting gives exactly three digits: "5" becomes "500", "1234567" becomes
    // "123" and no fraction becomes "000".
    const QString fraction = (match.captured(3) + QStringLiteral("000")).left(3);
    QString zone = match.captured(4).toUpper();
    // "+05" becomes "+05:00", which is six characters long and so skips the next step; "+0530" has
    // five and becomes "+05:30" there.
    if (zone.size() == 3) zone += QStringLiteral(":00");
    if (zone.size() == 5 && zone != u"Z") zone.insert(3, u':');
    const QString normal = match.captured(1) + u'T' + time + u'.' + fraction + zone;
    const QDateTime parsed = QDateTime::fromString(normal, Qt::ISODateWithMs);
    // The pattern checks the shape alone, so a date with month 13 gets this far and is refused by
    // the parser.
    if (!parsed.isValid()) return std::nullopt;
    return parsed.toUTC();
}

}  // namespace tavro::json
