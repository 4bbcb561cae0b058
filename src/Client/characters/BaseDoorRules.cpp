// Doors: who may open, close, pick or look through them, their script callbacks and their saved
// state.
#include <cmath>
#include <cstring>

#include "Client/characters/BaseActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/Level.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel
{

namespace
{

constexpr float kMaxHeightDifference = 20.0f;
constexpr float kDoorwayDistance = 1.5f;

float HorizontalDistance(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

void FourCC(uint32_t id, char out[5])
{
    out[0] = char(id >> 24);
    out[1] = char(id >> 16);
    out[2] = char(id >> 8);
    out[3] = char(id);
    out[4] = 0;
}

bool WriteVector(ISave* save, const Vector3& v)
{
    return save->WriteFloat(v.x) && save->WriteFloat(v.y) && save->WriteFloat(v.z);
}

bool WriteMatrix(ISave* save, const Matrix4& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!save->WriteFloat(m.m[r][c]))
                return false;
    return true;
}

bool ReadVector(ILoad* load, Vector3& v)
{
    return load->ReadFloat(v.x) && load->ReadFloat(v.y) && load->ReadFloat(v.z);
}

bool ReadMatrix(ILoad* load, Matrix4& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!load->ReadFloat(m.m[r][c]))
                return false;
    return true;
}

bool Finite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

float BaseDoor::Facing(const BaseActor* actor) const
{
    return m_PlaneNormal.Dot(actor->m_Node->GetWorldMatrix().GetRow(2));
}

float BaseDoor::HeightDifference(const BaseActor* actor) const
{
    return std::fabs(m_Center.y - actor->m_Node->GetWorldPosition().y);
}

bool BaseDoor::GrownBoxOverlapsLeaf(const BaseActor* actor) const
{
    Box3 box = actor->m_Node->m_WorldBox;
    box.min.x -= 2.0f;
    box.min.z -= 2.0f;
    box.max.x += 2.0f;
    box.max.z += 2.0f;
    return OverlapsLeaves(box);
}

bool BaseDoor::FrontCheck(const BaseActor* actor) const
{
    if ((m_Flags & F_FRONTCHECK) == 0)
        return true;
    // The actor's position on the closed first leaf's local x axis.
    Matrix4 inverse;
    Matrix4 rest, unused;
    GetLeafPose(0.0f, rest, unused);
    rest.GetInverse(inverse);
    const float x = inverse.TransformPoint(actor->m_Node->GetWorldPosition()).x;
    return x >= m_LocalBox.min.x - 2.0f && x <= m_LocalBox.max.x + 2.0f;
}

bool BaseDoor::CanOpen(const BaseActor* actor) const
{
    if (m_State != STATE_CLOSED && !(m_State == STATE_CLOSING && m_Time >= 0.3f * m_OpenTime))
        return false;
    if ((m_Flags & (F_EXTRA | F_DISABLED)) != 0 || m_UnlockKey == kDeadlock)
        return false;
    if (actor == nullptr)
        return true;
    if ((m_Flags & F_SCRIPTONLY) != 0 || actor->m_Node == nullptr)
        return false;
    if (!GrownBoxOverlapsLeaf(actor))
        return false;
    const float c = Facing(actor);
    if (m_State == STATE_CLOSING)
    {
        if (m_Angle * m_Direction > 0.0f ? c < 0.2f : c > -0.2f)
            return false;
    }
    else if (PlaneDistance(actor->m_Node->GetWorldPosition()) < 0.0f ? c > -0.65f : c < 0.65f)
        return false;
    if (HeightDifference(actor) > kMaxHeightDifference)
        return false;
    return FrontCheck(actor);
}

bool BaseDoor::CanClose(const BaseActor* actor) const
{
    if (m_State != STATE_OPEN || (m_Flags & F_DISABLED) != 0)
        return false;
    if (actor == nullptr)
        return true;
    if ((m_Flags & F_SCRIPTONLY) != 0 || actor->m_Node == nullptr)
        return false;
    const Vector3 p = actor->m_Node->GetWorldPosition();
    if (HeightDifference(actor) > kMaxHeightDifference)
        return false;
    // Somebody standing in the doorway cannot shut the door on himself.
    if (std::fabs(PlaneDistance(p)) < kDoorwayDistance)
        return false;
    if (m_Kind == KIND_SWING)
    {
        if (GrownBoxOverlapsLeaf(actor))
            return true;
        const bool sameSide = (PlaneDistance(p) < 0.0f) == (PlaneDistance(m_LeafCenter[0]) < 0.0f);
        return HorizontalDistance(p, m_Center) < (sameSide ? 7.5f : 8.5f);
    }
    if (!GrownBoxOverlapsLeaf(actor))
        return false;
    const float c = Facing(actor);
    if (PlaneDistance(p) < 0.0f ? c > -0.35f : c < 0.35f)
        return false;
    return FrontCheck(actor);
}

bool BaseDoor::CanPickLock(const BaseActor* actor) const
{
    if (m_State != STATE_CLOSED || (m_Flags & F_LOCKED) == 0 || m_LockPickLevel == 0 || m_UnlockKey == kDeadlock ||
        (m_Flags & F_DISABLED) != 0)
        return false;
    if (actor == nullptr || actor->m_Node == nullptr)
        return false;
    if ((actor->m_Flags & (BaseActor::F_DOWN | BaseActor::F_JUMP)) != 0)
        return false;
    const Vector3 p = actor->m_Node->GetWorldPosition();
    if (HorizontalDistance(p, m_Center) > 8.0f)
        return false;
    const float c = Facing(actor);
    if (PlaneDistance(p) < 0.0f ? c > -0.65f : c < 0.65f)
        return false;
    if (HeightDifference(actor) > kMaxHeightDifference)
        return false;
    // The level script has the last word on every lock; without its "OnCheckDoorPickLock" no
    // lock is offered.
    return CheckPickLockScript(actor);
}

bool BaseDoor::CanLookThrough(const BaseActor* actor) const
{
    // A disabled door can still be looked through.
    if (m_State != STATE_CLOSED || (m_Flags & F_SEETHROUGH) == 0 || m_UnlockKey == kDeadlock)
        return false;
    if (actor == nullptr || actor->m_Node == nullptr)
        return false;
    const Vector3 p = actor->m_Node->GetWorldPosition();
    if (HorizontalDistance(p, m_Center) > 8.0f)
        return false;
    const float c = Facing(actor);
    if (PlaneDistance(p) < 0.0f ? c > -0.6f : c < 0.6f)
        return false;
    return HeightDifference(actor) <= kMaxHeightDifference;
}

bool BaseDoor::CheckPickLockScript(const BaseActor* actor) const
{
    if (g_ScriptMgr == nullptr || actor == nullptr)
        return false;
    char actorId[5], doorId[5];
    FourCC(actor->m_UniqueID, actorId);
    FourCC(m_UniqueID, doorId);
    const ScriptValue args[3] = {ScriptValue::String(actorId), ScriptValue::String(doorId),
                                 ScriptValue::UserData(const_cast<BaseDoor*>(this))};
    ScriptValue result = ScriptValue::Bool(false);
    result.type = SVT_BOOL;
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable("Level");
    // A missing or failing function leaves the result false: a refusal.
    if (g_ScriptMgr->HasFunction("OnCheckDoorPickLock"))
        g_ScriptMgr->CallFunction("OnCheckDoorPickLock", args, 3, &result, 1);
    g_ScriptMgr->SetCurrentTable(nullptr);
    return result.raw != 0;
}

void BaseDoor::GetLockPosition(Vector3& point, Vector3& direction) const
{
    // The lock sits at the first leaf's edge: the leaf's x axis carries its scale, so half its
    // object-space width along that axis reaches the edge of a scaled leaf too. The direction is
    // handed out of unit length: lock picking steps along it in world units.
    Vector3 axis = m_LeafMatrix[0].GetRow(0);
    if ((m_Flags & F_POSITIVE) == 0)
        axis = -axis;
    point = m_Center + axis * m_Hinge.GetLength();
    direction = axis.GetNormalized();
}

bool BaseDoor::NeedsSave() const
{
    if (m_State != STATE_CLOSED || m_Trap != nullptr ||
        (m_Flags & (F_REFERENCED | F_SAVE | F_UPDATE | F_RCOLLISION | F_CLOSETIME | F_EXTRA)) != 0)
        return true;
    return (m_Flags & F_LOOKING) != 0;
}

void BaseDoor::NotifyScript(int32_t code) const
{
    // Codes 0 and 2 are an opening, 1 and 3 a closing; any other is a caller's fault, reported
    // and left without a call (the script would be told of a movement that did not happen).
    if (code < 0 || code > 3)
    {
        LogWarning("WARNING: Door notification %d is unknown (0)", int(code));
        return;
    }
    if (g_ScriptMgr == nullptr)
        return;
    char id[5];
    FourCC(m_UniqueID, id);
    const ScriptValue argument = ScriptValue::String(id);
    const char* function = code == 0 || code == 2 ? "OnOpenDoor" : "OnCloseDoor";
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable("Level");
    if (g_ScriptMgr->HasFunction(function))
        g_ScriptMgr->CallFunction(function, &argument, 1, nullptr, 0);
    g_ScriptMgr->SetCurrentTable(nullptr);
}

bool BaseDoor::SaveState(ISave* save)
{
    if (!BaseEntity::SaveState(save))
        return false;
    bool ok = save->WriteDword(kStateVersion) && save->WriteDword(m_Flags) && save->WriteDword(uint32_t(m_State)) &&
              save->WriteDword(uint32_t(m_NextState)) && save->WriteFloat(m_Time) && save->WriteFloat(m_Angle) &&
              save->WriteFloat(m_Direction) && save->WriteWord(m_LockPickLevel) && save->WriteWord(m_LockPickOption) &&
              WriteVector(save, m_LeafCenter[0]) && WriteVector(save, m_LeafCenter[1]) && WriteVector(save, m_Center) &&
              WriteVector(save, m_Position2) && save->WriteDword(SaveIdOf(save, m_Trap)) &&
              save->WriteBool((m_Flags & F_MOVED) != 0);
    if (ok && (m_Flags & F_MOVED) != 0)
    {
        ok = WriteVector(save, m_DoorNode.m_Position) && WriteMatrix(save, m_DoorNode.m_LocalMatrix) &&
             WriteVector(save, m_Position2) && WriteVector(save, m_Center) && WriteVector(save, m_LeafCenter[0]) &&
             WriteVector(save, m_LeafCenter[1]) && WriteMatrix(save, m_LeafMatrix[0]);
        if (ok && m_ObjectId2 != 0)
            ok = WriteMatrix(save, m_LeafMatrix[1]);
    }
    return ok;
}

bool BaseDoor::LoadState(ILoad* load)
{
    uint32_t classWord = 0;
    if (!load->ReadDword(classWord) || !BaseEntity::LoadState(load))
        return false;
    uint32_t version = 0, flags = 0, state = 0, next = 0, trap = 0;
    if (!load->ReadDword(version) || version != kStateVersion)
    {
        LogWarning("WARNING: Invalid door state version 0x%X", version);
        return false;
    }
    float time = 0.0f, angle = 0.0f, direction = 0.0f;
    uint16_t pickLevel = 0, pickOption = 0;
    Vector3 centers[2], center, position2;
    bool moved = false;
    if (!load->ReadDword(flags) || !load->ReadDword(state) || !load->ReadDword(next) || !load->ReadFloat(time) ||
        !load->ReadFloat(angle) || !load->ReadFloat(direction) || !load->ReadShort(reinterpret_cast<int16_t&>(pickLevel)) ||
        !load->ReadShort(reinterpret_cast<int16_t&>(pickOption)) || !ReadVector(load, centers[0]) ||
        !ReadVector(load, centers[1]) || !ReadVector(load, center) || !ReadVector(load, position2) ||
        !load->ReadDword(trap) || !load->ReadBool(moved))
        return false;
    // A state outside the five, or a time that is no number, is a broken file.
    if (state > STATE_SETTLING || (state == STATE_SETTLING ? next > 1 : int32_t(next) != -1) || !std::isfinite(time) ||
        !std::isfinite(angle) || !(direction == 1.0f || direction == -1.0f))
    {
        LogWarning("WARNING: Broken door state");
        return false;
    }
    Vector3 nodePosition, movedPosition2, movedCenter, movedLeafCenters[2];
    Matrix4 nodeMatrix, leaf0, leaf1 = m_LeafMatrix[1];
    if (moved)
    {
        if (!ReadVector(load, nodePosition) || !ReadMatrix(load, nodeMatrix) || !ReadVector(load, movedPosition2) ||
            !ReadVector(load, movedCenter) || !ReadVector(load, movedLeafCenters[0]) ||
            !ReadVector(load, movedLeafCenters[1]) || !ReadMatrix(load, leaf0))
            return false;
        if (m_ObjectId2 != 0 && !ReadMatrix(load, leaf1))
            return false;
        if (!Finite(nodePosition) || !Finite(movedCenter))
        {
            LogWarning("WARNING: Broken door state");
            return false;
        }
    }
    constexpr uint32_t kRestoredWhenSet = F_EXTRA | F_RCOLLISION | F_CLOSETIME | F_SAVE | F_UPDATE | F_NOTIFYPENDING |
                                          F_BYPLAYER | F_LOOKING | F_DISABLED | F_NOTIFYPICKLOCK | F_NOTIFYLOOK;
    constexpr uint32_t kRestoredAsSaved = F_LOCKED | F_NOTIFY | F_NOTIFYATSTART;
    m_Flags |= flags & kRestoredWhenSet;
    m_Flags = (m_Flags & ~kRestoredAsSaved) | (flags & kRestoredAsSaved);
    m_State = int32_t(state);
    m_NextState = int32_t(next);
    m_Time = time;
    m_Angle = angle;
    m_Direction = direction;
    m_LockPickLevel = pickLevel;
    m_LockPickOption = pickOption;
    m_LeafCenter[0] = centers[0];
    m_LeafCenter[1] = centers[1];
    m_Center = center;
    m_Position2 = position2;
    // The trap is found in RestorePointers, once every object of the save is registered.
    m_LoadedTrapId = trap;
    if (trap == 0)
        m_Trap = nullptr;
    // A door saved while it moved is named again by the level's update list, which the level reads
    // after its doors: it must be found under its id as well as a door another object named.
    if ((flags & (F_REFERENCED | F_UPDATE)) != 0)
        RegisterLoadPointer();
    m_Flags |= F_LOADSTATE;
    if (moved)
    {
        m_Flags |= F_MOVED;
        m_DoorNode.m_Position = nodePosition;
        m_DoorNode.m_LocalMatrix = nodeMatrix;
        m_Position2 = movedPosition2;
        m_Center = movedCenter;
        m_LeafCenter[0] = movedLeafCenters[0];
        m_LeafCenter[1] = movedLeafCenters[1];
        m_LeafMatrix[0] = leaf0;
        m_LeafMatrix[1] = leaf1;
    }
    uint32_t error = 0;
    return !load->GetError(&error) || error == 0;
}

void BaseDoor::RestorePointers()
{
    // Only a door that loaded its state has pointers to restore; the report does not stop the
    // rest, which holds for any door.
    if ((m_Flags & F_LOADSTATE) == 0)
        LogWarning("WARNING: Door pointers restored without a loaded state ((m_Flags & F_LOADSTATE ) != 0)");
    if (m_LoadedTrapId != 0)
    {
        // The table holds objects and listener parts alike: only a weapon of the level is taken.
        const void* registered = ILoad::GetRegisteredPointer(m_LoadedTrapId);
        BaseCombatWeapon* weapon = nullptr;
        if (m_Level != nullptr && registered != nullptr)
            for (ListStruct* l = m_Level->m_WeaponItems.BeginIt; l != nullptr && weapon == nullptr; l = l->NextIt)
                if (static_cast<const void*>(static_cast<ObjectClass*>(l)) == registered)
                    weapon = dynamic_cast<BaseCombatWeapon*>(static_cast<ObjectClass*>(l));
        if (weapon != nullptr)
            m_Trap = weapon;
        else
        {
            LogWarning("WARNING: Failed to restore door trap pointer..");
            m_Trap = nullptr;
        }
        m_LoadedTrapId = 0;
    }
    if (m_State != STATE_CLOSED)
        SetPortalOpen(true);
    m_Flags &= ~F_LOADSTATE;
}

} // namespace Vesk::kavrel
