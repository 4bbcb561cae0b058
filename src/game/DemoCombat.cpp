/*
 * Plays two combat routines side by side, one for the guard and one for the player's figure, each
 * a small state machine advanced once a frame. A step asks the actor for an action or waits for
 * the outcome of the one before, then moves the step number on, usually setting the routine's
 * timer back to zero. Raising, reloading and the like can take many frames, so Settled holds back
 * the steps that need the actor to be finished. A step that waits longer than kGiveUp ends its own
 * routine and leaves the other running.
 */
#include "game/DemoCombat.h"

#include "Client/BaseCombatActor.h"
#include "Client/BaseCombatWeapon.h"
#include "Client/Level.h"
#include "Core/Log.h"
#include "game/DemoGuardWalk.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t kKnifeId = 0x4B4E4631; // 'KNF1', on the hall's table
// The hall's crate (the body hiding place) the knife is thrown at.
const Vector3 kCrate{4.0f, 0.75f, -7.0f};
constexpr float kKnifeSpeed = 0.6f; // a local velocity: the throw scales it by 20
// Seconds the thrown knife is given to travel before its place is logged.
constexpr float kFlightWatch = 1.0f;
constexpr float kGiveUp = 6.0f; // seconds a step may wait for the character

// Walks the level's weapon list and returns the first combat weapon with this id, or null.
// PlayerFrame calls it every frame instead of keeping a pointer, so a knife that leaves the list
// is seen as null.
BaseCombatWeapon* FindWeapon(Level& level, uint32_t id)
{
    for (ListStruct* l = level.m_WeaponItems.BeginIt; l != nullptr; l = l->NextIt)
        if (auto* w = dynamic_cast<BaseCombatWeapon*>(static_cast<ObjectClass*>(l));
            w != nullptr && w->m_UniqueID == id)
            return w;
    return nullptr;
}

// True only when no event runs and neither the raising nor the reloading flag is set; testing just
// one of the two would let a step start in the middle of an action.
bool Settled(const BaseCombatActor& a)
{
    return !const_cast<BaseCombatActor&>(a).IsEventRunning() &&
           (a.m_CombatFlags & (COMBAT_RAISING | COMBAT_RELOADING)) == 0;
}

} // namespace

void DemoCombat::Frame(Level* level, float dt)
{
    // A frame without elapsed time is skipped whole, so a pause neither uses up the waiting time
    // nor repeats an action.
    if (level == nullptr || dt <= 0.0f)
        return;
    GuardFrame(*level, dt);
    PlayerFrame(*level, dt);
}

void DemoCombat::GuardFrame(Level& level, float dt)
{
    auto* guard = dynamic_cast<BaseCombatActor*>(level.FindActorById(kDemoGuardId));
    // While the guard is down or can't be found the timer stands still too, so the routine keeps
    // its step instead of giving up.
    if (guard == nullptr || m_GuardStep >= kGuardDone || guard->HasFlag(BaseActor::F_DOWN))
        return;
    m_GuardTime += dt;
    if (m_GuardTime > kGiveUp)
    {
        LogPrintf("Combat: the guard's step %d did not finish", m_GuardStep);
        m_GuardStep = kGuardDone;
        return;
    }
    BaseCombatWeapon* pistol = guard->m_WeaponSlots[WEAPON_SLOT_PISTOL];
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
        // Later steps dereference the pistol, so an empty holster ends the routine here.
        m_GuardStep = pistol != nullptr ? 1 : kGuardDone;
        m_GuardTime = 0.0f;
        break;
    }
    case 1:
        // A refused raise changes nothing here; the call is repeated each frame until it is
        // accepted or kGiveUp passes.
        if (guard->RaiseWeaponSlot(WEAPON_SLOT_PISTOL))
        {
            LogPrintf("Combat: the guard draws his pistol (raise event %s)",
                      guard->IsEventRunning() ? "running" : "not needed");
            m_GuardStep = 2;
            m_GuardTime = 0.0f;
        }
        break;
    case 2:
        // Being the current weapon isn't enough: the raise must be over and the weapon marked
        // ready before the firing step may begin.
        if (guard->m_CurrentWeapon == pistol && Settled(*guard) && guard->m_WeaponReady)
        {
            LogPrintf("Combat: the guard's pistol is ready, %d rounds in its clip, shown: %s",
                      pistol->GetCount(), (pistol->m_VmfNode.GetFlags() & INode::HIDDEN) != 0 ? "no" : "yes");
            m_GuardStep = 3;
            m_GuardTime = 0.0f;
        }
        break;
    case 3:
    {
        // Down the store room, from the height of his hands.
        const Vector3 at = guard->GetModelNode().GetWorldPosition();
        guard->m_FireOrigin = at + Vector3(0.0f, 1.4f, 0.0f);
        guard->m_FireDirection = Vector3(0.0f, 0.0f, -1.0f);
        // The clip's count before the call is kept because a shot is counted only when the call
        // returns 255 and the count has dropped. Any other result but 1 leaves the step as it is,
        // and the next frame tries again.
        const int32_t before = pistol->GetCount();
        const uint8_t fired = guard->TryFireWeapon();
        if (fired == 255 && pistol->GetCount() < before)
        {
            ++m_Shots;
            LogPrintf("Combat: the guard fires shot %d, %d rounds left", m_Shots, pistol->GetCount());
            // Each shot restarts the timer, so kGiveUp limits the wait for one shot and not for
            // all three.
            m_GuardTime = 0.0f;
        }
        else if (fired == 1)
        {
            LogPrintf("Combat: the guard's pistol clicks empty");
            // An empty clip can't give more shots, so the count is filled up to pass the test
            // below and go on to the reload.
            m_Shots = kShots;
        }
        if (m_Shots >= kShots)
            m_GuardStep = 4;
        break;
    }
    case 4:
        // The reload also waits for m_FirePrimary to drop after the last shot, and is asked for
        // again each frame until it is accepted.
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
        // HideWeapon only begins the holstering; the step ends once the actor is settled and
        // m_HideWeaponNode is null.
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
    // PickUp may be animated, so the step waits until the figure owns the knife and is no longer
    // busy.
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
        // Two phases share this step: the raise is asked for while another weapon, or none, is
        // current, and once the knife is current the step waits for the figure to settle.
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
        // At the crate: the world direction turned into the figure's own frame.
        const Matrix4& m = player->GetModelNode().GetWorldMatrix();
        Vector3 d = kCrate - (player->GetModelNode().GetWorldPosition() + Vector3(0.0f, 1.4f, 0.0f));
        const float n = d.GetLength();
        // Gives d the length kKnifeSpeed whatever the distance, so with the throw's factor of 20
        // the knife starts at 0.6 * 20 = 12. The test avoids a division by zero.
        if (n > 0.0f)
            d = d * (kKnifeSpeed / n);
        // Projects d on one row of the figure's matrix. Dividing by the row's squared length takes
        // out its scale: with the row (0, 0, 2) and d.z = 0.6 the result is 1.2 / 4 = 0.3, and 0.3
        // times the row gives 0.6 again. A zero row gives 0.
        auto along = [&](int r)
        {
            const Vector3 row = m.GetRow(r);
            const float l2 = row.x * row.x + row.y * row.y + row.z * row.z;
            return l2 > 0.0f ? (d.x * row.x + d.y * row.y + d.z * row.z) / l2 : 0.0f;
        };
        const Vector3 local(along(0), along(1), along(2));
        player->ThrowCurrentWeapon(&local);
        LogPrintf("Combat: the player throws the knife at the crate; his hands are %s",
                  player->m_CurrentWeapon == nullptr ? "empty" : "not empty");
        m_PlayerStep = 4;
        m_PlayerTime = 0.0f;
        break;
    }
    case 4:
        // The timer was set to zero at the throw, so this is the knife's place about a second into
        // its flight or after it.
        if (knife != nullptr && m_PlayerTime >= kFlightWatch)
        {
            const Vector3 at = knife->m_VmfNode.GetWorldPosition();
            LogPrintf("Combat: the knife is at (%.2f, %.2f, %.2f), %.2f from the crate, %s", double(at.x),
                      double(at.y), double(at.z), double((at - kCrate).GetLength()),
                      knife->IsWorldAttached() ? "in the world" : "out of the world");
            m_PlayerStep = kPlayerDone;
        }
        break;
    default:
        break;
    }
}

void DemoCombat::Release()
{
    // Silent when neither routine got past its first step. m_Reported is set only when both are
    // done, so an unfinished run is reported again at the next Release and a finished one isn't.
    if (!m_Reported && (m_GuardStep > 0 || m_PlayerStep > 0))
        LogPrintf("Combat: the guard came to step %d of %d (%d shots), the player to step %d of %d",
                  m_GuardStep, kGuardDone, m_Shots, m_PlayerStep, kPlayerDone);
    m_Reported = m_GuardStep >= kGuardDone && m_PlayerStep >= kPlayerDone;
}

} // namespace Vesk::kavrel
