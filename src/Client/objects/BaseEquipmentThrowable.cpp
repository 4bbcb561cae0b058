// Throwables: loose objects that sound for the AI when they land and, when their template gives
// them a tessellation, shatter into pieces when something hits them.
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "TerrainWorld/TWorldHandles.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/IWorld.h"

#include <cmath>

namespace Vesk::kavrel
{

namespace
{

// The AI's sound kinds of a landing and of breaking glass.
constexpr uint32_t kLandSoundKind = 6;
constexpr uint32_t kShatterSoundKind = 8;
constexpr uint32_t kEffectGlobal = 1;

// One colour component as a byte: full from 1.0 on, none below 0.
uint32_t ColourByte(float c)
{
    // The clamp keeps the result within 0 to 255, so the shifts in ShardColour can't spill into a
    // neighbouring byte. Halves round up: 0.5 gives 127.5 and so 128.
    if (c >= 1.0f)
        return 255;
    return c > 0.0f ? uint32_t(std::lround(c * 255.0f)) : 0;
}

} // namespace

uint32_t BaseThrowable::ShardColour(IWorld& world, INode& node)
{
    // The room's ambient light; outdoors the world's sun light.
    const WorldHandle area = world.GetNodeArea(&node);
    // Inside an area its ambient colour is passed on as it is; only the sun's float components
    // need packing.
    if (area != VESK_INVALID && area != 0)
        return uint32_t(world.GetAreaAmbient(area));
    WorldLightInfo sun{};
    sun.Flags = WorldLightParams::LIR_DIFFUSE;
    world.GetLightInfo(WorldHandle(LIGHT_SUN), &sun);
    // Packed with w in the highest byte, then x, y and z: a diffuse of x 1, y 0.5, z 0 and w 1
    // gives 0xFFFF8000.
    return ColourByte(sun.Diffuse.w) << 24 | ColourByte(sun.Diffuse.x) << 16 |
           ColourByte(sun.Diffuse.y) << 8 | ColourByte(sun.Diffuse.z);
}

BaseThrowable::BaseThrowable()
{
    m_ClassID = ObjectClassID(BASEEQUIPMENT_SUPER_CLASSID, EQUIPMENT_THROWABLE);
}

// The gate for every way of breaking. Shatter subtracts one from the tessellation, so it relies on
// the value being at least 1 here.
bool BaseThrowable::CanShatter() const
{
    return m_Template != nullptr && m_Template->m_Tessellation > 0;
}

bool BaseThrowable::Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl)
{
    if (!BaseEquipment::Initialize(level, params, tmpl))
        return false;
    // The record's two extra values are the detail and view distances. params is read without a
    // test, so callers must pass a record.
    m_LodDistance = params->m_Extra[0];
    m_ViewDistance = params->m_Extra[1];
    // The model was loaded before the record's distances were known.
    if (HasModel())
    {
        // A view distance under 0.001 counts as not given and takes the default, while an equally
        // small detail distance leaves the node's own setting in place.
        m_VmfNode.SetViewDistance(m_ViewDistance < 0.001f ? kDefaultItemViewDistance : m_ViewDistance);
        if (m_LodDistance > 0.001f)
            m_VmfNode.SetLodDistance(m_LodDistance);
    }
    SetPhysicsCategory(ITEM_CATEGORY_EQUIPMENT);
    return true;
}

// Reached from BaseItem::AttachToWorld with keepTypeMask false, and from BaseItem::RestorePointers
// with it true. In the second case the type mask and scale stay as the node already has them,
// because loading a save must not reset them.
void BaseThrowable::InitFromTemplate(int32_t skin, bool keepTypeMask)
{
    if (!LoadTemplateModel(skin))
        return;
    m_VmfNode.SetViewDistance(m_ViewDistance < 0.001f ? kDefaultItemViewDistance : m_ViewDistance);
    if (m_LodDistance > 0.001f)
        m_VmfNode.SetLodDistance(m_LodDistance);
    m_VmfNode.SetCastShadow(false);
    if (!keepTypeMask)
    {
        m_VmfNode.SetTypeMask(0x2000);
        m_VmfNode.m_Scale = Vector3(1.0f, 1.0f, 1.0f);
    }
}

// Counts the remaining life down and removes the item once it falls below zero; at exactly zero it
// lasts one more update. Without a level the item is left alone.
void BaseThrowable::Update(float frameTime)
{
    m_LifeTime -= frameTime;
    if (m_LifeTime >= 0.0f)
        return;
    if (m_Level == nullptr)
        return;
    // Leaves the update list before it is deleted, so that the level isn't left updating a
    // destroyed object. Nothing may use this item after Delete.
    m_Level->RemoveUpdateObject(this);
    Delete();
}

void BaseThrowable::OnBulletHit(const BulletType* bullet, const BaseCombatWeaponTemplate* weaponTemplate,
                                BaseEntity* shooter, const Vector3& direction, float power, uint32_t hitData,
                                const Vector3& hitPosition)
{
    (void)bullet;
    (void)weaponTemplate;
    (void)shooter;
    (void)direction;
    (void)power;
    (void)hitData;
    (void)hitPosition;
    // The base handler isn't called, so a throwable sends no "OnHitItemBullet" notice from here,
    // whatever its item flags say.
    if (CanShatter())
        Shatter();
}

void BaseThrowable::OnHitNotify(const Vector3& position, float strength)
{
    (void)position;
    (void)strength;
    if (CanShatter())
        Shatter();
}

void BaseThrowable::Explode()
{
    if (CanShatter())
        Shatter();
}

void BaseThrowable::OnMessage(uint32_t message, void* sender, uint32_t value)
{
    (void)value;
    // The sender is cast to ItemContact without a check, so whoever sends kMessageCollision must
    // pass one, or null, which PlayCollisionSound turns away.
    if (message != kMessageCollision || m_Level == nullptr || m_Template == nullptr)
        return;
    if (CanShatter())
    {
        // The return is needed: Shatter clears m_Level, which the landing code below goes on to
        // use.
        Shatter();
        return;
    }
    // The sound cache belongs to the template, so all items made from it share the result of the
    // first lookup for a surface.
    PlayCollisionSound(static_cast<const ItemContact*>(sender), m_Template->m_CollideTag.Get(),
                       m_Template->m_CollisionSounds, 4, 1.0f);
    // Independent of the sound above: the AI is told of the landing even when PlayCollisionSound
    // stayed silent because of its interval or range.
    if (ai::ILevelAI* ai = m_Level->GetAI())
        ai->AddSoundEvent(m_VmfNode.GetWorldPosition(), kLandSoundRadius, kLandSoundKind);
}

void BaseThrowable::Shatter()
{
    // Once only, and only while the level has the item: a bullet and a contact in one frame
    // both ask, and the second finds it released.
    if (!CanShatter() || m_Level == nullptr)
        return;
    // Level and position are copied now because the steps below take the item out of its world and
    // clear m_Level.
    Level* level = m_Level;
    const Vector3 position = m_VmfNode.GetWorldPosition();
    if (ai::ILevelAI* ai = level->GetAI())
    {
        struct ShatterSound
        {
            uint32_t kind;
            float value;
            uint32_t extra;
        } const data{kShatterSoundKind, 0.0f, 0};
        ai->AddSoundEventEx(position, kShatterSoundRadius, kShatterSoundKind, &data);
    }
    // The world breaks the node's model into pieces in the light around it.
    if (IWorld* world = m_VmfNode.GetWorld(); world != nullptr && HasModel())
    {
        // Done while the item is still attached, since the world comes from the node and the shard
        // colour from the node's area. A tessellation of 1 gives level 0, and 3 gives level 2.
        WorldGlassParams glass;
        glass.Model = &m_VmfNode.GetModel();
        glass.Mesh = 0;
        glass.Levels = m_Template->m_Tessellation - 1;
        glass.Colour = ShardColour(*world, m_VmfNode);
        world->CreateEffect("GLAS", nullptr, &m_VmfNode, kEffectGlobal, &glass);
    }
    const int32_t explodeSound = m_Template->m_ExplodeSound;
    // The test avoids the warning that DetachFromWorld logs for an item that is in no world.
    if (IsWorldAttached())
        DetachFromWorld();
    // m_Level and m_Name are still used afterwards, so ReleaseItem must not destroy the item.
    // Clearing m_Level is what makes a second Shatter return at once.
    level->ReleaseItem(this);
    m_Level = nullptr;
    const bool sounds = explodeSound != -1 && g_sgSoundMgr != nullptr;
    if (sounds)
        g_sgSoundMgr->PlayEffect(SoundEffectId(explodeSound), &position);
    LogPrintf("Item <%s>: shattered at (%.2f, %.2f, %.2f)%s", m_Name, position.x, position.y, position.z,
              sounds ? " with its sound" : "");
}

// ---- The collision filter: characters only -------------------------------------------------------

bool BaseThrowable::AcceptNode(INode* node)
{
    // Returns false on every path: characters are never accepted as ordinary obstacles, and the
    // contact shows only as the side effect below.
    if (node == nullptr || node == m_IgnoreNode)
        return false;
    // The class identifier is tested before anything else is called on the controller, because the
    // static_cast itself proves nothing about its type.
    INodeCollisionController* collision = static_cast<INodeCollisionController*>(node->GetController(2));
    if (collision == nullptr || collision->GetClassID() != NODECTRL_CLASSID_COLLISION)
        return false;
    // The item's box against the character's shapes: a throwable that touches a character stops.
    const Box3& box = m_VmfNode.m_WorldBox;
    if (collision->TestVolume(box))
    {
        SetPhysicsCategory(ITEM_CATEGORY_STRUCK_ACTOR);
        StopMotion();
    }
    return false;
}

bool BaseThrowable::AcceptSegment(INode* node, uint32_t flags, const Vector3& from, Vector3& end, bool* skip)
{
    (void)flags;
    // Also returns false on every path; the answer travels through end and skip. A hit moves end
    // to the hit point and sets skip to false, and all other cases set skip to true. Callers may
    // pass null for skip.
    if (node == nullptr || node == m_IgnoreNode)
    {
        if (skip != nullptr)
            *skip = true;
        return false;
    }
    auto* collision = static_cast<INodeCollisionController*>(node->GetController(2));
    if (collision == nullptr || collision->GetClassID() != NODECTRL_CLASSID_COLLISION)
    {
        if (skip != nullptr)
            *skip = true;
        return false;
    }
    NodeTraceResult hit{};
    if (collision->TraceSegment(from, end, 0.0f, hit))
    {
        end = hit.Point;
        if (skip != nullptr)
            *skip = false;
    }
    else if (skip != nullptr)
        *skip = true;
    return false;
}

// ---- Saving -----------------------------------------------------------------------------------------------

bool BaseThrowable::SaveState(ISave* save)
{
    // The base part comes first, and the order of the fields after it is the format: LoadState
    // must read them in the same sequence.
    if (!BaseEquipment::SaveState(save))
        return false;
    save->WriteFloat(m_Reserved);
    save->WriteFloat(m_LodDistance);
    save->WriteFloat(m_ViewDistance);
    save->WriteChar(m_ReservedFlag != 0 ? 1 : 0);
    save->WriteFloat(m_LifeTime);
    return true;
}

bool BaseThrowable::LoadState(ILoad* load)
{
    if (!BaseEquipment::LoadState(load))
        return false;
    uint8_t flag = 0;
    if (!load->ReadFloat(m_Reserved) || !load->ReadFloat(m_LodDistance) || !load->ReadFloat(m_ViewDistance) ||
        !load->ReadChar(flag) || !load->ReadFloat(m_LifeTime))
        return false;
    m_ReservedFlag = flag != 0 ? 1 : 0;
    // Values that aren't finite are refused. A life time of NaN would fail the comparison in
    // Update and delete the item at once, and positive infinity would never run out.
    return std::isfinite(m_LodDistance) && std::isfinite(m_ViewDistance) && std::isfinite(m_LifeTime);
}

} // namespace Vesk::kavrel
