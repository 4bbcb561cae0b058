// Vertex and pixel programs of the device (shader models 1.1 to 3.0, as decoded and checked by
// ShaderProgram) written out as GLSL 330 core, to run as the same program on an OpenGL driver.
//
// What the text expects from whoever draws with it:
//  - vertex: `uniform vec4 vk_C[256]`, `uniform ivec4 vk_I[16]`, `uniform int vk_B[16]`,
//    `uniform vec4 vk_PosFix` (the half-pixel offset in clip units, x and y), inputs
//    `layout(location = L) in vec4 vk_In<L>` as listed in `inputs`, samplers `vk_S<n>`;
//  - pixel: `pk_C[224]`, `pk_I[16]`, `pk_B[16]`, samplers `pk_S<n>` of the kinds listed in
//    `samplers`, outputs `layout(location = k) out vec4 pk_Out<k>`; the programs of models 1.x
//    also read the bump-environment states of their stages, `uniform vec4 pk_BumpMat[8]`
//    (00, 01, 10, 11), `uniform vec4 pk_BumpLum[8]` (scale, offset) and `uniform int
//    pk_TexProj[8]` (non-zero where the stage's coordinates are projected);
//  - both: `uniform int vk_TexFlip[16]` / `pk_TexFlip[16]`: for a 2D sampler whose texture is
//    stored bottom row first, the texture's height (v is turned over), else 0; the vertex stage `uniform vec4
//    vk_ClipPlane[6]` (clip space, written to gl_ClipDistance); the pixel stage the device's
//    steps after the program: `uniform int pk_AlphaFunc` (the alpha test's comparison, 0 for
//    none) with `uniform float pk_AlphaRef` (0..255), and below model 3.0 fog: `uniform int
//    pk_FogMode` (0 none, 1 the vertex fog vk_V_FOG_0.x, 2 + D3DFOG_* for fog by depth),
//    `pk_FogColor`, `pk_FogParams` (start, end, density). Left unset, they are all off;
//  - varyings `vk_V_<usage name>_<usage index>` (vec4): a model 3.0 program passes what it
//    declares, the others colours 0 and 1, texture sets 0..7 and fog at their fixed registers;
//  - the picture is drawn with row 0 of the target at the top (OpenGL's upper-left origin),
//    the device's winding of front faces given to glFrontFace.
#pragma once

#include "Platform/gpu/ShaderProgram.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vesk::Gpu
{

struct GlslVertexInput
{
    uint8_t usage = 0;
    uint8_t usageIndex = 0;
    bool declared = false; // false: read by a program of model below 3.0 without a declaration
    int location = 0;
};

struct GlslSampler
{
    int index = 0;
    uint8_t kind = Sh::TEX_2D; // Sh::TexKind
};

struct GlslProgram
{
    bool pixel = false;
    std::string text;
    std::vector<GlslVertexInput> inputs;
    std::vector<GlslSampler> samplers;
    std::string error; // set, with empty text, when the program cannot be translated
    bool Ok() const { return error.empty(); }
};

// Translates a decoded program. On failure `error` names the instruction that cannot be
// translated (the program then stays on the software path).
GlslProgram TranslateToGlsl(const ShaderProgram& program);

// The name a semantic carries in varying names ("TEXCOORD", "COLOR", ...).
const char* GlslUsageName(uint8_t usage);

// Translations kept by the bytes of their token streams, so that each program is decoded and
// written out once however often it is created. Thread-safe.
class GlslCache
{
public:
    explicit GlslCache(size_t capacity = 512) : m_Capacity(capacity) {}

    // The translation of a stream of `count` tokens (the end token included). A stream that
    // does not decode gives a program whose error is the decoder's.
    std::shared_ptr<const GlslProgram> Get(const uint32_t* tokens, size_t count);

    size_t Size() const;
    size_t Translations() const { return m_Translations; }

private:
    size_t m_Capacity;
    mutable std::mutex m_Mutex;
    std::unordered_map<std::string, std::shared_ptr<const GlslProgram>> m_Entries;
    size_t m_Translations = 0;
};

} // namespace Vesk::Gpu
