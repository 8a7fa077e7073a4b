/* The memory-mapped file functions the serialiser uses, as the Windows
 * platform layer gives them (vrxwin_api.cpp): the whole file is mapped from
 * its start, and failures set errno from a small set of values. Included in
 * place of <sys/mman.h> on Windows targets. */
#ifndef VRXWIN_MMAN_H
#define VRXWIN_MMAN_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PROT_NONE 0
#define PROT_READ 1
#define PROT_WRITE 2
#define PROT_EXEC 4

#define MAP_SHARED 1
#define MAP_PRIVATE 2
#define MAP_FAILED ((void*)-1)

#define MS_ASYNC 1
#define MS_SYNC 2

/* address, flags and offset are not used. */
void* mmap(void* address, size_t length, int protection, int flags, int descriptor, off_t offset);
/* length is not used: the whole view starting at address is released. */
int munmap(void* address, size_t length);
/* flags are not used. */
int msync(void* address, size_t length, int flags);

#ifdef __cplusplus
}
#endif

#endif
