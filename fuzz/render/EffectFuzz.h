// What the effect system's fuzz targets share: a render server on the headless device with the
// effect system's global objects and shader conditions, built once; a fatal-exit hook that ends
// only the input being run (a report leaves by throwing, as the tests' hook does); and the
// passes of the loaded effects applied at every level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Platform/os/Os.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderParameters.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"

namespace vfuzz
{

struct Report
{
};

inline void LeaveInput(const char*)
{
    throw Report{};
}

// While it lives, an error report ends only the input being run, and silently: the report is
// that input's answer, and the headless message box's line for every rejected input filled the
// run's log (over 100 MB in minutes).
class InputReports
{
public:
    InputReports()
        : m_Fatal(Vesk::SetFatalExitHook(&LeaveInput)),
          m_Box(Vesk::os::SetMessageBoxHook([](const char*, const char*, uint32_t style)
                                            { return (style & 0xF) == Vesk::os::MB_YESNO ? Vesk::os::IDYES : Vesk::os::IDOK; }))
    {
    }
    ~InputReports()
    {
        Vesk::SetFatalExitHook(m_Fatal);
        Vesk::os::SetMessageBoxHook(m_Box);
    }
    InputReports(const InputReports&) = delete;
    InputReports& operator=(const InputReports&) = delete;

private:
    Vesk::FatalExitHook m_Fatal;
    Vesk::os::MessageBoxHook m_Box;
};

inline bool StartEffectSystem()
{
    static const bool started = []
    {
        setenv("VESK_HEADLESS", "1", 0);
        QuietLog();
        if (VFS_Init() == 0)
            return false;
        Vesk::GlobalObjectManager::Build();
        new Vesk::RootServer();
        if (!Vesk::LoadBuffer::IsInitialized())
            Vesk::LoadBuffer::Initialize(1u << 20);
        using namespace Vesk;
        window::RegisterClassEx("Fuzz", window::DefWindowProc);
        window::HWND hwnd = window::CreateWindow("Fuzz", "fuzz", window::WS_CAPTION, window::CW_USEDEFAULT,
                                                 window::CW_USEDEFAULT, 32, 32);
        auto* server = new RenderServer(hwnd);
        const DisplayModeRequest mode = {32, 32, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 0};
        if (!server->Initialize(nullptr, -1) || !server->SetDisplayMode(&mode, hwnd, 0, RenderServer::VF_WINDOWED))
            return false;
        server->GetDevice()->SetRasterThreads(1); // as the other targets' servers (HeadlessServer.h)
        Shader::RegisterShaderCondition("SHADER_PLANTS", 0x10000);
        Shader::RegisterShaderCondition("SHADER_LOD", 0x20000);
        Shader::RegisterShaderCondition("SHADER_LIGHTMAP", 0x40000);
        return true;
    }();
    return started;
}

inline void ApplyPasses(Vesk::Shader::RenderState* rs, int depth = 0)
{
    using namespace Vesk;
    if (rs == nullptr || depth > 2)
        return;
    static float material[Shader::MATERIAL_CONSTANT_FLOATS] = {};
    static float object[Shader::OBJECT_CONSTANT_FLOATS] = {};
    static float lights[4][256] = {};
    static Texture* textures[Shader::TEXTURE_NUMBER_IDS] = {};
    const float* arrays[4] = {lights[0], lights[1], lights[2], lights[3]};
    for (int32_t i = 0; i < rs->GetNumPasses(); ++i)
    {
        Shader::Pass* p = rs->GetPass(i);
        p->Apply();
        p->ApplyMaterialParameters(material, textures);
        p->ApplyObjectParameters(object, textures);
        p->SetLights(15, arrays, 64);
    }
    if (rs->GetRestorePass() != nullptr)
        rs->GetRestorePass()->Apply();
    for (int32_t b = 0; b < Shader::RenderState::NUM_BLEND_STATES; ++b)
        ApplyPasses(rs->GetBlendState(b), depth + 1);
}

inline void ApplyEffect(Vesk::Shader::Effect* e)
{
    if (e == nullptr)
        return;
    ApplyPasses(e->GetDefaultRenderState());
    for (auto& entry : e->m_StateMap)
        ApplyPasses(entry.second);
    for (int32_t s = 0; s < Vesk::Shader::MAX_NUM_SPECIAL_RSTATES; ++s)
        ApplyPasses(e->m_SpecialRenderStates[s]);
}

} // namespace vfuzz
