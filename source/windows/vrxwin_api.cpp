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
#include <winternl.h>

#include <cstddef>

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

/* The calling thread's slot. A thread's first TLS_MINIMUM_AVAILABLE slots are
 * an array in its thread environment block (winternl.h's TEB, which the
 * segment register fs or gs addresses), read here as TlsGetValue reads them
 * but without the call: generated code and the runtime ask for the record many
 * times in every model evaluation. Later slots live in an expansion block that
 * TlsGetValue finds. */
static_assert(offsetof(TEB, TlsSlots) == (sizeof(void*) == 8 ? 0x1480 : 0xe10),
              "the thread environment block's slots where Windows has them");

inline VrxThreadData* slotRecord()
{
    if (threadSlot >= TLS_MINIMUM_AVAILABLE) return static_cast<VrxThreadData*>(TlsGetValue(threadSlot));
    const size_t at = offsetof(TEB, TlsSlots) + threadSlot * sizeof(void*);
    void* record;
#if defined(__x86_64__)
    __asm__ __volatile__("movq %%gs:(%1), %0" : "=r"(record) : "r"(at));
#else
    __asm__ __volatile__("movl %%fs:(%1), %0" : "=r"(record) : "r"(at));
#endif
    return static_cast<VrxThreadData*>(record);
}

/* A thread's first record. Zero-filled is the valid empty record; nothing is
 * stored on failure, so the next call tries again. Kept out of line so that
 * the read of the slot stays a leaf. */
__attribute__((noinline)) VrxThreadData* newRecord()
{
    VrxThreadData* record = static_cast<VrxThreadData*>(LocalAlloc(LPTR, sizeof(VrxThreadData)));
    if (record && !TlsSetValue(threadSlot, record)) {
        LocalFree(record);
        record = nullptr;
    }
    return record;
}

}  // namespace

extern "C" VrxThreadData* VRX_GetThreadData(void)
{
    VrxThreadData* record = slotRecord();
    return record ? record : newRecord();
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
