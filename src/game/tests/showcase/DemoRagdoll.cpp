// The demo's falling figure.
#include "game/tests/showcase/DemoRagdoll.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Animation/Skeleton.h"
#include "Client/app/SavedChunkLoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "MeshSystem/VmfModelContext.h"
#include "TerrainWorld/NodeHumanRagdollCtrl.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TerrainWorld.h"
#include "TerrainWorld/VisibleArea.h"
#include "World/VmfNode.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

namespace
{

// Save also falls back on this name when the figure's node reports none, so a record it writes
// always carries a model.
constexpr const char* kModel = "models\\figure.vmf";
// Slowed by water as a body of the figure's size.
constexpr const char* kMaterial = "Flesh";
// The player's template holds the figure's ragdoll, in the figure's own scale.
constexpr const char* kActorTemplates = "Scripts\\Templates\\Actors.veskvs";

// Walks down from the root through Actor "Player" and Physics to Ragdoll. Each lookup passes a
// null on, so one test at the end covers a gap at any level, and t is untouched when the result is
// false.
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
    // The position in this table is the body link's index, so the order matters. Entries 11 and 12
    // have no bone and become -1.
    const char* names[Init_HumanRagdoll::NUM_BONE_LINKS] = {
        "spine2", "head", "l_upperarm", "r_upperarm", "l_forearm", "r_forearm", "l_thigh", "r_thigh",
        "l_calf", "r_calf", "pelvis", nullptr, nullptr, "l_hand", "r_hand"};
    for (int32_t i = 0; i < Init_HumanRagdoll::NUM_BONE_LINKS; ++i)
    {
        info.BoneLinks[i] = names[i] != nullptr ? skeleton.FindBone(names[i]) : -1;
        // Only links 0 to 9, spine2 to r_calf, are required. A skeleton without a pelvis or hand
        // bone still passes, with -1 in that link. On failure the record is left partly filled,
        // and both callers in this file then discard it.
        if (i < 10 && info.BoneLinks[i] < 0)
            return false;
    }
    return true;
}

// What a kept figure's record says besides the ragdoll's own state.
enum : uint32_t
{
    KEPT_AT_REST = 0x1,
    KEPT_MET_WATER = 0x2,
    // Restore refuses a record with any bit outside this mask: flags of 0x5 leave 0x4 and are
    // turned down. A new flag has to be added here too.
    KEPT_FLAGS = KEPT_AT_REST | KEPT_MET_WATER,
};
constexpr uint32_t kMaxModelName = 260;

bool IsFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A rotation the node can take: numbers, of a length that can be normalised.
bool IsUsableRotation(const Quaternion& q)
{
    // This is the squared length, so the limit of 1e-6 means a length of about 0.001. A NaN or
    // infinity in any component makes the sum non-finite, so one test covers all four.
    const float length = q.Dot(q);
    return std::isfinite(length) && length > 1e-6f;
}

// The surface of the world's water at a place (a box two units round it), or NaN without water.
float WaterSurfaceNear(const TerrainWorld& world, const Vector3& at)
{
    const Vector3 r = Vector3(2.0f, 2.0f, 2.0f) * kDemoScale;
    const TWorldWaterState water = world.FindPhysicsWater(Box3{at - r, at + r});
    // NaN stands for "no water" because zero is a possible surface height. Test the result with
    // isfinite before calculating with it.
    return water.InWater ? water.Level : std::nanf("");
}

} // namespace

bool FillDemoRagdollRecord(Init_HumanRagdoll& info, const Skeleton& skeleton)
{
    return FillRecord(info, skeleton);
}

// Every failure here leaves m_Figure null, and Frame, Save and the destructor each return early on
// that. No ragdoll exists yet; Frame builds it when the fall starts.
DemoRagdoll::DemoRagdoll(TerrainWorld* world) : m_World(world)
{
    if (world == nullptr || world->GetNumVisAreas() <= 0)
    {
        LogPrintf("Ragdoll: no room for the falling figure");
        return;
    }
    m_Figure = std::make_unique<VmfNode>();
    // Frame later takes skeleton context 0 without checking the count, so a model without one is
    // rejected here.
    if (!m_Figure->LoadModel(kModel, 0) || m_Figure->GetModel().GetNumSkelContexts() <= 0)
    {
        LogWarning("WARNING: Ragdoll demo: the figure <%s> has no skeleton", kModel);
        m_Figure.reset();
        return;
    }
    // Beside the middle of the first room, a little above its floor (over the hall's pool).
    const Box3& room = world->m_VisAreas[0].m_Box;
    // With a scale of 1 and a room from (0, 0, 0) to (20, 5, 10), this gives (9, 0.3, 6).
    m_Figure->m_Position =
        Vector3((room.min.x + room.max.x) * 0.5f - 1.0f * kDemoScale, room.min.y + 0.3f * kDemoScale,
                (room.min.z + room.max.z) * 0.5f + 1.0f * kDemoScale);
    // The transform is brought up to date before AddNode, so the node enters the world at its
    // standing place.
    m_Figure->UpdateLocalTransform();
    m_Figure->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    m_Figure->TransformChanged(3);
    world->AddNode(m_Figure.get(), 0);
    m_Figure->GetModel().Animate(0.0f);
    LogPrintf("Ragdoll: a second figure stands at (%.1f, %.1f, %.1f), to fall at %.1f s",
              double(m_Figure->m_Position.x), double(m_Figure->m_Position.y), double(m_Figure->m_Position.z),
              double(kDemoRagdollStart));
}

// Everything is built in local owners, so an early return frees it all. The reads follow the order
// of Save's writes exactly; change the two together, and raise the record version when the layout
// changes.
std::unique_ptr<DemoRagdoll> DemoRagdoll::Restore(TerrainWorld* world, const std::vector<uint8_t>& record)
{
    if (world == nullptr)
        return nullptr;
    auto refuse = [](const char* why)
    {
        LogWarning("WARNING: Ragdoll demo: the kept figure is not restored (%s)", why);
        return std::unique_ptr<DemoRagdoll>();
    };
    // The whole record first, into nothing the world holds.
    SavedChunkLoad load(kDemoRagdollChunk, record);
    uint32_t version = 0, flags = 0;
    char model[kMaxModelName];
    Vector3 position, scale;
    Quaternion rotation;
    float since = 0.0f;
    // The version is tested before anything else is read, since the meaning of all later bytes
    // depends on it.
    if (!load.ReadDword(version) || version != kDemoRagdollRecordVersion)
        return refuse("an unknown record version");
    if (load.ReadCString(model, sizeof(model)) != 0 || model[0] == '\0')
        return refuse("no model name");
    // The chain stops at the first failed read and leaves the remaining variables unset, so none
    // of them may be used until ok has been tested.
    bool ok = load.ReadFloat(position.x) && load.ReadFloat(position.y) && load.ReadFloat(position.z);
    ok = ok && load.ReadFloat(rotation.x) && load.ReadFloat(rotation.y) && load.ReadFloat(rotation.z) &&
         load.ReadFloat(rotation.w);
    ok = ok && load.ReadFloat(scale.x) && load.ReadFloat(scale.y) && load.ReadFloat(scale.z);
    ok = ok && load.ReadDword(flags) && load.ReadFloat(since);
    if (!ok)
        return refuse("a short record");
    if (!IsFinite(position) || !IsFinite(scale) || !IsUsableRotation(rotation))
        return refuse("a transform of no number");
    if ((flags & ~KEPT_FLAGS) != 0)
        return refuse("unknown flags");
    // Written as a negated comparison so that NaN fails as well, since NaN >= 0 is false. Positive
    // infinity passes that half and is caught by isfinite.
    if (!(since >= 0.0f) || !std::isfinite(since))
        return refuse("a fall time out of range");
    auto ragdoll = std::make_unique<NodeHumanRagdollCtrl>();
    // The saved state is loaded before Initialize runs, and KIND_KEEP below then tells Initialize
    // to keep it.
    if (!ragdoll->Load(load))
        return refuse("a damaged ragdoll state");
    // The length has to match exactly: a record with bytes left over is refused just like a short
    // one.
    if (!load.IsChunkEnd())
        return refuse("bytes past the ragdoll state");
    // The restored ragdoll places the figure's node where its own transform says.
    const Matrix4& placed = ragdoll->GetRagdollTransform();
    // The ragdoll's state carries a transform of its own, apart from the node's fields checked
    // above, so its position, all 16 matrix values and its rotation get the same tests.
    bool placedFinite = IsFinite(ragdoll->GetRagdollPosition());
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            placedFinite = placedFinite && std::isfinite(placed.m[r][c]);
    if (!placedFinite || !IsUsableRotation(ragdoll->GetRagdollOrientation()))
        return refuse("a ragdoll transform of no number");

    auto figure = std::make_unique<VmfNode>();
    // The model comes from the record, not from kModel. The skeleton pointer is tested too because
    // FillRecord takes the skeleton by reference.
    if (!figure->LoadModel(model, 0) || figure->GetModel().GetNumSkelContexts() <= 0 ||
        figure->GetModel().GetSkelContext(0).m_Skeleton == nullptr)
        return refuse("its model has no skeleton");
    // The setup takes a raw pointer to this record. On the heap it keeps its address when
    // ownership moves to m_Info below.
    auto info = std::make_unique<Init_HumanRagdoll>();
    if (!FillRecord(*info, *figure->GetModel().GetSkelContext(0).m_Skeleton))
        return refuse("no ragdoll template or bones for its model");
    figure->m_Position = position;
    figure->m_Rotation = rotation;
    figure->m_Scale = scale;
    figure->UpdateLocalTransform();
    figure->m_INodeFlags |= INode::TRANSFORM_CHANGED;
    figure->TransformChanged(3);
    figure->GetModel().Animate(0.0f);

    // Its bodies keep the loaded motion as they join the world.
    RagdollInitializeState state;
    state.Kind = RagdollInitializeState::KIND_KEEP;
    RagdollSetup setup;
    setup.TemplateName = "Character";
    setup.MaterialName = kMaterial;
    setup.Node = figure.get();
    setup.World = world;
    setup.Context = &figure->GetModel();
    setup.Info = info.get();
    setup.InitializeState = &state;
    if (!ragdoll->Initialize(setup))
    {
        // Locals are destroyed in reverse order, so the figure goes before the ragdoll. The
        // ragdoll has to let go of the node first, or it would be left pointing at a freed one.
        ragdoll->SetNode(nullptr);
        return refuse("its ragdoll does not fit its model");
    }
    // No refusal follows from here on. The raw pointers handed over stay valid because moving a
    // unique_ptr does not move its object.
    world->AddNode(figure.get(), 0);
    figure->SetController(0, ragdoll.get(), true); // attached at the next hand-off
    // The default constructor is private, so make_unique cannot reach it. It also skips the public
    // constructor's loading and placing of a new figure.
    std::unique_ptr<DemoRagdoll> kept(new DemoRagdoll());
    kept->m_World = world;
    kept->m_Figure = std::move(figure);
    kept->m_Info = std::move(info);
    kept->m_Ragdoll = std::move(ragdoll);
    kept->m_Restored = true;
    // m_Fell stays at -1 here, which tells Frame to derive the fall time from its first time
    // value.
    kept->m_SinceFallAtRestore = since;
    // Restoring both flags keeps Frame from announcing the water or the rest a second time.
    kept->m_MetWater = (flags & KEPT_MET_WATER) != 0;
    kept->m_Rested = (flags & KEPT_AT_REST) != 0;
    const Vector3 torso = kept->m_Ragdoll->GetBody(RAGDOLL_BODY_TORSO).GetPosition();
    LogPrintf("Ragdoll: the kept figure is back, its torso at (%.2f, %.2f, %.2f), %s %.1f s after its fall",
              double(torso.x), double(torso.y), double(torso.z), kept->m_Rested ? "at rest" : "moving",
              double(since));
    return kept;
}

// The order matters: the controller is detached, the node leaves the world, then the ragdoll is
// freed and the figure last. The world holds raw pointers to both, so it must still be alive here.
DemoRagdoll::~DemoRagdoll()
{
    if (m_Figure == nullptr || m_World == nullptr)
        return;
    // A figure that never saw a frame (a check's read-back) has nothing to tell.
    if (m_Ragdoll == nullptr && m_Frames > 0)
        LogPrintf("Ragdoll: the world closes at %.2f s, before the figure falls", double(m_LastTime));
    if (m_Ragdoll != nullptr)
    {
        if (m_Frames > 0 && m_Rested)
            LogPrintf("Ragdoll: the figure lies at (%.2f, %.2f, %.2f)", double(m_Ragdoll->GetBody(0).GetPosition().x),
                      double(m_Ragdoll->GetBody(0).GetPosition().y), double(m_Ragdoll->GetBody(0).GetPosition().z));
        else if (m_Frames > 0)
            LogPrintf("Ragdoll: the figure is still moving %.1f s after its fall, its torso at height %.2f",
                      double(m_LastTime - m_Fell), double(m_Ragdoll->GetBody(0).GetPosition().y));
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

bool DemoRagdoll::Save(ISave& save) const
{
    if (m_Figure == nullptr || m_Ragdoll == nullptr)
        return false;
    const char* model = m_Figure->GetModelName();
    if (model == nullptr || model[0] == '\0')
        model = kModel;
    // A fall at 0.3 s with a last frame at 5.3 s gives 5.0. A restored figure saved again before
    // its first frame has no fall time yet, so the stored value is passed on. The clamp matters
    // because Restore refuses a negative time.
    const float since =
        m_Fell >= 0.0f ? std::max(m_LastTime - m_Fell, 0.0f) : std::max(m_SinceFallAtRestore, 0.0f);
    const uint32_t flags =
        (m_Rested ? uint32_t(KEPT_AT_REST) : 0u) | (m_MetWater ? uint32_t(KEPT_MET_WATER) : 0u);
    // The first failed write ends the chain and the ragdoll's state is not attempted, but earlier
    // fields have already gone to the save. The caller must discard the chunk when this returns
    // false.
    bool ok = save.WriteDword(kDemoRagdollRecordVersion) && save.WriteString(model) &&
              save.WriteVector3(m_Figure->m_Position) && save.WriteQuaternion(m_Figure->m_Rotation) &&
              save.WriteVector3(m_Figure->m_Scale) && save.WriteDword(flags) && save.WriteFloat(since);
    // The controller's record is written as it is; its requests are handed over by then.
    return ok && m_Ragdoll->Save(save);
}

// Runs in two phases, told apart by m_Ragdoll. While it is null the figure plays its walk, and the
// first frame at or past the start time builds the ragdoll and returns. Every later frame drives
// the skeleton from the bodies.
void DemoRagdoll::Frame(float time)
{
    if (m_Figure == nullptr)
        return;
    ++m_Frames;
    // Save and the destructor receive no time of their own and measure from this one.
    m_LastTime = time;
    VmfModelContext& context = m_Figure->GetModel();
    if (m_Ragdoll == nullptr)
    {
        context.Animate(time);
        if (time < kDemoRagdollStart)
            return;
        m_Info = std::make_unique<Init_HumanRagdoll>();
        Skeleton* skeleton = context.GetSkelContext(0).m_Skeleton;
        if (skeleton == nullptr || !FillRecord(*m_Info, *skeleton))
        {
            LogWarning("WARNING: Ragdoll demo: the figure has no ragdoll template or lacks its bones");
            m_Info.reset();
            // With the node out of the world and m_Figure null, later frames return at once, so
            // the warning appears only once.
            m_World->RemoveNode(m_Figure.get());
            m_Figure.reset();
            return;
        }
        RagdollInitializeState state;
        state.Kind = RagdollInitializeState::KIND_FRAME_RANGE; // from its walk
        // Frames 0 to 3 at 30 per second span 0.1 s of the walk.
        state.Frame0 = 0.0f;
        state.Frame1 = 3.0f;
        state.Fps = 30.0f;
        RagdollSetup setup;
        setup.TemplateName = "Character"; // blocked by the level's static brushes
        setup.MaterialName = kMaterial;
        setup.Node = m_Figure.get();
        setup.World = m_World;
        setup.Context = &context;
        setup.Info = m_Info.get();
        setup.InitializeState = &state;
        m_Ragdoll = std::make_unique<NodeHumanRagdollCtrl>();
        if (!m_Ragdoll->Initialize(setup))
        {
            LogWarning("WARNING: Ragdoll demo: the ragdoll is not set up");
            // The ragdoll is freed while its node is still alive, so it needs no SetNode(nullptr)
            // as in Restore.
            m_Ragdoll.reset();
            m_World->RemoveNode(m_Figure.get());
            m_Figure.reset();
            return;
        }
        // Attached at the next hand-off, while the physics thread rests.
        m_Figure->SetController(0, m_Ragdoll.get(), true);
        // A value of zero or more marks the fall as dated; Save and the code below both test for
        // that.
        m_Fell = time;
        LogPrintf("Ragdoll: the figure collapses at %.1f s (from its walk, %d bodies, %.1f kg)", double(time),
                  m_Ragdoll->GetNumColliders(), double(m_Ragdoll->GetMass()));
        return;
    }
    // A kept figure goes on from the time it had been down.
    if (m_Fell < 0.0f)
        m_Fell = time - m_SinceFallAtRestore;
    // Blended in from the walk over half a second, then the bodies alone.
    const float since = time - m_Fell;
    // The weight grows from 0 to 1: 0.1 s after the fall it is 0.2. A restored figure skips the
    // blend, even if saved within that half second, because it has no walk to come from.
    if (since < 0.5f && !m_Restored)
    {
        // Posed at the fixed moment of the fall, not the current time, so the bodies blend against
        // a still pose.
        context.Animate(m_Fell);
        Matrix4 inverse;
        m_Ragdoll->GetRagdollTransform().GetInverse(inverse);
        m_Ragdoll->BlendSkeleton(nullptr, &m_Ragdoll->GetRagdollTransform(), &inverse, since / 0.5f);
    }
    else
        m_Ragdoll->SyncSkeleton(true);
    // The attachment is only queued when the ragdoll is built, so the water and rest checks wait
    // until a physics world holds it.
    if (m_Ragdoll->GetPhysicsWorld() == nullptr)
        return;
    // The world tells the ragdoll of the water its bounds reach before each of its passes.
    if (!m_MetWater && m_Ragdoll->IsInWater())
    {
        m_MetWater = true;
        LogPrintf("Ragdoll: the figure falls into water %.1f s after its fall (its surface at %.2f)",
                  double(since), double(WaterSurfaceNear(*m_World, m_Figure->GetWorldPosition())));
    }
    if (!m_Rested && m_Ragdoll->IsDisabled())
    {
        // Nothing clears this again, so the rest is logged once and Save records the figure as at
        // rest from then on.
        m_Rested = true;
        // Stopped, the pass leaves its bodies alone: they are read here at will.
        const Vector3 torso = m_Ragdoll->GetBody(RAGDOLL_BODY_TORSO).GetPosition();
        // A surface at 1.0 and a torso at 0.8 log 0.20. The value is negative when the torso is
        // above the surface.
        const float surface = WaterSurfaceNear(*m_World, torso);
        if (m_Ragdoll->IsInWater() && std::isfinite(surface))
            LogPrintf(
                "Ragdoll: the figure at rest after %.1f s, floating with its torso %.2f under the surface",
                double(since), double(surface - torso.y));
        else
            LogPrintf("Ragdoll: the figure at rest after %.1f s", double(since));
    }
}

} // namespace Vesk::kavrel
