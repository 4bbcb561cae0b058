/*
 * Loads a skeleton set, a cube animation and a material, then turns a running time into a posed
 * figure, a moving cube and a tint. The constructor loads each part on its own, so a missing one
 * leaves the others working. Update writes the bone origins, the cube's turn and offset and the
 * material's constants; the const methods only read that state, so they show the moment of the
 * last Update. BindMaterial is a separate step, as effects and textures must be ready first.
 */
#include "game/tests/showcase/ModelDemo.h"

#include "Animation/AnimFile.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "RenderSystem/DebugDraw.h"
#include "RenderSystem/ShaderEffect.h"
#include "game/DemoScale.h"

#include <cmath>
#include <cstdio>

namespace Vesk::kavrel
{

namespace
{

constexpr const char* kSkeletonSet = "models\\skeletons.veskvs";
constexpr const char* kFigureName = "figure";
constexpr const char* kFigureParameters = "models\\figure.veskvs";
constexpr const char* kCubeAnimation = "models\\cube.vanm";
constexpr const char* kMaterialFile = "materials\\demo.veskvs";

// Animation runs at 25 frames a second; material programs count frames of 1/30 s.
constexpr float kAnimationFps = 25.0f;
constexpr float kEffectFps = 30.0f;
// Both the size of the constructor's array and the limit given to the loader, so the two can't
// disagree.
constexpr int32_t kMaxSkeletons = 8;

const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The last key time of any of the skeleton's curves: the length of its built-in animation.
float AnimationLength(const Skeleton& skeleton)
{
    // Stays 0 for a skeleton without curves; Update then holds frame 0 instead of dividing by zero
    // in fmod.
    float length = 0.0f;
    for (int32_t i = 0; i < skeleton.GetNumBones(); ++i)
    {
        const Skeleton::Bone* bone = skeleton.GetBone(i);
        for (const AnimCurve* curve : {bone->m_PositionCurve, bone->m_RotationCurve})
        {
            if (curve != nullptr && curve->GetEndTime() > length)
                length = curve->GetEndTime();
        }
    }
    return length;
}

uint8_t Channel(float v)
{
    // Clamped before the cast, since converting an out-of-range float to uint8_t is undefined. The
    // added 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    return uint8_t(v <= 0.0f ? 0.0f : (v >= 1.0f ? 255.0f : v * 255.0f + 0.5f));
}

} // namespace

ModelDemo::ModelDemo()
{
    // The figure stands right of the cube and below the shapes, facing the camera.
    m_FigurePlace.SetRotationY(3.14159265f);
    m_FigurePlace.SetTranslationPart(Vector3(3.0f, -2.0f, -0.5f) * kDemoScale);

    Skeleton* loaded[kMaxSkeletons] = {};
    const int32_t count = Skeleton::LoadSkeletonSet(kSkeletonSet, loaded, kMaxSkeletons);
    for (int32_t i = 0; i < count; ++i)
    {
        Skeleton* s = loaded[i];
        // Every loaded skeleton is kept for the destructor to release, not just the figure;
        // m_Figure merely points at one of them.
        m_Set.push_back(s);
        const Skeleton* reference = s->GetReferenceSkeleton();
        LogPrintf("Skeleton <%s>: %d bones, %d curves of its own%s%s%s", s->GetName(), s->GetNumBones(),
                  s->GetNumAnimations(), reference ? ", animated by <" : "", reference ? reference->GetName() : "",
                  reference ? ">" : "");
        if (m_Figure == nullptr && faststricmp(s->GetName(), kFigureName))
            m_Figure = s;
    }
    // A null m_Figure is the sign for "no figure" that Update and DrawBones test. When the context
    // fails to initialise, the skeleton still sits in m_Set and is released from there.
    if (m_Figure == nullptr)
        LogPrintf("WARNING: The skeleton set <%s> holds no skeleton <%s>; no figure is drawn", kSkeletonSet,
                  kFigureName);
    else if (!m_Context.Initialize(m_Figure))
        m_Figure = nullptr;
    else
    {
        if (m_Figure->LoadBoneParameters(kFigureParameters))
        {
            int32_t detailed = 0;
            for (int32_t i = 0; i < m_Figure->GetNumBones(); ++i)
                detailed += m_Figure->GetBone(i)->m_Level > 0;
            LogPrintf("Bone parameters <%s>: %d bones above level 0", kFigureParameters, detailed);
        }
        // One hint for each curve and one origin for each bone, indexed by bone number. With no
        // curves the hints stay empty and Update takes the plain Animate path.
        m_Hints.assign(size_t(m_Figure->CountCurves()), 0xFFFF);
        m_Origins.resize(size_t(m_Figure->GetNumBones()));
    }

    if (AnimFile* file = GetAnimFile(kCubeAnimation))
    {
        // These two tracks are held until the destructor releases them.
        m_CubeRotation = file->m_RotationTrack;
        m_CubePosition = file->m_PositionTrack;
        if (AnimationTrack* scale = file->m_ScaleTrack)
            scale->Release(); // the cube is not scaled
        LogPrintf("Animation file <%s>: rotation of %d keys, position of %d keys", kCubeAnimation,
                  m_CubeRotation ? m_CubeRotation->GetNumKeys() : 0, m_CubePosition ? m_CubePosition->GetNumKeys() : 0);
    }

    VScript script;
    const VScriptBlock* root = script.Load(kMaterialFile) ? script.GetRootBlock() : nullptr;
    const VScriptBlock* block = root != nullptr ? root->GetChildBlock("material") : nullptr;
    if (block == nullptr)
        LogPrintf("WARNING: No material block in <%s>", kMaterialFile);
    else
    {
        m_Material = std::make_unique<Material>();
        m_Material->Load(block);
        // Kept beyond the constructor because BindMaterial logs it after the local script is gone.
        m_MaterialId = block->GetId();
        // Loaded before the render server starts, the material waits for the effect registry and
        // the texture cache (BindMaterial); the cube is tinted by its animated colour meanwhile.
        LogPrintf("Material <%s>: effect \"%s\", %d animation instructions, texture <%s>; bound once the "
                  "effects are prepared",
                  block->GetId(), m_Material->GetEffectName(), m_Material->CountInstructions(),
                  m_Material->GetTextureName(0) ? m_Material->GetTextureName(0) : "");
    }
    std::printf("Models: %s figure, %s cube animation, %s material.\n", m_Figure ? "a" : "no",
                HasCubeTracks() ? "the" : "no", m_Material ? "the demo" : "no");
}

ModelDemo::~ModelDemo()
{
    // Does nothing if the owner has already released the material.
    ReleaseMaterial();
    for (AnimationTrack* track : {m_CubeRotation, m_CubePosition})
    {
        if (track != nullptr)
            track->Release();
    }
    // The context was initialised on m_Figure, so it lets go before the skeletons are released.
    m_Context.ReleaseContext();
    for (auto it = m_Set.rbegin(); it != m_Set.rend(); ++it)
        (*it)->Release();
}

void ModelDemo::BindMaterial()
{
    if (!m_Material)
        return;
    // A missing effect or texture doesn't stop the binding; it only shows in the log line below.
    m_Material->BindEffect(0);
    m_Material->CreateTextures();
    const Shader::Effect* effect = m_Material->GetEffect();
    const char* texture = m_Material->GetTextureName(0);
    LogPrintf("Material <%s> bound: effect \"%s\" (%s%s), texture <%s>%s", m_MaterialId.c_str(),
              m_Material->GetEffectName(), effect ? effect->GetName() : "none",
              effect && effect->IsArenaEffect() ? ", from the shader arena" : "", texture ? texture : "",
              texture && m_Material->GetTexture(0) == nullptr ? " (not loaded)" : "");
}

// May be called repeatedly. Afterwards Tint falls back to white.
void ModelDemo::ReleaseMaterial()
{
    if (m_Material)
        m_Material->ReleaseTextures();
    m_Material.reset();
}

// Takes the total time, not a frame's step: each pose is computed afresh from it.
void ModelDemo::Update(float seconds)
{
    if (m_Figure != nullptr)
    {
        const float length = AnimationLength(*m_Figure);
        // Loops the animation: with a length of 50, 3 s is frame 75, which wraps to 25.
        const float frame = length > 0.0f ? std::fmod(seconds * kAnimationFps, length) : 0.0f;
        if (!m_Hints.empty())
            m_Context.AnimateWithHints(frame, m_Hints.data());
        else
            m_Context.Animate(frame);
        for (int32_t i = 0; i < m_Figure->GetNumBones(); ++i)
        {
            const Vector3 rest = m_Figure->GetBone(i)->m_RestMatrix.GetTranslation();
            // The bone's matrix carries its rest position to the animated pose, then m_FigurePlace
            // turns and moves it to the figure's spot.
            m_Origins[size_t(i)] = m_FigurePlace.TransformPoint(m_Context.m_BonesTM[i].TransformPoint(rest));
        }
    }
    if (m_CubeRotation != nullptr)
    {
        const float end = m_CubeRotation->GetEndTime();
        const float frame = end > 0.0f ? std::fmod(seconds * kAnimationFps, end) : 0.0f;
        // The returned hint goes into the next call. Rotation and position wrap at their own end
        // times, so tracks of unequal length drift apart: at frame 60, ends of 50 and 40 give
        // frames 10 and 20.
        m_RotationHint = m_CubeRotation->EvaluateQuat(frame, m_CubeTurn, m_RotationHint);
    }
    if (m_CubePosition != nullptr)
    {
        const float end = m_CubePosition->GetEndTime();
        const float frame = end > 0.0f ? std::fmod(seconds * kAnimationFps, end) : 0.0f;
        m_PositionHint = m_CubePosition->EvaluateVector3(frame, m_CubeOffset, m_PositionHint);
    }
    if (m_Material)
        m_Material->Animate(seconds * kEffectFps, 0.0f, 0, ++m_Stamp);
}

// Returns false and leaves out untouched when there are no cube tracks.
bool ModelDemo::CubeWorld(D3DXMATRIX& out) const
{
    if (!HasCubeTracks())
        return false;
    Matrix4 m;
    m_CubeTurn.ToMatrix(m);
    // Set after the rotation, so the offset stands whatever ToMatrix wrote there.
    m.SetTranslationPart(m_CubeOffset);
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = m.m[i][j];
    }
    return true;
}

// Points at four floats, red, green, blue, alpha. Don't hold the pointer past ReleaseMaterial,
// which destroys the material.
const float* ModelDemo::Tint() const
{
    return m_Material ? m_Material->GetConstant(0) : kWhite;
}

uint32_t ModelDemo::TintColor() const
{
    const float* c = Tint();
    // Packs alpha into the top byte, then red, green, blue: the tint (1, 0.5, 0, 1) becomes
    // 0xFFFF8000.
    return (uint32_t(Channel(c[3])) << 24) | (uint32_t(Channel(c[0])) << 16) | (uint32_t(Channel(c[1])) << 8) |
           uint32_t(Channel(c[2]));
}

void ModelDemo::DrawBones() const
{
    if (m_Figure == nullptr)
        return;
    for (int32_t i = 0; i < m_Figure->GetNumBones(); ++i)
    {
        const int32_t parent = m_Figure->GetBone(i)->m_ParentID;
        // A root bone has a negative parent and gets no line; the check also keeps that value from
        // indexing m_Origins.
        if (parent >= 0)
            DebugDraw::Line(m_Origins[size_t(parent)], m_Origins[size_t(i)], 0xFFFFE0A0u);
    }
}

} // namespace Vesk::kavrel
