// What the shadow passes' tests share: the brush world with a crate model that has a skin (so
// that its groups are queued, with the server's default effect), a second render manager for the
// casters and light passes, the shared shadow target given back after each test, and variables
// set for one test.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>

#include "RenderSystem/RenderManager.h"
#include "RenderSystem/RenderTarget.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/tests/BrushWorldFixture.h"
#include "UI/ConVar.h"

namespace Vesk::test
{

// A variable set for one test, its value given back after.
class ScopedInt
{
public:
    ScopedInt(ConVar& var, int32_t value) : m_Var(var), m_Old(var.GetInt()) { var.SetInt(value); }
    ~ScopedInt() { m_Var.SetInt(m_Old); }

private:
    ConVar& m_Var;
    int32_t m_Old;
};
class ScopedFloat
{
public:
    ScopedFloat(ConVar& var, float value) : m_Var(var), m_Old(var.GetFloat()) { var.SetFloat(value); }
    ~ScopedFloat() { m_Var.SetFloat(m_Old); }

private:
    ConVar& m_Var;
    float m_Old;
};

class ShadowPassTest : public BrushWorldTest
{
protected:
    void SetUp() override
    {
        BrushWorldTest::SetUp();
        m_Shadow = std::make_unique<RenderManager>(true);
        const Bytes bytes = SkinnedBoxModelFile({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_TRUE(VFS_AddMemoryFile("skinnedcrate.vmf", block, int(bytes.size())));
    }
    void TearDown() override
    {
        if (m_World != nullptr)
            m_World->m_ShadowManager = nullptr;
        if (g_TWorldGlobals.ShadowMapTarget != nullptr)
        {
            if (m_World != nullptr && m_World->m_ShadowTarget == g_TWorldGlobals.ShadowMapTarget)
            {
                m_World->m_ShadowTarget->Release();
                m_World->m_ShadowTarget = nullptr;
            }
            g_TWorldGlobals.ShadowMapTarget->Release();
            g_TWorldGlobals.ShadowMapTarget = nullptr;
        }
        BrushWorldTest::TearDown();
        VFS_RemoveMemoryFile("skinnedcrate.vmf", 1);
    }
    // A crate drawn in its skin.
    static BrushDesc Drawn(uint32_t saveId, const Vec3& at)
    {
        BrushDesc b = Crate(saveId, at);
        b.name = "skinnedcrate.vmf";
        return b;
    }

    std::unique_ptr<RenderManager> m_Shadow;
};

} // namespace Vesk::test
