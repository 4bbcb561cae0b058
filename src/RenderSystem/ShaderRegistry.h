// The effect system's process-wide state, shared by the registry and the arena loader: the loaded
// effects, the alias table, the shader conditions and the blocks the arena is read into.
#pragma once

#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/ShaderRenderState.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Vesk
{

namespace Shader
{

namespace Registry
{

// Each entry holds one reference, in order of registration.
std::vector<Effect*>& LoadedEffects();
std::vector<ShaderAlias>& Aliases();

// What the arena was read into: its render states, passes, the pass arrays' bytes and its
// effects. Each block is one allocation, freed by ClearAll.
struct ArenaBlocks
{
    std::unique_ptr<RenderState[]> RenderStates;
    std::unique_ptr<Pass[]> Passes;
    std::unique_ptr<uint32_t[]> PassParams; // 4-byte words, so that every entry is aligned
    std::unique_ptr<Effect[]> Effects;
    int32_t NumRenderStates = 0;
    int32_t NumPasses = 0;
    int32_t NumPassParamBytes = 0;
    int32_t NumEffects = 0;

    bool Empty() const { return !RenderStates && !Passes && !PassParams && !Effects; }
};
ArenaBlocks& Arena();
// Frees the arena's blocks (its effects leave the registry first).
void FreeArena();

// Case-insensitive comparisons: aliases and render-state names fold the ASCII letters only.
bool AliasEquals(const char* a, const char* b);
// An alias cut to the table's 23 characters.
void SetAlias(ShaderAlias& record, const char* alias, size_t length);

} // namespace Registry

} // namespace Shader

} // namespace Vesk
