// World objects by identifier: the brushes of the world file and the world models made at run
// time, reached by the game, its scripts and the AI through their handles (ids of the object
// table). Every operation looks the handle up first; 0, VESK_INVALID, a stale id or a forged one
// is refused with a warning and touches no object.
//
// The node velocity table describes how nodes moved by other means than the simulation (lifts,
// platforms, animated doors) are moving. The main thread writes it; the physics thread reads a
// copy of it taken at the hand-off, so the two never share a record.
#include <cinttypes>
#include <cstddef>

#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Platform/os/Os.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/TWorldEffectData.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/TWorldLights.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/ViewFrame.h"
#include "TerrainWorld/VisibleArea.h"
#include "Visibility/QuadTree.h"
#include "World/INode.h"

namespace Vesk
{

namespace
{

enum : uint32_t
{
    TMF_OPTION_1 = 0x80,
    TMF_LAMP_MODEL = 0x1000000,
    TMF_LAMP_OFF = 0x2000000,
    TMS_PLACED_MARK = 0x2,
    TMS_OPTION_5 = 0x10,
    TMS_REMOVED_MARK = 0x8000,
    TMS_LAMP = 0x20000,
    TMS_ANIMATING = 0x40000,
};
constexpr uint32_t kLightLampMark = 0x10000000u;
// What a lamp switches near it: flares (their lamp-off mark and the visibility test's result)
// and lamp models (shown by option 1 or by their next skin).
constexpr uint32_t kFlareLampOff = TWorldFlareData::FLARE_OFF;
constexpr uint32_t kFlareTested = TWorldFlareData::FLARE_TESTED_VISIBLE;
constexpr uint32_t TMF_LAMP_SKINS = 0x8000000;
constexpr uint32_t TMF_LAMP_IGNORED = 0x10000000;
constexpr uint32_t TMS_LAMP_SHOWN = 0x22000;
constexpr uint32_t TMS_LAMP_SKIN = 0x4000;
constexpr int32_t kMaxLampAreas = 6;
constexpr int32_t kMaxLampQuery = 96;
constexpr int32_t kFlareTreeChannel = 2; // the channel outdoor flares are filed in
constexpr float kKeepSquared = 0.001f; // below it a node without a record takes none
constexpr float kUsedSquared = 0.01f;  // above it the record is in use

float LengthSquared(const Vector3& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

const TerrainWorld::PhysicsExInfo* FindRecord(const TerrainWorld::PhysicsExInfo* table, int32_t count,
                                              const INode* node)
{
    for (int32_t i = 0; i < count; ++i)
        if (table[i].Used != 0 && table[i].Node == node)
            return &table[i];
    return nullptr;
}

} // namespace

TWorldModel* TerrainWorld::CheckObject(WorldObject object, const char* operation) const
{
    TWORLD_REPORT_UNLESS(object != 0 && object != VESK_INVALID && object != VESK_INVALID_PTR,
                         "objectId!=0&&objectId!=VESK_INVALID");
    TWorldModel* m = GetObject(object);
    if (m == nullptr)
        LogWarning("WARNING: TerrainWorld::%s() -> no object <0x%" PRIXPTR ">", operation, object);
    return m;
}

// ---- Identifiers and values ------------------------------------------------------------------

bool TerrainWorld::GetObjectStateBit(WorldObject object)
{
    const TWorldModel* m = CheckObject(object, "IsObjectExploded");
    return m != nullptr && (m->m_TMState & TMS_EXPLODED) != 0;
}

WorldObject TerrainWorld::FindObjectByID(uint32_t id)
{
    for (int32_t i = 0; i < m_NumBrushes; ++i)
        if (m_Brushes[i].m_ObjectID == id)
            return GetObjectHandle(&m_Brushes[i]);
    return 0;
}

void TerrainWorld::SetObjectOwner(WorldObject object, uintptr_t value)
{
    if (TWorldModel* m = CheckObject(object, "SetObjectID"))
        m->m_ObjectID = uint32_t(value);
}

uint32_t TerrainWorld::GetObjectID(WorldObject object)
{
    const TWorldModel* m = CheckObject(object, "GetObjectID");
    return m != nullptr ? m->m_ObjectID : 0;
}

uint32_t TerrainWorld::GetObjectTag(WorldObject object)
{
    const TWorldModel* m = CheckObject(object, "GetObjectUserValue");
    return m != nullptr ? m->m_UserValue : 0;
}

void TerrainWorld::SetObjectTag(WorldObject object, uint32_t value)
{
    if (TWorldModel* m = CheckObject(object, "SetObjectUserValue"))
        m->m_UserValue = value;
}

const char* TerrainWorld::GetObjectModelName(WorldObject object)
{
    TWorldModel* m = CheckObject(object, "GetObjectModelName");
    return m != nullptr && m->HasModel() ? m->GetModelName() : nullptr;
}

int32_t TerrainWorld::GetSaveID(WorldObject object)
{
    const TWorldModel* m = CheckObject(object, "GetSaveID");
    return m != nullptr ? int32_t(m->m_SaveID) : -1;
}

WorldObject TerrainWorld::FindBySaveID(int32_t id)
{
    for (int32_t i = 0; i < m_NumBrushes; ++i)
        if (int32_t(m_Brushes[i].m_SaveID) == id)
            return GetObjectHandle(&m_Brushes[i]);
    for (int32_t i = 0; i < m_WorldModels.Size(); ++i)
        if (int32_t(m_WorldModels[i]->m_SaveID) == id)
            return GetObjectHandle(m_WorldModels[i]);
    return VESK_INVALID;
}

INode* TerrainWorld::ObjectToNode(WorldObject object)
{
    return CheckObject(object, "ObjectToNode");
}

WorldObject TerrainWorld::NodeToObject(INode* node)
{
    TWORLD_REPORT_UNLESS(node != nullptr, "node != NULL");
    if (node == nullptr || !node->IsClassID(NODE_CLASSID_WORLD))
        return VESK_INVALID;
    const uint32_t id = m_ObjectHandles.Find(static_cast<TWorldModel*>(node));
    return id != 0 ? WorldObject(id) : WorldObject(GetObjectHandle(static_cast<TWorldModel*>(node)));
}

void TerrainWorld::SetObjectMark(WorldObject object, uint8_t mark)
{
    if (TWorldModel* m = CheckObject(object, "SetObjectHitNotify"))
        m->m_HitNotify = mark;
}

uint8_t TerrainWorld::GetObjectHitNotify(WorldObject object)
{
    const TWorldModel* m = CheckObject(object, "GetObjectHitNotify");
    return m != nullptr ? m->m_HitNotify : 0;
}

bool TerrainWorld::GetObjectMark(WorldObject object)
{
    return GetObjectHitNotify(object) != 0;
}

void TerrainWorld::SetObjectLightColor(WorldObject object, uint32_t colour)
{
    if (TWorldModel* m = CheckObject(object, "SetObjectColor"))
        m->m_Color = colour;
}

uint32_t TerrainWorld::GetObjectLightColor(WorldObject object)
{
    const TWorldModel* m = CheckObject(object, "GetObjectColor");
    return m != nullptr ? m->m_Color : 0;
}

uint32_t TerrainWorld::GetObjectDrawFrame(WorldObject object)
{
    TWorldModel* m = CheckObject(object, "GetObjectModelWord");
    return m != nullptr ? uint32_t(m->GetModel().m_DrawnFrame) : 0;
}

VmfModelContext* TerrainWorld::GetObjectModel(WorldObject object)
{
    TWorldModel* m = CheckObject(object, "GetObjectModelContext");
    return m != nullptr ? &m->GetModel() : nullptr;
}

bool TerrainWorld::HasWorldAnimation(WorldObject object)
{
    TWorldModel* m = CheckObject(object, "IsObjectAnimating");
    if (m == nullptr)
        return false;
    const TWorldAnimationController* ctrl = TWorldAnimationOf(*m);
    return ctrl != nullptr && ctrl->m_Active != 0;
}

float TerrainWorld::GetObjectAnimationTime(WorldObject object)
{
    TWorldModel* m = CheckObject(object, "GetObjectAnimFrame");
    if (m == nullptr || m->m_AnimationController == nullptr ||
        m->m_AnimationController->GetClassID() != int32_t(NODECTRL_CLASSID_WORLD_ANIMATION))
        return 0.0f;
    return static_cast<TWorldAnimationController*>(m->m_AnimationController)->m_Time;
}

void TerrainWorld::GetObjectController(WorldObject object, INodeController** ctrl)
{
    CheckObject(object, "CheckObjectHandle");
    if (ctrl != nullptr)
        *ctrl = nullptr;
}

void TerrainWorld::IgnoredObjectValue(WorldObject object, uint32_t value)
{
    (void)value;
    CheckObject(object, "CheckObjectHandleEx");
}

void TerrainWorld::GetObjectBox(WorldObject object, Box3& out, uint32_t world)
{
    TWorldModel* m = CheckObject(object, "GetObjectBox");
    if (m == nullptr)
        return;
    if (world != 0)
    {
        out = m->m_WorldBox;
        return;
    }
    TWORLD_REPORT_UNLESS(m->HasModel(), "model->GetModel().GetModel()");
    out = m->m_LocalBox;
}

// ---- Options ---------------------------------------------------------------------------------

void TerrainWorld::SetObjectOption(WorldObject object, int32_t option, int32_t value)
{
    TWorldModel* m = CheckObject(object, "SetObjectOption");
    if (m == nullptr)
        return;
    const bool on = (value & 0xFF) != 0;
    switch (option)
    {
    case 1:
        m->m_TMFlags = on ? (m->m_TMFlags | TMF_OPTION_1) : (m->m_TMFlags & ~TMF_OPTION_1);
        break;
    case 2:
        if (m->m_LightSwitch != nullptr && (m->m_LightSwitch->On != 0) != on)
            SwitchLamp(m, on);
        break;
    case 3:
        if (on)
            RemoveWorldModel(m, true);
        else
            m->m_TMState &= ~TMS_REMOVED_MARK;
        break;
    case 4:
        TWORLD_REPORT_UNLESS(false, "NULL && FALSE");
        break;
    case 5:
        m->m_TMState = on ? (m->m_TMState | TMS_OPTION_5) : (m->m_TMState & ~TMS_OPTION_5);
        break;
    default:
        break;
    }
}

bool TerrainWorld::QueryObjectState(WorldObject object, int32_t option, uint32_t* out)
{
    TWorldModel* m = CheckObject(object, "GetObjectOption");
    if (m == nullptr)
        return false;
    switch (option)
    {
    case 1:
        return (m->m_TMFlags & TMF_OPTION_1) != 0;
    case 2:
        return m->m_LightSwitch != nullptr && m->m_LightSwitch->On != 0;
    case 3:
        return (m->m_TMState & TMS_REMOVED_MARK) != 0;
    case 4:
        // The data behind the state byte cannot travel in a 32-bit word: its first word does,
        // and GetObjectSwitchData hands out the address.
        if (m->m_LightSwitch == nullptr)
            return false;
        if (out != nullptr)
            *out = 1;
        return true;
    default:
        return false;
    }
}

const void* TerrainWorld::GetObjectSwitchData(WorldObject object)
{
    TWorldModel* m = CheckObject(object, "GetObjectOption");
    return m != nullptr && m->m_LightSwitch != nullptr ? &m->m_LightSwitch->Vector : nullptr;
}

// ---- Lamps -----------------------------------------------------------------------------------

void TerrainWorld::SwitchLamp(TWorldModel* model, bool on)
{
    TWORLD_REPORT_UNLESS(m_BaseThreadId == 0 || m_BaseThreadId == os::GetCurrentThreadId(),
                         "m_BaseThreadId == GetCurrentThreadId()");
    TWORLD_REPORT_UNLESS(model != nullptr && model->m_LightSwitch != nullptr, "s");
    if (model == nullptr || model->m_LightSwitch == nullptr)
        return;
    TWorldModel& m = *model;
    TWorldLightSwitch& s = *m.m_LightSwitch;
    s.On = on ? 1 : 0;

    // The rooms that hold the lamp: its main and second room, or those of its proxy range.
    VisibleArea* areas[kMaxLampAreas];
    int32_t numAreas = 0;
    if (m.m_AreaProxies[0].Area != nullptr)
        areas[numAreas++] = m.m_AreaProxies[0].Area;
    if (m.m_VisAreaProxyStart == 0xFFFF)
    {
        if (m.m_AreaProxies[1].Area != nullptr)
            areas[numAreas++] = m.m_AreaProxies[1].Area;
    }
    else
        for (int32_t k = 1; k < m.m_VisAreaProxyCount && numAreas < kMaxLampAreas; ++k)
        {
            const int32_t index = int32_t(m.m_VisAreaProxyStart) + k;
            VisibleArea* area = k < 2 ? m.m_AreaProxies[k].Area
                                      : index < m_VisAreaProxy.Size() ? m_VisAreaProxy[index].Area : nullptr;
            if (area != nullptr)
                areas[numAreas++] = area;
        }
    QTreeData* found[kMaxLampQuery];

    // A lamp model shows its state, and the lights its box touches look at it again.
    if ((m.m_TMState & TMS_LAMP) != 0 && (m.m_TMFlags & TMF_LAMP_MODEL) == 0)
    {
        m.m_TMFlags = on ? (m.m_TMFlags | TMF_LAMP_OFF) : (m.m_TMFlags & ~TMF_LAMP_OFF);
        m.m_TMState |= TMS_PLACED_MARK;
        for (int32_t a = 0; a < numAreas; ++a)
            for (ListStruct* l = areas[a]->m_Lists[VisibleArea::LIST_LIGHTS].BeginIt; l != nullptr; l = l->NextIt)
            {
                TWorldLight* light = static_cast<TLightAreaProxy*>(l)->Light;
                if (light != nullptr && BoxesOverlap(light->m_Box, m.m_WorldBox))
                    light->m_Flags |= kLightLampMark;
            }
        if (numAreas == 0 && m_QuadTree != nullptr)
        {
            const int32_t n = m_QuadTree->GetDataInBoxOfKind(m.m_WorldBox, found, kMaxLampQuery, 1,
                                                             TERRVIS_LIGHT_CHANNEL, 0);
            for (int32_t k = 0; k < n; ++k)
                if (auto* light = static_cast<TWorldLight*>(found[k]->m_Owner))
                    light->m_Flags |= kLightLampMark;
        }
    }

    // The flares and lamp models near the lamp go dark with it and light up again.
    const Vector3 at = m.GetWorldPosition();
    const float r = s.Radius;
    const Box3 reach{{at.x - r, at.y - r, at.z - r}, {at.x + r, at.y + r, at.z + r}};
    auto near = [&](const Vector3& p) {
        const Vector3 d = p - at;
        return d.x * d.x + d.y * d.y + d.z * d.z <= r * r;
    };
    auto switchFlare = [&](TWorldFlareData& f) {
        if (!near(f.Position))
            return;
        if (!on)
        {
            f.Flags |= kFlareLampOff;
            return;
        }
        f.Flags &= ~kFlareLampOff;
        if (f.PendingTest == -1)
        {
            f.Flags &= ~kFlareTested;
            f.Visibility = 0.0f;
        }
    };
    auto switchModel = [&](TWorldModel& w) {
        if ((w.m_TMFlags & TMF_LAMP_IGNORED) != 0 || !near(w.GetWorldPosition()))
            return;
        if ((w.m_TMState & TMS_LAMP_SHOWN) == TMS_LAMP_SHOWN)
            w.m_TMFlags = on ? (w.m_TMFlags | TMF_OPTION_1) : (w.m_TMFlags & ~TMF_OPTION_1);
        else if ((w.m_TMFlags & TMF_LAMP_SKINS) != 0)
        {
            const VmfModelRef* wm = w.GetModel().GetModel();
            const int32_t skin = w.GetModel().m_Skin;
            if (!on && wm != nullptr && skin + 1 < wm->GetNumSkins())
            {
                w.GetModel().SetSkin(skin + 1, 0);
                w.m_TMState |= TMS_LAMP_SKIN;
            }
            else if (on && skin - 1 >= 0)
            {
                w.GetModel().SetSkin(skin - 1, 0);
                w.m_TMState &= ~TMS_LAMP_SKIN;
            }
        }
    };
    if (numAreas == 0 && m_QuadTree != nullptr)
    {
        int32_t n = m_QuadTree->GetDataInBoxOfKind(reach, found, kMaxLampQuery, kFlareTreeChannel,
                                                   TERRVIS_FLARE_CHANNEL, 0);
        for (int32_t k = 0; k < n; ++k)
            switchFlare(*static_cast<TWorldFlareData*>(found[k]->m_Owner));
        n = m_QuadTree->GetDataInBox(reach, found, kMaxLampQuery, TERRVIS_STATIC_CHANNEL, 0);
        for (int32_t k = 0; k < n; ++k)
            if (found[k]->m_Owner != nullptr && static_cast<INode*>(found[k]->m_Owner)->IsClassID(NODE_CLASSID_WORLD))
                switchModel(*static_cast<TWorldModel*>(found[k]->m_Owner));
    }
    for (int32_t a = 0; a < numAreas; ++a)
    {
        TWORLD_REPORT_UNLESS(areas[a]->m_QuadTree == nullptr, "vis->m_QuadTree==NULL");
        for (ListStruct* l = areas[a]->m_Lists[VisibleArea::LIST_FLARES].BeginIt; l != nullptr; l = l->NextIt)
        {
            auto* f = reinterpret_cast<TWorldFlareData*>(reinterpret_cast<uint8_t*>(l) - offsetof(TWorldFlareData, AreaLink));
            if (BoxesOverlap(f->Box, reach))
                switchFlare(*f);
        }
        for (ListStruct* l = areas[a]->m_Lists[VisibleArea::LIST_BRUSHES].BeginIt; l != nullptr; l = l->NextIt)
            if (TWorldModel* w = static_cast<TWorldAreaProxy*>(l)->Model; w != nullptr && BoxesOverlap(w->m_WorldBox, reach))
                switchModel(*w);
    }

    bool changed = false;
    for (int32_t i = 0; i < 3 && s.Lights[i] != nullptr; ++i)
    {
        if (s.ProjectorMarks[i] != 0)
        {
            auto* p = static_cast<ProjectorLight*>(s.Lights[i]);
            const uint32_t was = p->m_Flags & 0x1u;
            if (on)
            {
                p->m_Flags &= ~0x1u;
                ++p->m_SwitchCount;
            }
            else if (--p->m_SwitchCount <= 0)
            {
                p->m_SwitchCount = 0;
                p->m_Flags |= 0x1u;
            }
            changed |= (p->m_Flags & 0x1u) != was;
            continue;
        }
        auto* light = static_cast<TWorldLight*>(s.Lights[i]);
        const WorldHandle handle = GetLightHandle(light);
        const uint32_t was = light->m_Flags & TWorldLight::F_ENABLED;
        if (on)
        {
            if ((light->m_Flags & TWorldLight::F_ENABLED) == 0)
                EnableLight(handle, true);
            ++light->m_SwitchCount;
        }
        else if (--light->m_SwitchCount <= 0)
        {
            light->m_SwitchCount = 0;
            EnableLight(handle, false);
        }
        changed |= (light->m_Flags & TWorldLight::F_ENABLED) != was;
    }
    // The level hears of a lamp that changed a light: its new state and the lamp.
    if (changed && GetMessageListener() != nullptr)
        GetMessageListener()->OnMessage(TWorldTag("LHSW"), reinterpret_cast<void*>(GetObjectHandle(&m)), on ? 1u : 0u);
}

// ---- Physics of objects ----------------------------------------------------------------------

void TerrainWorld::SetObjectPhysicsEnabled(WorldObject object, bool on)
{
    TWorldModel* m = CheckObject(object, "EnableObjectPhysics");
    if (m == nullptr)
        return;
    // An object whose physics came up is woken by the next hand-off too (through the frame list).
    if (on)
    {
        if (m->ActivatePhysics())
            MarkNodeFramePhysics(m, INode::FRAME_PHYSICS_ACTIVATE, 0xFFFF);
    }
    else if (m->m_PhysicsCtrl != nullptr)
        m->DeactivatePhysics();
}

void TerrainWorld::SetObjectPhysicsTemplate(WorldObject object, const char* name)
{
    TWorldModel* m = CheckObject(object, "SetObjectPhysicsTemplate");
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    if (m == nullptr || manager == nullptr || name == nullptr)
        return;
    const PhysicsTemplateParams* t = manager->FindTemplate(name);
    TWORLD_REPORT_UNLESS(t != nullptr, "t != NULL");
    for (int32_t i = 0; t != nullptr && i < manager->GetNumTemplates() && i < 255; ++i)
        if (manager->GetTemplate(i) == t)
        {
            m->m_PhysicsTemplate = uint8_t(i);
            return;
        }
}

// ---- Node velocities -------------------------------------------------------------------------

void TerrainWorld::SetNodeVelocity(INode* node, const Vector3& v, bool linear)
{
    if (node == nullptr)
        return;
    uint8_t& index = node->m_ForceSlot;
    if (index == 0xFF)
    {
        if (LengthSquared(v) < kKeepSquared)
            return;
        int32_t taken = -1;
        if (m_NumPhysicsExInfo < MAX_PHYSICSEX_INFO)
            taken = m_NumPhysicsExInfo++;
        else
        {
            for (int32_t i = 0; i < m_NumPhysicsExInfo && taken < 0; ++i)
                if (m_PhysicsExInfo[i].Used == 0)
                    taken = i;
            const int32_t last = m_NumPhysicsExInfo - 1;
            if (m_PhysicsExInfo[last].Used == 0 && last != taken)
                --m_NumPhysicsExInfo;
        }
        TWORLD_REPORT_UNLESS(taken >= 0, "node->m_PhysicsExInfoIndex != 0xFF");
        if (taken < 0)
            return;
        index = uint8_t(taken);
        m_PhysicsExInfo[taken].Node = node;
    }
    TWORLD_REPORT_UNLESS(index < MAX_PHYSICSEX_INFO, "node->m_PhysicsExInfoIndex < MAX_PHYSICSEX_INFO");
    if (index >= MAX_PHYSICSEX_INFO)
        return;
    PhysicsExInfo& r = m_PhysicsExInfo[index];
    Vector3& given = linear ? r.Linear : r.Angular;
    Vector3& other = linear ? r.Angular : r.Linear;
    given = v;
    if (LengthSquared(v) > kUsedSquared)
    {
        if (r.Used == 0)
            other = Vector3(0.0f, 0.0f, 0.0f);
        r.Used = 1;
        r.Node = node;
    }
    else if (LengthSquared(other) < kUsedSquared)
    {
        r.Used = 0;
        r.Node = nullptr;
        index = 0xFF;
    }
}

void TerrainWorld::TakeVelocitySnapshot()
{
    for (int32_t i = 0; i < m_NumPhysicsExInfo; ++i)
        m_PhysicsExInfoCopy[i] = m_PhysicsExInfo[i];
    m_NumPhysicsExInfoCopy = m_NumPhysicsExInfo;
}

// The main thread reads the table itself; any other thread (the physics step) reads the copy of
// the last hand-off.
static const TerrainWorld::PhysicsExInfo* VelocityRecord(const TerrainWorld& w, const INode* node)
{
    if (node == nullptr)
        return nullptr;
    const uint32_t base = w.GetBaseThreadId();
    if (base == 0 || base == os::GetCurrentThreadId())
    {
        const uint8_t index = node->m_ForceSlot;
        if (index >= MAX_PHYSICSEX_INFO || w.m_PhysicsExInfo[index].Used == 0)
            return nullptr;
        return &w.m_PhysicsExInfo[index];
    }
    return FindRecord(w.m_PhysicsExInfoCopy, w.m_NumPhysicsExInfoCopy, node);
}

void TerrainWorld::GetNodeLinearVelocity(INode* node, Vector3& out)
{
    const PhysicsExInfo* r = VelocityRecord(*this, node);
    out = r != nullptr ? r->Linear : Vector3(0.0f, 0.0f, 0.0f);
}

void TerrainWorld::GetNodeAngularVelocity(INode* node, Vector3& out)
{
    const PhysicsExInfo* r = VelocityRecord(*this, node);
    out = r != nullptr ? r->Angular : Vector3(0.0f, 0.0f, 0.0f);
}

void TerrainWorld::SetNodeLinearVelocity(INode* node, const Vector3& v)
{
    SetNodeVelocity(node, v, true);
}

void TerrainWorld::SetNodeAngularVelocity(INode* node, const Vector3& v)
{
    SetNodeVelocity(node, v, false);
}

// Slots 94 to 97: the velocities of the object's node.
static void ReadObjectVelocity(TerrainWorld& w, WorldObject object, Vector3* vel, bool linear)
{
    TWorldModel* m = w.CheckObject(object, linear ? "GetObjectLinearVelocity" : "GetObjectAngularVelocity");
    if (vel == nullptr)
        return;
    const TerrainWorld::PhysicsExInfo* r = m != nullptr ? VelocityRecord(w, m) : nullptr;
    *vel = r == nullptr ? Vector3(0.0f, 0.0f, 0.0f) : linear ? r->Linear : r->Angular;
}

void TerrainWorld::GetObjectVelocity(WorldObject object, Vector3* vel)
{
    ReadObjectVelocity(*this, object, vel, true);
}

void TerrainWorld::GetObjectExtraVelocity(WorldObject object, Vector3* vel)
{
    ReadObjectVelocity(*this, object, vel, false);
}

void TerrainWorld::SetObjectVelocity(WorldObject object, const Vector3& v)
{
    if (TWorldModel* m = CheckObject(object, "SetObjectLinearVelocity"))
        SetNodeVelocity(m, v, true);
}

void TerrainWorld::SetObjectExtraVelocity(WorldObject object, const Vector3& v)
{
    if (TWorldModel* m = CheckObject(object, "SetObjectAngularVelocity"))
        SetNodeVelocity(m, v, false);
}

} // namespace Vesk
