// Writers of the surface files: the compiled surface materials ("Scripts\Surfaces.veskvs") and
// the texture table ("Scripts\TextureSurfaces.vesk"), and the demo's pair, shared by the data
// builder and the tests.
#pragma once

#include "Core/VScriptSave.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vesk::objwriters
{

struct ObjectDemoFile
{
    std::string path;
    std::vector<uint8_t> bytes;
};

// The compiled image of a tree: "VDVS", the version word and the blocks; empty when the tree
// cannot be written.
std::vector<uint8_t> VScriptImage(const VScriptSave::Block& root);

// A "SurfaceMaterial" block named name under the root; a surface type is written when given.
VScriptSave::Block* AddSurfaceMaterial(VScriptSave::Block& root, const char* name, const char* surfaceType);

// One line of the texture table: the texture, an unused word, the material and, when given, the
// options (written as they are, angle brackets included).
std::string TextureSurfaceLine(const char* texture, const char* material, const char* options = nullptr);

// The demo's "Scripts\Surfaces.veskvs" and "Scripts\TextureSurfaces.vesk".
std::vector<ObjectDemoFile> SurfaceDemoFiles();

} // namespace Vesk::objwriters
