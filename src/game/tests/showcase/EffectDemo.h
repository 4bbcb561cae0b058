// The demo's effects: the start-up's shader steps (the shader
// conditions, the shader arena, the shader list when the arena cannot be used) and the demo cube
// drawn through the effect of an alias, its render state's passes applied around the draw and
// its restore pass after it.
#pragma once

#include "Client/app/MainPC.h"

#include "Platform/d3dx/D3DXMath.h"

#include <cstdint>

namespace Vesk::Shader
{
class Effect;
}

namespace Vesk::kavrel
{

class DemoCube;

// Where the effects of this run come from (the application's shader loading).
using EffectSource = ::ShaderSource;
using ::RegisterShaderConditions;

// The start-up's shader steps, after the render server is made: the shader conditions; with
// useArena, the shader arena when its file opens ("Load shader arena.."); the shader list when
// the arena is off, missing or refused.
EffectSource PrepareEffects(bool useArena = true);

// Gives back every effect, the shader parameters and the alias table; before the render server
// goes.
void ReleaseEffects();

// The demo cube drawn through an effect found by alias (variant key 0). Made after
// PrepareEffects, given up before ReleaseEffects.
class EffectCube
{
public:
    explicit EffectCube(const char* alias = "Cube");
    ~EffectCube();
    EffectCube(const EffectCube&) = delete;
    EffectCube& operator=(const EffectCube&) = delete;

    bool Ready() const { return m_Effect != nullptr; }
    Shader::Effect* GetEffect() const { return m_Effect; }

    // A tint (red, green, blue) scales the shared light colour and ambient colour of the shader
    // parameters as the data gives them; null puts them back.
    void SetTint(const float* tint);

    // Draws the cube once for each pass of the effect's render state: the pass applied, then its
    // material and object levels (the object's constants carry the transposed world-view-
    // projection in vectors 0..3 and the world in 4..6), then the draw; the restore pass last.
    // The number of passes drawn (0 when not ready).
    int32_t Draw(DemoCube& cube, const D3DXMATRIX& world, const D3DXMATRIX& viewProj);

private:
    Shader::Effect* m_Effect = nullptr;
    int32_t m_LightColor = -1, m_Ambient = -1;
    float m_BaseLightColor[4] = {}, m_BaseAmbient[4] = {};
};

} // namespace Vesk::kavrel
