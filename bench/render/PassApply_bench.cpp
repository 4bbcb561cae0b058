// Pass::Apply of a recorded pass (twelve render states, six texture-stage states, four sampler
// states and four constant registers in its state block, a texture that is bound already)
// against setting the same states on the device one by one. The "ratio" counter is the one-by-one
// time over Apply's (goal: 1 or more).
#include "EffectBenchSupport.h"

#include "RenderSystem/ShaderPass.h"

#include <benchmark/benchmark.h>

#include "../BenchTiming.h"

#include <algorithm>
#include <chrono>

namespace
{

using namespace Vesk;

// Built on the first call and kept for the rest of the process. That call needs a running device,
// so Run starts the device before it asks for the pass.
Shader::Pass& RecordedPass()
{
    static Shader::Pass* pass = []
    {
        auto* p = new Shader::Pass;
        const uint32_t states[][2] = {{D3DRS_ZENABLE, 1},           {D3DRS_ZWRITEENABLE, 1},
                                      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_CULLMODE, D3DCULL_CCW},
                                      {D3DRS_ALPHABLENDENABLE, 1},  {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                                      {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_ALPHATESTENABLE, 1},
                                      {D3DRS_ALPHAREF, 96},         {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
                                      {D3DRS_FOGENABLE, 0},         {D3DRS_COLORWRITEENABLE, 15}};
        for (const auto& s : states)
            p->AddRenderState(s[0], s[1], false);
        // Both stages get the same three states; the check later reads the colour operation of
        // stage 1, the last one recorded.
        for (uint32_t stage = 0; stage < 2; ++stage)
        {
            p->AddTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE, false);
            p->AddTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE, false);
            p->AddTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_DIFFUSE, false);
        }
        for (uint32_t sampler = 0; sampler < 2; ++sampler)
        {
            p->AddSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, false);
            p->AddSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP, false);
        }
        // Register 2, for example, receives (2, 1, 2, 3), so the registers differ in their first
        // component only.
        for (uint32_t reg = 0; reg < 4; ++reg)
            p->AddVertexShaderConstant(reg, float(reg), 1, 2, 3);
        p->SetPixelShader(nullptr, int32_t(D3DPS_VERSION(0, 0)), nullptr);
        p->SetVertexShader(nullptr, int32_t(D3DVS_VERSION(0, 0)), nullptr);
        // Comes after all the states and both shaders have been given. Run tests the resulting
        // state block and measures nothing if it is null.
        p->Compile();
        return p;
    }();
    return *pass;
}

void ApplyPass()
{
    RecordedPass().Apply();
}

// The same states, each set by its own call.
void OneByOne()
{
    // The values come from the pass's own lists, so a state added to the recorded pass is set here
    // too and the two sides stay comparable.
    const Shader::Pass& p = RecordedPass();
    IDirect3DDevice9* device = g_pRenderSg->GetDevice();
    for (const Shader::Pass::RenderState& rs : p.m_RenderStates)
        device->SetRenderState(D3DRENDERSTATETYPE(rs.State), rs.Value);
    // Sending every entry as a vertex constant is right only while the recorded pass adds no pixel
    // shader constants.
    for (const Shader::Pass::ShaderConstantF& c : p.m_PixelVertexConstants)
        device->SetVertexShaderConstantF(c.Register, c.Value, 1);
    for (const Shader::Pass::SamplerState& s : p.m_SamplerStates)
        device->SetSamplerState(s.Sampler, D3DSAMPLERSTATETYPE(s.Type), s.Value);
    for (const Shader::Pass::TextureStageState& t : p.m_TextureStageStates)
        device->SetTextureStageState(t.Stage, D3DTEXTURESTAGESTATETYPE(t.Type), t.Value);
    // Matches the null shaders of the recorded pass, so this side also pays for clearing both.
    g_pRenderSg->SetPixelShader(nullptr);
    g_pRenderSg->SetVertexShader(nullptr);
}

bool Check()
{
    // Zero differs from both expected values, so a query that writes nothing fails the check.
    uint32_t ref = 0, op = 0;
    g_pRenderSg->GetDevice()->GetRenderState(D3DRS_ALPHAREF, &ref);
    g_pRenderSg->GetDevice()->GetTextureStageState(1, D3DTSS_COLOROP, &op);
    // Clears the alpha reference after reading it; otherwise the 96 left by the first way would
    // let the second pass without setting anything.
    g_pRenderSg->GetDevice()->SetRenderState(D3DRS_ALPHAREF, 0);
    return ref == 96 && op == D3DTOP_MODULATE;
}

// Returns the fastest of seven rounds, as the time of all 20,000 calls and not of one. The ratio
// is unaffected because both sides use the same count.
double Seconds(void (*apply)())
{
    double best = 1e30;
    for (int r = 0; r < 7; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20000; ++i)
            apply();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void Run(benchmark::State& state, void (*apply)())
{
    // The order matters: the pass is first built on the right of the ||, which is reached only
    // once the device has started.
    if (!effectbench::Start() || RecordedPass().GetStateBlock() == nullptr)
    {
        state.SkipWithError("no device");
        return;
    }
    // Both ways must set the states.
    for (void (*way)() : {ApplyPass, OneByOne})
    {
        way();
        if (!Check())
        {
            state.SkipWithError("the states were not set");
            return;
        }
    }
    for (auto _ : state)
        apply();
    // Both ways are timed again here, whichever one the loop above ran, so each benchmark reports
    // the ratio the same way up: 40 ms one by one against 20 ms for Apply gives 2.
    vbench::ReportGoal(state, "ratio", Seconds(OneByOne) / Seconds(ApplyPass), vbench::Goal::AtLeast, 1.0);
}

void RecordedPassApply(benchmark::State& state)
{
    Run(state, ApplyPass);
}

void StatesOneByOne(benchmark::State& state)
{
    Run(state, OneByOne);
}

} // namespace

BENCHMARK(RecordedPassApply);
BENCHMARK(StatesOneByOne);
