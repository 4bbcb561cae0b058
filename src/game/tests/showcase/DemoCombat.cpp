#include "game/tests/showcase/DemoCombat.h"

#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/hud/Hud.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "UI/ConVar.h"
#include "World/IWorld.h"
#include "game/tests/showcase/DemoGlassPane.h"
#include "game/tests/showcase/DemoGuardWalk.h"
#include "game/tests/showcase/DemoKnockOut.h"
#include "game/DemoScale.h"

#include <algorithm>

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t kKnifeId = 0x4B4E4631; // 'KNF1', on the hall's table
// Where the hall's crate (the body hiding place) the knife is thrown at stands when the world
// does not say.
const Vector3 kCrate{Vector3(4.0f, 0.75f, -7.0f) * kDemoScale};
// The knife's flight to the crate: a thrown weapon takes the given velocity as it is and falls
// under the world's gravity, so the throw is aimed above the crate to come down on it.
constexpr float kKnifeFlight = 0.4f;
constexpr float kFlightWatch = 1.0f;
constexpr float kGiveUp = 6.0f; // seconds a step may wait for the character

BaseCombatWeapon* FindWeapon(Level& level, uint32_t id)
{
    for (ListStruct* l = level.m_WeaponItems.BeginIt; l != nullptr; l = l->NextIt)
        if (auto* w = dynamic_cast<BaseCombatWeapon*>(static_cast<ObjectClass*>(l));
            w != nullptr && w->m_UniqueID == id)
            return w;
    return nullptr;
}

// The world object of the save id and its box, or false.
bool ObjectBox(Level& level, int32_t saveId, WorldObject& object, Box3& box)
{
    IWorld* world = level.GetWorld();
    object = world != nullptr ? world->FindBySaveID(saveId) : 0;
    if (object == 0 || object == VESK_INVALID || object == VESK_INVALID_PTR)
        return false;
    world->GetObjectBox(object, box, 1);
    return true;
}

Vector3 Centre(const Box3& b)
{
    return (b.min + b.max) * 0.5f;
}

// How far a point is outside a box (0 inside it).
float DistanceToBox(const Vector3& p, const Box3& b)
{
    const Vector3 q(std::clamp(p.x, b.min.x, b.max.x), std::clamp(p.y, b.min.y, b.max.y),
                    std::clamp(p.z, b.min.z, b.max.z));
    return (p - q).GetLength();
}

// The store's pane has gone from the world (a bullet broke it).
bool PaneGone(Level& level)
{
    WorldObject pane = 0;
    Box3 box{};
    return ObjectBox(level, int32_t(kDemoPaneSaveId), pane, box) &&
           level.GetWorld()->QueryObjectState(pane, 3, nullptr);
}

bool Settled(const BaseCombatActor& a)
{
    return !const_cast<BaseCombatActor&>(a).IsEventRunning() &&
           (a.m_CombatFlags & (COMBAT_RAISING | COMBAT_RELOADING)) == 0;
}

} // namespace

Vector3 DemoCombat::ThrowVelocity(const Matrix4& m, const Vector3& start, const Vector3& target, float g,
                                  float flightTime)
{
    if (!(flightTime > 0.0f))
        return Vector3(0.0f, 0.0f, 0.0f);
    // Under gravity g the body falls g t^2 / 2 in t: start that much higher.
    const Vector3 world = (target - start) * (1.0f / flightTime) - Vector3(0.0f, 0.5f * g * flightTime, 0.0f);
    auto along = [&](int r)
    {
        const Vector3 row = m.GetRow(r);
        const float l2 = row.x * row.x + row.y * row.y + row.z * row.z;
        return l2 > 0.0f ? (world.x * row.x + world.y * row.y + world.z * row.z) / l2 : 0.0f;
    };
    return Vector3(along(0), along(1), along(2));
}

void DemoCombat::Frame(Level* level, float dt)
{
    if (level == nullptr || dt <= 0.0f)
        return;
    GuardFrame(*level, dt);
    PlayerFrame(*level, dt);
}

void DemoCombat::GuardFrame(Level& level, float dt)
{
    auto* guard = dynamic_cast<BaseCombatActor*>(level.FindActorById(kDemoGuardId));
    if (guard == nullptr || m_GuardStep >= kGuardDone || guard->HasFlag(BaseActor::F_DOWN))
        return;
    m_GuardTime += dt;
    if (m_GuardTime > kGiveUp)
    {
        LogPrintf("Combat: the guard's step %d did not finish (%d shots; last fire answer %d, trigger %s, "
                  "weapon %s, event %s)",
                  m_GuardStep, m_Shots, int(m_LastFire), guard->m_FirePrimary ? "held" : "free",
                  guard->m_WeaponReady ? "ready" : "not ready", guard->IsEventRunning() ? "running" : "none");
        m_GuardStep = kGuardDone;
        return;
    }
    BaseCombatWeapon* pistol = guard->m_WeaponSlots[WEAPON_SLOT_PISTOL];
    // He stands while he shoots (his walk waits, see HoldsGuard).
    if (m_GuardStep >= 1)
        guard->m_NextMove = MOVE_IDLE;
    if (m_GuardStep > 3 || (m_GuardStep == 3 && m_Shots > 0))
        if (!m_PaneBroken && PaneGone(level))
        {
            m_PaneBroken = true;
            LogPrintf("Combat: the guard's shot %d breaks the pane", m_Shots);
        }
    switch (m_GuardStep)
    {
    case 0:
    {
        BaseCombatWeapon* rifle = guard->m_WeaponSlots[WEAPON_SLOT_SHOULDER];
        LogPrintf("Combat: the guard carries %s on his shoulder and %s in his holster",
                  rifle != nullptr && rifle->GetWeaponTemplate() != nullptr
                      ? rifle->GetWeaponTemplate()->GetName()
                      : "nothing",
                  pistol != nullptr && pistol->GetWeaponTemplate() != nullptr
                      ? pistol->GetWeaponTemplate()->GetName()
                      : "nothing");
        m_GuardStep = pistol != nullptr ? 1 : kGuardDone;
        m_GuardTime = 0.0f;
        break;
    }
    case 1:
        if (guard->RaiseWeaponSlot(WEAPON_SLOT_PISTOL))
        {
            LogPrintf("Combat: the guard draws his pistol (raise event %s)",
                      guard->IsEventRunning() ? "running" : "not needed");
            m_GuardStep = 2;
            m_GuardTime = 0.0f;
        }
        break;
    case 2:
        if (guard->m_CurrentWeapon == pistol && Settled(*guard) && guard->m_WeaponReady)
        {
            LogPrintf("Combat: the guard's pistol is ready, %d rounds in its clip, shown: %s",
                      pistol->GetCount(), (pistol->m_VmfNode.GetFlags() & INode::HIDDEN) != 0 ? "no" : "yes");
            m_GuardStep = 3;
            m_ClipStart = pistol->GetCount();
            m_GuardTime = 0.0f;
        }
        break;
    case 3:
    {
        // From the height of his hands through the store room's window pane (straight down the
        // room when the world has none).
        const Vector3 at = guard->GetModelNode().GetWorldPosition();
        guard->m_FireOrigin = at + Vector3(0.0f, 1.4f * kDemoScale, 0.0f);
        WorldObject pane = 0;
        Box3 box{};
        Vector3 aim = ObjectBox(level, int32_t(kDemoPaneSaveId), pane, box)
                          ? Centre(box) - guard->m_FireOrigin
                          : Vector3(0.0f, 0.0f, -1.0f);
        if (aim.GetLength() > 1e-6f)
            aim = aim * (1.0f / aim.GetLength());
        guard->m_FireDirection = aim;
        // A shot may leave the clip when the fire event reaches its mark, frames after the press:
        // the shots are what has gone from the clip. A pistol fires once a press, so the trigger
        // is let go once the fire event is over, before the next press.
        uint8_t fired = 0;
        if (!guard->m_WeaponReady && !guard->m_FirePrimary)
        {
            // Something lowered his pistol meanwhile: he readies it again first.
            if (!guard->IsEventRunning() && guard->SetWeaponReady(true) && ++m_Readied == 1)
                LogPrintf("Combat: the guard's pistol was lowered; he readies it again");
            break;
        }
        if (guard->m_FirePrimary)
        {
            if (!guard->IsEventRunning())
                guard->StopFiring();
        }
        else
            fired = guard->TryFireWeapon();
        m_LastFire = fired;
        while (m_Shots < kShots && m_Shots < m_ClipStart - pistol->GetCount())
        {
            ++m_Shots;
            LogPrintf("Combat: the guard fires shot %d at the window, %d rounds left", m_Shots,
                      m_ClipStart - m_Shots);
            m_GuardTime = 0.0f;
            if (!m_PaneBroken && PaneGone(level))
            {
                m_PaneBroken = true;
                LogPrintf("Combat: the guard's shot %d breaks the pane", m_Shots);
            }
        }
        if (fired == 1)
        {
            LogPrintf("Combat: the guard's pistol clicks empty");
            m_Shots = kShots;
        }
        if (m_Shots >= kShots)
        {
            m_GuardStep = 4;
        }
        break;
    }
    case 4:
        if (Settled(*guard) && guard->m_FirePrimary)
            guard->StopFiring();
        if (Settled(*guard) && !guard->m_FirePrimary && guard->ReloadWeapon(nullptr, 1, false))
        {
            LogPrintf("Combat: the guard reloads (%s), %d rounds in the clip",
                      (guard->m_CombatFlags & COMBAT_RELOADING) != 0 ? "reload event running" : "at once",
                      pistol->GetCount());
            m_GuardStep = 5;
            m_GuardTime = 0.0f;
        }
        break;
    case 5:
        if (Settled(*guard) && guard->HideWeapon())
        {
            LogPrintf("Combat: the guard holsters his pistol");
            m_GuardStep = 6;
            m_GuardTime = 0.0f;
        }
        break;
    case 6:
        if (Settled(*guard) && guard->m_HideWeaponNode == nullptr)
        {
            LogPrintf("Combat: the guard's hands are empty, his pistol %s in its holster",
                      (pistol->m_VmfNode.GetFlags() & INode::HIDDEN) != 0 ? "hidden" : "shown");
            m_GuardStep = kGuardDone;
        }
        break;
    default:
        break;
    }
}

void DemoCombat::PlayerFrame(Level& level, float dt)
{
    BaseCombatActor* player = level.GetPlayer();
    if (player == nullptr || m_PlayerStep >= kPlayerDone || player->HasFlag(BaseActor::F_DOWN))
        return;
    m_PlayerTime += dt;
    if (m_PlayerTime > kGiveUp)
    {
        LogPrintf("Combat: the player's step %d did not finish", m_PlayerStep);
        m_PlayerStep = kPlayerDone;
        return;
    }
    BaseCombatWeapon* knife = FindWeapon(level, kKnifeId);
    switch (m_PlayerStep)
    {
    case 0:
        if (knife == nullptr)
        {
            LogPrintf("Combat: no knife on the table");
            m_PlayerStep = kPlayerDone;
        }
        else if (knife->GetActorOwner() == player)
            m_PlayerStep = 2; // a saved game gave it back already in his hands or slot
        else if (player->PickUp(knife))
        {
            const float h =
                knife->m_VmfNode.GetWorldPosition().y - player->GetModelNode().GetWorldPosition().y;
            LogPrintf(
                "Combat: the player's figure picks the knife up from the table (%.2f above his feet, %s)",
                double(h), player->IsEventRunning() ? "animated" : "at once");
            m_PlayerStep = 1;
            m_PlayerTime = 0.0f;
        }
        break;
    case 1:
        if (knife != nullptr && knife->GetActorOwner() == player && !player->HasFlag(BaseActor::F_BUSY))
        {
            LogPrintf("Combat: the knife is in the player's slot %d",
                      player->m_WeaponSlots[WEAPON_SLOT_KNIFE] == knife ? WEAPON_SLOT_KNIFE : -1);
            m_PlayerStep = 2;
            m_PlayerTime = 0.0f;
        }
        break;
    case 2:
        if (player->m_CurrentWeapon == knife && Settled(*player))
        {
            m_PlayerStep = 3;
            m_PlayerTime = 0.0f;
        }
        else if (player->m_CurrentWeapon != knife && player->RaiseWeaponSlot(WEAPON_SLOT_KNIFE))
            LogPrintf("Combat: the player raises the knife");
        break;
    case 3:
    {
        // From the knife's place in his hand onto the top of the crate, the velocity turned into
        // the figure's own frame.
        WorldObject crate = 0;
        Box3 box{kCrate, kCrate};
        ObjectBox(level, DemoKnockOut::kCrateSaveId, crate, box);
        m_CrateBox = box;
        m_KnifeNearest = 1e30f;
        Vector3 target = Centre(box);
        target.y = box.max.y;
        Matrix4 hand = player->GetModelNode().GetWorldMatrix();
        const uint32_t tag = player->GetSlotTag(WEAPON_SLOT_KNIFE);
        if (tag != 255)
            player->GetTagMatrix(tag, hand);
        const Vector3 start = hand.GetTranslation();
        const Vector3 local = ThrowVelocity(player->GetModelNode().GetWorldMatrix(), start, target,
                                            ph_gravity.GetFloat(), kKnifeFlight);
        player->ThrowCurrentWeapon(&local);
        // The HUD's gadget bar may still select the knife's emptied slot when nothing else is
        // left to select: it selects nothing then.
        if (hud::GetSelectedGadgetSlot() >= 0 && hud::GetGadgetSlot(hud::GetSelectedGadgetSlot()) == nullptr)
            hud::SelectGadgetSlot(-1, false);
        LogPrintf("Combat: the player throws the knife from (%.2f, %.2f, %.2f) at the crate's top at (%.2f, "
                  "%.2f, %.2f); his hands are %s",
                  double(start.x), double(start.y), double(start.z), double(target.x), double(target.y),
                  double(target.z), player->m_CurrentWeapon == nullptr ? "empty" : "not empty");
        m_PlayerStep = 4;
        m_PlayerTime = 0.0f;
        break;
    }
    case 4:
        // Where it strikes is the throw's; where it rests after a bounce is the physics'.
        if (knife != nullptr)
            m_KnifeNearest =
                std::min(m_KnifeNearest, DistanceToBox(knife->m_VmfNode.GetWorldPosition(), m_CrateBox));
        if (knife != nullptr && m_PlayerTime >= kFlightWatch)
        {
            const Vector3 at = knife->m_VmfNode.GetWorldPosition();
            const float off = DistanceToBox(at, m_CrateBox);
            LogPrintf(
                "Combat: the knife is at (%.2f, %.2f, %.2f), %.2f from the crate (%s), %s; it %s the crate",
                double(at.x), double(at.y), double(at.z), double(off),
                off < 0.5f * kDemoScale ? (at.y >= m_CrateBox.max.y - 0.05f * kDemoScale ? "on it" : "at it")
                                        : "off it",
                knife->IsWorldAttached() ? "in the world" : "out of the world",
                m_KnifeNearest < 0.5f * kDemoScale ? "reached" : "fell short of");
            m_PlayerStep = kPlayerDone;
        }
        break;
    default:
        break;
    }
}

void DemoCombat::Release()
{
    if (!m_Reported && (m_GuardStep > 0 || m_PlayerStep > 0))
        LogPrintf("Combat: the guard came to step %d of %d (%d shots), the player to step %d of %d",
                  m_GuardStep, kGuardDone, m_Shots, m_PlayerStep, kPlayerDone);
    m_Reported = m_GuardStep >= kGuardDone && m_PlayerStep >= kPlayerDone;
    // The level goes (a saved game is read back): what was not done starts again in the next
    // level, whose characters and knife are where the saved game had them.
    if (m_GuardStep < kGuardDone)
    {
        m_GuardStep = 0;
        m_Shots = 0;
        m_GuardTime = 0.0f;
    }
    if (m_PlayerStep < kPlayerDone)
    {
        m_PlayerStep = 0;
        m_PlayerTime = 0.0f;
    }
}

} // namespace Vesk::kavrel
