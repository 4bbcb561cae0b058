// Equipment: the base (template, model, placement, world objects, laying on the ground, save) and
// the equipment factory.
#include "Client/objects/BaseEquipment.h"

#include <cmath>
#include <new>

#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/objects/ItemFactories.h"
#include "Client/app/Level.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/MSpace.h"
#include "Core/Types.h"
#include "World/ITraceCollision.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

// Checks the class name as well as the C++ type, which makes the static_cast in Initialize valid.
bool IsEquipmentTemplate(BaseClassTemplate* tmpl)
{
    return tmpl != nullptr && faststricmp(tmpl->GetClassName(), "Equipment") &&
           dynamic_cast<BaseEquipmentTemplate*>(tmpl) != nullptr;
}

// The axis must have length 1 and the angle is in radians. A half turn about Y gives (0, 1, 0, 0).
Quaternion RotationAbout(const Vector3& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

// Used with Rotate, the product turns by b first and then by a, so the arguments cannot be
// swapped.
Quaternion Multiply(const Quaternion& a, const Quaternion& b)
{
    return Quaternion(
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// Equals q * v * conjugate(q), worked out with two cross products; this holds for unit
// quaternions.
Vector3 Rotate(const Quaternion& q, const Vector3& v)
{
    const Vector3 u(q.x, q.y, q.z);
    const Vector3 t = u.Cross(v) * 2.0f;
    return v + t * q.w + u.Cross(t);
}

} // namespace

BaseEquipment::BaseEquipment()
{
    m_ClassID = BASEEQUIPMENT_CLASS_ID;
}

BaseEquipment::~BaseEquipment() = default;

BaseClassTemplate* BaseEquipment::GetTemplate() const
{
    return m_Template;
}

uint32_t BaseEquipment::GetIconId() const
{
    return m_Template != nullptr ? m_Template->m_IconId : 0;
}

const char* BaseEquipment::GetDisplayName() const
{
    return m_Template != nullptr ? m_Template->m_DisplayName.Get() : "";
}

float BaseEquipment::GetWeight() const
{
    return m_Template != nullptr ? m_Template->m_Weight : 0.0f;
}

PhysicsTemplateParams* BaseEquipment::GetPhysicsParams() const
{
    return m_Template != nullptr ? &m_Template->m_PhysicsParams : nullptr;
}

bool BaseEquipment::CanDrop() const
{
    return m_Template == nullptr || (m_Template->m_Flags & BaseEquipmentTemplate::EQF_NO_DROP) == 0;
}

// ---- Initialisation and the model ------------------------------------------------------------------

bool BaseEquipment::Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl)
{
    if (!IsEquipmentTemplate(tmpl) || params == nullptr)
    {
        LogWarning("WARNING: Equipment <%s> needs an equipment template (stricmp( t->GetClassName(), "
                   "\"Equipment\" ) == 0)",
                   m_Name);
        return false;
    }
    m_Template = static_cast<BaseEquipmentTemplate*>(tmpl);
    m_Level = level;
    // Both 0 and 0xFFFFFFFF count as no id given, and the template's default takes their place.
    m_UniqueID = params->m_UniqueID != 0 && params->m_UniqueID != 0xFFFFFFFFu ? params->m_UniqueID
                                                                              : m_Template->m_DefaultUniqueId;
    // Such an item ends up with a template and an id but no model or placement; AttachToWorld
    // loads the model if it is needed later.
    if ((params->m_Flags & ITEMINIT_NO_WORLD) != 0)
        return true;
    InitFromTemplate(params->m_Value, false);
    if (!HasModel())
        return false;
    PlaceFromInit(params);
    // Stands after PlaceFromInit, so the node has its position and rotation before physics is
    // enabled or velocities are set.
    if ((params->m_Flags & ITEMINIT_PHYSICS_NOW) != 0)
    {
        EnablePhysics();
        return true;
    }
    SetVelocities(Vector3(0.0f, 0.0f, 0.0f), nullptr);
    return true;
}

void BaseEquipment::PlaceFromInit(const ItemInitParams* params)
{
    // The transform is committed before AddNode, so the node enters the world at its final place.
    // A node already in a world is moved and not added twice.
    m_VmfNode.m_Position = params->m_Position;
    m_VmfNode.m_Rotation = params->m_Rotation;
    CommitNodeTransform();
    if (IWorld* world = GetLevelWorld(); world != nullptr && !IsWorldAttached())
        world->AddNode(&m_VmfNode, 0);
}

bool BaseEquipment::LoadTemplateModel(int32_t skin)
{
    // An existing model gives false too, which makes InitFromTemplate skip its whole setup; a new
    // skin value has no effect on a loaded model.
    if (m_Template == nullptr || HasModel())
        return false;
    if (m_Template->m_Model.Empty() || !m_VmfNode.LoadModel(m_Template->m_Model.Get(), kEquipmentModelFlags))
        return false;
    VmfModelContext& model = m_VmfNode.GetModel();
    const int32_t skins = model.GetModel() != nullptr ? model.GetModel()->GetNumSkins() : 0;
    // The upper bound comes before the lower one so that a model without skins ends at 0. With 3
    // skins, 7 becomes 2; with none, 2 becomes -1 and then 0.
    if (skin > skins - 1)
        skin = skins - 1;
    if (skin < 0)
        skin = 0;
    model.PrepareSkins();
    model.SetSkin(skin, VmfModelContext::SKIN_ACQUIRE); // its textures made now
    m_VmfNode.m_VmfOwnerWord = kEquipmentNodeCode;
    return true;
}

void BaseEquipment::ApplyWorldAngle()
{
    if (m_Template == nullptr || (m_Template->m_Flags & BaseEquipmentTemplate::EQF_WORLD_ANGLE) == 0 ||
        !HasModel())
        return;
    // The turn goes into the transform of mesh 0 and not into the node's rotation, which stays
    // free for placement. DetachFromWorld resets it.
    const Vector3& a = m_Template->m_WorldAngle;
    Matrix4 rotation;
    rotation.SetRotation(a.x, a.y, a.z);
    VmfModelContext& model = m_VmfNode.GetModel();
    model.EnableMeshTransform(0, true);
    if (model.m_LocalTransforms != nullptr)
        model.m_LocalTransforms[0] = rotation;
}

void BaseEquipment::InitFromTemplate(int32_t skin, bool keepTypeMask)
{
    if (!LoadTemplateModel(skin))
        return;
    // A value under 0.001 counts as not set; otherwise it is multiplied by 10, so 50 gives a view
    // distance of 500.
    const float viewDist =
        m_Template->m_ViewDist < 0.001f ? kDefaultItemViewDistance : m_Template->m_ViewDist * 10.0f;
    m_VmfNode.SetViewDistance(viewDist);
    m_VmfNode.SetCastShadow(m_Template->m_ShadowDist > 0.001f);
    // With keepTypeMask set, the node keeps its scale as well as its type mask.
    if (!keepTypeMask)
    {
        m_VmfNode.SetTypeMask(0x40);
        m_VmfNode.m_Scale = Vector3(1.0f, 1.0f, 1.0f);
    }
    ApplyWorldAngle();
}

// ---- The world ------------------------------------------------------------------------------------------

void BaseEquipment::AttachToWorld(const Vector3& position, const Vector3& velocity,
                                  const Quaternion* rotation, const Vector3* angularVelocity)
{
    IWorld* world = GetLevelWorld();
    if (world == nullptr)
        return;
    if (IsWorldAttached())
    {
        LogWarning("WARNING: Equipment <%s> is in a world already (IsWorldAttached()==false)", m_Name);
        return;
    }
    // An item initialised with ITEMINIT_NO_WORLD has no model yet and gets it here.
    if (!HasModel())
        InitFromTemplate(GetSkin(), false);
    m_VmfNode.m_Scale = Vector3(1.0f, 1.0f, 1.0f);
    m_VmfNode.m_Position = position;
    m_VmfNode.m_Rotation = rotation != nullptr ? *rotation : Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    CommitNodeTransform();
    world->AddNode(&m_VmfNode, 0);
    SetVelocities(velocity, angularVelocity);
}

void BaseEquipment::DetachFromWorld()
{
    // The link to a world object and the mesh turn are undone first, while the node's world matrix
    // can still be used for the update; the base call takes the node out last.
    if (m_AttachedObject != 0)
        DetachWorldObject();
    if (m_Template != nullptr && (m_Template->m_Flags & BaseEquipmentTemplate::EQF_WORLD_ANGLE) != 0 &&
        HasModel())
    {
        VmfModelContext& model = m_VmfNode.GetModel();
        model.EnableMeshTransform(0, false);
        if (model.m_LocalTransforms != nullptr)
            model.m_LocalTransforms[0] = Matrix4::IDENTITY;
        model.UpdateTransforms(m_VmfNode.GetWorldMatrix());
    }
    BaseItem::DetachFromWorld();
}

void BaseEquipment::AttachWorldObject(uint32_t objectId)
{
    if (m_Level == nullptr)
        return;
    // The old link goes before the new object is looked up, so an id that finds nothing leaves the
    // equipment unattached.
    if (m_AttachedObject != 0)
        DetachWorldObject();
    IWorld* world = GetLevelWorld();
    if (world == nullptr)
        return;
    const WorldObject object = world->FindObjectByID(objectId);
    if (object == 0 || object == VESK_INVALID_PTR)
        return;
    INode* node = world->ObjectToNode(object);
    if (node == nullptr)
        return;
    // A parent still present here does not come from m_AttachedObject, so it is left in place and
    // the request is refused.
    if (m_VmfNode.GetParent() != nullptr)
    {
        LogWarning("WARNING: Equipment <%s> hangs on a node already (m_VmfNode.GetParentNode() == NULL)",
                   m_Name);
        return;
    }
    // The field is set after a successful link, because DetachWorldObject and SaveState take a
    // nonzero value to mean that one exists.
    if (node->AttachChild(&m_VmfNode, VMF_ATTACH_SELF))
        m_AttachedObject = object;
}

void BaseEquipment::DetachWorldObject()
{
    if (m_AttachedObject == 0)
        return;
    if (m_VmfNode.GetParent() != nullptr)
        m_VmfNode.DetachFromParent();
    m_AttachedObject = 0;
}

// Four downward rays measure the ground at the middles of the box's sides, their height
// differences give a tilt, and a last ray along the tilted axis finds the resting point. Every
// test that fails returns before the node is changed, so a false result leaves the old placement
// intact.
bool BaseEquipment::PlaceOnGround(const Vector3& direction)
{
    IWorld* world = GetLevelWorld();
    if (world == nullptr || !HasModel())
        return false;
    ITraceCollision* tracer = world->GetTraceContext(0);
    if (tracer == nullptr)
        return false;
    // These are half sizes of the local box, so the node's present rotation has no influence on
    // where the rays start.
    const Box3& box = m_VmfNode.m_LocalBox;
    const float hx = (box.max.x - box.min.x) * 0.5f;
    const float hy = (box.max.y - box.min.y) * 0.5f;
    const float hz = (box.max.z - box.min.z) * 0.5f;
    const Vector3 p = m_VmfNode.m_Position;
    const Vector3 down(0.0f, -1.0f, 0.0f);
    const Vector3 starts[4] = {Vector3(p.x - hx, p.y + 5.0f, p.z), Vector3(p.x + hx, p.y + 5.0f, p.z),
                               Vector3(p.x, p.y + 5.0f, p.z - hz), Vector3(p.x, p.y + 5.0f, p.z + hz)};
    // Keeps the rays from hitting the item itself; the list ends with null.
    INode* const ignore[2] = {&m_VmfNode, nullptr};
    float heights[4];
    for (int32_t i = 0; i < 4; ++i)
    {
        Vector3 normal(0.0f, 0.0f, 0.0f);
        TraceResult hit;
        hit.Normal = &normal;
        if (!tracer->TraceRay(starts[i], down, 70.0f, -1, hit, nullptr, ignore))
            return false;
        // Ground from 3 below to 5 above the node is accepted, so a drop under one side refuses
        // the spot. A normal with y under 0.6 means a slope steeper than about 53 degrees.
        if (hit.Position.y < p.y - 3.0f || hit.Position.y > p.y + 5.0f || normal.y < 0.6f)
            return false;
        heights[i] = hit.Position.y;
    }
    // Heights 2 and 3 lie at -Z and +Z, 0 and 1 at -X and +X. With hz = 5 and the ground 2 higher
    // at -Z, a is atan2(2, 10), about 11.3 degrees, which lowers the +Z end. b is negated because
    // a positive turn about Z raises the +X end.
    const float a = std::atan2(heights[2] - heights[3], 2.0f * hz);
    const float b = -std::atan2(heights[0] - heights[1], 2.0f * hx);
    const Quaternion tilt =
        Multiply(RotationAbout(Vector3(1.0f, 0.0f, 0.0f), a), RotationAbout(Vector3(0.0f, 0.0f, 1.0f), b));
    const Vector3 up = Rotate(tilt, Vector3(0.0f, 1.0f, 0.0f));
    // up.y equals cos(a) * cos(b), so the combined lean is limited to about 37 degrees: 25 degrees
    // on both axes gives 0.82 and passes, 30 on both gives 0.75 and fails.
    if (up.y < 0.8f)
        return false;
    TraceResult ground;
    // Starts one full box height from the node along the tilted axis and traces back through its
    // position, so the item rests where that axis meets the ground and not at an average of the
    // four heights.
    if (!tracer->TraceRay(p + up * (2.0f * hy), Vector3(-up.x, -up.y, -up.z), 70.0f, -1, ground, nullptr,
                          ignore))
        return false;
    // The turn about the vertical: minus the signed angle from +Z to the direction.
    const float angle = std::atan2(direction.x, direction.z);
    const Quaternion turn = RotationAbout(Vector3(0.0f, 1.0f, 0.0f), -angle);
    // The turn acts first, while the item is upright, and the tilt second; in the other order the
    // turn would swing the item out of line with the slope.
    m_VmfNode.m_Rotation = Multiply(tilt, turn);
    m_VmfNode.m_Position = ground.Position;
    m_VmfNode.UpdateLocalTransform();
    m_VmfNode.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    m_VmfNode.NotifyUpdate(1);
    return true;
}

// ---- Saving ------------------------------------------------------------------------------------------

bool BaseEquipment::SaveState(ISave* save)
{
    // LoadState finds the template by its name and fails without one, so such an item is refused
    // before anything is written.
    if (m_Template == nullptr)
    {
        LogWarning("WARNING: Equipment <%s> without a template is not saved (m_Template)", m_Name);
        return false;
    }
    // Base state, template name, object id and physics form the layout that LoadState reads back
    // in the same order; change both together.
    if (!BaseItem::SaveState(save))
        return false;
    if (!save->WriteString(m_Template->GetName()))
        return false;
    // 0 stands for no object. It is also written when the item is out of the world or the world
    // gives no positive id.
    uint32_t objectId = 0;
    if (m_AttachedObject != 0 && IsWorldAttached())
    {
        const int32_t id = m_VmfNode.GetWorld()->GetSaveID(m_AttachedObject);
        objectId = id > 0 ? uint32_t(id) : 0;
    }
    save->WriteDword(objectId);
    return SavePhysics(save);
}

bool BaseEquipment::LoadState(ILoad* load)
{
    if (!BaseItem::LoadState(load))
        return false;
    char name[512];
    if (load->ReadCString(name, sizeof(name)) != 0 || name[0] == '\0')
        return false;
    BaseTemplateManager* manager = BaseTemplateManager::FindByClassID(BASEEQUIPMENT_CLASS_ID);
    if (manager == nullptr)
    {
        LogWarning("WARNING: Failed to find template manager for classID(0x%X)", m_ClassID.GetValue());
        return false;
    }
    auto* tmpl = dynamic_cast<BaseEquipmentTemplate*>(manager->FindTemplate(BASEEQUIPMENT_CLASS_ID, name));
    if (tmpl == nullptr)
    {
        LogWarning("WARNING: Failed to find template for object class <%s>", name);
        return false;
    }
    m_Template = tmpl;
    // The object stays a plain id until RestorePointers looks it up in the world.
    if (!load->ReadDword(m_LoadedObjectId) || !LoadPhysics(load))
        return false;
    return !load->GetError(nullptr);
}

void BaseEquipment::RestorePointers()
{
    BaseItem::RestorePointers();
    m_AttachedObject = 0;
    if (m_LoadedObjectId == 0)
        return;
    IWorld* world = GetLevelWorld();
    const uint32_t id = m_LoadedObjectId;
    // Cleared before the lookup, so a loaded id gets one attempt even if its object is not found.
    m_LoadedObjectId = 0;
    // An id above 0x7FFFFFFF would turn negative in the cast below; SaveState writes 0 or a
    // positive 32-bit signed value.
    if (world == nullptr || id > 0x7FFFFFFFu)
        return;
    const WorldObject object = world->FindBySaveID(int32_t(id));
    if (object == 0 || object == VESK_INVALID_PTR)
        return;
    INode* node = world->ObjectToNode(object);
    if (node == nullptr)
        return;
    // The node keeps the local placement it was saved with.
    const Vector3 position = m_VmfNode.m_Position;
    const Quaternion rotation = m_VmfNode.m_Rotation;
    // Unlike AttachWorldObject, this drops an existing parent. If the new link then fails, the
    // node is left without a parent and m_AttachedObject stays 0.
    if (m_VmfNode.GetParent() != nullptr)
        m_VmfNode.DetachFromParent();
    if (!node->AttachChild(&m_VmfNode, VMF_ATTACH_SELF))
        return;
    // Written back after the link is made, so that neither detaching nor attaching can alter the
    // loaded placement.
    m_VmfNode.m_Position = position;
    m_VmfNode.m_Rotation = rotation;
    m_VmfNode.UpdateLocalTransform();
    m_VmfNode.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    m_AttachedObject = object;
}

// ---- The factory --------------------------------------------------------------------------------------

namespace
{

// The equipment's factory, a global object of the program beside its code.
GlobalObjectWrapper<EquipmentFactory, kObjectFactoryPriority> g_EquipmentFactory(GlobalObjectCategory{
    "Client"});

} // namespace

// The caller must expect null, for an unknown kind or when the memory for a wear form is missing.
// The other kinds come from plain new.
ObjectClass* EquipmentFactory::Allocate(uint16_t subClass)
{
    switch (subClass)
    {
    case EQUIPMENT_CUSTOM:
        return new BaseEquipmentCustom();
    case EQUIPMENT_FOTOCAMERA:
        return new BaseFotoCamera();
    case EQUIPMENT_HELPPOINTER:
        return new BaseHelpPointer();
    case EQUIPMENT_THROWABLE:
        return new BaseThrowable();
    case EQUIPMENT_USER:
        return new BaseEquipmentUser();
    case EQUIPMENT_WIRECUT:
        return new BaseWirecut();
    case EQUIPMENT_WEARFORM:
    {
        if (g_DynamicObjectMemory == nullptr)
            return nullptr;
        void* memory =
            g_DynamicObjectMemory->AllocAligned(uint32_t(sizeof(BaseWearForm)), alignof(BaseWearForm));
        if (memory == nullptr)
            return nullptr;
        // Built in place in memory from g_DynamicObjectMemory, so it has to be removed through
        // DeleteThis and not with delete.
        return new (memory) BaseWearForm();
    }
    default:
        // Equipment kinds come from data: an unknown one is a warning, not a broken invariant.
        LogWarning("WARNING: ObjectClass (%d,%d): no such equipment kind", int(BASEEQUIPMENT_SUPER_CLASSID),
                   int(subClass));
        return nullptr;
    }
}

void BaseWearForm::DeleteThis()
{
    if (g_DynamicObjectMemory == nullptr)
        return;
    // Reverses Allocate: the destructor is called by hand because the object came from placement
    // new, then the memory goes back with the same alignment. The object must not be used after
    // this.
    this->~BaseWearForm();
    g_DynamicObjectMemory->FreeAligned(this, alignof(BaseWearForm));
}

} // namespace Vesk::kavrel
