// The demo data set's effects: the effect text files (the cube's effect with its passes,
// samplers, restore pass, blend variant, lod and condition, its lower level of detail, a
// render-state file and the shared parameters), the shader list that names them, and the shader
// arena holding the same effects as the effect system builds them from the text.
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

// The effect files and the program the cube's effect draws with.
const std::vector<DemoFile>& Files();
// A file of the effects folder; empty when it cannot be read.
std::string ReadSource(const char* sourceName);

// A shader list's image: the block "shaders" of "shader" keys (alias, effect file) and, unless
// common is null, its "common" parameter file. Empty when it cannot be written.
std::string ShaderListImage(const std::vector<std::pair<std::string, std::string>>& aliases, const char* common);
// "Shaders\shaders.veskvs": the block "shaders" with the aliases "Cube" and "CubeAlias" (one file)
// and "Simple", and the "common" parameter file.
std::string ShaderListBytes();
// "Shaders\Shaders.vfxa": the same effects, parameters and aliases, precompiled.
ShaderArenaWriter::Arena DemoArena();
std::string ArenaBytes();

} // namespace Vesk::demoeffects
