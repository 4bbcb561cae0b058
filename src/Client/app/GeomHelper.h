// Oriented boxes the level designer marks places with. Wall-snap helpers ('SWAL') are walls and
// boxes the player can press against; geometry helpers ('GHLP') are places for special moves
// (climbing onto, over or up), each with a kind, a four-character id scripts enable it by and a
// scene node world queries find. Local frame: x across the width, y up, z along the normal; the
// box spans -s/2 .. s/2 on each axis.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "Math/Vector4.h"
#include "World/INode.h"

namespace Vesk::kavrel
{

class ChunkReader;
class BaseActor;

// The world box of a local box under a matrix: its centre moved, its half extents taken through
// the matrix's absolute axes.
Box3 TransformLocalBox(const Box3& local, const Matrix4& m);

// The fields every helper record starts with.
struct HelperRecord
{
    Vector3 position{0.0f, 0.0f, 0.0f};
    Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 size{0.0f, 0.0f, 0.0f};
    uint16_t kind = 0;
    uint16_t flags = 0;
    uint32_t id = 0xFFFFFFFFu;
};

class WallSnapHelper
{
public:
    static constexpr uint32_t kRecordSize = 48;
    static constexpr uint32_t kCategory = 0x80000;

    bool Load(ChunkReader& in);
    uint32_t GetID() const { return m_Record.id; }
    // The actor faces the wall within 60 degrees (exactly 60 is not facing).
    bool IsActorFacing(const BaseActor* actor) const;
    bool IsFacing(const Vector3& forward) const { return m_Normal.Dot(-forward) > 0.5f; }
    float GetLocalX(const Vector3& point) const;
    void GetEdgePoint(Vector3& out, const Vector3& point, bool negative, float inset) const;
    bool IsInside(const Vector3& point) const;
    bool IsInsideInset(const Vector3& point, float insetPositive, float insetNegative) const;
    Vector3 ToLocal(const Vector3& point) const;

    HelperRecord m_Record;
    Vector3 m_Size{0.0f, 0.0f, 0.0f};
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Vector3 m_XAxis{1.0f, 0.0f, 0.0f};
    Vector3 m_Normal{0.0f, 0.0f, 1.0f};
    Box3 m_WorldBox{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
};

// Where a special move starts and ends: up to three world points.
struct GeomUsePose
{
    Vector3 points[3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    int32_t numPoints = 0;
};

class GeomHelper
{
public:
    static constexpr uint32_t kRecordSize = 52;
    static constexpr uint32_t kNodeMask = 0x20000;
    enum Flag : uint16_t
    {
        F_ONESIDED = 0x2,
        F_DISABLED = 0x80,
        F_PLAYERS = 0x100,
        F_PLAYER0 = 0x200, // 0x200 << player index, for players 0..2
        F_USEBUTTON = 0x4000,
        F_CHANGED = 0x8000,
    };
    // The sweep of the actor's shape from start to end; true with the stopping point on a hit.
    // Tests replace it; by default it asks the world's trace context.
    static bool (*s_Sweep)(const BaseActor* actor, const Vector3& start, const Vector3& end, Vector3& hit);

    GeomHelper() = default;
    // Takes the node out of the world it was put into.
    ~GeomHelper();
    GeomHelper(const GeomHelper&) = delete;
    GeomHelper& operator=(const GeomHelper&) = delete;

    bool Load(ChunkReader& in);
    uint32_t GetID() const { return m_Record.id; }
    // player: the actor's player index (-1 for none). An index outside 0..2 changes nothing.
    void Enable(bool enable, const BaseActor* actor);
    void EnableForPlayer(bool enable, bool forActor, int32_t player);
    bool IsAbove(const BaseActor* actor) const;
    bool IsAboveHeight(float y) const { return m_HelperNode.m_Position.y > y; }
    bool CanUse(const BaseActor* actor) const;
    bool GetUsePose(const BaseActor* actor, GeomUsePose& out, float& yaw) const;
    Vector3 ToLocal(const Vector3& point) const { return m_Inverse.TransformPoint(point); }
    Vector3 ToWorld(float x, float y, float z) const
    {
        return m_HelperNode.GetWorldMatrix().TransformPoint(Vector3(x, y, z));
    }

    HelperRecord m_Record;
    Vector3 m_Size{0.0f, 0.0f, 0.0f};
    INode m_HelperNode;
    Matrix4 m_Inverse = Matrix4::IDENTITY;
    uint32_t m_Value = 0xFFFFFFFFu; // the record's parameter

private:
    static int32_t PlayerOf(const BaseActor* actor);
    float YawToFace(const BaseActor* actor) const;
};

} // namespace Vesk::kavrel
