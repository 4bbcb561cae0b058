// The demo data set's effects: the effect text files (the cube's effect with its passes,
// samplers, restore pass, blend variant, lod and condition, its lower level of detail, a
// render-state file, the shared parameters, and the figure's effect "demo" with its skinning
// variants), the shader list that names them, and the shader arena holding the same effects as
// the effect system builds them from the text.
#pragma once

#include "shaderarena/ShaderArenaWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Vesk::demoeffects
{

struct DemoFile
{
    const char* ArchivePath; // where the data holds it
    const char* SourceName;  // the file in the builder's effects folder
};

// The variant keys of the figure's effect the arena holds: plain, and skinned with 2, 3 and 4
// bones per vertex (the key's skinning bits).
inline constexpr uint32_t kDemoVariantKeys[] = {0x0, 0x1, 0x2, 0x4};

// The effect files and the program the cube's effect draws with.
const std::vector<DemoFile>& Files();
// A file of the effects folder; empty when it cannot be read.
std::string ReadSource(const char* sourceName);

// A shader list's image: the block "shaders" of "shader" keys (alias, effect file) and, unless
// common is null, its "common" parameter file. Empty when it cannot be written.
std::string ShaderListImage(const std::vector<std::pair<std::string, std::string>>& aliases, const char* common);
// "Shaders\shaders.veskvs": the block "shaders" with the aliases "Cube" and "CubeAlias" (one file),
// "Simple", "demo" and "world" (the demo level's walls and props), and the "common" parameter file.
std::string ShaderListBytes();
// "Shaders\Shaders.vfxa": the same effects, parameters and aliases, precompiled; "demo" in the
// variants of kDemoVariantKeys.
ShaderArenaWriter::Arena DemoArena();
std::string ArenaBytes();

} // namespace Vesk::demoeffects
