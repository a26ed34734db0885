/*
 * Builds a GnuTLS configuration from the system's file plus the overrides, writes it to a
 * temporary file and points the process's environment at it. This works only while the library is
 * not yet loaded, so that case is checked first and just logged.
 */
#include "player/core/player/engine/engine_tls_policy.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace tavro {

// The leading newline keeps the section header on a line of its own when the system's file does
// not end with one.
const char* const kEngineTlsOverrides =
    "\n# The player's floor for its video engine: TLS 1.2 or newer, forward secrecy only.\n"
    "[overrides]\n"
    "disabled-version = tls1.0\n"
    "disabled-version = tls1.1\n"
    "tls-disabled-kx = RSA\n";

namespace {

constexpr const char* kGnuTls = "libgnutls.so.30";
constexpr const char* kConfigVariable = "GNUTLS_SYSTEM_PRIORITY_FILE";

// Held for the life of the process: the library looks at the file again
// whenever a session's rules are set up. Removed when the process ends.
std::unique_ptr<QTemporaryFile>& policyFile() {
    static std::unique_ptr<QTemporaryFile> file;
    return file;
}

void writePolicy() {
    // RTLD_NOLOAD gives a handle only if the library is already in the process. That handle still
    // counts as a reference, hence the dlclose.
    if (void* loaded = dlopen(kGnuTls, RTLD_LAZY | RTLD_NOLOAD)) {
        dlclose(loaded);
        qWarning().noquote() << "[VideoEngine] The TLS library was loaded before the engine: it keeps the system's "
                                "TLS rules, not the player's floor of TLS 1.2 with forward secrecy";
        return;
    }
    const QByteArray system = qEnvironmentVariableIsSet(kConfigVariable) ? qgetenv(kConfigVariable)
                                                                          : QByteArrayLiteral("/etc/gnutls/config");
    QByteArray config;
    QFile base(QString::fromLocal8Bit(system));
    // A base that cannot be opened leaves the overrides as the whole configuration.
    if (base.open(QIODevice::ReadOnly)) config = base.readAll();
    config += kEngineTlsOverrides;
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/tavro-engine-tls-XXXXXX.conf"));
    // The library reads the file by name, so the bytes must be flushed out of this object's buffer
    // before the variable is set.
    if (!file->open() || file->write(config) != config.size() || !file->flush()) {
        qWarning().noquote() << "[VideoEngine] Could not write the engine's TLS rules:" << file->errorString();
        return;
    }
    qputenv(kConfigVariable, QFile::encodeName(file->fileName()));
    policyFile() = std::move(file);
}

}  // namespace

void applyEngineTlsPolicy() {
    static std::once_flag once;
    // A failed write returns normally, so it counts as done and is not tried again.
    std::call_once(once, writePolicy);
}

}  // namespace tavro
