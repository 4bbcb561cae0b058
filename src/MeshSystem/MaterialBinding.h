// What a material takes from the renderer: its effect from the effect registry and its textures
// from the texture cache. The material code reaches them only through these calls.
#pragma once

#include <cstdint>

namespace Vesk
{

class Texture;
namespace Shader
{
class Effect;
}

namespace MaterialBinding
{

// The effect of the alias compiled for the variant key, with a reference for the caller; null
// when there is none.
Shader::Effect* FindEffect(const char* alias, uint32_t variantKey);
// The render server's default effect with a reference added; null without one.
Shader::Effect* GetDefaultEffect();
void ReleaseEffect(Shader::Effect* effect);
// True when the effect has at least one lower level of detail.
bool EffectHasLods(const Shader::Effect* effect);
// The effect's flag word (0x01 "UseEnvSamples", 0x02 "UseRefractTexture"); 0 without one.
uint32_t EffectFlags(const Shader::Effect* effect);

// The cached texture of the file name (loading options in angle brackets), with a reference.
Texture* CreateTexture(const char* name);
void ReleaseTexture(Texture* texture);
// The frames of a frame-sequence texture; 0 for any other texture.
int32_t GetNumFrames(const Texture* texture);
void SelectFrame(Texture* texture, int32_t frame);

} // namespace MaterialBinding
} // namespace Vesk
