// The edits the image fuzz targets make to a good image: the first two bytes
// of the input cut the image or extend it with zeros, every further three
// bytes flip bits of one byte, aimed by the target where the structure of its
// images lives.
#ifndef VRX_FUZZ_IMAGE_EDITS_H
#define VRX_FUZZ_IMAGE_EDITS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

inline std::vector<unsigned char> editedImage(const std::vector<unsigned char>& good,
                                              const uint8_t* data, size_t size,
                                              size_t (*aim)(uint16_t selector, size_t size))
{
    std::vector<unsigned char> image = good;
    size_t pos = 0;
    if (size >= 2) {
        uint16_t end;
        std::memcpy(&end, data, 2);
        pos = 2;
        const size_t n = end & 0x7FFF;
        if (end & 0x8000)
            image.resize(image.size() - n % image.size());
        else
            image.resize(image.size() + n % 16, 0);
    }
    while (pos + 3 <= size && !image.empty()) {
        uint16_t selector;
        std::memcpy(&selector, data + pos, 2);
        image[aim(selector, image.size())] ^= data[pos + 2];
        pos += 3;
    }
    if (image.empty()) image.push_back(0);
    return image;
}

#endif
