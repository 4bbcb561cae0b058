#include "game/tests/showcase/DemoHearing.h"

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "game/tests/showcase/DemoActors.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

namespace
{
constexpr uint32_t kHedgeId = 0x48444745u; // 'HDGE'

// The hedge by the pool stands at x -8..-2, z 6..7: the lines run across it at x -5 from z 3.5
// to z 9.5, and beside it at x -11.
constexpr float kHedgeX = -5.0f * kDemoScale;
constexpr float kBesideX = -11.0f * kDemoScale;
constexpr float kGuardZ = 3.5f * kDemoScale;
constexpr float kPlayerZ = 9.5f * kDemoScale;
// A guard's eye higher than this above his feet is not a standing man's; a crouching player's
// head stands at this part of his standing head's height.
constexpr float kMaxEyeHeight = 30.0f * kDemoScale;
constexpr float kCrouchedHead = 0.6f;
// The demo level's AI space ends this far below its floor.
constexpr float kFallenBelow = -20.0f * kDemoScale;

const char* BoxName(uint32_t id, char (&text)[5])
{
    for (int i = 0; i < 4; ++i)
    {
        const char c = char((id >> (24 - 8 * i)) & 0xFFu);
        text[i] = c >= 32 && c < 127 ? c : '?';
    }
    text[4] = '\0';
    return text;
}
} // namespace

int32_t DemoHearing::LooksThrough(ai::SenseMachine& senses, ai::Actor* guard, const Vector3& eye,
                                  const Vector3& target, ai::Object* source, uint32_t& boxes)
{
    ai::SenseMachine::BlockVisionBox* found[ai::SenseMachine::MAX_SEGMENT_BOXES];
    boxes = senses.QuerySegment(eye, target - eye, found, ai::SenseMachine::MAX_SEGMENT_BOXES);
    int32_t through = 0;
    for (int32_t i = 0; guard != nullptr && i < kLooks; ++i)
        through += senses.CanSeeThrough(guard, eye, target, source) ? 1 : 0;
    return through;
}

bool DemoHearing::FireIntoTheSky(BaseCombatActor& player)
{
    const BaseCombatWeaponTemplate* weapon = nullptr;
    if (const BaseCombatWeapon* held = player.m_WeaponSlots[WEAPON_SLOT_PISTOL])
        weapon = held->GetWeaponTemplate();
    if (weapon == nullptr)
        if (WeaponTemplateManager* templates = GetWeaponTemplateManager())
            weapon = templates->Find("Pistol");
    if (weapon == nullptr || weapon->m_BulletType == nullptr || weapon->m_LoudnessRadius < 1)
        return false;
    // Straight up from above his head: the bullet meets nothing and nobody.
    const Vector3 origin = player.m_FireOrigin, direction = player.m_FireDirection;
    player.m_FireOrigin = player.GetModelNode().m_Position + Vector3(0.0f, 3.0f * kDemoScale, 0.0f);
    player.m_FireDirection = Vector3(0.0f, 1.0f, 0.0f);
    player.FireBullet(0.0f, weapon->m_BulletType, weapon);
    player.m_FireOrigin = origin;
    player.m_FireDirection = direction;
    return true;
}

void DemoHearing::Hedge(Level& level, DemoActors& actors)
{
    auto* manager = dynamic_cast<ai::Manager*>(level.GetAI());
    auto* senses = manager != nullptr ? dynamic_cast<ai::SenseMachine*>(
                                            manager->GetComponentSlot(ai::COMPONENT_SENSE_MACHINE))
                                      : nullptr;
    ai::Player* player = manager != nullptr ? manager->GetActivePlayer() : nullptr;
    // The guard whose eye stands at a height a man's eye can have above his feet: the demo
    // guard, else the far guard (a disabled actor's head is not kept up to date).
    ai::Actor* guard = nullptr;
    float eyeHeight = 0.0f;
    float heights[2] = {0.0f, 0.0f};
    int32_t n = 0;
    for (ai::Actor* candidate : {actors.GetGuardActor(), actors.GetFarGuardActor()})
    {
        // His character's head bone, as the player's is read; else the head the AI keeps.
        BaseCombatActor* body = candidate != nullptr ? candidate->GetBaseCombatActor() : nullptr;
        Vector3 bone;
        float h = 0.0f;
        if (body != nullptr && body->GetHeadBonePosition(bone))
            h = bone.y - body->GetModelNode().m_Position.y;
        else if (candidate != nullptr)
            h = candidate->GetHead().m_HeadState.Position.y - candidate->GetPositionRef().y;
        heights[n++] = h;
        if (guard == nullptr && h > 0.1f * kDemoScale && h < kMaxEyeHeight)
        {
            guard = candidate;
            eyeHeight = h;
        }
    }
    if (senses == nullptr || player == nullptr || guard == nullptr)
    {
        LogPrintf("Hearing: no standing guard (eyes %.2f and %.2f above the feet), player or sense machine for the "
                  "hedge",
                  heights[0], heights[1]);
        return;
    }
    const ai::SenseMachine::BlockVisionBox* hedge = nullptr;
    for (uint32_t i = 0; i < senses->NumBlockVisionBoxes(); ++i)
        if (senses->GetBlockVisionBox(i)->id == kHedgeId)
            hedge = senses->GetBlockVisionBox(i);
    // The guard's eye and the player's head at their own heights above the feet, the guard on
    // the near side of the hedge, the player on the far one: standing, crouching, and standing
    // beside the hedge.
    const float headHeight = player->GetSightPoint().y - player->GetPositionRef().y;
    const struct
    {
        const char* what;
        float x;
        float head;
    } lines[] = {
        {"standing behind the hedge", kHedgeX, headHeight},
        {"crouching behind the hedge", kHedgeX, headHeight * kCrouchedHead},
        {"standing beside the hedge", kBesideX, headHeight},
    };
    char name[5];
    if (hedge != nullptr)
        LogPrintf("Hearing: the hedge %s is in the sense machine, (%.1f %.1f %.1f)-(%.1f %.1f %.1f)%s, density %.2f "
                  "(%.2f in alarm)",
                  BoxName(kHedgeId, name), hedge->box.min.x, hedge->box.min.y, hedge->box.min.z, hedge->box.max.x,
                  hedge->box.max.y, hedge->box.max.z,
                  (hedge->flags & ai::SenseMachine::BlockVisionBox::F_SPHERICAL) != 0
                      ? " taken as a sphere of half its width round its centre"
                      : "",
                  hedge->density, hedge->alarmDensity);
    else
        LogPrintf("Hearing: the hedge %s is not in the sense machine", BoxName(kHedgeId, name));
    LogPrintf("Hearing: guard <%s> (attention <%s>) looks from %.2f above his feet at the player's head, %.2f above "
              "his",
              guard->GetLogName(), guard->GetAttentionName(), eyeHeight, headHeight);
    for (const auto& line : lines)
    {
        const Vector3 eye(line.x, eyeHeight, kGuardZ), head(line.x, line.head, kPlayerZ);
        uint32_t boxes = 0;
        const int32_t seen = LooksThrough(*senses, guard, eye, head, player, boxes);
        LogPrintf("Hearing: the player %s: %u block-vision box(es) on the guard's sight line, seen in %d of %d looks",
                  line.what, boxes, seen, kLooks);
    }
}

void DemoHearing::Frame(Level* level, DemoActors& actors, bool ready)
{
    if (!m_Enabled || Done())
        return;
    // The other steps over, or the run near its end all the same (a step that waits for a
    // player who fell through the floor never ends).
    if (m_Step == kWait && !ready && ++m_WaitFrames < kLateFrame)
        return;
    if (level == nullptr || level->GetAI() == nullptr)
        return;
    BaseCombatActor* player = level->GetPlayer();
    if (player == nullptr)
        return;
    m_Step = kRun;
    ++m_Frames;
    constexpr uint32_t kSteps = ai::SoundTypeManager::SOUND_PLAYER_MOVEMENT;
    constexpr uint32_t kShots = ai::SoundTypeManager::SOUND_PLAYER_SHOOTING;
    if (m_Frames == kHedgeFrame)
    {
        // The sense machine and the players' records are the AI thread's while it steps.
        level->GetAI()->WaitFrame();
        LogPrintf("Hearing: the player's AI controller is %s; the guards heard his footsteps %u time(s) in the run",
                  player->m_AIWeaponUser != nullptr ? "set (his footsteps are heard)" : "not set (silent footsteps)",
                  actors.NumHeard(kSteps));
        Hedge(*level, actors);
    }
    else if (m_Frames == kShotFrame)
    {
        m_ShotsBefore = actors.NumHeard(kShots);
        const Vector3 at = player->GetModelNode().m_Position;
        if (at.y < kFallenBelow)
        {
            // Nobody hears a shot from under the level, where a player who fell through its floor is.
            LogPrintf("Hearing: the player is at (%.1f %.1f %.1f), under the level's floor: he does not fire", at.x,
                      at.y, at.z);
            m_Step = kDone;
        }
        else if (FireIntoTheSky(*player))
            LogPrintf("Hearing: the player fires his pistol into the sky at (%.1f %.1f %.1f)", at.x, at.y, at.z);
        else
        {
            LogPrintf("Hearing: the player has no loud pistol to fire");
            m_Step = kDone;
        }
    }
    else if (m_Frames == kCountFrame)
    {
        LogPrintf("Hearing: %u guard hearing(s) of the player's shot", actors.NumHeard(kShots) - m_ShotsBefore);
        m_Step = kDone;
    }
}

} // namespace Vesk::kavrel
