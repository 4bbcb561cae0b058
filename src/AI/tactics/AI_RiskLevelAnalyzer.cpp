/*
 * Turns guard state into a risk level per player and scores how exposed a point is to a viewer.
 * Each update takes a target for every seated player from the guards, moves the stored level
 * toward it by a limited step, and only then copies the active player's level into the current
 * pair. The exposure half keeps no state but its scale: it splits a point into distances along and
 * across the view direction and feeds them to a fixed falloff. Both components save and load
 * through one routine, so the field order cannot differ between the two directions.
 */
#include "AI/tactics/AI_RiskLevelAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/perception/AI_CamouflageAnalyzer.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/actors/AI_Threat.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Every threat channel; the threat itself decides which of them count.
constexpr uint32_t ALL_CHANNELS = (1u << Threat::THREAT_CHANNELS) - 1;

float SmoothValue(float s, float t, float dt)
{
    if (std::fabs(t - s) < RiskLevelAnalyzer::EPSILON)
        return t;
    const float step = t > s ? RiskLevelAnalyzer::SMOOTH_SPEED * dt : -RiskLevelAnalyzer::SMOOTH_SPEED * dt;
    const float next = s + step;
    // Reaching or passing the target lands on it.
    if ((t - next) * (t - s) <= RiskLevelAnalyzer::EPSILON)
        return t;
    return next;
}
} // namespace

// ---- risk level ------------------------------------------------------------------------------

void RiskLevelAnalyzer::UpdateAsync()
{
    // The cap keeps the index inside m_Levels; without a manager the loop does not run.
    const uint32_t players = std::min<uint32_t>(m_Manager != nullptr ? m_Manager->GetNumPlayers() : 0, MAX_PLAYERS);
    for (uint32_t i = 0; i < players; ++i)
    {
        RiskPair target;
        // A slot without a player keeps its last level instead of fading.
        if (ComputeRisk(i, target))
            SmoothTowards(i, target);
    }
    Player* active = m_Manager != nullptr ? m_Manager->GetActivePlayer() : nullptr;
    if (active != nullptr && active->GetIndex() < MAX_PLAYERS)
    {
        const RiskPair& level = m_Levels[active->GetIndex()];
        m_Current.first = std::max(level.first, 0.0f);
        m_Current.second = std::max(level.second, 0.0f);
    }
    else
        m_Current = RiskPair{};
}

// The target is the largest single contribution, not a sum: guards at 0.4 and 0.7 give 0.7. With
// no guards it is 0 and still succeeds, so the level sinks back.
bool RiskLevelAnalyzer::ComputeRisk(uint32_t playerId, RiskPair& out)
{
    Player* player = m_Manager != nullptr ? m_Manager->GetPlayer(playerId) : nullptr;
    if (player == nullptr)
        return false;
    float first = 0.0f;
    ActorManager* actors = m_Manager->GetComponent<ActorManager>();
    auto* camouflage = dynamic_cast<CamouflageAnalyzer*>(m_Manager->GetComponentSlot(CamouflageAnalyzer::CLASS_ID));
    const uint32_t count = actors != nullptr ? actors->NumActors() : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        Actor* a = actors->GetActor(i);
        // A dead or disabled guard is no danger, whatever his records still say.
        if (a == nullptr || a->IsDead() || a->IsDisabled())
            continue;
        const ActorProperties* properties = a->GetProperties();
        if (properties == nullptr || !properties->HasFlag(ActorProperties::F_PLAYER_IS_ENEMY))
            continue;
        const Threat* threat = a->GetThreat(playerId);
        if (threat != nullptr)
            first = std::max(first, threat->GetThreat(ALL_CHANNELS));
        EnemyInformation* info = a->GetEnemyInfo(playerId);
        float c = 0.0f;
        // Sight counts as full risk only once the guard knows the player's form; before that, only
        // progress through the disguise counts.
        if (info != nullptr && info->HasFlag(EnemyInformation::F_KNOW_FORM))
        {
            if (info->HasFlag(EnemyInformation::F_SEE))
                c = 1.0f;
            else if (threat != nullptr)
                c = threat->GetChannel(Threat::THREAT_VISION).value;
        }
        else if (info != nullptr && camouflage != nullptr)
            c = camouflage->GetDecamouflageProgress(a, player);
        first = std::max(first, c);
    }
    out.first = first;
    out.second = 0.0f;
    return true;
}

void RiskLevelAnalyzer::SmoothTowards(uint32_t playerId, const RiskPair& target)
{
    SmoothTowards(playerId, target, GetAITimeStep());
}

void RiskLevelAnalyzer::SmoothTowards(uint32_t playerId, const RiskPair& target, float dt)
{
    VESK_ASSERT_TEXT(playerId < MAX_PLAYERS, "playerId < IManager::MAX_PLAYERS");
    // Stays beside the assertion so that a bad index never reaches the array.
    if (playerId >= MAX_PLAYERS)
        return;
    RiskPair& level = m_Levels[playerId];
    level.first = SmoothValue(level.first, target.first, dt);
    level.second = SmoothValue(level.second, target.second, dt);
}

bool RiskLevelAnalyzer::Save(ISave* stream)
{
    return Serialize(nullptr, stream);
}

bool RiskLevelAnalyzer::Load(ILoad* stream)
{
    return Serialize(stream, nullptr);
}

// Callers pass exactly one of the two streams; the other is null.
bool RiskLevelAnalyzer::Serialize(ILoad* loader, ISave* saver)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(loader, saver, SAVE_VERSION, 0))
        return false;
    pass.Check(uint8_t(MAX_PLAYERS));
    // Read aside: a broken block leaves the levels as they were.
    RiskPair levels[MAX_PLAYERS];
    RiskPair current = m_Current;
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
    {
        levels[i] = m_Levels[i];
        pass.Serialize(levels[i].first);
        pass.Serialize(levels[i].second);
    }
    pass.Serialize(current.first);
    pass.Serialize(current.second);
    if (pass.HasError())
        return false;
    // Only a load commits the copies, and only after the error check has covered all fields.
    if (loader != nullptr)
    {
        std::copy(levels, levels + MAX_PLAYERS, m_Levels);
        m_Current = current;
    }
    return true;
}

// ---- safety ----------------------------------------------------------------------------------

float SafetyAnalizer::SafetyFunction(float lateral, float longitudinal) const
{
    const float A = m_Scale * lateral;
    const float B = m_Scale * longitudinal;
    // NaN fails every comparison below as well: it is no exposure.
    if (!(B <= 0.0f && B >= -1.5f && A <= 1.5f && A >= -1.5f))
        return 0.0f;
    const float d = B * B;
    const float g = A * A;
    const float h = g + d;
    // Widens the sideways falloff with distance: the first term halves at |A| = (100*B*B + 1)/60,
    // about 0.017 at the viewer but 0.43 at B = -0.5.
    const float e1 = 100.0f * d + 1.0f;
    const float e2 = e1 * e1;
    const float e = e2 * e2;
    return 1.0f / (39.0625f * d * d + 1.0f) / (12960000.0f * g * g / e + 1.0f) + 0.5f / (400.0f * h * h + 1.0f) +
           0.1f / (d + 1.0f);
}

float SafetyAnalizer::GetSafety(const Vector3& p, const Vector3& q, const Vector3& dir) const
{
    const float vx = p.x - q.x;
    const float vz = p.z - q.z;
    const float r2 = vx * vx + vz * vz;
    // Needs a unit-length dir, otherwise the subtraction below does not leave the squared sideways
    // distance.
    const float along = dir.x * vx + dir.z * vz;
    // Rounding may leave the square a hair below the along part's.
    const float lateral = std::sqrt(std::max(r2 - along * along, 0.0f));
    // Forward is negative for the shape, hence the sign. At scale 0.004, a point 100 units
    // straight ahead gives B = -0.2 and an exposure of about 1.34.
    return SafetyFunction(lateral / 2.0f, -along / 2.0f);
}

bool SafetyAnalizer::Save(ISave* stream)
{
    return Serialize(nullptr, stream);
}

bool SafetyAnalizer::Load(ILoad* stream)
{
    return Serialize(stream, nullptr);
}

bool SafetyAnalizer::Serialize(ILoad* loader, ISave* saver)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(loader, saver, SAVE_VERSION, 0))
        return false;
    // Read into a local so that a failed load keeps the old scale.
    float scale = m_Scale;
    pass.Serialize(scale);
    if (pass.HasError())
        return false;
    m_Scale = scale;
    return true;
}

} // namespace Vesk::kavrel::ai
