// The demo's falling figure.
#include "game/DemoRagdoll.h"

#include "Animation/Skeleton.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "MeshSystem/VmfModelContext.h"
#include "TerrainWorld/NodeHumanRagdollCtrl.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/VmfNode.h"

namespace Vesk::kavrel
{

namespace
{

constexpr const char* kModel = "models\\figure.vmf";
// The player's template holds the figure's ragdoll, in the figure's own scale.
constexpr const char* kActorTemplates = "Scripts\\Templates\\Actors.veskvs";

// Follows the blocks Actor "Player", Physics and Ragdoll, and returns false at the first one
// missing, with t untouched.
bool LoadFigureRagdoll(RagdollTemplate& t)
{
    VScript script;
    if (!script.Load(kActorTemplates))
        return false;
    const VScriptBlock* root = script.GetRootBlock();
    const VScriptBlock* player = root != nullptr ? root->GetChildBlock("Actor", "Player") : nullptr;
    const VScriptBlock* physics = player != nullptr ? player->GetChildBlock("Physics") : nullptr;
    const VScriptBlock* ragdoll = physics != nullptr ? physics->GetChildBlock("Ragdoll") : nullptr;
    if (ragdoll == nullptr)
        return false;
    // The block belongs to the local script, so the template has to be read from it before this
    // function returns.
    LoadRagdollTemplate(t, ragdoll);
    return true;
}

// The player template's ragdoll and the figure's bones for the bodies.
bool FillRecord(Init_HumanRagdoll& info, const Skeleton& skeleton)
{
    if (!LoadFigureRagdoll(info.m_RagdollInfo))
    {
        LogWarning("WARNING: Ragdoll demo: no ragdoll template for the figure in <%s>", kActorTemplates);
        return false;
    }
    // The position in this list is the link's index in BoneLinks, so the order must not change.
    // The two null names leave links 11 and 12 at -1.
    const char* names[Init_HumanRagdoll::NUM_BONE_LINKS] = {
        "spine2", "head", "l_upperarm", "r_upperarm", "l_forearm", "r_forearm", "l_thigh", "r_thigh",
        "l_calf", "r_calf", "pelvis", nullptr, nullptr, "l_hand", "r_hand"};
    for (int32_t i = 0; i < Init_HumanRagdoll::NUM_BONE_LINKS; ++i)
    {
        info.BoneLinks[i] = names[i] != nullptr ? skeleton.FindBone(names[i]) : -1;
        // Just the first ten links are required. Without "r_calf" at index 9 the record is
        // refused; without "pelvis" at 10 or a hand at 13 or 14, the link stays -1 and the record
        // is still accepted.
        if (i < 10 && info.BoneLinks[i] < 0)
            return false;
    }
    return true;
}

} // namespace

bool FillDemoRagdollRecord(Init_HumanRagdoll& info, const Skeleton& skeleton)
{
    return FillRecord(info, skeleton);
}

DemoRagdoll::DemoRagdoll(TerrainWorld* world) : m_World(world)
{
    // Leaving early keeps m_Figure null, which is how Frame and the destructor know that there is
    // nothing to do.
    if (world == nullptr || world->GetNumVisAreas() <= 0)
    {
        LogPrintf("Ragdoll: no room for the falling figure");
        return;
    }
    m_Figure = std::make_unique<VmfNode>();
    if (!m_Figure->LoadModel(kModel, 0) || m_Figure->GetModel().GetNumSkelContexts() <= 0)
    {
        LogWarning("WARNING: Ragdoll demo: the figure <%s> has no skeleton", kModel);
        m_Figure.reset();
        return;
    }
    // Beside the middle of the first room, a little above its floor.
    const Box3& room = world->m_VisAreas[0].m_Box;
    // For a room from -4 to 4 in x and 0 to 6 in z, the figure stands at x = -1 and z = 4, 0.3
    // above the box's lower face.
    m_Figure->m_Position = Vector3((room.min.x + room.max.x) * 0.5f - 1.0f, room.min.y + 0.3f,
                                   (room.min.z + room.max.z) * 0.5f + 1.0f);
    // The transform is brought up to date from m_Position before the node joins the world.
    m_Figure->UpdateLocalTransform();
    m_Figure->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    m_Figure->TransformChanged(3);
    // The world is handed a plain pointer while m_Figure keeps the ownership, so each path that
    // drops the figure after this calls RemoveNode first.
    world->AddNode(m_Figure.get(), 0);
    m_Figure->GetModel().Animate(0.0f);
    LogPrintf("Ragdoll: a second figure stands at (%.1f, %.1f, %.1f), to fall at %.1f s",
              double(m_Figure->m_Position.x), double(m_Figure->m_Position.y), double(m_Figure->m_Position.z),
              double(kDemoRagdollStart));
}

// Takes things apart in a fixed order: the controller leaves the node, the node leaves the world,
// then the ragdoll is destroyed before the figure it was set up with. A figure already dropped by
// a failed set-up needs none of this.
DemoRagdoll::~DemoRagdoll()
{
    if (m_Figure == nullptr || m_World == nullptr)
        return;
    if (m_Ragdoll == nullptr)
        LogPrintf("Ragdoll: the world closes at %.2f s, before the figure falls", double(m_LastTime));
    if (m_Ragdoll != nullptr)
    {
        if (m_Rested)
            LogPrintf("Ragdoll: the figure lies at (%.2f, %.2f, %.2f)", double(m_Ragdoll->GetBody(0).GetPosition().x),
                      double(m_Ragdoll->GetBody(0).GetPosition().y), double(m_Ragdoll->GetBody(0).GetPosition().z));
        else
            LogPrintf("Ragdoll: the figure is still moving %.1f s after its fall, its torso at height %.2f",
                      double(m_Ragdoll->GetAwakeTime()), double(m_Ragdoll->GetBody(0).GetPosition().y));
        // Out of the ragdoll world when the world attached it; else only the node's slot holds it
        // (the queued attachment goes with the node).
        if (m_Ragdoll->GetPhysicsWorld() != nullptr)
            m_World->SetNodeController_Impl(0, m_Figure.get(), nullptr, m_Ragdoll.get());
        else
            m_Figure->SetController(0, nullptr, false);
    }
    m_World->RemoveNode(m_Figure.get());
    m_Ragdoll.reset();
    m_Figure.reset();
}

// Plays the walk until the start time, builds the ragdoll in the first frame at or past it, and
// from the next frame on poses the skeleton from the bodies. A null m_Ragdoll means that the fall
// has not begun.
void DemoRagdoll::Frame(float time)
{
    if (m_Figure == nullptr)
        return;
    m_LastTime = time;
    VmfModelContext& context = m_Figure->GetModel();
    if (m_Ragdoll == nullptr)
    {
        // Also runs in the frame of the fall, so the skeleton has the walk's pose for this time
        // when the ragdoll is set up.
        context.Animate(time);
        if (time < kDemoRagdollStart)
            return;
        // Held in a member, unlike the setup and state below: it outlives this call, and being
        // declared before m_Ragdoll it is also destroyed after it.
        m_Info = std::make_unique<Init_HumanRagdoll>();
        Skeleton* skeleton = context.GetSkelContext(0).m_Skeleton;
        if (skeleton == nullptr || !FillRecord(*m_Info, *skeleton))
        {
            LogWarning("WARNING: Ragdoll demo: the figure has no ragdoll template or lacks its bones");
            m_Info.reset();
            // Dropping the figure makes later frames return at the top, so a failed set-up is
            // tried once and not every frame.
            m_World->RemoveNode(m_Figure.get());
            m_Figure.reset();
            return;
        }
        RagdollInitializeState state;
        state.Kind = RagdollInitializeState::KIND_FRAME_RANGE; // from its walk
        // Frames 0 to 3 at 30 a second cover 0.1 s of the walk.
        state.Frame0 = 0.0f;
        state.Frame1 = 3.0f;
        state.Fps = 30.0f;
        RagdollSetup setup;
        setup.TemplateName = "Character"; // blocked by the level's static brushes
        setup.MaterialName = "Default";
        setup.Node = m_Figure.get();
        setup.World = m_World;
        setup.Context = &context;
        setup.Info = m_Info.get();
        setup.InitializeState = &state;
        m_Ragdoll = std::make_unique<NodeHumanRagdollCtrl>();
        if (!m_Ragdoll->Initialize(setup))
        {
            LogWarning("WARNING: Ragdoll demo: the ragdoll is not set up");
            m_Ragdoll.reset();
            m_World->RemoveNode(m_Figure.get());
            m_Figure.reset();
            return;
        }
        // Attached at the next hand-off, while the physics thread rests.
        m_Figure->SetController(0, m_Ragdoll.get(), true);
        // The real time of this frame, which may be later than kDemoRagdollStart. With frames at
        // 0.28 and 0.32 s, the fall begins at 0.32 and the blend ends at 0.82.
        m_Fell = time;
        LogPrintf("Ragdoll: the figure collapses at %.1f s (from its walk, %d bodies, %.1f kg)", double(time),
                  m_Ragdoll->GetNumColliders(), double(m_Ragdoll->GetMass()));
        return;
    }
    // Blended in from the walk over half a second, then the bodies alone.
    const float since = time - m_Fell;
    if (since < 0.5f)
    {
        // The walk is held at the moment of the fall and set again each frame, so the blend starts
        // from that fixed pose. The weight grows evenly: 0.1 s after the fall it is 0.1 / 0.5 =
        // 0.2.
        context.Animate(m_Fell);
        Matrix4 inverse;
        m_Ragdoll->GetRagdollTransform().GetInverse(inverse);
        m_Ragdoll->BlendSkeleton(nullptr, &m_Ragdoll->GetRagdollTransform(), &inverse, since / 0.5f);
    }
    else
        m_Ragdoll->SyncSkeleton(true);
    // The attachment is queued, so a ragdoll still without a physics world is not taken to be at
    // rest. m_Rested then stays set, which keeps the message to one and tells the destructor what
    // to log.
    if (!m_Rested && m_Ragdoll->IsDisabled() && m_Ragdoll->GetPhysicsWorld() != nullptr)
    {
        m_Rested = true;
        LogPrintf("Ragdoll: the figure at rest after %.1f s", double(since));
    }
}

} // namespace Vesk::kavrel
