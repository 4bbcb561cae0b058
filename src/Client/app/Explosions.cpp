// Explosions of the level: on request at a point with a weapon template's numbers, when a lit
// explosive's fuse runs out, when an armed mine senses a character and when a door fitted with
// a grenade is opened. An explosion shows the template's effect, leaves a scorch mark, pushes the
// physics objects around it, plays its sound and tells the AI that something loud happened.
#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "World/VmfNode.h"
#include "Client/app/BaseClassTemplate.h"
#include "Client/app/BaseEntity.h"
#include "Client/app/LevelItems.h"
#include "Client/app/SoundManager.h"
#include "Client/app/SurfaceMaterial.h"
#include "Client/app/TemplateManager.h"
#include "Client/app/WorldObjects.h"
#include "Core/Log.h"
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
    case WeaponClasses::CLASS_GRENADE:
    case WeaponClasses::CLASS_MINE:
        return 15.0f;
    case WeaponClasses::CLASS_EXPLOSIVE:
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
    const ILevelItems* items = GetLevelItems();
    BaseCombatWeaponTemplate* tmpl = nullptr;
    if (params.weaponTemplate != nullptr && items != nullptr)
    {
        if (m_WeaponTemplates == nullptr)
            m_WeaponTemplates = BaseTemplateManager::FindByKeyword("Weapon");
        if (m_WeaponTemplates != nullptr)
            tmpl = items->FindTemplate(*m_WeaponTemplates, params.weaponTemplate);
    }
    WeaponBlast blast;
    if (tmpl != nullptr)
    {
        blast = items->BlastOf(*tmpl);
        if (strength < 0.001f)
            strength = blast.damage;
        if (radius < 0.001f)
            radius = blast.radius;
        items->ShowBlast(m_World, tmpl, params.position);
        PlaceScorch(m_World, params.position, ScorchSize(blast.weaponClass));
    }
    else if (strength < 0.001f)
        strength = kDefaultImpulseStrength;

    if (radius > 0.0f && m_World != nullptr)
        m_World->ApplyExplosion(params.position, radius, strength);
    if (tmpl != nullptr)
        PlayAt(blast.sound, params.position);
    if (noise < 0.0f)
        noise = tmpl != nullptr ? float(blast.loudness) : 0.0f;
    if (m_AI != nullptr && noise > 0.0f)
        m_AI->AddSoundEvent(params.position, noise, kNoiseExplosion);
}

void Level::ExplodeWeapon(BaseCombatWeapon* weapon)
{
    const ILevelItems* items = GetLevelItems();
    if (weapon == nullptr || !HasItem(weapon) || items == nullptr)
    {
        LogWarning("WARNING: ExplodeWeapon: not a weapon of this level");
        return;
    }
    BaseEntity* entity = items->EntityOf(weapon);
    BaseCombatWeaponTemplate* tmpl = items->TemplateOf(*weapon);
    const WeaponBlast blast = tmpl != nullptr ? items->BlastOf(*tmpl) : WeaponBlast();
    const Vector3 position = entity->m_Node->GetWorldPosition();
    const int32_t weaponClass = items->ClassOf(*weapon);
    items->ShowBlast(m_World, tmpl, position);
    if (weaponClass == WeaponClasses::CLASS_GRENADE && m_AI != nullptr)
        m_AI->PostMessage(kAIMessageGrenade, entity, nullptr);
    PlaceScorch(m_World, position, ScorchSize(weaponClass));
    if (tmpl != nullptr && blast.radius > 0.0f && m_World != nullptr)
        m_World->ApplyExplosion(position, blast.radius, blast.damage);
    items->TakeOffWorld(*weapon);
    items->StopReloadSound(*weapon);
    if (tmpl != nullptr)
        PlayAt(blast.sound, position);
    if ((m_ActionHandlerMask & HandlerMaskBit(15)) != 0 && g_ScriptMgr != nullptr && tmpl != nullptr)
    {
        const ScriptValue args[4] = {ScriptValue::UserData(weapon), ScriptValue::Float(blast.radius),
                                     ScriptValue::Float(blast.damage),
                                     ScriptValue::Bool(items->IsByPlayer(*weapon))};
        ScriptLock lock;
        g_ScriptMgr->SetCurrentTable("Level");
        g_ScriptMgr->CallFunction("OnExplodeExplosives", args, 4, nullptr, 0);
        g_ScriptMgr->SetCurrentTable(nullptr);
    }
    const float noise = tmpl != nullptr ? float(blast.loudness) : 0.0f;
    // Whatever list still names the weapon lets it go before it returns to the pool.
    RemoveFromList(m_FusedExplosives, weapon);
    RemoveFromList(m_FusedMines, weapon);
    RemoveUpdateObject(entity);
    DeleteItem(entity);
    if (m_AI != nullptr && noise > 0.0f)
        m_AI->AddSoundEvent(position, noise, kNoiseExplosion);
}

void Level::DetonateMine(BaseCombatWeapon* weapon)
{
    const ILevelItems* items = GetLevelItems();
    if (weapon == nullptr || items == nullptr || items->ClassOf(*weapon) != WeaponClasses::CLASS_MINE ||
        !items->IsFused(*weapon))
        return;
    RemoveFromList(m_FusedMines, weapon);
    ExplodeWeapon(weapon);
}

bool Level::IsMineTriggered(BaseCombatWeapon* mine)
{
    const ILevelItems* items = GetLevelItems();
    if (mine == nullptr || items == nullptr || !items->HasModel(*mine))
        return false;
    const Vector3 at = items->EntityOf(mine)->m_Node->GetWorldPosition();
    int32_t looked = 0;
    for (ListStruct* l = m_Actors.BeginIt; l != nullptr && looked < 8; l = l->NextIt)
    {
        BaseActor* actor = ListedCharacter(l);
        const Vector3 p = Characters().ModelNodeOf(*actor).GetWorldPosition();
        const Vector3 d = p - at;
        if (d.x < -kMineBox || d.x > kMineBox || d.y < -kMineBox || d.y > kMineBox || d.z < -kMineBox ||
            d.z > kMineBox)
            continue;
        ++looked;
        if (static_cast<void*>(actor) == static_cast<void*>(m_Player) ||
            (Characters().LevelMarksOf(*actor) & kActorDead) != 0)
            continue;
        if (d.y <= kMineHeight && d.GetLength() <= kMineDistance)
            return true;
    }
    return false;
}

bool Level::FuseExplosive(BaseCombatWeapon* weapon, float delay)
{
    const ILevelItems* items = GetLevelItems();
    if (weapon == nullptr || items == nullptr || items->IsFused(*weapon))
        return false;
    items->StartFuse(*weapon);
    items->SetFuseStart(*weapon, m_Time);
    items->SetFuseDelay(*weapon, delay);
    m_FusedExplosives.Add(weapon);
    return true;
}

bool Level::ArmMine(BaseCombatWeapon* mine)
{
    const ILevelItems* items = GetLevelItems();
    if (mine == nullptr || items == nullptr || items->ClassOf(*mine) != WeaponClasses::CLASS_MINE ||
        items->IsFused(*mine))
        return false;
    items->StartFuse(*mine);
    items->SetFuseStart(*mine, m_Time);
    m_FusedMines.Add(mine);
    return true;
}

bool Level::ArmDoorTrap(BaseDoor* door, float fuseTime)
{
    const ILevelItems* items = GetLevelItems();
    Vector3 trapPosition(0.0f, 0.0f, 0.0f);
    BaseCombatWeapon* grenade =
        door != nullptr && items != nullptr ? GetLevelDoors()->Trap(door, &trapPosition) : nullptr;
    if (grenade == nullptr)
        return false;
    // A trap comes from data: one that is no grenade, or is lit already, stays on the door.
    if (items->ClassOf(*grenade) != WeaponClasses::CLASS_GRENADE || items->IsFused(*grenade))
    {
        LogWarning("WARNING: ArmDoorTrap: the door's trap is not an unlit grenade");
        return false;
    }
    // It goes off at the door, wherever it lay before it was fitted.
    items->TakeOffWorld(*grenade);
    items->PlaceInWorld(*grenade, trapPosition);
    FuseExplosive(grenade, fuseTime);
    items->EnablePickup(*grenade, false);
    GetLevelDoors()->ClearTrap(door);
    return true;
}

void Level::StartFuseClock(float time)
{
    const ILevelItems* items = GetLevelItems();
    if (items == nullptr)
        return; // only the registered items are lit or armed
    for (const Array<BaseCombatWeapon*>* list : {&m_FusedExplosives, &m_FusedMines})
        for (int32_t i = 0; i < list->GetNumElements(); ++i)
            items->SetFuseStart(*(*list)[i], items->FuseStart(*(*list)[i]) + time);
}

void Level::RestoreWeaponTimes(float time)
{
    const ILevelItems* items = GetLevelItems();
    if (items == nullptr)
        return;
    for (ListStruct* item = m_WeaponItems.BeginIt; item != nullptr; item = item->NextIt)
        if (BaseCombatWeapon* weapon = items->WeaponOf(static_cast<ObjectClass*>(item)))
            items->RestoreTimeBase(*weapon, time);
}

void Level::UpdateExplosives()
{
    // The lists are empty but for lit and armed weapons, which only the registered items make.
    const ILevelItems* items = GetLevelItems();
    if (items == nullptr)
        return;
    for (int32_t i = 0; i < m_FusedExplosives.GetNumElements(); ++i)
    {
        BaseCombatWeapon* weapon = m_FusedExplosives[i];
        if (!(m_Time - items->FuseStart(*weapon) > items->FuseDelay(*weapon)))
            continue;
        if (items->ClassOf(*weapon) != WeaponClasses::CLASS_SMOKEGRENADE)
        {
            m_FusedExplosives.Remove(i);
            items->TellFuseListener(*weapon, kFuseListenerMessage);
            ExplodeWeapon(weapon);
            break;
        }
        if (items->HasSmoke(*weapon))
        {
            // The smoke fades out; the grenade waits for it, counted from the same start.
            items->FadeSmoke(*weapon, kSmokeFade);
            const BaseCombatWeaponTemplate* tmpl = items->TemplateOf(*weapon);
            const float duration = tmpl != nullptr ? items->BlastOf(*tmpl).fuseTime : 0.0f;
            items->SetFuseDelay(*weapon, duration + kSmokeTail);
            continue;
        }
        m_FusedExplosives.Remove(i);
        items->TakeOffWorld(*weapon);
        BaseEntity* entity = items->EntityOf(weapon);
        RemoveUpdateObject(entity);
        DeleteItem(entity);
        break;
    }

    for (int32_t i = 0; i < m_FusedMines.GetNumElements(); ++i)
    {
        BaseCombatWeapon* mine = m_FusedMines[i];
        if (!(m_Time - items->FuseStart(*mine) > kMineCheckInterval))
            continue;
        if (IsMineTriggered(mine))
        {
            m_FusedMines.Remove(i);
            ExplodeWeapon(mine);
            break;
        }
        items->SetFuseStart(*mine, m_Time);
    }
}

} // namespace Vesk::kavrel
