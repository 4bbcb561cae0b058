// Explosions of the level: on request at a point with a weapon template's numbers, when a lit
// explosive's fuse runs out, when an armed mine senses a character and when a door fitted with
// a grenade is opened. An explosion shows the template's effect, leaves a scorch mark, pushes the
// physics objects around it, plays its sound and tells the AI that something loud happened.
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Client/app/SurfaceMaterial.h"
#include "Client/app/WorldObjects.h"
#include "Core/Log.h"
#include "EffectSystem/EffectInterface.h"
#include "EffectSystem/IEffect.h"
#include "Script/ScriptManager.h"
#include "TerrainWorld/TWorldDecals.h"
#include "World/INode.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t kAIMessageGrenade = 18;
constexpr uint32_t kNoiseExplosion = 5;
constexpr float kMineCheckInterval = 0.1f;
constexpr float kMineBox = 10.0f;
constexpr float kMineHeight = 3.0f;
constexpr float kMineDistance = 10.0f;
constexpr uint32_t kActorDead = 0x40;
constexpr float kSmokeFade = 2.0f;
constexpr float kSmokeTail = 5.0f;

// The scorch size a weapon class leaves, 0 for none.
float ScorchSize(int32_t weaponClass)
{
    switch (weaponClass)
    {
    case BaseCombatWeaponTemplate::CLASS_GRENADE:
    case BaseCombatWeaponTemplate::CLASS_MINE:
        return 15.0f;
    case BaseCombatWeaponTemplate::CLASS_EXPLOSIVE:
        return 20.0f;
    default:
        return 0.0f;
    }
}

void PlaceScorch(IWorld* world, const Vector3& position, float size)
{
    SurfaceDesc::Material* surface = SurfaceDesc::GetDefaultSurface();
    if (world == nullptr || size <= 0.0f || surface == nullptr)
        return;
    WorldDecalParams decal;
    decal.Position = position;
    decal.Direction = Vector3(0.0f, -1.0f, 0.0f);
    decal.Width = size;
    decal.Height = size;
    decal.DecalTexture = surface->GetDecalTexture(1);
    if (decal.DecalTexture != nullptr)
        world->CreateDecal(&decal, nullptr);
}

// The template's explosion effect (the one its weapons show when they go off) at the point.
void ShowExplosionEffect(IWorld* world, BaseCombatWeaponTemplate* tmpl, const Vector3& position)
{
    if (world == nullptr || tmpl == nullptr)
        return;
    tmpl->ResolveEffects();
    if (tmpl->m_MuzzleEffect == nullptr)
        return;
    Matrix4 at = Matrix4::IDENTITY;
    at.SetTranslationPart(position);
    if (IEffect* effect = tmpl->m_MuzzleEffect->CreateEffect(&at, nullptr))
        world->AddEffect(effect, 0);
}

void PlayAt(int32_t soundId, const Vector3& position)
{
    if (g_sgSoundMgr == nullptr || soundId < 0)
        return;
    g_sgSoundMgr->PlayEffect(SoundEffectId(soundId), &position);
}

template <class T> bool RemoveFromList(Array<T>& list, T item)
{
    for (int32_t i = 0; i < list.GetNumElements(); ++i)
        if (list[i] == item)
        {
            list.Remove(i);
            return true;
        }
    return false;
}

} // namespace

void Level::CreateExplosion(const ExplosionParams& params)
{
    float strength = params.impulseStrength;
    float radius = params.impulseRadius;
    float noise = params.noiseRadius;
    BaseCombatWeaponTemplate* tmpl = nullptr;
    if (params.weaponTemplate != nullptr)
    {
        if (m_WeaponTemplates == nullptr)
            m_WeaponTemplates = BaseTemplateManager::FindByKeyword("Weapon");
        if (m_WeaponTemplates != nullptr)
            tmpl = static_cast<BaseCombatWeaponTemplate*>(
                m_WeaponTemplates->FindTemplate(BASEWEAPON_CLASS_ID, params.weaponTemplate));
    }
    if (tmpl != nullptr)
    {
        if (strength < 0.001f)
            strength = tmpl->m_ExplosionDamage;
        if (radius < 0.001f)
            radius = tmpl->m_ExplosionRadius;
        ShowExplosionEffect(m_World, tmpl, params.position);
        PlaceScorch(m_World, params.position, ScorchSize(tmpl->m_Class));
    }
    else if (strength < 0.001f)
        strength = kDefaultImpulseStrength;

    if (radius > 0.0f && m_World != nullptr)
        m_World->ApplyExplosion(params.position, radius, strength);
    if (tmpl != nullptr)
        PlayAt(tmpl->m_Sounds[BaseCombatWeaponTemplate::SND_FIRE], params.position);
    if (noise < 0.0f)
        noise = tmpl != nullptr ? float(tmpl->m_LoudnessRadius) : 0.0f;
    if (m_AI != nullptr && noise > 0.0f)
        m_AI->AddSoundEvent(params.position, noise, kNoiseExplosion);
}

void Level::ExplodeWeapon(BaseCombatWeapon* weapon)
{
    if (weapon == nullptr || !HasItem(weapon))
    {
        LogWarning("WARNING: ExplodeWeapon: not a weapon of this level");
        return;
    }
    BaseCombatWeaponTemplate* tmpl = weapon->m_Template;
    const Vector3 position = weapon->m_Node->GetWorldPosition();
    const int32_t weaponClass = weapon->GetWeaponClassID();
    ShowExplosionEffect(m_World, tmpl, position);
    if (weaponClass == BaseCombatWeaponTemplate::CLASS_GRENADE && m_AI != nullptr)
        m_AI->PostMessage(kAIMessageGrenade, weapon, nullptr);
    PlaceScorch(m_World, position, ScorchSize(weaponClass));
    if (tmpl != nullptr && tmpl->m_ExplosionRadius > 0.0f && m_World != nullptr)
        m_World->ApplyExplosion(position, tmpl->m_ExplosionRadius, tmpl->m_ExplosionDamage);
    if (weapon->IsWorldAttached())
        weapon->DetachFromWorld();
    weapon->StopReloadSound(false);
    if (tmpl != nullptr)
        PlayAt(tmpl->m_Sounds[BaseCombatWeaponTemplate::SND_FIRE], position);
    if ((m_ActionHandlerMask & HandlerMaskBit(15)) != 0 && g_ScriptMgr != nullptr && tmpl != nullptr)
    {
        const ScriptValue args[4] = {
            ScriptValue::UserData(weapon), ScriptValue::Float(tmpl->m_ExplosionRadius),
            ScriptValue::Float(tmpl->m_ExplosionDamage),
            ScriptValue::Bool((weapon->m_Flags & BaseCombatWeapon::F_BY_PLAYER) != 0)};
        ScriptLock lock;
        g_ScriptMgr->SetCurrentTable("Level");
        g_ScriptMgr->CallFunction("OnExplodeExplosives", args, 4, nullptr, 0);
        g_ScriptMgr->SetCurrentTable(nullptr);
    }
    const float noise = tmpl != nullptr ? float(tmpl->m_LoudnessRadius) : 0.0f;
    // Whatever list still names the weapon lets it go before it returns to the pool.
    RemoveFromList(m_FusedExplosives, weapon);
    RemoveFromList(m_FusedMines, weapon);
    RemoveUpdateObject(weapon);
    DeleteItem(weapon);
    if (m_AI != nullptr && noise > 0.0f)
        m_AI->AddSoundEvent(position, noise, kNoiseExplosion);
}

void Level::DetonateMine(BaseCombatWeapon* weapon)
{
    if (weapon == nullptr || weapon->GetWeaponClassID() != BaseCombatWeaponTemplate::CLASS_MINE ||
        !weapon->IsExplosiveFused())
        return;
    RemoveFromList(m_FusedMines, weapon);
    ExplodeWeapon(weapon);
}

bool Level::IsMineTriggered(BaseCombatWeapon* mine)
{
    if (mine == nullptr || !mine->m_VmfNode.HasModel())
        return false;
    const Vector3 at = mine->m_Node->GetWorldPosition();
    int32_t looked = 0;
    for (ListStruct* l = m_Actors.BeginIt; l != nullptr && looked < 8; l = l->NextIt)
    {
        auto* actor = static_cast<BaseActor*>(static_cast<ObjectClass*>(l));
        const Vector3 p = actor->GetModelNode().GetWorldPosition();
        const Vector3 d = p - at;
        if (d.x < -kMineBox || d.x > kMineBox || d.y < -kMineBox || d.y > kMineBox || d.z < -kMineBox ||
            d.z > kMineBox)
            continue;
        ++looked;
        if (static_cast<void*>(actor) == static_cast<void*>(m_Player) ||
            (actor->m_StateFlags & kActorDead) != 0)
            continue;
        if (d.y <= kMineHeight && d.GetLength() <= kMineDistance)
            return true;
    }
    return false;
}

bool Level::FuseExplosive(BaseCombatWeapon* weapon, float delay)
{
    if (weapon == nullptr || weapon->IsExplosiveFused())
        return false;
    weapon->StartExplosiveFuse();
    weapon->m_TimeB = m_Time;
    weapon->m_TimeA = delay;
    m_FusedExplosives.Add(weapon);
    return true;
}

bool Level::ArmMine(BaseCombatWeapon* mine)
{
    if (mine == nullptr || mine->GetWeaponClassID() != BaseCombatWeaponTemplate::CLASS_MINE ||
        mine->IsExplosiveFused())
        return false;
    mine->StartExplosiveFuse();
    mine->m_TimeB = m_Time;
    m_FusedMines.Add(mine);
    return true;
}

bool Level::ArmDoorTrap(BaseDoor* door, float fuseTime)
{
    Vector3 trapPosition(0.0f, 0.0f, 0.0f);
    BaseCombatWeapon* grenade = door != nullptr ? GetLevelDoors()->Trap(door, &trapPosition) : nullptr;
    if (grenade == nullptr)
        return false;
    // A trap comes from data: one that is no grenade, or is lit already, stays on the door.
    if (grenade->GetWeaponClassID() != BaseCombatWeaponTemplate::CLASS_GRENADE || grenade->IsExplosiveFused())
    {
        LogWarning("WARNING: ArmDoorTrap: the door's trap is not an unlit grenade");
        return false;
    }
    // It goes off at the door, wherever it lay before it was fitted.
    const Quaternion none(0.0f, 0.0f, 0.0f, 1.0f);
    if (grenade->IsWorldAttached())
        grenade->DetachFromWorld();
    grenade->AttachToWorld(trapPosition, Vector3(0.0f, 0.0f, 0.0f), &none, nullptr);
    FuseExplosive(grenade, fuseTime);
    grenade->EnablePickup(false);
    GetLevelDoors()->ClearTrap(door);
    return true;
}

void Level::StartFuseClock(float time)
{
    for (int32_t i = 0; i < m_FusedExplosives.GetNumElements(); ++i)
        m_FusedExplosives[i]->m_TimeB += time;
    for (int32_t i = 0; i < m_FusedMines.GetNumElements(); ++i)
        m_FusedMines[i]->m_TimeB += time;
}

void Level::RestoreWeaponTimes(float time)
{
    for (ListStruct* item = m_WeaponItems.BeginIt; item != nullptr; item = item->NextIt)
        if (auto* weapon = dynamic_cast<BaseCombatWeapon*>(static_cast<ObjectClass*>(item)))
            weapon->RestoreTimeBase(time);
}

void Level::UpdateExplosives()
{
    for (int32_t i = 0; i < m_FusedExplosives.GetNumElements(); ++i)
    {
        BaseCombatWeapon* weapon = m_FusedExplosives[i];
        if (!(m_Time - weapon->m_TimeB > weapon->m_TimeA))
            continue;
        if (weapon->GetWeaponClassID() != BaseCombatWeaponTemplate::CLASS_SMOKEGRENADE)
        {
            m_FusedExplosives.Remove(i);
            if (weapon->m_FuseListener != nullptr)
                weapon->m_FuseListener->OnMessage(kFuseListenerMessage, weapon, 0);
            ExplodeWeapon(weapon);
            break;
        }
        if (weapon->HasMuzzleEffect(false))
        {
            // The smoke fades out; the grenade waits for it, counted from the same start.
            weapon->ReleaseMuzzleEffect(false, kSmokeFade);
            const float duration = weapon->m_Template != nullptr ? weapon->m_Template->m_FuseTime : 0.0f;
            weapon->m_TimeA = duration + kSmokeTail;
            continue;
        }
        m_FusedExplosives.Remove(i);
        if (weapon->IsWorldAttached())
            weapon->DetachFromWorld();
        RemoveUpdateObject(weapon);
        DeleteItem(weapon);
        break;
    }

    for (int32_t i = 0; i < m_FusedMines.GetNumElements(); ++i)
    {
        BaseCombatWeapon* mine = m_FusedMines[i];
        if (!(m_Time - mine->m_TimeB > kMineCheckInterval))
            continue;
        if (IsMineTriggered(mine))
        {
            m_FusedMines.Remove(i);
            ExplodeWeapon(mine);
            break;
        }
        mine->m_TimeB = m_Time;
    }
}

} // namespace Vesk::kavrel
