/*
 * Reads JSON scalars into C++ values for the record readers and refuses a value of another JSON
 * type instead of converting it. Each read tests the type first, and a mismatch ends in
 * throwTypeError, which joins the member's path, the expected kind and the found kind into a
 * GqlTypeError.
 */
#include "player/graphql/gql_runtime.h"

namespace tavro::gql {

namespace {

const char* jsonTypeName(const Json& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "a boolean";
    // Integers are tested before is_number, which is true for them as well.
    if (value.is_number_integer() || value.is_number_unsigned()) return "an integer";
    if (value.is_number()) return "a number";
    if (value.is_string()) return "a text";
    if (value.is_array()) return "a list";
    if (value.is_object()) return "an object";
    return "a value";
}

}  // namespace

void throwTypeError(const std::string& path, const char* expected, const Json& found) {
    throw GqlTypeError(path + ": expected " + expected + ", found " + jsonTypeName(found));
}

void expectObject(const Json& value, const std::string& path) {
    if (!value.is_object()) throwTypeError(path, "an object", value);
}

QString Codec<QString>::read(const Json& value, const std::string& path) {
    if (!value.is_string()) throwTypeError(path, "a text", value);
    return QString::fromStdString(value.get<std::string>());
}

qint64 Codec<qint64>::read(const Json& value, const std::string& path) {
    // The JSON library reports unsigned numbers as integers too, so they are set apart here and
    // range-checked below: 9223372036854775807 is returned, while 9223372036854775808 does not fit
    // and reaches the throw.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<qint64>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max())) return qint64(u);
    }
    throwTypeError(path, "an integer", value);
}

double Codec<double>::read(const Json& value, const std::string& path) {
    if (!value.is_number()) throwTypeError(path, "a number", value);
    return value.get<double>();
}

bool Codec<bool>::read(const Json& value, const std::string& path) {
    if (!value.is_boolean()) throwTypeError(path, "a boolean", value);
    return value.get<bool>();
}

}  // namespace tavro::gql
