// Doors: the world-file record, binding to the world, opening and closing with the ease-out,
// settling, closing by themselves, sounds, the portal and the trap.
#include "Client/characters/BaseDoor.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Collision/Collision.h"
#include "Core/BufString.h"
#include "resvault/resvault.h"
#include "Core/Log.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "Visibility/QuadTree.h"
#include "World/INode.h"
#include "World/ITraceCollision.h"
#include "World/NodePhysicsController.h"

namespace Vesk::kavrel
{

namespace
{

constexpr float kDegrees = 0.017453292f;
constexpr float kSlideScale = 1.7453293f; // 100 degrees slide a leaf by its whole width
constexpr uint32_t kCharacterMask = 4;
constexpr uint32_t kPhysicsBoxValue = 0x4607F;
constexpr float kAutoCloseHalfDepth = 15.0f;

struct MapSoundHandle
{
    char name[48];
    int32_t id;
};
std::vector<MapSoundHandle> g_OpenSounds;
std::vector<MapSoundHandle> g_CloseSounds;

bool ReadU32(IFileStream* s, uint32_t& out)
{
    uint8_t b[4];
    if (s->Read(b, 4) != 1)
        return false;
    out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool ReadU16(IFileStream* s, uint16_t& out)
{
    uint8_t b[2];
    if (s->Read(b, 2) != 1)
        return false;
    out = uint16_t(b[0] | b[1] << 8);
    return true;
}

bool ReadF32(IFileStream* s, float& out)
{
    uint32_t v = 0;
    if (!ReadU32(s, v))
        return false;
    std::memcpy(&out, &v, 4);
    return true;
}

void Join(Box3& a, const Box3& b)
{
    for (unsigned i = 0; i < 3; ++i)
    {
        a.min[i] = std::fmin(a.min[i], b.min[i]);
        a.max[i] = std::fmax(a.max[i], b.max[i]);
    }
}

bool Overlap(const Box3& a, const Box3& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

Vector3 AxisOf(const Matrix4& m, int row)
{
    return m.GetRow(row);
}

void LeafMatrix(const Vector3& euler, float yaw, const Vector3& scale, const Vector3& translation, Matrix4& out)
{
    Quaternion q;
    q.SetEulerAngles(Vector3(euler.x, euler.y + yaw, euler.z));
    q.ToMatrix(out);
    // The leaf's scale is its own (each axis's row), as the world composes its objects' matrices.
    const float k[3] = {scale.x, scale.y, scale.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] *= k[r];
    out.SetTranslationPart(translation);
}

Vector3 RotateRow(const Vector3& v, const Vector3& euler, float yaw)
{
    Quaternion q;
    q.SetEulerAngles(Vector3(euler.x, euler.y + yaw, euler.z));
    Matrix4 r;
    q.ToMatrix(r);
    return r.TransformVector(v);
}

Vector3 AngularVelocity(const Matrix4& before, const Matrix4& after, float dt)
{
    if (dt < 1e-6f)
        return Vector3(0.0f, 0.0f, 0.0f);
    Matrix4 a = before, b = after;
    a.Orthogonalize();
    b.Orthogonalize();
    Quaternion qa, qb;
    qa.SetFromMatrix(a);
    qb.SetFromMatrix(b);
    const Quaternion inv(-qa.x, -qa.y, -qa.z, qa.w);
    const Quaternion rel = inv * qb;
    const float k = -2.0f / dt;
    return Vector3(rel.x * k, rel.y * k, rel.z * k);
}

// A leaf as the collision library sees it: a box geometry in an orthonormal frame (the pose's
// scale taken into the box's size).
struct LeafGeometry
{
    CollisionGeomBox box;
    Matrix4 frame;
    CollisionObject object;
    Matrix4 pose; // the leaf's pose moved to the leaf's centre
    Vector3 half; // half extents in the pose's frame
};

// Builds the leaf at pose with its object-space box grown by the factor; out keeps pointers into
// itself and is not copied afterwards.
void MakeLeafGeometry(const Matrix4& pose, const Box3& local, float grow, LeafGeometry& out)
{
    out.half = (local.max - local.min) * 0.5f * grow;
    out.pose = pose;
    out.pose.SetTranslationPart(pose.TransformPoint((local.min + local.max) * 0.5f));
    InitCollisionGeom(&out.box);
    out.frame = out.pose;
    Vector3 size;
    for (int i = 0; i < 3; ++i)
    {
        const Vector3 axis = AxisOf(pose, i);
        const float scale = axis.GetLength();
        const Vector3 unit = scale > 1e-6f ? axis / scale : Vector3(0.0f, 0.0f, 0.0f);
        for (int j = 0; j < 3; ++j)
            out.frame.m[i][j] = unit[unsigned(j)];
        size[unsigned(i)] = 2.0f * out.half[unsigned(i)] * scale;
    }
    out.box.Size = size;
    out.object = {&out.box, &out.frame, nullptr, nullptr};
}

// The std move controller a character's node carries, or null (no node, or a ragdoll or other
// controller in its place).
const NodePhysicsController* MoveControllerOf(const BaseActor& actor)
{
    const INodeController* c = actor.m_Node != nullptr ? actor.m_Node->GetController(0) : nullptr;
    if (c == nullptr || c->GetClassID() != NodePhysicsController::CLASS_ID)
        return nullptr;
    return static_cast<const NodePhysicsController*>(c);
}

// How a character's capsule is sized against the leaves.
enum class CapsuleFit
{
    Path,  // a moving leaf: 0.95 x the wider extent, at least the collider's radius + 0.05
    Close, // the closed leaves: the wider extent
};

// Whether the character's move collider touches any of the leaves. Only a character that walks
// with a move controller and its collision object counts: a ragdoll or a figure without one is
// no obstacle the leaves stop for.
bool TouchesLeaves(const BaseActor& actor, const LeafGeometry* leaves, int32_t count, CapsuleFit fit)
{
    const NodePhysicsController* c = MoveControllerOf(actor);
    if (c == nullptr)
        return false;
    Matrix4 transform;
    CollisionObject body{};
    c->GetDynamicCollisionObject(body, transform);
    if (body.Geom == nullptr)
        return false;
    CollisionGeomCylinder capsule;
    if (body.Geom->ClassID == COLOBJ_CLASSID_CYLINDER)
    {
        capsule = *static_cast<const CollisionGeomCylinder*>(body.Geom);
        const float wide = std::fmax(c->m_Extents.x, c->m_Extents.z);
        float radius = fit == CapsuleFit::Path ? 0.95f * wide : wide;
        if (fit == CapsuleFit::Path && radius < c->GetCylinder().Radius + 0.05f)
            radius = c->GetCylinder().Radius + 0.05f;
        capsule.Radius = radius;
        body.Geom = &capsule;
    }
    CollisionContact contact{};
    for (int32_t i = 0; i < count; ++i)
        if (CollideObjects(&leaves[i].object, &body, 1, &contact) > 0)
            return true;
    return false;
}

// The moving leaves wake the physics objects of the physics manager's default template (its
// dynamic brushes) round them; without that template the world has nothing of the kind to wake.
uint32_t WakeTemplateMask(IWorld& world)
{
    IPhysicsManager* physics = world.GetPhysicsManager();
    const Vesk::PhysicsTemplateParams* dynamic =
        physics != nullptr ? physics->GetDefaultTemplate(0) : nullptr;
    return dynamic != nullptr ? dynamic->TemplateMaskID : 0;
}

// The characters of the level's players: the one under control and those of the other player
// slots, each once.
int32_t PlayerCharacters(const Level& level, BaseActor** out, int32_t capacity)
{
    int32_t n = 0;
    auto add = [&](BaseActor* actor)
    {
        if (actor == nullptr || actor->m_Node == nullptr || n >= capacity)
            return;
        for (int32_t i = 0; i < n; ++i)
            if (out[i] == actor)
                return;
        out[n++] = actor;
    };
    add(level.GetPlayer());
    for (int32_t i = 0; i < level.m_NumPlayers && i < Level::MAX_PLAYERS; ++i)
        add(level.m_PlayerControls[i].GetActor());
    return n;
}

} // namespace

BaseDoor::BaseDoor()
{
    m_ClassID = BASEDOOR_CLASS_ID;
    m_Node = &m_DoorNode;
}

BaseDoor::~BaseDoor()
{
    if (IWorld* world = m_DoorNode.GetWorld())
        world->RemoveNode(&m_DoorNode);
}

bool BaseDoor::Initialize(Level*, const ItemInitParams*, BaseClassTemplate*)
{
    return true;
}

bool BaseDoor::LoadExParameters(IFileStream*)
{
    return true;
}

void BaseDoor::ClearSoundCaches()
{
    g_OpenSounds.clear();
    g_OpenSounds.shrink_to_fit();
    g_CloseSounds.clear();
    g_CloseSounds.shrink_to_fit();
}

int32_t BaseDoor::FindSoundId(const char* name, bool opening)
{
    std::vector<MapSoundHandle>& cache = opening ? g_OpenSounds : g_CloseSounds;
    for (const MapSoundHandle& entry : cache)
        if (faststricmp(entry.name, name))
            return entry.id;
    int32_t id = -1;
    if (g_sgSoundMgr != nullptr)
    {
        SoundEffectId found = g_sgSoundMgr->FindEffect(name, uint32_t(-1), 4);
        if (found == SOUND_EFFECT_NONE)
            found = g_sgSoundMgr->FindEffect(name, uint32_t(-1), uint32_t(-1));
        id = found == SOUND_EFFECT_NONE ? -1 : int32_t(found);
    }
    MapSoundHandle entry{};
    SafeStrCopy(entry.name, name, sizeof(entry.name));
    entry.id = id;
    cache.push_back(entry);
    return id;
}

bool BaseDoor::LoadParams(Level* level, IFileStream* stream, WorldObject object)
{
    m_Level = level;
    m_Node = &m_DoorNode;
    m_ObjectId = object;
    m_Kind = KIND_SWING;
    m_DataTrapId = 0;
    if (stream == nullptr)
        return false;
    uint32_t flags = 0, portal = 0, lockPick = 0, second = 0;
    float openTime = 0.0f, angle = 0.0f;
    if (!ReadU32(stream, flags) || !ReadF32(stream, openTime) || !ReadF32(stream, angle) ||
        !ReadU32(stream, portal) || !ReadU32(stream, lockPick) || !ReadU32(stream, second))
    {
        LogWarning("WARNING: Broken door record");
        return false;
    }
    m_Flags = flags;
    // A non-positive or non-finite time would stop the door halfway or divide by zero.
    m_OpenTime = std::isfinite(openTime) && openTime > 0.0f ? openTime * 0.6f : 0.6f;
    m_MaxAngle = std::isfinite(angle) ? angle * kDegrees : 1.5707964f;
    m_PortalId = portal;
    m_LockPickLevel = uint16_t(lockPick & 0xFFFF);
    if (m_LockPickLevel != 0)
        m_Flags = (m_Flags | F_LOCKED) & ~F_SAVE;
    m_ObjectId2 = second;
    if ((m_Flags & F_CLOSETIME) != 0)
    {
        char name[kSoundNameSize];
        for (int i = 0; i < 2; ++i)
        {
            uint16_t length = 0;
            if (!ReadU16(stream, length))
            {
                LogWarning("WARNING: Broken door record");
                return false;
            }
            if (length > kSoundNameSize)
            {
                LogWarning("WARNING: Door sound name of %u bytes is longer than %u", unsigned(length),
                           unsigned(kSoundNameSize));
                return false;
            }
            if (length > 0 && stream->Read(name, length) != 1)
            {
                LogWarning("WARNING: Broken door record");
                return false;
            }
            name[length > 0 ? length - 1 : 0] = 0;
            if (name[0] != 0)
                (i == 0 ? m_OpenSound : m_CloseSound) = FindSoundId(name, i == 0);
        }
        m_Flags &= ~F_CLOSETIME;
    }
    if ((m_Flags & F_RCOLLISION) != 0)
    {
        if (!ReadF32(stream, m_NoiseRadius))
        {
            LogWarning("WARNING: Broken door record");
            return false;
        }
        m_Flags &= ~F_RCOLLISION;
    }
    if ((m_Flags & F_EXTRA) != 0)
    {
        m_Flags &= ~F_EXTRA;
        uint32_t mask = 0, kind = 0;
        bool ok = ReadU32(stream, mask);
        if (ok && (mask & 1) != 0)
            ok = ReadU32(stream, m_Names[1]);
        if (ok && (mask & 2) != 0)
            ok = ReadU32(stream, kind) && ReadF32(stream, m_Exponent);
        // The grenade fitted as the door's trap: the level entity's id, bound once the entities are read.
        if (ok && (mask & 4) != 0)
            ok = ReadU32(stream, m_DataTrapId);
        if (!ok)
        {
            LogWarning("WARNING: Broken door record");
            return false;
        }
        // Only two kinds exist; anything else swings. A broken exponent keeps the usual curve.
        m_Kind = kind == KIND_SLIDE ? KIND_SLIDE : KIND_SWING;
        if (!std::isfinite(m_Exponent) || m_Exponent <= 0.0f)
            m_Exponent = 4.0f;
    }
    if ((m_Flags & F_LOCKOPTION) != 0 && !ReadU16(stream, m_LockPickOption))
    {
        LogWarning("WARNING: Broken door record");
        return false;
    }
    return true;
}

void BaseDoor::InitObject()
{
    ClearSoundCaches();
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    if (world != nullptr && m_LeafNode != nullptr)
    {
        const WorldObject object = world->NodeToObject(m_LeafNode);
        m_ObjectId = object == VESK_INVALID || object == VESK_INVALID_PTR ? 0 : object;
        m_LeafNode = nullptr;
    }
    if (world == nullptr || m_ObjectId == 0)
        return;
    m_UniqueID = world->GetObjectID(m_ObjectId);
    m_WorldObjectID = m_UniqueID;
    m_SaveId = world->GetSaveID(m_ObjectId);
    // The handle saved records (the AI's among them) name the door by: its first leaf's save id,
    // the same in every load of the world and never another door's.
    m_WorldObjectHandle = m_SaveId >= 0 ? uint32_t(m_SaveId) : 0xFFFFFFFFu;
    if (m_ObjectId2 != 0)
    {
        const WorldObject second = world->FindObjectByID(uint32_t(m_ObjectId2));
        m_ObjectId2 = second == VESK_INVALID_PTR || second == VESK_INVALID ? 0 : second;
    }
    // The first leaf's box and hinge; a swinging door sweeps twice its half width to each side.
    world->GetObjectBox(m_ObjectId, m_LocalBox, 0);
    const float h = (m_LocalBox.max.x - m_LocalBox.min.x) * 0.5f;
    m_Hinge = Vector3(h, 0.0f, 0.0f);
    Box3 sweep = m_LocalBox;
    if (m_Kind == KIND_SWING)
    {
        sweep.min.z = -2.0f * h;
        sweep.max.z = 2.0f * h;
    }
    // The first leaf's placement and the box it sweeps in the world.
    Quaternion rotation;
    world->GetObjectPlacement(m_ObjectId, &m_Position, &m_Scale, &rotation);
    world->GetObjectMatrix(m_ObjectId, m_LeafMatrix[0]);
    Box3 box = TransformLocalBox(sweep, m_LeafMatrix[0]);
    // A second leaf joins the box and keeps its own placement, hinge and half width.
    if (m_ObjectId2 != 0)
    {
        Box3 second;
        world->GetObjectBox(m_ObjectId2, second, 1);
        Join(box, second);
        world->GetObjectPlacement(m_ObjectId2, &m_Position2, &m_Scale2, &m_Rotation2);
        world->GetObjectBox(m_ObjectId2, m_LocalBox2, 0);
        world->GetObjectMatrix(m_ObjectId2, m_LeafMatrix[1]);
        const float h2 = (m_LocalBox2.max.x - m_LocalBox2.min.x) * 0.5f;
        m_Hinge2 = Vector3(h2, 0.0f, 0.0f);
        // The world matrix's x axis carries the leaf's scale: the half width in world units.
        m_HalfWidth2 = m_LeafMatrix[1].GetRow(0) * h2;
        m_Rotation2.GetEulerAngles(&m_Euler2.x, &m_Euler2.y, &m_Euler2.z);
    }
    // The door's node at the first leaf, its centre (lowered for a tall double door) and trap spot.
    m_DoorNode.m_Position = m_Position;
    m_DoorNode.m_Scale = m_Scale;
    m_DoorNode.m_Rotation = rotation;
    m_DoorNode.m_LocalMatrix = m_LeafMatrix[0];
    m_DoorNode.m_WorldBox = box;
    m_Center = (box.min + box.max) * 0.5f;
    if (m_ObjectId2 != 0 && m_Center.y - box.min.y > 18.0f)
        m_Center.y = box.min.y + 15.0f;
    m_TrapPosition = m_Center;
    // The half width, the door plane and the leaves' centres.
    m_HalfWidth = m_LeafMatrix[0].GetRow(0) * m_Hinge.GetLength();
    m_PlaneNormal = m_LeafMatrix[0].GetRow(2).GetNormalized();
    m_PlaneDistance = -m_PlaneNormal.Dot(m_Position);
    rotation.GetEulerAngles(&m_Euler.x, &m_Euler.y, &m_Euler.z);
    m_LeafCenter[0] = (TransformLocalBox(m_LocalBox, m_LeafMatrix[0]).min + TransformLocalBox(m_LocalBox, m_LeafMatrix[0]).max) * 0.5f;
    if (m_ObjectId2 != 0)
    {
        Box3 b2;
        LeafWorldBox(1, b2);
        m_LeafCenter[1] = (b2.min + b2.max) * 0.5f;
    }
    // The node joins the world.
    m_DoorNode.SetTypeMask(kNodeMask);
    world->AddNode(&m_DoorNode, 0);
    // The portal the door opens and closes.
    if (m_PortalId != 0)
    {
        m_Portal = world->FindPortalByID(m_PortalId);
        if (m_Portal != 0 && m_Portal != VESK_INVALID)
            world->SetPortalOpen(m_Portal, false);
        else
            m_Portal = 0;
    }
}

void BaseDoor::LeafWorldBox(int32_t leaf, Box3& out) const
{
    out = TransformLocalBox(leaf == 0 ? m_LocalBox : m_LocalBox2, m_LeafMatrix[leaf]);
}

void BaseDoor::GetLeafPose(float amount, Matrix4& first, Matrix4& second) const
{
    const float d = m_Direction;
    const bool swing = m_Kind == KIND_SWING;
    const float yaw = swing ? amount : 0.0f;
    // The hinge offsets are object-space half widths; the leaves turn about their edges in the
    // world, where a scaled leaf is as wide as its half-width vector says.
    const Vector3 hinge(m_HalfWidth.GetLength(), 0.0f, 0.0f);
    Vector3 t = RotateRow(hinge * d, m_Euler, yaw) + m_Position - (swing ? m_HalfWidth * d : m_HalfWidth * (amount + d));
    LeafMatrix(m_Euler, yaw, m_Scale, t, first);
    second = Matrix4::IDENTITY;
    if (m_ObjectId2 == 0)
        return;
    // The second leaf hangs at the pair's other end and moves the other way: its hinge is its end
    // away from the first leaf, and it slides away from it. Its own x axis runs along the first
    // leaf's (s = 1) or against it, when the data turned it round (s = -1).
    const float s = m_HalfWidth2.Dot(m_HalfWidth) < 0.0f ? -1.0f : 1.0f;
    const float yaw2 = swing ? -amount : 0.0f;
    const Vector3 hinge2(m_HalfWidth2.GetLength(), 0.0f, 0.0f);
    const Vector3 t2 = swing ? RotateRow(hinge2 * (-s * d), m_Euler2, yaw2) + m_Position2 + m_HalfWidth2 * (s * d)
                             : m_Position2 + m_HalfWidth2 * (s * amount);
    LeafMatrix(m_Euler2, yaw2, m_Scale2, t2, second);
}

float BaseDoor::GetOpenFraction(float time, bool opening) const
{
    float x = m_OpenTime > 0.0f ? 1.0f - time / m_OpenTime : 0.0f;
    x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    const float f = 1.0f - std::pow(x, m_Exponent);
    return opening ? f : 1.0f - f;
}

void BaseDoor::GetBox(Box3& out) const
{
    out = m_DoorNode.m_WorldBox;
    if (m_ObjectId2 != 0)
    {
        Box3 b;
        LeafWorldBox(1, b);
        Join(out, b);
    }
}

bool BaseDoor::OverlapsLeaves(const Box3& box) const
{
    for (int32_t leaf = 0; leaf < (m_ObjectId2 != 0 ? 2 : 1); ++leaf)
    {
        Box3 b;
        LeafWorldBox(leaf, b);
        if (Overlap(b, box))
            return true;
    }
    return false;
}

void BaseDoor::MoveBy(const Vector3& offset)
{
    m_Flags |= F_MOVED;
    m_DoorNode.m_Position += offset;
    m_DoorNode.m_LocalMatrix.SetTranslationPart(m_DoorNode.m_LocalMatrix.GetTranslation() + offset);
    m_DoorNode.m_WorldBox.min += offset;
    m_DoorNode.m_WorldBox.max += offset;
    m_Position += offset;
    m_Position2 += offset;
    m_Center += offset;
    m_TrapPosition += offset;
    m_LeafCenter[0] += offset;
    m_LeafCenter[1] += offset;
    m_PlaneDistance = -m_PlaneNormal.Dot(m_Position);
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    for (int32_t leaf = 0; leaf < 2; ++leaf)
    {
        m_LeafMatrix[leaf].SetTranslationPart(m_LeafMatrix[leaf].GetTranslation() + offset);
        const WorldObject object = leaf == 0 ? m_ObjectId : m_ObjectId2;
        if (world != nullptr && object != 0)
            world->SetObjectMatrix(object, m_LeafMatrix[leaf]);
    }
}

bool BaseDoor::IsLevelPlayer(const BaseActor* actor) const
{
    return actor != nullptr && m_Level != nullptr &&
           actor == static_cast<const BaseActor*>(m_Level->GetPlayer());
}

bool BaseDoor::IsPlayerNear() const
{
    if (m_Level == nullptr)
        return false;
    BaseActor* players[Level::MAX_PLAYERS + 1];
    const int32_t n = PlayerCharacters(*m_Level, players, Level::MAX_PLAYERS + 1);
    for (int32_t i = 0; i < n; ++i)
        if ((players[i]->m_Node->GetWorldPosition() - m_DoorNode.GetWorldPosition()).GetSquaredLength() <
            900.0f)
            return true;
    return false;
}

void BaseDoor::SetNotifyScript(bool notify, bool atStart)
{
    if (notify)
    {
        m_Flags |= F_NOTIFY;
        SetFlag(F_NOTIFYATSTART, atStart);
    }
    else
        m_Flags &= ~(F_NOTIFY | F_NOTIFYATSTART);
}

void BaseDoor::EnableCollision(bool on)
{
    SetFlag(F_NOCOLLISION, !on);
}

void BaseDoor::Enable(bool on)
{
    SetFlag(F_DISABLED, !on);
}

void BaseDoor::Lock(bool persist)
{
    if ((m_Flags & F_LOCKED) != 0)
        return;
    m_Flags |= F_LOCKED;
    if (persist)
        m_Flags |= F_SAVE;
}

void BaseDoor::Unlock(bool persist)
{
    if ((m_Flags & F_LOCKED) == 0)
        return;
    m_Flags &= ~F_LOCKED;
    if (persist)
        m_Flags |= F_SAVE;
}

BaseCombatWeapon* BaseDoor::SetDoorTrap(BaseCombatWeapon* trap)
{
    BaseCombatWeapon* previous = m_Trap;
    if (previous != nullptr && trap != nullptr && previous != trap)
        LogWarning("WARNING: A door trap is replaced by another (m_DoorTrap==NULL||m_DoorTrap==entity||entity==NULL)");
    m_Trap = trap;
    m_TrapPosition = m_Center;
    return previous != nullptr ? previous : trap;
}

void BaseDoor::JoinUpdate()
{
    if ((m_Flags & F_UPDATE) != 0 || m_Level == nullptr)
        return;
    if (m_Level->AddUpdateObject(this))
        m_Flags |= F_UPDATE;
}

void BaseDoor::LeaveUpdate()
{
    if ((m_Flags & F_UPDATE) == 0)
        return;
    if (m_Level != nullptr)
        m_Level->RemoveUpdateObject(this);
    m_Flags &= ~F_UPDATE;
}

void BaseDoor::SetPortalOpen(bool open)
{
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    if (world == nullptr || m_Portal == 0 || world->IsPortalOpen(m_Portal) == open)
        return;
    world->SetPortalOpen(m_Portal, open);
    if (g_sgSoundMgr != nullptr)
        g_sgSoundMgr->ResetListenerArea();
}

void BaseDoor::SetLeavesCollision(bool on)
{
    // The leaves' collision shapes are what characters walk into; only the terrain world has them
    // (another world keeps its collision).
    auto* world = m_Level != nullptr ? dynamic_cast<TerrainWorld*>(m_Level->GetWorld()) : nullptr;
    if (world == nullptr)
        return;
    if (m_ObjectId != 0)
        world->EnableObjectCollision(m_ObjectId, on);
    if (m_ObjectId2 != 0)
        world->EnableObjectCollision(m_ObjectId2, on);
}

void BaseDoor::StartSound(int32_t sound)
{
    m_SoundHandle = -1;
    if (sound == -1 || g_sgSoundMgr == nullptr || m_Level == nullptr)
        return;
    Vector3 camera;
    const CameraObject* active = m_Level->GetActiveCamera();
    if (active == nullptr || !active->GetPosition(camera))
        return;
    if ((camera - m_Center).GetSquaredLength() >= kSoundRange * kSoundRange)
        return;
    const SoundEffectHandle handle = g_sgSoundMgr->PlayEffect(SoundEffectId(sound), &m_Center);
    if (handle == SOUND_EFFECT_NONE)
        return;
    m_SoundHandle = int32_t(handle);
    m_SoundPaused = false;
    m_SoundPauseTime = 0.1f;
    g_sgSoundMgr->SetEffectOwner(handle, reinterpret_cast<uintptr_t>(this));
}

bool BaseDoor::Open(BaseActor* actor)
{
    // Only a closed door opens, or a closing one past 30 % of its time unless scripts alone may.
    if (m_State != STATE_CLOSED &&
        !(m_State == STATE_CLOSING && (m_Flags & F_SCRIPTONLY) == 0 && m_Time >= 0.3f * m_OpenTime))
        return false;
    if ((m_Flags & F_EXTRA) != 0 || m_Level == nullptr || m_ObjectId == 0 || (m_Flags & F_CLOSETIME) != 0)
        return false;
    // The opening angle: a closing door turns back from where it is; a swing opens away from the actor.
    m_CheckTime = 10.0f;
    if (m_State == STATE_CLOSING)
        m_Time = m_OpenTime - m_Time;
    else
    {
        m_Time = 0.0f;
        float a = 0.0f;
        if (m_Kind == KIND_SLIDE)
            a = m_MaxAngle * 2.0f / kSlideScale;
        else
        {
            a = m_MaxAngle;
            if (actor != nullptr && actor->m_Node != nullptr && (m_Flags & F_ONEWAY) == 0 &&
                PlaneDistance(actor->m_Node->GetWorldPosition()) < 0.0f)
                a = -a;
        }
        if ((m_Flags & F_POSITIVE) != 0)
        {
            m_Angle = a;
            m_Direction = 1.0f;
        }
        else
        {
            m_Angle = -a;
            m_Direction = -1.0f;
        }
    }
    // The leaves move with collision, the portal opens and the door joins the update.
    m_Flags |= F_RCOLLISION;
    m_State = STATE_OPENING;
    SetPortalOpen(true);
    JoinUpdate();
    m_StartDelay = 2;
    // An armed trap goes off.
    if (m_Trap != nullptr)
    {
        m_TrapPosition = m_Center;
        m_Level->ArmDoorTrap(this, 1.0f);
    }
    // The open sound.
    StartSound(m_OpenSound);
    // The player's noise for the AI; without an AI manager there is nobody to hear it.
    const bool byPlayer = IsLevelPlayer(actor);
    if (byPlayer && m_NoiseRadius > 0.0f && m_Level->GetAI() != nullptr)
        m_Level->GetAI()->AddSoundEvent(m_Center, m_NoiseRadius * 50.0f, 7);
    // Who opened it, and the script told at the start when it asks so.
    SetFlag(F_BYPLAYER, byPlayer);
    if ((m_Flags & F_NOTIFYATSTART) != 0)
        NotifyScript(0);
    return true;
}

bool BaseDoor::Close(BaseActor* actor)
{
    const bool byPlayer = IsLevelPlayer(actor);
    // A door settling open finishes first (the player's close needs the area free).
    if (m_State == STATE_SETTLING && m_NextState == STATE_OPEN)
    {
        if (byPlayer && !IsCloseAreaFree())
            return false;
        FinishSettling(true);
    }
    // Only an open door closes.
    if (m_State != STATE_OPEN)
        return false;
    if (byPlayer && !IsCloseAreaFree())
        return false;
    if (m_Level == nullptr || m_ObjectId == 0)
        return false;
    // The close runs from its start, with collision, in the update.
    m_Time = 0.0f;
    m_State = STATE_CLOSING;
    m_CheckTime = 10.0f;
    JoinUpdate();
    m_Flags &= ~F_CLOSETIME;
    m_Flags |= F_RCOLLISION;
    // The close sound, who closed it, and the script told at the start when it asks so.
    StartSound(m_CloseSound);
    SetFlag(F_BYPLAYER, byPlayer);
    if ((m_Flags & F_NOTIFYATSTART) != 0)
        NotifyScript(1);
    return true;
}

int32_t BaseDoor::CollectCharacters(const Box3& box, BaseActor** out, int32_t capacity, bool playersOnly) const
{
    if (m_Level == nullptr)
        return 0;
    int32_t n = 0;
    if (playersOnly)
    {
        BaseActor* players[Level::MAX_PLAYERS + 1];
        const int32_t count = PlayerCharacters(*m_Level, players, Level::MAX_PLAYERS + 1);
        for (int32_t i = 0; i < count && n < capacity; ++i)
            if (Overlap(players[i]->m_Node->m_WorldBox, box))
                out[n++] = players[i];
        return n;
    }
    IWorld* world = m_Level->GetWorld();
    ITraceCollision* trace = world != nullptr ? world->GetTraceContext(0) : nullptr;
    if (trace == nullptr)
        return 0;
    QTreeData* found[kMaxCandidates] = {};
    const int32_t count = trace->CollectNodes(box, found, capacity < kMaxCandidates ? capacity : kMaxCandidates,
                                              int32_t(kCharacterMask), 0, nullptr);
    for (int32_t i = 0; i < count && i < kMaxCandidates && n < capacity; ++i)
    {
        BaseActor* actor = found[i] != nullptr ? m_Level->FindActor(found[i]->m_Owner) : nullptr;
        if (actor != nullptr && actor->m_Node != nullptr)
            out[n++] = actor;
    }
    return n;
}

bool BaseDoor::IsPathBlocked(float fraction, bool playersOnly) const
{
    Box3 query{m_Center - Vector3(20.0f, 20.0f, 20.0f), m_Center + Vector3(20.0f, 20.0f, 20.0f)};
    Box3 leaf0;
    LeafWorldBox(0, leaf0);
    query.min.y = leaf0.min.y;
    query.max.y = leaf0.max.y;
    BaseActor* candidates[kMaxCandidates];
    const int32_t n = CollectCharacters(query, candidates, kMaxCandidates, playersOnly);
    if (n == 0)
        return false;
    Matrix4 pose[2];
    GetLeafPose(m_Angle * fraction, pose[0], pose[1]);
    // Each leaf is tested as twice its size, around the leaf's own centre.
    const int32_t leaves = m_ObjectId2 != 0 ? 2 : 1;
    LeafGeometry geometry[2];
    for (int32_t leaf = 0; leaf < leaves; ++leaf)
        MakeLeafGeometry(pose[leaf], leaf == 0 ? m_LocalBox : m_LocalBox2, 2.0f, geometry[leaf]);
    for (int32_t i = 0; i < n; ++i)
        if (TouchesLeaves(*candidates[i], geometry, leaves, CapsuleFit::Path))
            return true;
    return false;
}

bool BaseDoor::IsCloseAreaFree() const
{
    Box3 query{m_Center - Vector3(20.0f, 20.0f, 20.0f), m_Center + Vector3(20.0f, 20.0f, 20.0f)};
    Box3 leaf0;
    LeafWorldBox(0, leaf0);
    query.min.y = leaf0.min.y;
    query.max.y = leaf0.max.y;
    BaseActor* candidates[kMaxCandidates];
    const int32_t n = CollectCharacters(query, candidates, kMaxCandidates, false);
    Matrix4 pose[2];
    GetLeafPose(0.0f, pose[0], pose[1]);
    const int32_t leaves = m_ObjectId2 != 0 ? 2 : 1;
    LeafGeometry geometry[2];
    for (int32_t leaf = 0; leaf < leaves; ++leaf)
        MakeLeafGeometry(pose[leaf], leaf == 0 ? m_LocalBox : m_LocalBox2, 1.5f, geometry[leaf]);
    for (int32_t i = 0; i < n; ++i)
    {
        const BaseActor* actor = candidates[i];
        if (IsLevelPlayer(actor) || (actor->m_Flags & BaseActor::F_DISABLED) != 0)
            continue;
        if (TouchesLeaves(*actor, geometry, leaves, CapsuleFit::Close))
            return false;
    }
    return true;
}

float BaseDoor::MoveStep(float dt, bool opening, bool playersOnly)
{
    const float t = std::fmin(m_Time + dt, m_OpenTime);
    const float f = GetOpenFraction(t, opening);
    const bool owned = g_sgSoundMgr != nullptr && m_SoundHandle != -1 &&
                       g_sgSoundMgr->IsEffectOwnedBy(SoundEffectHandle(m_SoundHandle), reinterpret_cast<uintptr_t>(this));
    if (IsPathBlocked(f, playersOnly))
    {
        if (m_SoundHandle != -1 && !m_SoundPaused)
        {
            m_SoundPauseTime -= dt;
            if (m_SoundPauseTime < 0.0f)
            {
                if (owned)
                    g_sgSoundMgr->PauseEffect(SoundEffectHandle(m_SoundHandle));
                m_SoundPaused = true;
                m_SoundPauseTime = 0.1f;
            }
        }
        return m_Time;
    }
    if (m_SoundPaused)
    {
        if (owned)
            g_sgSoundMgr->ResumeEffect(SoundEffectHandle(m_SoundHandle));
        m_SoundPaused = false;
    }
    return t;
}

bool BaseDoor::CharacterInLeafBoxes(float grow) const
{
    for (int32_t leaf = 0; leaf < (m_ObjectId2 != 0 ? 2 : 1); ++leaf)
    {
        Box3 b;
        LeafWorldBox(leaf, b);
        b.min.x -= grow;
        b.min.z -= grow;
        b.max.x += grow;
        b.max.z += grow;
        BaseActor* found[1];
        if (CollectCharacters(b, found, 1, false) > 0)
            return true;
    }
    return false;
}

void BaseDoor::CheckAutoClose(float dt)
{
    m_Time += dt;
    m_CheckTime += dt;
    if (!(m_CheckTime > kAutoCloseCheck))
        return;
    m_CheckTime = 0.0f;
    const Vector3 n = m_PlaneNormal;
    const Vector3 m(-n.z, 0.0f, n.x);
    const float w = m_ObjectId2 != 0 ? 20.0f : 10.0f;
    const Vector3 a = m_Center - (n * kAutoCloseHalfDepth + m * w);
    const Vector3 b = m_Center + (n * kAutoCloseHalfDepth + m * w);
    Box3 leaf0;
    LeafWorldBox(0, leaf0);
    const Box3 box{Vector3(std::fmin(a.x, b.x), leaf0.min.y, std::fmin(a.z, b.z)),
                   Vector3(std::fmax(a.x, b.x), leaf0.max.y, std::fmax(a.z, b.z))};
    BaseActor* found[1];
    if (CollectCharacters(box, found, 1, false) > 0)
        m_Time = 0.0f;
    else if (m_Time > kAutoCloseDelay)
        Close(nullptr);
}

void BaseDoor::OnOpened()
{
    m_Time = m_OpenTime;
    m_State = STATE_SETTLING;
    m_NextState = STATE_OPEN;
    if ((m_Flags & F_NOTIFYPENDING) != 0)
    {
        if ((m_Flags & F_NOTIFY) != 0 && (m_Flags & F_NOTIFYATSTART) == 0)
            NotifyScript(0);
        m_Flags &= ~F_NOTIFYPENDING;
    }
    m_Flags &= ~F_BYPLAYER;
    if ((m_Flags & F_AUTOCLOSE) != 0)
        m_Flags |= F_CLOSETIME;
    for (int32_t leaf = 0; leaf < (m_ObjectId2 != 0 ? 2 : 1); ++leaf)
    {
        Box3 b;
        LeafWorldBox(leaf, b);
        // The x axis carries the leaf's scale: the shift is the world half width.
        const Vector3 axis = m_LeafMatrix[leaf].GetRow(0);
        const float h = (leaf == 0 ? m_Hinge : m_Hinge2).GetLength();
        m_LeafCenter[leaf] = (b.min + b.max) * 0.5f + axis * (h * m_Direction);
    }
}

void BaseDoor::OnClosed()
{
    m_Flags &= ~F_BYPLAYER;
    m_Time = m_OpenTime;
    m_State = STATE_SETTLING;
    m_NextState = STATE_CLOSED;
    if ((m_Flags & F_NOTIFYPENDING) != 0)
    {
        if ((m_Flags & F_NOTIFY) != 0 && (m_Flags & F_NOTIFYATSTART) == 0)
            NotifyScript(1);
        m_Flags &= ~F_NOTIFYPENDING;
    }
    for (int32_t leaf = 0; leaf < (m_ObjectId2 != 0 ? 2 : 1); ++leaf)
    {
        Box3 b;
        LeafWorldBox(leaf, b);
        m_LeafCenter[leaf] = (b.min + b.max) * 0.5f;
    }
    if ((m_Flags & F_RCOLLISION) != 0 && (m_Flags & F_NOCOLLISION) != 0)
    {
        if (CharacterInLeafBoxes(3.0f))
            SetLeavesCollision(false);
        else
            SetPortalOpen(false);
    }
    m_Flags &= ~F_RCOLLISION;
}

bool BaseDoor::FinishSettling(bool force)
{
    if (!force && CharacterInLeafBoxes(3.0f) && !(m_NextState == STATE_CLOSED && (m_Flags & F_NOCOLLISION) == 0))
        return false;
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    if (m_NextState == STATE_CLOSED)
    {
        SetPortalOpen(false);
        if (world != nullptr)
        {
            if (m_ObjectId != 0)
                world->SetObjectOption(m_ObjectId, 5, 0);
            if (m_ObjectId2 != 0)
                world->SetObjectOption(m_ObjectId2, 5, 0);
        }
    }
    m_State = m_NextState;
    m_NextState = -1;
    SetLeavesCollision(true);
    if ((m_Flags & F_CLOSETIME) != 0)
    {
        m_Time = 0.0f;
        m_CheckTime = 10.0f;
    }
    else
        LeaveUpdate();
    return true;
}

void BaseDoor::ApplyPose(float fraction, float dt, bool arrived)
{
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    Box3 box;
    GetBox(box);
    if (world != nullptr)
        world->QueryBox(box, kPhysicsBoxValue, WakeTemplateMask(*world));
    Matrix4 before[2] = {m_LeafMatrix[0], m_LeafMatrix[1]};
    GetLeafPose(m_Angle * fraction, m_LeafMatrix[0], m_LeafMatrix[1]);
    m_DoorNode.m_LocalMatrix = m_LeafMatrix[0];
    if (world == nullptr)
        return;
    // The frame that ends the movement leaves the leaves at rest: no velocity is left behind on a
    // leaf that no longer moves.
    const bool moving = (m_State == STATE_OPENING || m_State == STATE_CLOSING) && !arrived && dt > 1e-6f;
    for (int32_t leaf = 0; leaf < 2; ++leaf)
    {
        const WorldObject object = leaf == 0 ? m_ObjectId : m_ObjectId2;
        if (object == 0)
            continue;
        world->SetObjectMatrix(object, m_LeafMatrix[leaf]);
        if (moving)
        {
            world->SetObjectVelocity(object,
                                     (m_LeafMatrix[leaf].GetTranslation() - before[leaf].GetTranslation()) / dt);
            world->SetObjectExtraVelocity(object, AngularVelocity(before[leaf], m_LeafMatrix[leaf], dt));
        }
        else
        {
            world->SetObjectVelocity(object, Vector3(0.0f, 0.0f, 0.0f));
            world->SetObjectExtraVelocity(object, Vector3(0.0f, 0.0f, 0.0f));
        }
    }
}

void BaseDoor::Update(float dt)
{
    // The first frames after the start only wait.
    if (m_StartDelay > 0)
    {
        --m_StartDelay;
        return;
    }
    switch (m_State)
    {
    case STATE_OPEN:
        // An open door with a close time closes by itself when it may.
        if ((m_Flags & F_CLOSETIME) != 0)
            CheckAutoClose(dt);
        return;
    case STATE_OPENING:
    {
        // Opening: the player's one-way door pushes its way, any other runs on time; the leaves'
        // collision goes near the end.
        if ((m_Flags & F_BYPLAYER) != 0 && (m_Flags & F_ONEWAY) != 0 && (m_Flags & F_NOCOLLISION) == 0)
            m_Time = MoveStep(dt, true, true);
        else
            m_Time += dt;
        if ((m_Flags & F_RCOLLISION) != 0 && m_Time > 0.95f * m_OpenTime)
        {
            SetLeavesCollision(false);
            m_Flags &= ~F_RCOLLISION;
        }
        const bool done = m_Time >= m_OpenTime;
        const float f = GetOpenFraction(std::fmin(m_Time, m_OpenTime), true);
        ApplyPose(f, dt, done);
        if (done)
        {
            m_Flags &= ~F_RCOLLISION;
            OnOpened();
        }
        return;
    }
    case STATE_CLOSING:
    {
        // Closing: runs on time unless a character may be in the way.
        if ((m_Flags & F_NOCOLLISION) != 0 || ((m_Flags & F_BYPLAYER) == 0 && !IsPlayerNear()))
            m_Time += dt;
        else
            m_Time = MoveStep(dt, false, m_Kind == KIND_SWING);
        const bool done = m_Time >= m_OpenTime;
        const float f = GetOpenFraction(std::fmin(m_Time, m_OpenTime), false);
        ApplyPose(f, dt, done);
        if (done)
            OnClosed();
        return;
    }
    case STATE_SETTLING:
        // Settling: the leaves come to rest.
        FinishSettling(false);
        return;
    default:
        LogWarning("WARNING: A door in the update list is closed (0)");
        LeaveUpdate();
        return;
    }
}

} // namespace Vesk::kavrel
