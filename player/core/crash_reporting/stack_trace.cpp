#include "player/core/crash_reporting/stack_trace.h"

#include <QStringList>

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace tavro {

QString demangle(const char* name) {
    if (!name) return QStringLiteral("<unknown>");
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && plain ? plain.get() : name);
}

QString stackFramePath(const QString& path) {
    static const QString marker = QStringLiteral("player/");
    if (path.startsWith(marker)) return QStringLiteral("package:") + path;
    const qsizetype at = path.lastIndexOf(QStringLiteral("/player/"));
    if (at >= 0) return QStringLiteral("package:") + path.mid(at + 1);
    return path;
}

QString captureStackTrace(int skip) {
    void* addresses[128];
    const int count = backtrace(addresses, 128);

    static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr, nullptr};
    Dwfl* dwfl = dwfl_begin(&callbacks);
    if (dwfl) {
        dwfl_report_begin(dwfl);
        if (dwfl_linux_proc_report(dwfl, getpid()) != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
            dwfl_end(dwfl);
            dwfl = nullptr;
        }
    }

    QStringList lines;
    int number = 0;
    for (int i = 1 + skip; i < count; ++i) {
        // Return addresses point after the call; step back into it.
        const Dwarf_Addr address = reinterpret_cast<Dwarf_Addr>(addresses[i]) - 1;
        QString function = QStringLiteral("<unknown>");
        QString where;
        if (dwfl) {
            if (Dwfl_Module* module = dwfl_addrmodule(dwfl, address)) {
                if (const char* symbol = dwfl_module_addrname(module, address)) function = demangle(symbol);
                int line = 0;
                const char* file = nullptr;
                if (Dwfl_Line* info = dwfl_module_getsrc(module, address))
                    file = dwfl_lineinfo(info, nullptr, &line, nullptr, nullptr, nullptr);
                if (file && line > 0) {
                    where = stackFramePath(QString::fromUtf8(file)) + QLatin1Char(':') + QString::number(line);
                } else {
                    const char* name = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                    where = QString::fromUtf8(name ? name : "?");
                }
            }
        }
        if (where.isEmpty()) where = QStringLiteral("0x%1").arg(quintptr(address), 0, 16);
        lines << QStringLiteral("#%1 %2 (%3)").arg(number++).arg(function, where);
    }
    if (dwfl) dwfl_end(dwfl);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace tavro
