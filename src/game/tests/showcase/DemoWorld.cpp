/*
 * Builds a small scene of a figure, a wall, three blocks and a prop for the figure's hand, then
 * updates and renders it on each Frame call. The constructor places the models, attaches the prop
 * and hands the figure to a script before it sets the camera and logs the result. The nodes belong
 * to this object and the world only gets their addresses, so the world is shut down and deleted
 * before they go. Without a world, Frame does nothing.
 */
#include "game/tests/showcase/DemoWorld.h"

#include "Core/Log.h"
#include "Core/RootServer.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "Script/ScriptManager.h"
#include "World/IWorld.h"
#include "World/NodeScript.h"
#include "World/SimpleWorld.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

namespace
{
constexpr const char* kFigureModel = "models\\figure.vmf";
constexpr const char* kPropModel = "models\\prop.vmf";
constexpr const char* kWallModel = "models\\wall.vmf";
constexpr const char* kBlockModel = "models\\block.vmf";
constexpr const char* kPlaceScript = "scripts:World\\place_figure.lua";

// Binds the model's materials to their effects and takes its first skin: a model node is drawn
// in its context's skin, and one without any is left out of the drawing with a warning.
void TakeSkin(VmfNode& node, const char* model)
{
    VmfModelContext& context = node.GetModel();
    // AddModel calls this even after a failed load, so the context may have no model.
    if (context.GetModel() == nullptr)
        return;
    context.PrepareSkins();
    // A skin already chosen is kept. A negative index means none, and index 0 exists only if the
    // model has at least one skin; otherwise the index stays negative and the warning below
    // follows.
    if (context.m_Skin < 0 && context.GetModel()->GetNumSkins() > 0)
        context.SetSkin(0, VmfModelContext::SKIN_ACQUIRE);
    if (context.m_Skin < 0)
        LogWarning("WARNING: The world's model <%s> has no skin and is not drawn", model);
}
} // namespace

// A failed load is only reported: the node is still positioned and added to the world.
void DemoWorld::AddModel(VmfNode& node, const char* model, const Vector3& position)
{
    if (!node.LoadModel(model, 0))
        LogWarning("WARNING: The world's model <%s> is not loaded", model);
    TakeSkin(node, model);
    node.m_Position = position;
    node.UpdateLocalTransform();
    node.m_INodeFlags |= INode::TRANSFORM_CHANGED;
    m_World->AddNode(&node, 0);
    node.NotifyUpdate(1);
}

DemoWorld::DemoWorld()
{
    // The small world draws the demo until the terrain world has its renderer.
    m_World = new SimpleWorld();
    if (m_World == nullptr || !m_World->Initialize())
    {
        LogWarning("WARNING: %s", "The world is not created");
        delete m_World;
        m_World = nullptr;
        return;
    }
    AddModel(m_Figure, kFigureModel, Vector3(0, 0, 0));
    AddModel(m_Wall, kWallModel, Vector3(0, 0, 6) * kDemoScale);
    // Subtracting 1 centres the row on x = 0: the blocks stand at -0.8, 0 and 0.8 before the
    // demo's scale is applied.
    for (int i = 0; i < 3; ++i)
        AddModel(m_Blocks[i], kBlockModel, Vector3(float(i - 1) * 0.8f, 0.25f, 9) * kDemoScale);
    // The prop hangs on the figure's right hand.
    const int32_t hand = m_Figure.FindAttachPoint("$r_hand");
    const bool prop = m_Prop.LoadModel(kPropModel, 0);
    if (prop)
        TakeSkin(m_Prop, kPropModel);
    // The attachment is tried only with a loaded prop and a found hand. The prop is not added to
    // the world itself, so it is drawn through the figure, whose tag nodes are switched on here.
    if (prop && hand >= 0 && m_Figure.AttachTagNode(hand, &m_Prop))
        m_Figure.SetDrawTagNodes(true);
    else
        LogWarning("WARNING: The prop <%s> is not in the figure's hand", kPropModel);

    // The script places the figure.
    if (ScriptManager* scripts = g_ScriptMgr)
    {
        RegisterNodeScript(scripts);
        scripts->SetUserData("figure", static_cast<INode*>(&m_Figure));
        if (!scripts->RunFile(ResolvePath(kPlaceScript), false))
            LogWarning("WARNING: The script <%s> did not run", kPlaceScript);
        // Cleared whether or not the script ran, so the name does not outlive the figure it points
        // to.
        scripts->ClearVariable("figure");
    }
    m_Camera.SetPosition(Vector3(0, 1.5f, -6) * kDemoScale);
    m_Camera.SetProjection(0.9f, 0.75f, 0.1f * kDemoScale, 200.0f * kDemoScale);
    LogPrintf("World: %d nodes, the figure at (%.1f, %.1f, %.1f)", static_cast<SimpleWorld*>(m_World)->GetNumNodes(),
              double(m_Figure.m_Position.x), double(m_Figure.m_Position.y), double(m_Figure.m_Position.z));
}

DemoWorld::~DemoWorld()
{
    m_Prop.DetachTagNode();
    if (m_World != nullptr)
    {
        m_World->Shutdown();
        delete m_World;
    }
}

void DemoWorld::Frame(float dt)
{
    if (m_World == nullptr)
        return;
    // The clock advances first, so update and render both see the time at the end of this step.
    m_Time += dt;
    m_World->Update(m_Time, dt, 2);
    m_World->Render(m_Time, dt, &m_Camera, 0);
    // The counter rises after this test, so counts 0, 60 and 120 log the frame just rendered.
    if (auto* simple = dynamic_cast<SimpleWorld*>(m_World); simple != nullptr && m_Frames % 60 == 0)
    {
        const SimpleWorld::FrameStats& s = simple->GetStats();
        LogPrintf("World: frame %u, %d nodes, %d culled, %d occluded, %d drawn", m_Frames, s.Nodes, s.Culled,
                  s.Occluded, s.Drawn);
    }
    ++m_Frames;
}

} // namespace Vesk::kavrel
