/* vrxwin_mmap: mmap, munmap and msync of the Windows platform layer, over
 * file mappings, for the serialiser's file images (declared in
 * vrxwin_mman.h). The whole file is mapped from its start; failures set errno
 * from the small set of values vrxwinErrno gives. Part of the runtime archive
 * of Windows targets, empty elsewhere. */
#ifdef _WIN32

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <io.h>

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

extern "C" void* mmap(void* /*address*/, size_t length, int protection, int /*flags*/, int descriptor,
                      off_t /*offset*/)
{
    unsigned long page = 0, access = 0;
    if (vrxwinAccess(protection, &page, &access) != 0) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    /* No file behind the descriptor: a mapping of the invalid handle would be
     * fresh paging-file memory, not a failure. */
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return MAP_FAILED;
    }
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
