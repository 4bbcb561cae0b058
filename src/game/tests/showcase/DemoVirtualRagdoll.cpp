// The demo's posed figure.
#include "game/tests/showcase/DemoVirtualRagdoll.h"

#include "Animation/Skeleton.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "MeshSystem/VmfModelContext.h"
#include "TerrainWorld/NodeVirtualRagdollController.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/VmfNode.h"
#include "game/tests/showcase/DemoRagdoll.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

namespace
{

constexpr const char* kModel = "models\\figure.vmf";
// The walk's frames: the pose the figure turns into is its last.
constexpr float kWalkEnd = 24.0f;

} // namespace

// Logs the ragdoll's arrival once and counts every notice.
class DemoVirtualRagdoll::Listener final : public IMessageListener
{
public:
    void OnMessage(uint32_t message, void* sender, uint32_t value) override
    {
        (void)sender;
        (void)value;
        if (message != NodeVirtualRagdollController::NOTIFY_EVENT)
            return;
        if (m_Count++ == 0)
            LogPrintf(
                "Ragdoll: the third figure's virtual ragdoll is in its walk's last frame ('VRGN') at %.2f s",
                double(m_Time));
    }
    int32_t m_Count = 0;
    float m_Time = 0.0f;
};

DemoVirtualRagdoll::DemoVirtualRagdoll(TerrainWorld* world) : m_World(world)
{
    if (world == nullptr || world->GetNumVisAreas() <= 0)
        return;
    m_Figure = std::make_unique<VmfNode>();
    if (!m_Figure->LoadModel(kModel, 0) || m_Figure->GetModel().GetNumSkelContexts() <= 0)
    {
        LogWarning("WARNING: Virtual ragdoll demo: the figure <%s> has no skeleton", kModel);
        m_Figure.reset();
        return;
    }
    // Beside the falling figure, on the floor of the first room.
    const Box3& room = world->m_VisAreas[0].m_Box;
    m_Figure->m_Position = Vector3((room.min.x + room.max.x) * 0.5f + 1.0f * kDemoScale, room.min.y,
                                   (room.min.z + room.max.z) * 0.5f + 1.0f * kDemoScale);
    m_Figure->UpdateLocalTransform();
    m_Figure->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    m_Figure->TransformChanged(3);
    world->AddNode(m_Figure.get(), 0);
    m_Figure->GetModel().Animate(0.0f);
    m_Listener = std::make_unique<Listener>();
}

DemoVirtualRagdoll::~DemoVirtualRagdoll()
{
    if (m_Figure == nullptr || m_World == nullptr)
        return;
    if (m_Ragdoll != nullptr)
    {
        LogPrintf("Ragdoll: the third figure %s its walk at %.2f s (%d notices)",
                  m_Back ? "is back in" : "still poses away from", double(m_LastTime), GetNotices());
        // Out of the world's virtual ragdolls and the node's slot.
        m_World->SetNodeController_Impl(0, m_Figure.get(), nullptr, m_Ragdoll.get());
        m_Figure->SetController(0, nullptr, false);
    }
    m_World->RemoveNode(m_Figure.get());
    m_Ragdoll.reset();
    m_Figure.reset();
}

int32_t DemoVirtualRagdoll::GetNotices() const
{
    return m_Listener != nullptr ? m_Listener->m_Count : 0;
}

void DemoVirtualRagdoll::Frame(float time)
{
    if (m_Figure == nullptr)
        return;
    const float dt = time - m_LastTime;
    m_LastTime = time;
    // The world advances its virtual ragdolls after each frame it draws; a world not drawn since
    // the last call leaves it to the demo.
    const uint32_t worldFrame = m_World->GetFrameCounter();
    const bool worldDrew = worldFrame != m_WorldFrame;
    m_WorldFrame = worldFrame;
    m_Listener->m_Time = time;
    VmfModelContext& context = m_Figure->GetModel();
    if (m_Ragdoll == nullptr)
    {
        context.Animate(time);
        if (time < kDemoVirtualRagdollStart)
            return;
        m_Info = std::make_unique<Init_HumanRagdoll>();
        Skeleton* skeleton = context.GetSkelContext(0).m_Skeleton;
        if (skeleton == nullptr || !FillDemoRagdollRecord(*m_Info, *skeleton))
        {
            LogWarning("WARNING: Virtual ragdoll demo: the figure's skeleton lacks the ragdoll's bones");
            m_World->RemoveNode(m_Figure.get());
            m_Figure.reset();
            return;
        }
        // The walk's frames played at 40 a second, blended in over 0.3 s, the notice after 0.25 s.
        VirtualRagdollAnimation animation;
        animation.StartTime = 0.0f;
        animation.EndTime = kWalkEnd;
        animation.Speed = 40.0f;
        animation.BlendTime = 0.3f;
        animation.NotifyTime = 0.25f;
        animation.Flags = VirtualRagdollAnimation::F_SPEED | VirtualRagdollAnimation::F_NOTIFY;
        RagdollSetup setup;
        setup.TemplateName = "Character";
        setup.MaterialName = "Default";
        setup.Node = m_Figure.get();
        setup.World = m_World;
        setup.Context = &context;
        setup.Info = m_Info.get();
        setup.Animation = &animation;
        m_Ragdoll = std::make_unique<NodeVirtualRagdollController>();
        if (!m_Ragdoll->Initialize(setup))
        {
            LogWarning("WARNING: Virtual ragdoll demo: the ragdoll is not set up");
            m_Ragdoll.reset();
            m_World->RemoveNode(m_Figure.get());
            m_Figure.reset();
            return;
        }
        m_Ragdoll->SetCollisionListener(m_Listener.get(), 0.0f);
        // Listed with the world's virtual ragdolls at the next hand-off; the physics thread does not
        // step them.
        m_Figure->SetController(0, m_Ragdoll.get(), true);
        m_Started = time;
        LogPrintf("Ragdoll: a third figure turns into its walk's last frame as a virtual ragdoll at %.2f s "
                  "(%d bones)",
                  double(time), m_Ragdoll->GetNumBoneRecords());
        return;
    }
    if (time < kDemoVirtualRagdollBack)
    {
        if (!worldDrew)
            m_Ragdoll->UpdateAnimation(dt, false);
        m_Ragdoll->SyncSkeleton(false);
        return;
    }
    // Back into the live walk: the stored pose's share falls from 1 to 0.
    context.Animate(time);
    const float share = 1.0f - (time - kDemoVirtualRagdollBack) / kDemoVirtualRagdollBackTime;
    const Matrix4& at = m_Ragdoll->GetRagdollTransform();
    Matrix4 inverse;
    at.GetInverse(inverse);
    m_Ragdoll->BlendSkeleton(&at, &at, &inverse, share > 0.0f ? share : 0.0f);
    if (!m_Back && share <= 0.0f)
    {
        m_Back = true;
        LogPrintf("Ragdoll: the third figure is back in its walk at %.2f s", double(time));
    }
}

} // namespace Vesk::kavrel
