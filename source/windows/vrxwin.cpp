/* vrxwin: the platform-free half of the Windows platform layer (see vrxwin.h).
 * Compiled into every runtime flavour and into the native tests; nothing here
 * calls the system. */
#include "vrxwin.h"

#include <cerrno>
#include <cstring>

namespace {

/* The last '\\' or '/' in [begin, end), whichever comes later: a path may mix
 * both, and only the later one ends the component in front of it. */
const char* lastSeparator(const char* begin, const char* end)
{
    for (const char* p = end; p > begin; --p)
        if (p[-1] == '\\' || p[-1] == '/') return p - 1;
    return nullptr;
}

struct ErrnoRow {
    VrxWinCall call;
    unsigned long code;
    int value;
};

/* Codes not listed for a call give EINVAL. */
const ErrnoRow kErrnoRows[] = {
    {VRXWIN_CREATE_MAPPING, VRXWIN_ERROR_ACCESS_DENIED, EACCES},
    {VRXWIN_CREATE_MAPPING, VRXWIN_ERROR_INVALID_ACCESS, EACCES},
    {VRXWIN_CREATE_MAPPING, VRXWIN_ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {VRXWIN_CREATE_MAPPING, VRXWIN_ERROR_OUTOFMEMORY, ENOMEM},
    {VRXWIN_MAP_VIEW, VRXWIN_ERROR_ACCESS_DENIED, EACCES},
    {VRXWIN_MAP_VIEW, VRXWIN_ERROR_INVALID_ACCESS, EACCES},
    {VRXWIN_MAP_VIEW, VRXWIN_ERROR_INVALID_HANDLE, EBADF},
    {VRXWIN_FLUSH_VIEW, VRXWIN_ERROR_WRITE_FAULT, EIO},
};

struct AccessRow {
    unsigned long page;
    unsigned long view;
};

/* Indexed by the protection bits read 1, write 2, execute 4; write implies
 * read, as it does for a Windows page. Row 0 (no access) is refused. */
const AccessRow kAccessRows[8] = {
    {0, 0},
    {VRXWIN_PAGE_READONLY, VRXWIN_FILE_MAP_READ},
    {VRXWIN_PAGE_READWRITE, VRXWIN_FILE_MAP_WRITE},
    {VRXWIN_PAGE_READWRITE, VRXWIN_FILE_MAP_WRITE},
    {VRXWIN_PAGE_EXECUTE_READ, VRXWIN_FILE_MAP_READ | VRXWIN_FILE_MAP_EXECUTE},
    {VRXWIN_PAGE_EXECUTE_READ, VRXWIN_FILE_MAP_READ | VRXWIN_FILE_MAP_EXECUTE},
    {VRXWIN_PAGE_EXECUTE_READWRITE, VRXWIN_FILE_MAP_WRITE | VRXWIN_FILE_MAP_EXECUTE},
    {VRXWIN_PAGE_EXECUTE_READWRITE, VRXWIN_FILE_MAP_WRITE | VRXWIN_FILE_MAP_EXECUTE},
};

}  // namespace

extern "C" int vrxwinResourcesFolder(const char* modulePath, char separator, char* out, size_t capacity)
{
    static const char kName[] = "resources";
    const size_t nameLength = sizeof kName - 1;
    if (!out || capacity == 0) return 0;
    out[0] = '\0';
    if (!modulePath) return 0;

    /* The first two cuts end the text at the separator (file name, platform
     * folder), the third just behind it (binaries folder). */
    const char* end = modulePath + std::strlen(modulePath);
    for (int cut = 0; cut < 3; ++cut) {
        const char* s = lastSeparator(modulePath, end);
        if (!s) break;
        end = cut < 2 ? s : s + 1;
    }
    const size_t kept = size_t(end - modulePath);
    if (kept >= capacity || capacity - kept < nameLength + 2) return 0;
    std::memcpy(out, modulePath, kept);
    std::memcpy(out + kept, kName, nameLength);
    out[kept + nameLength] = separator;
    out[kept + nameLength + 1] = '\0';
    return 1;
}

extern "C" int vrxwinErrno(VrxWinCall call, unsigned long code)
{
    for (const ErrnoRow& row : kErrnoRows)
        if (row.call == call && row.code == code) return row.value;
    return EINVAL;
}

extern "C" int vrxwinAccess(int protection, unsigned long* pageProtection, unsigned long* viewAccess)
{
    if (protection < 1 || protection > 7) return EINVAL;
    if (pageProtection) *pageProtection = kAccessRows[protection].page;
    if (viewAccess) *viewAccess = kAccessRows[protection].view;
    return 0;
}
