// Any bytes as a texture table over two materials (one the default): no more lines kept than the
// text has, every look-up of a line's first word finds one of the two materials.
#include "Client/app/SurfaceMaterial.h"
#include "Core/VScriptSave.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
std::vector<uint8_t> MaterialsImage()
{
    Vesk::VScriptSave::Block root{Vesk::VScriptSave::Block::Root{}};
    root.NewBlock("SurfaceMaterial", "Stone")->NewKey("SurfaceType")->AddString("Stone");
    root.NewBlock("SurfaceMaterial", "Default");
    std::vector<uint8_t> bytes;
    std::FILE* fp = std::tmpfile();
    const char magic[4] = {'V', 'D', 'V', 'S'};
    if (fp == nullptr || std::fwrite(magic, 1, 4, fp) != 4 || !root.Write(fp))
        __builtin_trap();
    bytes.resize(size_t(std::ftell(fp)));
    std::rewind(fp);
    if (std::fread(bytes.data(), 1, bytes.size(), fp) != bytes.size())
        __builtin_trap();
    std::fclose(fp);
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Vesk::kavrel::SurfaceDesc;
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    static const bool loaded = [] {
        const std::vector<uint8_t> image = MaterialsImage();
        if (!pixfuzz::AddInput("materials.veskvs", image.data(), image.size()) ||
            SurfaceDesc::LoadSurfacesFile("materials.veskvs") == nullptr)
            __builtin_trap();
        // Given back before the registry's own statics go, so nothing is left for the leak check.
        std::atexit([] { SurfaceDesc::Shut(); });
        return true;
    }();
    (void)loaded;
    if (!pixfuzz::AddInput("fuzz.vesk", data, size))
        return 0;
    if (SurfaceDesc::LoadTexturesDesc("fuzz.vesk"))
    {
        size_t lines = 1;
        for (size_t i = 0; i < size; ++i)
            lines += data[i] == '\n' || data[i] == '\r';
        if (SurfaceDesc::GetNumTextureDesc() > lines)
            __builtin_trap();
        const std::string text(reinterpret_cast<const char*>(data), size);
        const std::string first = text.substr(0, text.find_first_of(" \t\r\n"));
        int32_t rayPixel = 0;
        const SurfaceDesc::Material* m = SurfaceDesc::FindTextureSurface(first.c_str(), &rayPixel);
        if (m != nullptr && m != SurfaceDesc::FindMaterial("Stone") && m != SurfaceDesc::GetDefaultSurface())
            __builtin_trap();
    }
    pixfuzz::RemoveInput("fuzz.vesk");
    return 0;
}
