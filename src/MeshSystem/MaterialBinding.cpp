// The material's links to the renderer: effects from the effect registry by alias and variant
// key, the render server's default effect, and textures from the render server's texture cache.
#include "MeshSystem/MaterialBinding.h"

#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/Texture.h"

namespace Vesk::MaterialBinding
{

Shader::Effect* FindEffect(const char* alias, uint32_t variantKey)
{
    return alias != nullptr ? Shader::FindEffect(alias, variantKey) : nullptr;
}

Shader::Effect* GetDefaultEffect()
{
    Shader::Effect* effect = g_pRenderSg != nullptr ? g_pRenderSg->GetDefaultEffect() : nullptr;
    if (effect != nullptr)
        effect->AddRef();
    return effect;
}

void ReleaseEffect(Shader::Effect* effect)
{
    if (effect != nullptr)
        effect->Release();
}

bool EffectHasLods(const Shader::Effect* effect)
{
    return effect != nullptr && effect->GetNumLods() > 0;
}

uint32_t EffectFlags(const Shader::Effect* effect)
{
    return effect != nullptr ? effect->GetFlags() : 0;
}

Texture* CreateTexture(const char* name)
{
    return g_pRenderSg != nullptr && name != nullptr ? g_pRenderSg->CreateTexture(name) : nullptr;
}

void ReleaseTexture(Texture* texture)
{
    if (texture != nullptr)
        texture->Release();
}

int32_t GetNumFrames(const Texture* texture)
{
    if (texture == nullptr || texture->GetTextureType() != TEXTURE_ANIM)
        return 0;
    return int32_t(static_cast<const TextureAnim*>(texture)->GetNumFrames());
}

void SelectFrame(Texture* texture, int32_t frame)
{
    if (frame >= 0 && GetNumFrames(texture) > 0)
        static_cast<TextureAnim*>(texture)->SelectFrame(uint32_t(frame));
}

} // namespace Vesk::MaterialBinding
