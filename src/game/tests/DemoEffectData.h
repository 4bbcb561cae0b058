// The demo's effect data as the data builder packs it, written into a test's data folder: the
// effect files, the shader list, the shader arena and the texture their shared sampler names.
#pragma once

#include "databuilder/DemoEffects.h"
#include "databuilder/ImageWriter.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace Vesk::test
{

inline void WriteDemoEffectData(const std::filesystem::path& data)
{
    auto write = [&data](std::string name, const std::string& bytes)
    {
        for (char& c : name)
        {
            if (c == '\\')
                c = '/';
        }
        const std::filesystem::path p = data / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    };
    for (const demoeffects::DemoFile& f : demoeffects::Files())
        write(f.ArchivePath, demoeffects::ReadSource(f.SourceName));
    write("Shaders\\shaders.veskvs", demoeffects::ShaderListBytes());
    write("Shaders\\Shaders.vfxa", demoeffects::ArenaBytes());
    write("textures\\demo.tga", imagewriter::Tga(8, 8,
                                                 [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                                 { return 0xFF000000u | (x * 30u << 16) | (y * 30u); }));
}

} // namespace Vesk::test
