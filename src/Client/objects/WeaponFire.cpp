// Weapons: the trigger, the spread of automatic fire, the weapon's sounds, its muzzle effect, the
// reload and the weapon model's own animation (slide, magazine, the visible cartridge).
#include "Client/objects/ItemCharacters.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/Log.h"
#include "Core/Timer.h"
#include "EffectSystem/EffectInterface.h"
#include "EffectSystem/IEffect.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

// Applies to the level player's own shots; shots of other owners go through plain PlayEffect with
// no volume set here.
constexpr float kPlayerFireVolume = 0.9f;
// Age, on the weapon's clock, past which StopReloadSound(true) forgets a sound without stopping
// it.
constexpr float kRecentReloadSound = 3.0f;
constexpr uint32_t kPlayerMuzzleFlag = 0x800;

// Sound times are stamped and compared through this one helper, so a difference between two of
// them makes sense as long as the weapon keeps the same level or stays without one.
float ClockNow(const Level* level)
{
    return level != nullptr ? level->m_Time : GlobalTimer::GetTime();
}

} // namespace

// The spread grows with the cube of the burst: with startAccuracy 0.5 and divisor 100, burst 2
// gives 0.58 and burst 5 gives 1.75. The cube is taken in 64 bits because a 32-bit one would wrap
// from burst 1626 on. The divisor must not be zero; UpdateFire calls this just for positive ones.
float BaseCombatWeapon::AutomaticSpread(uint32_t burst, float startAccuracy, float divisor)
{
    const uint64_t n = burst;
    return float(double(n * n * n)) / divisor + startAccuracy;
}

// m_TimeB is the value handed to UpdateFire with FIRE_RELEASE, so the time passed here must come
// from the same clock.
bool BaseCombatWeapon::IsInFireIdle(float time) const
{
    return m_Template != nullptr && time - m_TimeB < m_Template->m_FireIdle;
}

static bool IsLevelPlayer(const Level* level, const BaseCombatActor* owner)
{
    // The null test on owner matters: a level without a player would otherwise match a weapon
    // without an owner.
    return level != nullptr && owner != nullptr && level->GetPlayer() == owner;
}

// The meaning of value depends on the phase: a time stamp for FIRE_RELEASE, the elapsed time for
// FIRE_HOLD, and unused for FIRE_PRESS. A true result does not mean a shot was fired, since
// FIRE_HOLD also returns true while it waits for the next one.
bool BaseCombatWeapon::UpdateFire(int32_t phase, float value)
{
    if (m_Template == nullptr)
    {
        LogWarning("WARNING: UpdateFire: the weapon has no template (m_Template)");
        return false;
    }
    const BaseCombatWeaponTemplate& t = *m_Template;
    switch (phase)
    {
    case FIRE_PRESS:
    {
        if (m_ActorOwner == nullptr)
        {
            LogWarning("WARNING: UpdateFire: the weapon has no owner (m_ActorOwner)");
            return false;
        }
        // An empty weapon leaves before any state changes, so the trigger is not marked as held
        // and no animation or muzzle effect starts. The click is played for the level's player
        // alone.
        if (m_Cartridges <= 0)
        {
            if (IsLevelPlayer(m_Level, m_ActorOwner) &&
                t.m_Sounds[BaseCombatWeaponTemplate::SND_NOAMMO] != -1 && g_sgSoundMgr != nullptr)
            {
                const Vector3 at = m_VmfNode.GetWorldPosition();
                g_sgSoundMgr->PlayEffect(SoundEffectId(t.m_Sounds[BaseCombatWeaponTemplate::SND_NOAMMO]),
                                         &at);
            }
            return false;
        }
        // The first shot takes the start accuracy without the burst term. It has to be set before
        // the shot callback, which receives m_Spread.
        m_Spread = t.m_StartAccuracy;
        if ((m_Flags & F_ACCURACY_SCALE) != 0)
            m_Spread *= m_AccuracyScale;
        if (IsCombatOwner(m_ActorOwner) && s_FireWeaponShot != nullptr)
            s_FireWeaponShot(m_ActorOwner, m_Spread, m_BulletType, m_Template);
        PlayFireSound();
        m_TimeA = 0.0f;
        // The shot from the press counts as the first of the burst, so the first automatic shot is
        // computed with burst 1.
        m_BurstCounter = 1;
        // m_AnimCounter holds the animation cycles still to play; AnimateWeapon does nothing while
        // it is zero.
        if (t.m_AnimFireFps > 0)
            m_AnimCounter = 1;
        m_Flags |= F_TRIGGER_HELD;
        --m_Cartridges;
        StartMuzzleEffect(false);
        // Stays set until the next Reload or StartReloadAnimation, where BeginReloadAnimation
        // reads it to decide whether the cartridge is shown.
        if (t.m_OneBulletReload)
            m_Flags |= F_SHOW_BULLET_ON_RELOAD;
        return true;
    }
    case FIRE_RELEASE:
        StopMuzzleEffect(false);
        m_Flags &= ~F_TRIGGER_HELD;
        m_TimeB = value;
        m_BurstCounter = 0;
        // Cycles queued by automatic fire are dropped, and the one now playing is left to finish.
        if (m_AnimCounter > 1)
            m_AnimCounter = 1;
        return true;
    case FIRE_HOLD:
    {
        if (m_Cartridges <= 0 || (m_Flags & F_AUTOMATIC) == 0)
            return false;
        // Time gathers over calls until it exceeds the fire rate, and one call fires at most one
        // shot. With a rate of 0.1 and calls of 0.04, the sums are 0.04, 0.08 and 0.12, so the
        // third call fires and the count restarts from zero.
        m_TimeA += value;
        if (!(m_TimeA > t.m_FireRate))
            return true;
        if (t.m_AccuracyDivisor > 0.0f)
        {
            // The limit comes after the accuracy scale, so scaling cannot push the spread past it.
            // With start 0.5, divisor 100 and limit 2.0, burst 6 gives 216 / 100 + 0.5 = 2.66, cut
            // to 2.0. When the divisor is not positive, m_Spread keeps the value from the press.
            m_Spread = AutomaticSpread(m_BurstCounter, t.m_StartAccuracy, t.m_AccuracyDivisor);
            if ((m_Flags & F_ACCURACY_SCALE) != 0)
                m_Spread *= m_AccuracyScale;
            if (m_Spread > t.m_MaxInaccuracy)
                m_Spread = t.m_MaxInaccuracy;
        }
        if (m_ActorOwner == nullptr)
        {
            LogWarning("WARNING: UpdateFire: the weapon has no owner (m_ActorOwner)");
            return false;
        }
        if (IsCombatOwner(m_ActorOwner) && s_FireWeaponShot != nullptr)
            s_FireWeaponShot(m_ActorOwner, m_Spread, m_BulletType, m_Template);
        PlayFireSound();
        --m_Cartridges;
        ++m_BurstCounter;
        m_TimeA = 0.0f;
        if (t.m_AnimFireFps > 0)
            ++m_AnimCounter;
        return true;
    }
    default:
        return true;
    }
}

// Reads m_Template without a test; UpdateFire has made sure of it before calling.
void BaseCombatWeapon::PlayFireSound()
{
    const int32_t id = m_Template->m_Sounds[BaseCombatWeaponTemplate::SND_FIRE];
    if (id == -1 || g_sgSoundMgr == nullptr)
        return;
    const Vector3 at = m_VmfNode.GetWorldPosition();
    const uintptr_t self = reinterpret_cast<uintptr_t>(this);
    // The remembered handle alone is not enough to stop the previous shot: the effect must still
    // carry this weapon's address as its owner, the mark set at the end of this method.
    if (m_FireSoundHandle != -1 && g_sgSoundMgr->IsEffectOwnedBy(SoundEffectHandle(m_FireSoundHandle), self))
        g_sgSoundMgr->StopEffect(SoundEffectHandle(m_FireSoundHandle));
    SoundEffectHandle handle = SOUND_EFFECT_NONE;
    if (IsLevelPlayer(m_Level, m_ActorOwner))
    {
        SoundPlayParams params;
        params.Volume = kPlayerFireVolume;
        handle = g_sgSoundMgr->PlayEffectEx(SoundEffectId(id), &at, params);
        // Weapons reloaded one bullet at a time make no shell sound here.
        if (m_Template->m_BulletDropSound && !m_Template->m_OneBulletReload)
            PlaySound(SND_SHELL_DROP, false, false);
    }
    else
        handle = g_sgSoundMgr->PlayEffect(SoundEffectId(id), &at);
    m_FireSoundHandle = handle == SOUND_EFFECT_NONE ? -1 : int32_t(handle);
    if (m_FireSoundHandle != -1)
        g_sgSoundMgr->SetEffectOwner(handle, self);
}

int32_t BaseCombatWeapon::GetSoundId(uint32_t index) const
{
    if (m_Template == nullptr || index >= BaseCombatWeaponTemplate::SND_NUM_EFFECTS)
        return -1;
    return m_Template->m_Sounds[index];
}

// Returns the effect's handle, or -1 when nothing plays. The shell drop is handled first because
// its sound comes from the ground's material and not from the template's table; it is never
// remembered, whatever the caller asks.
int32_t BaseCombatWeapon::PlaySound(uint32_t index, bool onNode, bool remember)
{
    if (m_Template == nullptr || g_sgSoundMgr == nullptr)
        return -1;
    if (index == SND_SHELL_DROP)
    {
        // The shell falls on the owner's floor and sounds as that floor does.
        const IItemCharacters* characters = GetItemCharacters();
        BaseActor* owner = characters != nullptr ? characters->ActorOf(m_ActorOwner) : nullptr;
        // A non-null ground implies that both characters and owner are non-null, which the code
        // after the return relies on.
        const SurfaceDesc::Material* ground =
            m_Template->m_BulletDropSound && owner != nullptr ? characters->GroundOf(*owner) : nullptr;
        if (ground == nullptr || ground->m_BulletDropSound == SOUND_EFFECT_NONE)
            return -1;
        const Vector3 at = characters->ModelNodeOf(*owner).GetWorldPosition();
        const SoundEffectHandle handle = g_sgSoundMgr->PlayEffect(ground->m_BulletDropSound, &at);
        return handle == SOUND_EFFECT_NONE ? -1 : int32_t(handle);
    }
    const int32_t id = GetSoundId(index);
    if (id == -1)
        return -1;
    SoundEffectHandle handle = SOUND_EFFECT_NONE;
    if (onNode)
        handle = g_sgSoundMgr->PlayEffectOnNode(SoundEffectId(id), &m_VmfNode, nullptr, SoundPlayParams());
    else
    {
        const Vector3 at = m_VmfNode.GetWorldPosition();
        handle = g_sgSoundMgr->PlayEffect(SoundEffectId(id), &at);
    }
    const int32_t result = handle == SOUND_EFFECT_NONE ? -1 : int32_t(handle);
    if (remember)
    {
        // A reload sound still remembered is let go rather than lost track of.
        if (m_LastSoundHandle != -1)
            StopReloadSound(true);
        // Stored even when it is -1, so a sound that failed to start leaves nothing for
        // StopReloadSound to act on.
        m_LastSoundHandle = result;
        m_LastSoundTime = ClockNow(m_Level);
    }
    return result;
}

// The handle is forgotten in either case; the age decides only whether the effect is also stopped.
// A sound begun at 10.0 is stopped at 12.5, but at 13.5 it is just let go. With onlyIfRecent false
// the age does not matter.
void BaseCombatWeapon::StopReloadSound(bool onlyIfRecent)
{
    if (m_LastSoundHandle == -1)
        return;
    const bool old = onlyIfRecent && ClockNow(m_Level) - m_LastSoundTime > kRecentReloadSound;
    if (!old && g_sgSoundMgr != nullptr)
        g_sgSoundMgr->StopEffect(SoundEffectHandle(m_LastSoundHandle));
    m_LastSoundHandle = -1;
}

void BaseCombatWeapon::StartMuzzleEffect(bool keep)
{
    if (m_Template == nullptr)
        return;
    // Without an owner the rule depends on the class: a smoke grenade needs to be attached to the
    // world, while other weapons must not be.
    if (m_ActorOwner == nullptr)
    {
        const bool inWorld = IsWorldAttached();
        if (m_WeaponClass == CLASS_SMOKEGRENADE ? !inWorld : inWorld)
            return;
    }
    // Has to run before the template's effect pointers are read below, and it runs even when keep
    // is set.
    m_Template->ResolveEffects();
    // m_MuzzleEffect is non-null while a looping effect is remembered, so a second one is not
    // started on top of it. The template's general effect must exist even if the player's variant
    // is the one used.
    if (keep || m_MuzzleEffect != nullptr || m_Template->m_MuzzleEffect == nullptr)
        return;
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : m_VmfNode.GetWorld();
    if (world == nullptr)
        return;
    const bool player = IsLevelPlayer(m_Level, m_ActorOwner);
    EffectInterface* source = player && m_Template->m_MuzzlePlayerEffect != nullptr
                                  ? m_Template->m_MuzzlePlayerEffect
                                  : m_Template->m_MuzzleEffect;
    IEffect* effect = source->CreateEffect(nullptr, &m_VmfNode);
    if (effect == nullptr)
        return;
    if (player)
        effect->m_Flags |= kPlayerMuzzleFlag;
    world->AddEffect(effect, m_WeaponClass == CLASS_SMOKEGRENADE ? 0u : 1u);
    // Looping effects are remembered because they need StopMuzzleEffect or ReleaseMuzzleEffect to
    // end them; others are left to the world once added.
    if ((effect->m_Flags & EFFECT_FLAG_LOOP) != 0)
        m_MuzzleEffect = effect;
}

void BaseCombatWeapon::StopMuzzleEffect(bool keep)
{
    if (keep || m_MuzzleEffect == nullptr)
        return;
    m_MuzzleEffect->Stop();
    m_MuzzleEffect = nullptr;
}

// Unlike StopMuzzleEffect, this gives the effect a remaining lifetime instead of stopping it. Both
// drop the pointer, so StartMuzzleEffect can create a new effect afterwards.
void BaseCombatWeapon::ReleaseMuzzleEffect(bool keep, float fade)
{
    if (keep || m_MuzzleEffect == nullptr)
        return;
    m_MuzzleEffect->SetLifeTime(fade);
    m_MuzzleEffect = nullptr;
}

// ---- reload and the model's animation ----

void BaseCombatWeapon::ShowBulletMesh(bool on)
{
    if (HasModel())
        m_VmfNode.GetModel().EnableMeshByName("bullet", on);
}

// Expects a template, which its callers check. The counter is raised so that AnimateWeapon runs at
// all. Callers clear F_SHOW_BULLET_ON_RELOAD after this call, since it is read here.
void BaseCombatWeapon::BeginReloadAnimation(float frame)
{
    ++m_AnimCounter;
    m_Flags |= F_RELOAD_ANIM;
    m_Flags &= ~F_ONE_BULLET_RELOAD;
    m_AnimFrame = frame;
    if ((m_Template->m_Flags & BaseCombatWeaponTemplate::WF_HAS_BULLET_ANIM) != 0 &&
        (m_Flags & F_SHOW_BULLET_ON_RELOAD) != 0)
        ShowBulletMesh(true);
}

// The cartridges are replaced at once, not when the animation ends. A null count fills the clip to
// the template's size.
void BaseCombatWeapon::Reload(const int32_t* count, bool playSound, bool animate)
{
    if ((m_Flags & F_CANRELOAD) == 0 || m_Template == nullptr)
        return;
    m_PrevCartridges = uint16_t(m_Cartridges & 0xFFFF);
    if (playSound && m_Template->m_Sounds[BaseCombatWeaponTemplate::SND_RELOAD] != -1 && m_Level != nullptr &&
        m_Level->GetActiveCamera() != nullptr)
    {
        Vector3 camera(0.0f, 0.0f, 0.0f);
        m_Level->GetActiveCamera()->GetPosition(camera);
        const Vector3 d = m_VmfNode.GetWorldPosition() - camera;
        // Both sides are squared distances, which spares the square root.
        if (d.x * d.x + d.y * d.y + d.z * d.z < kCameraSoundRange2)
            PlaySound(BaseCombatWeaponTemplate::SND_RELOAD, true, true);
    }
    m_Cartridges = count != nullptr ? *count : m_Template->m_ClipSize;
    if (animate && m_Template->m_AnimReloadFps != 0)
        BeginReloadAnimation(float(m_Template->m_AnimReloadStart));
    m_Flags &= ~F_SHOW_BULLET_ON_RELOAD;
}

// Poses the model on the first frame immediately and hides the cartridge; AnimateWeapon shows it
// again once the frame is more than 3 past the start. The cartridge count is not touched.
void BaseCombatWeapon::StartOneBulletReload()
{
    if (m_Template == nullptr || m_Template->m_AnimOneBulletFps == 0)
        return;
    ++m_AnimCounter;
    m_Flags |= F_ONE_BULLET_RELOAD | F_RELOAD_ANIM;
    m_AnimFrame = float(m_Template->m_AnimOneBulletStart);
    if (HasModel())
        m_VmfNode.GetModel().Animate(m_AnimFrame);
    if ((m_Template->m_Flags & BaseCombatWeaponTemplate::WF_HAS_BULLET_ANIM) != 0)
    {
        ShowBulletMesh(false);
        m_Flags |= F_BULLET_WAITS;
    }
}

// Plays the reload from a number of frames in, leaving cartridges and sound alone: start 20 with
// offset 5 begins at frame 25.
void BaseCombatWeapon::StartReloadAnimation(int32_t offset)
{
    if (m_Template == nullptr || m_Template->m_AnimReloadFps == 0)
        return;
    BeginReloadAnimation(float(m_Template->m_AnimReloadStart) + float(offset));
    m_Flags &= ~F_SHOW_BULLET_ON_RELOAD;
}

void BaseCombatWeapon::FinishReload()
{
    StopReloadSound(true);
    if ((m_Flags & F_RELOAD_ANIM) != 0 && m_Template != nullptr)
    {
        // One frame past the end makes AnimateWeapon(0) take its finishing branch, which lowers
        // the counter, clears the flags and hides the cartridge. With a reload ending at 40, the
        // frame is set to 41 and then clamped back to 40.
        m_AnimFrame = float(m_Template->m_AnimReloadEnd) + 1.0f;
        AnimateWeapon(0.0f);
    }
}

void BaseCombatWeapon::SetShowBulletOnReload(bool on)
{
    m_Flags = on ? (m_Flags | F_SHOW_BULLET_ON_RELOAD) : (m_Flags & ~F_SHOW_BULLET_ON_RELOAD);
}

void BaseCombatWeapon::AnimateWeapon(float dt)
{
    if (m_AnimCounter == 0 || m_Template == nullptr)
        return;
    const BaseCombatWeaponTemplate& t = *m_Template;
    if ((m_Flags & F_RELOAD_ANIM) == 0)
    {
        m_AnimFrame += float(t.m_AnimFireFps) * dt;
        // After the last cartridge the animation stops at m_AnimFireEmpty and discards all
        // remaining cycles, so the model stays in that pose. IsShowingEmptyFrame looks for exactly
        // this state.
        if (m_Cartridges <= 0)
        {
            if (m_AnimFrame > float(t.m_AnimFireEmpty))
            {
                m_AnimCounter = 0;
                m_AnimFrame = float(t.m_AnimFireEmpty);
            }
        }
        else if (m_AnimFrame > float(t.m_AnimFireLen))
        {
            // One cycle is done; if more are queued, the next begins from frame zero on the
            // following call.
            --m_AnimCounter;
            m_AnimFrame = 0.0f;
        }
    }
    else
    {
        const bool one = (m_Flags & F_ONE_BULLET_RELOAD) != 0;
        const float end = float(one ? t.m_AnimOneBulletEnd : t.m_AnimReloadEnd);
        const float rate = float(one ? t.m_AnimOneBulletFps : t.m_AnimReloadFps);
        // Tested before the frame advances, so the cartridge appears on the call after the
        // threshold is crossed: with start 50, a call entered at frame 53.5 shows it.
        if (one && (m_Flags & F_BULLET_WAITS) != 0 && m_AnimFrame > float(t.m_AnimOneBulletStart) + 3.0f)
        {
            ShowBulletMesh(true);
            m_Flags &= ~F_BULLET_WAITS;
        }
        m_AnimFrame += rate * dt;
        if (m_AnimFrame > end)
        {
            --m_AnimCounter;
            // With these flags cleared, later calls take the firing branch again.
            m_Flags &= ~(F_RELOAD_ANIM | F_ONE_BULLET_RELOAD);
            m_AnimFrame = end;
            if ((t.m_Flags & BaseCombatWeaponTemplate::WF_HAS_BULLET_ANIM) != 0)
                ShowBulletMesh(false);
        }
    }
    if (HasModel())
        m_VmfNode.GetModel().Animate(m_AnimFrame);
}

// At frame zero, or when forced, the model goes back to rest with no cycles left. In the middle of
// an animation one more cycle is queued instead.
void BaseCombatWeapon::RestartFireAnimation(bool force)
{
    if (m_Template == nullptr || m_Template->m_AnimFireFps == 0)
        return;
    if (force || m_AnimFrame < 0.001f)
    {
        m_AnimFrame = 0.0f;
        m_AnimCounter = 0;
        if (HasModel())
            m_VmfNode.GetModel().Animate(0.0f);
        return;
    }
    ++m_AnimCounter;
}

bool BaseCombatWeapon::IsShowingEmptyFrame() const
{
    if (m_Template == nullptr || m_AnimCounter != 0)
        return false;
    // The frame must match within a small tolerance, and the counter must be zero, so merely
    // passing through this frame does not count.
    const float d = m_AnimFrame - float(m_Template->m_AnimFireEmpty);
    return d > -1e-4f && d < 1e-4f;
}

} // namespace Vesk::kavrel
