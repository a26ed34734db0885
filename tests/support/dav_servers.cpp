/*
 * Puts up two WebDAV servers for tests, each as a child process on a loopback port over a
 * temporary folder. The Apache constructor runs straight through: find the binary, lay out
 * folders, write the users file and a generated httpd.conf, then start a ChildServer on them. A
 * check that fails stores its reason in error_ and returns before server_ exists, so running() is
 * false and url() shows port 0. setPassword serves both the constructor and a test that changes
 * the password later.
 */
#include "tests/support/dav_servers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace tavro::test {

namespace {

// WriteOnly truncates, so a second call replaces the old content. The file is closed, and so
// flushed, on return, before a server started later reads it.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A temporary folder is its owner's alone; servers that drop to another user
// (Apache started as root) must read what the tests put there.
void openToOthers(const QString& path) {
    // This is mode 0755: the execute bits let another user pass through a folder, while writing
    // stays with the owner.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

}  // namespace

// ---- Apache mod_dav -------------------------------------------------------------

ApacheDav::ApacheDav(const QString& user, const QString& password, SignIn signIn) : user_(user), signIn_(signIn) {
    // Given a path list, findExecutable searches that list and not PATH.
    const QString apache = QStandardPaths::findExecutable(QStringLiteral("apache2"), {QStringLiteral("/usr/sbin")});
    const QString modules = QStringLiteral("/usr/lib/apache2/modules");
    if (apache.isEmpty() || !QFileInfo::exists(modules + QStringLiteral("/mod_dav_fs.so"))) {
        error_ = QStringLiteral("apache2 is not installed (scripts/bootstrap)");
        return;
    }
    const QString work = dir_.path();
    QDir(work).mkpath(QStringLiteral("root"));
    QDir(work).mkpath(QStringLiteral("lock"));
    QDir(work).mkpath(QStringLiteral("logs"));
    // Both levels need opening, as reaching root/ takes the execute bit on its parent too.
    openToOthers(work);
    openToOthers(root());
    const bool asRoot = ::geteuid() == 0;
    // As root Apache serves as nobody, which writes the lock database.
    if (asRoot && ::chown(QFile::encodeName(work + QStringLiteral("/lock")).constData(), 65534, 65534) != 0) {
        error_ = QStringLiteral("cannot hand the lock folder to nobody");
        return;
    }
    if (!setPassword(password)) {
        error_ = QStringLiteral("cannot write the Apache users");
        return;
    }
    // Listen and ChildServer must get the same number, so it is taken once.
    const quint16 port = freeTcpPort();
    QString config = QStringLiteral(
                         "ServerRoot %1\nPidFile %1/httpd.pid\nListen 127.0.0.1:%2\nServerName 127.0.0.1\n"
                         "ErrorLog %1/logs/error.log\n")
                         .arg(work)
                         .arg(port);
    if (asRoot) config += QStringLiteral("User nobody\nGroup nogroup\n");
    // The name fills both places: "dav" gives "LoadModule dav_module
    // /usr/lib/apache2/modules/mod_dav.so".
    for (const char* module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
                               "auth_digest", "dav", "dav_fs", "mime"})
        config += QStringLiteral("LoadModule %1_module %2/mod_%1.so\n").arg(QString::fromLatin1(module), modules);
    // arg() replaces only % followed by a digit, so %m, %U and %{Range}i reach Apache untouched.
    // AuthName must equal the realm that setPassword hashes, or Digest sign-in fails.
    config += QStringLiteral(
                  "TypesConfig /etc/mime.types\n"
                  "LogFormat \"%m %U %{Range}i\" ranges\nCustomLog %1/logs/access.log ranges\n"
                  "DAVLockDB %1/lock/dav\nDocumentRoot %1/root\n"
                  "<Directory %1/root>\n  Dav On\n  AuthType %2\n  AuthName \"tavro\"\n"
                  "  AuthUserFile %1/users\n  Require valid-user\n</Directory>\n")
                  .arg(work, signIn == SignIn::basic ? QStringLiteral("Basic") : QStringLiteral("Digest"));
    if (!writeFile(work + QStringLiteral("/httpd.conf"), config.toUtf8())) {
        error_ = QStringLiteral("cannot write the Apache configuration");
        return;
    }
    // -DFOREGROUND keeps Apache from detaching, so the child process is the server itself.
    server_ = std::make_unique<ChildServer>(
        apache, QStringList{QStringLiteral("-f"), work + QStringLiteral("/httpd.conf"), QStringLiteral("-DFOREGROUND")},
        QStringLiteral("127.0.0.1"), port);
    if (!server_->running()) error_ = server_->error();
}

bool ApacheDav::setPassword(const QString& password) {
    // Basic passwords in Apache's plain form are refused on Linux; the SHA-1
    // form is read everywhere. Digest keeps MD5(user:realm:password).
    const QByteArray line =
        signIn_ == SignIn::basic
            ? (user_ + QStringLiteral(":{SHA}")).toUtf8() +
                  QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toBase64()
            : (user_ + QStringLiteral(":tavro:")).toUtf8() +
                  QCryptographicHash::hash((user_ + QStringLiteral(":tavro:") + password).toUtf8(), QCryptographicHash::Md5)
                      .toHex();
    const QString path = dir_.path() + QStringLiteral("/users");
    if (!writeFile(path, line + '\n')) return false;
    // Set after the write, since the first call creates the file; Apache's workers may run as
    // nobody.
    openToOthers(path);
    return true;
}

// A log that cannot be opened gives the same empty list as no requests.
QStringList ApacheDav::accessLog() const {
    QFile file(dir_.path() + QStringLiteral("/logs/access.log"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// ---- webdav-server (npm) ----------------------------------------------------------

NodeWebDav::NodeWebDav(const QString& user, const QString& password) {
    const quint16 port = freeTcpPort();
    // The port goes in twice, as text for the script and as a number for startNodeTool; both must
    // agree.
    server_ = startNodeTool(QStringLiteral("webdav-server"), QStringLiteral("webdav_server.js"),
                            {dir_.path(), QString::number(port), user, password}, port, error_);
}

}  // namespace tavro::test
