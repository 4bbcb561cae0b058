// Items: the two lives of an item (in the world, carried), its body of the world's physics
// manager, collision sounds, the level script's notifications and the item part of a save.
#include "Client/objects/BaseItem.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Client/app/BaseClassTemplate.h"
#include "Client/objects/ItemCharacters.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Core/BufString.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

// Maps each item's node back to the item, for code that only has the node. The constructor enters
// the pair and the destructor takes it out, both under the lock.
struct ItemNodes
{
    std::mutex lock;
    std::unordered_map<const INode*, BaseItem*> items;

    static ItemNodes& Get()
    {
        static ItemNodes* nodes = new ItemNodes(); // outlives every item, pooled ones too
        return *nodes;
    }
};

// The position is the surface index of a contact, so 8 means "stone". The words become part of
// sound effect names, which makes their spelling significant: "concreate" has to match the name of
// the sound.
const char* const kSurfaceNames[kNumItemSoundSurfaces] = {
    "generic", "metal",  "wood",   "dirt",   "grass",     "water",     "marble",  "concreate",
    "stone",   "drymud", "steel",  "carpet", "glass",     "fabric",    "asphalt", "sand",
    "gravel",  "snow",   "rabica", "car",    "invisible", "metalgrate"};

// The physics manager of the world, or null.
IPhysicsManager* PhysicsOf(IWorld* world)
{
    return world != nullptr ? world->GetPhysicsManager() : nullptr;
}

// A four-character code as the script's string.
struct CodeText
{
    // The string handed to the script points into this object, so callers keep it as a named local
    // until the call is over.
    explicit CodeText(uint32_t code) { FourCCToString(code, text, sizeof(text)); }
    char text[8];
};

// Calls the "Level" function under the script lock.
void CallLevel(const char* name, const ScriptValue* args, int32_t numArgs, ScriptValue* results,
               int32_t numResults)
{
    // Without a script manager the results stay as the caller set them, so callers must fill in a
    // sensible answer beforehand, as CheckPickup does.
    if (g_ScriptMgr == nullptr)
        return;
    ScriptLock lock;
    // The current table is state of the script manager, which is why it is set and cleared again
    // within the same lock.
    g_ScriptMgr->SetCurrentTable("Level");
    g_ScriptMgr->CallFunction(name, args, numArgs, results, numResults);
    g_ScriptMgr->SetCurrentTable(nullptr);
}

// A body state buffer: from the engine's load buffer, or from the heap where there is none (tools
// and tests that run without the application).
class StateBuffer
{
public:
    // size must be above 0, because an empty heap vector is how the destructor recognises load
    // buffer memory. Get can return null when the load buffer has no room, so callers test it.
    explicit StateBuffer(size_t size)
    {
        if (LoadBuffer::IsInitialized())
            m_Data = LoadBuffer::Alloc(size);
        else
        {
            m_Heap.resize(size);
            m_Data = m_Heap.data();
        }
    }
    ~StateBuffer()
    {
        if (m_Data != nullptr && m_Heap.empty())
            LoadBuffer::Free(m_Data);
    }
    // A copy would free the same load buffer block a second time.
    StateBuffer(const StateBuffer&) = delete;
    StateBuffer& operator=(const StateBuffer&) = delete;
    void* Get() const { return m_Data; }

private:
    void* m_Data = nullptr;
    std::vector<uint8_t> m_Heap;
};

} // namespace

BaseItem::BaseItem()
{
    // The base class's node pointer and the physics callback both lead back to this object, so an
    // item can't be moved in memory.
    m_Node = &m_VmfNode;
    m_VmfNode.m_PhysicsCallback = this;
    ItemNodes& nodes = ItemNodes::Get();
    std::lock_guard<std::mutex> guard(nodes.lock);
    nodes.items[&m_VmfNode] = this;
}

BaseItem::~BaseItem()
{
    // The call is qualified because derived parts are already destroyed at this point, and only
    // the base version can still run.
    if (IsWorldAttached())
        BaseItem::DetachFromWorld();
    // A body still held here would outlive its node: it goes back to its manager.
    if (m_PhysicsController != nullptr || m_VmfNode.GetController(0) != nullptr)
    {
        LogWarning("WARNING: Item <%s> destroyed with its body (m_PhysicsController == NULL)", m_Name);
        DisablePhysics();
    }
    // The entry must go before the node's memory does, or FromNode could return a destroyed item.
    ItemNodes& nodes = ItemNodes::Get();
    std::lock_guard<std::mutex> guard(nodes.lock);
    nodes.items.erase(&m_VmfNode);
}

// Null for a null node and for nodes that belong to no item. The lock covers the lookup only and
// doesn't keep the returned item alive.
BaseItem* BaseItem::FromNode(const INode* node)
{
    if (node == nullptr)
        return nullptr;
    ItemNodes& nodes = ItemNodes::Get();
    std::lock_guard<std::mutex> guard(nodes.lock);
    auto it = nodes.items.find(node);
    return it != nodes.items.end() ? it->second : nullptr;
}

IWorld* BaseItem::GetLevelWorld() const
{
    return m_Level != nullptr ? m_Level->GetWorld() : nullptr;
}

// For use after writing the node's position or rotation directly: the local transform is rebuilt
// first, and only then is the change announced.
void BaseItem::CommitNodeTransform()
{
    m_VmfNode.UpdateLocalTransform();
    m_VmfNode.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    m_VmfNode.TransformChanged(3);
}

// ---- Entity operations ------------------------------------------------------------------------------

bool BaseItem::Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl)
{
    (void)level;
    (void)params;
    (void)tmpl;
    return true;
}

void BaseItem::Deinitialize()
{
    // The body goes with the node: the world that would take it back goes next.
    DisablePhysics();
    if (IWorld* world = m_VmfNode.GetWorld())
        world->RemoveNode(&m_VmfNode);
}

void BaseItem::PrepareSave()
{
    m_VmfNode.PrepareSave();
}

void BaseItem::Reset()
{
    // The node's slot is tested as well as the pointer, since a controller can sit on the node
    // without m_PhysicsController being set.
    if (m_PhysicsController != nullptr || m_VmfNode.GetController(0) != nullptr)
    {
        LogWarning("WARNING: Item <%s> reset with its body (m_PhysicsController==NULL)", m_Name);
        DisablePhysics();
    }
    BaseEntity::Reset();
    m_ActorOwner = nullptr;
    m_IgnoreNode = nullptr;
    m_NextItem = nullptr;
    m_PrevItem = nullptr;
    m_StateFlags = 0;
    m_ItemFlags = 0;
    // Set again after BaseEntity::Reset, so that a reused item starts with the same links to its
    // node as a newly constructed one.
    m_Node = &m_VmfNode;
    m_VmfNode.m_PhysicsCallback = this;
    // A negative time means that no sound has been played yet, so the first contact isn't held
    // back by the interval.
    m_LastCollisionSoundTime = -1.0f;
    m_PhysicsController = nullptr;
    m_BodyCategory = ITEM_CATEGORY_BASE;
    m_LoadedOwnerId = m_LoadedNextId = m_LoadedPrevId = 0;
}

void BaseItem::OnBulletHit(const BulletType* bullet, const BaseCombatWeaponTemplate* weaponTemplate,
                           BaseEntity* shooter, const Vector3& direction, float power, uint32_t hitData,
                           const Vector3& hitPosition)
{
    (void)bullet;
    (void)weaponTemplate;
    (void)shooter;
    (void)direction;
    (void)power;
    (void)hitData;
    // The script hears of hits only for items that carry this flag.
    if (!HasItemFlag(ITEMFLAG_NOTIFY_HIT_BULLET))
        return;
    // The item itself comes first and its id second, the other way round from the pickup and drop
    // notices. The script functions depend on these positions.
    const CodeText id(m_UniqueID);
    const ScriptValue args[] = {ScriptValue::UserData(this), ScriptValue::String(id.text),
                                ScriptValue::Float(hitPosition.x), ScriptValue::Float(hitPosition.y),
                                ScriptValue::Float(hitPosition.z)};
    CallLevel("OnHitItemBullet", args, 5, nullptr, 0);
}

void BaseItem::InitFromTemplate(int32_t skin, bool keepTypeMask)
{
    (void)skin;
    (void)keepTypeMask;
    // Items of a family without a model of their own template never get here from data.
    LogWarning("WARNING: Item <%s>: its model must be initialized from child classes", m_Name);
}

void BaseItem::OnCollision(const ItemContact* contact, float impactSpeed)
{
    (void)contact;
    (void)impactSpeed;
}

// ---- The world ----------------------------------------------------------------------------------------

void BaseItem::AttachToWorld(const Vector3& position, const Vector3& velocity, const Quaternion* rotation,
                             const Vector3* angularVelocity)
{
    IWorld* world = GetLevelWorld();
    if (world == nullptr)
        return;
    // The model is loaded before the node enters the world, so an item created without one is
    // complete by then.
    if (!HasModel())
        InitFromTemplate(0, false);
    if (IsWorldAttached())
    {
        LogWarning("WARNING: Item <%s> is in a world already (IsWorldAttached()==false)", m_Name);
        return;
    }
    // Without a rotation the node keeps the one it has.
    m_VmfNode.m_Position = position;
    if (rotation != nullptr)
        m_VmfNode.m_Rotation = *rotation;
    // The transform is committed before AddNode, so the world receives the node at its new place.
    // SetVelocities follows because its branch for items at rest finds the physics manager through
    // the node's world.
    CommitNodeTransform();
    world->AddNode(&m_VmfNode, 0);
    SetVelocities(velocity, angularVelocity);
}

void BaseItem::DetachFromWorld()
{
    if (!IsWorldAttached())
    {
        LogWarning("WARNING: Item <%s> is in no world (IsWorldAttached()==true)", m_Name);
        return;
    }
    // The node's own world: an item released by its level is still taken out of it.
    IWorld* world = m_VmfNode.GetWorld();
    // The world pointer was fetched above because it is still needed after the node has left its
    // parent, both for the body and for RemoveNode.
    m_VmfNode.DetachFromParent();
    if (m_PhysicsController != nullptr)
    {
        // The slot is emptied before the body is queued, so the node never points to a controller
        // that is waiting for release.
        m_VmfNode.SetController(0, nullptr, true);
        if (IPhysicsManager* pm = PhysicsOf(world))
            pm->QueueReleaseController(static_cast<INodePhysicsController*>(m_PhysicsController));
        m_PhysicsController = nullptr;
    }
    world->RemoveNode(&m_VmfNode);
}

void BaseItem::SetVelocities(const Vector3& velocity, const Vector3* angularVelocity)
{
    // The limit applies to the squared length, so speeds up to 0.001 count as rest: 0.0005 squares
    // to 0.00000025 and makes no body. Spin alone is enough to count as moving.
    const bool moving = velocity.GetSquaredLength() > 1e-6f ||
                        (angularVelocity != nullptr && angularVelocity->GetSquaredLength() > 1e-6f);
    if (moving)
    {
        // Only a moving item gets a body, either a new one or the one it has, enabled again. If
        // that fails, the item stays where it was placed.
        if (!EnablePhysics())
            return;
        auto* body = static_cast<INodePhysicsController*>(m_PhysicsController);
        body->SetLinearVelocity(velocity);
        if (angularVelocity != nullptr)
            body->SetAngularVelocity(*angularVelocity);
        return;
    }
    // At rest: the node keeps the template's body template, no body.
    const PhysicsTemplateParams* params = GetPhysicsParams();
    if (params == nullptr || params->m_Template.Empty())
        return;
    IPhysicsManager* pm = PhysicsOf(m_VmfNode.GetWorld());
    if (pm == nullptr)
        return;
    // Vesk::PhysicsTemplateParams is the physics manager's body template, a different type from
    // the unqualified PhysicsTemplateParams, which holds the settings of the item's own template.
    // The lookup serves as a check only; the name is what gets passed on.
    Vesk::PhysicsTemplateParams* t = pm->FindTemplate(params->m_Template.Get());
    if (t == nullptr)
    {
        LogPrintf("Error: Can't find physics template <%s>", params->m_Template.Get());
        return;
    }
    SetPhysicsTemplate(params->m_Template.Get());
}

// ---- The body --------------------------------------------------------------------------------------------

bool BaseItem::EnablePhysics()
{
    const PhysicsTemplateParams* params = GetPhysicsParams();
    if (params == nullptr)
        return false;
    // A body that already exists is only switched on, so its shape and mass stay as they are.
    if (m_PhysicsController != nullptr)
    {
        static_cast<INodePhysicsController*>(m_PhysicsController)->Enable(true);
        return true;
    }
    // Null initial data makes the new body take its bounds from the model and record them in
    // m_BodyInitData.
    return CreatePhysicsController(params, GetPhysicsCategory(), nullptr);
}

void BaseItem::DisablePhysics()
{
    IWorld* world = m_VmfNode.GetWorld();
    // The slot is read before it is emptied, because a controller that only the node knows about
    // must be given back too.
    INodeController* installed = m_VmfNode.GetController(0);
    m_VmfNode.SetController(0, nullptr, true);
    INodeController* body = m_PhysicsController != nullptr ? m_PhysicsController : installed;
    m_PhysicsController = nullptr;
    if (body == nullptr)
        return;
    // A node outside any world falls back to the level's world to find a manager that takes the
    // body.
    if (IPhysicsManager* pm = PhysicsOf(world != nullptr ? world : GetLevelWorld()))
        pm->QueueReleaseController(static_cast<INodePhysicsController*>(body));
    else
        LogWarning("WARNING: Item <%s>: no physics manager takes its body back (pm != NULL)", m_Name);
}

// Builds a body in steps: material, shape, body template, controller. The item's own fields change
// only after Initialize succeeds, so a false result leaves it without a new body. It expects that
// no body is held, because m_PhysicsController is overwritten without releasing the old one.
bool BaseItem::CreatePhysicsController(const PhysicsTemplateParams* params, int32_t category,
                                       const float* bodyInitData)
{
    IWorld* world = GetLevelWorld();
    IPhysicsManager* pm = PhysicsOf(world);
    if (params == nullptr || world == nullptr || pm == nullptr)
        return false;
    // The material: the template's own values, or a manager's material with the values the
    // template gives in place of its own.
    PhysicsMaterialParams material{};
    if (params->m_Material.Empty())
    {
        // -1 stands for "not given" in these settings. With no named material to fall back on,
        // these four values have to come from the template.
        if (params->m_Friction == -1.0f || params->m_Density == -1.0f || params->m_Bounce == -1.0f ||
            params->m_SoftErp == -1.0f)
        {
            LogWarning("WARNING: Item <%s>: its physics needs friction, density, bounce and soft ERP",
                       m_Name);
            return false;
        }
        material.Density = params->m_Density;
        material.SoftErp = params->m_SoftErp;
        material.Bounce = params->m_Bounce;
        material.Friction = params->m_Friction;
        material.BounceVelocity = params->m_BounceVelocity;
        material.Aero = params->m_AeroCoeff;
        material.WaterFactor = params->m_WaterFactor;
        material.WaterViscosity = params->m_WaterViscosity;
        material.Owner = nullptr;
    }
    else
    {
        const PhysicsMaterialParams* found = pm->FindMaterial(params->m_Material.Get());
        if (found == nullptr)
        {
            LogPrintf("Error: Can't find material %s", params->m_Material.Get());
            return false;
        }
        material = *found;
        // Owner names the manager's material for as long as the copy is identical to it. If the
        // template gives only a friction of 0.4, the other values stay but Owner becomes null, as
        // the block is no longer the shared one.
        material.Owner = const_cast<PhysicsMaterialParams*>(found);
        const auto replace = [&material](float value, float& field)
        {
            if (value != -1.0f)
            {
                field = value;
                material.Owner = nullptr; // a private block now
            }
        };
        replace(params->m_Friction, material.Friction);
        replace(params->m_AeroCoeff, material.Aero);
        replace(params->m_WaterFactor, material.WaterFactor);
        replace(params->m_WaterViscosity, material.WaterViscosity);
        replace(params->m_Bounce, material.Bounce);
        replace(params->m_BounceVelocity, material.BounceVelocity);
        replace(params->m_Density, material.Density);
        replace(params->m_SoftErp, material.SoftErp);
    }
    int32_t shape = 0;
    if (!params->m_Shape.Empty())
    {
        // An unknown shape name is logged and then treated like an empty one, as shape 0, so a
        // wrong name doesn't cost the item its body.
        shape = pm->ShapeKindByName(params->m_Shape.Get());
        if (shape == -1)
        {
            LogPrintf("Error: Can't find shape %s", params->m_Shape.Get());
            shape = 0;
        }
    }
    // The body template: the named one, else the node's, else "Entity".
    auto* nodeController = static_cast<INodePhysicsController*>(m_VmfNode.GetController(0));
    Vesk::PhysicsTemplateParams* bodyTemplate =
        nodeController != nullptr ? nodeController->GetTemplate() : nullptr;
    // A named template that isn't found gives way to the one on the node, and "Entity" is tried
    // only when the node has none.
    if (!params->m_Template.Empty())
    {
        if (Vesk::PhysicsTemplateParams* named = pm->FindTemplate(params->m_Template.Get()))
            bodyTemplate = named;
        else if (bodyTemplate == nullptr)
            bodyTemplate = pm->FindTemplate("Entity");
    }
    if (bodyTemplate == nullptr)
        bodyTemplate = pm->FindTemplate("Entity");
    if (bodyTemplate == nullptr)
    {
        LogWarning("WARNING: Item <%s>: no body template (t != NULL)", m_Name);
        return false;
    }
    // The cast yields null both when nothing was made and when the controller is of another type,
    // so one test covers both.
    auto* body = dynamic_cast<INodeBodyPhysicsController*>(
        pm->CreateController(NODECTRL_CLASSID_PHYSICS_BODY, -1, true));
    if (body == nullptr)
    {
        LogWarning("WARNING: Item <%s>: the physics manager made no body (npc != NULL)", m_Name);
        return false;
    }
    // The body is shaped in the level's world, whatever world the node is in.
    IWorld* previous = m_VmfNode.m_World;
    // Only lent for the call: the node's own world is put back right after Initialize, before the
    // result is looked at, so a failure can't leave the wrong world behind.
    m_VmfNode.m_World = world;
    TPhysicsManager::ShapeParams shapeOut{};
    const bool ok =
        body->Initialize(&material, shape, bodyTemplate, 1.0f, &m_VmfNode, bodyInitData, &shapeOut);
    m_VmfNode.m_World = previous;
    if (!ok)
    {
        LogPrintf("Error: Can't initialize physics controller");
        // The manager made the body, so a failed one goes back to it through the release queue.
        pm->QueueReleaseController(body);
        return false;
    }
    // Keeps the box the body was shaped with, minimum corner first: corners (-1, 0, -1) and (1, 2,
    // 1) are stored as -1, 0, -1, 1, 2, 1. SavePhysics writes these values and LoadPhysics passes
    // them back in, so a loaded body gets the same box. In that case they are already in place.
    if (bodyInitData == nullptr)
    {
        const Box3& b = shapeOut.Bounds;
        const float init[kBodyInitDataSize] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
        for (uint32_t i = 0; i < kBodyInitDataSize; ++i)
            m_BodyInitData[i] = init[i];
    }
    // At -1 the body keeps the mass it got from Initialize.
    if (params->m_Mass != -1.0f)
        body->SetMass(params->m_Mass);
    if (params->m_PlaneCollider)
        body->SetOption(1, true);
    // Written directly because SetPhysicsCategory ignores the call while m_PhysicsController is
    // still null.
    m_BodyCategory = category;
    m_VmfNode.SetController(0, body, true);
    m_PhysicsController = body;
    return true;
}

void BaseItem::SetPhysicsCategory(int32_t category)
{
    // The category belongs to the body, so without one the call changes nothing; a body made later
    // brings its own category.
    if (m_PhysicsController != nullptr)
        m_BodyCategory = category;
}

void BaseItem::StopMotion()
{
    if (m_PhysicsController == nullptr)
        return;
    auto* body = static_cast<INodePhysicsController*>(m_PhysicsController);
    // Only the velocities are cleared. The body stays on the node and enabled, so it can be set
    // moving again. Without a body there is nothing to stop.
    body->SetAngularVelocity(Vector3(0.0f, 0.0f, 0.0f));
    body->SetLinearVelocity(Vector3(0.0f, 0.0f, 0.0f));
}

bool BaseItem::SavePhysics(ISave* save)
{
    if (save == nullptr)
        return false;
    // Writes one byte that tells whether a body follows, then the box values, the size of the
    // state and the state itself. LoadPhysics reads them in this order.
    auto* body = static_cast<INodePhysicsController*>(m_PhysicsController);
    const int32_t size = body != nullptr ? body->GetStateSize() : 0;
    if (size <= 0)
    {
        save->WriteChar(0);
        return true;
    }
    StateBuffer buffer{size_t(size)};
    // The state is taken before the presence byte is written, so a body that can't deliver it is
    // still saved correctly as no body.
    if (buffer.Get() == nullptr || !body->SaveState(buffer.Get()))
    {
        save->WriteChar(0);
        return true;
    }
    save->WriteChar(1);
    save->WriteFloats(m_BodyInitData, kBodyInitDataSize);
    save->WriteDword(uint32_t(size));
    save->WriteBytes(buffer.Get(), uint32_t(size));
    return true;
}

bool BaseItem::LoadPhysics(ILoad* load)
{
    if (load == nullptr)
        return false;
    uint8_t present = 0;
    if (!load->ReadChar(present))
        return false;
    // An item saved without a body is a normal case, so this counts as success.
    if (present == 0)
        return true;
    // A value that isn't finite would give the body an unusable shape, so it fails the load.
    for (float& value : m_BodyInitData)
        if (!load->ReadFloat(value) || !std::isfinite(value))
            return false;
    uint32_t size = 0;
    // The size comes from the save, so it is held against the limit and the current chunk before
    // any memory is requested for it. Zero is refused because SavePhysics never writes it.
    if (!load->ReadDword(size) || size == 0 || size > ILoad::kMaxChunkSize)
        return false;
    if (load->GetChunkSize() < size)
        return false;
    StateBuffer buffer{size};
    if (buffer.Get() == nullptr)
        return false;
    // The bytes are read whatever becomes of the body, so that the stream stays in step.
    if (!load->ReadBytes(buffer.Get(), size))
        return false;
    // The saved bytes have been consumed by now, so a body that can't be rebuilt costs only the
    // motion of this item and not the whole load.
    if (!CreatePhysicsController(GetPhysicsParams(), GetPhysicsCategory(), m_BodyInitData))
    {
        LogWarning("WARNING: Item <%s>: its saved body could not be made again; it lies at rest", m_Name);
        return true;
    }
    return static_cast<INodePhysicsController*>(m_PhysicsController)->LoadState(buffer.Get(), size);
}

// ---- The collision filter ---------------------------------------------------------------------------

bool BaseItem::AcceptNode(INode* node)
{
    // Everything may be hit except the one node set to be ignored.
    return node != m_IgnoreNode;
}

bool BaseItem::AcceptSegment(INode* node, uint32_t flags, const Vector3& from, Vector3& end, bool* skip)
{
    (void)flags;
    (void)from;
    (void)end;
    // For the ignored node both the result and skip tell the caller to pass over it. For all
    // others skip is left untouched.
    if (node == m_IgnoreNode)
    {
        if (skip != nullptr)
            *skip = true;
        return false;
    }
    return true;
}

// ---- Collision sounds ---------------------------------------------------------------------------------

const char* BaseItem::GetSurfaceName(uint32_t index)
{
    return index < kNumItemSoundSurfaces ? kSurfaceNames[index] : nullptr;
}

// Plays at most one sound per interval, and only near the player. soundCache must have
// kItemSoundCacheSize entries, each 0 for not looked up, -1 for no sound, or an effect id. The
// cheap tests come first, so distant or rapid contacts never reach the lookup by name.
void BaseItem::PlayCollisionSound(const ItemContact* contact, const char* tag, int32_t* soundCache,
                                  uint32_t channel, float volume)
{
    if (contact == nullptr || tag == nullptr || *tag == 0 || soundCache == nullptr || m_Level == nullptr)
        return;
    const float now = m_Level->m_Time;
    if (m_LastCollisionSoundTime > 0.0f && now - m_LastCollisionSoundTime < kCollisionSoundInterval)
        return;
    const IItemCharacters* characters = GetItemCharacters();
    // The player stands in for the listener; without a player there is no one to hear the sound.
    const BaseEntity* player = characters != nullptr ? characters->EntityOf(m_Level->GetPlayer()) : nullptr;
    if (player == nullptr || player->m_Node == nullptr)
        return;
    const Vector3 offset = m_VmfNode.GetWorldPosition() - player->m_Node->GetWorldPosition();
    // Both sides are squared, which saves a square root for each contact.
    if (offset.GetSquaredLength() > kCollisionSoundRange * kCollisionSoundRange)
        return;
    // The cache holds the templates' 32 surfaces; an index past it names no surface and touches
    // nothing.
    const uint32_t index = contact->SurfaceIndex;
    if (index >= kItemSoundCacheSize)
        return;
    // A reference, so the result lands in the caller's cache and later contacts with this surface
    // skip the search.
    int32_t& entry = soundCache[index];
    if (entry == 0)
    {
        const char* surface = GetSurfaceName(index);
        if (surface == nullptr || g_sgSoundMgr == nullptr)
            entry = -1;
        else
        {
            char name[80];
            // With the tag "bottle" and surface 1 this looks for "bottle_col_metal" and, if there
            // is no such effect, for "bottle_col_generic".
            std::snprintf(name, sizeof(name), "%s_col_%s", tag, surface);
            SoundEffectId id = g_sgSoundMgr->FindEffect(name, channel, uint32_t(-1));
            if (id == SOUND_EFFECT_NONE)
            {
                std::snprintf(name, sizeof(name), "%s_col_generic", tag);
                id = g_sgSoundMgr->FindEffect(name, channel, uint32_t(-1));
            }
            entry = id == SOUND_EFFECT_NONE ? -1 : int32_t(id);
            if (entry == 0)
                entry = -1; // an id of 0 would read as "not looked up"
        }
    }
    if (entry == -1 || g_sgSoundMgr == nullptr)
        return;
    SoundPlayParams params;
    params.Volume = volume;
    const Vector3 position = m_VmfNode.GetWorldPosition();
    g_sgSoundMgr->PlayEffectEx(SoundEffectId(entry), &position, params);
    // The time is noted only when a sound was really started, so a contact with a silent surface
    // doesn't hold back the next one.
    m_LastCollisionSoundTime = now;
}

// ---- Script notifications --------------------------------------------------------------------------

void BaseItem::NotifyPickup(BaseCombatActor* actor)
{
    const CodeText id(m_UniqueID);
    // The script receives the item's id, the item and the actor, in this order; NotifyDrop passes
    // the same three.
    const ScriptValue args[] = {ScriptValue::String(id.text), ScriptValue::UserData(this),
                                ScriptValue::UserData(actor)};
    CallLevel("OnNotifyPickupItem", args, 3, nullptr, 0);
}

void BaseItem::NotifyDrop(BaseCombatActor* actor)
{
    const CodeText id(m_UniqueID);
    const ScriptValue args[] = {ScriptValue::String(id.text), ScriptValue::UserData(this),
                                ScriptValue::UserData(actor)};
    CallLevel("OnNotifyDropItem", args, 3, nullptr, 0);
}

bool BaseItem::CheckPickup(BaseCombatActor* actor)
{
    const IItemCharacters* characters = GetItemCharacters();
    const BaseEntity* entity = characters != nullptr ? characters->EntityOf(actor) : nullptr;
    // An actor without an entity is reported with the id 0 and doesn't stop the question from
    // being asked.
    const CodeText actorId(entity != nullptr ? entity->m_UniqueID : 0);
    const CodeText itemId(m_UniqueID);
    const ScriptValue args[] = {ScriptValue::String(actorId.text), ScriptValue::String(itemId.text),
                                ScriptValue::UserData(actor)};
    // Starts as a refusal, which stands if the script can't be called. Only a boolean true allows
    // the pickup; a number or any other type counts as no.
    ScriptValue result = ScriptValue::Bool(false);
    CallLevel("OnPickupItemCheck", args, 3, &result, 1);
    return result.type == SVT_BOOL && result.b != 0;
}

// ---- Deleting
// ----------------------------------------------------------------------------------------------

void BaseItem::Delete()
{
    // An item the level knows is deleted through the level, so that its list doesn't keep a dead
    // pointer. All others delete themselves. The caller must not use the item afterwards.
    if (m_Level != nullptr && m_Level->HasItem(static_cast<ObjectClass*>(this)))
        m_Level->DeleteItem(this);
    else
        DeleteThis();
}

// ---- Saving --------------------------------------------------------------------------------------------

bool BaseItem::SaveState(ISave* save)
{
    if (!BaseEntity::SaveState(save))
        return false;
    // Worked out from the item as it is now; m_StateFlags only holds what the last load read.
    // These bits decide which optional parts follow, so they are written before them.
    uint16_t state = 0;
    if (IsWorldAttached())
        state |= ITEMSTATE_IN_WORLD;
    if (!HasModel())
        state |= ITEMSTATE_NO_MODEL;
    if (m_VmfNode.GetController(0) != nullptr)
        state |= ITEMSTATE_HAS_PHYSICS;
    const int32_t skin = m_VmfNode.GetModel().m_Skin;
    if (HasModel() && skin > 0)
        state |= ITEMSTATE_SKIN;
    if (!save->WriteWord(state) || !save->WriteWord(m_ItemFlags))
        return false;
    // The skin takes up a single byte, so 300 would be saved as 255. It is written only under its
    // flag, and LoadState relies on that flag to know whether the byte is there.
    if ((state & ITEMSTATE_SKIN) != 0 && !save->WriteChar(uint8_t(skin > 255 ? 255 : skin)))
        return false;
    if ((state & ITEMSTATE_NO_MODEL) == 0 && !m_VmfNode.Save(save))
        return false;
    const IItemCharacters* characters = GetItemCharacters();
    // The owner pointer is first turned into its entity, because the save ids are given out for
    // objects of that kind.
    const BaseEntity* owner = characters != nullptr ? characters->EntityOf(m_ActorOwner) : nullptr;
    save->WriteDword(ObjectClass::SaveIdOf(save, owner));
    save->WriteDword(ObjectClass::SaveIdOf(save, m_NextItem));
    save->WriteDword(ObjectClass::SaveIdOf(save, m_PrevItem));
    return !save->GetError(nullptr);
}

bool BaseItem::LoadState(ILoad* load)
{
    if (!BaseEntity::LoadState(load))
        return false;
    // Read as signed values because ReadShort delivers them so; the casts below bring back the
    // same 16 bits.
    int16_t state = 0;
    int16_t flags = 0;
    if (!load->ReadShort(state) || !load->ReadShort(flags))
        return false;
    m_StateFlags = uint16_t(state);
    m_ItemFlags = uint16_t(flags);
    // The high byte is cleared to make room for the skin. A skin of 5 is stored as 0x0500 next to
    // the state bits, and RestorePointers gets 5 back by shifting right by 8.
    m_StateFlags &= 0x00FF;
    if ((m_StateFlags & ITEMSTATE_SKIN) != 0)
    {
        uint8_t skin = 0;
        if (!load->ReadChar(skin))
            return false;
        m_StateFlags = uint16_t(m_StateFlags | (uint16_t(skin) << 8));
    }
    if ((m_StateFlags & ITEMSTATE_NO_MODEL) == 0 && !m_VmfNode.Load(load))
        return false;
    // Only ids are available here, since the objects they stand for may not be loaded yet.
    // RestorePointers turns them into pointers, and until then the pointers stay null.
    if (!load->ReadDword(m_LoadedOwnerId) || !load->ReadDword(m_LoadedNextId) ||
        !load->ReadDword(m_LoadedPrevId))
        return false;
    m_ActorOwner = nullptr;
    m_NextItem = nullptr;
    m_PrevItem = nullptr;
    return !load->GetError(nullptr);
}

// Second half of loading, for when all objects exist: it uses the state bits and ids that
// LoadState left behind to bring back the model, the place in the world and the links.
void BaseItem::RestorePointers()
{
    const int32_t skin = (m_StateFlags & ITEMSTATE_SKIN) != 0 ? int32_t(m_StateFlags >> 8) : 0;
    if ((m_StateFlags & ITEMSTATE_NO_MODEL) == 0)
    {
        // Loading the model replaces the box the save kept.
        const Box3 box = m_VmfNode.m_LocalBox;
        // keepTypeMask is true so that the node's loaded settings are not replaced by those for a
        // fresh item.
        if (!HasModel())
            InitFromTemplate(skin, true);
        m_VmfNode.SetLocalBox(&box);
    }
    m_VmfNode.RestoreLinks();
    if ((m_StateFlags & ITEMSTATE_IN_WORLD) != 0)
        if (IWorld* world = GetLevelWorld(); world != nullptr && !IsWorldAttached())
        {
            // The transform is marked as changed before the node is added, as in AttachToWorld, so
            // the world works from the loaded position.
            m_VmfNode.m_INodeFlags |= INode::TRANSFORM_CHANGED;
            m_VmfNode.TransformChanged(3);
            world->AddNode(&m_VmfNode, 0);
        }
    // An id of 0 means there was no link and passes without a word. Any other id must lead to a
    // live entity, and the test runs on the raw pointer before anything is called through it.
    const auto restore = [this](uint32_t id, const char* what) -> void*
    {
        if (id == 0)
            return nullptr;
        void* p = ILoad::GetRegisteredPointer(id);
        if (p == nullptr || !BaseEntity::IsLiveEntity(p))
        {
            LogWarning("WARNING: Failed to restore %s pointer for item <%s>..", what, m_Name);
            return nullptr;
        }
        return p;
    };
    // The entity may turn out not to be a combat actor. In that case the owner stays null and a
    // warning is logged.
    if (void* p = restore(m_LoadedOwnerId, "actorowner"))
    {
        const IItemCharacters* characters = GetItemCharacters();
        BaseCombatActor* actor =
            characters != nullptr ? characters->CombatActorOf(static_cast<ObjectClass*>(p)) : nullptr;
        if (actor == nullptr)
            LogWarning("WARNING: Failed to restore actorowner pointer for item <%s>..", m_Name);
        m_ActorOwner = actor;
    }
    if (void* p = restore(m_LoadedNextId, "nextitem"))
    {
        // A dynamic_cast can't start from a void pointer, so it goes through ObjectClass first. An
        // entity that isn't an item gives null.
        m_NextItem = dynamic_cast<BaseItem*>(static_cast<ObjectClass*>(p));
        if (m_NextItem == nullptr)
            LogWarning("WARNING: Failed to restore nextitem pointer for item <%s>..", m_Name);
    }
    if (void* p = restore(m_LoadedPrevId, "previtem"))
    {
        m_PrevItem = dynamic_cast<BaseItem*>(static_cast<ObjectClass*>(p));
        if (m_PrevItem == nullptr)
            LogWarning("WARNING: Failed to restore previtem pointer for item <%s>..", m_Name);
    }
    // The ids are used up here, so another call can't resolve them again to objects that have
    // changed since.
    m_LoadedOwnerId = m_LoadedNextId = m_LoadedPrevId = 0;
    // The last sound belongs to the time before the load and must not hold back the first one
    // after it.
    m_LastCollisionSoundTime = -1.0f;
}

} // namespace Vesk::kavrel
