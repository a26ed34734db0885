/*
 * Turns what the SMB library reports, errno values and stat records, into this namespace's own
 * errors and entries. A failure is captured with its text by LibraryFailure::from_errno, then
 * map_error sorts it by errno and by whether a share was already in use. Both entry builders trim
 * trailing slashes and share fill_from_info, so they agree on size, time and type.
 */
#include "player/corelib/tavro_smb/records.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tavro_p2p::smb {

std::string SmbError::display() const {
    switch (kind) {
        case SmbErrorKind::Unreachable: return "unreachable: " + detail;
        case SmbErrorKind::Unauthorized: return "unauthorized";
        case SmbErrorKind::AccessDenied: return "access denied";
        case SmbErrorKind::NotFound: return "not found";
        case SmbErrorKind::Smb1Only: return "smb1 only";
        case SmbErrorKind::Other: return detail;
    }
    return detail;
}

// An errno of 0 becomes EIO, which map_error reports as Unreachable and is_transport_failure
// accepts.
LibraryFailure LibraryFailure::from_errno(int error_number) {
    if (error_number == 0) error_number = EIO;  // the library failed without saying why
    char buffer[256];
    // This form of strerror_r returns a pointer that may not point into buffer, so the returned
    // text is used and copied into the result before buffer goes out of scope.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return LibraryFailure{error_number, text};
}

SmbError map_error(const LibraryFailure& failure, bool object_access) {
    switch (failure.error_number) {
        // No such file, object name or path; bad network name (share).
        case ENOENT:
            return SmbError::of(SmbErrorKind::NotFound);
        // Access denied; the library also reports refused sign-ins this way.
        case EACCES:
        case EPERM:
            // The same errno means a refused file once a share is connected, but a refused sign-in
            // before that.
            return SmbError::of(object_access ? SmbErrorKind::AccessDenied : SmbErrorKind::Unauthorized);
        // The connection could not be made, broke, timed out or was dropped.
        case ECONNREFUSED:
        case ECONNRESET:
        case ECONNABORTED:
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ENETUNREACH:
        case ENETDOWN:
        case ENETRESET:
        case EPIPE:
        case ENOTCONN:
        case EADDRNOTAVAIL:
        case EIO:
            return SmbError::unreachable(failure.text);
        default:
            return SmbError::other(failure.text);
    }
}

SmbError map_list_shares_error(const LibraryFailure& failure) { return map_error(failure, false); }

// Differs from the Unreachable group of map_error: ECONNREFUSED and ETIMEDOUT are left out, while
// EPROTO, EBADMSG and EPROTONOSUPPORT count here although map_error makes them Other.
bool is_transport_failure(const LibraryFailure& failure) {
    switch (failure.error_number) {
        case ECONNRESET:
        case ECONNABORTED:
        case EPIPE:
        case ENOTCONN:
        case EIO:
        case EPROTO:
        case EBADMSG:
        case EPROTONOSUPPORT:
            return true;
        default:
            return false;
    }
}

// The result views the caller's characters, so it must not outlive them. A path of slashes alone
// becomes empty.
std::string_view relative(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

int64_t modified_ms_from(int64_t seconds, int64_t nanoseconds) {
    if (seconds < 0) return 0;
    return seconds * 1000 + nanoseconds / 1000000;
}

namespace {

void fill_from_info(SmbEntry& entry, const struct stat& info) {
    entry.is_dir = S_ISDIR(info.st_mode);
    // A negative size would turn into a huge number when cast to unsigned, so it is stored as 0.
    entry.size = info.st_size < 0 ? 0 : static_cast<uint64_t>(info.st_size);
    entry.modified_ms = modified_ms_from(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    entry.unreadable = false;
}

std::string_view without_trailing_slashes(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

SmbEntry to_entry(std::string_view parent, std::string_view name, const struct stat& info) {
    SmbEntry entry;
    entry.name = std::string(name);
    // Trimming first avoids a double slash: "/" gives "/x" and "Movies/" gives "Movies/x". No
    // leading slash is added to a non-empty parent.
    entry.path = std::string(without_trailing_slashes(parent)) + "/" + std::string(name);
    fill_from_info(entry, info);
    return entry;
}

SmbEntry to_entry_from_info(std::string_view path, const struct stat& info) {
    std::string_view trimmed = without_trailing_slashes(path);
    SmbEntry entry;
    std::size_t slash = trimmed.rfind('/');
    entry.name = std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
    // The root trims to nothing, so its path is put back as "/" while its name stays empty.
    entry.path = trimmed.empty() ? "/" : std::string(trimmed);
    fill_from_info(entry, info);
    return entry;
}

}  // namespace tavro_p2p::smb
