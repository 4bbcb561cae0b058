// Any bytes: the header query and the full decode either refuse them or give a consistent image.
#include "Platform/d3dx/D3DXImage.h"

#include <cstddef>
#include <cstdint>

#include <cstring>
#include <vector>

namespace
{
#if defined(VESK_FUZZ_MAGIC_DDS)
// Optionally puts a format's leading bytes in front of the input, then passes the same bytes to
// the header query and to the decoder. The build picks at most one prefix, so inputs get past the
// signature test without having to find it. For a decoded image, every level of every face is
// checked for its exact byte count.
const uint8_t kMagic[] = {'D', 'D', 'S', ' ', 124, 0, 0, 0};
#elif defined(VESK_FUZZ_MAGIC_BMP)
const uint8_t kMagic[] = {'B', 'M'};
#elif defined(VESK_FUZZ_MAGIC_JPEG)
const uint8_t kMagic[] = {0xFF, 0xD8};
#else
const uint8_t kMagic[] = {0};
// The single zero byte above only keeps the array from being empty; with this flag set it is never
// put before the input.
constexpr bool kNoMagic = true;
#endif
#if defined(VESK_FUZZ_MAGIC_DDS) || defined(VESK_FUZZ_MAGIC_BMP) || defined(VESK_FUZZ_MAGIC_JPEG)
constexpr bool kNoMagic = false;
#endif
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    if (inputSize == 0 || inputSize > (1u << 22))
        return 0;
    std::vector<uint8_t> buffer;
    const uint8_t* data = input;
    size_t size = inputSize;
    if (!kNoMagic)
    {
        // With the two-byte BMP prefix, a 10-byte input becomes 12 bytes.
        buffer.assign(kMagic, kMagic + sizeof(kMagic));
        buffer.insert(buffer.end(), input, input + inputSize);
        data = buffer.data();
        size = buffer.size();
    }
    D3DXIMAGE_INFO info;
    D3DXGetImageInfoFromFileInMemory(data, uint32_t(size), &info);
    Vesk::d3dx::Image img;
    if (Vesk::d3dx::DecodeImage(data, size, img))
    {
        for (const auto& face : img.faces)
            for (const auto& level : face)
            {
                // LevelBytes is given no depth, so its result is multiplied by the number of
                // slices.
                size_t expect = Vesk::Gpu::LevelBytes(img.format, level.width, level.height) * level.depth;
                if (level.bits.size() != expect)
                    __builtin_trap();
            }
    }
    return 0;
}
