// A small world for door, lift and helper tests: world objects with a placement and an
// object-space box, one portal, and characters that the trace context finds in boxes.
#pragma once

#include <map>
#include <vector>

#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Visibility/QuadTree.h"
#include "World/ITraceCollision.h"
#include "World/SimpleWorld.h"

namespace Vesk::kavrel::worldtest
{

// World objects with a placement and an object-space box, one portal, and characters that the
// trace context finds in boxes.
class LeafWorld : public SimpleWorld, public ITraceCollision
{
public:
    struct Object
    {
        uint32_t id = 0;
        int32_t saveId = -1;
        Vector3 position{0.0f, 0.0f, 0.0f};
        Box3 local{{-5.0f, 0.0f, -0.5f}, {5.0f, 20.0f, 0.5f}};
        Matrix4 matrix = Matrix4::IDENTITY;
    };
    WorldObject Add(uint32_t id, int32_t saveId, const Vector3& position)
    {
        Object o;
        o.id = id;
        o.saveId = saveId;
        o.position = position;
        o.matrix.SetTranslationPart(position);
        const WorldObject handle = WorldObject(m_Objects.size() + 1);
        m_Objects[handle] = o;
        return handle;
    }
    WorldObject FindObjectByID(uint32_t id) override
    {
        for (auto& [h, o] : m_Objects)
            if (o.id == id)
                return h;
        return 0;
    }
    uint32_t GetObjectID(WorldObject object) override { return m_Objects[object].id; }
    int32_t GetSaveID(WorldObject object) override { return m_Objects[object].saveId; }
    void GetObjectBox(WorldObject object, Box3& out, uint32_t world) override
    {
        const Object& o = m_Objects[object];
        out = o.local;
        if (world != 0)
        {
            const Vector3 t = o.matrix.GetTranslation();
            out = Box3{o.local.min + t, o.local.max + t};
        }
    }
    void GetObjectPlacement(WorldObject object, Vector3* position, Vector3* scale,
                            Quaternion* rotation) override
    {
        if (position != nullptr)
            *position = m_Objects[object].matrix.GetTranslation();
        if (scale != nullptr)
            *scale = Vector3(1.0f, 1.0f, 1.0f);
        if (rotation != nullptr)
            *rotation = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    }
    void GetObjectMatrix(WorldObject object, Matrix4& out) override { out = m_Objects[object].matrix; }
    void SetObjectMatrix(WorldObject object, const Matrix4& m) override { m_Objects[object].matrix = m; }
    WorldHandle FindPortalByID(uint32_t id) override { return id == 77 ? 5 : 0; }
    void SetPortalOpen(WorldHandle, bool open) override { m_PortalOpen = open; }
    bool IsPortalOpen(WorldHandle) override { return m_PortalOpen; }
    ITraceCollision* GetTraceContext(uint32_t) override { return this; }
    int32_t CollectNodes(const Box3& box, QTreeData** out, int32_t capacity, int32_t, int32_t,
                         const TraceFilter*) override
    {
        ++m_Queries;
        int32_t n = 0;
        for (size_t i = 0; i < m_Characters.size() && n < capacity; ++i)
        {
            const Box3& b = m_Characters[i]->m_Node->m_WorldBox;
            if (b.min.x <= box.max.x && b.max.x >= box.min.x && b.min.y <= box.max.y &&
                b.max.y >= box.min.y && b.min.z <= box.max.z && b.max.z >= box.min.z)
            {
                m_Data[i].m_Owner = m_Characters[i];
                out[n++] = &m_Data[i];
            }
        }
        return n;
    }
    void AddCharacter(BaseActor* actor) { m_Characters.push_back(actor); }

    std::map<WorldObject, Object> m_Objects;
    std::vector<BaseActor*> m_Characters;
    QTreeData m_Data[16];
    bool m_PortalOpen = false;
    int32_t m_Queries = 0;
};

// A character: a node with a box of 2 x 18 x 2 around its feet, facing along its z axis.
struct Figure
{
    Figure(Level& level, const Vector3& at, float yaw)
    {
        actor.m_Node = &node;
        actor.m_Level = &level;
        Place(at, yaw);
        level.m_Actors.AddTail(&actor);
    }
    ~Figure()
    {
        if (actor.m_Level != nullptr)
            actor.m_Level->m_Actors.Remove(&actor);
        node.SetController(0, nullptr, false);
        actor.m_Node = nullptr;
    }
    void Place(const Vector3& at, float yaw)
    {
        node.m_LocalMatrix = Matrix4::IDENTITY;
        node.m_LocalMatrix.SetRotationY(yaw);
        node.m_LocalMatrix.SetTranslationPart(at);
        node.m_WorldBox = Box3{at - Vector3(boxHalf, 0.0f, boxHalf), at + Vector3(boxHalf, 18.0f, boxHalf)};
        if (node.GetController(0) == &actor.m_MoveController)
            actor.m_MoveController.SetTransform(node.m_LocalMatrix);
    }
    // Walks with the move controller characters have: a capsule of the radius, its shape box of
    // the extents raised to the figure's middle, following the figure's placement.
    void GiveCollider(const Vector3& extents, float radius)
    {
        const Vector3 middle(0.0f, 9.0f, 0.0f);
        actor.m_MoveController.SetSize(extents, radius, &middle, true);
        node.SetController(0, &actor.m_MoveController, false);
        Place(node.m_LocalMatrix.GetTranslation(), 0.0f);
    }
    float boxHalf = 1.0f; // half the node box's width
    INode node;
    BaseCombatActor actor;
};

} // namespace Vesk::kavrel::worldtest
