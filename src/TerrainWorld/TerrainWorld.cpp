// The world object: construction, Initialize, Shutdown and destruction, the two threads it owns
// and the per-frame update.
#include "TerrainWorld/TerrainWorld.h"

#include <atomic>
#include <cstring>

#include "Core/BaseThread.h"
#include "Core/Log.h"
#include "EffectSystem/ParticleRender.h"
#include "Landscape/LandScape.h"
#include "Landscape/SkyDome.h"
#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/TexturePostProcess.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldPhysicsThread.h"
#include "TerrainWorld/TWorldPortalTraversal.h"
#include "TerrainWorld/VisPortal.h"
#include "TerrainWorld/VisibleArea.h"
#include "UI/ConVar.h"
#include "UI/DebugOutput.h"
#include "Visibility/QuadTree.h"
#include "World/ExplosionDefines.h"
#include "World/INode.h"

namespace Vesk
{

extern ConVar r_refrtexsize;
int32_t TWorldSetCSM(ParseArgs& args, OutputDevice* output, void* userData);

namespace
{

template <class T> void ReleaseRef(T*& p)
{
    if (p != nullptr)
        p->Release();
    p = nullptr;
}

// The shared shader with one more reference for the world, or null.
PixelShader* TakeShader(PixelShader* shared)
{
    if (shared != nullptr)
        shared->AddRef();
    return shared;
}

RenderTarget* TakeTarget(RenderServer* rs, uint32_t tag)
{
    RenderTarget* target = rs != nullptr ? rs->FindRenderTarget(tag) : nullptr;
    if (target != nullptr)
        target->AddRef();
    return target;
}

// Frees an array the world owns and forgets it (and its count).
template <class T> void FreeArray(T*& array)
{
    delete[] array;
    array = nullptr;
}
template <class T, class N> void FreeArray(T*& array, N& count)
{
    FreeArray(array);
    count = 0;
}

} // namespace

TerrainWorld::TerrainWorld()
{
    for (TWorldFloat4& p : m_Params)
        p = TWorldFloat4{};
    m_Params[2] = {8.0f, 1.1f, 255.0f, 1.0f};
    m_Params[5].x = 1.0f;
    m_Params[7] = {1000.0f, 10.0f, 3000.0f, 1.0f};
    m_Params[9] = {1000.0f, 10.0f, 3000.0f, 1.0f};
    m_Params[13].x = 1.0f;
    m_Params[16] = {0.0f, 0.0f, 1.0f, 0.0f};

    m_RenderManager = g_pRenderSg != nullptr ? g_pRenderSg->GetRenderManager() : nullptr;
    VESK_ASSERT_TEXT(m_RenderManager != nullptr, "m_RenderManager");
    for (int32_t i = 0; i < THREAD_NUM_SUPPORTED; ++i)
        m_Tracer[i].SetWorld(this, i);
    m_PlanesStack.Allocate(PlanesStack::kDefaultSize);
    m_ShaderConstants = new TWorldFloat4[MAX_SHADER_CONSTANTS];
    m_ShaderConstantsPtr = m_ShaderConstants;
    for (uint32_t& h : m_ShaderHandles)
        h = VESK_INVALID;
}

TerrainWorld::~TerrainWorld()
{
    Shutdown();
    ReleaseRenderReferences();
    FreeGlobalPhysics();
    delete[] m_ShaderConstants;
    m_ShaderConstants = m_ShaderConstantsPtr = nullptr;
}

// ---- Initialize ----------------------------------------------------------------------------

namespace
{
// Worlds initialised and not yet shut down: their controllers hold blocks of the physics
// manager's memory.
std::atomic<int32_t> g_WorldsHoldingPhysicsMemory{0};
} // namespace

bool TerrainWorld::Initialize()
{
    if (!m_HoldsPhysicsMemory)
    {
        m_HoldsPhysicsMemory = true;
        ++g_WorldsHoldingPhysicsMemory;
    }
    StartCullThread();

    StartPhysicsThread();

    TakeRenderResources();
    TakeShaderHandles();

    VESK_ASSERT_TEXT(m_NumConsoleCmds == 0, "m_NumConsoleCmds==0");
    RegisterConsoleCommand("SetCSM", &TWorldSetCSM, nullptr);
    m_Params[6] = TWorldFloat4{};
    m_Params[8] = TWorldFloat4{};
    if (TDebugOutput<TerrainWorld>* output = GetTerrainWorldDebugOutput())
        output->Add(this);
    return true;
}

void TerrainWorld::TakeRenderResources()
{
    RenderServer* rs = g_pRenderSg;
    // The post-process shaders and targets: without the texture shaders the rest of this step is
    // left out.
    if (m_SimpleTexturePShader == nullptr && g_SimpleTexturePShader != nullptr)
        m_SimpleTexturePShader = TakeShader(g_SimpleTexturePShader);
    if (m_SimpleTexturePShader != nullptr && m_BloomPShader == nullptr && g_BloomPShader != nullptr)
        m_BloomPShader = TakeShader(g_BloomPShader);
    if (m_SimpleTexturePShader != nullptr && m_BloomPShader != nullptr)
    {
        if (m_BloomColorPShader == nullptr)
            m_BloomColorPShader = TakeShader(g_BloomColorShader);
        if (m_SimpleTarget == nullptr)
            m_SimpleTarget = TakeTarget(rs, TWorldTag("SIMP"));
        const uint32_t bloomTags[2] = {TWorldTag("BLM1"), TWorldTag("BLM2")};
        for (int32_t i = 0; i < 2; ++i)
            if (m_BloomTargets[i] == nullptr)
            {
                m_BloomTargets[i] = TakeTarget(rs, bloomTags[i]);
                if (m_BloomTargets[i] == nullptr)
                    LogWarning("WARNING: Failed to find bloom render target (%d)..", i);
            }
    }
    if (m_PostSceneTarget == nullptr)
    {
        m_PostSceneTarget = TakeTarget(rs, TWorldTag("POST"));
        // An error report that does not stop the world.
        if (m_PostSceneTarget == nullptr)
            LogPrintf("ERROR: Failed to initialize postscene render target");
    }
    VESK_ASSERT_TEXT(m_MotionBlurPixelShader == nullptr, "m_MotionBlurPixelShader==NULL");
    m_MotionBlurPixelShader = TakeShader(g_MotionBlurShader);
    if (m_LuminancePShader == nullptr)
        m_LuminancePShader = TakeShader(g_TWorldGlobals.LuminanceShader);

    m_ShadowManager = s_ShadowManager;
    VESK_ASSERT_TEXT(m_ShadowManager != nullptr, "m_ShadowManager");
    if (m_ShadowManager != nullptr)
    {
        m_ShadowManager->Clear();
        const float fog[4] = {float((m_FogColor >> 16) & 0xFF) / 255.0f, float((m_FogColor >> 8) & 0xFF) / 255.0f,
                              float(m_FogColor & 0xFF) / 255.0f, float(m_FogColor >> 24) / 255.0f};
        m_ShadowManager->SetFogColor(fog);
    }

    if (m_RefractionTarget == nullptr)
    {
        const int32_t size = r_refrtexsize.GetInt();
        if (size > 0 && rs != nullptr && g_TWorldGlobals.RefractionTarget == nullptr)
        {
            auto* target = new RenderTarget();
            if (target->Create(uint32_t(size), uint32_t(size), rs->GetBackBufferFormat(), D3DFMT_UNKNOWN, 0, 0))
                g_TWorldGlobals.RefractionTarget = target;
            else
            {
                LogWarning("WARNING: Failed to create render target for refractions, size (%d)", size);
                target->Release();
            }
        }
        if (size > 0 && g_TWorldGlobals.RefractionTarget != nullptr)
        {
            m_RefractionTarget = g_TWorldGlobals.RefractionTarget;
            m_RefractionTarget->AddRef();
        }
        else if (m_SimpleTarget != nullptr)
        {
            m_RefractionTarget = m_SimpleTarget;
            m_RefractionTarget->AddRef();
        }
    }

    m_ParticlesRender = s_ParticleRender;
    VESK_ASSERT_TEXT(m_ParticlesRender != nullptr, "m_ParticlesRender");
    if (m_ParticlesRender != nullptr)
        m_ParticlesRender->ResetQueues(false);

    if (rs != nullptr)
    {
        // The blur is missing when its programs failed: the world then runs without it.
        m_BlurTexture = rs->FindPostProcessFilter(TWorldTag("BLUR"));
        if (m_BlurTexture == nullptr)
            LogWarning("WARNING: Failed to find the blur post process (m_BlurTexture)..");
        m_DeclPosNormTex = rs->GetVertexFormat(1);
        m_DeclPosColTex = rs->GetVertexFormat(2);
        VESK_ASSERT_TEXT(m_DeclPosNormTex != nullptr, "m_DeclPosNormTex");
        VESK_ASSERT_TEXT(m_DeclPosColTex != nullptr, "m_DeclPosColTex");
    }
}

void TerrainWorld::TakeShaderHandles()
{
    Shader::Parameters* params = Shader::g_pShaderParameters;
    VESK_ASSERT_TEXT(params != nullptr, "g_pShaderParameters != NULL");
    if (params == nullptr)
        return;
    const int32_t shadowSampler = params->FindSamplerIndex("ShadowBuffer");
    if (shadowSampler >= 0)
    {
        m_ShaderHandles[SHADERH_SHADOWBUFFER_SAMPLER] = uint32_t(shadowSampler);
        SamplerState state;
        state.magFilter = 2;
        state.minFilter = 2;
        state.mipFilter = 0;
        if (g_pRenderSg != nullptr)
            m_ShaderHandles[SHADERH_SHADOWBUFFER_SAMPLERSTATE] = uint32_t(g_pRenderSg->FindSamplerStateSet(state, true));
    }
    else
        LogWarning("WARNING: Failed to find or incorrect 'ShadowBuffer' sampler handle..");
    const int32_t shadowParam = params->FindIndex("ShadowBuffer");
    if (shadowParam >= 0)
        m_ShaderHandles[SHADERH_SHADOWBUFFER] = uint32_t(shadowParam);
    const int32_t indirection = params->FindSamplerIndex("IndirectionMap");
    if (indirection >= 0)
        m_ShaderHandles[SHADERH_INDIRECTIONMAP] = uint32_t(indirection);
    else
        LogWarning("WARNING: Failed to find 'IndirectionMap' sampler..");
    // The sun's colours and the ocean's block are float arrays the world points at its own data.
    const int32_t sunColors = params->FindArrayIndex("SunColors");
    if (sunColors >= 0)
        m_ShaderHandles[SHADERH_SUNCOLORS] = uint32_t(sunColors);
    else
        LogWarning("WARNING: Failed to find 'SunColors' shader handler..");
    const int32_t ocean = params->FindArrayIndex("OceanParams");
    if (ocean >= 0)
        m_ShaderHandles[SHADERH_OCEANPARAMS] = uint32_t(ocean);
    else
        LogWarning("WARNING: Failed to find 'OceanParams' shader handler..");
    struct Named
    {
        const char* name;
        int32_t index;
    };
    static constexpr Named kNamed[] = {
        {"DepthBias", SHADERH_DEPTHBIAS},         {"SunDirection", SHADERH_SUNDIRECTION},
        {"CameraPlanes", SHADERH_CAMERAPLANES},   {"CSMShadowRange", SHADERH_CSMSHADOWRANGE},
        {"LightParamsQ", SHADERH_LIGHTPARAMS_Q},  {"HumanSkinAmbient", SHADERH_HUMANSKINAMBIENT},
        {"ScreenSize", SHADERH_SCREENSIZE},
    };
    for (const Named& n : kNamed)
    {
        const int32_t index = params->FindIndex(n.name);
        if (index >= 0)
            m_ShaderHandles[n.index] = uint32_t(index);
        else
            LogWarning("WARNING: Failed to find '%s' shader handle..", n.name);
    }
    const int32_t terrainShadow = params->FindSamplerIndex("TerrainShadowmap");
    if (terrainShadow >= 0)
        m_ShaderHandles[SHADERH_TERRAINSHADOWMAP] = uint32_t(terrainShadow);
    const int32_t shadowTexture = params->FindSamplerIndex("ShadowTexture");
    if (shadowTexture >= 0)
        m_ShaderHandles[SHADERH_SHADOWTEXTURE] = uint32_t(shadowTexture);
}

// ---- Shutdown ------------------------------------------------------------------------------

void TerrainWorld::Shutdown()
{
    LogPrintf("TerrainWorld::Shutdown...");
    if (TDebugOutput<TerrainWorld>* output = GetTerrainWorldDebugOutput())
        output->Remove(this);
    OceanParams::RemoveFromDebugOutput(&m_Ocean);

    if (m_PhysicsThread != nullptr)
    {
        m_PhysicsThread->m_Thread.Stop();
        delete m_PhysicsThread;
        m_PhysicsThread = nullptr;
    }
    // The nodes the last pass left waiting to be put to sleep are told so while their owners
    // still hold them; then the list forgets them all (the brushes on it go with the loaded data).
    DeactivateFrameNodes();
    for (INode* node = m_FramePhysicsHead; node != nullptr;)
    {
        INode* next = node->m_NextFramePhysics;
        node->m_FramePhysicsFlags = 0;
        node->m_NextFramePhysics = nullptr;
        node = next;
    }
    m_FramePhysicsHead = m_FramePhysicsTail = nullptr;
    // The world objects' rigid bodies leave with their controllers, the nodes still registered
    // are let go and the queued controller changes carried out; the physics worlds go after them.
    ReleaseWorldModelBodies();
    ReleaseRegisteredNodes();
    ExecuteNodeCommands();
    FreePhysicsWorlds();
    StopCullThread();

    UnregisterConsoleCommands();
    LogPrintf("TerrainWorld::Shutdown::DestroyEffects...");
    FreeEffectRecords();
    FreeWeatherEffects();
    ReleaseVegetation();
    FreeLoadedData();
    FreeFlares();

    // Another world still running (the exit's fresh copy of a level, say) keeps the memory as it is.
    if (m_HoldsPhysicsMemory)
    {
        m_HoldsPhysicsMemory = false;
        --g_WorldsHoldingPhysicsMemory;
    }
    if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
    {
        manager->FlushReleases();
        if (g_WorldsHoldingPhysicsMemory.load() == 0)
            manager->ResetMemory();
    }
}

void TerrainWorld::FreeLoadedData()
{
    // Effects and projector lights.
    FreeProjectorLights();

    // Animation controllers go back to their pool, their hints to the arena's heap.
    while (ListClass* item = m_AnimControllers.m_Head)
    {
        m_AnimControllers.Remove(item);
        auto* controller = static_cast<TWorldAnimationController*>(item);
        controller->Clear(m_MemArena.GetSpace());
        m_AnimControllerPool.Delete(controller);
    }

    // The lights first: their links leave the brushes' listener lists while the brushes live.
    FreeLights();

    // Geometry, rooms, sky, terrain, lightmaps.
    FreeArray(m_Brushes, m_NumBrushes);
    FreeWaterSectors();
    FreeArray(m_LightSwitchHelpers, m_NumLightSwitchHelpers);
    FreeArray(m_ShadowReceiverBrushes);
    FreeArray(m_VisibleWaterSectors, m_NumVisibleWaterSectors);
    for (int32_t i = 0; i < m_WorldModels.Size(); ++i)
        delete static_cast<INode*>(m_WorldModels[i]);
    m_WorldModels.Clear();
    m_ObjectHandles.Clear();
    FreeArray(m_VisAreas, m_NumVisAreas);
    m_RoomHandles.Clear();
    FreeArray(m_Portals, m_NumPortals);
    m_PortalHandles.Clear();
    delete m_SkyBox;
    m_SkyBox = nullptr;
    FreeOccluders();
    ReleaseRef(m_Terrain);
    delete m_QuadTree;
    m_QuadTree = nullptr;
    FreeLightmaps();
    ReleaseRef(m_TerrainLightmap);

    // Rooms' tables, samples, the file's effects, explosion models.
    FreeArray(m_PotentialVisibleSet);
    FreeEnvSamples();
    FreeWorldEffects();
    m_NumBlinkingLights = 0;
    m_LightHandles.Clear();
    delete m_ExplosionDefines;
    m_ExplosionDefines = nullptr;
    ReleaseRef(m_ColorTable);
    ReleasePostEffectTables();
    FreeArray(m_RoomProperties, m_NumRoomProperties);
    FreeArray(m_VisAreaCustomParams, m_NumVisAreaCustomParams);
    ReleaseRef(m_MotionBlurTarget);
    m_MotionBlurFrame = -2;
}

void TerrainWorld::ReleaseRenderReferences()
{
    ReleaseDecalBuffers();
    // The skinned decals' projection programs (taken when the first of them was hung).
    if (m_DecalState != nullptr)
    {
        ReleaseRef(m_DecalState->m_SkinnedPixelShader);
        ReleaseRef(m_DecalState->m_SkinnedVertexShader);
    }
    for (RenderTarget*& t : m_BloomTargets)
        ReleaseRef(t);
    m_BlurTexture = nullptr;
    ReleaseRef(m_PostSceneTarget);
    ReleaseRef(m_BloomColorPShader);
    ReleaseRef(m_MotionBlurPixelShader);
    ReleaseRef(m_LuminancePShader);
    ReleaseRef(m_SimpleTexturePShader);
    ReleaseRef(m_BloomPShader);
    ReleaseRef(m_ShadowTarget);
    ReleaseRef(m_DepthBuffer);
    ReleaseRef(m_SimpleTarget);
    ReleaseRef(m_RefractionTarget);
    // The shadow manager is shared by every world: the light and projector passes left it this
    // world's eye, which the next world's shadow casters would read after this one is gone.
    if (m_ShadowManager != nullptr && m_ShadowManager->m_CameraPosition == &m_FrameEye)
        m_ShadowManager->m_CameraPosition = nullptr;
    m_ShadowManager = nullptr;
    m_ParticlesRender = nullptr;
}

// ---- Update and threads --------------------------------------------------------------------

// Update: TWorldUpdate.cpp.

void TerrainWorld::SuspendThreads(uint32_t flags)
{
    if ((flags & 0x1) != 0)
        SuspendCullThread();
    if ((flags & 0x2) != 0 && m_PhysicsThread != nullptr)
        m_PhysicsThread->m_Thread.Wait();
}

void TerrainWorld::ResumeThreads(uint32_t flags)
{
    if ((flags & 0x1) != 0)
        ResumeCullThread();
}

} // namespace Vesk
