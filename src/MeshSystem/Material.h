// Materials: how the faces of one mesh group are shaded. A material names its effect by alias,
// up to eight textures by file name, four constant registers that shaders read as
// "MaterialConstant_0" to "MaterialConstant_3", the blend mode and alpha reference, specular
// strength and gloss, shadow receiving, an alpha or bloom value, the surface material of game
// logic, and an optional small program (the "Animate" block) that changes the constants and the
// frames of animated textures over time.
//
// Programs are compiled into instructions from one process-wide pool of 32; their scratch
// registers r0..r3 and the time register dt are process-wide too, so materials are animated one
// after the other on the thread that draws.
#pragma once

#include "Core/BufString.h"

#include <cstdint>

namespace Vesk
{

class VScriptBlock;
class Texture;
namespace Shader
{
class Effect;
}

enum : uint32_t
{
    MATERIAL_FLAG_TEXTURES_CREATED = 0x2,
    MATERIAL_FLAG_ALPHATEST = 0x4,
    MATERIAL_FLAG_RECEIVE_SHADOWS = 0x8,
    MATERIAL_FLAG_ANIMATED = 0x20,
    MATERIAL_FLAG_ANIMATE_TEXTURES = 0x40,
    MATERIAL_FLAG_ANIMATE_PER_OBJECT = 0x80,
};

enum : uint16_t
{
    MATERIAL_BLEND_OPAQUE = 0,
    MATERIAL_BLEND_ALPHATEST = 1,
    MATERIAL_BLEND_ALPHABLEND = 2,
    MATERIAL_BLEND_ADDITIVE = 3,
    MATERIAL_BLEND_ADDITIVEBLUR = 4,
};

// Operation numbers of the animation program: the base of the mnemonic plus the number of
// destination components minus one ("dp3" and "dp4" keep their base).
enum : int32_t
{
    MATOP_MUL = 1,
    MATOP_DIV = 5,
    MATOP_ADD = 9,
    MATOP_SUB = 13,
    MATOP_DP3 = 17,
    MATOP_DP4 = 18,
    MATOP_MAD = 19,
    MATOP_SAT = 23,
    MATOP_LRP = 27,
    MATOP_MOD = 31,
    MATOP_FRM = 35,
    MATOP_ABS = 39,
    MATOP_MOV = 43,
};

// One instruction of a material's animation program.
struct MaterialAnimCmd
{
    float* Dest = nullptr;
    float* Source[3] = {nullptr, nullptr, nullptr}; // null when the operand is absent
    uint8_t DestComponents[4] = {0, 1, 2, 3};
    uint8_t SourceComponents[3][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}};
    int32_t Operation = 0;
    MaterialAnimCmd* Next = nullptr;
};

class Material
{
public:
    static constexpr int32_t MAX_NUM_CONSTANTS = 4;
    static constexpr int32_t MAX_NUM_TEXTURES = 8;
    static constexpr int32_t MAX_ANIMATED_TEXTURES = 3; // slots 0..2 follow the time
    static constexpr int32_t MAX_ANIM_CMDS = 32;        // the instruction pool of all materials

    Material();
    ~Material();
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Reads one "material" block. Loading never fails: bad keys are logged and skipped.
    bool Load(const VScriptBlock* bl);
    // Compiles the "Animate" block into the material's program.
    void LoadAnimation(const VScriptBlock* block);

    // Register kind 0 scratch register index, 1 the time register, 2 constant register index.
    float* GetRegister(int32_t kind, int32_t index);

    // Binds the effect once: the alias with the variant key (plus 8 for alpha-tested materials),
    // else "default", else the render server's default effect.
    void BindEffect(uint32_t variantKey);
    bool HasLods() const;
    void CreateTextures();
    void ReleaseTextures();

    // Runs the program: dt = (time, time2, time + phase); then, with "textures" set, animated
    // texture slots 0..2 show the frame of the time (periods in c3.x, c3.y, c3.z).
    void Animate(float time, float time2, uint16_t phase, uint32_t stamp);
    // The frame of an animated texture with numFrames frames and period p at time z: fmod(z, p)
    // / p x numFrames, truncated. False (no frame) for a period of 0 or less, or a frame outside
    // 0 .. numFrames - 1.
    static bool ComputeTextureFrame(float z, float period, int32_t numFrames, int32_t& frame);

    uint32_t GetFlags() const { return m_Flags; }
    const char* GetEffectName() const { return m_EffectName; }
    uint16_t GetBlendMode() const { return m_BlendMode; }
    uint16_t GetAlphaRef() const { return m_AlphaRef; }
    const float* GetConstant(int32_t index) const { return m_Constants[index]; }
    const char* GetTextureName(int32_t slot) const;
    Texture* GetTexture(int32_t slot) const { return m_Textures[slot]; }
    Shader::Effect* GetEffect() const { return m_Effect; }
    int32_t GetRenderId() const { return m_RenderId; }
    float GetSpecularStrength() const { return m_SpecularStrength; }
    float GetSpecularGloss() const { return m_SpecularGloss; }
    uint32_t GetSpecularPacked() const { return m_SpecularPacked; }
    uint32_t GetColorAlpha() const { return m_ColorAlpha; }
    void* GetSurface() const { return m_Surface; }
    const MaterialAnimCmd* GetProgram() const { return m_AnimateCmd; }
    uint32_t GetAnimateStamp() const { return m_AnimateStamp; }
    int32_t CountInstructions() const;

    // The free instructions of the process-wide pool (32 before the first material is loaded).
    static int32_t GetNumFreeAnimCmds();
    // The time register and scratch register index, for the drawing code and tests.
    static float* GetTimeRegister();
    static float* GetScratchRegister(int32_t index);

    uint32_t m_Flags;
    char m_EffectName[16];
    uint16_t m_BlendMode;
    uint16_t m_AlphaRef;
    float m_Constants[MAX_NUM_CONSTANTS][4];

private:
    void LoadTextures(const VScriptBlock* bl);
    void LoadConstants(const VScriptBlock* bl);
    void ComputeColorAlpha(const VScriptBlock* bl);
    void AnimateTextures(float z);
    void RecomputeSpecular();

    Texture* m_Textures[MAX_NUM_TEXTURES];
    BufString<32, 0>* m_TextureNames[MAX_NUM_TEXTURES];
    Shader::Effect* m_Effect;
    int32_t m_RenderId;
    float m_SpecularStrength;
    float m_SpecularGloss;
    uint32_t m_SpecularPacked;
    uint32_t m_ColorAlpha;
    void* m_Surface;
    MaterialAnimCmd* m_AnimateCmd;
    uint32_t m_AnimateStamp;
    // Set once a slot's period or frame was found unusable, so that it is warned about once.
    uint8_t m_FrameWarned;
};

} // namespace Vesk
