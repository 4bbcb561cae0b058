// The actor's view cones: each follows a target computed from the actor's attention and activity
// and the watched player's movement, stance, height, nearness and visibility, at limited speeds.
#include <algorithm>
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_AttributesSence.h"
#include "AI/foundation/AI_Distance.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_Template.h"
#include "Client/characters/BaseActor.h"
#include "Core/Log.h"
#include "UI/ConVar.h"

namespace Vesk::kavrel::ai
{

namespace
{

// The eye set's values the cones use, copied from the set in use or from its defaults (angles in
// radians), so that no set outlives the heaps it was made from.
struct EyeValues
{
    // Every field here must also be copied in CopyOf, and one that holds an angle must join the
    // conversion list in Eye. Otherwise it stays zero, or in degrees when the defaults are used.
    float DefaultDistance, DefaultFov, MaxDefaultDistance, MinDefaultDistance, MinDefaultFov, MaxDefaultFov;
    float TransformBlendDistanceVelocity, TransformBlendFovVelocity, Y_DifferentCoeff;
    float FovPlayerNearAddition, FovPlayerNearMinRadius, FovPlayerNearMaxRadius;
    // The tables ending in Persent hold percentages: 100 leaves the base cone unchanged and 50
    // halves it.
    float ActivityFovPersent[EyeAttributes::NUM_ACTIVITIES],
        ActivityDistancePersent[EyeAttributes::NUM_ACTIVITIES];
    float AttentionFovPersent[3], AttentionDistancePersent[3];
    // The row is the player's movement and the column his stand type, as GatherEffects picks them.
    float PlayerDistancePersent[EyeAttributes::NUM_MOVES][EyeAttributes::NUM_STANCE_COLUMNS];
    float PlayerFovPersent[EyeAttributes::NUM_MOVES][EyeAttributes::NUM_STANCE_COLUMNS];
};

EyeValues CopyOf(const EyeAttributes& e)
{
    EyeValues v{};
    v.DefaultDistance = e.DefaultDistance;
    v.DefaultFov = e.DefaultFov;
    v.MaxDefaultDistance = e.MaxDefaultDistance;
    v.MinDefaultDistance = e.MinDefaultDistance;
    v.MinDefaultFov = e.MinDefaultFov;
    v.MaxDefaultFov = e.MaxDefaultFov;
    v.TransformBlendDistanceVelocity = e.TransformBlendDistanceVelocity;
    v.TransformBlendFovVelocity = e.TransformBlendFovVelocity;
    v.Y_DifferentCoeff = e.Y_DifferentCoeff;
    v.FovPlayerNearAddition = e.FovPlayerNearAddition;
    v.FovPlayerNearMinRadius = e.FovPlayerNearMinRadius;
    v.FovPlayerNearMaxRadius = e.FovPlayerNearMaxRadius;
    for (uint32_t i = 0; i < EyeAttributes::NUM_ACTIVITIES; ++i)
    {
        v.ActivityFovPersent[i] = e.ActivityFovPersent[i];
        v.ActivityDistancePersent[i] = e.ActivityDistancePersent[i];
    }
    for (uint32_t i = 0; i < 3; ++i)
    {
        v.AttentionFovPersent[i] = e.AttentionFovPersent[i];
        v.AttentionDistancePersent[i] = e.AttentionDistancePersent[i];
    }
    for (uint32_t m = 0; m < EyeAttributes::NUM_MOVES; ++m)
        for (uint32_t c = 0; c < EyeAttributes::NUM_STANCE_COLUMNS; ++c)
        {
            v.PlayerDistancePersent[m][c] = e.PlayerDistancePersent[m][c];
            v.PlayerFovPersent[m][c] = e.PlayerFovPersent[m][c];
        }
    return v;
}

// Called anew by each user instead of being kept, so a set that is loaded or replaced later takes
// effect at the next call.
EyeValues Eye()
{
    TemplateManager* templates = TemplateManager::Get();
    if (templates != nullptr && templates->HasAttributes(EyeAttributes::SetId))
        if (const EyeAttributes* set = templates->Get<EyeAttributes>())
            return CopyOf(*set);
    // Built once, on the first call that finds no set. The built-in angles are in degrees and
    // converted here, whereas a set from the template manager is copied without conversion.
    static const EyeValues defaults = []
    {
        const EyeAttributes eye;
        EyeValues v = CopyOf(eye);
        for (float* angle : {&v.DefaultFov, &v.MinDefaultFov, &v.MaxDefaultFov, &v.TransformBlendFovVelocity,
                             &v.FovPlayerNearAddition})
            *angle *= EyeAttributes::DEG_TO_RAD;
        return v;
    }();
    return defaults;
}

} // namespace

void ActorEyeDefaultCone(float* fov, float* distance)
{
    const EyeValues eye = Eye();
    *fov = eye.DefaultFov;
    *distance = eye.DefaultDistance;
}

namespace
{

float Clamp(float v, float lo, float hi)
{
    // If the bounds are ever crossed, the upper one wins.
    return std::min(std::max(v, lo), hi);
}

float HorizontalDistance(const Vector3& a, const Vector3& b)
{
    // Height is left out; ComputeTarget accounts for it separately.
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The player's character stand type: 0 normal, 1 crouched (-1 counts as 0).
uint32_t PlayerStandType(Player* player)
{
    // A player without an entity, or with one that is no BaseActor, counts as normal. The upper
    // bound is not checked here; GatherEffects does that before indexing its tables.
    const BaseActor* actor = dynamic_cast<const BaseActor*>(player->GetActorEntity());
    const int32_t type = actor != nullptr ? actor->m_StandType : 0;
    return type < 0 ? 0u : uint32_t(type);
}

// Moves value toward target by at most step, landing on the target when the step reaches it.
float Approach(float value, float target, float step)
{
    const float gap = target - value;
    if (std::fabs(gap) < 1e-6f)
        return value;
    const float next = gap > 0.0f ? value + step : value - step;
    const float remaining = target - next;
    // A changed sign means the step went past the target. From 10 toward 12, a step of 3 gives 13,
    // which is past, so 12 is returned; a step of 0.5 gives 10.5.
    if (std::fabs(remaining) <= 1e-6f || (remaining > 0.0f) != (gap > 0.0f))
        return target;
    return next;
}

} // namespace

// The clamped cone becomes the base that ComputeTarget scales anew each time, so effects do not
// pile up from one computation to the next.
void ViewconeTransformer::Initialize(const Sense::Cone& cone)
{
    const EyeValues eye = Eye();
    m_Base.m_fRange = Clamp(cone.m_fRange, eye.MinDefaultDistance, eye.MaxDefaultDistance);
    m_Base.m_fFov = Clamp(cone.m_fFov, eye.MinDefaultFov, eye.MaxDefaultFov);
    m_Base.m_fNearRange = cone.m_fRange * 0.5f;
    m_Target = m_Base;
}

// Only collects percentages and marks in the mask which of them apply; ComputeTarget does the
// arithmetic and skips the player and activity values whose bit is missing.
ViewconeTransformer_Effect ViewconeTransformer::GatherEffects(Actor* actor, Player* player)
{
    const EyeValues eye = Eye();
    ViewconeTransformer_Effect effect;

    const int32_t attention = actor->GetAttentionLevel();
    VESK_ASSERT_TEXT(attention >= ATTENTION_RELAX && attention <= ATTENTION_ALARM, "attention level");
    // The attention tables have three rows, so a level outside 0 to 2 is brought to the nearest
    // one after the assert.
    const uint32_t row = uint32_t(Clamp(float(attention), 0.0f, 2.0f));
    effect.dwEffectMask |= ViewconeTransformer_Effect::EFFECT_ATTENTION;
    effect.fAttentionDistance = eye.AttentionDistancePersent[row];
    effect.fAttentionFov = eye.AttentionFovPersent[row];

    const BaseNPC::BaseActorState& state = actor->GetBaseActorState();
    // Running takes precedence over crouching. An actor who stands still gets no activity effect,
    // even when crouched.
    if (state.Gait == BaseNPC::GAIT_RUNNING)
    {
        effect.dwEffectMask |= ViewconeTransformer_Effect::EFFECT_ACTIVITY;
        effect.fActivityDistance = eye.ActivityDistancePersent[EyeAttributes::ACTIVITY_RUNNING];
        effect.fActivityFov = eye.ActivityFovPersent[EyeAttributes::ACTIVITY_RUNNING];
    }
    else if (state.Gait != BaseNPC::GAIT_STANDING && (state.StateWord & BaseNPC::AS_STAND_TYPE_1) != 0)
    {
        effect.dwEffectMask |= ViewconeTransformer_Effect::EFFECT_ACTIVITY;
        effect.fActivityDistance = eye.ActivityDistancePersent[EyeAttributes::ACTIVITY_CROUCHING];
        effect.fActivityFov = eye.ActivityFovPersent[EyeAttributes::ACTIVITY_CROUCHING];
    }

    if (player != nullptr)
    {
        uint32_t move = EyeAttributes::MOVE_STAND;
        // Stance 2 is taken as running and 1 as walking; any other value counts as standing.
        if (player->GetStance() == 2)
            move = EyeAttributes::MOVE_RUN;
        else if (player->GetStance() == 1)
            move = EyeAttributes::MOVE_WALK;
        uint32_t column = PlayerStandType(player);
        VESK_ASSERT_TEXT(column < EyeAttributes::NUM_STANCE_COLUMNS, "standType < 4");
        if (column >= EyeAttributes::NUM_STANCE_COLUMNS)
            column = 0;
        effect.dwEffectMask |= ViewconeTransformer_Effect::EFFECT_PLAYER;
        // The player's zone form scales how far he is seen; a player without a form counts 100.
        float formPercent = 100.0f;
        if (auto* zones = dynamic_cast<IZones*>(GetComponentAt(actor->GetManager(), IZones::ClassId)))
            if (const ZoneForm* form = zones->GetForm(player->GetZoneFormId()))
                formPercent = form->playerVisionPersent;
        // The form's percentage affects distance only, not the angle. A table value of 80 with a
        // form of 50 gives 40.
        effect.fPlayerDistance = eye.PlayerDistancePersent[move][column] * formPercent / 100.0f;
        effect.fPlayerFov = eye.PlayerFovPersent[move][column];
    }
    return effect;
}

void ViewconeTransformer::ComputeTarget(Actor* actor, Player* player)
{
    const EyeValues eye = Eye();
    const ViewconeTransformer_Effect effect = GatherEffects(actor, player);

    // The percentages multiply in turn. A base range of 40 with 150 for attention and 50 for the
    // player gives 60 and then 30.
    float distance = m_Base.m_fRange * effect.fAttentionDistance / 100.0f;
    float fov = m_Base.m_fFov * effect.fAttentionFov / 100.0f;
    if ((effect.dwEffectMask & ViewconeTransformer_Effect::EFFECT_PLAYER) != 0)
    {
        distance = distance * effect.fPlayerDistance / 100.0f;
        fov = fov * effect.fPlayerFov / 100.0f;
    }
    if ((effect.dwEffectMask & ViewconeTransformer_Effect::EFFECT_ACTIVITY) != 0)
    {
        distance = distance * effect.fActivityDistance / 100.0f;
        fov = fov * effect.fActivityFov / 100.0f;
    }
    float halfDistance = m_Base.m_fNearRange;

    float visibility = 1.0f;
    if (player != nullptr)
    {
        const Vector3& p = player->GetPositionRef();
        const Vector3& a = actor->GetPositionRef();
        // A height difference lengthens the distance equally whether the player is above or below.
        // It is added after the percentages but before the visibility scale, which therefore
        // applies to it too.
        distance += eye.Y_DifferentCoeff * std::fabs(p.y - a.y);

        const float near = AIDistance(p, a);
        if (eye.FovPlayerNearAddition >= 0.1f && near <= eye.FovPlayerNearMaxRadius)
        {
            const float lo = eye.FovPlayerNearMinRadius;
            const float hi = eye.FovPlayerNearMaxRadius;
            VESK_ASSERT_TEXT(hi > lo, "fMax > fMin");
            float t = 0.0f;
            // The nearer the player, the wider the angle. With radii of 2 and 10, a player at 6
            // gives t = 0.5 and half the addition; at 2 or nearer the whole of it is added, at 10
            // nothing.
            if (near > lo && hi > lo)
                t = std::min(1.0f, (near - lo) / (hi - lo));
            fov += (1.0f - t) * eye.FovPlayerNearAddition;
        }

        const ConVar* useVision = ConVar::Find("ai_use_vision_level");
        if (useVision != nullptr && useVision->GetBool())
        {
            visibility = player->GetVisibility();
            // Below 0.17 the player counts as almost unseen. The value becomes 0.02 and not zero,
            // and the boosts below can still raise it.
            if (visibility < 0.17f)
                visibility = 0.02f;
        }
        const IManager* manager = actor->GetManager();
        const bool active = manager != nullptr && manager->GetActivePlayer() == player;
        // An alarmed actor who has a record of this player, and meets one of the conditions below,
        // sees him better: 0.02 becomes 0.54, and anything from 0.25 up becomes 1.
        if (actor->GetAttentionLevel() == ATTENTION_ALARM)
        {
            const EnemyInformation* record = actor->GetEnemyInfo(player->GetIndex());
            if (record != nullptr && (active || record->HasFlag(EnemyInformation::F_KNOW_POSITION) ||
                                      (record->HasFlag(EnemyInformation::F_KNOW_FORM) &&
                                       record->HasFlag(EnemyInformation::F_AGGRESSION))))
                visibility = Clamp(2.0f * visibility + 0.5f, 0.0f, 1.0f);
        }
        if (active)
        {
            const float limit = (player->GetFlags() & Player::F_AT_WALL) != 0 ? 5.0f : 20.0f;
            // Nearness gives the same boost again, so both can apply: 0.02 rises to 0.54 and then
            // to 1. For a player at a wall the actor must be within 5 instead of 20.
            if (HorizontalDistance(p, actor->GetPositionRef()) < limit)
                visibility = Clamp(2.0f * visibility + 0.5f, 0.0f, 1.0f);
        }
    }
    const float scale = std::min(visibility, 1.0f);
    distance *= scale;
    halfDistance *= scale;

    // The clamp comes after the visibility scale, so even a hardly visible player leaves the cone
    // at least its minimum range.
    m_Target.m_fRange = Clamp(distance, eye.MinDefaultDistance, eye.MaxDefaultDistance);
    m_Target.m_fFov = Clamp(fov, eye.MinDefaultFov, eye.MaxDefaultFov);
    m_Target.m_fNearRange = halfDistance;
}

void ViewconeTransformer::Blend(Sense::Cone& cone, float dt) const
{
    const EyeValues eye = Eye();
    const float b = eye.TransformBlendDistanceVelocity;
    VESK_ASSERT_TEXT(b > 0.0f, "TransformBlendDistanceVelocity > 0");
    const float gap = std::fabs(m_Target.m_fRange - cone.m_fRange);
    if (gap >= 1e-6f)
    {
        // Far from its target the distance closes up to eleven times faster.
        const float s = Clamp((gap - 50.0f) / 150.0f, 0.0f, 1.0f);
        // The speed grows with the gap: up to 50 it is b, at 125 it is 6b, and from 200 on 11b.
        // Multiplied by dt it becomes this step's limit.
        cone.m_fRange = Approach(cone.m_fRange, m_Target.m_fRange, (b + 10.0f * b * s) * dt);
    }
    const float fovSpeed = eye.TransformBlendFovVelocity;
    VESK_ASSERT_TEXT(fovSpeed > 0.0f, "TransformBlendFovVelocity > 0");
    cone.m_fFov = Approach(cone.m_fFov, m_Target.m_fFov, fovSpeed * dt);
    // Derived from the range just blended, so the near range always moves along with it.
    cone.m_fNearRange = cone.m_fRange * 0.5f;
}

void ViewconeTransformer::Update(Sense::Cone& cone, Actor* actor, Player* player)
{
    // The target is recomputed only when the period has run out, and on the first call, when the
    // timer is not yet active. The blend runs on every call, so the cone keeps moving smoothly
    // between computations.
    if (!m_RecomputeTimer.IsActive() || m_RecomputeTimer.IsLater(RECOMPUTE_PERIOD))
    {
        ComputeTarget(actor, player);
        m_RecomputeTimer.Start();
    }
    Blend(cone, GetAITimeStep());
}

bool ViewconeTransformer::Save(ISave* stream)
{
    utility::SerializerEx pass;
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    // Load reads in this same order: target before base, then angle, range and near range, with
    // the timer last. A change here needs the same change there.
    for (const Sense::Cone* cone : {&m_Target, &m_Base})
    {
        pass.Save(cone->m_fFov);
        pass.Save(cone->m_fRange);
        pass.Save(cone->m_fNearRange);
    }
    pass.Save(m_RecomputeTimer);
    return !pass.HasError();
}

bool ViewconeTransformer::Load(ILoad* stream)
{
    utility::SerializerEx pass;
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    // Everything is read into locals first and taken over only when the whole pass had no error,
    // so a failed load leaves the current target, base and timer untouched.
    Sense::Cone target;
    Sense::Cone base;
    utility::Timer timer;
    for (Sense::Cone* cone : {&target, &base})
    {
        pass.Load(cone->m_fFov);
        pass.Load(cone->m_fRange);
        pass.Load(cone->m_fNearRange);
    }
    pass.Load(timer);
    if (pass.HasError())
        return false;
    m_Target = target;
    m_Base = base;
    m_RecomputeTimer = timer;
    return true;
}

bool ViewconeTransformer::IsCrouchingFilter(const Actor* actor)
{
    // Tests only the stand-type bit, whatever the gait, so an actor who stands still but crouched
    // passes this filter and IsStandingFilter as well. Null passes neither.
    return actor != nullptr && (actor->GetBaseActorState().StateWord & BaseNPC::AS_STAND_TYPE_1) != 0;
}

bool ViewconeTransformer::IsStandingFilter(const Actor* actor)
{
    return actor != nullptr && actor->GetBaseActorState().Gait == BaseNPC::GAIT_STANDING;
}

} // namespace Vesk::kavrel::ai
