/* vrxwin_api: the Win32 half of the Windows platform layer: the per-thread
 * record in a thread-local slot, the library entry that reserves and frees the
 * slot, the unit's own path, and mmap/munmap/msync over file mappings for the
 * serialiser. Decisions that need no system call are in vrxwin.cpp.
 *
 * Process-wide state: the slot index, from process attach to process detach.
 * The loader serialises DllMain, so the index needs no lock. Records of other
 * threads still alive at process detach are not freed: reaching them would
 * need a registry locked inside DllMain. */
#ifdef _WIN32

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <io.h>

#include "kxruntime.h"
#include "kxruntime_text.h"
#include "vrxwin.h"
#include "vrxwin_mman.h"

static_assert(VRXWIN_ERROR_ACCESS_DENIED == ERROR_ACCESS_DENIED, "Win32 value");
static_assert(VRXWIN_ERROR_INVALID_HANDLE == ERROR_INVALID_HANDLE, "Win32 value");
static_assert(VRXWIN_ERROR_NOT_ENOUGH_MEMORY == ERROR_NOT_ENOUGH_MEMORY, "Win32 value");
static_assert(VRXWIN_ERROR_INVALID_ACCESS == ERROR_INVALID_ACCESS, "Win32 value");
static_assert(VRXWIN_ERROR_OUTOFMEMORY == ERROR_OUTOFMEMORY, "Win32 value");
static_assert(VRXWIN_ERROR_WRITE_FAULT == ERROR_WRITE_FAULT, "Win32 value");
static_assert(VRXWIN_PAGE_READONLY == PAGE_READONLY, "Win32 value");
static_assert(VRXWIN_PAGE_READWRITE == PAGE_READWRITE, "Win32 value");
static_assert(VRXWIN_PAGE_EXECUTE_READ == PAGE_EXECUTE_READ, "Win32 value");
static_assert(VRXWIN_PAGE_EXECUTE_READWRITE == PAGE_EXECUTE_READWRITE, "Win32 value");
static_assert(VRXWIN_FILE_MAP_WRITE == FILE_MAP_WRITE, "Win32 value");
static_assert(VRXWIN_FILE_MAP_READ == FILE_MAP_READ, "Win32 value");
static_assert(VRXWIN_FILE_MAP_EXECUTE == FILE_MAP_EXECUTE, "Win32 value");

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

extern "C" void* mmap(void* /*address*/, size_t length, int protection, int /*flags*/, int descriptor,
                      off_t /*offset*/)
{
    unsigned long page = 0, access = 0;
    if (vrxwinAccess(protection, &page, &access) != 0) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    const uint64_t size = length;
    HANDLE mapping = CreateFileMappingA(file, nullptr, page, DWORD(size >> 32), DWORD(size & 0xffffffffu), nullptr);
    if (!mapping) {
        errno = vrxwinErrno(VRXWIN_CREATE_MAPPING, GetLastError());
        return MAP_FAILED;
    }
    void* view = MapViewOfFile(mapping, access, 0, 0, 0);
    const int failure = view ? 0 : vrxwinErrno(VRXWIN_MAP_VIEW, GetLastError());
    /* An open view keeps the mapping alive. */
    CloseHandle(mapping);
    if (!view) {
        errno = failure;
        return MAP_FAILED;
    }
    return view;
}

extern "C" int munmap(void* address, size_t /*length*/)
{
    if (UnmapViewOfFile(address)) return 0;
    errno = vrxwinErrno(VRXWIN_UNMAP_VIEW, GetLastError());
    return -1;
}

extern "C" int msync(void* address, size_t length, int /*flags*/)
{
    if (FlushViewOfFile(address, length)) return 0;
    errno = vrxwinErrno(VRXWIN_FLUSH_VIEW, GetLastError());
    return -1;
}

#endif
