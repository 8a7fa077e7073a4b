/* tpl: the serialiser behind instance-state images.
 *
 * A map binds a format string to the addresses of a fixed set of variables;
 * packing copies their values into the map, dumping writes one self-describing
 * image (header, format string, fixed-array lengths, data), loading checks an
 * image against the map before anything is copied, unpacking writes the image's
 * values back into the variables. An image is outside input: loading refuses a
 * damaged, truncated or foreign image and never takes a pointer from it.
 *
 * Process-wide state: the hook table `tpl_hook` (message, memory and fatal
 * functions, gather limit). Per thread: the route of the default message
 * function. Nothing is locked; one map is used by one thread at a time. */
#ifndef VRX_TPL_H
#define VRX_TPL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Modes of tpl_dump, tpl_load, tpl_peek and tpl_jot (bit sets). */
#define TPL_FILE (1 << 0)       /* a file by name */
#define TPL_MEM (1 << 1)        /* memory */
#define TPL_PREALLOCD (1 << 2)  /* with TPL_MEM in tpl_dump: the caller's buffer and its size */
#define TPL_EXCESS_OK (1 << 3)  /* with TPL_MEM in tpl_load: the buffer may be longer than the image */
#define TPL_FD (1 << 4)         /* an open file descriptor */
#define TPL_UFREE (1 << 5)      /* with TPL_MEM in tpl_load: a loaded buffer becomes the map's */
#define TPL_DATAPEEK (1 << 6)   /* tpl_peek: also unpack leading values */
#define TPL_FXLENS (1 << 7)     /* tpl_peek: also return the fixed-array lengths */
#define TPL_GETSIZE (1 << 8)    /* tpl_dump: store the image size only */

/* Gather modes. */
#define TPL_GATHER_BLOCKING 1
#define TPL_GATHER_NONBLOCKING 2
#define TPL_GATHER_MEM 3

/* Variable of a `B` element. Unpacking stores a new allocation (from
 * tpl_hook.malloc) here; the variable's owner releases it. */
typedef struct tpl_buffer {
    void* data;
    uint32_t length;
} tpl_buffer;

typedef struct tpl_node tpl_node;
typedef struct tpl_gather_t tpl_gather_t;

/* Called for every complete image found by tpl_gather modes 2 and 3; the
 * image is valid during the call only. A result below 0 aborts the gather. */
typedef int(tpl_gather_cb)(void* image, size_t size, void* data);

typedef struct tpl_hook_t {
    int (*oops)(const char* fmt, ...);          /* message function */
    void* (*malloc)(size_t size);
    void* (*realloc)(void* p, size_t size);
    void (*free)(void* p);
    void (*fatal)(const char* fmt, ...);        /* fatal conditions; may return */
    size_t gather_max;                          /* largest gathered image, 0: no limit */
} tpl_hook_t;

extern tpl_hook_t tpl_hook;

/* A file mapped read-only for loading. */
typedef struct tpl_mmap_rec {
    int fd;
    void* text;
    size_t text_sz;
} tpl_mmap_rec;

/* tpl_map(format, ...): one address per type letter, `B` (a tpl_buffer*) and
 * `S`, one int count per `#`. Returns no map when the format cannot be parsed. */
tpl_node* tpl_map(const char* fmt, ...);
int tpl_pack(tpl_node* map, int index);
int tpl_unpack(tpl_node* map, int index);
/* tpl_dump(map, TPL_FILE, const char* name)
 * tpl_dump(map, TPL_FD, int fd)
 * tpl_dump(map, TPL_MEM, void** image, size_t* size)           new image from tpl_hook.malloc
 * tpl_dump(map, TPL_MEM | TPL_PREALLOCD, void* buffer, size_t size)
 * tpl_dump(map, TPL_GETSIZE, size_t* size) */
int tpl_dump(tpl_node* map, int mode, ...);
/* tpl_load(map, TPL_FILE, const char* name)
 * tpl_load(map, TPL_MEM [| TPL_EXCESS_OK | TPL_UFREE], const void* image, size_t size)
 * tpl_load(map, TPL_FD, int fd)
 * A memory image is read in place and must stay there while the map uses it;
 * with TPL_UFREE the map takes the buffer over only when loading succeeds. */
int tpl_load(tpl_node* map, int mode, ...);
void tpl_free(tpl_node* map);
char* tpl_fmt(tpl_node* map);
int tpl_Alen(tpl_node* map, int index);

/* tpl_peek(TPL_FILE, name [, extra]) or tpl_peek(TPL_MEM, image, size [, extra]);
 * extra: TPL_FXLENS: uint32_t* count, uint32_t** lengths;
 *        TPL_DATAPEEK: const char* format, then one address per element.
 * Returns a new copy of the image's format string, or none. */
char* tpl_peek(int mode, ...);
/* tpl_jot(TPL_FILE, name | TPL_MEM, void** image, size_t* size | TPL_FD, fd,
 *         format, arguments...) */
int tpl_jot(int mode, ...);
/* tpl_gather(1, int fd, void** image, size_t* size)
 * tpl_gather(2, int fd, tpl_gather_t** partial, tpl_gather_cb* cb, void* data)
 * tpl_gather(3, void* address, size_t length, tpl_gather_t** partial, tpl_gather_cb* cb, void* data)
 * The partial state exists only while a partial image is kept; mode 3 with a
 * null address ends the input: it releases the state and returns 0. */
int tpl_gather(int mode, ...);

int tpl_mmap_file(const char* filename, tpl_mmap_rec* rec);
void* tpl_mmap_output_file(const char* filename, size_t size, int* fd);
int tpl_unmap_file(tpl_mmap_rec* rec);

/* Default message and fatal functions: both write to standard error, or
 * through the calling thread's message route when one is set. */
int tpl_oops(const char* fmt, ...);
void tpl_fatal(const char* fmt, ...);

/* Where tpl_oops sends the calling thread's messages: `send` gets each
 * formatted message without its line feed, together with `context`. A route
 * without a function (the default) means standard error. Setting a route
 * returns the one in force before, which its user puts back. */
typedef struct tpl_route {
    void (*send)(void* context, const char* message);
    void* context;
} tpl_route;
tpl_route tpl_route_messages(tpl_route route);

#ifdef __cplusplus
}
#endif

#endif
