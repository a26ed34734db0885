#pragma once

// Records shared by the SMB client, the stream server and the bridge: the
// share and user a call names, directory entries, and the one error type.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

struct stat;

namespace tavro_p2p::smb {

struct SmbTarget {
    std::string host;  // name or address; an IPv6 address may come with or without brackets
    uint16_t port = 445;
    std::string share;
    bool operator==(const SmbTarget&) const = default;
};

struct SmbCredentials {
    std::string user;
    std::string password;
    std::optional<std::string> domain;
    bool operator==(const SmbCredentials&) const = default;
};

struct SmbEntry {
    std::string name;
    std::string path;
    bool is_dir = false;
    uint64_t size = 0;
    int64_t modified_ms = 0;
    bool unreadable = false;
    bool operator==(const SmbEntry&) const = default;
};

enum class SmbErrorKind { Unreachable, Unauthorized, AccessDenied, NotFound, Smb1Only, Other };

struct SmbError {
    SmbErrorKind kind = SmbErrorKind::Other;
    std::string detail;  // only for Unreachable and Other

    static SmbError unreachable(std::string text) { return {SmbErrorKind::Unreachable, std::move(text)}; }
    static SmbError other(std::string text) { return {SmbErrorKind::Other, std::move(text)}; }
    static SmbError of(SmbErrorKind kind) { return {kind, {}}; }

    // "unreachable: <text>", "unauthorized", "access denied", "not found",
    // "smb1 only", or the text alone for Other.
    std::string display() const;
    bool operator==(const SmbError&) const = default;
};

// A value or an SmbError.
template <typename T>
class SmbResult {
public:
    SmbResult() : value_(T{}) {}
    SmbResult(T value) : value_(std::move(value)) {}
    SmbResult(SmbError error) : value_(std::move(error)) {}

    bool ok() const { return value_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(value_); }
    const T& value() const { return std::get<0>(value_); }
    const SmbError& error() const { return std::get<1>(value_); }

private:
    std::variant<T, SmbError> value_;
};

using SmbStatus = SmbResult<std::monostate>;

// A failure of the SMB library: the errno it set (it reports the server's
// NT status translated to errno) and its description.
struct LibraryFailure {
    int error_number = 0;
    std::string text;
    static LibraryFailure from_errno(int error_number);
};

// `object_access`: the failed request acted on a file or directory of a share
// already connected (probe, list, stat, open, read); false for connecting,
// signing in, connecting to a share and listing shares.
SmbError map_error(const LibraryFailure& failure, bool object_access);
SmbError map_list_shares_error(const LibraryFailure& failure);

// Whether a failure of connecting is one after which the SMB1 test is worth
// running (the connection broke or the answer did not parse).
bool is_transport_failure(const LibraryFailure& failure);

// The path without leading and trailing "/".
std::string_view relative(std::string_view path);

// Milliseconds since 1970 of a time in seconds and nanoseconds; 0 before 1970.
int64_t modified_ms_from(int64_t seconds, int64_t nanoseconds);

// `parent` is the listed directory's path as given.
SmbEntry to_entry(std::string_view parent, std::string_view name, const struct stat& info);
SmbEntry to_entry_from_info(std::string_view path, const struct stat& info);

}  // namespace tavro_p2p::smb
