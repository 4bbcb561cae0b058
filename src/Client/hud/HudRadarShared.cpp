// The helpers the radar, the compass, the sense marks and the objective widgets share.
#include "Client/hud/HudRadarShared.h"

#include "Client/app/AI_IActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"

#include <algorithm>
#include <cmath>

namespace Vesk::hud
{

// Turns level and character state into what the HUD widgets draw with: who is controlled, which
// marks that character may see, and the colours, fades and blink. The player bit starts from the
// controlled character, and PlayerMaskAllows takes that bit. Both colour functions read the AI
// through AwareLevel and add PulseOffset to the caller's phase. The blink timer and the footprint
// flag are the state kept here, and ResetRadarWidgets restores both.
float s_BlinkTimer = 0.0f;
bool s_RebuildFootMarks = true;

namespace
{
// Packs the first character into the highest byte, so "STRG" gives 0x53545247. It has to be
// constexpr because the results serve as case labels.
constexpr uint32_t Code(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}
} // namespace

kavrel::BaseCombatActor* GetControlledCharacter(kavrel::Level* level)
{
    if (level == nullptr)
        return nullptr;
    const int32_t i = level->m_CurrentControl;
    if (i < 0 || i >= kavrel::Level::MAX_PLAYERS)
        return nullptr;
    return level->m_PlayerControls[i].GetActor();
}

uint32_t GetControlledPlayerBit(kavrel::Level* level)
{
    const kavrel::BaseCombatActor* actor = GetControlledCharacter(level);
    if (actor == nullptr)
        return 0;
    switch (actor->m_UniqueID)
    {
    case Code("STRG"):
        return 1;
    case Code("KOVL"):
        return 2;
    case Code("OLGA"):
        return 4;
    default:
        break;
    }
    // Bits 0 to 2 belong to the named characters, so the others start at bit 3: index 0 gives 8.
    // The mask with 31 keeps the shift below the width of the type.
    return 1u << (uint32_t(level->m_CurrentControl + 3) & 31u);
}

bool PlayerMaskAllows(uint32_t mask, uint32_t playerBit)
{
    return mask == 0 || (mask & playerBit) != 0;
}

int32_t CountRadarTasks(const kavrel::Level* level)
{
    if (level == nullptr)
        return 0;
    int32_t n = level->m_NumMissionTasks;
    if (!VESK_HUD_CHECK(n < kMaxRadarTasks + 1, "numTasks<32"))
        n = kMaxRadarTasks;
    return std::clamp(n, 0, int32_t(kavrel::Level::MAX_MISSION_TASKS));
}

float PulseOffset(const kavrel::BaseActor* actor)
{
    // A fixed mix of the character's id: the same guard pulses alike in every run.
    const uint32_t h = (actor != nullptr ? actor->m_UniqueID : 0u) * 2654435761u;
    // The product wraps at 32 bits and its top ten bits remain: id 1 gives 632.
    return float(h >> 22);
}

namespace
{
constexpr int32_t kNotAware = -1000;
// The AI's alert level toward the player when it is aware of him, else kNotAware.
int32_t AwareLevel(kavrel::BaseActor* actor, kavrel::BaseActor* player)
{
    kavrel::ai::IActor* ai = actor != nullptr ? actor->m_AIActor : nullptr;
    if (ai == nullptr || !ai->IsAwareOf(player))
        return kNotAware;
    return ai->GetAlertLevel(player);
}
} // namespace

uint32_t RadarColour(kavrel::BaseActor* actor, kavrel::BaseActor* player, float pulse)
{
    if (actor == nullptr)
        return 0xffd6d6d6u;
    if (actor->HasFlag(kavrel::BaseActor::F_PLAYER))
        return 0xffb3f49au;
    const int32_t level = AwareLevel(actor, player);
    // Must come before the clamp, which would turn -1000 into 0 and paint an unaware character as
    // an aware one.
    if (level == kNotAware)
        return 0xffd6d6d6u;
    switch (std::clamp(level, 0, 3))
    {
    case 2:
        return 0xffcb4c3cu;
    case 3:
    {
        const auto a = uint32_t(int32_t(std::fabs(std::sin(pulse + PulseOffset(actor))) * 255.0f));
        return a << 24 | 0xcb4c3cu;
    }
    default:
        return 0xffdbb769u;
    }
}

bool SenseColour(kavrel::BaseActor* actor, kavrel::BaseActor* player, float pulse, uint32_t& colour)
{
    switch (AwareLevel(actor, player))
    {
    case kNotAware:
        colour = 0xffc8c8c8u;
        return true;
    case 0:
    case 1:
        colour = 0xffdbb769u;
        return true;
    case 2:
        colour = 0xffd26657u;
        return true;
    case 3:
    {
        const float e = std::fabs(std::sin(PulseOffset(actor) + pulse));
        const auto r = uint32_t(int32_t(105.0f + 150.0f * e));
        const auto g = uint32_t(int32_t(51.0f + 73.0f * e));
        const auto b = uint32_t(int32_t(43.0f + 63.0f * e));
        colour = 0xff000000u | r << 16 | g << 8 | b;
        return true;
    }
    default:
        return false;
    }
}

float FootprintFade(float distanceSq)
{
    if (distanceSq <= 6400.0f)
        return 1.0f;
    const float d = std::sqrt(distanceSq);
    return std::clamp((150.0f - d) / 70.0f, 0.0f, 1.0f);
}

int32_t LabelAlpha(float distanceSq, float maximum, float band)
{
    // Maximum and band are on the squared scale too: with 100 and 20, a distanceSq of 90 gives 0.5
    // and so 127. A band of zero or less is never divided by and leaves the label opaque at any
    // distance.
    if (distanceSq > maximum - band && band > 0.0f)
        return int32_t(std::max(std::min((maximum - distanceSq) / band, 1.0f), 0.0f) * 255.0f);
    return 255;
}

void ResetRadarWidgets()
{
    ResetRadarState();
    ResetCompassBlink();
    s_BlinkTimer = 0.0f;
    s_RebuildFootMarks = true;
}

void StepBlink(bool& phase, float dt)
{
    // The call that flips does not count down: at a dt of 0.0625 four calls take 0.2 to -0.05 and
    // the fifth flips.
    if (s_BlinkTimer < 0.0f)
    {
        phase = !phase;
        s_BlinkTimer = 0.2f;
    }
    else
        s_BlinkTimer -= dt;
}

} // namespace Vesk::hud
