// The headless run's knife takedowns, the block fight and the fist fight.
#include "game/tests/showcase/DemoTakedown.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_IManager.h"
#include "AI/actors/AI_PassiveActor.h"
#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/app/CameraObject.h"
#include "Client/app/GameConfig.h"
#include "Client/hud/Hud.h"
#include "Client/app/ItemInitParams.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "Input/InputServer.h"
#include "Platform/input/InputSource.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t kGuardId = 0x47524433;      // 'GRD3' (the level's far guard is 'GRD2')
constexpr uint32_t kBlockGuardId = 0x47524444; // 'GRDD', the guard who resists
// The middle of the hall on its floor.
const Vector3 kHallSpot = Vector3(0.0f, 0.5f, -7.0f) * kDemoScale;
// Where the player fights the block: the hall's south end, far enough from the first guard's body
// that the use actions' scan, later, is offered his body only.
const Vector3 kBlockSpot = Vector3(0.0f, 0.5f, -9.2f) * kDemoScale;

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
    m_Victim->SetTransform(place, &yaw);
    m_Victim->m_Angle = m_Victim->m_TargetAngle = yaw;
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
    m_Victim = nullptr;
    if (m_BlockGuard != nullptr && m_BlockActor.Get() != nullptr &&
        m_BlockGuard->m_AIActor == m_BlockActor.Get())
        m_BlockGuard->m_AIActor = nullptr;
    m_BlockActor.Release();
    m_BlockGuard = nullptr;
    m_Current = nullptr;
    m_Taps = 0;
    m_Knife = nullptr;
    m_Control = nullptr;
    // A level that closes before the routine began leaves it waiting for the next one.
    if (m_Step != kStart)
        m_Step = kDone;
    m_Level = nullptr;
}

void DemoTakedown::MakeBlockGuard(Level* level)
{
    BaseCombatActor* fighter = m_Control->GetActor();
    const float yaw = 0.0f; // down the hall
    fighter->SetTransform(kBlockSpot, &yaw);
    fighter->m_Angle = fighter->m_TargetAngle = yaw;
    ItemInitParams params;
    params.m_UniqueID = kBlockGuardId;
    params.m_Position = kBlockSpot + Vector3(0.0f, 0.0f, kGuardAhead);
    params.m_Angles = Vector3(0.0f, yaw, 0.0f);
    m_BlockGuard = dynamic_cast<BaseCombatActor*>(level->CreateActorFromTemplate("Guard", &params));
    if (m_BlockGuard == nullptr)
    {
        LogPrintf("Takedown: the resisting guard cannot be made; the block fight is left out");
        Next(kPunches);
        return;
    }
    // His placement's rule, as a level's "BlockTakedown" of 1 gives it: he blocks every takedown
    // that his type has a block for from that side (no draw).
    m_BlockGuard->SetFlag(BaseActor::F_BLOCKTAKEDOWN, true);
    m_BlockGuard->SetFlag(BaseActor::F_BLOCKTAKEDOWN2, false);
    ai::Actor* actor = m_BlockActor.Take(ai::IManager::Of(level->GetAI()), m_BlockGuard);
    // The character's link to his actor, which the takedown's checks and seizing go through (the
    // manager makes the actor; its caller links it, as the saved game's reading does).
    if (actor != nullptr && m_BlockGuard->m_AIActor == nullptr)
        m_BlockGuard->m_AIActor = actor;
    const Vector3 at = m_BlockGuard->GetModelNode().m_Position;
    LogPrintf("Takedown: at the hall's south end a third guard stands at (%.2f, %.2f, %.2f), his back to the "
              "player; he always blocks a takedown; his AI actor: %s",
              double(at.x), double(at.y), double(at.z), actor != nullptr ? actor->GetLogName() : "none");
    if (actor == nullptr)
    {
        // The victim's AI messages need an actor the AI knows.
        LogPrintf("Takedown: the level's AI makes no actor for him; the block fight is left out");
        Next(kPunches);
        return;
    }
    m_Victim = m_BlockGuard;
    m_Round = 1;
    Next(kRaise);
}

void DemoTakedown::FightFrame()
{
    m_Taps = 0;
    const bool held = (m_Control->m_Flags & ActorControl::F_TAKEDOWNACTION) != 0;
    if (!m_Fighting)
    {
        // The block's animation runs its share first.
        if (held && m_Control->m_TakedownBlock != nullptr &&
            ((m_Control->m_Flags & ActorControl::F_BLOCKFIGHT) == 0 || m_Control->m_TakedownTime >= 0.0f))
        {
            TooLong("the block fight has not begun");
            return;
        }
        if (!held || m_Control->m_TakedownBlock == nullptr)
        {
            LogPrintf("Takedown: the takedown went on without a block fight");
            Next(kBlockOver);
            return;
        }
        m_Fighting = true;
        m_FightStart = m_Current->m_Time;
        m_NextPress = m_FightStart;
        m_LastBalance = m_BestBalance = m_Control->m_BlockFightBalance;
        m_Sent = m_Counted = 0;
        m_InFlight = false;
        LogPrintf(
            "Takedown: the block fight begins after %d frames (the fight reads the %s; the action camera %s)",
            m_Frames + 1, GetPlayerPad() != nullptr ? "game pad" : "keyboard",
            m_Control->m_ActionCameraAnim != nullptr ? "held on the fight" : "none");
        m_Frames = 0;
    }
    // What the last update took: a frame whose balance rose took presses (without, it falls).
    const float balance = m_Control->m_BlockFightBalance;
    if (balance > m_LastBalance)
        ++m_Counted;
    m_LastBalance = balance;
    m_BestBalance = std::max(m_BestBalance, balance);
    if (!m_SeenWaiting || !m_SeenDisabled)
        if (ai::Actor* actor = m_BlockActor.Get())
        {
            m_SeenWaiting = m_SeenWaiting || actor->IsWaiting();
            m_SeenDisabled = m_SeenDisabled || actor->IsDisabled();
        }
    if (m_Control->m_TakedownBlock == nullptr)
    {
        ReportFight();
        Next(kBlockOver);
        return;
    }
    if (!held)
    {
        LogPrintf("Takedown: the takedown ended before the block fight was decided");
        Next(kBlockOver);
        return;
    }
    if (TooLong("the block fight is still undecided"))
        return;
    // The presses the player made since his last ones, ten a second, through the keyboard. The
    // keys sent in a frame are read in the next one, so the routine sends again only once the fight
    // has taken them: it never leaves presses behind for the game's own keys when it ends.
    if (m_InFlight)
    {
        m_InFlight = false;
        return;
    }
    const uint16_t key = m_Control->m_Config != nullptr ? m_Control->m_Config->m_KeysConfig.Action : 0;
    if (!m_Pressing || key == 0 || key >= 256)
        return;
    const float now = m_Current->m_Time;
    while (now >= m_NextPress && m_Taps < kMaxTapsPerFrame)
    {
        input::script::PressKey(uint8_t(key));
        input::script::ReleaseKey(uint8_t(key));
        ++m_Taps;
        m_NextPress += kPressInterval;
    }
    // A frame longer than the taps it holds starts the count again from now.
    if (now >= m_NextPress)
        m_NextPress = now + kPressInterval;
    m_Sent += m_Taps;
    m_InFlight = m_Taps > 0;
}

void DemoTakedown::ReportFight()
{
    const bool lost = (m_Control->m_Flags & ActorControl::F_TAKEDOWNRELEASE) != 0;
    const auto* pair = m_Control->m_TakedownAnimPtr;
    char name[32] = "?";
    const uint16_t key = m_Control->m_Config != nullptr ? m_Control->m_Config->m_KeysConfig.Action : 0;
    if (g_sgInputServer == nullptr || !g_sgInputServer->GetKeyName(key, name, sizeof(name)))
        std::snprintf(name, sizeof(name), "code %u", unsigned(key));
    LogPrintf(
        "Takedown: the block fight ran %d frames (%.2f s): %d presses of the action key <%s> sent, %d frames "
        "took them; the balance reached %.2f and ended at %.2f: %s (<%s>)",
        m_Frames, double(m_Current->m_Time - m_FightStart), m_Sent, name, m_Counted, double(m_BestBalance),
        double(m_Control->m_BlockFightBalance), lost ? "lost" : "won",
        pair != nullptr ? pair->m_Name : "none");
}

void DemoTakedown::ReportBlockEnd()
{
    BaseCombatActor* guard = m_BlockGuard;
    const Vector3 at = guard->GetModelNode().m_Position;
    const char* state = guard->HasFlag(BaseActor::F_DEAD)
                            ? "dead"
                            : (guard->HasFlag(BaseActor::F_DOWN) ? "down" : "standing");
    ai::Actor* actor = m_BlockActor.Get();
    LogPrintf("Takedown: after the block the guard is %s (health %d) at (%.2f, %.2f, %.2f); his AI actor was "
              "%s when seized, %s in the fight, and is now %s%s; saving %s",
              state, int(guard->m_Health), double(at.x), double(at.y), double(at.z),
              m_SeenDisabled ? "switched off" : "not switched off", m_SeenWaiting ? "waiting" : "not waiting",
              actor == nullptr
                  ? "gone"
                  : (actor->IsDead() ? "dead" : (actor->IsDisabled() ? "switched off" : "awake")),
              actor != nullptr && actor->IsWaiting() ? ", still waiting" : ", no longer waiting",
              m_Control->AllowsSaving() ? "allowed again" : "refused");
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
    m_Current = level;
    // The routine makes characters and their AI actors, places them and reads the actors' state
    // (the takedown's checks read the victim's animations): all of it while the AI thread waits,
    // which the level's last update left running.
    if (ai::IManager* ai = ai::IManager::Of(level->GetAI()))
        ai->WaitFrame();
    switch (m_Step)
    {
    case kStart:
    {
        m_Level = level;
        BaseActor* player = level->m_Player;
        m_Control = player != nullptr ? static_cast<ActorControl*>(level->GetActorControl(player)) : nullptr;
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
        m_Victim = m_Guard;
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
        // not busy with another action and on his feet (a player brought back from a fall lands
        // first); and the game in play under the player's own camera, as only then do the use
        // actions scan for what the fire control takes (a level's camera may still hold the view,
        // or a menu the screen).
        const bool inPlay = level->GetActiveCamera() == m_Control && hud::s_State == hud::HUD_STATE_IDLE;
        if (fighter->m_CurrentWeapon != m_Knife || fighter->IsEventRunning() ||
            fighter->HasFlag(BaseActor::F_BUSY) || m_Control->m_WeaponRaiseTime > 0.0f ||
            ActorControl::MoveCommand(m_Control->m_CurrentMoveCommand) == ActorControl::MOVE_FALLING ||
            !inPlay)
        {
            // A raise the character refused while it was busy (a weapon going away) is asked again.
            if (fighter->m_CurrentWeapon == nullptr && !fighter->IsEventRunning())
                fighter->RaiseWeaponSlot(WEAPON_SLOT_KNIFE);
            const char* waiting = "the player is still not ready to strike";
            if (fighter->m_CurrentWeapon != m_Knife)
                waiting = "the knife is still not in the hands";
            else if (!inPlay)
                waiting = "the game is still not in play under the player's camera";
            TooLong(waiting);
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
        const int32_t code = m_Control->CheckTakedown(m_Victim, nullptr, false);
        // The fire control takes the candidate the use actions' scan found, with the takedown the
        // scan judged (it scans every 0.15 s, so a weapon just raised may still have the bare
        // hands' takedown on offer). The scan offers the first character in reach, so one who
        // wandered in front of the player is offered before the guard: that direction is given up
        // for the next one after a while.
        const bool offered =
            m_Control->m_TakedownCandidate == m_Victim && m_Control->m_TakedownCandidateType == code;
        if (code != -1 && !offered && ++m_Frames < kCandidateFrames)
        {
            PlaceForDirection();
            return;
        }
        if ((code == -1 || !offered) && m_Direction < 7)
        {
            ++m_Direction;
            m_Frames = 0;
            PlaceForDirection();
            return;
        }
        if (code != -1 && !offered)
        {
            const BaseActor* other = m_Control->m_TakedownCandidate;
            LogPrintf("Takedown: in every direction the use actions offer %s rather than the guard; the "
                      "routine stops",
                      other != nullptr ? other->GetName() : "nobody");
            m_Step = kDone;
            return;
        }
        const Vector3 at = m_Victim->GetModelNode().m_Position;
        const Vector3 feet = fighter->GetModelNode().m_Position;
        Vector3 torso = at;
        const bool hasTorso = m_Victim->GetTorsoBonePosition(torso);
        LogPrintf("Takedown: the player at (%.2f, %.2f, %.2f) sneaks up behind the guard at (%.2f, %.2f, %.2f), "
                  "his torso %s (%.2f, %.2f, %.2f)",
                  double(feet.x), double(feet.y), double(feet.z), double(at.x), double(at.y), double(at.z),
                  hasTorso ? "at" : "unknown, taken at", double(torso.x), double(torso.y), double(torso.z));
        LogPrintf("Takedown: the player is ready to strike after %d frames; the check gives %s (type %d, %s)",
                  m_Waited + 1, code == -1 ? "no takedown" : "a takedown", code == -1 ? -1 : code >> 16,
                  code == -1 ? "-" : ((code & 1) != 0 ? "from the front" : "from behind"));
        // The fire control with the knife.
        m_Control->UseMeleeWeapon();
        const bool started = (m_Control->m_Flags & ActorControl::F_TAKEDOWNACTION) != 0;
        LogPrintf("Takedown: the fire control %s (player <%s>, guard <%s>, action camera %s)",
                  started ? "starts the takedown" : "starts nothing", AnimName(*fighter), AnimName(*m_Victim),
                  m_Control->m_ActionCameraAnim != nullptr ? "running" : "none");
        if (!started)
        {
            m_Step = kDone;
            return;
        }
        m_CameraSeen = m_Control->m_ActionCameraAnim != nullptr;
        if (m_Round == 0)
        {
            Next(kTakedown);
            return;
        }
        // The choice: his rule makes him block when the type has a block from this side.
        const auto* a = m_Control->m_TakedownAnimPtr;
        LogPrintf("Takedown: the choice gives %s <%s>%s",
                  m_Control->m_TakedownBlock != nullptr ? "the block" : "no block",
                  a != nullptr ? a->m_Name : "none",
                  m_Control->m_TakedownBlock != nullptr ? "; the fight begins when its share has run" : "");
        m_Fighting = false;
        Next(kBlockFight);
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
        Next(kBlockGuard);
        return;
    case kBlockGuard:
        MakeBlockGuard(level);
        return;
    case kBlockFight:
        FightFrame();
        return;
    case kBlockOver:
        if ((m_Control->m_Flags & ActorControl::F_TAKEDOWNACTION) != 0)
        {
            TooLong("the blocked takedown is still running");
            return;
        }
        ReportBlockEnd();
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
