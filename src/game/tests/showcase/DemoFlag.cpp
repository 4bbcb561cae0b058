// The flag on the demo world's pole.
#include "game/tests/showcase/DemoFlag.h"

#include <cmath>

#include "Animation/Skeleton.h"
#include "Core/Log.h"
#include "MeshSystem/VmfModelContext.h"
#include "TerrainWorld/BoneClothTransformer.h"
#include "TerrainWorld/NodeSpringClothController.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/tests/showcase/DemoCloth.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

// The flag is built in a local pointer and moved into m_Flag only at the end, so Ready() is true
// only when each required part succeeded. The failure paths clear m_Pole, so Pole() does not name
// a pole without a working flag.
DemoFlag::DemoFlag(TerrainWorld* world) : m_World(world)
{
    if (world == nullptr)
        return;
    m_Pole = world->FindBrushBySaveID(kDemoFlagPoleSaveId);
    if (m_Pole == nullptr)
    {
        LogPrintf("Cloth: no flag pole in the world");
        return;
    }
    VmfModelContext& model = m_Pole->GetModel();
    if (model.GetNumSkelContexts() <= 0)
    {
        LogWarning("WARNING: Cloth: the flag pole's model has no skeleton: the flag does not move it");
        m_Pole = nullptr;
        return;
    }
    auto flag = std::make_unique<NodeSpringClothController>();
    // A cloth without vertices is refused as well: m_Corner starts at 0, and the loop below and
    // Frame() index the vertex arrays with it.
    if (!flag->LoadCloth(kDemoFlagCloth, true) || flag->GetNumVertexes() == 0)
    {
        LogWarning("WARNING: Cloth: the flag <%s> is not loaded", kDemoFlagCloth);
        m_Pole = nullptr;
        return;
    }
    // The cloth lies in the pole's frame: gravity and wind come into it from the world.
    flag->SetWorldTransform(m_Pole->GetWorldMatrix());
    // The bones are paired with the flag's vertices while it lies as the model has it.
    m_Transformer = std::make_unique<BoneClothTransformer>();
    // This has to come before the prepared state is loaded, since that moves the vertices away
    // from the pose the bones are matched in.
    if (!m_Transformer->Init(flag.get(), &model.GetSkelContext(0), nullptr, -1))
    {
        LogWarning("WARNING: Cloth: the flag pole's skeleton does not follow the flag");
        m_Transformer.reset();
        m_Pole = nullptr;
        return;
    }
    // A missing state is only a warning; the flag then starts from the pose of its cloth file.
    if (!flag->LoadStateFromFile(kDemoFlagState))
        LogWarning("WARNING: Can't load cloth state: <%s>", kDemoFlagState);
    const NodeClothController::RenderVertex* v = flag->GetRenderVertexes();
    for (uint32_t i = 0; i < flag->GetNumVertexes(); ++i)
    {
        // The pole edge at x = 0; the free corner farthest out and lowest.
        if (v[i].Position[0] < 0.01f * kDemoScale)
            flag->AttachVertex(i, 0, 0, Vector3(v[i].Position[0], v[i].Position[1], v[i].Position[2]));
        // x - y grows both outwards and downwards, so one comparison finds the outer lower corner:
        // (2, -1) scores 3 and beats (2, 0) with 2. On a tie the earlier vertex stays.
        if (v[i].Position[0] - v[i].Position[1] > v[m_Corner].Position[0] - v[m_Corner].Position[1])
            m_Corner = i;
    }
    flag->SetCoefficient(NodeSpringClothController::COEFF_WIND_FACTOR, kDemoFlagWindFactor);
    flag->SetWindAffects(true);
    flag->SetWindEnabled(true);
    // The corner's z at the start is the zero from which Frame() measures the swing.
    m_CornerStart = flag->GetVertexesData()[m_Corner].Position[2];
    m_Result.springs = flag->GetNumConnections();
    m_Result.bones = m_Transformer->GetNumEntries();
    // Moving the pointer does not move the cloth itself, so the address given to the transformer's
    // Init still names the same flag.
    m_Flag = std::move(flag);
    LogPrintf("Cloth: the flag hangs on its pole on %u springs, %d of the pole's bones bound to it",
              m_Result.springs, m_Result.bones);
}

// A run that ends early still gets its report. Report() reads the pole's model, so the world must
// not have destroyed the pole yet. After this body the transformer is destroyed before the flag,
// being declared after it.
DemoFlag::~DemoFlag()
{
    if (m_Flag != nullptr && m_Result.frames < kDemoFlagFrames)
        Report();
}

void DemoFlag::Frame(float dt)
{
    if (m_Flag == nullptr)
        return;
    // The manager's wind wave of the flag, as the world's cloth pass hands it to its cloths (a
    // light wind is none).
    Vector3 w(0.0f, 0.0f, 0.0f);
    if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
        manager->GetWindPreset(m_Flag->GetWindMode(),
                               WindPresetParams{m_Flag->GetWindWave(), nullptr, nullptr}, w);
    // Compared as a square, so the limit is a length of about 0.32. A wind of (0, 0, 0.5) has w2 =
    // 0.25 and is passed on as direction (0, 0, 1) with strength 0.5. The early branch also keeps
    // the division below away from zero.
    const float w2 = w.GetSquaredLength();
    if (w2 <= 0.1f)
        m_Flag->SetWindForce(Vector3(1.0f, 0.0f, 0.0f), 0.0f);
    else
    {
        const float length = std::sqrt(w2);
        m_Flag->SetWindForce(w * (1.0f / length), length);
        m_Result.wind = std::fmax(m_Result.wind, length);
    }
    // A slow frame is cut, not split: with dt = 0.1 the flag advances 0.04 s and falls behind real
    // time. A dt of zero or less makes no step, but the bones are still posed and the frame is
    // counted.
    const float step = dt > kDemoFlagMaxStep ? kDemoFlagMaxStep : dt;
    if (step > 0.0f)
        m_Flag->Step(step);
    // Must follow the step, so that the bones take this frame's vertices.
    if (m_Transformer != nullptr)
        m_Transformer->ApplyBoneTransforms(true);
    m_Result.swing =
        std::fmax(m_Result.swing, std::fabs(m_Flag->GetVertexesData()[m_Corner].Position[2] - m_CornerStart));
    // Equality makes the report come once, at that frame; the destructor covers only smaller
    // counts.
    if (++m_Result.frames == kDemoFlagFrames)
        Report();
}

void DemoFlag::Report()
{
    const float* c = m_Flag->GetVertexesData()[m_Corner].Position;
    m_Result.corner = Vector3(c[0], c[1], c[2]);
    m_Result.energy = m_Flag->GetKineticEnergy();
    LogPrintf(
        "Cloth: the flag waves on %u springs: energy %.3f, free corner (%.2f, %.2f, %.2f) after %d frames, "
        "wind up to %.2f",
        m_Result.springs, double(m_Result.energy), double(c[0]), double(c[1]), double(c[2]), m_Result.frames,
        double(m_Result.wind));
    SkeletonContext& context = m_Pole->GetModel().GetSkelContext(0);
    const Skeleton* pole = context.m_Skeleton;
    if (pole == nullptr || context.m_BonesTM == nullptr)
        return;
    const int32_t fixed = pole->FindBone("Cloth_FixedBone"), tip = pole->FindBone("flag_corner");
    // The bone matrices are offsets from the rest pose, so a bone that has not moved holds exactly
    // the identity. A skeleton without this bone leaves the flag false.
    m_Result.fixedBoneHeld = fixed >= 0 && context.m_BonesTM[fixed] == Matrix4::IDENTITY;
    if (tip >= 0)
    {
        Matrix4 posed;
        // Rest matrix first, then the offset, gives the bone's posed place in the pole's frame.
        pole->GetBone(tip)->m_RestMatrix.Multiply(context.m_BonesTM[tip], posed);
        m_Result.cornerBone = posed.GetTranslation();
    }
    LogPrintf("Cloth: the pole's %d bones follow the flag (\"Cloth_FixedBone\" %s), its corner bone at "
              "(%.2f, %.2f, %.2f)",
              m_Result.bones, m_Result.fixedBoneHeld ? "held" : "moved", double(m_Result.cornerBone.x),
              double(m_Result.cornerBone.y), double(m_Result.cornerBone.z));
}

} // namespace Vesk::kavrel
