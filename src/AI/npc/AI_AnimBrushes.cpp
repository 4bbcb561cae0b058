// Brushes lent to NPCs while they play: level objects of the world and model nodes made from a
// record's BrushInfo; released ones drop into the world as physical bodies when asked. Also the
// chair table and the save of the lent level objects.
//
// Connecting and releasing change the world (nodes added, physics switched on): the NPC calls
// them from its animation update on the main thread, where the world allows such changes.
#include <cmath>
#include <cstring>

#include "AI/foundation/AI_Alloc.h"
#include "AI/npc/AI_AnimationConfigurator.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/foundation/AI_Utility.h"
#include "Core/BufString.h"
#include "Core/FixPool.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "UI/ConVar.h"
#include "World/INodePhysicsController.h"
#include "World/IWorld.h"
#include "World/VmfNode.h"

namespace Vesk::kavrel::ai
{

namespace
{
using NodePool = FixPool<VmfNode, int32_t(AnimationConfigurator::NODE_POOL_SIZE), 1>;
// Brush nodes come from this fixed pool and go back through DestroyNode. Get() is checked for null
// wherever the pool is used.
GlobalObjectWrapper<NodePool, 4> g_NodePool(GlobalObjectCategory{"AI:Resources"});

constexpr uint32_t kNodeClassWorldObject = 2;
constexpr uint32_t kModelLoadFlags = 504;
constexpr uint32_t kDynamicTypeMask = 0x40000;

// A setting that does not exist counts as switched on.
bool UseAnimBrushes()
{
    const ConVar* setting = ConVar::Find("ai_use_anim_brushes");
    return setting == nullptr || setting->GetBool();
}

// The text lives in the caller's buffer, which lets the call stand directly among the arguments of
// a log line.
const char* FourCCText(uint32_t code, char (&buffer)[8])
{
    FourCCToString(code, buffer, sizeof(buffer));
    return buffer;
}

// Reset clears the node before its slot goes back to the pool. Without a pool only the reset is
// done.
void DestroyNode(VmfNode* node)
{
    if (node == nullptr)
        return;
    node->Reset();
    if (NodePool* pool = g_NodePool.Get())
        pool->Delete(node);
}

// Connect and Disconnect ask this about the controller in slot 0 before they enable or release it,
// so one of another kind is left alone.
bool IsPhysicsKind(int32_t kind)
{
    return kind == NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL || kind == NODECTRL_CLASSID_PHYSICS_BODY ||
           kind == NODECTRL_CLASSID_PHYSICS_CLOTH || kind == NODECTRL_CLASSID_PHYSICS_SCRIPT;
}

// Stores the 16 floats row by row with the low byte first, whatever the host's byte order. Word 5
// is m[1][1] and fills bytes 20 to 23; a 1.0f there is written as 00 00 80 3F.
void WriteMatrix(const Matrix4& matrix, uint8_t (&bytes)[64])
{
    for (uint32_t i = 0; i < 16; ++i)
    {
        uint32_t word = 0;
        std::memcpy(&word, &matrix.m[i / 4][i % 4], 4);
        for (uint32_t b = 0; b < 4; ++b)
            bytes[i * 4 + b] = uint8_t(word >> (8 * b));
    }
}

// The reverse of WriteMatrix. It stops at the first infinite or NaN value, when part of the matrix
// is already overwritten, so the caller must drop the matrix on false.
bool ReadMatrix(const uint8_t (&bytes)[64], Matrix4& matrix)
{
    for (uint32_t i = 0; i < 16; ++i)
    {
        uint32_t word = 0;
        for (uint32_t b = 0; b < 4; ++b)
            word |= uint32_t(bytes[i * 4 + b]) << (8 * b);
        float value = 0.0f;
        std::memcpy(&value, &word, 4);
        if (!std::isfinite(value))
            return false;
        matrix.m[i / 4][i % 4] = value;
    }
    return true;
}
} // namespace

uint32_t GetBrushNodesInUse()
{
    const NodePool* pool = g_NodePool.Get();
    return pool != nullptr ? pool->GetAllocated() : 0;
}

// ---- the physical body of a dropped brush --------------------------------------------------

void AnimationConfigurator::DynamicWorldNode::SetupCollisionBox()
{
    // The box holds three minimums, then three maximums. A side from -10 to 30 is 40 long and
    // gives a half size of 10, so the body spans 20. Without a model the zeros stay and all half
    // sizes are 0.
    float box[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    if (m_Node != nullptr && m_Node->GetModel().GetModel() != nullptr)
        m_Node->GetModel().GetModel()->GetBoundingBox(0.0f, box, nullptr);
    // Half of half the model's size: the body is smaller than the prop's box, which holds the
    // hands' reach round it.
    for (uint32_t i = 0; i < 3; ++i)
        m_HalfSizes[i] = (box[3 + i] - box[i]) * 0.5f * 0.5f;
}

// Makes sure the node has an enabled physics controller in slot 0 and returns whether it has. The
// physics manager is reached through the node's world, so the node must be in a world before a new
// body can be made, and SetupCollisionBox must have set the half sizes.
bool AnimationConfigurator::DynamicWorldNode::Connect()
{
    if (m_Node == nullptr)
        return false;
    if (auto* existing = static_cast<INodePhysicsController*>(m_Node->GetController(0)))
    {
        if (!IsPhysicsKind(existing->GetClassID()))
            return false;
        // A physics controller that is already there is switched on again; a second one is not
        // made.
        existing->Enable(true);
        return true;
    }
    IWorld* world = m_Node->GetWorld();
    IPhysicsManager* physics = world != nullptr ? world->GetPhysicsManager() : nullptr;
    if (physics == nullptr)
        return false;
    // Both are looked up before the controller is created, so a missing one leaves nothing to
    // clean up.
    PhysicsMaterialParams* material = physics->FindMaterial("Wood");
    PhysicsTemplateParams* bodyTemplate = physics->FindTemplate("RigidBody");
    if (material == nullptr || bodyTemplate == nullptr)
    {
        LogWarning("WARNING: A dropped brush needs the physics material <Wood> and template <RigidBody>");
        return false;
    }
    auto* body = dynamic_cast<INodeBodyPhysicsController*>(
        physics->CreateController(NODECTRL_CLASSID_PHYSICS_BODY, -1, true));
    if (body == nullptr)
        return false;
    // The shape lies evenly round the node's origin: a half size of 10 gives -10 to 10 on that
    // axis.
    const float shapeBox[6] = {-m_HalfSizes[0], -m_HalfSizes[1], -m_HalfSizes[2],
                               m_HalfSizes[0],  m_HalfSizes[1],  m_HalfSizes[2]};
    if (!body->Initialize(material, PHYSICS_SHAPE_BOX, bodyTemplate, 1.0f, m_Node, shapeBox, nullptr))
    {
        // The body is not yet attached to the node, so it has to be handed back here. The release
        // is queued with the physics manager, not done on the spot.
        physics->QueueReleaseController(body);
        return false;
    }
    m_Node->SetController(0, body, true);
    return true;
}

void AnimationConfigurator::DynamicWorldNode::Disconnect()
{
    if (m_Node == nullptr)
        return;
    auto* controller = static_cast<INodePhysicsController*>(m_Node->GetController(0));
    if (controller == nullptr || !IsPhysicsKind(controller->GetClassID()))
        return;
    // The controller is taken off the node before its release is queued, so the node is not left
    // pointing at a controller about to go. The pointer read above keeps it reachable for the
    // queue.
    m_Node->SetController(0, nullptr, true);
    IWorld* world = m_Node->GetWorld();
    if (IPhysicsManager* physics = world != nullptr ? world->GetPhysicsManager() : nullptr)
        physics->QueueReleaseController(controller);
}

// ---- brush info ----------------------------------------------------------------------------

const AnimInfo::BrushInfo* AnimationConfigurator::LoadBrushInfo(const VScriptBlock* block)
{
    BrushInfo* info = utility::new_static<BrushInfo>();
    if (info == nullptr)
        return nullptr;
    // The new record goes to the front of a doubly linked chain, so m_BrushInfos is always the
    // latest one loaded. The old head gets its back link before the head moves.
    info->pNextBlock = m_BrushInfos;
    if (m_BrushInfos != nullptr)
        m_BrushInfos->pPrevBlock = info;
    m_BrushInfos = info;
    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* object = block->GetBlock(int32_t(i));
        // faststricmp returns true when the names match, unlike the C function with the similar
        // name. Blocks of other names are skipped.
        if (!faststricmp(object->GetName(), "Object"))
            continue;
        const char* name = object->GetId() != nullptr ? object->GetId() : "";
        // Objects past the limit are logged and dropped, and the first MAX_OBJECTS stay usable.
        // The check keeps n inside the arrays below.
        if (info->NumModels >= BrushInfo::MAX_OBJECTS)
        {
            LogWarning("WARNING: BrushInfo holds %d objects; <%s> ignored", BrushInfo::MAX_OBJECTS, name);
            continue;
        }
        // Names, tags and Hidden are parallel arrays: entry n of each belongs to the same object,
        // and NumModels is the number filled.
        const int32_t n = info->NumModels++;
        info->ObjectNames[n] = name;
        const char* tag = object->GetString("Tag");
        info->ObjectTags[n] = tag != nullptr ? tag : "";
        bool hidden = false;
        if (const VScriptKey* key = object->GetKeyOfType("Hidden", VScriptKey::T_BOOL))
            hidden = key->GetBool(0);
        info->Hidden[n] = hidden ? 1 : 0;
    }
    const char* levelTag = block->GetString("LevelObjectTag");
    // The same default tag is used by ConnectBrushes for a level object whose record has no brush
    // info.
    info->LevelObjectTag = levelTag != nullptr ? levelTag : "hgbip_Pistol";
    return info;
}

// ---- lending and giving back ---------------------------------------------------------------

IWorld* AnimationConfigurator::GetWorld() const
{
    // An override wins over the manager's level. Without it, a missing manager or level gives
    // null, which the callers have to expect.
    if (m_WorldOverride != nullptr)
        return m_WorldOverride;
    const IManager* manager = m_Manager;
    ILevel* level = manager != nullptr ? manager->GetLevel() : nullptr;
    return level != nullptr ? level->GetWorld() : nullptr;
}

// Lends either one level object or a set of newly made models and returns how many entries of out
// belong to the loan; 0 means none. For models, out is indexed like the record's arrays, so it
// needs room for NumModels entries.
int32_t AnimationConfigurator::ConnectBrushes(const AnimCommand& command, BrushAttachment* out)
{
    const AnimInfo* info = command.pInfo;
    if (!UseAnimBrushes() || info == nullptr || (info->Flags & AnimInfo::F_USE_BRUSH) == 0 || out == nullptr)
        return 0;
    char code[8];
    // An id of 0xFFFFFFFF means that the command names no level object, and the models of the
    // record are made instead.
    if (command.LevelObjectId != 0xFFFFFFFFu)
    {
        IWorld* world = GetWorld();
        if (world == nullptr)
            return 0;
        const WorldObject object = world->FindObjectByID(command.LevelObjectId);
        // Both 0 and VESK_INVALID_PTR count as not found.
        if (object == 0 || object == VESK_INVALID_PTR)
        {
            LogWarning("WARNING: Can't find level object <%s>", FourCCText(command.LevelObjectId, code));
            return 0;
        }
        INode* node = world->ObjectToNode(object);
        if (node == nullptr)
        {
            LogWarning("WARNING: Can't identify world object node <%s>",
                       FourCCText(command.LevelObjectId, code));
            return 0;
        }
        bool known = false;
        for (const LevelObjectState& state : m_ConnectedLevelObjects)
            known = known || state.pNode == node;
        if (!known)
        {
            // Lent twice, it keeps the place it had the first time.
            LevelObjectState state;
            // The matrix has to be taken now, while the object still stands in its own place:
            // ReleaseBrushes puts it back there, and Save writes this matrix and not the current
            // one.
            world->GetObjectMatrix(object, state.Matrix);
            state.pNode = node;
            m_ConnectedLevelObjects.PushBack(state);
        }
        out[0].pNode = node;
        out[0].Tag = info->pBrushInfo != nullptr ? info->pBrushInfo->LevelObjectTag.Get() : "hgbip_Pistol";
        return 1;
    }
    if ((info->Flags & AnimInfo::F_CREATE_BRUSH) == 0 || info->pBrushInfo == nullptr)
        return 0;
    const BrushInfo& brush = *info->pBrushInfo;
    NodePool* pool = g_NodePool.Get();
    for (int32_t i = 0; i < brush.NumModels; ++i)
    {
        VmfNode* node = pool != nullptr ? pool->New() : nullptr;
        if (node == nullptr)
        {
            LogWarning("WARNING: No brush node left for <%s> (%u in use)", brush.ObjectNames[i].Get(),
                       AnimationConfigurator::NODE_POOL_SIZE);
            return 0;
        }
        // The node is not yet in m_ConnectedNodes, so a failed load has to return it to the pool
        // here.
        if (!node->LoadModel(brush.ObjectNames[i].Get(), kModelLoadFlags))
        {
            LogWarning("WARNING: Can't load file <%s>", brush.ObjectNames[i].Get());
            DestroyNode(node);
            return 0;
        }
        // One extra reference is held for each distinct model, however many nodes use it. If two
        // NPCs get the same cup, the first adds the reference and the second finds it in
        // m_ModelRefs; FreeBrushState releases it once. Until then the model outlives the nodes
        // that come and go.
        if (VmfModelRef* model = node->GetModel().GetModel())
        {
            bool held = false;
            for (const VmfModelRef* ref : m_ModelRefs)
                held = held || ref == model;
            if (!held)
            {
                model->AddRef();
                m_ModelRefs.PushBack(model);
            }
        }
        node->GetModel().PrepareSkins();
        node->GetModel().SetSkin(0, 0);
        // A lent node starts out hidden; ReleaseBrushes shows it when it is dropped into the
        // world.
        node->SetHidden(true);
        // From here the configurator owns the node: ReleaseBrushes and FreeBrushState find it
        // through this list.
        m_ConnectedNodes.PushBack(node);
        out[i].pNode = node;
        out[i].Tag = brush.ObjectTags[i].Get();
    }
    return brush.NumModels;
}

// Takes back lent nodes of both kinds. With dynamic set they stay in the world as physical things;
// otherwise level objects return to their old place and made nodes are destroyed. Null entries are
// skipped, so an array with gaps can be passed as it is.
void AnimationConfigurator::ReleaseBrushes(INode* const* nodes, uint32_t count, bool dynamic)
{
    IWorld* world = GetWorld();
    for (uint32_t n = 0; n < count; ++n)
    {
        INode* node = nodes != nullptr ? nodes[n] : nullptr;
        if (node == nullptr)
            continue;
        if (node->GetClassID() == kNodeClassWorldObject)
        {
            // The size serves as the mark for not found. A node that was not lent, or was already
            // given back, trips the assertion and is otherwise skipped.
            uint32_t index = m_ConnectedLevelObjects.Size();
            for (uint32_t i = 0; i < m_ConnectedLevelObjects.Size(); ++i)
                if (m_ConnectedLevelObjects[i].pNode == node)
                    index = i;
            VESK_ASSERT(index < m_ConnectedLevelObjects.Size());
            if (index >= m_ConnectedLevelObjects.Size())
                continue;
            if (world != nullptr)
            {
                const WorldObject object = world->NodeToObject(node);
                if (object != 0 && object != VESK_INVALID_PTR)
                {
                    if (dynamic)
                    {
                        // The template is set before physics is switched on, so the object does
                        // not start with another one.
                        world->SetObjectPhysicsTemplate(object, m_DynamicBrushPhysicsTemplate.Get());
                        world->SetObjectPhysicsEnabled(object, true);
                    }
                    else
                        world->SetObjectMatrix(object, m_ConnectedLevelObjects[index].Matrix);
                }
            }
            // The entry goes in both cases, so the next loan records a new place: an object that
            // was dropped is later put back where it came to rest, not where the level had it.
            m_ConnectedLevelObjects.Erase(index);
            continue;
        }
        VESK_ASSERT(node->IsClassID(NODE_CLASSID_VMF));
        if (!node->IsClassID(NODE_CLASSID_VMF))
            continue;
        uint32_t index = m_ConnectedNodes.Size();
        for (uint32_t i = 0; i < m_ConnectedNodes.Size(); ++i)
            if (static_cast<INode*>(m_ConnectedNodes[i]) == node)
                index = i;
        VESK_ASSERT(index < m_ConnectedNodes.Size());
        if (index >= m_ConnectedNodes.Size())
            continue;
        // The pointer is taken out before Erase, after which the index no longer names this node.
        VmfNode* vmf = m_ConnectedNodes[index];
        m_ConnectedNodes.Erase(index);
        // The body stays null without dynamic, without a world or when the allocation fails; in
        // these cases the node simply goes back to the pool.
        DynamicWorldNode* body =
            dynamic && world != nullptr ? utility::new_static<DynamicWorldNode>(vmf) : nullptr;
        if (body == nullptr)
        {
            DestroyNode(vmf);
            continue;
        }
        // The node now belongs to the dropped body and stays until FreeBrushState. IsConnectedNode
        // no longer reports it.
        m_DynamicNodes.PushBack(body);
        // The owner mark of a dropped brush; the body itself is found through this component.
        vmf->m_OwnerWords[0] = DYNAMIC_NODE_OWNER_TAG;
        vmf->SetTypeMask(kDynamicTypeMask);
        vmf->SetHidden(false);
        // The order matters: Connect needs the half sizes set here and finds the physics manager
        // through the world that AddNode puts the node into.
        body->SetupCollisionBox();
        world->AddNode(vmf, 0);
        body->Connect();
    }
}

// True just for nodes made from a record and still lent; dropped ones and lent level objects give
// false.
bool AnimationConfigurator::IsConnectedNode(const INode* node) const
{
    for (const VmfNode* connected : m_ConnectedNodes)
        if (static_cast<const INode*>(connected) == node)
            return true;
    return false;
}

void AnimationConfigurator::FreeBrushState()
{
    for (VmfModelRef* model : m_ModelRefs)
        model->Release();
    m_ModelRefs.Clear();
    for (DynamicWorldNode* body : m_DynamicNodes)
    {
        // Disconnect comes first, while the node is still in its world, because it reaches the
        // physics manager through that world. The node then leaves the world before its slot goes
        // back to the pool, or the world would keep a pointer to a destroyed node.
        body->Disconnect();
        VmfNode* node = body->GetNode();
        if (IWorld* world = node != nullptr ? node->GetWorld() : nullptr)
            world->RemoveNode(node);
        DestroyNode(node);
        utility::delete_static(body);
    }
    m_DynamicNodes.Clear();
    // Nodes still lent were not added to a world by ConnectBrushes, so they are destroyed
    // directly.
    for (VmfNode* node : m_ConnectedNodes)
        DestroyNode(node);
    m_ConnectedNodes.Clear();
    // Lent objects stay where the NPCs left them.
    m_ConnectedLevelObjects.Clear();
    m_Chairs.Clear();
}

// ---- chairs --------------------------------------------------------------------------------

void AnimationConfigurator::LoadChairs(const char* fileName)
{
    // Cleared before anything can fail, so a file that does not load leaves no chairs rather than
    // the old ones.
    m_Chairs.Clear();
    BufString<32, 0> resolved(fileName != nullptr ? fileName : "");
    // Without the server object the path is not resolved and the name is used as it was given.
    if (g_opServerSingleton != nullptr && fileName != nullptr)
        ResolvePathTo(fileName, resolved);
    VScript script;
    // The null name is tested first, so Load is not tried for it.
    if (fileName == nullptr || !script.Load(resolved.Get(), 0) || script.GetRootBlock() == nullptr)
    {
        LogWarning("WARNING: Can't load chair file <%s>; no chairs", fileName != nullptr ? fileName : "");
        return;
    }
    const VScriptBlock* root = script.GetRootBlock();
    for (uint32_t i = 0; i < root->GetNumBlocks(); ++i)
    {
        const VScriptBlock* block = root->GetBlock(int32_t(i));
        if (!faststricmp(block->GetName(), "chair"))
            continue;
        ChairInfo chair;
        chair.Name = block->GetId() != nullptr ? block->GetId() : "";
        // A coordinate missing from the block reads as 0.
        chair.x = utility::ReadFloat(block, "x", 0.0f);
        chair.y = utility::ReadFloat(block, "y", 0.0f);
        chair.z = utility::ReadFloat(block, "z", 0.0f);
        m_Chairs.PushBack(chair);
    }
}

// Searches from the front, so of two chairs with one name the first in the file counts. The
// pointer goes into m_Chairs and is void once LoadChairs or FreeBrushState clears it.
const AnimationConfigurator::ChairInfo* AnimationConfigurator::FindChair(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (const ChairInfo& chair : m_Chairs)
        if (faststricmp(chair.Name.Get(), name))
            return &chair;
    return nullptr;
}

// The position is written only when the chair is found; on false the caller's value stays.
bool AnimationConfigurator::FindChairPosition(const char* modelName, Vector3& position) const
{
    const ChairInfo* chair = FindChair(modelName);
    if (chair == nullptr)
        return false;
    position = Vector3(chair->x, chair->y, chair->z);
    return true;
}

// ---- save ------------------------------------------------------------------------------------

bool AnimationConfigurator::Save(ISave* stream)
{
    // Writes a count, then for each lent level object its 64 matrix bytes and its 4-byte id. Nodes
    // made from records and dropped bodies are not part of the save.
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    IWorld* world = GetWorld();
    // The ids come from the world. With nothing lent the loop below does not run, so an empty list
    // can be saved without one.
    if (world == nullptr && !m_ConnectedLevelObjects.Empty())
    {
        LogWarning("WARNING: The animation configurator can't save its lent objects without a world");
        return false;
    }
    uint32_t count = m_ConnectedLevelObjects.Size();
    pass.Save(count);
    for (const LevelObjectState& state : m_ConnectedLevelObjects)
    {
        uint8_t bytes[64];
        WriteMatrix(state.Matrix, bytes);
        pass.SaveBuffer(bytes, 64);
        // A node pointer means nothing in a later session, so the object's id is written, and Load
        // finds the node again through it.
        const WorldObject object = world->NodeToObject(state.pNode);
        const uint32_t id = world->GetObjectID(object);
        VESK_ASSERT(id != VESK_INVALID);
        pass.Save(id);
    }
    return !pass.HasError();
}

bool AnimationConfigurator::Load(ILoad* stream)
{
    utility::SerializerEx pass(stream, SAVE_VERSION, 0, m_Manager);
    // Read aside: a pass that fails halfway leaves nothing half loaded.
    BufArray<LevelObjectState, 32> loaded;
    IWorld* world = GetWorld();
    // Starting at 0 means that a count which can't be read gives no turns of the loop. One that is
    // too large ends at the first read past the data, through the error check.
    uint32_t count = 0;
    pass.Load(count);
    for (uint32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        uint8_t bytes[64] = {};
        uint32_t id = 0;
        pass.LoadBuffer(bytes, 64);
        pass.Load(id);
        // Checked before the bytes are used, since a failed read leaves no whole entry.
        if (pass.HasError())
            break;
        LevelObjectState state;
        char code[8];
        // Matrix and id are both read by now, so dropping this entry leaves the stream at the
        // start of the next one.
        if (!ReadMatrix(bytes, state.Matrix))
        {
            LogWarning("WARNING: Saved brush <%s> has no valid matrix; dropped", FourCCText(id, code));
            continue;
        }
        // Without a world the object stays 0 and each entry is logged and dropped; the load itself
        // still succeeds.
        const WorldObject object = world != nullptr ? world->FindObjectByID(id) : 0;
        INode* node = object != 0 && object != VESK_INVALID_PTR ? world->ObjectToNode(object) : nullptr;
        if (node == nullptr)
        {
            LogPrintf("Can't find world brush with uniqueId %s", FourCCText(id, code));
            continue;
        }
        state.pNode = node;
        loaded.PushBack(state);
    }
    if (pass.HasError())
        return false;
    // The loaded list replaces the current one as a whole; on the error return above, the old one
    // stays.
    m_ConnectedLevelObjects = loaded;
    return true;
}

} // namespace Vesk::kavrel::ai
