// tpl: maps, packing, images, loading and unpacking of the serialiser (see tpl.h).
//
// Owns the process-wide hook table `tpl_hook` and the per-thread route of its
// default message function. Every stored copy of a map is kept in its image
// encoding, so packing captures the values once and writing an image is one
// pass of block copies. Loading checks the whole image (header,
// format string, every count and length against the image size) before any
// variable is touched; unpacking then reads the image in place through a
// bounds-checked cursor all the same, because a mapped file can change under it.
#include "tpl.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include "vrxwin_mman.h"  // the platform layer's mapping functions
#else
#include <sys/mman.h>
#endif
#ifndef O_BINARY
// Where the platform headers do not define O_BINARY it becomes 0, so or-ing it into the open()
// flags below changes nothing there.
#define O_BINARY 0
#endif

#ifndef VRX_WINDOWS_BUILD
#define VRX_WINDOWS_BUILD 0
#endif

extern "C" {
// The last value, gather_max, is 0, and the gather functions compare a length with it when it is
// non-zero, so by default they refuse no image for being long. The allocation entries belong
// together: texts, buffers and images handed to callers come from tpl_hook.malloc or realloc, so a
// replacement has to supply a matching free as well.
tpl_hook_t tpl_hook = {tpl_oops, malloc, realloc, free, tpl_fatal, 0};
}

namespace {

// Where tpl_oops sends this thread's messages (tpl_route_messages).
thread_local tpl_route route = {nullptr, nullptr};

// Node kinds; the position in tpl_types is the type code.
enum : int {
    // The codes 0 to 12 index tpl_types, but kStruct is 13 and lies past its end. Code that
    // switches on the type must handle kStruct before it falls through to a tpl_types lookup, as
    // minSize, skipItem and readItem do.
    kRoot = 0, kI32 = 1, kU32 = 2, kByte = 3, kStr = 4, kArray = 5, kBuf = 6,
    kF64 = 7, kI64 = 8, kU64 = 9, kI16 = 10, kU16 = 11, kPound = 12,
    kStruct = 13  // a structure (S or $): its fields are its children
};

// For numbers, size is both the size in the image and the size in the caller's memory. For texts
// the 8 is used for neither: valueSize gives the pointer size in memory, and in the image a text
// is a 4-byte length word followed by its characters.
struct TypeInfo {
    char c;
    unsigned size;
};
constexpr TypeInfo tpl_types[13] = {{'r', 0}, {'i', 4}, {'u', 4}, {'c', 1}, {'s', 8},
                                     {'A', 0}, {'B', 0}, {'f', 8}, {'I', 8}, {'U', 8},
                                     {'j', 2}, {'v', 2}, {'#', 0}};
static_assert(sizeof(char*) <= 8, "text pointers are stored in 8-byte slots");

// Characters that a format string inside an image may consist of. checkAndHold turns down an image
// with another character as not valid, before it compares the format with the map's and reports a
// mismatch.
constexpr const char* kImageChars = "AS($)BiucsfIUjv#";
constexpr const char* kNumberLetters = "iujvIUcfs";
constexpr int kMaxPoundRun = 10;
// The image header stores the total length in a 32-bit word, so no image, and no single growing
// buffer, may pass this many bytes. A product of # counts above it is refused too.
constexpr uint64_t kMaxImage = UINT32_MAX;
constexpr bool kBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// Root state flags.
constexpr unsigned kLoadedFile = 1u << 0, kLoadedMem = 1u << 1, kPacked = 1u << 2, kSwap = 1u << 3,
                   kOldStrings = 1u << 4, kOwnsBuffer = 1u << 5, kEverPacked = 1u << 6;

// Stops before code 12, so '#' gives -1, as do the letters of arrays and buffers. Callers test the
// letter against a list of value letters first, because the result is used as an index into
// tpl_types.
int typeOfLetter(char c) {
    for (int t = 1; t < 12; ++t)
        if (tpl_types[t].c == c && t != kArray && t != kBuf) return t;
    return -1;
}
// Size of one value in the caller's memory, which differs from its image size for texts.
unsigned valueSize(int t) { return t == kStr ? unsigned(sizeof(char*)) : tpl_types[t].size; }
unsigned alignOf(int t) { return (t == kF64 || t == kI64 || t == kU64) ? 8u : valueSize(t); }

// A growable block: len bytes are in use out of cap allocated. All zero is a valid empty buffer,
// since realloc of a null pointer allocates.
struct ByteBuf {
    unsigned char* p;
    size_t len, cap;
};

// State that belongs to a whole map and hangs on its root node. Other nodes have a null root
// pointer, which is how rootOf and tpl_load tell them from a map.
struct RootData {
    unsigned flags;
    // Entry i is array number i + 1, in the order the arrays open in the format. The nodes belong
    // to the tree; the list of pointers is what gets released here.
    tpl_node** arrays;
    int narrays;
    // The held image, read in place by unpacking. It is a file mapping, a block the map owns, or
    // the caller's own memory, as kLoadedFile and kOwnsBuffer say; caller's memory must therefore
    // stay valid as long as the map is loaded.
    const unsigned char* image;
    size_t imageSize;
    tpl_mmap_rec file;
    char* fmt;
    // The # counts in format order, one entry per '#'. They are written into the image after the
    // format string and compared with those of an image being loaded.
    uint32_t* counts;
    int ncounts;
};

}  // namespace

// One item of the format. Siblings are linked in format order, and that is also the order of their
// values in the image, so the emit, skip and read functions must walk the children in the same
// way.
struct tpl_node {
    int type;
    void* addr;            // the user's variable (top-level items and array children)
    ByteBuf data;          // stored copy in image encoding; arrays: their packed elements
    // For i## with counts 3 and 4 this is 12; the separate counts are kept in RootData.
    uint32_t num;          // values (product of the # counts); structures: how many
    tpl_node* children;
    tpl_node* next;
    tpl_node* prev;
    tpl_node* parent;
    RootData* root;        // root only
    // structures and their fields
    size_t offset;         // field or nested structure: offset in the enclosing structure
    size_t end;            // structure while parsed: end of its last field
    size_t stride;         // structure: distance between two structures
    size_t align;          // structure: largest field alignment
    // arrays
    int index;             // array number (1, 2, ...)
    uint32_t packed;       // elements packed
    // Moves forward by one element with each successful tpl_unpack of this array. For a nested
    // array it is set again whenever an element of the enclosing array is unpacked.
    size_t pos;            // loaded: offset of the next element in the image
    uint32_t total, remaining;
    bool positioned;       // loaded array whose parent element has been unpacked
};

namespace {

// ---------------------------------------------------------------- memory

void* tplAlloc(size_t n) {
    // Asks for at least one byte because malloc(0) may return null, which would look like a
    // failure. The default fatal hook returns, so callers still have to test for null.
    void* p = tpl_hook.malloc(n ? n : 1);
    if (!p) tpl_hook.fatal("out of memory\n");
    return p;
}
void tplRelease(void* p) {
    if (p) tpl_hook.free(p);
}

// Makes room for extra bytes by doubling: with len 60, cap 64 and extra 100 the need is 160 and
// cap goes 64, 128, 256. A fresh buffer gets a block even for extra 0. If realloc fails, b keeps
// its old block, which its owner still has to release.
bool reserve(ByteBuf* b, size_t extra) {
    if (extra > kMaxImage || b->len + extra > kMaxImage) {
        tpl_hook.fatal("out of memory\n");
        return false;
    }
    size_t need = b->len + extra;
    if (need <= b->cap && b->p) return true;
    size_t cap = b->cap ? b->cap : 64;
    while (cap < need) cap *= 2;
    void* p = tpl_hook.realloc(b->p, cap);
    if (!p) {
        tpl_hook.fatal("out of memory\n");
        return false;
    }
    b->p = static_cast<unsigned char*>(p);
    b->cap = cap;
    return true;
}
// src may be null when n is 0, as for an empty buffer, so memcpy is skipped then. src must not
// point into b itself, because reserve can move the block.
bool append(ByteBuf* b, const void* src, size_t n) {
    if (!reserve(b, n)) return false;
    if (n) memcpy(b->p + b->len, src, n);
    b->len += n;
    return true;
}
// Writes in the machine's own byte order; the flag byte in the header tells a reader whether it
// has to swap.
bool appendU32(ByteBuf* b, uint32_t v) { return append(b, &v, 4); }

// ---------------------------------------------------------------- nodes

tpl_node* newNode(int type, tpl_node* parent) {
    // Appends the node to the end of the parent's child list, which keeps format order and hands
    // ownership to the tree: once linked, the node is released with the map. num and align start
    // at 1 because counts multiply num and roundUp divides by align.
    tpl_node* n = static_cast<tpl_node*>(tplAlloc(sizeof(tpl_node)));
    if (!n) return nullptr;
    memset(n, 0, sizeof *n);
    n->type = type;
    n->num = 1;
    n->parent = parent;
    n->align = 1;
    if (parent) {
        if (!parent->children) {
            parent->children = n;
        } else {
            tpl_node* last = parent->children;
            while (last->next) last = last->next;
            last->next = n;
            n->prev = last;
        }
    }
    return n;
}

// Siblings are handled by the loop and children by recursion, so the call depth follows the
// nesting of the format and not its length. The caller's variables behind addr are left alone.
void freeTree(tpl_node* n) {
    while (n) {
        tpl_node* next = n->next;
        freeTree(n->children);
        tplRelease(n->data.p);
        tplRelease(n);
        n = next;
    }
}

// Tells whether the image size of an item depends on its contents, which is so for texts, buffers,
// arrays and structures containing a text. Items without such parts can be skipped with one
// multiplication.
bool hasVariable(const tpl_node* n) {
    if (n->type == kStr || n->type == kBuf || n->type == kArray) return true;
    if (n->type == kStruct)
        for (const tpl_node* f = n->children; f; f = f->next)
            if (hasVariable(f)) return true;
    return false;
}

// Image bytes of an item when every text is null and every buffer empty:
// the size of its zero image, and for fixed items their exact size.
uint64_t minSize(const tpl_node* n) {
    switch (n->type) {
        case kStr: return uint64_t(n->num) * 4;
        case kBuf: return 4;
        case kArray: return 4;
        // The image holds fields without padding. For S(ic) with a count of 3 one structure is 4 +
        // 1 = 5 bytes and the result is 15, although the structures lie 8 bytes apart in memory.
        case kStruct: {
            uint64_t one = 0;
            for (const tpl_node* f = n->children; f; f = f->next) one += minSize(f);
            return one * n->num;
        }
        default: return uint64_t(n->num) * tpl_types[n->type].size;
    }
}

// ---------------------------------------------------------------- byte order

uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// Reverses the bytes of each value separately and keeps the order of the values. The two ranges
// must not overlap.
void copySwapped(unsigned char* dst, const unsigned char* src, unsigned size, size_t count) {
    for (size_t k = 0; k < count; ++k, dst += size, src += size)
        for (unsigned b = 0; b < size; ++b) dst[b] = src[size - 1 - b];
}

// Reader over an image; every read is checked against the end.
struct Cursor {
    const unsigned char* base;
    size_t pos, end;
    bool swap, oldStrings;
};

// Relies on pos never exceeding end: the subtraction then cannot wrap, whereas pos + n could for a
// large length word.
bool has(const Cursor* c, uint64_t n) { return n <= c->end - c->pos; }
bool readU32(Cursor* c, uint32_t* v) {
    if (!has(c, 4)) return false;
    // Image offsets have no alignment, since texts of odd length may come before, so the word is
    // copied out instead of being read through a pointer.
    memcpy(v, c->base + c->pos, 4);
    if (c->swap) *v = swap32(*v);
    c->pos += 4;
    return true;
}
// Bytes of one text's characters after its length word.
uint64_t textBytes(const Cursor* c, uint32_t L) { return c->oldStrings ? L : (L ? L - 1 : 0); }

// ---------------------------------------------------------------- serialising variables

bool emitValues(ByteBuf* out, int type, const unsigned char* src, uint32_t count) {
    if (type != kStr) return append(out, src, size_t(count) * tpl_types[type].size);
    // A null text is stored as the word 0. Other texts store their length plus one and then the
    // characters without the terminator, so "" is the word 1 and stays distinct from null, and
    // "abc" takes 4 + 3 = 7 bytes.
    for (uint32_t k = 0; k < count; ++k) {
        const char* s;
        memcpy(&s, src + size_t(k) * sizeof(char*), sizeof s);
        if (!s) {
            if (!appendU32(out, 0)) return false;
            continue;
        }
        size_t len = strlen(s);
        // The length plus one has to fit the 32-bit word; a longer text would wrap around to the
        // code for null.
        if (len >= kMaxImage) {
            tpl_hook.fatal("out of memory\n");
            return false;
        }
        if (!appendU32(out, uint32_t(len + 1)) || !append(out, s, len)) return false;
    }
    return true;
}

// Walks num structures stride bytes apart and emits field after field, so padding never reaches
// the image. readStruct and skipStruct follow the same order, and a change to one has to be made
// in the others.
bool emitStruct(ByteBuf* out, const tpl_node* s, const unsigned char* base) {
    for (uint32_t k = 0; k < s->num; ++k) {
        const unsigned char* one = base + size_t(k) * s->stride;
        for (const tpl_node* f = s->children; f; f = f->next) {
            bool ok = f->type == kStruct ? emitStruct(out, f, one + f->offset)
                                         : emitValues(out, f->type, one + f->offset, f->num);
            if (!ok) return false;
        }
    }
    return true;
}

// One item from its variable; a nested array gives its packed elements.
bool emitItem(ByteBuf* out, const tpl_node* n) {
    switch (n->type) {
        case kStruct: return emitStruct(out, n, static_cast<const unsigned char*>(n->addr));
        case kBuf: {
            const tpl_buffer* b = static_cast<const tpl_buffer*>(n->addr);
            // A null data pointer is written as length 0 whatever the length field says, so append
            // never copies from null.
            uint32_t len = b->data ? b->length : 0;
            return appendU32(out, len) && append(out, b->data, len);
        }
        // The elements are already in image encoding, so they are copied behind their count. The
        // nested array itself is not emptied here; tpl_pack does that once the whole element has
        // been emitted.
        case kArray: return appendU32(out, n->packed) && append(out, n->data.p, n->data.len);
        default: return emitValues(out, n->type, static_cast<const unsigned char*>(n->addr), n->num);
    }
}

// ---------------------------------------------------------------- checking an image

bool skipItem(Cursor* c, const tpl_node* n);

// Moves the cursor past count values without allocating or writing anything. The size is computed
// in 64 bits, so a large count fails the bounds check instead of wrapping.
bool skipValues(Cursor* c, int type, uint32_t count) {
    if (type != kStr) {
        uint64_t n = uint64_t(count) * tpl_types[type].size;
        if (!has(c, n)) return false;
        c->pos += size_t(n);
        return true;
    }
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t L;
        if (!readU32(c, &L)) return false;
        uint64_t n = textBytes(c, L);
        if (!has(c, n)) return false;
        c->pos += size_t(n);
    }
    return true;
}

// A structure of plain numbers is passed in one step; one with texts has to be walked, because the
// length words decide where the next field starts.
bool skipStruct(Cursor* c, const tpl_node* s) {
    if (!hasVariable(s)) {
        uint64_t n = minSize(s);
        if (!has(c, n)) return false;
        c->pos += size_t(n);
        return true;
    }
    for (uint32_t k = 0; k < s->num; ++k)
        for (const tpl_node* f = s->children; f; f = f->next)
            if (!(f->type == kStruct ? skipStruct(c, f) : skipValues(c, f->type, f->num))) return false;
    return true;
}

// Passes count elements of array a. For A(ic) an element is 5 bytes, so 1000 elements are checked
// as one block of 5000 bytes; an array holding a text, buffer or further array is walked element
// by element.
bool skipElements(Cursor* c, const tpl_node* a, uint32_t count) {
    bool fixed = true;
    uint64_t one = 0;
    for (const tpl_node* ch = a->children; ch; ch = ch->next) {
        if (hasVariable(ch)) fixed = false;
        one += minSize(ch);
    }
    if (fixed) {
        uint64_t n = one * count;  // both below 2^32
        if (!has(c, n)) return false;
        c->pos += size_t(n);
        return true;
    }
    // Every element takes at least one byte, so a forged count ends at the
    // image's end after at most as many rounds as the image has bytes.
    for (uint32_t k = 0; k < count; ++k)
        for (const tpl_node* ch = a->children; ch; ch = ch->next)
            if (!skipItem(c, ch)) return false;
    return true;
}

// Passes one item using the map's nodes for the layout and the image for lengths and counts. It
// serves both to check an image before it is accepted and to step over arrays later, and it never
// touches a caller's variable.
bool skipItem(Cursor* c, const tpl_node* n) {
    switch (n->type) {
        case kStruct: return skipStruct(c, n);
        case kBuf: {
            uint32_t len;
            if (!readU32(c, &len) || !has(c, len)) return false;
            c->pos += len;
            return true;
        }
        case kArray: {
            uint32_t count;
            return readU32(c, &count) && skipElements(c, n, count);
        }
        default: return skipValues(c, n->type, n->num);
    }
}

// ---------------------------------------------------------------- unpacking

bool readValues(Cursor* c, int type, unsigned char* dst, uint32_t count) {
    if (type != kStr) {
        unsigned size = tpl_types[type].size;
        uint64_t n = uint64_t(count) * size;
        if (!has(c, n)) return false;
        // Single bytes have no byte order, so they take the plain copy even in a swapped image.
        if (c->swap && size > 1)
            copySwapped(dst, c->base + c->pos, size, count);
        else
            memcpy(dst, c->base + c->pos, size_t(n));
        c->pos += size_t(n);
        return true;
    }
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t L;
        if (!readU32(c, &L)) return false;
        uint64_t chars = textBytes(c, L);
        if (!has(c, chars)) return false;
        // In an image with old strings the word is the plain character count, so 0 means an empty
        // text and a block is allocated for it. In the newer encoding 0 means null and s stays
        // null.
        char* s = nullptr;
        if (c->oldStrings || L) {
            // Each text gets its own block, which the caller must release with the hook's free
            // function. If a later text fails, the earlier ones are already stored in the caller's
            // variables and still have to be released there.
            s = static_cast<char*>(tplAlloc(size_t(chars) + 1));
            if (!s) return false;
            memcpy(s, c->base + c->pos, size_t(chars));
            s[chars] = '\0';
        }
        c->pos += size_t(chars);
        // Whatever the pointer held stays with its owner.
        memcpy(dst + size_t(k) * sizeof(char*), &s, sizeof s);
    }
    return true;
}

// Counterpart of emitStruct. It writes the fields at their computed offsets and leaves the padding
// bytes as they were, so the format must describe the caller's real structure.
bool readStruct(Cursor* c, const tpl_node* s, unsigned char* base) {
    for (uint32_t k = 0; k < s->num; ++k) {
        unsigned char* one = base + size_t(k) * s->stride;
        for (const tpl_node* f = s->children; f; f = f->next) {
            bool ok = f->type == kStruct ? readStruct(c, f, one + f->offset)
                                         : readValues(c, f->type, one + f->offset, f->num);
            if (!ok) return false;
        }
    }
    return true;
}

bool readItem(Cursor* c, tpl_node* n) {
    switch (n->type) {
        case kStruct: return readStruct(c, n, static_cast<unsigned char*>(n->addr));
        case kBuf: {
            uint32_t len;
            if (!readU32(c, &len) || !has(c, len)) return false;
            // An empty buffer comes out as a null pointer with length 0, without an allocation. As
            // with texts, a pointer the variable held before is overwritten, not released.
            void* p = nullptr;
            if (len) {
                p = tplAlloc(len);
                if (!p) return false;
                memcpy(p, c->base + c->pos, len);
            }
            c->pos += len;
            tpl_buffer* b = static_cast<tpl_buffer*>(n->addr);
            b->data = p;
            b->length = len;
            return true;
        }
        case kArray: {
            // A nested array: its elements are unpacked by index from here.
            uint32_t count;
            if (!readU32(c, &count)) return false;
            // Remembers where the elements begin, then skips them so that the cursor reaches the
            // item after the array. tpl_unpack with this array's index later starts from the
            // remembered offset.
            size_t first = c->pos;
            if (!skipElements(c, n, count)) return false;
            n->total = n->remaining = count;
            n->pos = first;
            n->positioned = true;
            return true;
        }
        default: return readValues(c, n->type, static_cast<unsigned char*>(n->addr), n->num);
    }
}

// ---------------------------------------------------------------- map state

RootData* rootOf(tpl_node* map) { return map ? map->root : nullptr; }

// Makes tpl_unpack refuse the arrays until an image is held again and, for nested ones, until an
// element of the enclosing array has been unpacked.
void unpositionArrays(RootData* r) {
    for (int i = 0; i < r->narrays; ++i) {
        r->arrays[i]->positioned = false;
        r->arrays[i]->total = r->arrays[i]->remaining = 0;
    }
}

// Lets go of a held image and can be called when there is none, as tpl_load and tpl_free do.
// Memory passed in without TPL_UFREE is not released, because it still belongs to the caller.
void releaseImage(RootData* r) {
    if (r->flags & kLoadedFile) {
        if (tpl_unmap_file(&r->file) != 0) tpl_hook.oops("Failed to munmap: %s\n", strerror(errno));
    } else if ((r->flags & kLoadedMem) && (r->flags & kOwnsBuffer)) {
        tplRelease(const_cast<unsigned char*>(r->image));
    }
    r->image = nullptr;
    r->imageSize = 0;
    // 0 would be a valid descriptor, so -1 marks that no file is held.
    r->file.fd = -1;
    r->flags &= ~(kLoadedFile | kLoadedMem | kOwnsBuffer | kSwap | kOldStrings);
    unpositionArrays(r);
}

// Back to the state right after tpl_map: zero values, empty arrays.
void resetContents(tpl_node* map) {
    for (tpl_node* n = map->children; n; n = n->next) {
        if (n->type == kArray) continue;
        // The block has room for this: vmap reserved this size at the start, and a packed copy is
        // never shorter than the zero image.
        n->data.len = size_t(minSize(n));
        if (n->data.p) memset(n->data.p, 0, n->data.len);
    }
    RootData* r = map->root;
    // Goes through the array list and not through the children because nested arrays are not
    // direct children of the root. The blocks are kept for reuse; emptying them takes no more than
    // a zero length.
    for (int i = 0; i < r->narrays; ++i) {
        r->arrays[i]->packed = 0;
        r->arrays[i]->data.len = 0;
    }
    r->flags &= ~(kPacked | kEverPacked);
}

bool loaded(const RootData* r) { return (r->flags & (kLoadedFile | kLoadedMem)) != 0; }

// ---------------------------------------------------------------- building a map

struct Frame {
    tpl_node* node;  // the array or structure opened
    char kind;       // 'A', 'S' or '$'
};

// Rounds the end up to the largest field alignment, as a C compiler does for arrays of structures:
// S(fc) ends at 9 with alignment 8, so the stride is 16.
void closeStructLayout(tpl_node* s) {
    size_t a = s->align;
    s->stride = (s->end + a - 1) / a * a;
}

size_t roundUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

// Parses the format once from left to right and takes arguments on the way: a pointer for each
// value letter outside a structure, for B and for S, an int for each #, and none for A, $ or
// fields. Fields get offsets inside the structure instead. Returns null on failure, after
// releasing what was built.
tpl_node* vmap(const char* fmt, va_list ap) {
    if (!fmt) return nullptr;
    tpl_node* root = newNode(kRoot, nullptr);
    if (!root) return nullptr;
    RootData* r = static_cast<RootData*>(tplAlloc(sizeof(RootData)));
    if (!r) {
        tplRelease(root);
        return nullptr;
    }
    memset(r, 0, sizeof *r);
    r->file.fd = -1;
    root->root = r;

    // tpl_free copes with a half-built map because members not set yet are null. The flag chooses
    // whether a parse message is added; other failures have reported themselves before they get
    // here.
    auto fail = [&](bool parse) -> tpl_node* {
        if (parse) tpl_hook.oops("failed to parse %s\n", fmt);
        tpl_free(root);
        return nullptr;
    };

    size_t flen = strlen(fmt);
    // Frames never outnumber the format's opening parentheses.
    Frame* frames = static_cast<Frame*>(tplAlloc(sizeof(Frame) * (flen / 2 + 1)));
    if (!frames) return fail(false);
    int depth = 0;
    tpl_node* parent = root;      // where top-level and array items go
    // Null wherever a # would have nothing to repeat: at the start, after a buffer, and after the
    // opening or closing of an array. A # found then is a parse error.
    tpl_node* last = nullptr;     // what a following # applies to
    int poundRun = 0;
    bool ok = true, parseError = false;

    auto inStruct = [&]() { return depth > 0 && frames[depth - 1].kind != 'A'; };
    // Grows the list by one entry. When realloc fails the old list stays in r, where tpl_free
    // finds it.
    auto addCount = [&](int count) -> bool {
        uint32_t* c = static_cast<uint32_t*>(tpl_hook.realloc(r->counts, sizeof(uint32_t) * (r->ncounts + 1)));
        if (!c) {
            tpl_hook.fatal("out of memory\n");
            return false;
        }
        r->counts = c;
        r->counts[r->ncounts++] = uint32_t(count);
        return true;
    };

    for (size_t i = 0; ok && i < flen; ++i) {
        char ch = fmt[i];
        if (ch != '#') poundRun = 0;
        // strchr would also match the terminating zero, but i stays below flen, so ch is never
        // that.
        if (strchr(kNumberLetters, ch)) {
            int t = typeOfLetter(ch);
            if (inStruct()) {
                tpl_node* s = frames[depth - 1].node;
                tpl_node* f = newNode(t, s);
                if (!f) { ok = false; break; }
                // Places the field as C would: in S(ci) the char is at 0 and ends at 1, the int is
                // rounded up to offset 4 and ends at 8, and the structure's alignment becomes 4.
                f->offset = roundUp(s->end, alignOf(t));
                s->end = f->offset + valueSize(t);
                if (alignOf(t) > s->align) s->align = alignOf(t);
                last = f;
            } else {
                tpl_node* n = newNode(t, parent);
                if (!n) { ok = false; break; }
                n->addr = va_arg(ap, void*);
                last = n;
            }
        } else if (ch == 'B') {
            if (inStruct()) { parseError = true; break; }
            tpl_node* n = newNode(kBuf, parent);
            if (!n) { ok = false; break; }
            n->addr = va_arg(ap, void*);
            last = nullptr;
        } else if (ch == '#') {
            if (!last) { parseError = true; break; }
            if (++poundRun > kMaxPoundRun) {
                tpl_hook.fatal("contiguous # exceeds hardcoded limit\n");
                ok = false;
                break;
            }
            int count = va_arg(ap, int);
            if (count < 1) {
                tpl_hook.fatal("non-positive iteration count %d\n", count);
                ok = false;
                break;
            }
            // Cannot overflow 64 bits: num is at most 2^32 - 1 and count below 2^31.
            uint64_t num = uint64_t(last->num) * uint64_t(count);
            if (num > kMaxImage) {  // could never fit an image
                tpl_hook.fatal("out of memory\n");
                ok = false;
                break;
            }
            if (!addCount(count)) { ok = false; break; }
            last->num = uint32_t(num);
            // Holds when the repeated item is a field of the structure still open. Its end is
            // computed anew from the offset, not added to, so several # work: S(i## with counts 3
            // and 4 moves the end from 4 to 12 and then to 48.
            if (last->parent && last->parent->type == kStruct && inStruct() &&
                last->parent == frames[depth - 1].node) {
                tpl_node* s = last->parent;
                size_t each = last->type == kStruct ? last->stride : valueSize(last->type);
                s->end = last->offset + each * last->num;
            }
        } else if (ch == 'S' || ch == 'A' || ch == '$') {
            // Reading one character ahead is within bounds, as the last character is followed by
            // the terminator.
            if (fmt[i + 1] != '(') { parseError = true; break; }
            // One test for two rules: $ may stand only inside a structure, while S and A may not
            // stand inside one. Arrays can therefore hold structures and arrays, but a structure
            // holds values and nested structures.
            if ((ch == '$') != inStruct()) { parseError = true; break; }
            tpl_node* n;
            if (ch == '$') {
                n = newNode(kStruct, frames[depth - 1].node);
            } else {
                n = newNode(ch == 'A' ? kArray : kStruct, parent);
            }
            if (!n) { ok = false; break; }
            if (ch == 'S') n->addr = va_arg(ap, void*);
            if (ch == 'A') {
                tpl_node** a = static_cast<tpl_node**>(
                    tpl_hook.realloc(r->arrays, sizeof(tpl_node*) * (r->narrays + 1)));
                if (!a) {
                    tpl_hook.fatal("out of memory\n");
                    ok = false;
                    break;
                }
                r->arrays = a;
                // Numbers follow the opening order, so in A(iA(c)) the outer array is 1 and the
                // inner one 2. These are the indexes tpl_pack, tpl_unpack and tpl_Alen take.
                r->arrays[r->narrays++] = n;
                n->index = r->narrays;
                parent = n;
            }
            frames[depth++] = Frame{n, ch};
            last = nullptr;
            // Steps over the parenthesis that belongs to the letter, so a '(' met by the loop
            // itself has no letter before it and is a parse error.
            ++i;
        } else if (ch == ')') {
            if (depth == 0) { parseError = true; break; }
            Frame fr = frames[--depth];
            // Empty parentheses are refused. skipElements depends on this: an element has at least
            // one child and so takes at least one byte, which bounds its loop for a large count.
            if (!fr.node->children) { parseError = true; break; }
            if (fr.kind == 'A') {
                // Closing an array returns to the level that contains it. Structures never changed
                // parent, as their fields are attached through the frame.
                parent = fr.node->parent;
                last = nullptr;
            } else {
                closeStructLayout(fr.node);
                if (fr.kind == '$') {
                    // A nested structure sits where C would put it: at its own alignment.
                    tpl_node* outer = frames[depth - 1].node;
                    fr.node->offset = roundUp(outer->end, fr.node->align);
                    // In S(c$(ci)#) the inner structure has alignment 4 and stride 8. It goes to
                    // offset 4 although the char ends at 1, and the end becomes 12; a count of 2
                    // then makes it 4 + 8 * 2 = 20.
                    outer->end = fr.node->offset + fr.node->stride;
                    if (fr.node->align > outer->align) outer->align = fr.node->align;
                }
                last = fr.node;
            }
        } else if (ch == '(') {
            parseError = true;
            break;
        } else {
            tpl_hook.oops("unsupported option %c\n", ch);
            ok = false;
            break;
        }
    }
    if (ok && !parseError && depth != 0) parseError = true;
    tplRelease(frames);
    if (parseError) return fail(true);
    if (!ok) return fail(false);

    // Stored copies of the top-level items start as the zero image.
    for (tpl_node* n = root->children; n; n = n->next) {
        // Arrays start without elements and need no zero image. For the other items this copy is
        // what tpl_dump writes if index 0 was never packed.
        if (n->type == kArray) continue;
        uint64_t sz = minSize(n);
        if (sz > kMaxImage || !reserve(&n->data, size_t(sz))) {
            if (sz > kMaxImage) tpl_hook.fatal("out of memory\n");
            return fail(false);
        }
        memset(n->data.p, 0, size_t(sz));
        n->data.len = size_t(sz);
    }
    r->fmt = static_cast<char*>(tplAlloc(flen + 1));
    if (!r->fmt) return fail(false);
    memcpy(r->fmt, fmt, flen + 1);
    return root;
}

// ---------------------------------------------------------------- writing

bool imageSize(const tpl_node* map, uint64_t* out) {
    // Adds the 8-byte header, the format with its terminator, 4 bytes per # count and the stored
    // data, with a 4-byte count before each top-level array. A map of A(i) holding two elements
    // gives 8 + 5 + 4 + 8 = 25 bytes.
    const RootData* r = map->root;
    uint64_t sz = 8 + strlen(r->fmt) + 1 + 4 * uint64_t(r->ncounts);
    for (const tpl_node* n = map->children; n; n = n->next)
        sz += n->type == kArray ? 4 + uint64_t(n->data.len) : uint64_t(n->data.len);
    if (sz > kMaxImage) {
        tpl_hook.fatal("internal error in tpl_serlen\n");
        return false;
    }
    *out = sz;
    return true;
}

// Needs out to have the size bytes that imageSize gave for this map, with no packing in between;
// nothing is checked while writing.
void writeImage(const tpl_node* map, unsigned char* out, uint32_t size) {
    const RootData* r = map->root;
    size_t flen = strlen(r->fmt);
    memcpy(out, "tpl", 3);
    // Bit 0 gives the byte order of the writer. Bit 1 says that text lengths are stored plus one,
    // with 0 for null, and is set when the format contains a text.
    out[3] = static_cast<unsigned char>((kBigEndian ? 1 : 0) | (strchr(r->fmt, 's') ? 2 : 0));
    memcpy(out + 4, &size, 4);
    memcpy(out + 8, r->fmt, flen + 1);
    unsigned char* p = out + 9 + flen;
    if (r->ncounts) memcpy(p, r->counts, 4 * size_t(r->ncounts));
    p += 4 * size_t(r->ncounts);
    for (const tpl_node* n = map->children; n; n = n->next) {
        if (n->type == kArray) {
            memcpy(p, &n->packed, 4);
            p += 4;
        }
        // An array without elements may have no block at all, so the copy is left out for length
        // 0.
        if (n->data.len) memcpy(p, n->data.p, n->data.len);
        p += n->data.len;
    }
}

// The map's image in a new block from the allocation function.
bool dumpToNewMemory(tpl_node* map, void** img, size_t* sz) {
    // The outputs are set on success and not otherwise. The block then belongs to the caller and
    // has to go back through the hook's free function.
    uint64_t size;
    if (!imageSize(map, &size)) return false;
    unsigned char* p = static_cast<unsigned char*>(tplAlloc(size_t(size)));
    if (!p) return false;
    writeImage(map, p, uint32_t(size));
    *img = p;
    *sz = size_t(size);
    return true;
}

// ---------------------------------------------------------------- file mapping

// Maps of the serialiser's files. The Windows build goes through its own
// mapping layer, which maps a whole file from its start and reports failures
// with a small set of errno values; on Linux that layer is emulated over POSIX.
#if VRX_WINDOWS_BUILD && !defined(_WIN32)
void* mapView(void* /*hint*/, size_t length, int protection, int /*flags*/, int fd, off_t /*offset*/) {
    // The hint, flags and offset are ignored, and sharing follows from the protection: a writable
    // view is shared so that the bytes reach the file, a read-only one is private.
    int prot;
    if (protection & PROT_EXEC)
        prot = (protection & PROT_WRITE) ? PROT_READ | PROT_WRITE | PROT_EXEC : PROT_READ | PROT_EXEC;
    else
        prot = (protection & PROT_WRITE) ? PROT_READ | PROT_WRITE : PROT_READ;
    void* p = mmap(nullptr, length, prot, (prot & PROT_WRITE) ? MAP_SHARED : MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
        int e = errno;
        errno = (e == EACCES || e == ENOMEM || e == EBADF) ? e : EINVAL;
        return MAP_FAILED;
    }
    return p;
}
int unmapView(void* addr, size_t length) {
    if (munmap(addr, length) != 0) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}
int syncView(void* addr, size_t length, int flags) {
    if (msync(addr, length, flags) != 0) {
        errno = errno == EIO ? EIO : EINVAL;
        return -1;
    }
    return 0;
}
#else
void* mapView(void* hint, size_t length, int protection, int flags, int fd, off_t offset) {
    return mmap(hint, length, protection, flags, fd, offset);
}
int unmapView(void* addr, size_t length) { return munmap(addr, length); }
int syncView(void* addr, size_t length, int flags) { return msync(addr, length, flags); }
#endif

// ---------------------------------------------------------------- loading

enum LoadFail { kNotValid, kMismatch, kLengths };

// The texts are indexed by LoadFail and must stay in its order. Without a file name a mismatch of
// the # counts is reported as an invalid image.
void loadMessage(LoadFail f, const char* file) {
    static constexpr const char* kText[] = {"not a valid tpl file", "format signature mismatch",
                                            "array lengths mismatch"};
    if (file)
        tpl_hook.oops("%s: %s\n", file, kText[f]);
    else
        tpl_hook.oops("%s\n", kText[f == kLengths ? kNotValid : f]);
}

// Checks an image against the map without touching any variable; on success
// the map holds it and its top-level arrays are positioned.
bool checkAndHold(tpl_node* map, const unsigned char* img, size_t size, bool excessOk, const char* file) {
    // Goes from the header to the format, the # counts and then a trial walk over the data. Until
    // all of that has passed, the map is not changed, so a refused image leaves nothing to undo.
    // Marking the map as loaded is left to the caller, who knows whether a file or memory is
    // behind it.
    RootData* r = map->root;
    if (size <= 8 || memcmp(img, "tpl", 3) != 0) return loadMessage(kNotValid, file), false;
    unsigned flags = img[3];
    bool swap = ((flags & 1) != 0) != kBigEndian;
    if (flags & ~3u) return loadMessage(kNotValid, file), false;
    uint32_t len;
    memcpy(&len, img + 4, 4);
    if (swap) len = swap32(len);
    // The stored length must equal the size given, unless the caller allows excess; then a longer
    // buffer is accepted and the bytes after the image are ignored.
    if (excessOk ? len > size : len != size) return loadMessage(kNotValid, file), false;
    size_t limit = len;
    // With excess allowed the stored length can be below 8, hence the guard against the
    // subtraction wrapping.
    const void* nul = memchr(img + 8, '\0', limit > 8 ? limit - 8 : 0);
    if (!nul) return loadMessage(kNotValid, file), false;
    const char* ifmt = reinterpret_cast<const char*>(img + 8);
    size_t flen = size_t(static_cast<const unsigned char*>(nul) - (img + 8));
    size_t npound = 0;
    for (size_t i = 0; i < flen; ++i) {
        if (!strchr(kImageChars, ifmt[i])) return loadMessage(kNotValid, file), false;
        if (ifmt[i] == '#') ++npound;
    }
    // The formats must agree exactly. From here on the map's own nodes describe the image, and the
    // number of # in the image equals the map's ncounts, which keeps the index below in range.
    if (strcmp(ifmt, r->fmt) != 0) return loadMessage(kMismatch, file), false;
    Cursor c{img, 9 + flen, limit, swap, (flags & 2) == 0};
    for (size_t k = 0; k < npound; ++k) {
        uint32_t v;
        if (!readU32(&c, &v)) return loadMessage(kNotValid, file), false;
        if (v != r->counts[k]) return loadMessage(kLengths, file), false;
    }
    size_t dataStart = c.pos;
    for (const tpl_node* n = map->children; n; n = n->next)
        if (!skipItem(&c, n)) return loadMessage(kNotValid, file), false;
    if (!excessOk && c.pos != limit) return loadMessage(kNotValid, file), false;

    r->image = img;
    r->imageSize = limit;
    r->flags |= (swap ? kSwap : 0) | ((flags & 2) ? 0 : kOldStrings);
    // A second walk from the start of the data, this time noting where the top-level arrays begin.
    // Nested arrays stay unpositioned, since their place depends on the element being unpacked.
    c.pos = dataStart;
    for (tpl_node* n = map->children; n; n = n->next) {
        if (n->type == kArray) {
            uint32_t count = 0;
            readU32(&c, &count);  // checked above
            n->total = n->remaining = count;
            n->pos = c.pos;
            n->positioned = true;
            skipElements(&c, n, count);
        } else {
            skipItem(&c, n);
        }
    }
    return true;
}

int loadMemory(tpl_node* map, const void* img, size_t size, int mode) {
    if (!img) return tpl_hook.oops("not a valid tpl file\n"), -1;
    if (!checkAndHold(map, static_cast<const unsigned char*>(img), size, (mode & TPL_EXCESS_OK) != 0, nullptr))
        return -1;
    // Ownership passes to the map at this point and not before. When loading fails the block stays
    // with the caller even with TPL_UFREE, so selfLoad and tpl_load release it themselves.
    map->root->flags |= kLoadedMem | ((mode & TPL_UFREE) ? kOwnsBuffer : 0);
    return 0;
}

int loadFile(tpl_node* map, const char* name) {
    RootData* r = map->root;
    tpl_mmap_rec rec;
    if (!name || tpl_mmap_file(name, &rec) != 0) {
        tpl_hook.oops("tpl_load failed for file %s\n", name ? name : "(null)");
        return -1;
    }
    if (!checkAndHold(map, static_cast<const unsigned char*>(rec.text), rec.text_sz, false, name)) {
        tpl_unmap_file(&rec);
        return -1;
    }
    // The mapping now belongs to the map and is undone by releaseImage; until then every unpack
    // reads from it.
    r->file = rec;
    r->flags |= kLoadedFile;
    return 0;
}

// Starts at the first data byte: 8 header bytes, the format with its terminator, and the counts.
// The map's own format can be measured because it equals the one in the image.
Cursor dataCursor(const tpl_node* map) {
    const RootData* r = map->root;
    Cursor c{r->image, 9 + strlen(r->fmt) + 4 * size_t(r->ncounts), r->imageSize,
             (r->flags & kSwap) != 0, (r->flags & kOldStrings) != 0};
    return c;
}

// ---------------------------------------------------------------- peek and gather helpers

struct ImageView {
    const unsigned char* p;
    size_t size;
    bool swap, oldStrings;
    const char* fmt;
    size_t flen;
};

// Reads the header of an image without needing a map. The format pointer in v points into the
// image, so it is valid only as long as the image is.
bool viewHeader(const unsigned char* p, size_t size, ImageView* v) {
    if (!p || size <= 8 || memcmp(p, "tpl", 3) != 0 || (p[3] & ~3u)) return false;
    const void* nul = memchr(p + 8, '\0', size - 8);
    if (!nul) return false;
    v->p = p;
    v->size = size;
    v->swap = ((p[3] & 1) != 0) != kBigEndian;
    v->oldStrings = (p[3] & 2) == 0;
    v->fmt = reinterpret_cast<const char*>(p + 8);
    v->flen = size_t(static_cast<const unsigned char*>(nul) - (p + 8));
    return true;
}

}  // namespace

// The unfinished image kept between calls through the caller's pointer. Its buffer starts at the
// first byte of an image.
struct tpl_gather_t {
    unsigned char* buf;
    size_t len, cap;
};

namespace {

// Clears the caller's pointer too, so the next call starts afresh and does not meet a released
// state.
void gatherFree(tpl_gather_t** gs) {
    if (gs && *gs) {
        tplRelease((*gs)->buf);
        tplRelease(*gs);
        *gs = nullptr;
    }
}

// Joins bytes to the partial image and hands every complete image to cb.
int gatherFeed(tpl_gather_t** gs, const unsigned char* data, size_t n, tpl_gather_cb* cb, void* cbdata,
               const char* abortMsg) {
    // The state is created on first use. Results are 1 to go on, -1 when memory runs out, -2 for
    // an image above gather_max, -3 for a bad prefix and -4 when the callback refuses; on the
    // negative ones the state has been released.
    if (!*gs) {
        *gs = static_cast<tpl_gather_t*>(tplAlloc(sizeof(tpl_gather_t)));
        if (!*gs) return -1;
        memset(*gs, 0, sizeof(tpl_gather_t));
    }
    tpl_gather_t* g = *gs;
    if (n > SIZE_MAX - g->len) return gatherFree(gs), tpl_hook.fatal("out of memory\n"), -1;
    if (g->len + n > g->cap) {
        size_t cap = g->cap ? g->cap : 4096;
        while (cap < g->len + n) cap = cap > SIZE_MAX / 2 ? g->len + n : cap * 2;
        void* p = tpl_hook.realloc(g->buf, cap);
        if (!p) return gatherFree(gs), tpl_hook.fatal("out of memory\n"), -1;
        g->buf = static_cast<unsigned char*>(p);
        g->cap = cap;
    }
    if (n) memcpy(g->buf + g->len, data, n);
    g->len += n;
    size_t at = 0;
    for (;;) {
        size_t avail = g->len - at;
        // Compares as much of the prefix as has arrived, so foreign data is noticed from its first
        // byte and not after a whole header.
        size_t pre = avail < 3 ? avail : 3;
        if (pre && memcmp(g->buf + at, "tpl", pre) != 0) {
            tpl_hook.oops("tpl prefix invalid\n");
            gatherFree(gs);
            return -3;
        }
        if (avail < 8) break;
        uint32_t len;
        memcpy(&len, g->buf + at + 4, 4);
        if (((g->buf[at + 3] & 1) != 0) != kBigEndian) len = swap32(len);
        // A length below the header's own 8 bytes cannot be real, and a length of 0 would keep the
        // loop at the same place forever.
        if (len < 8) {
            tpl_hook.oops("tpl prefix invalid\n");
            gatherFree(gs);
            return -3;
        }
        if (tpl_hook.gather_max && len > tpl_hook.gather_max) {
            tpl_hook.oops("tpl exceeds max length %d\n", int(tpl_hook.gather_max));
            gatherFree(gs);
            return -2;
        }
        if (avail < len) break;
        // The callback gets a pointer into the gather buffer, good for the duration of the call:
        // afterwards the bytes are moved or released, so it must copy what it wants to keep.
        if (cb(g->buf + at, len, cbdata) < 0) {
            tpl_hook.oops("%s\n", abortMsg);
            gatherFree(gs);
            return -4;
        }
        at += len;
    }
    // Moves the unfinished rest to the front. With images of 20 and 30 bytes and 40 bytes
    // received, the first is delivered, at is 20, and the 20 bytes of the second are kept for the
    // next call.
    if (at) {
        memmove(g->buf, g->buf + at, g->len - at);
        g->len -= at;
    }
    if (g->len == 0) gatherFree(gs);  // nothing kept: the caller holds no state
    return 1;
}

// Reads exactly n bytes unless the input ends; -1 on a read error.
ssize_t readFull(int fd, unsigned char* p, size_t n) {
    // read may return less than asked for, on a pipe for instance, so it is repeated. A result
    // below n means that the input ended.
    size_t got = 0;
    while (got < n) {
        ssize_t rc = read(fd, p + got, n - got);
        if (rc == 0) break;
        if (rc < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        got += size_t(rc);
    }
    return ssize_t(got);
}

// Takes exactly one image and leaves the bytes after it unread, so repeated calls walk through a
// stream. Returns 1 with a new block for the caller, 0 when the input ends before the first byte,
// -1 on failure and -2 for an image above gather_max.
int gatherBlocking(int fd, void** img, size_t* sz) {
    unsigned char head[8];
    ssize_t rc = readFull(fd, head, 8);
    if (rc < 0) return tpl_hook.oops("tpl_gather_fd_blocking failed: %s\n", strerror(errno)), -1;
    if (rc == 0) return 0;
    if (rc < 8) return tpl_hook.oops("internal error\n"), -1;
    if (memcmp(head, "tpl", 3) != 0) return tpl_hook.oops("tpl_gather_fd_blocking: non-tpl input\n"), -1;
    uint32_t len;
    memcpy(&len, head + 4, 4);
    if (((head[3] & 1) != 0) != kBigEndian) len = swap32(len);
    if (len < 8) return tpl_hook.oops("tpl_gather_fd_blocking: non-tpl input\n"), -1;
    if (tpl_hook.gather_max && len > tpl_hook.gather_max)
        return tpl_hook.oops("tpl exceeds max length %d\n", int(tpl_hook.gather_max)), -2;
    unsigned char* p = static_cast<unsigned char*>(tplAlloc(len));
    if (!p) return -1;
    memcpy(p, head, 8);
    rc = readFull(fd, p + 8, len - 8);
    if (rc < 0 || size_t(rc) != len - 8) {
        if (rc < 0)
            tpl_hook.oops("tpl_gather_fd_blocking failed: %s\n", strerror(errno));
        else
            tpl_hook.oops("internal error\n");
        tplRelease(p);
        return -1;
    }
    *img = p;
    *sz = len;
    return 1;
}

// Reads until the descriptor has nothing more for now (1) or has ended (0). It expects a
// descriptor in non-blocking mode; on a blocking one read would wait instead of returning EAGAIN.
int gatherNonBlocking(int fd, tpl_gather_t** gs, tpl_gather_cb* cb, void* data) {
    unsigned char chunk[16384];
    for (;;) {
        ssize_t rc = read(fd, chunk, sizeof chunk);
        if (rc > 0) {
            int f = gatherFeed(gs, chunk, size_t(rc), cb, data, "tpl_fd_gather aborted by app callback");
            // gatherFeed has already released the state on these results, so there is nothing to
            // clean up.
            if (f != 1) return f;
            continue;
        }
        if (rc == 0) {
            if (*gs && (*gs)->len) tpl_hook.oops("tpl_gather: partial tpl image precedes EOF\n");
            gatherFree(gs);
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 1;
        tpl_hook.oops("tpl_gather failed: %s\n", strerror(errno));
        gatherFree(gs);
        return -1;
    }
}

int dumpToFile(tpl_node* map, const char* name) {
    uint64_t size;
    // The size is settled before the file is opened, because opening truncates it: a map too large
    // for an image leaves an existing file as it was.
    if (!imageSize(map, &size)) return -1;
    int fd;
    void* out = tpl_mmap_output_file(name, size_t(size), &fd);
    if (!out) return -1;
    writeImage(map, static_cast<unsigned char*>(out), uint32_t(size));
    int rv = 0;
    // A flush or unmap that fails may leave the file short: report it.
    if (syncView(out, size_t(size), MS_SYNC) != 0) {
        tpl_hook.oops("msync failed on fd %d: %s\n", fd, strerror(errno));
        rv = -1;
    }
    if (unmapView(out, size_t(size)) != 0) {
        tpl_hook.oops("munmap failed on fd %d: %s\n", fd, strerror(errno));
        rv = -1;
    }
    close(fd);
    return rv;
}

int dumpToFd(tpl_node* map, int fd) {
    void* img;
    size_t sz;
    // The whole image is built in memory first, so running out of memory or exceeding the size
    // limit happens before a byte is written.
    if (!dumpToNewMemory(map, &img, &sz)) return -1;
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // The starting offset of a regular file is kept so that a failed write can be undone by
    // cutting the file back to it. Pipes and sockets cannot be rewound.
    off_t start = regular ? lseek(fd, 0, SEEK_CUR) : off_t(-1);
    const unsigned char* p = static_cast<const unsigned char*>(img);
    size_t done = 0;
    int rv = 0;
    while (done < sz) {
        ssize_t rc = write(fd, p + done, sz - done);
        if (rc > 0) {
            done += size_t(rc);
            continue;
        }
        // A full non-blocking descriptor is simply tried again, so this call returns only when
        // everything has been written or a real error occurs.
        if (rc < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        tpl_hook.oops("error writing to fd %d: %s\n", fd, strerror(rc < 0 ? errno : EIO));
        if (regular && start >= 0 && (ftruncate(fd, start) != 0 || lseek(fd, start, SEEK_SET) < 0))
            tpl_hook.oops("can't rewind: %s\n", strerror(errno));
        rv = -1;
        break;
    }
    tplRelease(img);
    return rv;
}

// Unpacks the top level: the map must hold an image.
bool unpackTop(tpl_node* map) {
    Cursor c = dataCursor(map);
    for (tpl_node* n = map->children; n; n = n->next) {
        // Arrays are stepped over without a change to their position, so unpacking index 0 again
        // does not restart an iteration in progress.
        bool ok = n->type == kArray ? skipItem(&c, n) : readItem(&c, n);
        if (!ok) {
            tpl_hook.fatal("internal error in unpack\n");
            return false;
        }
    }
    return true;
}

// Writes a packed, unloaded map to memory and loads it, so that unpacking works without a file.
bool selfLoad(tpl_node* map) {
    void* img;
    size_t sz;
    // The image has to be taken before resetContents empties the stored copies. Loading with
    // TPL_UFREE then makes the map own it, and releaseImage frees it later.
    if (!dumpToNewMemory(map, &img, &sz)) return false;
    resetContents(map);
    if (loadMemory(map, img, sz, TPL_MEM | TPL_UFREE) != 0) {
        tplRelease(img);
        return false;
    }
    return true;
}

int dumpMode(tpl_node* map, int mode, va_list ap) {
    RootData* r = rootOf(map);
    if (!r) return -1;
    // A loaded map has its data in the held image, and its stored copies were reset by the load.
    // tpl_pack drops the image and so makes dumping possible again.
    if (loaded(r)) {
        tpl_hook.oops("error: tpl_dump called for a loaded tpl\n");
        return -1;
    }
    int rv;
    if (mode & TPL_FILE) {
        rv = dumpToFile(map, va_arg(ap, const char*));
    } else if (mode & TPL_FD) {
        rv = dumpToFd(map, va_arg(ap, int));
    } else if (mode & TPL_MEM) {
        if (mode & TPL_PREALLOCD) {
            void* buf = va_arg(ap, void*);
            size_t bufSize = va_arg(ap, size_t);
            uint64_t size;
            if (!imageSize(map, &size)) return -1;
            if (!buf || bufSize < size) {
                tpl_hook.oops("tpl_dump: buffer too small, need %d bytes\n", int(size));
                return -1;
            }
            writeImage(map, static_cast<unsigned char*>(buf), uint32_t(size));
            rv = 0;
        } else {
            void** img = va_arg(ap, void**);
            size_t* sz = va_arg(ap, size_t*);
            void* p;
            size_t n;
            if (!img || !sz || !dumpToNewMemory(map, &p, &n)) return -1;
            *img = p;
            *sz = n;
            rv = 0;
        }
    } else if (mode & TPL_GETSIZE) {
        size_t* sz = va_arg(ap, size_t*);
        uint64_t size;
        if (!sz || !imageSize(map, &size)) return -1;
        *sz = size_t(size);
        // Asking for the size returns early and leaves the packed flag as it is, as nothing was
        // written.
        return 0;
    } else {
        tpl_hook.oops("unsupported tpl_dump mode %d\n", mode);
        return -1;
    }
    // kEverPacked stays set, so a map that has been dumped can still be unpacked from its own
    // contents.
    if (rv == 0) r->flags &= ~kPacked;
    return rv;
}

}  // namespace

// ==================================================================== exported

extern "C" {

int tpl_oops(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = 0;
    // With a route the message goes out as one text of at most 1023 characters, without its final
    // newline; otherwise it goes to stderr unchanged. The route is per thread, so other threads
    // keep theirs.
    if (route.send) {
        char text[1024];
        n = vsnprintf(text, sizeof text, fmt, ap);
        size_t end = strlen(text);
        if (end > 0 && text[end - 1] == '\n') text[--end] = '\0';
        route.send(route.context, text);
    } else {
        n = vfprintf(stderr, fmt, ap);
    }
    va_end(ap);
    return n;
}

tpl_route tpl_route_messages(tpl_route next) {
    // Returns the former route so that a caller can put it back afterwards, which lets such
    // sections nest.
    const tpl_route before = route;
    route = next;
    return before;
}

// Never ends the process: the operation that met the condition fails instead.
void tpl_fatal(const char* fmt, ...) {
    char buf[100];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // Passed on through "%s" because the text is already formatted: a percent sign in it, from a
    // file name perhaps, must not be read as a conversion.
    tpl_hook.oops("%s", buf);
}

tpl_node* tpl_map(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    tpl_node* n = vmap(fmt, ap);
    va_end(ap);
    return n;
}

void tpl_free(tpl_node* map) {
    if (!map) return;
    RootData* r = map->root;
    if (r) {
        // Has to come before the arrays list and the nodes are released, because releasing the
        // image also resets the position of each array through that list.
        releaseImage(r);
        tplRelease(r->arrays);
        tplRelease(r->fmt);
        tplRelease(r->counts);
        tplRelease(r);
    }
    freeTree(map->children);
    tplRelease(map->data.p);
    tplRelease(map);
}

char* tpl_fmt(tpl_node* map) {
    // The string belongs to the map and is valid until tpl_free; it must not be freed by the
    // caller.
    RootData* r = rootOf(map);
    return r ? r->fmt : nullptr;
}

int tpl_pack(tpl_node* map, int index) {
    RootData* r = rootOf(map);
    if (!r) return -1;
    if (index < 0 || index > r->narrays) {
        tpl_hook.oops("invalid index %d to tpl_pack\n", index);
        return -1;
    }
    // Packing into a loaded map starts over: the image is dropped, and what remains are the zero
    // values and empty arrays the load left behind.
    if (loaded(r)) releaseImage(r);
    if (index == 0) {
        for (tpl_node* n = map->children; n; n = n->next) {
            if (n->type == kArray) continue;
            // Each item is serialised into a separate buffer and swapped in when complete, so a
            // failure leaves the previous copy of that item whole.
            ByteBuf tmp{nullptr, 0, 0};
            if (!emitItem(&tmp, n)) {
                tplRelease(tmp.p);
                return -1;
            }
            tplRelease(n->data.p);
            n->data = tmp;
        }
    } else {
        tpl_node* a = r->arrays[index - 1];
        if (a->packed == UINT32_MAX) return tpl_hook.fatal("out of memory\n"), -1;
        // The element is appended straight to the array's data; going back to this length removes
        // a half-written element.
        size_t before = a->data.len;
        for (tpl_node* ch = a->children; ch; ch = ch->next) {
            if (!emitItem(&a->data, ch)) {
                a->data.len = before;
                return -1;
            }
        }
        // The nested arrays' elements now belong to this element.
        for (tpl_node* ch = a->children; ch; ch = ch->next)
            if (ch->type == kArray) {
                ch->packed = 0;
                ch->data.len = 0;
            }
        // For A(iA(c)), packing index 2 twice and then index 1 adds one outer element of 4 + 4 + 2
        // = 10 bytes: the int, the inner count 2 and two chars. The inner array is then empty for
        // the next outer element.
        ++a->packed;
    }
    r->flags |= kPacked | kEverPacked;
    return 0;
}

int tpl_dump(tpl_node* map, int mode, ...) {
    va_list ap;
    va_start(ap, mode);
    int rv = dumpMode(map, mode, ap);
    va_end(ap);
    return rv;
}

int tpl_load(tpl_node* map, int mode, ...) {
    if (!map) return -1;
    if (map->type != kRoot || !map->root) {
        tpl_hook.oops("error: tpl_load to non-root node\n");
        return -1;
    }
    RootData* r = map->root;
    // The old image and packed contents go first, so they are lost even if the load then fails.
    releaseImage(r);
    resetContents(map);
    va_list ap;
    va_start(ap, mode);
    int rv;
    if (mode & TPL_FILE) {
        rv = loadFile(map, va_arg(ap, const char*));
    } else if (mode & TPL_MEM) {
        const void* img = va_arg(ap, const void*);
        size_t size = va_arg(ap, size_t);
        rv = loadMemory(map, img, size, mode);
    } else if (mode & TPL_FD) {
        int fd = va_arg(ap, int);
        void* img = nullptr;
        size_t sz = 0;
        rv = -1;
        if (gatherBlocking(fd, &img, &sz) == 1) {
            rv = loadMemory(map, img, sz, TPL_MEM | TPL_UFREE);
            if (rv != 0) tplRelease(img);
        }
    } else {
        tpl_hook.oops("unsupported tpl_load mode %d\n", mode);
        rv = -1;
    }
    va_end(ap);
    return rv;
}

// For an array the result is the number of elements that were left including the one just read:
// three elements give 3, 2, 1 and then 0, so a loop can run while it is positive. Index 0 gives 1,
// and failures give -1.
int tpl_unpack(tpl_node* map, int index) {
    RootData* r = rootOf(map);
    if (!r) return -1;
    if (index < 0 || index > r->narrays) {
        tpl_hook.oops("invalid index %d to tpl_unpack\n", index);
        return -1;
    }
    // A map that was packed but not loaded is turned into a loaded one here, and later calls then
    // read from that image.
    if (!loaded(r)) {
        if (!(r->flags & kEverPacked) || !selfLoad(map)) return -1;
    }
    if (index == 0) return unpackTop(map) ? 1 : -1;
    tpl_node* a = r->arrays[index - 1];
    if (!a->positioned) {
        tpl_hook.fatal("must unpack parent of node before node itself\n");
        return -1;
    }
    if (a->remaining == 0) return 0;
    Cursor c = dataCursor(map);
    c.pos = a->pos;
    for (tpl_node* ch = a->children; ch; ch = ch->next) {
        if (!readItem(&c, ch)) {
            tpl_hook.fatal("internal error in unpackA0\n");
            return -1;
        }
    }
    // Stored only after all children were read, so a failed element is not counted as consumed.
    a->pos = c.pos;
    uint32_t left = a->remaining--;
    return left > INT_MAX ? INT_MAX : int(left);
}

int tpl_Alen(tpl_node* map, int index) {
    RootData* r = rootOf(map);
    if (!r) return -1;
    if (index < 0 || index > r->narrays) {
        tpl_hook.oops("invalid index %d to tpl_unpack\n", index);
        return -1;
    }
    if (index == 0) return -1;
    const tpl_node* a = r->arrays[index - 1];
    // For a loaded map this is the full count, not what is left to unpack, and 0 for a nested
    // array whose enclosing element has not been unpacked. Otherwise it is the number of elements
    // packed so far.
    uint32_t n = loaded(r) ? (a->positioned ? a->total : 0) : a->packed;
    return n > INT_MAX ? INT_MAX : int(n);
}

int tpl_mmap_file(const char* filename, tpl_mmap_rec* rec) {
    // On success rec holds both descriptor and mapping, and tpl_unmap_file has to release them. On
    // failure the descriptor is closed and set to -1.
    rec->fd = open(filename, O_RDONLY | O_BINARY);
    if (rec->fd < 0) {
        tpl_hook.oops("Couldn't open file %s: %s\n", filename, strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(rec->fd, &st) != 0) {
        tpl_hook.oops("Couldn't stat file %s: %s\n", filename, strerror(errno));
        close(rec->fd);
        rec->fd = -1;
        return -1;
    }
    rec->text_sz = size_t(st.st_size);
    rec->text = mapView(nullptr, rec->text_sz, PROT_READ, MAP_PRIVATE, rec->fd, 0);
    if (rec->text == MAP_FAILED) {
        tpl_hook.oops("Failed to mmap %s: %s\n", filename, strerror(errno));
        close(rec->fd);
        rec->fd = -1;
        rec->text = nullptr;
        return -1;
    }
    return 0;
}

void* tpl_mmap_output_file(const char* filename, size_t size, int* fd) {
    if (!filename) return nullptr;
    // Opened for reading as well as writing because a shared writable mapping requires it. The
    // caller receives the mapping and the descriptor and must release both.
    int f = open(filename, O_CREAT | O_TRUNC | O_RDWR | O_BINARY, 0664);
    if (f < 0) {
        tpl_hook.oops("Couldn't open file %s: %s\n", filename, strerror(errno));
        return nullptr;
    }
    // The file gets its length before it is mapped: pages past its end cannot be written.
    if (ftruncate(f, off_t(size)) != 0) {
        tpl_hook.oops("ftruncate failed: %s\n", strerror(errno));
        close(f);
        return nullptr;
    }
    void* p = mapView(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, f, 0);
    if (p == MAP_FAILED) {
        tpl_hook.oops("Failed to mmap %s: %s\n", filename, strerror(errno));
        close(f);
        return nullptr;
    }
    *fd = f;
    return p;
}

int tpl_unmap_file(tpl_mmap_rec* rec) {
    int rv = 0;
    if (rec->text && unmapView(rec->text, rec->text_sz) != 0) rv = -1;
    // close may change errno, so the value from unmapping is kept for the caller's message.
    int e = errno;
    if (rec->fd >= 0) close(rec->fd);
    errno = e;
    rec->text = nullptr;
    rec->fd = -1;
    return rv;
}

// Returns a new copy of the image's format, to be released by the caller, or null on failure.
// Arguments come in the order source, then either the two outputs for the # counts or a format
// with one pointer per value. The loop runs once; break leads to the shared cleanup.
char* tpl_peek(int mode, ...) {
    va_list ap;
    va_start(ap, mode);
    char* result = nullptr;
    tpl_mmap_rec rec{-1, nullptr, 0};
    const unsigned char* img = nullptr;
    size_t size = 0;
    const char* file = nullptr;
    bool mapped = false;
    do {
        if ((mode & TPL_FXLENS) && (mode & TPL_DATAPEEK)) {
            tpl_hook.oops("TPL_FXLENS and TPL_DATAPEEK mutually exclusive\n");
            break;
        }
        if (mode & TPL_FILE) {
            file = va_arg(ap, const char*);
            if (!file || tpl_mmap_file(file, &rec) != 0) {
                tpl_hook.oops("tpl_peek failed for file %s\n", file ? file : "(null)");
                break;
            }
            mapped = true;
            img = static_cast<const unsigned char*>(rec.text);
            size = rec.text_sz;
        } else if (mode & TPL_MEM) {
            img = va_arg(ap, const unsigned char*);
            size = va_arg(ap, size_t);
        } else {
            tpl_hook.oops("unsupported tpl_peek mode %d\n", mode);
            break;
        }
        ImageView v;
        if (!viewHeader(img, size, &v)) {
            if (file)
                tpl_hook.oops("%s: not a valid tpl file\n", file);
            else
                tpl_hook.oops("not a valid tpl file\n");
            break;
        }
        size_t npound = 0;
        for (size_t i = 0; i < v.flen; ++i)
            if (v.fmt[i] == '#') ++npound;
        Cursor c{img, 9 + v.flen, size, v.swap, v.oldStrings};
        if (mode & TPL_FXLENS) {
            uint32_t* num = va_arg(ap, uint32_t*);
            uint32_t** lens = va_arg(ap, uint32_t**);
            if (!has(&c, 4 * uint64_t(npound))) {
                tpl_hook.oops("tpl_peek: tpl has insufficient length\n");
                break;
            }
            // Stays null for a format without #, and the caller then gets a count of 0 and a null
            // list. A list the caller did not ask for is released again.
            uint32_t* out = nullptr;
            if (npound) {
                out = static_cast<uint32_t*>(tplAlloc(4 * npound));
                if (!out) break;
                for (size_t k = 0; k < npound; ++k) readU32(&c, &out[k]);
            }
            if (num) *num = uint32_t(npound);
            if (lens)
                *lens = out;
            else
                tplRelease(out);
        }
        if (mode & TPL_DATAPEEK) {
            const char* dfmt = va_arg(ap, const char*);
            size_t dlen = dfmt ? strlen(dfmt) : 0;
            const char* inner = dfmt;
            size_t ilen = dlen;
            // An outer S( ) is taken off to leave the value letters: S(iu) has length 5, so the
            // inner part starts at 2 and has 5 - 3 = 2 letters.
            bool inStruct = dlen >= 3 && dfmt[0] == 'S' && dfmt[1] == '(' && dfmt[dlen - 1] == ')';
            if (inStruct) {
                inner = dfmt + 2;
                ilen = dlen - 3;
            }
            bool valid = dfmt && ilen > 0;
            for (size_t i = 0; valid && i < ilen; ++i)
                if (!strchr("iucsfIUjv", inner[i])) valid = false;
            if (!valid) {
                tpl_hook.oops("invalid TPL_DATAPEEK format: %s\n", dfmt ? dfmt : "(null)");
                break;
            }
            size_t skip = inStruct ? 2 : 0;
            // The letters need to match only the beginning of the image's format, so iu can be
            // peeked from an image of ius.
            if (v.flen < skip + ilen || (inStruct && memcmp(v.fmt, "S(", 2) != 0) ||
                memcmp(v.fmt + skip, inner, ilen) != 0) {
                tpl_hook.oops("TPL_DATAPEEK format mismatches tpl iamge\n");
                break;
            }
            c.pos = 9 + v.flen + 4 * npound;
            if (c.pos > size) {
                tpl_hook.oops("tpl_peek: tpl has insufficient length\n");
                break;
            }
            bool ok = true;
            for (size_t i = 0; ok && i < ilen; ++i) {
                void* dst = va_arg(ap, void*);
                int t = typeOfLetter(inner[i]);
                // Each value goes to its own pointer, also for the fields of a structure, with the
                // byte order corrected. A text is a new block that the caller must release.
                ok = readValues(&c, t, static_cast<unsigned char*>(dst), 1);
            }
            if (!ok) {
                tpl_hook.oops("tpl_peek: tpl has insufficient length\n");
                break;
            }
        }
        result = static_cast<char*>(tplAlloc(v.flen + 1));
        if (result) {
            memcpy(result, v.fmt, v.flen);
            result[v.flen] = '\0';
        }
    } while (false);
    // Comes after the format has been copied into result, because v.fmt points into the mapping.
    if (mapped) tpl_unmap_file(&rec);
    va_end(ap);
    return result;
}

int tpl_jot(int mode, ...) {
    va_list ap;
    va_start(ap, mode);
    const char* file = nullptr;
    void** img = nullptr;
    size_t* sz = nullptr;
    int fd = -1;
    if (mode & TPL_FILE) {
        file = va_arg(ap, const char*);
    } else if (mode & TPL_MEM) {
        img = va_arg(ap, void**);
        sz = va_arg(ap, size_t*);
    } else if (mode & TPL_FD) {
        fd = va_arg(ap, int);
    } else {
        tpl_hook.oops("invalid tpl_jot mode\n");
        va_end(ap);
        return -1;
    }
    // The format follows the destination arguments, and vmap takes the remaining ones as for
    // tpl_map.
    const char* fmt = va_arg(ap, const char*);
    tpl_node* map = vmap(fmt, ap);
    va_end(ap);
    if (!map) return -1;
    // Packs index 0 and nothing else, so an array in the format would be written without elements.
    int rv = tpl_pack(map, 0);
    if (rv == 0) {
        if (file)
            rv = tpl_dump(map, TPL_FILE, file);
        else if (img)
            rv = tpl_dump(map, TPL_MEM, img, sz);
        else
            rv = tpl_dump(map, TPL_FD, fd);
    }
    tpl_free(map);
    return rv;
}

int tpl_gather(int mode, ...) {
    va_list ap;
    va_start(ap, mode);
    int rv;
    // The mode is compared as a whole value here, unlike the flag tests in tpl_dump and tpl_load,
    // so modes cannot be combined.
    if (mode == TPL_GATHER_BLOCKING) {
        int fd = va_arg(ap, int);
        void** img = va_arg(ap, void**);
        size_t* sz = va_arg(ap, size_t*);
        rv = (img && sz) ? gatherBlocking(fd, img, sz) : -1;
    } else if (mode == TPL_GATHER_NONBLOCKING) {
        int fd = va_arg(ap, int);
        tpl_gather_t** gs = va_arg(ap, tpl_gather_t**);
        tpl_gather_cb* cb = va_arg(ap, tpl_gather_cb*);
        void* data = va_arg(ap, void*);
        rv = (gs && cb) ? gatherNonBlocking(fd, gs, cb, data) : -1;
    } else if (mode == TPL_GATHER_MEM) {
        const unsigned char* addr = va_arg(ap, const unsigned char*);
        size_t len = va_arg(ap, size_t);
        tpl_gather_t** gs = va_arg(ap, tpl_gather_t**);
        tpl_gather_cb* cb = va_arg(ap, tpl_gather_cb*);
        void* data = va_arg(ap, void*);
        if (!gs) {
            rv = -1;
        } else if (!addr) {
            // The end of the input: a partial image kept so far is given up.
            if (*gs && (*gs)->len) tpl_hook.oops("tpl_gather: partial tpl image precedes EOF\n");
            gatherFree(gs);
            rv = 0;
        } else {
            rv = cb ? gatherFeed(gs, addr, len, cb, data, "tpl_mem_gather aborted by app callback") : -1;
        }
    } else {
        tpl_hook.oops("unsupported tpl_gather mode %d\n", mode);
        rv = -1;
    }
    va_end(ap);
    return rv;
}

}  // extern "C"
