// The world's records of scene nodes: the record every registered node (and area trigger) gets,
// the shadow record of a model node, a queued physics controller change and the world's lists of
// node controllers by kind.
#pragma once

#include <cstdint>

#include "Core/ListClass.h"
#include "Math/Vector3.h"
#include "TerrainWorld/TWorldRenderScene.h"
#include "Visibility/QuadTree.h"

namespace Vesk
{

class INode;
class INodeController;
class VisibleArea;
struct TWorldShadowInfo;

// A registered node's record: where the cull thread and the traces find it.
struct TWorldNodeData
{
    enum : uint8_t
    {
        STATE_CHANGED = 0x80, // changed since the cull thread last looked
    };

    ListStruct AreaLink;                      // in its room's node list
    TWorldShadowInfo* ShadowInfo = nullptr;   // model nodes that cast a shadow
    uint8_t State = 0;
    float Factor = 1.0f;                      // the renderer's
    QTreeData Item;                           // owner: the node, box: the node's box
    uint32_t CollisionMask = 0;               // copy of the node's mask, for query filters
    INode* Node = nullptr;
    VisibleArea* Area = nullptr;              // null while the record is in the quad tree
    void* LightList = nullptr;                // the renderer's light list (model nodes)
    uint32_t CullValues[4] = {0, 0, 0, 0};    // the cull thread's and the renderer's
    ListStruct RegistryLink;                  // in the world's list of registered nodes
    TWorldNodeRender Render;                  // the world renderer's lights and ambient sample
};

// A model node's shadow: its box stretched along the sun, filed on its own (kind 5, category 4).
struct TWorldShadowInfo
{
    static constexpr uint32_t kKind = 5;
    static constexpr uint32_t kCategory = 4;

    ListStruct AreaLink;                      // in its room's shadow list
    QTreeData Item;                           // owner: the node, box: Box
    uint32_t RenderValues[4] = {0, 0, 0, 0};  // the renderer's
    Box3 Box{};
};

// A physics controller change, carried out at the physics hand-off.
struct TWorldNodeCommand
{
    INode* Node = nullptr;
    INodeController* Previous = nullptr;  // the node's controller when the command was queued
    INodeController* Requested = nullptr;
};

// The kinds of node controllers the world keeps a list of, in the order the node removal walks
// them.
enum TWorldControllerKind : int32_t
{
    TWCL_STANDARD = 0,
    TWCL_BODY,
    TWCL_SCRIPT,
    TWCL_CLOTH,
    TWCL_RAGDOLL,
    TWCL_VEHICLE,
    TWCL_VIRTUAL_RAGDOLL,
    TWCL_NUM_KINDS
};

// One intrusive list per controller kind, linked through the controllers themselves; walking
// goes in the order of attachment.
struct TWorldControllerLists
{
    ListStructContainer Lists[TWCL_NUM_KINDS];

    ListStructContainer& Get(TWorldControllerKind kind) { return Lists[kind]; }
    bool IsEmpty(TWorldControllerKind kind) const { return Lists[kind].BeginIt == nullptr; }
};

} // namespace Vesk
