// Pieces of the small levels that tests and fuzz targets build: the properties chunk with the
// world quad tree (256 x 256, 8 cells a side, heights -10 to 50) and a unit crate model.
#pragma once

#include "Core/VScriptSave.h"
#include "world/WorldChunkWriters.h"
#include "world/WorldFileWriter.h"

namespace Vesk::worldfile
{

// The properties chunk with the quad tree and whatever the caller adds to the root.
Bytes QuadTreePropertiesChunk(void (*more)(VScriptSave::Block& root) = nullptr);
// A model of one box mesh from -0.5 to 0.5 on every axis.
Bytes CrateModelFile();
// A box model from lo to hi with one skin whose material names no effect, so that a render
// manager queues its group with the server's default effect.
Bytes SkinnedBoxModelFile(const Vec3& lo, const Vec3& hi);

} // namespace Vesk::worldfile
