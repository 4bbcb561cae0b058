// Wall-snap and geometry helpers: their records, the wall-snap helpers' facing and inside tests
// and the geometry helpers' enable flags per player. The use test and the use pose of the special
// moves are the characters' (Client/characters/GeomHelperUse.cpp).
#include "Client/app/GeomHelper.h"

#include <cmath>

#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/LevelChunksReader.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

bool ReadHelper(ChunkReader& in, HelperRecord& r)
{
    r.position = in.Vec();
    r.rotation = in.Quat();
    r.size = in.Vec();
    r.kind = in.U16();
    r.flags = in.U16();
    r.id = in.U32();
    return in.Ok();
}

} // namespace

Box3 TransformLocalBox(const Box3& local, const Matrix4& m)
{
    const Vector3 c = (local.min + local.max) * 0.5f;
    const Vector3 e = (local.max - local.min) * 0.5f;
    const Vector3 wc = m.TransformPoint(c);
    Vector3 we;
    for (int i = 0; i < 3; ++i)
        we[unsigned(i)] = std::fabs(m.m[0][i]) * e.x + std::fabs(m.m[1][i]) * e.y + std::fabs(m.m[2][i]) * e.z;
    return Box3{wc - we, wc + we};
}

// ---- wall-snap helpers ----------------------------------------------------------------------

bool WallSnapHelper::Load(ChunkReader& in)
{
    if (!ReadHelper(in, m_Record))
        return false;
    m_Size = m_Record.size;
    m_Position = m_Record.position;
    Matrix4 m;
    m_Record.rotation.ToMatrix(m);
    m_XAxis = m.GetRow(0);
    m_Normal = m.GetRow(2);
    m.SetTranslationPart(m_Position);
    const Vector3 half = m_Size * 0.5f;
    m_WorldBox = TransformLocalBox(Box3{-half, half}, m);
    return true;
}

bool WallSnapHelper::IsActorFacing(const BaseActor* actor) const
{
    const INode* node = actor != nullptr ? Characters().NodeOf(*actor) : nullptr;
    if (node == nullptr)
        return false;
    return IsFacing(node->GetWorldMatrix().GetRow(2));
}

Vector3 WallSnapHelper::ToLocal(const Vector3& point) const
{
    // The rigid frame of the x axis, the vertical and the normal, inverted by transposing.
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const Vector3 d = point - m_Position;
    return Vector3(d.Dot(m_XAxis), d.Dot(up), d.Dot(m_Normal));
}

float WallSnapHelper::GetLocalX(const Vector3& point) const
{
    return ToLocal(point).x;
}

void WallSnapHelper::GetEdgePoint(Vector3& out, const Vector3& point, bool negative, float inset) const
{
    const Vector3 local = ToLocal(point);
    const float x = negative ? -(m_Size.x * 0.5f - inset) : m_Size.x * 0.5f - inset;
    out = m_Position + m_XAxis * x + Vector3(0.0f, local.y, 0.0f) + m_Normal * local.z;
}

bool WallSnapHelper::IsInside(const Vector3& point) const
{
    const Vector3 p = ToLocal(point);
    const Vector3 h = m_Size * 0.5f;
    return std::fabs(p.x) <= h.x && std::fabs(p.y) <= h.y && std::fabs(p.z) <= h.z;
}

bool WallSnapHelper::IsInsideInset(const Vector3& point, float insetPositive, float insetNegative) const
{
    const Vector3 p = ToLocal(point);
    const Vector3 h = m_Size * 0.5f;
    return p.x >= -h.x + insetNegative && p.x <= h.x - insetPositive && std::fabs(p.y) <= h.y && std::fabs(p.z) <= h.z;
}

// ---- geometry helpers -----------------------------------------------------------------------

GeomHelper::~GeomHelper()
{
    if (IWorld* world = m_HelperNode.GetWorld())
        world->RemoveNode(&m_HelperNode);
}

bool GeomHelper::Load(ChunkReader& in)
{
    // A record cut short anywhere fails, not only one cut in its placement: a helper without its
    // kind, flags or id would be read as a kind-0 helper nobody could name.
    if (!ReadHelper(in, m_Record))
        return false;
    m_Value = in.U32();
    if (!in.Ok())
        return false;
    m_Size = m_Record.size;
    m_HelperNode.m_Position = m_Record.position;
    m_HelperNode.m_Rotation = m_Record.rotation;
    m_HelperNode.m_Scale = Vector3(1.0f, 1.0f, 1.0f);
    Matrix4 m;
    m_Record.rotation.ToMatrix(m);
    m.SetTranslationPart(m_Record.position);
    m_HelperNode.m_LocalMatrix = m;
    const Vector3 half = m_Size * 0.5f;
    Box3 local{-half, half};
    if (m_Record.kind == 2)
        local.max.y = half.y + 2.0f;
    if (m_Record.kind == 1 && (m_Record.flags & F_ONESIDED) != 0)
        local.max.z = 0.0f;
    m_HelperNode.m_WorldBox = TransformLocalBox(local, m);
    m.GetInverseRigid(m_Inverse);
    m_HelperNode.SetTypeMask(kNodeMask);
    return true;
}

int32_t GeomHelper::PlayerOf(const BaseActor* actor)
{
    const Level* level = actor != nullptr ? Characters().LevelOf(*actor) : nullptr;
    if (level == nullptr)
        return -1;
    return level->GetPlayerIndex(actor);
}

void GeomHelper::EnableForPlayer(bool enable, bool forActor, int32_t player)
{
    uint16_t& flags = m_Record.flags;
    if (!forActor)
    {
        flags = enable ? uint16_t(flags & ~F_DISABLED) : uint16_t(flags | F_DISABLED);
        flags |= F_CHANGED;
        return;
    }
    // Without a player index of 0..2 there is no bit to change.
    if (player < 0 || player > 2)
        return;
    const uint16_t bit = uint16_t(F_PLAYER0 << player);
    if (enable)
    {
        flags &= uint16_t(~bit);
        if ((flags & 0xE00) == 0)
            flags &= uint16_t(~F_PLAYERS);
    }
    else
        flags |= uint16_t(bit | F_PLAYERS);
    flags |= F_CHANGED;
}

void GeomHelper::Enable(bool enable, const BaseActor* actor)
{
    EnableForPlayer(enable, actor != nullptr, PlayerOf(actor));
}

} // namespace Vesk::kavrel
