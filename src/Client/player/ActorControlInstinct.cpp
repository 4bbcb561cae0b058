// Three small abilities of the player: instinct mode (a special view that costs instinct energy),
// the whistle that lures the guards, and the sniper's breath while he looks through a scope (the
// scope's view effect, a breathing sound, a finer level of detail and a slow sway of the view).
#include "Client/player/ActorControl.h"

#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "UI/ConVar.h"

#include <algorithm>
#include <cmath>

namespace Vesk::kavrel
{

namespace
{

// The world parameters that instinct mode and the scope view set.
constexpr int32_t kParamInstinct = 12;
constexpr int32_t kParamInstinctTint = 14;
constexpr int32_t kParamInstinctOn = 17;
constexpr int32_t kParamInstinctOff = 18;
constexpr int32_t kParamScope = 19;
constexpr uint32_t kInstinctFade = 0xC8FFFFFFu;
constexpr float kWhistleRadius = 150.0f;
constexpr float kScopeLodFactor = 0.2f;

// The scope view's sway: one set for the whole program.
struct SniperSway
{
    float Phase[2] = {};
    float Speed[2] = {1.0f, 1.0f};
    float Timer = 0.0f;
    float Offset[2] = {};
    float Previous[2] = {};
    float Amplitude = 0.001f;
};
SniperSway s_Sway;

float UnitRand()
{
    return float(Rand()) / float(VESK_RAND_MAX);
}

void SetWorldParam(Level* level, int32_t number, float value)
{
    if (level != nullptr && level->GetWorld() != nullptr)
        level->GetWorld()->SetParam(number, value);
}

// Looks a named effect up in its channel, then in every channel; -2 when it is not found.
int32_t LookUpEffect(const char* name, uint32_t channel)
{
    if (g_sgSoundMgr == nullptr)
        return -2;
    SoundEffectId id = g_sgSoundMgr->FindEffect(name, channel, VESK_INVALID);
    if (id == SOUND_EFFECT_NONE)
        id = g_sgSoundMgr->FindEffect(name, VESK_INVALID, VESK_INVALID);
    return id == SOUND_EFFECT_NONE ? -2 : int32_t(id);
}

void SetLodFactor(float value)
{
    ConVar* lod = ConVar::Find("r_lodfactor");
    if (lod == nullptr)
        return;
    // A variable of another type is left as it is rather than written through the wrong type.
    if (lod->GetType() != ConVar::T_FLOAT)
    {
        LogWarning("WARNING: r_lodfactor is not a float variable; the scope leaves it alone");
        return;
    }
    lod->SetFloat(value);
}

} // namespace

// The sway starts over: both speeds at random between 0.5 and 1.5 and the phases at random; the
// amplitude of a still aim.
void ResetSniperSway(float speed0, float speed1)
{
    s_Sway = SniperSway{};
    s_Sway.Speed[0] = speed0;
    s_Sway.Speed[1] = speed1;
    s_Sway.Phase[0] = UnitRand();
    s_Sway.Phase[1] = UnitRand();
    s_Sway.Amplitude = 0.001f;
}

void SniperSwayOffset(float* current, float* previous, float* amplitude)
{
    current[0] = s_Sway.Offset[0];
    current[1] = s_Sway.Offset[1];
    previous[0] = s_Sway.Previous[0];
    previous[1] = s_Sway.Previous[1];
    *amplitude = s_Sway.Amplitude;
}

void SetSniperSwayAmplitude(float amplitude)
{
    s_Sway.Amplitude = amplitude;
}

void ActorControl::SetInstinctMode(bool on)
{
    const bool restoring = (m_Flags2 & F2_RESTORING) != 0;
    if (!on)
    {
        if ((m_Flags & F_SPYINSTINCT) == 0)
            return;
        SetWorldParam(m_Level, kParamInstinct, 0.0f);
        SetWorldParam(m_Level, kParamInstinctTint, 0.0f);
        SetWorldParam(m_Level, kParamInstinctOn, 0.0f);
        SetWorldParam(m_Level, kParamInstinctOff, 1.0f);
        if (!restoring)
            ControlHud().StartFadeIn(kInstinctFade, nullptr, 0.25f);
        m_Flags &= ~F_SPYINSTINCT;
        return;
    }
    if ((m_Flags & F_SPYINSTINCT) != 0)
        return;
    m_Flags |= F_SPYINSTINCT;
    SetWorldParam(m_Level, kParamInstinct, 1.0f);
    SetWorldParam(m_Level, kParamInstinctTint, 0.9f);
    SetWorldParam(m_Level, kParamInstinctOn, 1.0f);
    SetWorldParam(m_Level, kParamInstinctOff, 0.0f);
    if (!restoring)
    {
        ControlHud().StartFadeIn(kInstinctFade, nullptr, 0.25f);
        ControlHud().SetScopeMarkFade(0.0f);
    }
    if (g_sgSoundMgr == nullptr)
        return;
    if (m_InstinctSound == -1)
        m_InstinctSound = LookUpEffect("instinct", 1);
    if (m_InstinctSound >= 0)
        g_sgSoundMgr->PlayEffect(SoundEffectId(m_InstinctSound), nullptr);
}

void ActorControl::ToggleInstinctMode()
{
    SetInstinctMode((m_Flags & F_SPYINSTINCT) == 0);
}

void ActorControl::Whistle()
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || m_Level == nullptr)
        return;
    if (MoveCommand(m_CurrentMoveCommand) == MOVE_CUSTOMANIM && m_AnimationTask == nullptr)
        return;
    const float now = m_Level->m_Time;
    // The last whistle's time is kept for the whole program: one ahead of this level's clock was
    // made in another level (the clock starts again) and does not hold this one back.
    if (now - s_LastWhistleTime < 1.0f && now >= s_LastWhistleTime)
        return;
    s_LastWhistleTime = now;
    const Vector3 point = actor->GetModelNode().m_Position + Vector3(0.0f, 0.85f * m_CameraHeight, 0.0f);
    if (m_Level->GetAI() != nullptr)
        m_Level->GetAI()->AddSoundEvent(point, kWhistleRadius, 0);
    if (g_sgSoundMgr == nullptr || m_WhistleSound == -2)
        return;
    if (m_WhistleSound == -1)
        m_WhistleSound = LookUpEffect("Whistle", 5);
    if (m_WhistleSound >= 0)
        g_sgSoundMgr->PlayEffect(SoundEffectId(m_WhistleSound), &point);
}

void ActorControl::SetSniperBreath(bool on)
{
    if (on)
    {
        m_Flags2 |= F2_SCOPEVIEW;
        SetWorldParam(m_Level, kParamScope, 1.0f);
        SetLodFactor(kScopeLodFactor);
        if (g_sgSoundMgr != nullptr && m_SniperBreathSound == VESK_INVALID)
        {
            // A missing breath is looked up again at the next scope view.
            const int32_t id = LookUpEffect("breath", 5);
            if (id >= 0)
                m_SniperBreathSound = g_sgSoundMgr->PlayEffect(SoundEffectId(id), nullptr);
        }
        return;
    }
    SetWorldParam(m_Level, kParamScope, 0.0f);
    SetLodFactor(1.0f);
    m_Flags2 &= ~F2_SCOPEVIEW;
    if (m_SniperBreathSound != VESK_INVALID)
    {
        if (g_sgSoundMgr != nullptr)
            g_sgSoundMgr->StopEffect(m_SniperBreathSound);
        m_SniperBreathSound = VESK_INVALID;
    }
}

void ActorControl::UpdateSniperSway(float dt)
{
    s_Sway.Phase[0] += s_Sway.Speed[0] * dt * 2.0f;
    s_Sway.Phase[1] += s_Sway.Speed[1] * dt * 2.0f;
    s_Sway.Previous[0] = s_Sway.Offset[0];
    s_Sway.Previous[1] = s_Sway.Offset[1];
    s_Sway.Timer += dt * 0.5f;
    if (s_Sway.Timer >= 1.0f)
    {
        s_Sway.Speed[0] = UnitRand() + 0.5f;
        s_Sway.Speed[1] = UnitRand() + 0.5f;
        s_Sway.Timer = 0.0f;
    }
    s_Sway.Offset[0] = std::cos(s_Sway.Phase[0]) * s_Sway.Amplitude;
    s_Sway.Offset[1] = std::sin(s_Sway.Phase[1]) * s_Sway.Amplitude;
}

// The scope in sniper mode, once a frame from the input step: whether the aim is steady, the
// breath following the HUD's scope, and the sway of the view.
void UpdateSniperScope(ActorControl& c, float dt)
{
    BaseCombatActor* actor = c.m_ControlActor;
    if (actor == nullptr || (c.m_Flags2 & ActorControl::F2_SNIPERMODE) == 0)
        return;
    const uint32_t command = ActorControl::MoveCommand(c.m_CurrentMoveCommand);
    const bool moving = command == ActorControl::MOVE_WALK;
    const bool steady =
        (c.m_Flags & ActorControl::F_WALLSNAP) == 0 && (actor->m_CombatFlags & COMBAT_RELOADING) == 0 &&
        !actor->HasFlag(BaseActor::F_BUSY) && (command == ActorControl::MOVE_NONE || moving) &&
        actor->m_WeaponPosition == 0 && ControlHud().Screen() == HudScreen::Idle &&
        !(moving && actor->HasFlag(BaseActor::F_RUN) && !actor->HasFlag(BaseActor::F_NORUN));
    if (steady != ControlHud().IsSteadyAim())
    {
        ControlHud().SetSteadyAim(steady);
        if (!steady)
            c.m_CameraFov = ActorControl::kDefaultFov;
    }
    const bool scope = ControlHud().GetScopeState() != 0;
    if (scope != ((c.m_Flags2 & ActorControl::F2_SCOPEVIEW) != 0))
        c.SetSniperBreath(scope);
    if (!scope)
        return;
    c.UpdateSniperSway(dt);
    c.m_LookYawDelta += s_Sway.Offset[0] - s_Sway.Previous[0];
    c.m_LookPitchDelta += s_Sway.Offset[1] - s_Sway.Previous[1];
    // The scope shows only while the aim is steady, so moving here is walking.
    const float target = moving ? 0.01f : 0.001f;
    const float step = 0.009f * dt;
    s_Sway.Amplitude = s_Sway.Amplitude < target ? std::min(target, s_Sway.Amplitude + step)
                                                 : std::max(target, s_Sway.Amplitude - step);
}

} // namespace Vesk::kavrel
