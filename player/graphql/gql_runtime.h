#pragma once

// What the generated GraphQL records build on: strict readers of JSON
// members, writers and hashes, per C++ type (Codec<T>), and the type failure
// a malformed answer raises.
#include "player/foundation/json/json.h"

#include <QHashFunctions>
#include <QString>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace tavro::gql {

// A member missing, null where a value is required, or of another JSON type.
// The text names the member's path ("Query$MovieDetail.movie.files[0].id").
class GqlTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void throwTypeError(const std::string& path, const char* expected, const Json& found);
void expectObject(const Json& value, const std::string& path);

// The generic codec: records and input objects (fromJson / toJson / qHash).
template <typename T>
struct Codec {
    static T read(const Json& value, const std::string& path) { return T::fromJson(value, path); }
    static Json write(const T& value) { return value.toJson(); }
    static size_t hash(const T& value, size_t seed) { return qHash(value, seed); }
};

template <>
struct Codec<QString> {
    static QString read(const Json& value, const std::string& path);
    static Json write(const QString& value) { return Json(value.toStdString()); }
    static size_t hash(const QString& value, size_t seed) { return ::qHash(value, seed); }
};

// Integral JSON numbers only (5.0 is not an integer).
template <>
struct Codec<qint64> {
    static qint64 read(const Json& value, const std::string& path);
    static Json write(qint64 value) { return Json(value); }
    static size_t hash(qint64 value, size_t seed) { return ::qHash(value, seed); }
};

// Any JSON number.
template <>
struct Codec<double> {
    static double read(const Json& value, const std::string& path);
    static Json write(double value) { return Json(value); }
    static size_t hash(double value, size_t seed) { return ::qHash(value, seed); }
};

template <>
struct Codec<bool> {
    static bool read(const Json& value, const std::string& path);
    static Json write(bool value) { return Json(value); }
    static size_t hash(bool value, size_t seed) { return ::qHash(value, seed); }
};

// Null reads as none; none writes null.
template <typename T>
struct Codec<std::optional<T>> {
    static std::optional<T> read(const Json& value, const std::string& path) {
        if (value.is_null()) return std::nullopt;
        return Codec<T>::read(value, path);
    }
    static Json write(const std::optional<T>& value) { return value ? Codec<T>::write(*value) : Json(nullptr); }
    static size_t hash(const std::optional<T>& value, size_t seed) {
        return value ? Codec<T>::hash(*value, qHashMulti(seed, 1)) : qHashMulti(seed, 0);
    }
};

template <typename T>
struct Codec<std::vector<T>> {
    static std::vector<T> read(const Json& value, const std::string& path) {
        if (!value.is_array()) throwTypeError(path, "a list", value);
        std::vector<T> out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i)
            out.push_back(Codec<T>::read(value[i], path + "[" + std::to_string(i) + "]"));
        return out;
    }
    static Json write(const std::vector<T>& value) {
        Json out = Json::array();
        for (const T& element : value) out.push_back(Codec<T>::write(element));
        return out;
    }
    static size_t hash(const std::vector<T>& value, size_t seed) {
        seed = qHashMulti(seed, value.size());
        for (const T& element : value) seed = Codec<T>::hash(element, seed);
        return seed;
    }
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The member `key` of `object`: an absent member is none for an optional
// type and a failure for a required one.
template <typename T>
T field(const Json& object, const char* key, const std::string& path) {
    const std::string where = path + "." + key;
    const auto it = object.find(key);
    if (it == object.end()) {
        if constexpr (IsOptional<T>::value) {
            return std::nullopt;
        } else {
            throwTypeError(where, "a value", Json());
        }
    }
    return Codec<T>::read(*it, where);
}

}  // namespace tavro::gql
