#pragma once

#include <QString>
#include <QStringList>

namespace tavro {

// The opened native library `tavro_player_p2p`. It is opened once and stays
// loaded for the life of the process: it is never closed, because threads of
// the library may still run while the process exits.
class NativeLibrary {
public:
    static constexpr const char* fileName = "libtavro_player_p2p.so";
    // Environment variable naming a directory to load the library from first.
    // Honoured only by debug builds.
    static constexpr const char* devDirVariable = "TAVRO_P2P_LIBRARY_DIR";

    // Directories tried in order: the development directory (debug builds),
    // the build tree next to the running executable, the install's library
    // directory. After them the system loader's own search path is tried.
    static QStringList searchDirectories();

    // Opens the library. On failure returns nullptr and sets `error` to the
    // loader's message together with the paths that were tried.
    static const NativeLibrary* open(QString* error);

    // Opens the library file at `path` once (tests load variants of the library
    // this way); later calls with the same path answer the same object. Never
    // closed.
    static const NativeLibrary* openFile(const QString& path, QString* error);

    // Looks a symbol up; nullptr and the loader's message when it is missing.
    void* symbol(const char* name, QString* error = nullptr) const;

    const QString& path() const { return path_; }
    // "by open(<path>)" followed by notes on what was tried first.
    const QString& debugText() const { return debugText_; }

private:
    NativeLibrary(void* handle, QString path, QString debugText);
    void* handle_;
    QString path_;
    QString debugText_;
};

}  // namespace tavro
