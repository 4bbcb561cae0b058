// What the cull thread writes into the records of the things it collects, for the renderer to
// read: the words of a node record's CullValues, and the visibility byte of a world model.
#pragma once

#include <cstdint>

namespace Vesk
{

// A node record's CullValues: the stamp of its last frustum test, that test's answer, and per
// view frame the cull byte (bits 0-7, 255 = culled by distance or occlusion) and the
// level-of-detail byte (bits 8-15, 1 = draw the next level).
enum : int32_t
{
    NODE_CULL_TESTED = 0,
    NODE_CULL_ANSWER = 1,
    NODE_CULL_VIEW = 2, // + the view frame
};

// A world model's m_ViewState and a node's frustum answer.
enum : uint8_t
{
    CULL_IN_VIEW = 1,
    CULL_OUT_OF_VIEW = 2,
    CULL_OCCLUDED = 255,
};

// The type bits of the quad-tree collect: world models, model nodes, shadows, point lights,
// effects, world occluders, rooms, flares and projected lights.
inline constexpr uint32_t CULL_COLLECT_MASK = 0xA7F;

// The squared distance below which nodes that draw their tag nodes near the camera draw them.
inline constexpr float CULL_TAG_NODE_DISTANCE_SQ = 22500.0f;

// The r_terrain switch of the world render: the landscape's patches are occlusion-tested and
// filtered by the clip portals while it is on (and when no such setting exists).
bool CullTestsTerrain();

} // namespace Vesk
