// The serialiser's further operations: image files and descriptors, peeking
// at an image without a map, one-call writing, and gathering images from a
// stream or from blocks of memory.
#include <fcntl.h>

#include <csignal>
#include <cstdint>
#include <fstream>

#include "tpl_test_support.h"

using namespace tpltest;

namespace {

// Checks the serialiser's file, descriptor, peek, jot and gather operations against real files and
// pipes. The reference is the in-memory image that imageOf builds with the same format and values,
// so most results are compared byte for byte or unpacked and compared field by field. Refusals are
// checked by return code and by the exact text in the message log. That log is shared and grows
// with each message, so a test clears it before a check that expects one text alone. Gathered
// images reach the tests through the collect callback, which copies them into a Collected.
class TplModes : public Tpl {};

// Builds the reference image: map, pack, dump into a block the serialiser allocates, copy, free.
// The map holds the addresses of the parameters, so packing has to happen before they go out of
// scope. With "one" the size is 8 header + 4 for "ifs" and NUL + 4 + 8 + 4 text length + 3
// characters = 31 bytes.
Bytes imageOf(int32_t i, double f, const char* s)
{
    char* sp = const_cast<char*>(s);
    tpl_node* tn = tpl_map("ifs", &i, &f, &sp);
    tpl_pack(tn, 0);
    void* img = nullptr;
    size_t sz = 0;
    tpl_dump(tn, TPL_MEM, &img, &sz);
    Bytes b(static_cast<unsigned char*>(img), static_cast<unsigned char*>(img) + sz);
    free(img);
    tpl_free(tn);
    return b;
}

// Yields empty Bytes when the file cannot be opened, because the stream iterator is then at its
// end at once; a comparison with a real image fails in that case.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces any earlier content; empty Bytes leave a file of length zero. The stream's destructor
// closes the file, so it is complete on return.
void writeFile(const std::string& path, const Bytes& b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST_F(TplModes, FileRoundTripAndFileMessages)
{
    const std::string path = scratch() + "/state.tpl";
    int32_t i = 42;
    double f = 2.5;
    char* s = const_cast<char*>("file");
    tpl_node* tn = tpl_map("ifs", &i, &f, &s);
    tpl_pack(tn, 0);
    ASSERT_EQ(tpl_dump(tn, TPL_FILE, path.c_str()), 0);
    tpl_free(tn);
    EXPECT_EQ(readFile(path), imageOf(42, 2.5, "file"));

    int32_t i2 = 0;
    double f2 = 0;
    char* s2 = nullptr;
    tpl_node* back = tpl_map("ifs", &i2, &f2, &s2);
    ASSERT_EQ(tpl_load(back, TPL_FILE, path.c_str()), 0);
    ASSERT_EQ(tpl_unpack(back, 0), 1);
    EXPECT_EQ(i2, 42);
    EXPECT_EQ(f2, 2.5);
    EXPECT_STREQ(s2, "file");
    // The unpacked text is a separate allocation that belongs to the caller, so freeing the map
    // does not release it.
    free(s2);
    tpl_free(back);  // unmaps the file

    int32_t a[4];
    const std::string other = scratch() + "/other.tpl";
    tpl_node* w = tpl_map("i#", a, 3);
    tpl_pack(w, 0);
    tpl_dump(w, TPL_FILE, other.c_str());
    tpl_free(w);
    const std::string damaged = scratch() + "/damaged.tpl";
    Bytes d = readFile(other);
    // The image of "i#" with 3 elements is 8 + 3 + 4 + 12 = 27 bytes. The damaged file has 26
    // while its header still says 27, which makes it invalid.
    d.pop_back();
    writeFile(damaged, d);
    const std::string empty = scratch() + "/empty.tpl";
    // A zero-length file opens normally but cannot be mapped, as mmap refuses length 0 with
    // EINVAL. It therefore gives another message than the missing file does.
    writeFile(empty, Bytes());
    const std::string missing = scratch() + "/missing.tpl";
    const struct {
        const char* fmt;
        int count;
        std::string file;
        std::string message;
    } cases[] = {
        {"i", 0, other, other + ": format signature mismatch\n"},
        {"i#", 4, other, other + ": array lengths mismatch\n"},
        {"i#", 3, damaged, damaged + ": not a valid tpl file\n"},
        {"i#", 3, missing,
         "Couldn't open file " + missing + ": No such file or directory\ntpl_load failed for file " + missing + "\n"},
        {"i#", 3, empty,
         "Failed to mmap " + empty + ": Invalid argument\ntpl_load failed for file " + empty + "\n"},
    };
    for (const auto& c : cases) {
        clearMsgs();
        // The count is passed for "i" too, where no # consumes it; surplus variadic arguments are
        // ignored.
        tpl_node* m = tpl_map(c.fmt, a, c.count);
        EXPECT_EQ(tpl_load(m, TPL_FILE, c.file.c_str()), -1) << c.message;
        EXPECT_EQ(msgs(), c.message);
        tpl_free(m);
    }
    clearMsgs();
    tpl_node* m = tpl_map("i", a);
    const std::string noDir = scratch() + "/no/such/dir.tpl";
    EXPECT_EQ(tpl_dump(m, TPL_FILE, noDir.c_str()), -1);
    EXPECT_EQ(msgs(), "Couldn't open file " + noDir + ": No such file or directory\n");
    tpl_free(m);
}

// The images lie back to back with no separator, so each load must stop exactly at the end of its
// own image or the next one would start at the wrong byte.
TEST_F(TplModes, DescriptorsCarryConsecutiveImages)
{
    const std::string path = scratch() + "/stream.tpl";
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0664);
    ASSERT_GE(fd, 0);
    for (int k = 0; k < 3; ++k) {
        int32_t i = k;
        double f = k * 0.5;
        // Texts of different length give images of different size, 32 bytes for "edge" and 34 for
        // "middle", so a reader that assumed one fixed size would fail.
        char* s = const_cast<char*>(k == 1 ? "middle" : "edge");
        tpl_node* tn = tpl_map("ifs", &i, &f, &s);
        tpl_pack(tn, 0);
        ASSERT_EQ(tpl_dump(tn, TPL_FD, fd), 0);
        tpl_free(tn);
    }
    // Writing left the offset at the end of the file; without the rewind the first load would find
    // no input.
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    int32_t i;
    double f;
    char* s = nullptr;
    tpl_node* tn = tpl_map("ifs", &i, &f, &s);
    for (int k = 0; k < 3; ++k) {
        // One map serves all three images: each load replaces the image of the load before.
        ASSERT_EQ(tpl_load(tn, TPL_FD, fd), 0);
        tpl_unpack(tn, 0);
        EXPECT_EQ(i, k);
        EXPECT_EQ(f, k * 0.5);
        EXPECT_STREQ(s, k == 1 ? "middle" : "edge");
        free(s);
    }
    EXPECT_EQ(tpl_load(tn, TPL_FD, fd), -1);  // end of input
    tpl_free(tn);
    close(fd);

    // a write that fails is reported
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    close(pipefd[0]);
    // Writing to a pipe without a reader raises SIGPIPE, which would end the test process. With
    // the signal ignored, the write fails with EPIPE and tpl_dump can report it.
    signal(SIGPIPE, SIG_IGN);
    int32_t z = 0;
    tpl_node* w = tpl_map("i", &z);
    EXPECT_EQ(tpl_dump(w, TPL_FD, pipefd[1]), -1);
    // The log has not been cleared since the test began, so this also shows that the load at the
    // end of input failed without a message.
    EXPECT_EQ(msgs(), "error writing to fd " + std::to_string(pipefd[1]) + ": Broken pipe\n");
    tpl_free(w);
    close(pipefd[1]);
}

TEST_F(TplModes, PeekFormatLengthsAndLeadingValues)
{
    int32_t a[2][3] = {{1, 2, 3}, {4, 5, 6}};
    double g = -1.25;
    char* name = const_cast<char*>("peeked");
    // The data starts at offset 22: 8 header, 6 for the format and its NUL, 8 for the two counts.
    // The whole image is 22 + 24 + 8 + 4 + 6 = 64 bytes.
    tpl_node* tn = tpl_map("i##fs", &a[0][0], 2, 3, &g, &name);
    tpl_pack(tn, 0);
    Bytes img = dumpMem(tn);
    const std::string path = scratch() + "/peek.tpl";
    tpl_dump(tn, TPL_FILE, path.c_str());
    tpl_free(tn);

    char* fmt = tpl_peek(TPL_MEM, static_cast<const void*>(img.data()), img.size());
    ASSERT_NE(fmt, nullptr);
    EXPECT_STREQ(fmt, "i##fs");
    free(fmt);

    uint32_t n = 0;
    uint32_t* lens = nullptr;
    // TPL_FXLENS returns the # counts in format order as an allocated array, which the caller
    // frees separately from the format text.
    fmt = tpl_peek(TPL_FILE | TPL_FXLENS, path.c_str(), &n, &lens);
    ASSERT_NE(fmt, nullptr);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(lens[0], 2u);
    EXPECT_EQ(lens[1], 3u);
    free(lens);
    free(fmt);

    int32_t first = 0;
    // A plain "i" may peek into "i##": it reads the first element of the array, here 1.
    fmt = tpl_peek(TPL_MEM | TPL_DATAPEEK, static_cast<const void*>(img.data()), img.size(), "i", &first);
    EXPECT_EQ(first, 1);
    free(fmt);

    // leading fields of a structure
    struct {
        char c;
        int32_t i;
        double f;
    } rec = {'r', 9, 0.75};
    tpl_node* st = tpl_map("S(cif)", &rec);
    tpl_pack(st, 0);
    Bytes simg = dumpMem(st);
    tpl_free(st);
    char c = 0;
    int32_t i = 0;
    // The peek format may name fewer fields than the image holds; "S(ci)" takes the first two of
    // "S(cif)".
    fmt = tpl_peek(TPL_MEM | TPL_DATAPEEK, static_cast<const void*>(simg.data()), simg.size(), "S(ci)", &c, &i);
    EXPECT_EQ(c, 'r');
    EXPECT_EQ(i, 9);
    free(fmt);
    EXPECT_EQ(msgs(), "");

    // Messages are compared exactly, so the spelling "iamge" must stay as the serialiser prints
    // it. The size 8 + 6 + 8 + 2 covers header, format and counts but just 2 of the 4 bytes of the
    // first integer.
    const struct {
        int mode;
        const char* dfmt;
        size_t size;
        const char* message;
    } cases[] = {
        {TPL_MEM | TPL_DATAPEEK | TPL_FXLENS, "i", img.size(), "TPL_FXLENS and TPL_DATAPEEK mutually exclusive\n"},
        {TPL_MEM | TPL_DATAPEEK, "i#", img.size(), "invalid TPL_DATAPEEK format: i#\n"},
        {TPL_MEM | TPL_DATAPEEK, "f", img.size(), "TPL_DATAPEEK format mismatches tpl iamge\n"},
        {TPL_MEM | TPL_DATAPEEK, "i", 8 + 6 + 8 + 2, "tpl_peek: tpl has insufficient length\n"},
        {TPL_MEM, "", 8, "not a valid tpl file\n"},
        {0, "", img.size(), "unsupported tpl_peek mode 0\n"},
    };
    for (const auto& k : cases) {
        clearMsgs();
        int32_t sink = 0;
        EXPECT_EQ(tpl_peek(k.mode, static_cast<const void*>(img.data()), k.size, k.dfmt, &sink), nullptr);
        EXPECT_EQ(msgs(), k.message);
    }
    clearMsgs();
    const std::string missing = scratch() + "/none.tpl";
    EXPECT_EQ(tpl_peek(TPL_FILE, missing.c_str()), nullptr);
    EXPECT_EQ(msgs(),
              "Couldn't open file " + missing + ": No such file or directory\ntpl_peek failed for file " + missing + "\n");
}

TEST_F(TplModes, JotWritesInOneCall)
{
    int32_t i = 3;
    double f = 1.5;
    char* s = const_cast<char*>("jot");
    void* img = nullptr;
    size_t sz = 0;
    ASSERT_EQ(tpl_jot(TPL_MEM, &img, &sz, "ifs", &i, &f, &s), 0);
    EXPECT_EQ(Bytes(static_cast<unsigned char*>(img), static_cast<unsigned char*>(img) + sz), imageOf(3, 1.5, "jot"));
    free(img);
    const std::string path = scratch() + "/jot.tpl";
    ASSERT_EQ(tpl_jot(TPL_FILE, path.c_str(), "ifs", &i, &f, &s), 0);
    EXPECT_EQ(readFile(path), imageOf(3, 1.5, "jot"));
    EXPECT_EQ(tpl_jot(TPL_FILE, path.c_str(), "S(", &i), -1);
    EXPECT_EQ(tpl_jot(64, "i", &i), -1);
    // The log holds both refusals in call order: the format that does not parse, then the unknown
    // mode.
    EXPECT_EQ(msgs(), "failed to parse S(\ninvalid tpl_jot mode\n");
}

// With abortAt at -1 the callback never aborts, since no image count equals it.
struct Collected {
    std::vector<Bytes> images;
    int abortAt = -1;
};

// Gather callback: copies the image, because the block is not its own to keep or free. The count
// is tested before storing, so abortAt = 1 keeps the first image and answers the second with -1,
// which stops the gathering.
int collect(void* img, size_t sz, void* data)
{
    Collected* c = static_cast<Collected*>(data);
    if (static_cast<int>(c->images.size()) == c->abortAt) return -1;
    c->images.emplace_back(static_cast<unsigned char*>(img), static_cast<unsigned char*>(img) + sz);
    return 0;
}

TEST_F(TplModes, GatherFromMemoryInPieces)
{
    Bytes a = imageOf(1, 1.0, "one"), b = imageOf(2, 2.0, "two");
    Bytes stream = a;
    stream.insert(stream.end(), b.begin(), b.end());
    Collected got;
    // Carries the bytes of an unfinished image from one call to the next. It starts as null and is
    // null again whenever nothing is pending.
    tpl_gather_t* gs = nullptr;
    // one byte at a time: images are only handed out whole
    for (unsigned char byte : stream)
        ASSERT_EQ(tpl_gather(TPL_GATHER_MEM, static_cast<void*>(&byte), size_t(1), &gs, collect,
                             static_cast<void*>(&got)),
                  1);
    ASSERT_EQ(got.images.size(), 2u);
    EXPECT_EQ(got.images[0], a);
    EXPECT_EQ(got.images[1], b);
    EXPECT_EQ(gs, nullptr);  // nothing partial is kept
    // the end of the input gives up a partial image
    EXPECT_EQ(tpl_gather(TPL_GATHER_MEM, static_cast<void*>(a.data()), size_t(5), &gs, collect,
                         static_cast<void*>(&got)),
              1);
    EXPECT_NE(gs, nullptr);
    // A length of zero marks the end of the input. The five pending bytes are dropped with a
    // message, and the result is 0 instead of 1.
    EXPECT_EQ(tpl_gather(TPL_GATHER_MEM, static_cast<void*>(nullptr), size_t(0), &gs, collect,
                         static_cast<void*>(&got)),
              0);
    EXPECT_EQ(gs, nullptr);
    EXPECT_EQ(msgs(), "tpl_gather: partial tpl image precedes EOF\n");
    clearMsgs();

    // The first two bytes fit the "tpl" prefix and the third does not, so the input is refused
    // although it is shorter than a header.
    Bytes junk = {'t', 'p', 'x'};
    EXPECT_EQ(tpl_gather(TPL_GATHER_MEM, static_cast<void*>(junk.data()), junk.size(), &gs, collect,
                         static_cast<void*>(&got)),
              -3);
    EXPECT_EQ(msgs(), "tpl prefix invalid\n");
    EXPECT_EQ(gs, nullptr);

    clearMsgs();
    Collected abort;
    abort.abortAt = 1;
    EXPECT_EQ(tpl_gather(TPL_GATHER_MEM, static_cast<void*>(stream.data()), stream.size(), &gs, collect,
                         static_cast<void*>(&abort)),
              -4);
    // The image accepted before the abort stays with the callback's data.
    EXPECT_EQ(abort.images.size(), 1u);
    EXPECT_EQ(msgs(), "tpl_mem_gather aborted by app callback\n");

    clearMsgs();
    // One byte below the image's size, 30 for 31, so the limit must refuse it. TearDown restores
    // the hook.
    tpl_hook.gather_max = a.size() - 1;
    EXPECT_EQ(tpl_gather(TPL_GATHER_MEM, static_cast<void*>(a.data()), a.size(), &gs, collect,
                         static_cast<void*>(&got)),
              -2);
    EXPECT_EQ(msgs(), "tpl exceeds max length " + std::to_string(a.size() - 1) + "\n");
    EXPECT_EQ(tpl_gather(9), -1);
}

TEST_F(TplModes, GatherFromDescriptors)
{
    Bytes a = imageOf(1, 1.0, "one"), b = imageOf(2, 2.0, "two");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], a.data(), a.size()), static_cast<ssize_t>(a.size()));
    // Five bytes are less than the 8-byte header, so the length of the second image is not yet
    // known and the bytes must wait in gs.
    ASSERT_EQ(write(p[1], b.data(), 5), 5);
    // The write end is still open, so a blocking read of the drained pipe would wait forever; in
    // non-blocking mode the call returns 1 with the partial image kept.
    fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
    Collected got;
    tpl_gather_t* gs = nullptr;
    EXPECT_EQ(tpl_gather(TPL_GATHER_NONBLOCKING, p[0], &gs, collect, static_cast<void*>(&got)), 1);
    ASSERT_EQ(got.images.size(), 1u);
    ASSERT_EQ(write(p[1], b.data() + 5, b.size() - 5), static_cast<ssize_t>(b.size() - 5));
    // Three bytes of a further image that never comes: once the write end is closed they count as
    // a partial image before the end of input.
    ASSERT_EQ(write(p[1], "tpl", 3), 3);
    close(p[1]);
    EXPECT_EQ(tpl_gather(TPL_GATHER_NONBLOCKING, p[0], &gs, collect, static_cast<void*>(&got)), 0);
    ASSERT_EQ(got.images.size(), 2u);
    EXPECT_EQ(got.images[1], b);
    EXPECT_EQ(msgs(), "tpl_gather: partial tpl image precedes EOF\n");
    EXPECT_EQ(gs, nullptr);
    close(p[0]);

    // blocking: whole images, then the end
    clearMsgs();
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], a.data(), a.size()), static_cast<ssize_t>(a.size()));
    // Exactly one header's length of foreign bytes. The refused call consumes them, so the call
    // after it finds the end of input and returns 0.
    ASSERT_EQ(write(p[1], "xyz12345", 8), 8);
    close(p[1]);
    void* img = nullptr;
    size_t sz = 0;
    ASSERT_EQ(tpl_gather(TPL_GATHER_BLOCKING, p[0], &img, &sz), 1);
    EXPECT_EQ(Bytes(static_cast<unsigned char*>(img), static_cast<unsigned char*>(img) + sz), a);
    free(img);
    EXPECT_EQ(tpl_gather(TPL_GATHER_BLOCKING, p[0], &img, &sz), -1);
    EXPECT_EQ(msgs(), "tpl_gather_fd_blocking: non-tpl input\n");
    EXPECT_EQ(tpl_gather(TPL_GATHER_BLOCKING, p[0], &img, &sz), 0);
    close(p[0]);

    // a stream cut inside an image
    clearMsgs();
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], a.data(), a.size() - 1), static_cast<ssize_t>(a.size() - 1));
    close(p[1]);
    // The header is complete and promises one byte more than the pipe delivers, so the blocking
    // gatherer fails with -1 rather than reporting a normal end.
    EXPECT_EQ(tpl_gather(TPL_GATHER_BLOCKING, p[0], &img, &sz), -1);
    EXPECT_EQ(msgs(), "internal error\n");
    close(p[0]);
}

}  // namespace
