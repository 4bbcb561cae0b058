// The material's links to the renderer. Not yet: the effect registry and the texture cache are
// not built. Until they are, no effect is found (a material keeps none and draws with what its
// caller binds) and no texture is created (every slot stays empty, so no frame is selected).
#include "MeshSystem/MaterialBinding.h"

namespace Vesk::MaterialBinding
{

Shader::Effect* FindEffect(const char*, uint32_t)
{
    return nullptr;
}

Shader::Effect* GetDefaultEffect()
{
    return nullptr;
}

void ReleaseEffect(Shader::Effect*) {}

bool EffectHasLods(const Shader::Effect*)
{
    return false;
}

uint32_t EffectFlags(const Shader::Effect*)
{
    return 0;
}

Texture* CreateTexture(const char*)
{
    return nullptr;
}

void ReleaseTexture(Texture*) {}

int32_t GetNumFrames(const Texture*)
{
    return 0;
}

void SelectFrame(Texture*, int32_t) {}

} // namespace Vesk::MaterialBinding
