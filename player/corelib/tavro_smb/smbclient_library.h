#pragma once
// The SMB client library, opened on first use: it brings some eighty shared
// libraries of its own, which a start without SMB sources never needs (their
// loading and relocation held up every start-up, and their pages stayed
// resident).

#include <libsmbclient.h>

#include <string>

namespace tavro_p2p::smb {

struct SmbClientLibrary {
    decltype(&::smbc_new_context) new_context = nullptr;
    decltype(&::smbc_init_context) init_context = nullptr;
    decltype(&::smbc_free_context) free_context = nullptr;
    decltype(&::smbc_setDebug) setDebug = nullptr;
    decltype(&::smbc_setPort) setPort = nullptr;
    decltype(&::smbc_setTimeout) setTimeout = nullptr;
    decltype(&::smbc_setOptionUserData) setOptionUserData = nullptr;
    decltype(&::smbc_getOptionUserData) getOptionUserData = nullptr;
    decltype(&::smbc_setOptionNoAutoAnonymousLogin) setOptionNoAutoAnonymousLogin = nullptr;
    decltype(&::smbc_setOptionUseKerberos) setOptionUseKerberos = nullptr;
    decltype(&::smbc_setOptionFallbackAfterKerberos) setOptionFallbackAfterKerberos = nullptr;
    decltype(&::smbc_setOptionProtocols) setOptionProtocols = nullptr;
    decltype(&::smbc_setFunctionAuthDataWithContext) setFunctionAuthDataWithContext = nullptr;
    decltype(&::smbc_getFunctionOpen) getFunctionOpen = nullptr;
    decltype(&::smbc_getFunctionRead) getFunctionRead = nullptr;
    decltype(&::smbc_getFunctionLseek) getFunctionLseek = nullptr;
    decltype(&::smbc_getFunctionFstat) getFunctionFstat = nullptr;
    decltype(&::smbc_getFunctionClose) getFunctionClose = nullptr;
    decltype(&::smbc_getFunctionStat) getFunctionStat = nullptr;
    decltype(&::smbc_getFunctionOpendir) getFunctionOpendir = nullptr;
    decltype(&::smbc_getFunctionReaddir) getFunctionReaddir = nullptr;
    decltype(&::smbc_getFunctionReaddirPlus2) getFunctionReaddirPlus2 = nullptr;
    decltype(&::smbc_getFunctionClosedir) getFunctionClosedir = nullptr;

    // Empty once every entry point was found; else why SMB is unavailable.
    std::string error;
};

// Opens the library on the first call (thread-safe) and keeps it open.
const SmbClientLibrary& smbclient();

}  // namespace tavro_p2p::smb
