/* vrxwin_api: the Win32 half of the Windows platform layer: the per-thread
 * record in a thread-local slot, the library entry that reserves and frees the
 * slot, and the unit's own path. mmap/munmap/msync are in vrxwin_mmap.cpp,
 * decisions that need no system call in vrxwin.cpp.
 *
 * Process-wide state: the slot index, from process attach to process detach.
 * The loader serialises DllMain, so the index needs no lock. Records of other
 * threads still alive at process detach are not freed: reaching them would
 * need a registry locked inside DllMain. */
#ifdef _WIN32

#include <windows.h>

#include "kxruntime.h"
#include "kxruntime_text.h"
#include "vrxwin.h"

namespace {

DWORD threadSlot = TLS_OUT_OF_INDEXES;

/* The calling thread's record with its buffers; the slot is cleared also when
 * the thread never asked for a record. */
void releaseThreadRecord()
{
    VrxThreadData* record = static_cast<VrxThreadData*>(TlsGetValue(threadSlot));
    if (record) {
        EnsureMarkFree(record);
        LocalFree(record);
    }
    TlsSetValue(threadSlot, nullptr);
}

}  // namespace

extern "C" VrxThreadData* VRX_GetThreadData(void)
{
    VrxThreadData* record = static_cast<VrxThreadData*>(TlsGetValue(threadSlot));
    if (record) return record;
    /* Zero-filled is the valid empty record; nothing is stored on failure, so
     * the next call tries again. */
    record = static_cast<VrxThreadData*>(LocalAlloc(LPTR, sizeof(VrxThreadData)));
    if (record && !TlsSetValue(threadSlot, record)) {
        LocalFree(record);
        record = nullptr;
    }
    return record;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        threadSlot = TlsAlloc();
        return threadSlot != TLS_OUT_OF_INDEXES;
    case DLL_THREAD_DETACH:
        releaseThreadRecord();
        return TRUE;
    case DLL_PROCESS_DETACH:
        if (threadSlot != TLS_OUT_OF_INDEXES) {
            releaseThreadRecord();
            TlsFree(threadSlot);
            threadSlot = TLS_OUT_OF_INDEXES;
        }
        freeSavedLocale();
        return TRUE;
    default: /* thread attach: records are made on first use */
        return TRUE;
    }
}

extern "C" int vrxOwnModulePath(char* out, size_t capacity)
{
    if (!out || capacity == 0) return 0;
    out[0] = '\0';
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&vrxOwnModulePath), &self))
        return 0;
    const DWORD room = capacity > 0x7fffffffu ? 0x7fffffffu : DWORD(capacity);
    const DWORD n = GetModuleFileNameA(self, out, room);
    /* n == room: the path was cut (older systems do not even terminate it). */
    if (n == 0 || n >= room) {
        out[0] = '\0';
        return 0;
    }
    out[n] = '\0';
    return 1;
}

#endif
