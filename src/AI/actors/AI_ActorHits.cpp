// The actor's hit reaction (where the shot came from, the danger and damage it remembers, the
// excitement and the alarm), the excitement's rise, and the time the actor needs to react to a
// player it starts seeing.
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_AttributesActor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/foundation/AI_Distance.h"
#include "AI/actors/AI_EnemyRecords.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/ai_common.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

// The height rule's distance.

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    // The casts to uint8_t keep a negative char from sign-extending over the other bytes. The
    // first letter lands in the highest byte, so 'A','C','D','N' would give 0x4143444E.
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d));
}

// The hit zones of the legs and the pelvis.
constexpr uint32_t LEG_ZONES[] = {
    FourCC('L', 'C', 'L', 'F'), FourCC('L', 'F', 'O', 'T'), FourCC('L', 'H', 'I', 'P'), FourCC('P', 'L', 'V', 'S'),
    FourCC('R', 'C', 'L', 'F'), FourCC('R', 'F', 'O', 'T'), FourCC('R', 'H', 'I', 'P'),
};

bool IsLegZone(uint32_t zone)
{
    for (uint32_t leg : LEG_ZONES)
        if (leg == zone)
            return true;
    return false;
}

// A shot from farther than this is placed this far back along its direction.
constexpr float HIT_SOURCE_REACH = 150.0f;
constexpr float DANGER_POINT_TIME = 5.0f;
constexpr float DAMAGE_TIME = 20.0f;

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

// The direction is the way the shot travels, since the source is found by going back along it; it
// has to be of unit length for the reach to hold. OnKilled also calls this for each stored hit
// event, before it reads the damage memory, so a hit still waiting there can supply the record's
// second position.
void Actor::OnHit(const Vector3& direction, uint32_t zone)
{
    Vector3 source(0.0f, 0.0f, 0.0f);
    if (m_EnemyPlayer != nullptr)
        source = m_EnemyPlayer->GetPositionRef();
    if (!((source - m_Position).GetLength() < HIT_SOURCE_REACH))
        source = m_Position - direction * HIT_SOURCE_REACH;

    // OnKilled sets the memory to null, so a hit can arrive without one; excitement and attention
    // are still handled below.
    if (m_Memory != nullptr)
    {
        BaseMemory::ObjectData danger;
        danger.m_Positions.PushBack(m_Position);
        danger.m_Positions.PushBack(direction);
        danger.m_Positions.PushBack(source);
        danger.m_Param = 0;
        m_Memory->Store(MEMORY_DANGER_POINT, &danger, BaseMemory::STORE_SINGLETON, DANGER_POINT_TIME);

        // The source must stay at index 0 here, because OnKilled copies m_Positions[0] of the
        // damage memory into the body record. In the danger point above, index 0 is the actor's
        // own position.
        BaseMemory::ObjectData damage;
        damage.m_Positions.PushBack(source);
        damage.m_Param = MEMORY_F_PLAYER_SHOOT | (IsLegZone(zone) ? MEMORY_F_LEG_SHOOT : 0u);
        m_Memory->Store(MEMORY_DAMAGE, &damage, BaseMemory::STORE_SINGLETON, DAMAGE_TIME);
    }

    // This must come before the attention is raised below, or a relaxed actor's first hit would
    // count 0.5 instead of 1.
    AddExcitement(GetAttention() == ATTENTION_RELAX ? 1.0f : 0.5f);

    ActorImpl& impl = *m_Impl;
    if (GetAttention() == ATTENTION_ALARM)
    {
        // A source of priority 3 or more keeps its place and its timer, but the hit still restarts
        // the attention timer.
        if (GetAttentionSourcePriority(m_AttentionSource) < 3)
        {
            m_AttentionSource = SOURCE_COMBAT_ACTION;
            impl.m_AttentionSourceTimer.Start();
        }
        impl.m_AttentionTimer.Start();
    }
    else
    {
        m_AttentionSource = SOURCE_COMBAT_ACTION;
        impl.m_AttentionSourceTimer.Start();
        SetAttentionLevel(ATTENTION_ALARM);
        impl.m_AttentionTimer.Start();
        OnAttentionChanged();
    }

    if (ITask* task = GetCurrentTask())
        task->OnHit(nullptr);
}

void Actor::AddExcitement(float amount)
{
    const float e = m_Excitement;
    // Courage 255 gives a factor of 1, courage 0 a factor of 5.
    const float k = float(255 - int32_t(m_Courage)) * 4.0f / 255.0f + 1.0f;
    const float a = Clamp01(e / 8.0f);
    const float b = Clamp01(1.0f - e);
    // With courage 255, an amount of 1 takes 0 to 2 (the calm bonus b is 1), and an amount of 0.5
    // takes 4 to 5 (a is 0.5, b is 0). The result is capped at 10.
    const float next = k * amount + e + 2.0f * amount * a + b * amount;
    m_Excitement = next < 10.0f ? next : 10.0f;
}

float Actor::GetSeeReactionTime(const float* radii, Player* player)
{
    const ActorAttributes& settings = enemyinfo::ActorSettings();
    const float def = settings.SeeReactionTime;
    const float max = settings.SeeMaximumReactionTime;
    if (player == nullptr)
        return max;
    VESK_ASSERT_TEXT(radii != nullptr, "radii != NULL");
    const float r2 = radii != nullptr ? radii[1] : 0.0f;
    const float r1 = radii != nullptr ? radii[2] : 0.0f;
    VESK_ASSERT_TEXT(r2 >= r1, "fRadius2 >= fRadius1");
    const float d = AIDistance(player->GetPositionRef(), m_Position);
    if (d < 30.0f)
        return 0.01f;
    if (ITask* task = GetCurrentTask())
        if (task->IsHoldingAnchor(nullptr))
            return 0.05f;
    VESK_ASSERT_TEXT(max >= def, "fMaxReactionTime >= fDefaultReactionTime");
    if (d > r2)
        return max;
    // The second test also keeps the division below from a zero width when both radii coincide.
    if (d < r1 || r2 - r1 < 1e-6f)
        return def;
    return (def + (max - def) * (d - r1) / (r2 - r1)) * (GetAttention() == ATTENTION_ALARM ? 0.5f : 1.0f);
}

} // namespace Vesk::kavrel::ai
