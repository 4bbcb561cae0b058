// A room of the world file: its box, its convex volume as a tree of planes, its portals, the
// rooms potentially visible from it, its member lists (brushes, scene nodes, node shadows,
// flares, lights, effects, projectors, objects) and its ambient, fog and game values.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/BufString.h"
#include "Core/ListClass.h"
#include "Core/Types.h"
#include "Math/Vector3.h"
#include "TerrainWorld/PlanesStack.h"
#include "Visibility/QuadTree.h"

class IFileStream;

namespace Vesk
{

class QuadTree;
class Texture;
class TWorldModel;
struct TWorldAreaProxy;
struct TLightAreaProxy;
struct TWorldPlane;
class ProjectorLight;

inline constexpr int32_t MAX_VIS_AREAS = 255;

// A node of a room's plane tree.
struct VisAreaNode
{
    uint16_t FrontChild = 0;
    uint16_t BackChild = 0xFFFF; // 0xFFFF: inside
    uint16_t PlaneIndex = 0;
    uint8_t FrontIsOutside = 0;
    uint8_t NoBox = 0;
    Vector3 BoxMin{0.0f, 0.0f, 0.0f};
    Vector3 BoxMax{0.0f, 0.0f, 0.0f};
};

// A custom parameter of a room: its key and text.
struct VisAreaCustomParam
{
    BufString<32, 0> Value;
    uint32_t Key = 0;
};

// A room property: kinds below 32 are map-zone levels whose value is a height.
struct RoomProperty
{
    uint32_t Kind = 0;
    union
    {
        int32_t Int;
        float Float;
    } Value{0};
};

class VisibleArea
{
public:
    enum MemberList : int32_t
    {
        LIST_BRUSHES = 0,
        LIST_NODES,
        LIST_NODE_SHADOWS,
        LIST_FLARES,
        LIST_LIGHTS,
        LIST_EFFECTS,
        LIST_PROJECTORS,
        LIST_OBJECTS,
        NUM_MEMBER_LISTS
    };
    enum : uint32_t
    {
        AREA_CLOSED = 0x4,
        AREA_FOG = 0x10,
        AREA_VOLUME_FOG = 0x4000000,
        AREA_CACHE_MARK = 0x8000000,
    };

    VisibleArea() = default;
    // Frees the geometry, portal lists and brush links and releases the volume fog texture.
    virtual ~VisibleArea();
    VisibleArea(const VisibleArea&) = delete;
    VisibleArea& operator=(const VisibleArea&) = delete;

    // The geometry block; false for an unsupported version, a bad size or no memory.
    bool Load(IFileStream* stream);
    // Whether the point lies inside the room's volume.
    bool IsPointInside(const Vector3& point) const;
    void InsertIntoQuadTree(QuadTree* tree);
    void AddBrush(TWorldAreaProxy* brush);
    void AddLight(TLightAreaProxy* light);
    void AddProjector(ProjectorLight* projector);
    void RemoveProjector(ProjectorLight* projector);
    // Files a scene object's item in the room (its linked item becomes the room's own item, so
    // that the item knows its room), or takes it out again.
    void AddObject(QTreeData* object);
    void RemoveObject(QTreeData* object);
    // The room that files the item, or null.
    static VisibleArea* HolderOf(const QTreeData& object);
    int32_t CollectBrushes(const Box3& box, QTreeData** out, int32_t maxObjects);
    int32_t CollectBrushesStamped(const Box3& box, QTreeData** out, int32_t maxObjects, uint32_t stamp);
    int32_t CollectNodes(const Box3& box, QTreeData** out, int32_t maxObjects);
    int32_t CollectLights(const Box3& box, QTreeData** out, int32_t maxObjects);
    void ResetViewState(int32_t viewSlot);
    void ResetStamps();
    void UpdateFog(float distanceScale, float farScale);

    Box3 m_Box{};
    uint32_t m_Flags = 0;
    TWorldFloat4* m_Planes = nullptr; // a, b, c, d: a point's side is a.x + b.y + c.z + d
    int32_t m_NumPlanes = 0;
    VisAreaNode* m_Nodes = nullptr;
    int32_t m_NumNodes = 0;
    uint8_t* m_SideRecords = nullptr; // 28 bytes each
    int32_t m_NumSideRecords = 0;
    int32_t m_NumPortals = 0;
    uint16_t* m_PortalList = nullptr;
    int32_t m_NumOutsidePortals = 0;
    uint16_t* m_OutsidePortalList = nullptr;
    uint16_t* m_PortalHeap = nullptr;
    uint16_t m_PortalInline[8] = {};
    QTreeData m_QTreeData;
    uint32_t m_ViewValues[4] = {};
    uint8_t m_InQuadTree = 0; // 1 once inserted into the world quad tree
    ListStructContainer m_Lists[NUM_MEMBER_LISTS];
    std::vector<QTreeData*> m_Objects; // the items of AddObject, which carry no list links
    QuadTree* m_QuadTree = nullptr;    // never set
    TWorldModel** m_BrushLinks = m_BrushLinksInline;
    TWorldModel* m_BrushLinksInline[4] = {};
    int32_t m_NumBrushLinks = 0;
    TWorldFloat4 m_AmbientRGBA{0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t m_Ambient = 0;
    uint32_t m_Color2 = 0xFF808080u;
    uint32_t m_AreaMask = 0xFFFFFFFFu; // matched against the lights' masks
    uint8_t* m_VisibleRow = nullptr;   // this room's row of the world's potentially visible set
    int32_t m_Index = 0;
    uint32_t m_OcclusionGroup = 0;
    float m_ValueA = 0.0f;
    uint8_t m_MapZone = 0;
    uint8_t m_UpperMapZone = 255;
    float m_ZoneSplitHeight = 0.0f;
    uint16_t m_ValueB = 0xFFFF;
    uint16_t m_AreaParam = 0;
    uint32_t m_RoomValue = 0;
    uint32_t m_RoomID = 0;
    uint32_t m_AreaID = 0xFFFFFFFFu;
    float m_FogDensity = 1.0f;
    Texture* m_VolumeTexture = nullptr;
    uint32_t m_ValueE = 0xFFFFFFFFu;
    uint32_t m_ValuesF[3] = {};
    uint32_t m_TraceFlags[4] = {}; // bit 0: visited by the slot's current trace
    uint32_t m_Stamps[4] = {};
    float m_FogStart = 0.0f, m_FogEnd = 0.0f;
    float m_ScaledFogStart = 0.0f, m_ScaledFogEnd = 1.0f, m_FogScale = 1.0f;
    TWorldFloat4 m_FogParams{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t m_FogColor = 0;
    TWorldFloat4 m_ValuesG{0.0f, 1.0f, 1.0f, 0.0f};
    // The room's own depth of field while the camera is in it: its type (negative: none, the
    // world's default applies; 0: none in this room) and the values the frame's values move
    // toward. The room record has no fields for them: the reader takes them from the room's
    // parameter ROOM_DOF_KEY ("type x y z w"), else leaves none.
    static constexpr uint32_t ROOM_DOF_KEY = MakeFourCC('R', 'D', 'O', 'F');
    int32_t m_DofType = -1;
    TWorldFloat4 m_DofValues{1000.0f, 10.0f, 3000.0f, 1.0f};
    VisAreaCustomParam* m_CustomParams = nullptr;
    int32_t m_NumCustomParams = 0;
    RoomProperty* m_Properties = nullptr;
    int32_t m_NumProperties = 0;
};

} // namespace Vesk
