/* vrxwin: the platform-free half of the Windows platform layer.
 *
 * The Windows units get their per-thread record, their own path and the
 * memory-mapped file functions of the serialiser from vrxwin_api.cpp, which
 * calls Win32 and is compiled for Windows targets only. What those functions
 * decide without asking the system lives here, so that the native tests and
 * the Linux twin of the resources folder run exactly the same code:
 * cutting a module path down to its archive's resources folder, turning
 * a system error code into an errno value, and turning POSIX protection
 * bits into a page protection and a view access. */
#ifndef VRXWIN_H
#define VRXWIN_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Capacity of the unit-path and resources buffers, terminator included. */
#define VRXWIN_PATH_CAPACITY 1000

/* Folder named instead when no resources folder can be composed. */
#define VRXWIN_NO_RESOURCES "CorvsimResources/"

/* Writes into out (capacity bytes) the resources folder of the archive a unit
 * at modulePath sits in: three components cut off the end (file name, the
 * platform folder and the binaries folder, whose separator stays), then
 * "resources" and the separator given. Each cut is at the later of the last
 * '\\' and the last '/'; a cut that finds no separator ends the cutting and
 * the text is used as it stands. Returns 1, or 0 with out empty when the
 * folder would not fit. */
int vrxwinResourcesFolder(const char* modulePath, char separator, char* out, size_t capacity);

/* The Win32 calls whose failures are turned into errno values. */
typedef enum VrxWinCall {
    VRXWIN_CREATE_MAPPING = 0, /* CreateFileMappingA (mmap) */
    VRXWIN_MAP_VIEW = 1,       /* MapViewOfFile (mmap) */
    VRXWIN_UNMAP_VIEW = 2,     /* UnmapViewOfFile (munmap) */
    VRXWIN_FLUSH_VIEW = 3      /* FlushViewOfFile (msync) */
} VrxWinCall;

/* errno value for a failure of call whose GetLastError() was code. */
int vrxwinErrno(VrxWinCall call, unsigned long code);

/* Page protection (PAGE_*) and view access (FILE_MAP_*) for POSIX protection
 * bits (read 1, write 2, execute 4). Returns 0, or EINVAL for values outside
 * 1 to 7, leaving both outputs unchanged. */
int vrxwinAccess(int protection, unsigned long* pageProtection, unsigned long* viewAccess);

/* Provided by the platform (the Windows layer; the Linux twin uses dladdr):
 * the full path of the library file holding this code, looked up by address
 * so that a renamed copy finds itself. Returns 1, or 0 with out empty when
 * the lookup fails or the path does not fit in capacity bytes. */
int vrxOwnModulePath(char* out, size_t capacity);

/* The Win32 values the layer uses, spelled out so that the native build and
 * its tests need no Windows header (checked against it on Windows). */
#define VRXWIN_ERROR_ACCESS_DENIED 5ul
#define VRXWIN_ERROR_INVALID_HANDLE 6ul
#define VRXWIN_ERROR_NOT_ENOUGH_MEMORY 8ul
#define VRXWIN_ERROR_INVALID_ACCESS 12ul
#define VRXWIN_ERROR_OUTOFMEMORY 14ul
#define VRXWIN_ERROR_WRITE_FAULT 29ul

#define VRXWIN_PAGE_READONLY 0x02ul
#define VRXWIN_PAGE_READWRITE 0x04ul
#define VRXWIN_PAGE_EXECUTE_READ 0x20ul
#define VRXWIN_PAGE_EXECUTE_READWRITE 0x40ul

#define VRXWIN_FILE_MAP_WRITE 0x0002ul
#define VRXWIN_FILE_MAP_READ 0x0004ul
#define VRXWIN_FILE_MAP_EXECUTE 0x0020ul

#ifdef __cplusplus
}
#endif

#endif
