// The demo's effects: loading, the plume on the figure, the bursts, the frame's update and drawing.
#include "game/tests/showcase/DemoEffects.h"

#include <algorithm>

#include "Core/Log.h"
#include "EffectSystem/EffectManager.h"
#include "EffectSystem/IEffect.h"
#include "RenderSystem/RenderServer.h"
#include "game/DemoScale.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{

namespace
{

// Effects are looked up by name when they are made, not when the library is loaded. A missing
// plume gives a warning in AttachPlume, while a missing burst passes silently and is tried again
// at the next interval.
constexpr const char* kPlume = "Plume";
constexpr const char* kBurst = "Burst";
constexpr const char* kLibrary = "Scripts\\Effects\\Demo.vefl";
// The library's effects are the demo's own: its tag.
constexpr int32_t kLibraryTag = 1;

} // namespace

DemoEffects::DemoEffects()
{
    // The application's manager has read the effect folder already.
    int32_t fromFolder = 0;
    // m_Own stays empty when the application's manager is used, so the destructor then only drops
    // the pointer to it.
    if (g_sgEffectMgr != nullptr)
    {
        m_Manager = g_sgEffectMgr;
        fromFolder = m_Manager->GetNumDefinitions();
    }
    else
    {
        m_Own = std::make_unique<EffectManager>();
        m_Manager = m_Own.get();
        fromFolder = m_Manager->LoadEffectFolder();
    }
    int32_t fromLibrary = 0;
    if (IFileStream* library = VFS_OpenFile(kLibrary, VFS_OPEN_EXISTING))
    {
        // A negative result counts as zero definitions in the log line below.
        fromLibrary = std::max(0, m_Manager->LoadEffectLibrary(library, kLibraryTag, false));
        VFS_CloseFile(library);
    }
    else
        LogWarning("WARNING: The effect library <%s> is missing", kLibrary);
    LogPrintf("Effects: %d definitions (%d from %s, %d from the library)", m_Manager->GetNumDefinitions(), fromFolder,
              EFFECT_FOLDER, fromLibrary);

    if (g_pRenderSg != nullptr)
    {
        m_Render.SetMaxParticleEmitters(512);
        m_RenderReady = m_Render.Initialize();
        if (!m_RenderReady)
            LogWarning("WARNING: Failed to initialize particle render");
        // The demo frame's view: from behind and above, towards the origin.
        m_Camera.SetProjectionMode(1);
        m_Camera.SetPosition(Vector3(0, 1.5f, -6.0f) * kDemoScale);
        m_Camera.SetTarget(Vector3(0, 0, 0));
        // The ratio is height over width, so 1280 by 720 gives 0.5625; the max keeps a zero width
        // out of the division.
        m_Camera.SetProjection(0.9f,
                               float(g_pRenderSg->GetHeight()) / float(std::max(1u, g_pRenderSg->GetWidth())),
                               0.5f * kDemoScale, 50.0f * kDemoScale);
    }
}

DemoEffects::~DemoEffects()
{
    m_Render.ResetQueues(false);
    // The effects go back while their manager still exists; m_Own, which may be that manager, is
    // destroyed last.
    for (IEffect* e : m_Effects)
    {
        e->SetHeld(false);
        e->DeleteThis();
    }
    m_Effects.clear();
    m_Plume = nullptr;
    m_Manager = nullptr;
    m_Own.reset();
}

int32_t DemoEffects::Definitions() const
{
    return m_Manager->GetNumDefinitions();
}

bool DemoEffects::AttachPlume(INode* node)
{
    // A second call is refused while a plume lives. Once Frame has given back a finished plume,
    // m_Plume is null and a new one can be attached.
    if (m_Plume != nullptr || node == nullptr)
        return false;
    m_Plume = m_Manager->CreateEffectByName(kPlume, nullptr, node);
    if (m_Plume == nullptr)
    {
        LogWarning("WARNING: The effect <%s> could not be made", kPlume);
        return false;
    }
    // m_Effects is the list that updates the plume and gives it back; m_Plume is a second pointer
    // to the same effect.
    m_Effects.push_back(m_Plume);
    return true;
}

void DemoEffects::Frame(float dt)
{
    m_Time += dt;
    if (m_Time >= m_NextBurst)
    {
        // Counted from the current time, so a long frame plays one burst and catches up on none:
        // due at 3.8 and reached at 10.0, the next is due at 13.0.
        m_NextBurst = m_Time + kBurstInterval;
        Matrix4 at = Matrix4::IDENTITY;
        at.SetTranslation(Vector3(2.2f, 0.3f, -1.0f) * kDemoScale); // beside the cube, in view
        if (IEffect* burst = m_Manager->CreateEffectByName(kBurst, &at, nullptr))
        {
            m_Effects.push_back(burst);
            ++m_Bursts;
        }
    }
    m_Render.ResetQueues(false);
    for (size_t i = 0; i < m_Effects.size();)
    {
        IEffect* e = m_Effects[i];
        e->Update(m_Time);
        if (e->IsFinished())
        {
            // Finished effects go back to their pool, as the world gives back the ones it owns.
            if (e == m_Plume)
                m_Plume = nullptr;
            e->DeleteThis();
            // The erase moves the later effects down, so i stays: when index 1 of three finishes,
            // the third is handled next at index 1.
            m_Effects.erase(m_Effects.begin() + std::ptrdiff_t(i));
            continue;
        }
        e->Simulate(m_Time);
        e->Render(m_RenderReady ? &m_Render : nullptr);
        ++i;
    }
    m_Queued = m_Render.GetNumParticleEmitters() + m_Render.GetNumSecondEmitters() + m_Render.GetNumThirdEmitters();
    if (!m_RenderReady)
        return;
    // The third value is the inverse of the gap between the first two, 60 - 20 = 40, so the three
    // must change together.
    const float fog[4] = {20.0f * kDemoScale, 60.0f * kDemoScale, 1.0f / (40.0f * kDemoScale), 1.0f};
    for (int32_t list = 0; list < 3; ++list)
        m_Render.Render(&m_Camera, fog, list);
}

} // namespace Vesk::kavrel
