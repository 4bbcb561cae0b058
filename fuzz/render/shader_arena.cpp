// Any bytes as a shader arena. The effects of a file that loads are found through its aliases
// and applied at every level; a reported error ends only that input.
#include "EffectFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!vfuzz::StartEffectSystem() || size > (1u << 16))
        return 0;
    try
    {
        const vfuzz::InputReports reports;
        if (Vesk::Shader::LoadShaderArena(data, size))
        {
            for (int32_t i = 0; i < Vesk::Shader::GetNumShaderAliases(); ++i)
            {
                Vesk::Shader::Effect* e = Vesk::Shader::FindEffect(Vesk::Shader::GetShaderAlias(i)->Alias, 0);
                if (e != nullptr && e->IsArenaEffect())
                    vfuzz::ApplyEffect(e);
                if (e != nullptr)
                    e->Release();
            }
            for (int32_t i = 0; i < Vesk::Shader::GetNumLoadedEffects(); ++i)
            {
                Vesk::Shader::Effect* e = Vesk::Shader::GetLoadedEffect(i);
                vfuzz::ApplyEffect(e->Select(0, i % 4));
            }
        }
    }
    catch (const vfuzz::Report&)
    {
    }
    Vesk::Shader::ClearAll();
    return 0;
}
