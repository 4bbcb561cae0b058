// Characters: damage, blood and knock-outs. Every hurt goes through Damage: bullets, blows,
// takedowns, falls, explosions and scripts.
#include <algorithm>
#include <cmath>

#include "Client/app/AI_IActor.h"
#include "Client/characters/AIActorChoices.h"
#include "Client/characters/BaseActor.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "EffectSystem/EffectInterface.h"
#include "EffectSystem/IEffect.h"
#include "Platform/os/Os.h"
#include "TerrainWorld/TWorldDecals.h"
#include "UI/ConVar.h"
#include "World/INodeRagdollController.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

// g_maxblood limits how many blood decals a character leaves in one batch. g_bloodtime, in
// seconds, is both the life of a decal and the time after which a full batch may start again.
extern ConVar g_maxblood;
extern ConVar g_bloodtime;
// The run sound's stop (the character's movement).
void StopActorRunSound(BaseActor& actor);

namespace
{

// Packs a four-letter part name at compile time, so the names can serve as case labels. The array
// of 5 counts the closing zero, so a name of any other length does not compile.
constexpr uint32_t Code(const char (&s)[5])
{
    return ActorCode(s[0], s[1], s[2], s[3]);
}

constexpr uint32_t kAIMessageDamage = 33;
constexpr uint32_t kAIMessageDisabled = 17;
// The AI object a downed character becomes: a body.
constexpr uintptr_t kAIBodyObjectType = 1;
constexpr float kKillNoiseRadius = 30.0f;
constexpr uint32_t kNoiseKind = 2;
constexpr float kHurtSoundDistance = 210.0f;
constexpr int32_t kHandlerKilled = 0;
constexpr int32_t kHandlerHit = 1;
constexpr float kImpactListenSpeed = 100.0f;

float ProgramSeconds()
{
    return float(os::timeGetTime()) * 0.001f;
}

float Random01()
{
    return float(Rand()) / 32767.0f;
}

// Lists the parts that are not a limb's end. Any code missing from the list, also an unknown one,
// counts as a side part.
bool IsSidePart(uint32_t part)
{
    switch (part)
    {
    case Code("HEAD"):
    case Code("NECK"):
    case Code("TORS"):
    case Code("LHIP"):
    case Code("RHIP"):
    case Code("LUAR"):
    case Code("RUAR"):
        return false;
    default:
        return true;
    }
}

} // namespace

// Without the clamp a result below zero would wrap in the byte: 40 - 100 = -60 would be stored as
// 196 instead of 0.
uint8_t BaseActor::ClampHealth(int32_t health)
{
    return uint8_t(std::clamp(health, 0, 255));
}

// Gives the damage in health points, before the template's multiplier. Health is a byte, so 10000
// and 100000 simply mean fatal at ordinary multipliers. The caller passes in r, the random share
// of the spread, so the result depends on the arguments alone.
float BaseActor::TableDamage(uint32_t hitPart, uint32_t kind, float amount, int32_t health, int32_t hitFlags,
                             float r)
{
    const bool heavy = (hitFlags & 0x8) != 0;
    switch (kind)
    {
    case 0:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        // These kinds carry their strength in the amount: 0.25 takes 64 points, and 1 takes 256,
        // more than full health. The part hit plays no role.
        return amount * 256.0f;
    case 2:
        // Here the part decides and the amount is ignored. With r at 0.5 a hip loses 80 points, or
        // 160 from a heavy hit. Heavy hits on the upper arms and on parts not listed are fatal.
        switch (hitPart)
        {
        case Code("HEAD"):
        case Code("NECK"):
            return 100000.0f;
        case Code("LHIP"):
        case Code("RHIP"):
            return heavy ? 128.0f + 64.0f * r : 60.0f + 40.0f * r;
        case Code("LCLF"):
        case Code("RCLF"):
            return 50.0f + 60.0f * r;
        case Code("LFOT"):
        case Code("RFOT"):
            return 64.0f + 64.0f * r;
        case Code("LFAR"):
        case Code("RFAR"):
        case Code("LHND"):
        case Code("RHND"):
            return 30.0f + 20.0f * r;
        case Code("LUAR"):
        case Code("RUAR"):
            return heavy ? 10000.0f : 150.0f + 50.0f * r;
        default:
            return heavy ? 10000.0f : 164.0f + 128.0f * r;
        }
    case 3:
        // With this flag the amount is ignored and health decides: above 64 the hit takes 128 to
        // 192 points, at 64 or below it is fatal.
        if ((hitFlags & 0x40) != 0)
            return health > 64 ? 128.0f + 64.0f * r : 10000.0f;
        return amount < 0.35f ? 128.0f + 256.0f * r : 10000.0f;
    case 4:
    {
        // Stays fatal unless the part is one of those listed below.
        float h = 100000.0f;
        switch (hitPart)
        {
        case Code("LCLF"):
        case Code("RCLF"):
            h = 30.0f + 30.0f * r;
            break;
        case Code("LFAR"):
        case Code("RFAR"):
            h = 20.0f + 20.0f * r;
            break;
        case Code("LFOT"):
        case Code("RFOT"):
            h = 40.0f + 40.0f * r;
            break;
        case Code("LHIP"):
        case Code("RHIP"):
            h = 220.0f + 128.0f * r;
            break;
        case Code("LHND"):
        case Code("RHND"):
            h = 10.0f;
            break;
        default:
            break;
        }
        // A blow on a limb's end never takes the last three points.
        if (IsSidePart(hitPart) && h > float(health))
            h = health > 2 ? float(health - 3) : 0.0f;
        return h;
    }
    default:
        // Kind 1 ends here: it takes no health, since Damage disables the character for that kind
        // whatever health is left.
        return 0.0f;
    }
}

// Answers false when there is no camera or it has no position, so sounds that depend on it stay
// silent. Squares are compared to spare a square root.
bool BaseActor::IsCameraCloserThan(const Vector3& position, float distance) const
{
    CameraObject* camera = m_Level != nullptr ? m_Level->GetActiveCamera() : nullptr;
    Vector3 at;
    if (camera == nullptr || !camera->GetPosition(at))
        return false;
    return (at - position).GetSquaredLength() < distance * distance;
}

void BaseActor::PlayTemplateSound(int32_t which, const Vector3& position)
{
    if (m_Template == nullptr || g_sgSoundMgr == nullptr || which < 0 ||
        which >= int32_t(BaseActorTemplate::ASND_NUM))
        return;
    const int32_t id = m_Template->m_Sounds[which];
    if (id >= 0)
        g_sgSoundMgr->PlayEffect(SoundEffectId(id), &position);
}

// Damage points of a float amount: scripts and templates can give any number (a huge, negative or
// not-a-number amount), which must not reach the int conversion unclamped.
static int32_t DamagePoints(float amount)
{
    // Only not-a-number differs from itself. The limits below stay inside the range of int32_t,
    // beyond which the conversion from float is undefined.
    if (!(amount == amount))
        return 0;
    if (amount >= 1e9f)
        return 1000000000;
    if (amount <= -1e9f)
        return -1000000000;
    return int32_t(amount);
}

void BaseActor::StartHitEffect(const Vector3& point)
{
    if (m_Template == nullptr || m_Template->m_Blood.m_Effect == nullptr)
        return;
    // A character whose node is in no world still bleeds into the level's world.
    IWorld* world = m_VmfNode.GetWorld() != nullptr ? m_VmfNode.GetWorld()
                                                    : (m_Level != nullptr ? m_Level->GetWorld() : nullptr);
    if (world == nullptr)
        return;
    Matrix4 at = Matrix4::IDENTITY;
    at.SetTranslationPart(point);
    if (IEffect* effect = m_Template->m_Blood.m_Effect->CreateEffect(&at, nullptr))
        world->AddEffect(effect, 0);
}

// Reads the template without a test, so the caller must have made sure there is one, as Damage
// does.
void BaseActor::PlaceBloodDecal(const Vector3* direction, const Vector3& hitPosition)
{
    const BaseActorTemplate::Blood& blood = m_Template->m_Blood;
    IWorld* world = m_VmfNode.GetWorld() != nullptr ? m_VmfNode.GetWorld()
                                                    : (m_Level != nullptr ? m_Level->GetWorld() : nullptr);
    if (blood.m_NumTextures == 0 || world == nullptr || HasFlag(F_INWATER))
        return;
    const float now = ProgramSeconds();
    // With a limit of 4 and a time of 10, a batch begun at second 2 and full at second 5 allows no
    // more decals until second 12 has passed.
    if (m_BloodDecals >= g_maxblood.GetInt() && now - m_BloodDecalTime > g_bloodtime.GetFloat())
        m_BloodDecals = 0;
    if (m_BloodDecals >= g_maxblood.GetInt())
        return;
    // Limited to the size of the texture array, whatever number the template gives. It can't be
    // zero here, so the remainder below is defined.
    const uint32_t count = std::min<uint32_t>(blood.m_NumTextures, BaseActorTemplate::kMaxBloodTextures);
    WorldDecalParams decal;
    decal.DecalTexture = blood.m_Textures[uint32_t(Rand()) % count];
    decal.Width = decal.Height = blood.m_DecalSize + blood.m_DecalRandomSize * Random01();
    decal.PlaneValue = 0.05f;
    decal.Lifetime = g_bloodtime.GetFloat();
    bool placed = false;
    if (direction != nullptr)
    {
        // First tries the surface up to 10 units behind the wound, along the shot. If no decal
        // lands there, or no direction is known, the ground below the wound is tried.
        decal.Position = hitPosition + *direction * 10.0f;
        decal.Direction = -*direction;
        decal.Flags = 0x1C0001;
        placed = world->CreateDecal(&decal, nullptr) >= 0;
    }
    if (!placed)
    {
        decal.Position = hitPosition - Vector3(0.0f, 5.0f, 0.0f);
        decal.Direction = Vector3(0.0f, 1.0f, 0.0f);
        decal.Flags = 0x190001;
        placed = world->CreateDecal(&decal, nullptr) >= 0;
    }
    if (!placed)
        return;
    // The batch is timed from its first decal, and only a decal that was really placed counts.
    if (m_BloodDecals == 0)
        m_BloodDecalTime = now;
    m_BloodDecals = uint8_t(m_BloodDecals + 1);
}

// Takes a hit through its stages: blood, loss of health, then, if the character is disabled, the
// change into a ragdoll and the push. Returns true when the hit got as far as disabling, false
// when it was ignored or survived. A body already down can come through here again.
bool BaseActor::Damage(uint32_t hitPart, uint32_t kind, float amount, float impulseScale,
                       const Vector3* direction, const Vector3* hitPosition, int32_t hitFlags)
{
    if (HasFlag(F_NODAMAGE) || HasFlag2(F2_BLENDRAGDOLL))
        return false;
    // Kept from before the hit, to tell a death now from another hit on a body already dead.
    const int32_t entryHealth = m_Health;
    ai::ILevelAI* aiManager = m_Level != nullptr ? m_Level->GetAI() : nullptr;
    if (direction != nullptr && kind != 5 && kind != 9 && aiManager != nullptr)
    {
        ai::RecieveDamageInfo info;
        info.damage = *direction;
        info.kind4cc = hitPart;
        aiManager->PostMessage(kAIMessageDamage, this, &info);
    }

    if (hitPosition != nullptr && m_Template != nullptr)
    {
        if ((hitFlags & 0x1) == 0)
            StartHitEffect(*hitPosition);
        if ((hitFlags & 0x2) == 0)
            PlaceBloodDecal(direction, *hitPosition);
    }

    // Only the living lose health. The level works out the player's damage; everyone else's comes
    // from the table.
    if (m_Health > 0)
    {
        int32_t h = 0;
        if (HasFlag(F_PLAYER) && m_Level != nullptr)
            h = m_Level->ComputePlayerDamage(this, hitPart, int32_t(kind), amount, hitPosition, direction);
        else
            h = DamagePoints(TableDamage(hitPart, kind, amount, m_Health, hitFlags, Random01()));
        const float mul = m_Template != nullptr ? m_Template->m_DamageMul : 1.0f;
        // Scaled in float and clamped before the conversion: a huge "DamageMul" must not wrap.
        int32_t damage = DamagePoints(mul * float(h));
        if (damage < 0)
        {
            // Subtracting a negative number would heal the character, so it counts as zero.
            LogWarning("WARNING: Actor <%s>: negative damage %d is taken as none", GetName(), damage);
            damage = 0;
        }
        m_Health = ClampHealth(int32_t(m_Health) - damage);
        // Health of 1 makes the test below see a survivor, so an immortal character is disabled
        // only by kind 1.
        if (HasFlag2(F2_IMMORTAL) && m_Health == 0)
            m_Health = 1;
    }

    if (m_Health > 0 && kind != 1)
    {
        if ((kind == 0 || kind == 8) && (hitFlags & 0x4) == 0)
        {
            Vector3 head;
            if (GetHeadBonePosition(head) && IsCameraCloserThan(head, kHurtSoundDistance))
                PlayTemplateSound(BaseActorTemplate::ASND_DAMAGE, head);
        }
        return false;
    }

    // Disabled: knocked out or killed. The AI actor may mark the body for pickup and choose a
    // dying animation (played as a virtual ragdoll for shots and blows), unless one chosen before
    // is asked for by hit flag 0x80.
    if (auto* choices = dynamic_cast<ai::IActorChoices*>(m_AIActor))
    {
        if (choices->MarksBodyForPickup())
            SetFlag2(F2_PICKUPMARK, true);
        if ((hitFlags & 0x80) == 0 || m_DyingAnim == nullptr)
        {
            const int32_t id = choices->ChooseDyingAnimation(kind, hitPart);
            const VmfAnimator::Context& animation = m_AnimContext.m_AnimatorContext;
            const VmfAnimator* animator = animation.GetAnimator();
            // The number comes from the AI, so it is checked against the animator's count before
            // use. If it is out of range, an animation chosen earlier stays in place.
            const VmfAnimator::Animation* dying =
                id >= 0 && animator != nullptr && id < int32_t(animator->m_NumAnims)
                    ? animation.GetAnimationInfo(id)
                    : nullptr;
            if (id >= 0 && dying == nullptr)
                LogWarning("WARNING: Actor <%s>: the AI chose dying animation %d, which it has not",
                           GetName(), id);
            if (dying != nullptr)
            {
                m_DyingAnim = dying;
                if (kind == 2 || kind == 4)
                    SetFlag2(F2_VIRTUALRAGDOLL, true);
            }
        }
    }
    SetFlag(F_DISABLED, true);
    if ((hitFlags & 0x80) != 0 && m_DyingAnim != nullptr)
        SetFlag2(F2_VIRTUALRAGDOLL, true);
    // The character was downed while putting a body away. The hiding place is freed, or it would
    // stay in use with nobody there to finish.
    if (HasFlag2(F2_HIDEBODY))
    {
        SetFlag2(F2_HIDEBODY, false);
        if (auto* hide = dynamic_cast<BaseBodyHide*>(m_BusyObject))
            hide->SetInUse(false);
        m_BusyObject = nullptr;
    }
    ReleaseLoadJob();
    ControlLoopSound(0, 0.0f);
    // A character downed while running would loop his run sound as a body: it stops with him.
    StopActorRunSound(*this);

    if (kind == 1 || kind == 8)
    {
        // A knock-out keeps an earlier fall-forward mark, while a killing hit sets it anew from
        // its own flag.
        SetFlag(F_FALLFORWARD, (hitFlags & 0x10) != 0 || HasFlag(F_FALLFORWARD));
        SetFlag2(F2_STUNNED, true);
        // A stunned character keeps at least 1 point, so a later hit can still kill him through
        // the branch below.
        if (m_Health < 1)
            m_Health = 1;
        if (m_Level != nullptr)
            m_Level->DispatchActionHandler(kHandlerHit, this, int32_t(kind));
        m_VmfNode.m_LightColor = 0xFF808080u;
    }
    else if (!(HasFlag(F_DEAD) && entryHealth == 0))
    {
        SetFlag(F_DEAD, true);
        m_Health = 0;
        SetFlag(F_FALLFORWARD, (hitFlags & 0x10) != 0);
        if (m_Level != nullptr)
            m_Level->DispatchActionHandler(kHandlerKilled, this, int32_t(kind));
        m_VmfNode.m_LightColor = 0;
        if ((kind == 2 || kind == 4) && aiManager != nullptr)
            aiManager->AddSoundEvent(
                hitPosition != nullptr ? *hitPosition : m_VmfNode.m_Position + Vector3(0.0f, 16.0f, 0.0f),
                kKillNoiseRadius, kNoiseKind);
    }
    SetFlag(F_BUSY, false);
    SetFlag(F_DOWN, true);

    // A body that already has a ragdoll is only woken, for instance after PutPhysicsToRest
    // disabled it, and its fall is counted from its present height. The messages and item drops
    // below belong to the first time down.
    if (m_Ragdoll != nullptr)
    {
        if (m_Ragdoll->IsDisabled())
            m_Ragdoll->Enable(true);
        SetFlag(F_FALLING, true);
        m_FallStartHeight = m_Ragdoll->GetRagdollPosition().y;
    }
    else
    {
        m_VmfNode.m_CollisionController = nullptr; // the ragdoll collides instead
        // Everything held is let go before the character's own ragdoll starts.
        if (m_PickupBody != nullptr)
            ThrowCarriedBody();
        if (m_PickupItem != nullptr)
            DropPickupItemAnimated(nullptr, false, true);
        DropHandItems();
        SetFlag(F_WEAPONUP, false);
        if (m_CustomAnimId != -1)
            StopCustomAnimation(0.2f);
        // A chosen dying animation takes mode 4 with a short 0.2. Otherwise kind 0 or flag 0x100
        // gives mode 2, and the rest mode 1.
        if (HasFlag2(F2_VIRTUALRAGDOLL))
            StartRagdoll(4, 0.2f, false);
        else if ((hitFlags & 0x100) != 0)
            StartRagdoll(2, 1.0f, false);
        else
            StartRagdoll(kind == 0 ? 2 : 1, 1.0f, false);
        // Tested again, as starting may have left no ragdoll.
        if (m_Ragdoll != nullptr)
        {
            SetFlag(F_FALLING, true);
            const Vector3* ref = m_Ragdoll->GetReferencePosition();
            m_FallStartHeight = ref != nullptr ? ref->y : m_Ragdoll->GetRagdollPosition().y;
            m_Ragdoll->SetCollisionListener(this, kImpactListenSpeed);
            if ((hitFlags & 0x4) == 0 && kind != 1 &&
                IsCameraCloserThan(m_Ragdoll->GetRagdollPosition(), kHurtSoundDistance))
                PlayTemplateSound(BaseActorTemplate::ASND_DAMAGE, m_Ragdoll->GetRagdollPosition());
        }
        if (aiManager != nullptr)
            aiManager->PostMessage(kAIMessageDisabled, this, reinterpret_cast<const void*>(kAIBodyObjectType));
        if (HasFlag(F_PLAYER) && m_Level != nullptr)
            m_Level->OnPlayerActorKilled(this);
    }

    if (m_Ragdoll != nullptr && direction != nullptr)
    {
        const Vector3 impulse = *direction * impulseScale;
        // A push at the point of the hit also turns the body. Hits on head and neck push the
        // ragdoll as a whole instead, except for kind 3, and so does a hit whose position is not
        // known.
        if ((kind == 3 || (hitPart != Code("HEAD") && hitPart != Code("NECK"))) && hitPosition != nullptr)
            m_Ragdoll->AddForceAtPoint(impulse, *hitPosition);
        else
            m_Ragdoll->AddForce(impulse);
    }
    return true;
}

} // namespace Vesk::kavrel
