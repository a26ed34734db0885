/*
 * Loads the SMB client library at run time and fills a table of its entry points. open_smbclient
 * either finds all the functions it looks up or returns a table with null pointers and the reason
 * in error. smbclient() runs it once and hands out the same table from then on, so callers need to
 * look at error before calling through a pointer.
 */
#include "player/corelib/tavro_smb/smbclient_library.h"

#include <dlfcn.h>

namespace tavro_p2p::smb {

namespace {

constexpr const char* kSmbClientSoname = "libsmbclient.so.0";

// Looks up one function and casts it to the slot's type, which comes from the library's header;
// dlsym cannot check that the signatures match. A name not found leaves the slot null and is
// appended to missing, giving a list such as "smbc_setPort, smbc_getFunctionRead".
template <typename Function>
void resolve_entry(void* handle, Function& slot, const char* name, std::string& missing) {
    slot = reinterpret_cast<Function>(::dlsym(handle, name));
    if (!slot) missing += (missing.empty() ? "" : ", ") + std::string(name);
}

SmbClientLibrary open_smbclient() {
    SmbClientLibrary lib;
    // RTLD_NOW binds the library's undefined functions during loading, so an unusable dependency
    // fails here and not in the middle of a later call. RTLD_LOCAL keeps its symbols from
    // resolving references in libraries loaded afterwards.
    void* handle = ::dlopen(kSmbClientSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, and a std::string must not be built from that, so the library's
        // name stands in.
        const char* why = ::dlerror();
        lib.error = std::string("SMB support is unavailable: ") + (why ? why : kSmbClientSoname);
        return lib;
    }
    // Lookups go on after a failure, so the final message names all the absent functions at once.
    std::string missing;
    resolve_entry(handle, lib.new_context, "smbc_new_context", missing);
    resolve_entry(handle, lib.init_context, "smbc_init_context", missing);
    resolve_entry(handle, lib.free_context, "smbc_free_context", missing);
    resolve_entry(handle, lib.setDebug, "smbc_setDebug", missing);
    resolve_entry(handle, lib.setPort, "smbc_setPort", missing);
    resolve_entry(handle, lib.setTimeout, "smbc_setTimeout", missing);
    resolve_entry(handle, lib.setOptionUserData, "smbc_setOptionUserData", missing);
    resolve_entry(handle, lib.getOptionUserData, "smbc_getOptionUserData", missing);
    resolve_entry(handle, lib.setOptionNoAutoAnonymousLogin, "smbc_setOptionNoAutoAnonymousLogin", missing);
    resolve_entry(handle, lib.setOptionUseKerberos, "smbc_setOptionUseKerberos", missing);
    resolve_entry(handle, lib.setOptionFallbackAfterKerberos, "smbc_setOptionFallbackAfterKerberos", missing);
    resolve_entry(handle, lib.setOptionProtocols, "smbc_setOptionProtocols", missing);
    resolve_entry(handle, lib.setFunctionAuthDataWithContext, "smbc_setFunctionAuthDataWithContext", missing);
    resolve_entry(handle, lib.getFunctionOpen, "smbc_getFunctionOpen", missing);
    resolve_entry(handle, lib.getFunctionRead, "smbc_getFunctionRead", missing);
    resolve_entry(handle, lib.getFunctionLseek, "smbc_getFunctionLseek", missing);
    resolve_entry(handle, lib.getFunctionFstat, "smbc_getFunctionFstat", missing);
    resolve_entry(handle, lib.getFunctionClose, "smbc_getFunctionClose", missing);
    resolve_entry(handle, lib.getFunctionStat, "smbc_getFunctionStat", missing);
    resolve_entry(handle, lib.getFunctionOpendir, "smbc_getFunctionOpendir", missing);
    resolve_entry(handle, lib.getFunctionReaddir, "smbc_getFunctionReaddir", missing);
    resolve_entry(handle, lib.getFunctionReaddirPlus2, "smbc_getFunctionReaddirPlus2", missing);
    resolve_entry(handle, lib.getFunctionClosedir, "smbc_getFunctionClosedir", missing);
    // A library without one of them is not used at all (the handle stays
    // open: closing a library that started threads is not safe).
    if (!missing.empty()) lib = SmbClientLibrary{.error = std::string("SMB support is unavailable: ") + kSmbClientSoname +
                                                          " lacks " + missing};
    return lib;
}

}  // namespace

// The static is initialised once, even when several threads call at the same time. A failed load
// is kept as well: later calls return the same error and do not try again.
const SmbClientLibrary& smbclient() {
    static const SmbClientLibrary library = open_smbclient();
    return library;
}

}  // namespace tavro_p2p::smb
