// The headless run's knife takedown and fist fight.
#include "game/DemoTakedown.h"

#include <cmath>

#include "AI/AI_PassiveActor.h"
#include "Client/ActorControl.h"
#include "Client/BaseCombatActor.h"
#include "Client/BaseCombatWeapon.h"
#include "Client/ItemInitParams.h"
#include "Client/Level.h"
#include "Core/Log.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t kGuardId = 0x47524433; // 'GRD3' (the level's far guard is 'GRD2')
// The middle of the hall on its floor.
const Vector3 kHallSpot = Vector3(0.0f, 0.5f, -7.0f) * kDemoScale;

// The second guard's AI link: the level does not make AI actors for the characters a routine
// makes, so the routine lends him one that lets him be taken down (standing, on no chair).
ai::PassiveActor s_Link;

const char* AnimName(BaseActor& actor)
{
    if (actor.m_CustomAnimRunning <= 0 || actor.m_CustomAnimId < 0)
        return "none";
    const VmfAnimator::Animation* a = actor.GetAnimContext().m_AnimatorContext.GetAnimationInfo(actor.m_CustomAnimId);
    return a != nullptr ? a->m_Name : "none";
}

} // namespace

void DemoTakedown::PlaceForDirection()
{
    BaseActor* fighter = m_Control->GetActor();
    const float yaw = m_StartYaw + float(m_Direction) * 0.7853982f;
    const Vector3 place = m_From + Vector3(std::sin(yaw), 0.0f, std::cos(yaw)) * kGuardAhead;
    fighter->SetTransform(m_From, &yaw);
    fighter->m_Angle = fighter->m_TargetAngle = yaw;
    m_Guard->SetTransform(place, &yaw);
    m_Guard->m_Angle = m_Guard->m_TargetAngle = yaw;
}

bool DemoTakedown::TooLong(const char* what)
{
    if (++m_Frames < kStepLimit)
        return false;
    LogPrintf("Takedown: %s after %d frames; the routine stops", what, m_Frames);
    m_Step = kDone;
    return true;
}

void DemoTakedown::Release()
{
    if (m_Guard != nullptr && m_Guard->m_AIActor == &s_Link)
        m_Guard->m_AIActor = nullptr;
    m_Guard = nullptr;
    m_Knife = nullptr;
    m_Control = nullptr;
    // A level that closes before the routine began leaves it waiting for the next one.
    if (m_Step != kStart)
        m_Step = kDone;
    m_Level = nullptr;
}

void DemoTakedown::Frame(Level* level, bool ready)
{
    if (!m_Enabled || !ready || m_Step == kDone)
        return;
    if (level == nullptr || (m_Level != nullptr && level != m_Level))
    {
        Release();
        m_Step = kDone;
        return;
    }
    switch (m_Step)
    {
    case kStart:
    {
        m_Level = level;
        BaseActor* player = level->m_Player;
        m_Control = player != nullptr ? level->GetActorControl(player) : nullptr;
        auto* fighter = dynamic_cast<BaseCombatActor*>(player);
        if (m_Control == nullptr || fighter == nullptr)
        {
            LogPrintf("Takedown: the level has no controlled player");
            m_Step = kDone;
            return;
        }
        // The player in the middle of the hall on its floor, facing down it (where the hands
        // routine puts him; a player who fell through the world is brought back).
        {
            const Vector3 was = player->GetModelNode().m_Position;
            const float down = 0.0f;
            fighter->SetTransform(kHallSpot, &down);
            fighter->m_Angle = fighter->m_TargetAngle = down;
            LogPrintf("Takedown: the player stands in the middle of the hall (he was %.2f above its floor)",
                      double(was.y - kHallSpot.y));
        }
        // The guard a few steps ahead, his back to the player.
        const float yaw = player->m_Angle;
        ItemInitParams params;
        params.m_UniqueID = kGuardId;
        params.m_Position =
            player->GetModelNode().m_Position + Vector3(std::sin(yaw), 0.0f, std::cos(yaw)) * kGuardAhead;
        params.m_Angles = Vector3(0.0f, yaw, 0.0f);
        m_Guard = level->CreateActorFromTemplate("Guard", &params);
        m_Knife = dynamic_cast<BaseCombatWeapon*>(level->CreateItemFromTemplate("Knife", "Weapon", nullptr));
        if (m_Guard == nullptr || m_Knife == nullptr)
        {
            LogPrintf("Takedown: %s cannot be made", m_Guard == nullptr ? "the second guard" : "the knife");
            m_Step = kDone;
            return;
        }
        m_Guard->m_AIActor = &s_Link;
        const Vector3 at = m_Guard->GetModelNode().m_Position;
        LogPrintf("Takedown: a second guard stands at (%.2f, %.2f, %.2f), his back to the player", double(at.x),
                  double(at.y), double(at.z));
        const bool taken = fighter->AddItem(m_Knife) && fighter->SetWeaponSlot(WEAPON_SLOT_KNIFE, m_Knife);
        const bool raised = taken && fighter->RaiseWeaponSlot(WEAPON_SLOT_KNIFE);
        LogPrintf("Takedown: the player takes a knife (%s) and raises it (%s)", taken ? "in the knife slot" : "refused",
                  raised ? "started" : "asked again while the character is busy");
        if (!taken)
        {
            m_Step = kDone;
            return;
        }
        Next(kRaise);
        return;
    }
    case kRaise:
    {
        auto* fighter = static_cast<BaseCombatActor*>(m_Control->GetActor());
        // Ready: the knife in his hands, its raise over (a knife still rising takes nobody down),
        // and on his feet (a player brought back from a fall lands first).
        if (fighter->m_CurrentWeapon != m_Knife || fighter->IsEventRunning() ||
            m_Control->m_WeaponRaiseTime > 0.0f ||
            ActorControl::MoveCommand(m_Control->m_CurrentMoveCommand) == ActorControl::MOVE_FALLING)
        {
            // A raise the character refused while it was busy (a weapon going away) is asked again.
            if (fighter->m_CurrentWeapon == nullptr && !fighter->IsEventRunning())
                fighter->RaiseWeaponSlot(WEAPON_SLOT_KNIFE);
            TooLong(fighter->m_CurrentWeapon != m_Knife ? "the knife is still not in the hands"
                                                        : "the player is still not ready to strike");
            return;
        }
        // The guard is stood where nothing is between them: the first of eight directions around
        // the player that the takedown check accepts (the player turned to face him, the guard
        // facing the same way). The guard's bones follow his place in the next frame, so each
        // direction is checked a frame after it is taken.
        m_Waited = m_Frames;
        m_From = fighter->GetModelNode().m_Position;
        m_StartYaw = fighter->m_Angle;
        m_Direction = 0;
        PlaceForDirection();
        Next(kAim);
        return;
    }
    case kAim:
    {
        auto* fighter = static_cast<BaseCombatActor*>(m_Control->GetActor());
        const int32_t code = m_Control->CheckTakedown(m_Guard, nullptr, false);
        if (code == -1 && m_Direction < 7)
        {
            ++m_Direction;
            PlaceForDirection();
            return;
        }
        // The fire control takes the candidate the use actions' scan found (it scans every 0.15 s).
        if (code != -1 && m_Control->m_TakedownCandidate != m_Guard && ++m_Frames < kCandidateFrames)
        {
            PlaceForDirection();
            return;
        }
        const Vector3 at = m_Guard->GetModelNode().m_Position;
        const Vector3 feet = fighter->GetModelNode().m_Position;
        Vector3 torso = at;
        const bool hasTorso = m_Guard->GetTorsoBonePosition(torso);
        LogPrintf("Takedown: the player at (%.2f, %.2f, %.2f) sneaks up behind the guard at (%.2f, %.2f, %.2f), "
                  "his torso %s (%.2f, %.2f, %.2f)",
                  double(feet.x), double(feet.y), double(feet.z), double(at.x), double(at.y), double(at.z),
                  hasTorso ? "at" : "unknown, taken at", double(torso.x), double(torso.y), double(torso.z));
        LogPrintf("Takedown: the knife is in the hands after %d frames; the check gives %s (type %d, %s)",
                  m_Waited + 1, code == -1 ? "no takedown" : "a takedown", code == -1 ? -1 : code >> 16,
                  code == -1 ? "-" : ((code & 1) != 0 ? "from the front" : "from behind"));
        // The fire control with the knife.
        m_Control->UseMeleeWeapon();
        const bool started = (m_Control->m_Flags & ActorControl::F_TAKEDOWNACTION) != 0;
        LogPrintf("Takedown: the fire control %s (player <%s>, guard <%s>, action camera %s)",
                  started ? "starts the takedown" : "starts nothing", AnimName(*fighter), AnimName(*m_Guard),
                  m_Control->m_ActionCameraAnim != nullptr ? "running" : "none");
        if (!started)
        {
            m_Step = kDone;
            return;
        }
        m_CameraSeen = m_Control->m_ActionCameraAnim != nullptr;
        Next(kTakedown);
        return;
    }
    case kTakedown:
        if (m_Control->m_ActionCameraAnim != nullptr && !m_CameraSeen)
            m_CameraSeen = true;
        if ((m_Control->m_Flags & ActorControl::F_TAKEDOWNACTION) != 0)
        {
            TooLong("the takedown is still running");
            return;
        }
        LogPrintf("Takedown: over after %d frames: the guard is %s (health %d), the action camera %s, saving %s",
                  m_Frames + 1, m_Guard->HasFlag(BaseActor::F_DEAD) ? "dead" : (m_Guard->HasFlag(BaseActor::F_DOWN) ? "down" : "standing"),
                  int(m_Guard->m_Health), m_Control->m_ActionCameraAnim == nullptr ? "ended" : "still running",
                  m_Control->AllowsSaving() ? "allowed again" : "refused");
        Next(kPunches);
        return;
    case kPunches:
    {
        BaseActor* fighter = m_Control->GetActor();
        // A press in each of three frames: the first puts the knife away and punches, the others
        // are queued and chain the combination.
        if (m_Punches < 3 && (m_Control->m_Flags & ActorControl::F_PUNCHQUEUED) == 0)
        {
            m_Control->Punch();
            ++m_Punches;
            LogPrintf("Box: press %d: punch %d <%s>, %s", m_Punches, int(m_Control->m_BoxingCurrentPunch),
                      AnimName(*fighter), m_Control->IsBoxing() ? "fighting" : "not fighting");
        }
        ++m_Frames;
        if ((m_Control->m_Flags & ActorControl::F_BOXINGIDLE) == 0)
        {
            if (m_Frames > kStepLimit)
            {
                LogPrintf("Box: the punches never ended; the routine stops");
                m_Step = kDone;
            }
            return;
        }
        LogPrintf("Box: after the last punch (%d of %d presses) the fighting idle <%s> after %d frames",
                  int(m_Control->m_BoxingCurrentPunch), m_Punches, AnimName(*fighter), m_Frames);
        Next(kIdle);
        return;
    }
    case kIdle:
        if (m_Control->IsBoxing())
        {
            TooLong("the fighting idle is still on");
            return;
        }
        LogPrintf("Box: the player stands again after %d frames of the idle", m_Frames + 1);
        Release();
        m_Step = kDone;
        return;
    default:
        return;
    }
}

} // namespace Vesk::kavrel
