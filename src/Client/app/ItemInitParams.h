// The creation record the level hands to an entity's Initialize: built from an entity record of
// the world file, or by the level itself for an item a script or a character asks for.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "Math/Vector4.h"

namespace Vesk::kavrel
{

class ExParameters;

// Flags of the record that the item code reads or that the level sets.
inline constexpr uint32_t ITEMINIT_NO_WORLD = 0x1000000;    // no model, outside the world
inline constexpr uint32_t ITEMINIT_PHYSICS_NOW = 0x2000000; // a physics body at once
inline constexpr uint32_t ITEMINIT_FROM_WORLD = 0x4000000;  // built from a world-file entity

struct ItemInitParams
{
    uint32_t m_Flags = 0;
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Vector3 m_Vector{0.0f, 0.0f, 0.0f}; // handed on; items do not read it
    float m_Extra[2] = {0.0f, 0.0f};    // throwables: level-of-detail and view distance
    Vector3 m_Angles{0.0f, 0.0f, 0.0f}; // radians; actors take their heading from y
    Quaternion m_Rotation{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t m_Value = 0;       // items: the skin index
    uint32_t m_UniqueID = 0;   // a four-character code; 0 none, -1 the template's default
    const ExParameters* m_ExParameters = nullptr;
};

} // namespace Vesk::kavrel
