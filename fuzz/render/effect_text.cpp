// Any bytes as an effect file, compiled for a variant key (the first byte picks it). The file
// can name itself as a lod, a condition shader or a render-state file. What compiles is applied
// at every level; a reported error ends only that input.
#include "EffectFuzz.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!vfuzz::StartEffectSystem() || size < 2 || size > (1u << 15))
        return 0;
    static const uint32_t keys[] = {0, 0x1, 0x8, 0x20000, 0x2000C, 0x40000};
    const uint32_t key = keys[data[0] % (sizeof keys / sizeof keys[0])];
    void* block = std::malloc(size - 1);
    std::memcpy(block, data + 1, size - 1);
    if (VFS_AddMemoryFile("fuzz.vfx", block, int(size - 1)) != 1)
    {
        std::free(block);
        return 0;
    }
    try
    {
        const vfuzz::InputReports reports;
        Vesk::Shader::Effect* e = Vesk::Shader::CompileShader("fuzz.vfx", key, nullptr);
        if (e != nullptr)
        {
            vfuzz::ApplyEffect(e->Select(0x20000, 0));
            vfuzz::ApplyEffect(e->Select(0, 3));
            vfuzz::ApplyEffect(e);
            e->Release();
        }
    }
    catch (const vfuzz::Report&)
    {
    }
    Vesk::Shader::ClearAll();
    VFS_RemoveMemoryFile("fuzz.vfx", 1);
    return 0;
}
