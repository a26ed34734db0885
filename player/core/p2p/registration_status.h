/*
 * Models the stages of a registration as one variant, so a status is in exactly one stage and
 * carries only that stage's data. A default-constructed status holds the first alternative,
 * RegistrationFailed with an empty reason, so code that means idle has to say so.
 */
#pragma once

#include <QString>

#include <variant>

namespace tavro {

enum class RegistrationDependency { remoteControlSetting, deviceOnline, serverConnection };

struct RegistrationFailed {
    QString reason;
    friend bool operator==(const RegistrationFailed&, const RegistrationFailed&) = default;
};
struct RegistrationSucceeded {
    friend bool operator==(const RegistrationSucceeded&, const RegistrationSucceeded&) = default;
};
struct RegistrationInFlight {
    // Counts from 1 and takes part in equality: attempt 1 and attempt 2 compare as different
    // statuses.
    int attempt = 1;
    friend bool operator==(const RegistrationInFlight&, const RegistrationInFlight&) = default;
};
struct RegistrationWaiting {
    RegistrationDependency dependency = RegistrationDependency::deviceOnline;
    friend bool operator==(const RegistrationWaiting&, const RegistrationWaiting&) = default;
};
struct RegistrationIdle {
    friend bool operator==(const RegistrationIdle&, const RegistrationIdle&) = default;
};

// Where this device's node registration with an own server stands.
using RegistrationStatus = std::variant<RegistrationFailed, RegistrationSucceeded, RegistrationInFlight,
                                        RegistrationWaiting, RegistrationIdle>;

}  // namespace tavro
