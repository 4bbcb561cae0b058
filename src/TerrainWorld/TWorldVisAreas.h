// What the room and portal readers share with the brush reader: the brush links the rooms name
// (filled by the rooms' chunk, taken by the brushes' chunk) and the room geometry reader.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

class IFileStream;

namespace Vesk
{

class VisibleArea;

// Whether two boxes overlap; touching faces count.
inline bool BoxesOverlap(const Box3& a, const Box3& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

// The pairs {brush link id, room} of the last rooms' chunk.
void ClearVisAreaBrushLinks();
void AddVisAreaBrushLink(uint32_t linkId, VisibleArea* area);
// The room of the first pair with the id, which is removed; null when none is left.
VisibleArea* TakeVisAreaBrushLink(uint32_t linkId);
// Frees the list's memory (program exit, tests).
void FreeVisAreaBrushLinks();

// Reads a room's geometry block. blockRead tells whether the stream stands after the whole block
// (so the rest of the room record can be read) even when the room's geometry was refused.
bool LoadVisAreaGeometry(VisibleArea& area, IFileStream* stream, const char* name, bool& blockRead);

} // namespace Vesk
