// A brush's membership in a room: the record that sits in the room's brush list. While the
// brushes are read the room field holds the room's index; the loader resolves it.
#pragma once

#include <cstdint>

#include "Core/ListClass.h"
#include "Core/Types.h"

namespace Vesk
{

class TWorldModel;
class VisibleArea;
class TWorldLight;

struct TWorldAreaProxy : public ListStruct
{
    TWorldModel* Model = nullptr;
    VisibleArea* Area = nullptr;
    uint32_t AreaIndex = VESK_INVALID; // the file's room index until the proxy is linked
};

// A light's membership in a room.
struct TLightAreaProxy : public ListStruct
{
    TWorldLight* Light = nullptr;
    VisibleArea* Area = nullptr;
};

} // namespace Vesk
