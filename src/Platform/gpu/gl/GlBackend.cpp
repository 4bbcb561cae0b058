/*
 * Takes D3D9-style draws, clears and copies and carries them out with OpenGL, while the device's
 * surfaces keep their own copy in memory. A draw goes down a fixed-function or a shader path; both
 * bind textures first, then ready the target and depth surface, get a linked program, bind the
 * framebuffer, set arrays, states and uniforms, and draw last. A path that cannot take a draw
 * returns false before anything is drawn, so the caller can draw it itself. Either side may hold a
 * surface's newest pixels: the flag gpuNewer, the list m_Drawn and a waiting bit on the surface
 * mark those held by GL, and write versions tell when memory must be sent again. GL objects are
 * cached by the address of the device object or by a key, and after a lost context nothing is
 * drawn until Restart succeeds.
 */
#include "Platform/gpu/gl/GlBackend.h"

#include "Platform/gpu/gl/GlCalls.h"

#include "Platform/gpu/PixelFormat.h"
#include "Platform/gpu/gl/GlslTranslator.h"


#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

namespace Vesk::Gpu::Gl
{

// Gives the GL storage format, the upload format and type, and a swizzle that fills the channels
// the format lacks. A format outside the switch returns false and leaves `out` alone. `out` may be
// null, which makes the call a plain test, as HasFormat uses it. With `s3tc` off the DXT formats
// still succeed but come back marked as decoded, so the caller has to upload expanded texels
// instead of blocks.
bool GetTextureFormat(D3DFORMAT format, bool s3tc, TextureFormat* out)
{
    TextureFormat f;
    auto set = [&](GLenum internal, GLenum fmt, GLenum type, GLint r, GLint g, GLint b, GLint a)
    {
        f.internal = internal;
        f.format = fmt;
        f.type = type;
        f.swizzle[0] = r;
        f.swizzle[1] = g;
        f.swizzle[2] = b;
        f.swizzle[3] = a;
    };
    switch (format)
    {
    // D3D names channels from the highest bit down, so A8R8G8B8 lies in little-endian memory as
    // blue, green, red, alpha, which is GL_BGRA read by bytes. The 16-bit formats with alpha on
    // top use the _REV types for the same reason: these put the first component, blue, in the
    // lowest bits.
    case D3DFMT_A8R8G8B8:
        set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA);
        break;
    // Stored like A8R8G8B8, but the alpha swizzle is GL_ONE, so whatever the unused byte holds is
    // sampled as alpha 1.
    case D3DFMT_X8R8G8B8:
        set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case D3DFMT_R5G6B5:
        set(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case D3DFMT_A1R5G5B5:
        set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA);
        break;
    case D3DFMT_X1R5G5B5:
        set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case D3DFMT_A4R4G4B4:
        set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA);
        break;
    // One red channel holds the luminance and the swizzle repeats it: a stored 128 is sampled as
    // about (0.5, 0.5, 0.5, 1).
    case D3DFMT_L8:
        set(GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_RED, GL_RED, GL_RED, GL_ONE);
        break;
    case D3DFMT_A8L8:
        set(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, GL_RED, GL_RED, GL_RED, GL_GREEN);
        break;
    case D3DFMT_A8:
        set(GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
        break;
    // Channels that this and the float formats below lack are sampled as 1, where GL alone would
    // give 0 for a missing green or blue. A G16R16 texel reads as (r, g, 1, 1) and an R32F one as
    // (r, 1, 1, 1).
    case D3DFMT_G16R16:
        set(GL_RG16, GL_RG, GL_UNSIGNED_SHORT, GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        break;
    case D3DFMT_R16F:
        set(GL_R16F, GL_RED, GL_HALF_FLOAT, GL_RED, GL_ONE, GL_ONE, GL_ONE);
        break;
    case D3DFMT_G16R16F:
        set(GL_RG16F, GL_RG, GL_HALF_FLOAT, GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        break;
    case D3DFMT_A16B16G16R16F:
        set(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA);
        break;
    case D3DFMT_R32F:
        set(GL_R32F, GL_RED, GL_FLOAT, GL_RED, GL_ONE, GL_ONE, GL_ONE);
        break;
    case D3DFMT_G32R32F:
        set(GL_RG32F, GL_RG, GL_FLOAT, GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        break;
    case D3DFMT_A32B32G32R32F:
        set(GL_RGBA32F, GL_RGBA, GL_FLOAT, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA);
        break;
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        // DXT2 has the block layout of DXT3, and DXT4 that of DXT5, so three GL formats serve five
        // D3D ones. The upload format and type stay 0 because glCompressedTexImage2D takes
        // neither. Without S3TC the case falls through to the decoded path.
        if (s3tc)
        {
            GLenum internal = format == D3DFMT_DXT1 ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                              : format == D3DFMT_DXT5 || format == D3DFMT_DXT4
                                  ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
                                  : GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
            set(internal, 0, 0, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA);
            f.compressed = true;
            // Premultiplied blocks decode like the others here: the device reads them as stored.
            break;
        }
        [[fallthrough]];
    // BindTexture sees `decoded` and uploads DecodedBits() as 32-bit BGRA instead of the level's
    // own bytes. ATI2 takes this way with or without S3TC. Prepare refuses decoded formats, so
    // they serve for sampling only.
    case D3DFMT_ATI2:
        set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA);
        f.decoded = true;
        break;
    default:
        return false;
    }
    if (out)
        *out = f;
    return true;
}

namespace
{

// The default covers D3DCMP_ALWAYS and also values outside the enumeration, so a state that was
// never set lets pixels pass instead of handing GL an invalid enum.
GLenum CompareFunc(uint32_t f)
{
    switch (f)
    {
    case D3DCMP_NEVER:
        return GL_NEVER;
    case D3DCMP_LESS:
        return GL_LESS;
    case D3DCMP_EQUAL:
        return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
        return GL_LEQUAL;
    case D3DCMP_GREATER:
        return GL_GREATER;
    case D3DCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

// The two interfaces name these the other way round: INCRSAT stops at the largest value, which is
// plain GL_INCR, while INCR goes from 255 back to 0, which is GL_INCR_WRAP. The same holds for the
// decrements. KEEP and unknown values share the default.
GLenum StencilOp(uint32_t op)
{
    switch (op)
    {
    case D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

// Maps a single factor. The two BOTH values stand for a source and destination pair, so only their
// source half comes from here; the `factors` lambda in ApplyRaster sets the destination that
// belongs to it. D3DBLEND_ONE and unlisted values end in the default.
GLenum BlendFactor(uint32_t b)
{
    switch (b)
    {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
    case D3DBLEND_BOTHSRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
    case D3DBLEND_BOTHINVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
        return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return GL_ONE;
    }
}

// SUBTRACT is source minus destination and REVSUBTRACT the reverse, the same senses as in GL. With
// factors of one, a source of 0.75 over 0.25 gives 0.5 for the first and a value below zero for
// the second, which an ordinary 8-bit target stores as 0.
GLenum BlendEquation(uint32_t op)
{
    switch (op)
    {
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
        return GL_MIN;
    case D3DBLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// The default gives D3DTADDRESS_WRAP, which is also the mode D3D starts with, and catches a value
// of 0. MIRRORONCE shares the edge clamp.
GLint AddressMode(uint32_t a)
{
    switch (a)
    {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
    case D3DTADDRESS_MIRRORONCE:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// A vertex element as an attribute array: components, type, normalised.
bool AttributeFormat(uint8_t type, GLint* size, GLenum* glType, GLboolean* normalized)
{
    *normalized = GL_FALSE;
    // On false `size` and `glType` are not written, so a caller must test the result before using
    // them. FLOAT1 to FLOAT4 are consecutive values, so FLOAT3 gives 2 - 0 + 1 = 3 components. GL
    // fills the components an array lacks from (0, 0, 0, 1), which is why a three-component
    // position arrives with w = 1.
    switch (type)
    {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_FLOAT3:
    case D3DDECLTYPE_FLOAT4:
        *size = GLint(type - D3DDECLTYPE_FLOAT1 + 1);
        *glType = GL_FLOAT;
        return true;
    // GL_BGRA in place of a component count makes GL read the four bytes as blue, green, red,
    // alpha, the memory order of a D3DCOLOR. GL takes that size with normalised data only, so the
    // flag cannot be dropped.
    case D3DDECLTYPE_D3DCOLOR:
        *size = GL_BGRA;
        *glType = GL_UNSIGNED_BYTE;
        *normalized = GL_TRUE;
        return true;
    // Without normalising, a byte of 3 reaches the shader as 3.0; the UBYTE4N case below would
    // turn the same byte into 3/255.
    case D3DDECLTYPE_UBYTE4:
        *size = 4;
        *glType = GL_UNSIGNED_BYTE;
        return true;
    case D3DDECLTYPE_UBYTE4N:
        *size = 4;
        *glType = GL_UNSIGNED_BYTE;
        *normalized = GL_TRUE;
        return true;
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT4:
        *size = type == D3DDECLTYPE_SHORT2 ? 2 : 4;
        *glType = GL_SHORT;
        return true;
    default:
        return false;
    }
}

// Units: the pixel samplers and fixed stages at their own numbers, the vertex samplers at
// kVertexUnit0 + n, and the one that uploads of targets use above them all.
constexpr GLuint kVertexUnit0 = 16;
// Units 0 to 19 carry the textures of a draw and have one sampler object each. The scratch unit is
// 20, past the end of m_Samplers, so a surface bound there for an upload does not push out a
// texture the draw has already bound.
constexpr GLuint kUnits = kVertexUnit0 + 4;
constexpr GLuint kScratchUnit = kUnits;

// Where the fixed-function programs take each input.
// Position at 0, the two colours at 1 and 2, texture coordinate set n at kLocTex0 + n.
constexpr GLuint kLocTex0 = 3;

// The states the generated fixed-function programs are made from.
struct FixedKey
{
    // Draws with equal keys share one program, so whatever changes the generated text has to be a
    // field here. Values such as colours, matrices and the alpha reference stay out and travel as
    // uniforms; as fields they would cause a new link for each new value.
    bool pretransformed = false, hasColor0 = false, hasColor1 = false;
    bool lighting = false, colorVertex = false;
    uint8_t ambientSource = 0, emissiveSource = 0, diffuseSource = 0;
    bool flat = false;
    uint8_t fogVertex = 0, fogTable = 0;
    bool fog = false, specular = false, alphaTest = false;
    uint8_t alphaFunc = 0;
    // The stages in use run from 0 without gaps. Entries from stageCount on keep their zeros, and
    // the defaulted comparison depends on that, since it looks at all eight.
    uint8_t stageCount = 0;
    struct Stage
    {
        // kind: 'n' none, '2', 'c' cube, 'v' volume, 't' a target's texture sampled where the
        // back-end drew it (its rows bottom first: v turned over)
        uint8_t colorOp, alphaOp, texSet, kind;
        // Argument 0 is the extra operand that MULTIPLYADD and LERP take; the two-operand
        // operations read arguments 1 and 2.
        uint8_t colorArg[3], alphaArg[3];
        bool resultTemp;
        bool operator==(const Stage&) const = default;
    };
    Stage stages[8]{};
    uint8_t texSets = 0;    // coordinate sets passed on: 0..texSets-1
    uint8_t clipPlanes = 0; // the user clip planes on (world space)
    bool programVertex = false; // the pixel stages fed by a vertex program's varyings
    bool operator==(const FixedKey&) const = default;
};

struct FixedKeyHash
{
    // Only the first stageCount stages are mixed in. Equal keys have the same count and stages, so
    // they still hash alike, which is what the map requires. Keys that differ only in something
    // left out would share a bucket and be told apart by the comparison.
    size_t operator()(const FixedKey& k) const
    {
        // Fields are small and the padding is zeroed by value-initialisation; hash the bytes
        // that matter.
        size_t h = 1469598103934665603ull;
        auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        // Each flag gets a bit of its own before mixing, so fog alone enters as 64 and specular
        // alone as 128. The packed bytes below follow the same idea; a new field needs free bits
        // or a further mix.
        mix(k.pretransformed | k.hasColor0 << 1 | k.hasColor1 << 2 | k.lighting << 3 | k.colorVertex << 4 |
            k.flat << 5 | k.fog << 6 | k.specular << 7 | k.alphaTest << 8);
        mix(uint64_t(k.ambientSource) | uint64_t(k.emissiveSource) << 8 | uint64_t(k.diffuseSource) << 16 |
            uint64_t(k.fogVertex) << 24 | uint64_t(k.fogTable) << 32 | uint64_t(k.alphaFunc) << 40 |
            uint64_t(k.stageCount) << 48 | uint64_t(k.texSets) << 56);
        mix(k.clipPlanes | uint64_t(k.programVertex) << 8);
        for (uint32_t s = 0; s < k.stageCount; ++s)
        {
            const auto& t = k.stages[s];
            mix(uint64_t(t.colorOp) | uint64_t(t.alphaOp) << 8 | uint64_t(t.texSet) << 16 |
                uint64_t(t.kind) << 24 | uint64_t(t.resultTemp) << 32);
            mix(uint64_t(t.colorArg[0]) | uint64_t(t.colorArg[1]) << 8 | uint64_t(t.colorArg[2]) << 16 |
                uint64_t(t.alphaArg[0]) << 24 | uint64_t(t.alphaArg[1]) << 32 |
                uint64_t(t.alphaArg[2]) << 40);
        }
        return h;
    }
};

// Returns GLSL text, not a value. The modifiers nest in a fixed order, complement inside: a
// texture argument with both flags becomes vec4((vec4(1.0) - tex).a), one minus the texture's
// alpha in all channels. Selectors not listed, D3DTA_CURRENT among them, read `current`, which
// GenerateFixed starts as the diffuse colour.
std::string ArgExpr(uint8_t arg, uint32_t stage)
{
    std::string c;
    switch (arg & D3DTA_SELECTMASK)
    {
    case D3DTA_DIFFUSE:
        c = "diffuse";
        break;
    case D3DTA_TEXTURE:
        c = "tex";
        break;
    case D3DTA_TFACTOR:
        c = "uTFactor";
        break;
    case D3DTA_SPECULAR:
        c = "specular";
        break;
    case D3DTA_TEMP:
        c = "temp";
        break;
    case D3DTA_CONSTANT:
        c = "uStageConstant[" + std::to_string(stage) + "]";
        break;
    default:
        c = "current";
        break;
    }
    if (arg & D3DTA_COMPLEMENT)
        c = "(vec4(1.0) - " + c + ")";
    if (arg & D3DTA_ALPHAREPLICATE)
        c = "vec4(" + c + ".a)";
    return c;
}

// One stage operation over a swizzle ("rgb" or "a") of its arguments.
std::string OpExpr(uint8_t op, const std::string& sw)
{
    // The names x0, x1 and x2 are GLSL variables that GenerateFixed assigns from arguments 0, 1
    // and 2 just before it uses the expression. The text returned is meant as the whole right side
    // of an assignment; several cases carry no outer brackets and would bind wrongly inside a
    // larger expression.
    const std::string a0 = "x0." + sw, a1 = "x1." + sw, a2 = "x2." + sw;
    const std::string one = sw == "a" ? "1.0" : "vec3(1.0)";
    const std::string a1a = sw == "a" ? "x1.a" : "vec3(x1.a)";
    // The factor weighs the first argument and its complement the second: with 0.25, 0.8 and 0.4
    // the result is 0.2 + 0.3 = 0.5.
    auto blend = [&](const std::string& f) { return a1 + " * " + f + " + " + a2 + " * (1.0 - " + f + ")"; };
    switch (op)
    {
    case D3DTOP_SELECTARG2:
        return a2;
    case D3DTOP_MODULATE:
        return a1 + " * " + a2;
    case D3DTOP_MODULATE2X:
        return a1 + " * " + a2 + " * 2.0";
    case D3DTOP_MODULATE4X:
        return a1 + " * " + a2 + " * 4.0";
    case D3DTOP_ADD:
        return a1 + " + " + a2;
    // No operation clamps its own result. Here 0.2 + 0.1 - 0.5 gives -0.2, and GenerateFixed
    // brings it back into 0..1 once the stage's colour and alpha are both known.
    case D3DTOP_ADDSIGNED:
        return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X:
        return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT:
        return a1 + " - " + a2;
    // The product is taken off so that the sum cannot pass 1 for inputs in 0..1: 0.5 and 0.5 give
    // 0.75.
    case D3DTOP_ADDSMOOTH:
        return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA:
        return blend("diffuse.a");
    case D3DTOP_BLENDTEXTUREALPHA:
        return blend("tex.a");
    case D3DTOP_BLENDFACTORALPHA:
        return blend("uTFactor.a");
    // The first argument already carries its alpha in this mode, so it is added whole and only the
    // second argument is weighted.
    case D3DTOP_BLENDTEXTUREALPHAPM:
        return a1 + " + " + a2 + " * (1.0 - tex.a)";
    case D3DTOP_BLENDCURRENTALPHA:
        return blend("current.a");
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
        return a1 + " + " + a1a + " * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA:
        return a1 + " * " + a2 + " + " + a1a;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
        return "(" + one + " - " + a1a + ") * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
        return "(" + one + " - " + a1 + ") * " + a2 + " + " + a1a;
    case D3DTOP_MULTIPLYADD:
        return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP:
        return a0 + " * " + a1 + " + (" + one + " - " + a0 + ") * " + a2;
    // Both arguments are unpacked from 0..1 to -0.5..0.5, and the factor 4.0 makes up for the
    // doubling each of them misses. The vector (1.0, 0.5, 0.5) with itself gives 4 * 0.25 = 1. The
    // scalar is widened when three channels are asked for.
    case D3DTOP_DOTPRODUCT3:
    {
        std::string d = "4.0 * dot(x1.rgb - vec3(0.5), x2.rgb - vec3(0.5))";
        return sw == "a" ? d : "vec3(" + d + ")";
    }
    default:
        // Premodulation and bump mapping: the first argument, as the software stages do.
        return a1;
    }
}

// `material` is the name of a uniform. color0 and color1 are locals that the generated vertex
// shader declares in all cases, with defaults for missing colours, so either name is valid
// wherever this text lands.
std::string MaterialSource(uint8_t src, const char* material)
{
    if (src == D3DMCS_COLOR1)
        return "color0";
    if (src == D3DMCS_COLOR2)
        return "color1";
    return material;
}

// Builds both shaders as text from the key alone and makes no GL call. The varying names must
// agree between the two texts, and the uniform names with FixedLocations: a uniform renamed in one
// place only gets location -1, to which GL ignores writes without an error. Link calls this for
// the fragment text and drops the vertex text.
void GenerateFixed(const FixedKey& k, std::string* vs, std::string* fs)
{
    // One string serves the output and the input, since the qualifier has to match on both sides.
    // Only the two colours can be flat; fog and coordinates are always interpolated.
    const char* interp = k.flat ? "flat " : "";
    std::string v = "#version 330 core\n";
    v += "layout(location = 0) in vec4 aPosition;\nlayout(location = 1) in vec4 aColor0;\n"
         "layout(location = 2) in vec4 aColor1;\n";
    for (uint32_t t = 0; t < k.texSets; ++t)
        v += "layout(location = " + std::to_string(kLocTex0 + t) + ") in vec4 aTex" + std::to_string(t) +
             ";\n";
    // Clip distances are declared only when a plane is on. The array is sized for six planes, the
    // number that clipPlanes has bits for and that ApplyFixedUniforms sends.
    if (k.clipPlanes)
        v += "uniform mat4 uWorld;\nuniform vec4 uClipPlane[6];\nout float gl_ClipDistance[6];\n";
    v += "uniform mat4 uWvp;\nuniform mat4 uWv;\nuniform vec4 uViewport;\nuniform vec2 uDepthRange;\n"
         "uniform vec4 vk_PosFix;\nuniform vec4 uAmbient;\nuniform vec4 uMatAmbient;\n"
         "uniform vec4 uMatEmissive;\nuniform vec4 uMatDiffuse;\nuniform vec3 uFogParams;\n";
    v += std::string(interp) + "out vec4 vDiffuse;\n" + interp + "out vec4 vSpecular;\nout float vFog;\n";
    for (uint32_t t = 0; t < k.texSets; ++t)
        v += "out vec4 vTex" + std::to_string(t) + ";\n";
    v += "void main()\n{\n    vec4 p;\n    float viewZ = 0.0;\n";
    // Undoes the viewport so that GL can apply it again. In a 640 x 480 viewport at 0, 0, x = 320
    // gives 320 / 320 - 1 = 0 and y = 0 gives 1, the top edge. Multiplying by w cancels the divide
    // that follows and keeps interpolation perspective-correct. An rhw of 0 is taken as 1 and an
    // empty depth range gives depth 0, so neither divides by zero.
    if (k.pretransformed)
        v += "    float rhw = aPosition.w != 0.0 ? aPosition.w : 1.0;\n    float w = 1.0 / rhw;\n"
             "    float zr = uDepthRange.y;\n"
             "    p = vec4(((aPosition.x - uViewport.x) / (uViewport.z * 0.5) - 1.0) * w,\n"
             "             (1.0 - (aPosition.y - uViewport.y) / (uViewport.w * 0.5)) * w,\n"
             "             (zr != 0.0 ? (aPosition.z - uDepthRange.x) / zr : 0.0) * w, w);\n";
    else
    {
        v += "    vec4 pos = vec4(aPosition.xyz, 1.0);\n    p = uWvp * pos;\n    viewZ = (uWv * pos).z;\n";
        if (k.clipPlanes)
            v += "    vec4 wp = uWorld * pos;\n";
        // Bit c stands for plane c, so 0x05 writes distances 0 and 2. The position is taken in
        // world space because the planes are. GL acts on a distance only after ApplyRaster has
        // enabled the same plane.
        for (uint32_t c = 0; c < 6; ++c)
            if ((k.clipPlanes >> c) & 1)
                v += "    gl_ClipDistance[" + std::to_string(c) + "] = dot(uClipPlane[" + std::to_string(c) +
                     "], wp);\n";
    }
    // A vertex without colours is opaque white with no specular. The attribute itself cannot
    // supply this, since a disabled array reads as (0, 0, 0, 1).
    v += std::string("    vec4 color0 = ") + (k.hasColor0 ? "aColor0" : "vec4(1.0)") + ";\n";
    v += std::string("    vec4 color1 = ") + (k.hasColor1 ? "aColor1" : "vec4(0.0)") + ";\n";
    if (k.lighting)
    {
        // Lit without lights: emissive plus the ambient light on the ambient colour.
        uint8_t amb = k.colorVertex ? k.ambientSource : 0, emi = k.colorVertex ? k.emissiveSource : 0,
                dif = k.colorVertex ? k.diffuseSource : 0;
        // With vertex colours off all three sources are 0, which is D3DMCS_MATERIAL, so the
        // material uniforms are used. An emissive of 0.1, a material ambient of 0.8 and an ambient
        // light of 0.5 give 0.1 + 0.4 = 0.5. Alpha comes from the diffuse source alone.
        v += "    vDiffuse = vec4(" + MaterialSource(emi, "uMatEmissive") + ".rgb + " +
             MaterialSource(amb, "uMatAmbient") + ".rgb * uAmbient.rgb, " +
             MaterialSource(dif, "uMatDiffuse") + ".a);\n    vSpecular = vec4(0.0);\n";
    }
    else
        v += "    vDiffuse = color0;\n    vSpecular = color1;\n";
    // The alpha of the specular colour is where D3D vertices carry a fog factor of their own. It
    // stands unless a vertex fog mode overwrites it below.
    v += "    vFog = vSpecular.a;\n";
    if (!k.pretransformed && k.fogVertex != D3DFOG_NONE)
    {
        // A factor of 1 means no fog and 0 full fog; uFogParams holds start, end and density.
        // Linear fog from 10 to 110 at distance 60 gives (110 - 60) / 100 = 0.5. Equal start and
        // end would divide by zero and count as no fog. The value leaves here unclamped; the
        // fragment shader clamps it after interpolation.
        v += "    float d = abs(viewZ);\n";
        if (k.fogVertex == D3DFOG_LINEAR)
            v += "    vFog = uFogParams.y == uFogParams.x ? 1.0 : (uFogParams.y - d) / (uFogParams.y - "
                 "uFogParams.x);\n";
        else if (k.fogVertex == D3DFOG_EXP)
            v += "    vFog = exp(-uFogParams.z * d);\n";
        else
            v += "    vFog = exp(-(uFogParams.z * d) * (uFogParams.z * d));\n";
    }
    for (uint32_t t = 0; t < k.texSets; ++t)
        v += "    vTex" + std::to_string(t) + " = aTex" + std::to_string(t) + ";\n";
    // The shift is multiplied by w so that after the divide it is the same distance on the screen
    // for near and far vertices. D3D depth runs from 0 to w and GL's from -w to w, hence p.z * 2.0
    // - p.w: 0 becomes -w, and w stays w.
    v += "    gl_Position = vec4(p.x + vk_PosFix.x * p.w, p.y + vk_PosFix.y * p.w, p.z * 2.0 - p.w, "
         "p.w);\n}\n";

    std::string f = "#version 330 core\n";
    // After a vertex program the stages read its varyings by their semantics.
    std::string fromProgram;
    if (k.programVertex)
    {
        // These inputs must carry the names of the outputs in the vertex text they are linked
        // with. `fromProgram` copies them into locals named like the fixed varyings, so the body
        // of main is the same text for both kinds of vertex stage.
        f += "in vec4 vk_V_COLOR_0;\nin vec4 vk_V_COLOR_1;\nin vec4 vk_V_FOG_0;\n";
        fromProgram = "    vec4 vDiffuse = vk_V_COLOR_0;\n    vec4 vSpecular = vk_V_COLOR_1;\n"
                      "    float vFog = vk_V_FOG_0.x;\n";
        for (uint32_t t = 0; t < k.texSets; ++t)
        {
            f += "in vec4 vk_V_TEXCOORD_" + std::to_string(t) + ";\n";
            fromProgram += "    vec4 vTex" + std::to_string(t) + " = vk_V_TEXCOORD_" + std::to_string(t) + ";\n";
        }
    }
    else
    {
        f += std::string(interp) + "in vec4 vDiffuse;\n" + interp + "in vec4 vSpecular;\nin float vFog;\n";
        for (uint32_t t = 0; t < k.texSets; ++t)
            f += "in vec4 vTex" + std::to_string(t) + ";\n";
    }
    f += "uniform vec4 uTFactor;\nuniform vec4 uStageConstant[8];\nuniform vec4 uFogColor;\n"
         "uniform vec3 uFogParams;\nuniform float uAlphaRef;\n";
    for (uint32_t s = 0; s < k.stageCount; ++s)
    {
        const auto& st = k.stages[s];
        // A stage without a texture declares no sampler, and FixedLocations then finds no location
        // to give a unit to.
        if (st.kind == 'n')
            continue;
        const char* type = st.kind == 'c' ? "samplerCube" : st.kind == 'v' ? "sampler3D" : "sampler2D";
        f += std::string("uniform ") + type + " uS" + std::to_string(s) + ";\n";
    }
    f += "layout(location = 0) out vec4 pk_Out0;\n";
    f += "void main()\n{\n" + fromProgram + "    vec4 diffuse = clamp(vDiffuse, 0.0, 1.0);\n"
         "    vec4 specular = clamp(vSpecular, 0.0, 1.0);\n"
         "    vec4 current = diffuse;\n    vec4 temp = vec4(0.0);\n    vec4 tex, x0, x1, x2;\n";
    // The stages run in order and pass their results on through `current` and `temp`. The operands
    // are assigned twice in a stage, for colour and then for alpha, because the two operations may
    // name different arguments.
    for (uint32_t s = 0; s < k.stageCount; ++s)
    {
        const auto& st = k.stages[s];
        const std::string ss = std::to_string(s), set = std::to_string(st.texSet);
        f += "    // stage " + ss + "\n";
        // An absent texture reads as opaque black, the same as an unbound unit on the shader path.
        // A 't' texture holds its bottom row first, so v is turned over: a v of 0.25 samples at
        // 0.75.
        if (st.kind == 'n')
            f += "    tex = vec4(0.0, 0.0, 0.0, 1.0);\n";
        else if (st.kind == '2')
            f += "    tex = texture(uS" + ss + ", vTex" + set + ".xy);\n";
        else if (st.kind == 't')
            f += "    tex = texture(uS" + ss + ", vec2(vTex" + set + ".x, 1.0 - vTex" + set + ".y));\n";
        else
            f += "    tex = texture(uS" + ss + ", vTex" + set + ".xyz);\n";
        f += "    {\n        vec4 o;\n";
        f += "        x0 = " + ArgExpr(st.colorArg[0], s) + "; x1 = " + ArgExpr(st.colorArg[1], s) +
             "; x2 = " + ArgExpr(st.colorArg[2], s) + ";\n";
        // This operation writes its scalar to all four channels, alpha included, so the stage's
        // alpha operation is not consulted.
        if (st.colorOp == D3DTOP_DOTPRODUCT3)
            f += "        o = vec4(" + OpExpr(st.colorOp, "a") + ");\n";
        else
        {
            f += "        o.rgb = " + OpExpr(st.colorOp, "rgb") + ";\n";
            // Alpha comes from `current` even when the stage's result goes to `temp`.
            if (st.alphaOp == D3DTOP_DISABLE)
                f += "        o.a = current.a;\n";
            else
            {
                f += "        x0 = " + ArgExpr(st.alphaArg[0], s) + "; x1 = " + ArgExpr(st.alphaArg[1], s) +
                     "; x2 = " + ArgExpr(st.alphaArg[2], s) + ";\n";
                f += "        o.a = " + OpExpr(st.alphaOp, "a") + ";\n";
            }
        }
        // Clamped at each stage, not only at the end: MODULATE4X of 0.8 and 0.5 makes 1.6, and the
        // next stage sees 1.
        f += std::string("        ") + (st.resultTemp ? "temp" : "current") +
             " = clamp(o, 0.0, 1.0);\n    }\n";
    }
    // Specular is added once, after the last stage. It touches colour only, so the alpha test that
    // follows still sees the alpha the stages left.
    if (k.specular)
        f += "    current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
    if (k.alphaTest)
    {
        // Indexed by the D3DCMP value, 1 to 8; a value outside that range counts as 8, always.
        // Entry 0 only keeps the index equal to the value.
        static const char* kOps[] = {"false", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
        const uint8_t fn = k.alphaFunc >= 1 && k.alphaFunc <= 8 ? k.alphaFunc : 8;
        // Alpha is compared as a whole number from 0 to 255, the scale uAlphaRef is sent in. An
        // alpha of 0.5 gives floor(127.5 + 0.5) = 128 and passes GREATEREQUAL with a reference of
        // 128. Compared as raw fractions, EQUAL would miss on rounding.
        f += "    float ta = floor(clamp(current.a, 0.0, 1.0) * 255.0 + 0.5);\n";
        if (fn == 1)
            f += "    discard;\n";
        else if (fn != 8)
            f += std::string("    if (!(ta ") + kOps[fn] + " uAlphaRef)) discard;\n";
    }
    if (k.fog)
    {
        f += "    float ff;\n";
        // A table mode goes by the depth of the pixel in the window and replaces the factor the
        // vertex stage worked out; without one the interpolated vFog is used.
        switch (k.fogTable)
        {
        case D3DFOG_LINEAR:
            f += "    ff = uFogParams.y == uFogParams.x ? 1.0 : clamp((uFogParams.y - gl_FragCoord.z) / "
                 "(uFogParams.y - uFogParams.x), 0.0, 1.0);\n";
            break;
        case D3DFOG_EXP:
            f += "    ff = clamp(exp(-uFogParams.z * gl_FragCoord.z), 0.0, 1.0);\n";
            break;
        case D3DFOG_EXP2:
            f += "    ff = clamp(exp(-(uFogParams.z * gl_FragCoord.z) * (uFogParams.z * gl_FragCoord.z)), "
                 "0.0, 1.0);\n";
            break;
        default:
            f += "    ff = clamp(vFog, 0.0, 1.0);\n";
            break;
        }
        f += "    current.rgb = current.rgb * ff + uFogColor.rgb * (1.0 - ff);\n";
    }
    f += "    pk_Out0 = current;\n}\n";
    *vs = std::move(v);
    *fs = std::move(f);
}

struct FixedProgram
{
    // A program of 0 marks a key the driver refused. Locations of -1 need no test before use,
    // since GL ignores writes to them, so uniforms the linker left out cost nothing but the call.
    GLuint program = 0;
    GLint world = -1, clipPlanes = -1;
    GLint wvp = -1, wv = -1, viewport = -1, depthRange = -1, posFix = -1, ambient = -1, matAmbient = -1,
          matEmissive = -1, matDiffuse = -1, fogParams = -1, tfactor = -1, stageConstant = -1, fogColor = -1,
          alphaRef = -1;
};

// Writes to the program that is current, so it may be called only after the location's own program
// has been made so.
void SetColor(GLint loc, D3DCOLOR c)
{
    const Color4 v = ColorFromARGB(c);
    glUniform4f(loc, v.r, v.g, v.b, v.a);
}

// The maps here use raw addresses of device objects that this class does not own. Forget must be
// called before such an address can be used again, or a new object would be taken for the old one.
// The destructor still writes to the surfaces in m_Drawn and to the waiting queries, so both must
// outlive it.
class Backend final : public IDrawBackend
{
public:
    Backend(std::unique_ptr<Context> context, BackendOptions options)
        : m_Context(std::move(context)), m_Options(std::move(options))
    {
        // Objects are made right away, so the constructor makes the context current on the calling
        // thread.
        Init();
    }

    ~Backend() override
    {
        // The queries still waiting for counts get them, as far as the context still has them.
        if (Current())
        {
            // A query has to be ended before its result can be read. Reading the result waits for
            // the GPU. A run shared by several device queries is read once for each of them and
            // added to each.
            EndQueryRun();
            for (auto& [query, runs] : m_QueryRuns)
                for (GLuint run : runs)
                {
                    GLuint64 samples = 0;
                    glGetQueryObjectui64v(run, GL_QUERY_RESULT, &samples);
                    const_cast<IDirect3DQuery9*>(query)->m_Count += samples;
                }
        }
        DropObjects(Current());
    }

    // The objects every draw uses, made on the context.
    void Init()
    {
        // Runs from the constructor and again from Restart, so any GL state that later code takes
        // for granted and does not set itself belongs here.
        Current();
        m_S3tc = m_Options.s3tc && m_Context->HasExtension("GL_EXT_texture_compression_s3tc");
        m_ResetStatus = m_Context->Renderer().reportsResets;
        glGenVertexArrays(1, &m_Vao);
        glGenBuffers(1, &m_Ibo);
        // Each sampler object is bound to its unit once and stays there; SetSampler changes its
        // parameters only. A bound sampler object overrides the filter and wrap settings of the
        // texture on that unit.
        glGenSamplers(kUnits, m_Samplers);
        for (GLuint u = 0; u < kUnits; ++u)
            glBindSampler(u, m_Samplers[u]);
        // D3D takes a flat-shaded primitive's colour from its first vertex, while GL starts out
        // with the last.
        glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        // Rows in the scratch buffer are packed tight. Three texels of a 16-bit format take 6
        // bytes; GL's default alignment of 4 would step 8 and skew the picture.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }

    // Everything made on the context goes (deleted there when `gl`, else with the context), and
    // the surfaces drawn here keep what their memory holds.
    void DropObjects(bool gl)
    {
        // The names may be deleted only on the context that made them. After a loss the same
        // numbers could stand for other objects on a new context, so `gl` is then false and the
        // names are merely forgotten.
        if (gl)
        {
            for (auto& [key, fbo] : m_Fbos)
                glDeleteFramebuffers(1, &fbo);
            for (auto& [s, t] : m_Surfaces)
                glDeleteTextures(1, &t.name);
            for (auto& [t, g] : m_Textures)
                glDeleteTextures(1, &g.name);
            for (auto& [k, p] : m_Programs)
                if (p.program)
                    glDeleteProgram(p.program);
            for (auto& [k, p] : m_Pairs)
                if (p.program)
                    glDeleteProgram(p.program);
            glDeleteSamplers(kUnits, m_Samplers);
            for (auto& [vb, b] : m_Buffers)
                glDeleteBuffers(1, &b.name);
            glDeleteBuffers(1, &m_Ibo);
            glDeleteVertexArrays(1, &m_Vao);
            // m_RunHolders lists each run once, whereas m_QueryRuns names a shared run under each
            // of its queries, so deleting from here frees every run exactly once.
            for (auto& [run, holders] : m_RunHolders)
                glDeleteQueries(1, &run);
            glDeleteFramebuffers(1, &m_Shown.fbo);
            glDeleteTextures(1, &m_Shown.texture);
        }
        // Nothing will bring these pixels back any more, so the surfaces must stop waiting for
        // them.
        for (IDirect3DSurface9* s : m_Drawn)
            s->m_Waiting &= uint8_t(~IDirect3DSurface9::kBackendWrites);
        m_Drawn.clear();
        m_Fbos.clear();
        m_Surfaces.clear();
        m_Textures.clear();
        // Only what names GL objects is emptied. The translations and the sets of warnings given
        // hold none, so they live on and a new context does not repeat the work or the warnings.
        m_Programs.clear();
        m_Pairs.clear();
        m_Buffers.clear();
        m_Vao = m_Ibo = 0;
        m_Shown = {};
        std::fill(std::begin(m_Samplers), std::end(m_Samplers), 0u);
        // These mirror the state of the context, so they go with it. An entry left over would make
        // SetVertices, SetSampler or SetStates skip a call that the new context, starting from its
        // defaults, still needs.
        m_Attributes = {};
        m_LastStates = {};
        m_SamplerStates = {};
        std::fill(std::begin(m_SamplerLevels), std::end(m_SamplerLevels), 0u);
        std::fill(std::begin(m_SamplerKnown), std::end(m_SamplerKnown), false);
        m_StatesValid = false;
        m_QueryRuns.clear();
        m_RunHolders.clear();
        m_Running = 0;
        m_RunningFor.clear();
    }

    // Whether the context is current here and not lost.
    bool Current()
    {
        // Once lost, the context is not tried again until Restart has replaced it. After a true
        // result GL calls may follow directly; the methods that issue them ask here first or are
        // reached from one that did.
        if (m_Lost)
            return false;
        if (!m_Context->IsCurrent() && !m_Context->MakeCurrent())
        {
            Lose("it could not be made current");
            return false;
        }
        return true;
    }

    void Lose(const char* why)
    {
        // Sets the flag and logs once, nothing more. It can be reached in the middle of
        // BindTexture through DriverError, with references into the maps still in use, so the
        // objects stay where they are until Restart or the destructor drops them.
        if (m_Lost)
            return;
        m_Lost = true;
        LogLine("WARNING: the OpenGL device lost its context (%s); the device is lost until it is reset, "
                "and draws on a new context then",
                why);
    }

    // Looks for a reset of the context by the driver (where the context can say) or its loss.
    void CheckContext()
    {
        GLenum status = GL_NO_ERROR;
        // A simulated reset is used up by one check and takes the place of asking the driver.
        if (m_SimulatedReset)
        {
            m_SimulatedReset = false;
            status = GL_UNKNOWN_CONTEXT_RESET;
        }
        else if (m_ResetStatus)
            status = glGetGraphicsResetStatus();
        // Reads the error queue as well, since a context without reset reports can show its loss
        // there as GL_CONTEXT_LOST. If that has already called Lose, the call below returns at
        // once and only one warning is logged.
        DriverError();
        if (status != GL_NO_ERROR)
            Lose(status == GL_GUILTY_CONTEXT_RESET     ? "the driver reset it after a fault of its own"
                 : status == GL_INNOCENT_CONTEXT_RESET ? "the driver reset it after a fault elsewhere"
                                                       : "the driver reset it");
    }

    void Clear(IDirect3DSurface9* target, IDirect3DSurface9* depth, const std::vector<RECT>& areas,
               uint32_t flags, D3DCOLOR color, float z, uint32_t stencil) override
    {
        if (!Current())
        {
            ClearInMemory(target, depth, areas, flags, color, z, stencil);
            return;
        }
        EndQueryRun(); // clears count for no query
        // The clear changes write masks and the scissor behind SetStates' back, so the next draw
        // has to set its states in full even if they equal the last draw's.
        m_StatesValid = false;
        // Only the surfaces that the flags name take part. A depth-only clear leaves the colour
        // surface null and so runs on a framebuffer without a colour attachment.
        IDirect3DSurface9* t = (flags & D3DCLEAR_TARGET) ? target : nullptr;
        IDirect3DSurface9* d = (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ? depth : nullptr;
        const bool incomplete = KnownIncomplete(t, d);
        if (!incomplete && (!Prepare(t) || !Prepare(d) || (!t && !d)))
        {
            // Kept in memory: the clear is done there, as the device's copy path would.
            ClearInMemory(t ? t : target, d ? d : depth, areas, flags, color, z, stencil);
            return;
        }
        if (incomplete || !BindFramebuffer(t, d))
        {
            // The driver takes no framebuffer of the pair: the memory is made the newest and
            // cleared there.
            if (t)
                Written(t);
            if (d)
                Written(d);
            ClearInMemory(t ? t : target, d ? d : depth, areas, flags, color, z, stencil);
            return;
        }
        // glClear obeys the write masks left by the last draw, so the mask of each buffer is
        // opened before its bit is set. With depth writes still off, for example, the depth clear
        // would change nothing.
        GLbitfield mask = 0;
        if (t)
        {
            const Color4 c = ColorFromARGB(color);
            glClearColor(c.r, c.g, c.b, c.a);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (d && (flags & D3DCLEAR_ZBUFFER))
        {
            glClearDepth(z);
            glDepthMask(GL_TRUE);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        // The GL storage has stencil bits for every depth surface, even where the device's format
        // has none; for such a format the flag is passed over.
        if (d && (flags & D3DCLEAR_STENCIL) && HasStencil(d))
        {
            glClearStencil(GLint(stencil & 0xFF));
            glStencilMask(0xFF);
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        // The scissor box limits glClear to one area at a time and counts rows from the bottom. On
        // a surface 480 high, an area from row 10 to row 60 starts at 480 - 60 = 420 and is 50
        // high. Areas without width or height are skipped, since a negative size is a GL error.
        const uint32_t h = (t ? t : d)->Height();
        glEnable(GL_SCISSOR_TEST);
        for (const RECT& r : areas)
        {
            if (r.right <= r.left || r.bottom <= r.top)
                continue;
            glScissor(r.left, GLint(h) - r.bottom, r.right - r.left, r.bottom - r.top);
            glClear(mask);
        }
        MarkDrawn(t);
        MarkDrawn(d);
    }

    // DrawFixed and DrawShaded find the context current, as made here.
    bool Draw(const DrawInputs& in) override
    {
        // The tests run from left to right, so a lost context or a refused framebuffer pair is
        // settled before any texture is sent. One shader of either kind is enough for the shader
        // path. False means nothing was drawn; each call adds to exactly one of the two counts.
        const bool drawn = Current() && !KnownIncomplete(in.target, in.depth) &&
                           (in.vertexShader || in.pixelShader ? DrawShaded(in) : DrawFixed(in));
        ++(drawn ? m_Counts.drawn : m_Counts.declined);
        return drawn;
    }

    const BackendCounts& Counts() const { return m_Counts; }

    void QueryIssued(IDirect3DQuery9* query, bool restart) override
    {
        // Ending the run at each issue keeps a run from reaching across the start or end of a
        // query, so its samples belong to the same set of queries throughout. A restart drops the
        // earlier runs unread, and their samples are not added to the new count.
        if (Current())
            EndQueryRun();
        if (restart)
            DropQueryRuns(query);
    }

    bool CollectQuery(IDirect3DQuery9* query, bool wait) override
    {
        // True means that m_Count has all that the GL side can give, which is also the case for a
        // query without runs. Samples are added, not assigned, so a count gathered elsewhere is
        // kept. The runs are dropped afterwards, so a second call adds nothing twice.
        auto it = m_QueryRuns.find(query);
        if (it == m_QueryRuns.end())
            return true;
        if (!Current())
        {
            DropQueryRuns(query); // lost with the context
            return true;
        }
        // All runs are polled before a single one is added up. Adding the ready ones and then
        // returning false would count them again at the next call.
        if (!wait)
            for (GLuint run : it->second)
            {
                GLuint ready = 0;
                glGetQueryObjectuiv(run, GL_QUERY_RESULT_AVAILABLE, &ready);
                if (!ready)
                {
                    glFlush(); // so that asking again finds it
                    return false;
                }
            }
        // Asking for the result blocks until the GPU has it, so with `wait` set this loop is where
        // the waiting happens.
        for (GLuint run : it->second)
        {
            GLuint64 samples = 0;
            glGetQueryObjectui64v(run, GL_QUERY_RESULT, &samples);
            query->m_Count += samples;
        }
        DropQueryRuns(query);
        return true;
    }

    void ForgetQuery(const IDirect3DQuery9* query) override
    {
        // The result is not needed, since DropQueryRuns looks at m_Lost before its GL calls. What
        // counts is that the deletions go to this context and not to another one that is current.
        Current();
        DropQueryRuns(query); // a run it alone waits for ends with it
    }

    bool Lost() const override { return m_Lost; }

    bool Restart() override
    {
        // With nothing lost there is nothing to do, and the answer is true.
        if (!m_Lost)
            return true;
        std::string error;
        // `remake` may be empty, in which case no new context can be had. On failure m_Lost stays
        // set, so Draw goes on declining.
        std::unique_ptr<Context> context = m_Options.remake ? m_Options.remake(&error) : nullptr;
        if (!context)
        {
            LogLine("WARNING: no new OpenGL context (%s); the software device draws from here on",
                    error.empty() ? "the device has no way to make one" : error.c_str());
            return false;
        }
        // The old context takes what was made on it when it goes.
        DropObjects(false);
        // The order is fixed: the old names are forgotten first, this assignment destroys the old
        // context, and m_Lost has to be cleared before Init, which could not make the new context
        // current otherwise.
        m_Context = std::move(context);
        m_Lost = false;
        Init();
        const std::string& resets = m_Context->Renderer().resets;
        LogLine("Device: the OpenGL device draws on a new context%s%s", resets.empty() ? "" : "; ", resets.c_str());
        return true;
    }

    void SimulateLoss() { m_SimulatedReset = true; }

private:
    // The fixed-function path. It turns the declaration and the states into a key, and the key
    // into a program. Readying surfaces and making a program can change bindings and the current
    // program, so the framebuffer, the arrays and the states are set only after those steps.
    bool DrawFixed(const DrawInputs& in)
    {
        const DeviceStates& st = *in.states;
        const auto& rs = st.render;
        FixedKey key{};
        // The declaration's inputs.
        const D3DVERTEXELEMENT9* inputs[3 + 8] = {};
        // Slot 0 is the position, 1 and 2 the colours, 3 to 10 the coordinate sets, the same
        // numbers as the locations in the generated vertex shader: TEXCOORD 2 lands in slot 5. The
        // first element for a slot is kept, except that POSITIONT displaces a POSITION found
        // before it.
        for (const D3DVERTEXELEMENT9& e : in.declaration->Elements())
        {
            int slot = -1;
            if (e.Usage == D3DDECLUSAGE_POSITIONT)
            {
                slot = 0;
                key.pretransformed = true;
            }
            else if (e.Usage == D3DDECLUSAGE_POSITION && e.UsageIndex == 0 && !key.pretransformed)
                slot = 0;
            else if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex < 2)
                slot = 1 + e.UsageIndex;
            else if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < 8)
                slot = 3 + e.UsageIndex;
            if (slot < 0)
                continue;
            if (slot == 0 && e.Usage == D3DDECLUSAGE_POSITIONT)
                inputs[0] = &e;
            else if (!inputs[slot])
                inputs[slot] = &e;
            // GL takes a stride of 0 to mean tightly packed, not the same element for each vertex,
            // so such a stream cannot be handed on. Elements without a slot are not tested.
            if (in.streams[e.Stream].stride == 0)
                return false;
        }
        key.hasColor0 = inputs[1] != nullptr;
        key.hasColor1 = inputs[2] != nullptr;
        // Vertices that are already in screen space have no world position, so lighting and the
        // clip planes are switched off for them whatever the states say.
        key.lighting = rs[D3DRS_LIGHTING] != 0 && !key.pretransformed;
        key.clipPlanes = key.pretransformed ? 0 : uint8_t(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);
        key.colorVertex = rs[D3DRS_COLORVERTEX] != 0;
        key.ambientSource = uint8_t(rs[D3DRS_AMBIENTMATERIALSOURCE]);
        key.emissiveSource = uint8_t(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
        key.diffuseSource = uint8_t(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
        // A source naming a missing vertex colour takes the material.
        auto source = [&](uint8_t s) -> uint8_t
        {
            // Also brings values past D3DMCS_COLOR2 back to the material, so draws that differ
            // only in such a value share a key.
            if ((s == D3DMCS_COLOR1 && !key.hasColor0) || (s == D3DMCS_COLOR2 && !key.hasColor1))
                return D3DMCS_MATERIAL;
            return s > D3DMCS_COLOR2 ? uint8_t(D3DMCS_MATERIAL) : s;
        };
        key.ambientSource = source(key.ambientSource);
        key.emissiveSource = source(key.emissiveSource);
        key.diffuseSource = source(key.diffuseSource);
        if (!FixedPixelKey(in, key))
            return false;

        // Textures first: bringing a drawn level back into memory binds framebuffers of its own.
        if (!BindStageTextures(in, key) || !Prepare(in.target) || !Prepare(in.depth))
            return false;
        // A new program is linked here and made current, which marks the states as unknown;
        // SetStates has to come later and set them again.
        const FixedProgram* prog = Program(key);
        if (!prog)
            return false;
        if (!BindFramebuffer(in.target, in.depth))
            return false;

        std::array<const D3DVERTEXELEMENT9*, 16> at{};
        // Coordinate sets that the shader does not declare are left null, so their arrays are
        // switched off. With texSets at 1, location 3 is filled and 4 to 10 stay empty.
        for (uint32_t loc = 0; loc < 3 + 8; ++loc)
            if (!(loc >= kLocTex0 && loc - kLocTex0 >= key.texSets))
                at[loc] = inputs[loc];
        SetVertices(in, at);
        // False means that the program and all states equal the last draw's. Uniform values stay
        // in the program object, so they still hold and are not sent again.
        if (SetStates(in, prog->program, key.clipPlanes))
            ApplyFixedUniforms(in, *prog, key);
        DrawPrimitives(in);
        return true;
    }

    // The pixel part of a fixed-function key: the stages up to the first disabled one, fog,
    // specular and the alpha test. False for a texture format the back-end does not have.
    bool FixedPixelKey(const DrawInputs& in, FixedKey& key)
    {
        const DeviceStates& st = *in.states;
        const auto& rs = st.render;
        key.flat = rs[D3DRS_SHADEMODE] == 1 /* flat */;
        key.fog = rs[D3DRS_FOGENABLE] != 0;
        key.fogVertex = uint8_t(rs[D3DRS_FOGVERTEXMODE]);
        // The table mode matters only with fog on. Zeroing it otherwise lets draws that differ in
        // it alone share one program.
        key.fogTable = key.fog ? uint8_t(rs[D3DRS_FOGTABLEMODE]) : 0;
        key.specular = rs[D3DRS_SPECULARENABLE] != 0;
        key.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
        key.alphaFunc = uint8_t(rs[D3DRS_ALPHAFUNC]);
        // The first disabled stage ends the chain, as in D3D: with stages 0 and 1 on and 2 off,
        // stageCount is 2 and whatever stage 3 says is ignored.
        for (uint32_t s = 0; s < 8 && st.stage[s][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++s)
        {
            const auto& ts = st.stage[s];
            // The fixed stages read the coordinate sets as they are: no generated coordinates nor
            // texture transforms, as the rasteriser does.
            FixedKey::Stage& k = key.stages[s];
            k.colorOp = uint8_t(ts[D3DTSS_COLOROP]);
            k.alphaOp = uint8_t(ts[D3DTSS_ALPHAOP]);
            // The low 16 bits are the number of the set; the bits above ask for generated
            // coordinates and are cut off. A state of 0x10001 therefore gives set 1. Numbers above
            // 7 are held at 7.
            k.texSet = uint8_t(std::min<uint32_t>(ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF, 7));
            k.colorArg[0] = uint8_t(ts[D3DTSS_COLORARG0]);
            k.colorArg[1] = uint8_t(ts[D3DTSS_COLORARG1]);
            k.colorArg[2] = uint8_t(ts[D3DTSS_COLORARG2]);
            k.alphaArg[0] = uint8_t(ts[D3DTSS_ALPHAARG0]);
            k.alphaArg[1] = uint8_t(ts[D3DTSS_ALPHAARG1]);
            k.alphaArg[2] = uint8_t(ts[D3DTSS_ALPHAARG2]);
            k.resultTemp = ts[D3DTSS_RESULTARG] == D3DTA_TEMP;
            IDirect3DBaseTexture9* tex = (*in.textures)[s];
            k.kind = 'n';
            if (tex && tex->GetLevelCount() > 0)
            {
                if (!HasFormat(tex))
                    return false;
                // The kind picks the sampler type in the generated text, so it must be in the key:
                // the same states with a cube in place of a flat texture need another program.
                // BindStageTextures later has to bind in the way that was decided here.
                k.kind = tex->GetType() == D3DRTYPE_CUBETEXTURE     ? 'c'
                         : tex->GetType() == D3DRTYPE_VOLUMETEXTURE ? 'v'
                         : HeldTarget(tex, in.target)               ? 't'
                                                                    : '2';
            }
            // The highest set in use plus one: stages reading sets 0 and 2 give 3, and set 1 is
            // passed along although no stage reads it. The generated shaders loop over the sets
            // without gaps.
            key.texSets = uint8_t(std::max<uint32_t>(key.texSets, k.texSet + 1u));
            key.stageCount = uint8_t(s + 1);
        }
        return true;
    }

    bool BindStageTextures(const DrawInputs& in, const FixedKey& key)
    {
        // The stage number is at once the GL unit, the device's texture slot and the index of the
        // sampler states. Kind 't' is passed on as `held`, since the shader for this key already
        // turns v over.
        for (uint32_t s = 0; s < key.stageCount; ++s)
            if (key.stages[s].kind != 'n' &&
                !BindTexture(s, (*in.textures)[s], in.states->sampler[s], key.stages[s].kind == 't'))
                return false;
        return true;
    }

    // Whether the back-end has the texture's format; one warning for each format it lacks.
    bool HasFormat(const IDirect3DBaseTexture9* tex)
    {
        if (m_DriverRefused.count(uint32_t(tex->Format())))
            return false; // warned when the driver refused it
        if (GetTextureFormat(tex->Format(), m_S3tc, nullptr))
            return true;
        if (m_WarnedFormats.insert(uint32_t(tex->Format())).second)
            LogLine("WARNING: the OpenGL device has no texture format %u; draws with it are drawn in software",
                    uint32_t(tex->Format()));
        return false;
    }

    // The attribute arrays of the elements at each location (a null element leaves its location
    // off), from one GL buffer for each vertex buffer, sent again only when the buffer's memory
    // moved since. Every element given has an attribute format.
    void SetVertices(const DrawInputs& in, const std::array<const D3DVERTEXELEMENT9*, 16>& at)
    {
        // Array state belongs to the vertex array object, and m_Attributes mirrors just this one.
        // It has to be bound before anything is compared or changed.
        glBindVertexArray(m_Vao);
        for (GLuint loc = 0; loc < 16; ++loc)
        {
            const D3DVERTEXELEMENT9* e = at[loc];
            GLint size;
            GLenum type;
            GLboolean norm;
            // With its array off, a location reads GL's current attribute value, which is (0, 0,
            // 0, 1) unless set, and no code here sets it.
            if (!e || !AttributeFormat(e->Type, &size, &type, &norm))
            {
                if (m_Attributes[loc].on)
                    glDisableVertexAttribArray(loc);
                m_Attributes[loc].on = false;
                continue;
            }
            const DrawInputs::Stream& s = in.streams[e->Stream];
            // Called even when the array turns out to be unchanged, because this call is also what
            // sends new contents of the vertex buffer.
            const GLuint buffer = Buffer(s.buffer);
            // The start of the attribute is the stream's offset plus the element's: 64 and 12 give
            // byte 76 of the buffer.
            Attribute now{true, buffer, size, type, norm, GLsizei(s.stride), size_t(s.offset) + e->Offset};
            if (now == m_Attributes[loc])
                continue;
            if (!m_Attributes[loc].on)
                glEnableVertexAttribArray(loc);
            // glVertexAttribPointer records whichever buffer is bound to GL_ARRAY_BUFFER at that
            // moment. Buffer() binds only when it uploads, so the binding cannot be taken from
            // there.
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            glVertexAttribPointer(loc, size, type, norm, now.stride, reinterpret_cast<const void*>(now.offset));
            m_Attributes[loc] = now;
        }
    }

    // The GL copy of a vertex buffer, brought up to date.
    GLuint Buffer(const IDirect3DVertexBuffer9* vb)
    {
        // A new entry is uploaded regardless of its version, since the initial 0 could equal the
        // vertex buffer's own count. glBufferData replaces the whole store, so draws already
        // queued keep the old contents.
        auto [it, fresh] = m_Buffers.try_emplace(vb);
        BufferGl& b = it->second;
        if (fresh)
            glGenBuffers(1, &b.name);
        if (fresh || b.version != vb->WriteVersion())
        {
            glBindBuffer(GL_ARRAY_BUFFER, b.name);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vb->Length()), vb->Data(), GL_DYNAMIC_DRAW);
            b.version = vb->WriteVersion();
        }
        return b.name;
    }

    // The primitives, by their source vertices (the device's order: indices and base vertex
    // applied); the surfaces they write marked as drawn here.
    void DrawPrimitives(const DrawInputs& in)
    {
        // The query has to be running before the draw is issued, or its samples would not be
        // counted.
        CountForQueries(in.queries);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_Ibo);
        // The order is already resolved to vertex numbers, 32 bits each, hence the factor 4 and
        // GL_UNSIGNED_INT. The index buffer is filled anew for each draw. Its binding is part of
        // the vertex array object that SetVertices has bound.
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(in.order->size() * 4), in.order->data(), GL_STREAM_DRAW);
        GLenum mode = GL_TRIANGLES;
        switch (in.type)
        {
        case D3DPT_POINTLIST:
            mode = GL_POINTS; // one pixel each, the one nearest the point
            break;
        case D3DPT_LINELIST:
            mode = GL_LINES;
            break;
        case D3DPT_LINESTRIP:
            mode = GL_LINE_STRIP;
            break;
        case D3DPT_TRIANGLESTRIP:
            mode = GL_TRIANGLE_STRIP;
            break;
        case D3DPT_TRIANGLEFAN:
            mode = GL_TRIANGLE_FAN;
            break;
        default:
            break;
        }
        glDrawElements(mode, GLsizei(in.order->size()), GL_UNSIGNED_INT, nullptr);
        const auto& rs = in.states->render;
        MarkDrawn(in.target);
        // Decided by the states, not by whether a pixel changed. A mark too many costs one read
        // back; a mark too few would leave the memory with old depth values.
        if (in.depth && (rs[D3DRS_ZWRITEENABLE] || rs[D3DRS_STENCILENABLE]))
            MarkDrawn(in.depth);
    }

    // A program's translation, kept by its decoded program (which the entry holds, so that the
    // address names the one program as long as the entry lives).
    struct Translation
    {
        std::shared_ptr<const ShaderProgram> decoded;
        std::shared_ptr<const GlslProgram> glsl;
    };

    template <class Shader>
    const Translation* Translate(const Shader* shader)
    {
        // Null stands both for a shader without a decoded program and for one the translator
        // refuses. A refused program keeps its entry, so later draws get the answer without
        // translating it again.
        const ShaderProgram* decoded = shader->m_Decoded.get();
        if (!decoded)
            return nullptr;
        if (m_Translations.size() >= kMaxPrograms && !m_Translations.count(decoded))
            m_Translations.clear(); // the pairs keep what they link
        auto [it, fresh] = m_Translations.try_emplace(decoded);
        Translation& t = it->second;
        if (fresh)
        {
            t.decoded = shader->m_Decoded;
            t.glsl = m_Glsl.Get(shader->Tokens().data(), shader->Tokens().size());
            // One warning for each program, however often it is made again.
            if (!t.glsl->Ok() && std::find(m_Refused.begin(), m_Refused.end(), t.glsl) == m_Refused.end())
            {
                m_Refused.push_back(t.glsl);
                LogLine("WARNING: the OpenGL device cannot take a %s program (%s); its draws are drawn in "
                        "software",
                        decoded->pixel ? "pixel" : "vertex", t.glsl->error.c_str());
            }
        }
        return t.glsl->Ok() ? &t : nullptr;
    }

    struct ShaderPair
    {
        // PairKey holds raw addresses of these translations. Holding them here keeps the addresses
        // from being given to other programs as long as the entry exists.
        std::shared_ptr<const GlslProgram> vs, ps;
        GLuint program = 0;
        GLint vsFloats = -1, vsInts = -1, vsBools = -1, posFix = -1, clipPlanes = -1, vsFlip = -1;
        GLint psFloats = -1, psInts = -1, psBools = -1, psFlip = -1, bumpMat = -1, bumpLum = -1, texProj = -1;
        GLint alphaFunc = -1, alphaRef = -1, fogMode = -1, fogColor = -1, fogParams = -1;
        FixedProgram fixed; // the fixed pixel stages' uniforms, after a vertex program alone
    };

    // The pair linked, or null (warned once) when the driver does not take it. Without a pixel
    // program the fixed pixel stages of `stages` take the vertex program's varyings.
    const ShaderPair* Link(const Translation& vs, const Translation* ps, const FixedKey& stages)
    {
        // `stages` enters the key only when the fixed stages supply the pixel shader. With a pixel
        // program it stays at its defaults, so changes to the fixed stage states find the same
        // pair.
        PairKey key{vs.glsl.get(), ps ? ps->glsl.get() : nullptr, {}};
        if (!ps)
            key.stages = stages;
        auto found = m_Pairs.find(key);
        // An entry whose program is 0 records a link that failed. It is made before linking, so a
        // refused pair is linked and warned of only once and answers null from then on.
        if (found != m_Pairs.end())
            return found->second.program ? &found->second : nullptr;
        if (m_Pairs.size() >= kMaxPrograms)
        {
            for (auto& [k, p] : m_Pairs)
                if (p.program)
                    glDeleteProgram(p.program);
            m_Pairs.clear();
        }
        ShaderPair& p = m_Pairs[key];
        p.vs = vs.glsl;
        std::string pixelText;
        if (ps)
        {
            p.ps = ps->glsl;
            pixelText = ps->glsl->text;
        }
        else
        {
            std::string unused;
            GenerateFixed(stages, &unused, &pixelText);
        }
        std::string log;
        m_StatesValid = false; // the new program is made current below
        p.program = LinkPair(vs.glsl->text, pixelText, log);
        if (!p.program)
        {
            LogLine("WARNING: the OpenGL driver does not link a pair of programs (%s); their draws are drawn in "
                    "software",
                    log.c_str());
            return nullptr;
        }
        const GLuint g = p.program;
        // A name the program does not have gives -1. DrawShaded can therefore send its uniforms
        // without asking which of them this program uses.
        auto at = [g](const char* name) { return glGetUniformLocation(g, name); };
        p.vsFloats = at("vk_C");
        p.vsInts = at("vk_I");
        p.vsBools = at("vk_B");
        p.posFix = at("vk_PosFix");
        p.clipPlanes = at("vk_ClipPlane");
        p.vsFlip = at("vk_TexFlip");
        p.psFloats = at("pk_C");
        p.psInts = at("pk_I");
        p.psBools = at("pk_B");
        p.psFlip = at("pk_TexFlip");
        p.bumpMat = at("pk_BumpMat");
        p.bumpLum = at("pk_BumpLum");
        p.texProj = at("pk_TexProj");
        p.alphaFunc = at("pk_AlphaFunc");
        p.alphaRef = at("pk_AlphaRef");
        p.fogMode = at("pk_FogMode");
        p.fogColor = at("pk_FogColor");
        p.fogParams = at("pk_FogParams");
        // glUniform calls act on the current program, so it is made current first. A sampler's
        // unit never changes, and the value stays with the program, so setting it once after
        // linking is enough.
        glUseProgram(g);
        if (ps)
            for (const GlslSampler& s : ps->glsl->samplers)
                glUniform1i(at(("pk_S" + std::to_string(s.index)).c_str()), s.index);
        else
        {
            p.fixed.program = g;
            FixedLocations(p.fixed);
        }
        // Vertex samplers are offset past the pixel ones, so vertex sampler 2 reads unit 18.
        for (const GlslSampler& s : vs.glsl->samplers)
            glUniform1i(at(("vk_S" + std::to_string(s.index)).c_str()), GLint(kVertexUnit0) + s.index);
        return &p;
    }

    // The GL target must suit the sampler type in the translated text, since a unit has a separate
    // binding for each target.
    static GLenum SamplerTarget(uint8_t kind)
    {
        return kind == Sh::TEX_CUBE ? GL_TEXTURE_CUBE_MAP : kind == Sh::TEX_VOLUME ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    }

    // A draw with a vertex and a pixel program through their translations.
    bool DrawShaded(const DrawInputs& in)
    {
        // A pixel program after the fixed vertex stage stays with the rasteriser.
        if (!in.vertexShader)
            return false;
        // Both programs have to translate before anything is bound or uploaded, so a refusal at
        // this point costs no GL work.
        const Translation* vt = Translate(in.vertexShader);
        const Translation* pt = in.pixelShader ? Translate(in.pixelShader) : nullptr;
        if (!vt || (in.pixelShader && !pt))
            return false;
        // Without a pixel program the fixed stages read the colours, fog and coordinate sets a
        // vertex program below model 3.0 always writes (flat colours stay with the rasteriser).
        FixedKey stages{};
        stages.programVertex = true;
        if (!pt && (vt->decoded->major >= 3 || !FixedPixelKey(in, stages) || stages.flat))
            return false;
        const GlslProgram& vs = *vt->glsl;
        const DeviceStates& st = *in.states;
        const auto& rs = st.render;

        // The declaration's elements at the vertex program's input locations: the first of each
        // input's semantic, as the device matches them (an input without one reads 0, 0, 0, 1).
        std::array<const D3DVERTEXELEMENT9*, 16> at{};
        // Inputs that the declaration does not supply leave their entry null, and SetVertices
        // switches those locations off.
        for (const GlslVertexInput& v : vs.inputs)
        {
            if (!v.declared || v.location < 0 || v.location >= 16)
                continue;
            for (const D3DVERTEXELEMENT9& e : in.declaration->Elements())
                if (e.Usage == v.usage && e.UsageIndex == v.usageIndex)
                {
                    GLint size;
                    GLenum type;
                    GLboolean norm;
                    // An element GL cannot read refuses the whole draw here. SetVertices would
                    // only switch its array off, and the shader would then read a constant in its
                    // place.
                    if (in.streams[e.Stream].stride == 0 || !AttributeFormat(e.Type, &size, &type, &norm))
                        return false;
                    at[size_t(v.location)] = &e;
                    break;
                }
        }

        // Textures by the programs' samplers, first: bringing a drawn level back into memory binds
        // framebuffers of its own. A texture of another kind than the sampler's is read by the
        // device as its own kind, which the driver does not do.
        int flips[2][16] = {};
        auto bind = [&](const std::vector<GlslSampler>& samplers, uint32_t first, int* flip)
        {
            for (const GlslSampler& smp : samplers)
            {
                // The unit is also the index into the device's lists of textures and sampler
                // states, so pixel sampler 1 looks at entry 1 and vertex sampler 1 at entry 17.
                const uint32_t unit = first + uint32_t(smp.index);
                if (smp.index < 0 || unit >= kUnits)
                    return false;
                IDirect3DBaseTexture9* tex = (*in.textures)[unit];
                if (!tex || tex->GetLevelCount() == 0)
                {
                    // Reads opaque black on both.
                    glActiveTexture(GL_TEXTURE0 + unit);
                    // Unbinding has to be done on the sampler's own target. A texture left there
                    // by an earlier draw would be read otherwise.
                    glBindTexture(SamplerTarget(smp.kind), 0);
                    continue;
                }
                const D3DRESOURCETYPE kind = smp.kind == Sh::TEX_CUBE     ? D3DRTYPE_CUBETEXTURE
                                             : smp.kind == Sh::TEX_VOLUME ? D3DRTYPE_VOLUMETEXTURE
                                                                          : D3DRTYPE_TEXTURE;
                if (tex->GetType() != kind || !HasFormat(tex))
                    return false;
                const bool held = HeldTarget(tex, in.target);
                if (!BindTexture(unit, tex, st.sampler[unit], held))
                    return false;
                // A target drawn here holds its bottom row first, while a texture sent from memory
                // holds its top row first. The program is told which by a number for each sampler:
                // the level's height for a held target, 0 for the rest.
                flip[smp.index] = held ? int(tex->Level(0, 0)->Height()) : 0;
            }
            return true;
        };
        // Pixel textures come from the pixel program's samplers or, without one, from the stages
        // of the key. The vertex program's samplers are bound in both cases.
        if (!(pt ? bind(pt->glsl->samplers, 0, flips[0]) : BindStageTextures(in, stages)) ||
            !bind(vs.samplers, kVertexUnit0, flips[1]))
            return false;
        if (!Prepare(in.target) || !Prepare(in.depth))
            return false;
        // Linking a new pair changes the current program, so it has to precede SetStates.
        const ShaderPair* pair = Link(*vt, pt, stages);
        if (!pair || !BindFramebuffer(in.target, in.depth))
            return false;

        SetVertices(in, at);
        // `applied` matters only for the fixed pixel stages below. Even when it is false this
        // pair's program is current, because the program is part of what was compared, and the
        // constants can be sent.
        const bool applied = SetStates(in, pair->program, uint8_t(rs[D3DRS_CLIPPLANEENABLE] & 0x3F));
        // Constants change between draws of the same states: sent every draw.
        const ShaderPair& p = *pair;
        // The counts are held to 256 vertex and 224 pixel registers. An empty list is skipped,
        // since it has no first element to point at.
        if (!st.vsConstants.empty())
            glUniform4fv(p.vsFloats, GLsizei(std::min<size_t>(st.vsConstants.size(), 256)),
                         st.vsConstants[0].data());
        if (!st.psConstants.empty())
            glUniform4fv(p.psFloats, GLsizei(std::min<size_t>(st.psConstants.size(), 224)),
                         st.psConstants[0].data());
        glUniform4iv(p.vsInts, 16, st.vsInts[0].data());
        glUniform4iv(p.psInts, 16, st.psInts[0].data());
        GLint bools[2][16];
        for (int b = 0; b < 16; ++b)
        {
            bools[0][b] = st.vsBools[size_t(b)] ? 1 : 0;
            bools[1][b] = st.psBools[size_t(b)] ? 1 : 0;
        }
        glUniform1iv(p.vsBools, 16, bools[0]);
        glUniform1iv(p.psBools, 16, bools[1]);
        SetPosFix(p.posFix, st.viewport);
        // Planes that are off are sent as zero too: a driver may clip by what the program writes
        // whatever the enables say.
        std::array<std::array<float, 4>, 6> planes{};
        for (uint32_t c = 0; c < 6; ++c)
            if ((rs[D3DRS_CLIPPLANEENABLE] >> c) & 1)
                planes[c] = st.clipPlanes[c];
        glUniform4fv(p.clipPlanes, 6, planes[0].data());
        glUniform1iv(p.psFlip, 16, flips[0]);
        glUniform1iv(p.vsFlip, 16, flips[1]);
        if (!pt)
        {
            // The stages' uniforms follow the states alone.
            if (applied)
                ApplyFixedUniforms(in, p.fixed, stages);
            DrawPrimitives(in);
            return true;
        }
        const int psMajor = pt->decoded->major;
        // These uniforms serve only the 1.x pixel programs. The states keep floats as raw bits, so
        // they are reinterpreted and not converted: 0x3F800000 is 1.0, not 1065353216.
        if (psMajor < 2)
        {
            float mat[8][4], lum[8][4];
            GLint projected[8];
            for (uint32_t s = 0; s < 8; ++s)
            {
                const auto& ts = st.stage[s];
                mat[s][0] = std::bit_cast<float>(ts[D3DTSS_BUMPENVMAT00]);
                mat[s][1] = std::bit_cast<float>(ts[D3DTSS_BUMPENVMAT01]);
                mat[s][2] = std::bit_cast<float>(ts[D3DTSS_BUMPENVMAT10]);
                mat[s][3] = std::bit_cast<float>(ts[D3DTSS_BUMPENVMAT11]);
                lum[s][0] = std::bit_cast<float>(ts[D3DTSS_BUMPENVLSCALE]);
                lum[s][1] = std::bit_cast<float>(ts[D3DTSS_BUMPENVLOFFSET]);
                lum[s][2] = lum[s][3] = 0.0f;
                projected[s] = (ts[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) ? 1 : 0;
            }
            glUniform4fv(p.bumpMat, 8, mat[0]);
            glUniform4fv(p.bumpLum, 8, lum[0]);
            glUniform1iv(p.texProj, 8, projected);
        }
        const uint32_t alphaFunc = rs[D3DRS_ALPHAFUNC];
        // 0 switches the test off, 1 to 8 are the D3DCMP values, and anything else becomes 8,
        // which always passes.
        glUniform1i(p.alphaFunc, !rs[D3DRS_ALPHATESTENABLE]              ? 0
                                 : alphaFunc >= 1 && alphaFunc <= 8 ? GLint(alphaFunc)
                                                                    : 8);
        glUniform1f(p.alphaRef, float(rs[D3DRS_ALPHAREF] & 0xFF));
        // Fog after programs below model 3.0: by the vertex fog, or by depth through the table.
        const uint32_t table = rs[D3DRS_FOGTABLEMODE];
        // Mode 0 is no fog and 1 the fog of the vertex program. The table modes EXP, EXP2 and
        // LINEAR have the values 1, 2 and 3 and are sent as 3, 4 and 5. A larger table value gives
        // no fog.
        GLint fog = 0;
        if (rs[D3DRS_FOGENABLE] && psMajor < 3)
            fog = table == D3DFOG_NONE ? 1 : table <= D3DFOG_LINEAR ? GLint(2 + table) : 0;
        glUniform1i(p.fogMode, fog);
        if (fog)
        {
            SetColor(p.fogColor, rs[D3DRS_FOGCOLOR]);
            glUniform3f(p.fogParams, std::bit_cast<float>(rs[D3DRS_FOGSTART]), std::bit_cast<float>(rs[D3DRS_FOGEND]),
                        std::bit_cast<float>(rs[D3DRS_FOGDENSITY]));
        }
        DrawPrimitives(in);
        return true;
    }

public:
    // False means that nothing was copied and the caller has to do it. Both surfaces must be
    // colour render targets.
    bool Copy(IDirect3DSurface9* src, const RECT& s, IDirect3DSurface9* dst, const RECT& d,
              D3DTEXTUREFILTERTYPE filter) override
    {
        // Colour copies between surfaces the back-end draws on; the rest on the CPU.
        if (src->IsDepth() || dst->IsDepth() || !(src->GetUsage() & D3DUSAGE_RENDERTARGET) ||
            !(dst->GetUsage() & D3DUSAGE_RENDERTARGET) || !Current())
            return false;
        EndQueryRun(); // copies count for no query
        m_StatesValid = false;
        if (!Prepare(src) || !Prepare(dst))
            return false;
        // Both are fetched before either is bound, since making a new framebuffer binds it for
        // reading and drawing alike and would undo a binding made earlier. A pair the driver
        // refused gives 0.
        GLuint from = Framebuffer(src, nullptr), to = Framebuffer(dst, nullptr);
        if (!from || !to)
            return false;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
        // A blit is cut by the scissor of its destination, so the box of the last draw must not be
        // left on.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const GLint sh = GLint(src->Height()), dh = GLint(dst->Height());
        // Filtering is asked for only when the sizes differ; a copy of equal size takes each pixel
        // as it is.
        const bool scaled = s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top;
        // Rows count from the bottom on both sides. In a source 480 high, rows 10 to 60 become 420
        // to 470. Both ends are turned over alike, so the picture stays upright.
        glBlitFramebuffer(s.left, sh - s.bottom, s.right, sh - s.top, d.left, dh - d.bottom, d.right,
                          dh - d.top, GL_COLOR_BUFFER_BIT,
                          scaled && filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        MarkDrawn(dst);
        return true;
    }

    void ReadBack() override
    {
        if (m_Drawn.empty())
            return;
        // Looks for a reset before reading. After one the GL contents are undefined, and BringBack
        // then leaves the memory as it is.
        if (Current())
            CheckContext();
        // The list is emptied first because BringBack expects its surface to have left it, and so
        // that the loop walks a copy nothing else changes.
        std::vector<IDirect3DSurface9*> drawn;
        drawn.swap(m_Drawn);
        for (IDirect3DSurface9* s : drawn)
            BringBack(s);
    }

    void ReadBack(IDirect3DSurface9* surface) override
    {
        // A surface that is not in the list has its newest pixels in memory already, so there is
        // nothing to fetch.
        if (std::find(m_Drawn.begin(), m_Drawn.end(), surface) == m_Drawn.end())
            return;
        if (Current())
            CheckContext();
        m_Drawn.erase(std::remove(m_Drawn.begin(), m_Drawn.end(), surface), m_Drawn.end());
        BringBack(surface);
    }

    // A drawn surface's pixels into its memory, once it has left the drawn list. With the context
    // lost there is nothing to read: the memory keeps what it had.
    void BringBack(IDirect3DSurface9* surface)
    {
        if (!m_Lost)
        {
            ReadSurface(surface);
            return;
        }
        m_Surfaces[surface].gpuNewer = false;
        surface->m_Waiting &= uint8_t(~IDirect3DSurface9::kBackendWrites);
    }

    void Written(IDirect3DSurface9* surface) override
    {
        // Makes the memory the newest side. GL's pixels are fetched first, so a write that covers
        // only part of the surface keeps the rest. The version is then set to a value that stands
        // for no real write count, so the next Prepare uploads.
        auto it = m_Surfaces.find(surface);
        if (it == m_Surfaces.end())
            return;
        if (it->second.gpuNewer && Current())
        {
            ReadSurface(surface);
            m_Drawn.erase(std::remove(m_Drawn.begin(), m_Drawn.end(), surface), m_Drawn.end());
        }
        it->second.version = ~uint64_t(0);
    }

    void Discard(IDirect3DSurface9* surface) override
    {
        // Lets the GL pixels go without reading them, for content that will be replaced as a
        // whole. The flag, the waiting bit and the list entry have to change together, as they do
        // in MarkDrawn.
        auto it = m_Surfaces.find(surface);
        if (it == m_Surfaces.end() || !it->second.gpuNewer)
            return;
        // The memory's next write is the surface's content: the next use uploads it.
        it->second.gpuNewer = false;
        surface->m_Waiting &= uint8_t(~IDirect3DSurface9::kBackendWrites);
        m_Drawn.erase(std::remove(m_Drawn.begin(), m_Drawn.end(), surface), m_Drawn.end());
    }

    void Forget(const IDirect3DResource9* resource) override
    {
        // A resource is known here by its address alone, so all records of it must go before that
        // address can belong to another object. One address may be a surface, a texture or a
        // buffer, hence the three lookups.
        auto s = m_Surfaces.find(resource);
        auto t = m_Textures.find(resource);
        auto b = m_Buffers.find(resource);
        if (s == m_Surfaces.end() && t == m_Textures.end() && b == m_Buffers.end())
            return;
        if (!Current())
        {
            // The context took the objects with it.
            if (b != m_Buffers.end())
                m_Buffers.erase(b);
            if (s != m_Surfaces.end())
            {
                m_Surfaces.erase(s);
                m_Drawn.erase(std::remove(m_Drawn.begin(), m_Drawn.end(), resource), m_Drawn.end());
                std::erase_if(m_Fbos, [&](const auto& f)
                              { return f.first.first == resource || f.first.second == resource; });
            }
            if (t != m_Textures.end())
                m_Textures.erase(t);
            return;
        }
        // GL may give a deleted name out again. Without the reset below, a new buffer with the old
        // number would look like the one already set.
        if (b != m_Buffers.end())
        {
            // Attribute arrays still naming it are set again before their next use.
            for (Attribute& a : m_Attributes)
                if (a.buffer == b->second.name)
                    a.buffer = 0;
            glDeleteBuffers(1, &b->second.name);
            m_Buffers.erase(b);
        }
        if (s != m_Surfaces.end())
        {
            glDeleteTextures(1, &s->second.name);
            m_Surfaces.erase(s);
            m_Drawn.erase(std::remove(m_Drawn.begin(), m_Drawn.end(), resource), m_Drawn.end());
            // Framebuffers are cached by pair, so one surface can be in several of them, for
            // instance as colour with different depth surfaces. All of them go.
            for (auto it = m_Fbos.begin(); it != m_Fbos.end();)
                if (it->first.first == resource || it->first.second == resource)
                {
                    glDeleteFramebuffers(1, &it->second);
                    it = m_Fbos.erase(it);
                }
                else
                    ++it;
        }
        if (t != m_Textures.end())
        {
            glDeleteTextures(1, &t->second.name);
            m_Textures.erase(t);
        }
    }

    // In a window: the frame goes onto a texture of its own (what the screen shows, which a
    // screenshot reads back), then onto the window's framebuffer, scaled to its size.
    bool Present(IDirect3DSurface9* backBuffer, const uint32_t* argb, int interval) override
    {
        // Without a window or a back buffer there is nothing to show; false leaves the frame to
        // the caller.
        if (!m_Context->InWindow() || !backBuffer || !Current())
            return false;
        m_StatesValid = false;
        // Cleared until the new frame has arrived, so ReadShown refuses after a Present that
        // failed or that was given its pixels by the caller.
        m_Shown.ofBackBuffer = false;
        const GLsizei w = GLsizei(backBuffer->Width()), h = GLsizei(backBuffer->Height());
        if (!ShownStorage(w, h))
            return false;
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (argb)
        {
            // Rows from the top: the texture holds it upside down, turned over by the blit below.
            glActiveTexture(GL_TEXTURE0 + kScratchUnit);
            glBindTexture(GL_TEXTURE_2D, m_Shown.texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, argb);
        }
        else
        {
            // The back buffer and the shown texture both hold the bottom row first and have the
            // same size, so this blit neither turns nor scales.
            const GLuint from = Prepare(backBuffer) ? Framebuffer(backBuffer, nullptr) : 0;
            if (!from)
                return false;
            glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_Shown.fbo);
            glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            m_Shown.ofBackBuffer = true;
        }
        int ww = 0, wh = 0;
        m_Context->DrawableSize(&ww, &wh);
        // Framebuffer 0 is the window's own. The texture now becomes the source, whichever way it
        // was filled.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_Shown.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Pixels given by the caller lie with the top row first, so their source rectangle runs
        // from h down to 0, which turns the picture over. Filtering is used only when the window's
        // size differs from the frame's.
        glBlitFramebuffer(0, argb ? h : 0, w, argb ? 0 : h, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT,
                          ww == w && wh == h ? GL_NEAREST : GL_LINEAR);
        m_Context->SwapBuffers(interval);
        CheckContext(); // once a frame, as a read back does
        return true;
    }

    bool ReadShown(std::vector<uint32_t>* argb) override
    {
        // Only a frame that came from the back buffer on the GL side can be read back here.
        if (!m_Shown.ofBackBuffer || !Current())
            return false;
        const size_t w = size_t(m_Shown.width), h = size_t(m_Shown.height);
        m_Scratch.resize(w * h * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_Shown.fbo);
        glReadPixels(0, 0, m_Shown.width, m_Shown.height, GL_BGRA, GL_UNSIGNED_BYTE, m_Scratch.data());
        argb->resize(w * h);
        // GL gives the bottom row first, so with 480 rows output row 0 is taken from row 479.
        // Alpha is set to 255, since what the back buffer's alpha holds plays no part on the
        // screen.
        for (size_t y = 0; y < h; ++y)
        {
            uint32_t* out = argb->data() + y * w;
            std::memcpy(out, m_Scratch.data() + (h - 1 - y) * w * 4, w * 4);
            for (size_t x = 0; x < w; ++x)
                out[x] |= 0xFF000000u;
        }
        return true;
    }

private:
    // Two fields settle which side is newer. gpuNewer says that GL is; when it is false, a version
    // that differs from the surface's write count says that memory is. A new entry's version is
    // all ones, so the first Prepare uploads.
    struct SurfaceGl
    {
        GLuint name = 0;
        TextureFormat format;
        uint64_t version = ~uint64_t(0); // the memory's write version last sent or read back
        bool gpuNewer = false;
    };
    struct TextureGl
    {
        GLuint name = 0;
        GLenum target = GL_TEXTURE_2D;
        std::vector<uint64_t> versions; // face-major, per level
    };

    // Occlusion queries: a GL query (a run) counts the samples of the draws taken here while the
    // same device queries are active; it ends at a change of them, a clear or a copy. Each device
    // query adds up the runs it was active in.
    void CountForQueries(const std::vector<IDirect3DQuery9*>* queries)
    {
        // GL runs one samples-passed query at a time, so device queries share runs. A draw under a
        // first query, then one under the first and a second, makes two runs: the first query adds
        // up both, the second only the later one, which has two holders.
        const bool any = queries && !queries->empty();
        if (m_Running && (!any || *queries != m_RunningFor))
            EndQueryRun();
        if (!any || m_Running)
            return;
        glGenQueries(1, &m_Running);
        glBeginQuery(GL_SAMPLES_PASSED, m_Running);
        m_RunningFor = *queries;
        for (IDirect3DQuery9* q : m_RunningFor)
            m_QueryRuns[q].push_back(m_Running);
        m_RunHolders[m_Running] = uint32_t(m_RunningFor.size());
    }

    void EndQueryRun()
    {
        // Only ends the counting. The GL query is kept, because the device queries listed for it
        // still want its result.
        if (!m_Running)
            return;
        if (!m_Lost)
            glEndQuery(GL_SAMPLES_PASSED);
        m_Running = 0;
        m_RunningFor.clear();
    }

    // The query no longer waits for its runs; a run no query waits for goes.
    void DropQueryRuns(const IDirect3DQuery9* query)
    {
        auto it = m_QueryRuns.find(query);
        if (it == m_QueryRuns.end())
            return;
        for (GLuint run : it->second)
        {
            // The count goes down by one for this query, and the run is kept while others still
            // hold it. A run that is still counting is ended before it is deleted, so m_Running
            // does not go on naming a deleted query.
            auto h = m_RunHolders.find(run);
            if (h == m_RunHolders.end() || --h->second > 0)
                continue;
            if (run == m_Running)
                EndQueryRun();
            if (!m_Lost)
                glDeleteQueries(1, &run);
            m_RunHolders.erase(h);
        }
        m_QueryRuns.erase(it);
    }

    // The shown frame's texture and framebuffer, made or resized for a frame of w x h.
    bool ShownStorage(GLsizei w, GLsizei h)
    {
        // The storage is kept from frame to frame as long as the size is the same.
        if (m_Shown.fbo && m_Shown.width == w && m_Shown.height == h)
            return true;
        if (!m_Shown.texture)
        {
            glGenTextures(1, &m_Shown.texture);
            glGenFramebuffers(1, &m_Shown.fbo);
        }
        glActiveTexture(GL_TEXTURE0 + kScratchUnit);
        glBindTexture(GL_TEXTURE_2D, m_Shown.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, m_Shown.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_Shown.texture, 0);
        const GLenum buffer = GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &buffer);
        glReadBuffer(buffer);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // A failure is noted as a size of 0 x 0, so the next call does not take the storage for
        // finished and tries again.
        m_Shown.width = complete ? w : 0;
        m_Shown.height = complete ? h : 0;
        return complete;
    }

    static bool HasStencil(const IDirect3DSurface9* s)
    {
        // A format without an entry in the table counts as having no stencil.
        const FormatInfo* fi = GetFormatInfo(s->Format());
        return fi && fi->stencilBits > 0;
    }

    // Makes the GL storage of a target or depth surface and sends it the memory when that is
    // newer; false for a format kept on the software path. Null passes.
    bool Prepare(IDirect3DSurface9* surface)
    {
        // Null stands for a surface the draw or clear does not use and passes, so callers can
        // chain the calls without tests.
        if (!surface)
            return true;
        auto [it, fresh] = m_Surfaces.try_emplace(surface);
        SurfaceGl& gl = it->second;
        // Targets are bound on a unit of their own: the draw's textures are bound already.
        glActiveTexture(GL_TEXTURE0 + kScratchUnit);
        if (fresh)
        {
            // One GL format serves all depth formats of the device. Upload and ReadSurface convert
            // between the device's own range and 24 bits.
            if (surface->IsDepth())
            {
                gl.format.internal = GL_DEPTH24_STENCIL8;
                gl.format.format = GL_DEPTH_STENCIL;
                gl.format.type = GL_UNSIGNED_INT_24_8;
            }
            else if (!GetTextureFormat(surface->Format(), false, &gl.format) || gl.format.decoded ||
                     gl.format.internal == GL_RGBA4 || gl.format.internal == GL_R8 ||
                     gl.format.internal == GL_RG8)
            {
                // Kept in memory: the decoded formats, whose GL pixels are not in the surface's
                // own layout, and three small colour formats. The entry is taken out again because
                // HeldTarget takes mere presence in the map to mean that the back-end holds the
                // pixels.
                m_Surfaces.erase(it);
                return false;
            }
            glGenTextures(1, &gl.name);
            glBindTexture(GL_TEXTURE_2D, gl.name);
            // The texture has a single level, and GL's default filter expects a full mip chain.
            // Limiting the level and the filter makes it complete.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            if (!surface->IsDepth())
            {
                // As a texture it reads like the device's texture of its format (alpha 1 for X8R8G8B8).
                const GLenum swz[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B,
                                       GL_TEXTURE_SWIZZLE_A};
                for (int c = 0; c < 4; ++c)
                    glTexParameteri(GL_TEXTURE_2D, swz[c], gl.format.swizzle[c]);
            }
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(gl.format.internal), GLsizei(surface->Width()),
                         GLsizei(surface->Height()), 0, gl.format.format, gl.format.type, nullptr);
        }
        // GL pixels newer than the memory must not be overwritten by it, so gpuNewer is asked
        // before the versions are compared.
        if (!gl.gpuNewer && gl.version != surface->WriteVersion())
            Upload(surface, gl);
        return true;
    }

    // The memory of a surface into its GL storage, rows turned over (GL's first row is the
    // bottom one).
    void Upload(IDirect3DSurface9* surface, SurfaceGl& gl)
    {
        const IDirect3DSurface9* cs = surface;
        const uint32_t w = surface->Width(), h = surface->Height();
        // Binds on whichever unit is active; Prepare has switched to the scratch unit before
        // calling.
        glBindTexture(GL_TEXTURE_2D, gl.name);
        if (surface->IsDepth())
        {
            const uint32_t* depth = cs->DepthBits();
            const uint8_t* stencil = cs->StencilBits();
            const bool hasStencil = HasStencil(surface);
            // Stretches the device's depth range to 24 bits. With a DepthMax of 65535 the scale is
            // about 256.004: a stored 1 becomes 256 and 65535 becomes 0xFFFFFF. The upper limit
            // keeps rounding from spilling past 24 bits. A DepthMax of 0 gives 0 instead of a
            // division by zero.
            const double scale = surface->DepthMax() ? double(0xFFFFFF) / double(surface->DepthMax()) : 0.0;
            m_Scratch.resize(size_t(w) * h * 4);
            auto* out = reinterpret_cast<uint32_t*>(m_Scratch.data());
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    // The packed format has depth in the upper 24 bits and stencil in the lower 8.
                    // Row y goes to h - 1 - y, so with 480 rows row 0 lands in row 479.
                    const size_t i = size_t(y) * w + x;
                    const uint32_t d24 = uint32_t(std::min(double(depth[i]) * scale + 0.5, double(0xFFFFFF)));
                    out[size_t(h - 1 - y) * w + x] = d24 << 8 | (hasStencil ? stencil[i] : 0u);
                }
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), GL_DEPTH_STENCIL,
                            GL_UNSIGNED_INT_24_8, m_Scratch.data());
        }
        else
        {
            const uint8_t* bits = cs->Bits();
            const int32_t pitch = surface->Pitch();
            // The pitch may be larger than the bytes of a row. Copying row by row leaves the
            // padding out and gives GL the tight rows it was told to expect.
            const size_t row = size_t(Vesk::Gpu::RowPitch(surface->Format(), w));
            m_Scratch.resize(row * h);
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(m_Scratch.data() + size_t(h - 1 - y) * row, bits + ptrdiff_t(y) * pitch, row);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), gl.format.format, gl.format.type,
                            m_Scratch.data());
        }
        gl.version = surface->WriteVersion();
    }

    void ReadSurface(IDirect3DSurface9* surface)
    {
        // A surface that GL does not hold newer pixels of is left alone, so the call does no harm
        // when the memory is already up to date.
        auto it = m_Surfaces.find(surface);
        if (it == m_Surfaces.end() || !it->second.gpuNewer)
            return;
        SurfaceGl& gl = it->second;
        const bool depth = surface->IsDepth();
        GLuint fbo = depth ? Framebuffer(nullptr, surface) : Framebuffer(surface, nullptr);
        // The flag and the waiting bit are cleared before the pixels arrive. If the driver gives
        // no framebuffer, the surface is no longer marked as waiting and the memory keeps what it
        // had.
        gl.gpuNewer = false;
        surface->m_Waiting &= uint8_t(~IDirect3DSurface9::kBackendWrites);
        if (!fbo)
            return;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        const uint32_t w = surface->Width(), h = surface->Height();
        if (depth)
        {
            m_Scratch.resize(size_t(w) * h * 4);
            glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
                         m_Scratch.data());
            const auto* in = reinterpret_cast<const uint32_t*>(m_Scratch.data());
            uint32_t* out = surface->DepthBitsNoWait();
            uint8_t* stencil = surface->StencilBitsNoWait();
            const bool hasStencil = HasStencil(surface);
            // The reverse of Upload's scaling. With a DepthMax of 65535, a GL depth of 256 comes
            // to just under 1.0 and rounds to 1, the value it was uploaded from.
            const double scale = double(surface->DepthMax()) / double(0xFFFFFF);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    const uint32_t v = in[size_t(h - 1 - y) * w + x];
                    out[size_t(y) * w + x] = uint32_t(double(v >> 8) * scale + 0.5);
                    if (hasStencil)
                        stencil[size_t(y) * w + x] = uint8_t(v & 0xFF);
                }
            surface->m_CeilingValid = false;
        }
        else
        {
            const size_t row = size_t(Vesk::Gpu::RowPitch(surface->Format(), w));
            m_Scratch.resize(row * h);
            glReadPixels(0, 0, GLsizei(w), GLsizei(h), gl.format.format, gl.format.type, m_Scratch.data());
            uint8_t* bits = surface->BitsNoWait();
            const int32_t pitch = surface->Pitch();
            // GL stores a real alpha for this format, and draws write to it. The unused byte is
            // set to 255 so that the memory does not show it.
            const bool opaque = surface->Format() == D3DFMT_X8R8G8B8;
            for (uint32_t y = 0; y < h; ++y)
            {
                uint8_t* dst = bits + ptrdiff_t(y) * pitch;
                std::memcpy(dst, m_Scratch.data() + size_t(h - 1 - y) * row, row);
                if (opaque)
                    for (uint32_t x = 0; x < w; ++x)
                        dst[x * 4 + 3] = 0xFF;
            }
        }
        // Memory and GL now agree. Noting the version keeps the next Prepare from sending the same
        // pixels straight back.
        gl.version = surface->WriteVersion();
    }

    void MarkDrawn(IDirect3DSurface9* surface)
    {
        if (!surface)
            return;
        // The surface joins the list only when the flag was clear, so it stands there once however
        // many draws hit it. The waiting bit tells the surface that its memory is behind.
        SurfaceGl& gl = m_Surfaces[surface];
        if (!gl.gpuNewer)
            m_Drawn.push_back(surface);
        gl.gpuNewer = true;
        surface->m_Waiting |= IDirect3DSurface9::kBackendWrites;
    }

    GLuint Framebuffer(IDirect3DSurface9* color, IDirect3DSurface9* depth)
    {
        // Finds or makes the framebuffer for a pair, where null stands for a missing part. Each
        // surface given must have been through Prepare, since its texture is looked up in
        // m_Surfaces. Making a new one leaves it bound, while finding one binds nothing, so
        // callers bind explicitly.
        auto [it, fresh] = m_Fbos.try_emplace({color, depth}, 0);
        if (!fresh)
            return it->second;
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        // The test hook's formats are attached by a level their textures do not have.
        auto level = [&](const IDirect3DSurface9* s)
        {
            const auto& hook = m_Options.incompleteFormats;
            return std::find(hook.begin(), hook.end(), s->Format()) != hook.end() ? 1 : 0;
        };
        if (color)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   m_Surfaces[color].name, level(color));
        if (depth)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                                   m_Surfaces[depth].name, level(depth));
        // Draw and read buffers are part of the framebuffer object, so setting them once here is
        // enough. Without a colour surface they have to be GL_NONE, as desktop GL of this level
        // calls a framebuffer incomplete when they name an empty attachment.
        const GLenum buffer = color ? GL_COLOR_ATTACHMENT0 : GL_NONE;
        glDrawBuffers(1, &buffer);
        glReadBuffer(buffer);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE)
        {
            glDeleteFramebuffers(1, &fbo);
            fbo = 0;
            m_AnyIncomplete = true;
            WarnIncomplete(color, depth, status);
        }
        // A failure is stored too, as 0. The driver is not asked again for this pair, and
        // KnownIncomplete finds the answer here.
        it->second = fbo;
        return fbo;
    }

    // One warning for each kind of target the driver makes no complete framebuffer of (its size
    // and format, with the depth surface it was first paired with): the draws into it go to the
    // rasteriser, as the device's own would.
    void WarnIncomplete(const IDirect3DSurface9* color, const IDirect3DSurface9* depth, GLenum status)
    {
        const IDirect3DSurface9* first = color ? color : depth;
        if (!m_WarnedFramebuffers.insert({first->Width(), first->Height(), uint32_t(first->Format())}).second)
            return;
        char with[64] = "";
        if (color && depth)
            std::snprintf(with, sizeof with, " with a depth surface of format %u", unsigned(depth->Format()));
        LogLine("WARNING: the OpenGL driver makes no complete framebuffer of a %u x %u %s of format %u%s (status "
                "0x%04X); draws into it are drawn in software",
                unsigned(first->Width()), unsigned(first->Height()), color ? "render target" : "depth surface",
                unsigned(first->Format()), with, unsigned(status));
    }

    // Whether the driver made no complete framebuffer of the pair before: its draws and clears
    // go to memory at once, without the surfaces sent to the driver first.
    bool KnownIncomplete(IDirect3DSurface9* color, IDirect3DSurface9* depth) const
    {
        // As long as no pair has failed, draws skip the lookup in the map.
        if (!m_AnyIncomplete)
            return false;
        auto it = m_Fbos.find({color, depth});
        return it != m_Fbos.end() && !it->second;
    }

    bool BindFramebuffer(IDirect3DSurface9* color, IDirect3DSurface9* depth)
    {
        // The binding is not among the states SetStates compares, so it is made for each draw.
        // That also repairs whatever a read back or an upload bound in between.
        GLuint fbo = Framebuffer(color, depth);
        if (!fbo)
            return false;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        return true;
    }

    // A clear of surfaces the back-end does not hold: written into memory.
    static void ClearInMemory(IDirect3DSurface9* target, IDirect3DSurface9* depth,
                              const std::vector<RECT>& areas, uint32_t flags, D3DCOLOR color, float z,
                              uint32_t stencil)
    {
        // The areas are cut to the surface, so they may reach past its edges. Rows count from the
        // top here, as the memory stores them.
        if ((flags & D3DCLEAR_TARGET) && target)
        {
            uint8_t* bits = target->Bits();
            const Color4 c = ColorFromARGB(color);
            for (const RECT& r : areas)
                for (int32_t y = std::max(0, int32_t(r.top));
                     y < std::min(r.bottom, int32_t(target->Height())); ++y)
                    for (int32_t x = std::max(0, int32_t(r.left));
                         x < std::min(r.right, int32_t(target->Width())); ++x)
                        WriteTexel(target->Format(), bits, target->Pitch(), uint32_t(x), uint32_t(y), c);
        }
        if (!depth || !(flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
            return;
        uint32_t* depths = (flags & D3DCLEAR_ZBUFFER) ? depth->DepthBits() : nullptr;
        uint8_t* stencils = (flags & D3DCLEAR_STENCIL) ? depth->StencilBits() : nullptr;
        // Rounds to the nearest step of the device's depth range: z = 0.5 with a DepthMax of 65535
        // gives 32767.5 + 0.5 = 32768.
        const uint32_t value = uint32_t(double(z) * double(depth->DepthMax()) + 0.5);
        for (const RECT& r : areas)
            for (int32_t y = std::max(0, int32_t(r.top)); y < std::min(r.bottom, int32_t(depth->Height()));
                 ++y)
                for (int32_t x = std::max(0, int32_t(r.left)); x < std::min(r.right, int32_t(depth->Width()));
                     ++x)
                {
                    const size_t i = size_t(y) * depth->Width() + uint32_t(x);
                    if (depths)
                        depths[i] = value;
                    if (stencils)
                        stencils[i] = uint8_t(stencil);
                }
    }

    // Whether the texture is a one-level render target whose pixels the back-end holds, and not
    // the draw's own target: it is then sampled where it was drawn, without a trip through memory.
    bool HeldTarget(IDirect3DBaseTexture9* texture, const IDirect3DSurface9* target) const
    {
        // A texture with more levels goes the ordinary way, since only one level lives in the
        // surface's GL texture.
        if (texture->GetType() != D3DRTYPE_TEXTURE || !(texture->GetUsage() & D3DUSAGE_RENDERTARGET) ||
            texture->GetLevelCount() != 1)
            return false;
        const IDirect3DSurface9* level = texture->Level(0, 0);
        // Reading the texture that is being drawn into is undefined in GL. The draw's own target
        // is therefore refused here and sampled from a separate copy made through memory.
        return level && level != target && m_Surfaces.count(level) != 0;
    }

    bool BindTexture(uint32_t unit, IDirect3DBaseTexture9* texture,
                     const std::array<uint32_t, D3D_SAMPLERSTATE_COUNT>& smp, bool held)
    {
        TextureFormat fmt;
        if (!GetTextureFormat(texture->Format(), m_S3tc, &fmt))
            return false;
        // GL_NONE is no storage format, so the driver itself reports an error on upload and the
        // path for formats it lacks is the one that runs.
        if (std::find(m_Options.refusedFormats.begin(), m_Options.refusedFormats.end(), texture->Format()) !=
            m_Options.refusedFormats.end())
            fmt.internal = GL_NONE;
        if (held)
        {
            // The surface's own GL texture is bound, so nothing is copied. Prepare switches to the
            // scratch unit, which is why the draw's unit is selected only after it.
            IDirect3DSurface9* level = texture->Level(0, 0);
            if (!Prepare(level))
                return false;
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, m_Surfaces[level].name);
            SetSampler(unit, smp, 1);
            return true;
        }
        auto [it, fresh] = m_Textures.try_emplace(texture);
        TextureGl& gl = it->second;
        const uint32_t levels = texture->GetLevelCount(), faces = texture->FaceCount();
        const D3DRESOURCETYPE type = texture->GetType();
        // On its own unit from the start: a new texture bound on the unit active before would
        // take the place of the texture of the draw's unit before.
        glActiveTexture(GL_TEXTURE0 + unit);
        if (fresh)
        {
            DriverError(); // what came before is not this texture's
            gl.target = type == D3DRTYPE_CUBETEXTURE     ? GL_TEXTURE_CUBE_MAP
                        : type == D3DRTYPE_VOLUMETEXTURE ? GL_TEXTURE_3D
                                                         : GL_TEXTURE_2D;
            glGenTextures(1, &gl.name);
            glBindTexture(gl.target, gl.name);
            // GL expects levels down to 1 x 1 unless told where the chain ends; a shorter chain
            // would leave the texture incomplete and reading as black.
            glTexParameteri(gl.target, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
            const GLenum swz[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B,
                                   GL_TEXTURE_SWIZZLE_A};
            for (int c = 0; c < 4; ++c)
                glTexParameteri(gl.target, swz[c], fmt.swizzle[c]);
            gl.versions.assign(size_t(levels) * faces, ~uint64_t(0));
        }
        glBindTexture(gl.target, gl.name);
        if (type == D3DRTYPE_VOLUMETEXTURE)
        {
            // Volume levels carry no write count: they are sent whenever they are drawn with.
            auto* vol = static_cast<IDirect3DVolumeTexture9*>(texture);
            for (uint32_t l = 0; l < levels; ++l)
                if (const auto* v = vol->Volume(l); v && !fmt.compressed && !fmt.decoded)
                {
                    // GL counts these in texels and rows, not bytes: a row pitch of 256 with 4
                    // bytes per texel is 64 texels, and a slice pitch of 8192 is then 32 rows.
                    // Both go back to 0, since other uploads rely on tight rows.
                    glPixelStorei(GL_UNPACK_ROW_LENGTH,
                                  GLint(uint32_t(v->rowPitch) /
                                        std::max<uint32_t>(1, BytesPerTexel(texture->Format()))));
                    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT,
                                  GLint(uint32_t(v->slicePitch) / std::max<int32_t>(1, v->rowPitch)));
                    glTexImage3D(GL_TEXTURE_3D, GLint(l), GLint(fmt.internal), GLsizei(v->width),
                                 GLsizei(v->height), GLsizei(v->depth), 0, fmt.format, fmt.type,
                                 v->bits.data());
                    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
                }
                else
                    return false;
        }
        else
            for (uint32_t f = 0; f < faces; ++f)
                for (uint32_t l = 0; l < levels; ++l)
                {
                    const IDirect3DSurface9* level = texture->Level(f, l);
                    if (!level)
                        return false;
                    // Versions are kept for each face and level. In a cube with 3 levels, face 2,
                    // level 1 is entry 2 * 3 + 1 = 7.
                    uint64_t& version = gl.versions[size_t(f) * levels + l];
                    // Reading a level the back-end drew brings it back first (and moves nothing).
                    const uint8_t* bits = level->Bits();
                    // A level whose memory has not changed since it was last sent is passed over,
                    // so a static texture is uploaded once.
                    if (version == level->WriteVersion())
                        continue;
                    // GL numbers the cube faces in the same order as D3D: plus and minus x, then
                    // y, then z. The face index can be added directly.
                    const GLenum target = type == D3DRTYPE_CUBETEXTURE
                                              ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f)
                                              : GLenum(GL_TEXTURE_2D);
                    const GLsizei w = GLsizei(level->Width()), h = GLsizei(level->Height());
                    if (fmt.compressed)
                        glCompressedTexImage2D(
                            target, GLint(l), fmt.internal, w, h, 0,
                            GLsizei(Vesk::Gpu::LevelBytes(level->Format(), level->Width(), level->Height())),
                            bits);
                    else if (fmt.decoded)
                    {
                        glTexImage2D(target, GLint(l), GLint(fmt.internal), w, h, 0, fmt.format, fmt.type,
                                     level->DecodedBits());
                        ++m_Counts.decodedLevels;
                    }
                    else
                    {
                        // Levels of ordinary textures go up in memory order, top row first, and
                        // straight from their own memory, so GL has to be told the pitch in
                        // texels. It is reset at once for the tight uploads elsewhere.
                        glPixelStorei(GL_UNPACK_ROW_LENGTH,
                                      GLint(uint32_t(level->Pitch()) /
                                            std::max<uint32_t>(1, BytesPerTexel(level->Format()))));
                        glTexImage2D(target, GLint(l), GLint(fmt.internal), w, h, 0, fmt.format, fmt.type,
                                     bits);
                        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                    }
                    version = level->WriteVersion();
                }
        // Errors are looked for only on a texture's first upload. The queue was emptied when the
        // texture was made, so that an earlier error is not blamed on its format. After a refusal,
        // HasFormat turns the format away before it gets this far.
        if (fresh)
            if (const GLenum error = DriverError())
            {
                // A format the driver lacks: one warning, and its draws stay with the rasteriser.
                if (m_DriverRefused.insert(uint32_t(texture->Format())).second)
                    LogLine("WARNING: the OpenGL driver does not take texture format %u (error 0x%04X); draws "
                            "with it are drawn in software",
                            uint32_t(texture->Format()), unsigned(error));
                glDeleteTextures(1, &gl.name);
                m_Textures.erase(it);
                return false;
            }
        // The base level belongs to the texture and not to the sampler object, so it is set at
        // each bind. It is held to the last level: a state of 5 on a texture with 4 levels gives
        // 3.
        glTexParameteri(gl.target, GL_TEXTURE_BASE_LEVEL,
                        GLint(std::min<uint32_t>(smp[D3DSAMP_MAXMIPLEVEL], levels - 1)));
        SetSampler(unit, smp, levels);
        return true;
    }

    // The first error the driver reports since the last call (a lost context is a loss).
    GLenum DriverError()
    {
        // GL can hold several errors at once, so the queue is read until it is empty. Eight reads
        // at most keep the loop finite even if the driver goes on reporting. A lost context is
        // handed to Lose and not returned as an error of the caller's.
        GLenum first = GL_NO_ERROR;
        for (int i = 0; i < 8; ++i)
        {
            const GLenum e = glGetError();
            if (e == GL_NO_ERROR)
                break;
            if (e == GL_CONTEXT_LOST)
                Lose("the driver reports it lost");
            else if (first == GL_NO_ERROR)
                first = e;
        }
        return first;
    }

    void SetSampler(uint32_t unit, const std::array<uint32_t, D3D_SAMPLERSTATE_COUNT>& smp, uint32_t levels)
    {
        // The sampler objects stay bound to their units; their parameters change with the states.
        if (m_SamplerKnown[unit] && m_SamplerLevels[unit] == levels && m_SamplerStates[unit] == smp)
            return;
        // The level count is remembered with the states because the filter depends on it: linear
        // filters everywhere give GL_LINEAR for 1 level and GL_LINEAR_MIPMAP_LINEAR for 8.
        m_SamplerKnown[unit] = true;
        m_SamplerLevels[unit] = levels;
        m_SamplerStates[unit] = smp;
        const GLuint sampler = m_Samplers[unit];
        const uint32_t mag = smp[D3DSAMP_MAGFILTER], min = smp[D3DSAMP_MINFILTER],
                       mip = smp[D3DSAMP_MIPFILTER];
        // Anisotropic filtering is treated as linear here and for magnification. A mip filter of
        // none leaves the plain filter, which reads the base level only.
        const bool linMin = min == D3DTEXF_LINEAR || min == D3DTEXF_ANISOTROPIC;
        GLint minFilter = linMin ? GL_LINEAR : GL_NEAREST;
        if (levels > 1 && mip == D3DTEXF_POINT)
            minFilter = linMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (levels > 1 && mip >= D3DTEXF_LINEAR)
            minFilter = linMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            mag == D3DTEXF_LINEAR || mag == D3DTEXF_ANISOTROPIC ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(smp[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(smp[D3DSAMP_ADDRESSV]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressMode(smp[D3DSAMP_ADDRESSW]));
        const Color4 border = ColorFromARGB(smp[D3DSAMP_BORDERCOLOR]);
        const float b[4] = {border.r, border.g, border.b, border.a};
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, b);
        // The state holds the bits of a float, as D3D passes it.
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, std::bit_cast<float>(smp[D3DSAMP_MIPMAPLODBIAS]));
    }

    static uint32_t BytesPerTexel(D3DFORMAT format)
    {
        // Turns byte pitches into texel counts. Block formats and unknown ones count as 4.
        const FormatInfo* fi = GetFormatInfo(format);
        return fi && !fi->block ? fi->bytesPerBlock : 4;
    }

    const FixedProgram* Program(const FixedKey& key)
    {
        // The entry stays even when linking fails, with its program at 0, so a refused key is
        // generated, linked and warned of once. Later draws with it get null straight away.
        auto [it, fresh] = m_Programs.try_emplace(key);
        FixedProgram& p = it->second;
        if (!fresh)
            return p.program ? &p : nullptr;
        std::string vs, fs, log;
        m_StatesValid = false; // a new program is made current below
        GenerateFixed(key, &vs, &fs);
        p.program = LinkPair(vs, fs, log);
        if (!p.program)
        {
            LogLine("WARNING: the OpenGL driver does not take a fixed-function program (%s); those draws are "
                    "drawn in software",
                    log.c_str());
            return nullptr;
        }
        FixedLocations(p);
        return &p;
    }

    // The uniforms of a program with the fixed pixel stages (and vertex stage, where it has it);
    // leaves it current.
    static void FixedLocations(FixedProgram& p)
    {
        const GLuint g = p.program;
        p.world = glGetUniformLocation(g, "uWorld");
        p.clipPlanes = glGetUniformLocation(g, "uClipPlane");
        p.wvp = glGetUniformLocation(g, "uWvp");
        p.wv = glGetUniformLocation(g, "uWv");
        p.viewport = glGetUniformLocation(g, "uViewport");
        p.depthRange = glGetUniformLocation(g, "uDepthRange");
        p.posFix = glGetUniformLocation(g, "vk_PosFix");
        p.ambient = glGetUniformLocation(g, "uAmbient");
        p.matAmbient = glGetUniformLocation(g, "uMatAmbient");
        p.matEmissive = glGetUniformLocation(g, "uMatEmissive");
        p.matDiffuse = glGetUniformLocation(g, "uMatDiffuse");
        p.fogParams = glGetUniformLocation(g, "uFogParams");
        p.tfactor = glGetUniformLocation(g, "uTFactor");
        p.stageConstant = glGetUniformLocation(g, "uStageConstant");
        p.fogColor = glGetUniformLocation(g, "uFogColor");
        p.alphaRef = glGetUniformLocation(g, "uAlphaRef");
        glUseProgram(g);
        // Stage n reads unit n, the unit BindStageTextures puts its texture on. Stages without a
        // sampler in the program have no location and are skipped.
        for (uint32_t s = 0; s < 8; ++s)
        {
            GLint loc = glGetUniformLocation(g, ("uS" + std::to_string(s)).c_str());
            if (loc >= 0)
                glUniform1i(loc, GLint(s));
        }
    }

    // What SetStates reads: when a draw's is the last one's and nothing else touched the GL
    // states since (clears and copies do), the calls are left out.
    struct StateSnapshot
    {
        // Whatever ApplyRaster or ApplyFixedUniforms reads from a draw has to be in here. A state
        // left out could change alone, and the draw would be taken for a repeat of the last one
        // and keep the old value.
        GLuint program;
        const void* target;
        const void* depth;
        RECT clip;
        std::array<uint32_t, D3D_RENDERSTATE_COUNT> render;
        std::array<std::array<uint32_t, D3D_TEXTURESTAGESTATE_COUNT>, 8> stage;
        D3DMATRIX world, view, projection;
        D3DMATERIAL9 material;
        D3DVIEWPORT9 viewport;
        std::array<std::array<float, 4>, 6> clipPlanes;
    };

    // Returns whether the states were set (false: they are the last draw's).
    bool SetStates(const DrawInputs& in, GLuint program, uint8_t clipPlanes)
    {
        StateSnapshot now{};
        now.program = program;
        now.target = in.target;
        now.depth = in.depth;
        now.clip = in.clip;
        now.render = in.states->render;
        now.stage = in.states->stage;
        now.world = in.states->world;
        now.view = in.states->view;
        now.projection = in.states->projection;
        now.material = in.states->material;
        now.viewport = in.states->viewport;
        now.clipPlanes = in.states->clipPlanes;
        // Compared as bytes, so two floats that are equal but stored differently, such as 0.0 and
        // -0.0, count as a change. That costs only a repeated set of calls.
        if (m_StatesValid && std::memcmp(&now, &m_LastStates, sizeof now) == 0)
            return false;
        std::memcpy(&m_LastStates, &now, sizeof now);
        m_StatesValid = true;
        ApplyRaster(in, program, clipPlanes);
        return true;
    }

    // D3D samples pixel centres at whole coordinates, GL at halves: half a pixel right and down
    // (down is towards -y in clip space), in clip units. Less a fraction of a pixel up and left,
    // so that an edge through pixel centres keeps the pixels below and right of it, as D3D's rule
    // does, whatever GL's own rule for such ties.
    static void SetPosFix(GLint loc, const D3DVIEWPORT9& vp)
    {
        // For a viewport 640 wide the shift is 2 * 0.4921875 / 640, about 0.00154 of clip space,
        // which is 0.492 of a pixel. A width or height of 0 is taken as 1 so that the division
        // holds.
        constexpr float kHalf = 0.5f - 1.0f / 128.0f;
        glUniform4f(loc, 2.0f * kHalf / float(std::max<uint32_t>(1, vp.Width)),
                    -2.0f * kHalf / float(std::max<uint32_t>(1, vp.Height)), 0.0f, 0.0f);
    }

    void ApplyFixedUniforms(const DrawInputs& in, const FixedProgram& p, const FixedKey& key)
    {
        const DeviceStates& st = *in.states;
        const auto& rs = st.render;
        const D3DVIEWPORT9& vp = st.viewport;
        auto matrix = [](const D3DMATRIX& m) { return Mat(m); };
        // Vectors are rows here, so the transform applied first stands on the left: world, then
        // view, then projection. The program must be current already, which SetStates has seen to.
        const Mat wv = Mul(matrix(st.world), matrix(st.view));
        const Mat wvp = Mul(wv, matrix(st.projection));
        glUniformMatrix4fv(p.wvp, 1, GL_FALSE, wvp.m);
        glUniformMatrix4fv(p.wv, 1, GL_FALSE, wv.m);
        if (key.clipPlanes)
        {
            const Mat world = matrix(st.world);
            glUniformMatrix4fv(p.world, 1, GL_FALSE, world.m);
            // Planes that are off are sent as zero too: a driver may clip by what the program writes
        // whatever the enables say.
        std::array<std::array<float, 4>, 6> planes{};
        for (uint32_t c = 0; c < 6; ++c)
            if ((rs[D3DRS_CLIPPLANEENABLE] >> c) & 1)
                planes[c] = st.clipPlanes[c];
        glUniform4fv(p.clipPlanes, 6, planes[0].data());
        }
        glUniform4f(p.viewport, float(vp.X), float(vp.Y), float(vp.Width), float(vp.Height));
        // Sent as start and extent, the form in which the pretransformed vertex text divides by
        // it.
        glUniform2f(p.depthRange, vp.MinZ, vp.MaxZ - vp.MinZ);
        SetPosFix(p.posFix, vp);
        SetColor(p.ambient, rs[D3DRS_AMBIENT]);
        const D3DMATERIAL9& m = st.material;
        glUniform4f(p.matAmbient, m.Ambient.r, m.Ambient.g, m.Ambient.b, m.Ambient.a);
        glUniform4f(p.matEmissive, m.Emissive.r, m.Emissive.g, m.Emissive.b, m.Emissive.a);
        glUniform4f(p.matDiffuse, m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a);
        glUniform3f(p.fogParams, std::bit_cast<float>(rs[D3DRS_FOGSTART]),
                    std::bit_cast<float>(rs[D3DRS_FOGEND]), std::bit_cast<float>(rs[D3DRS_FOGDENSITY]));
        SetColor(p.tfactor, rs[D3DRS_TEXTUREFACTOR]);
        SetColor(p.fogColor, rs[D3DRS_FOGCOLOR]);
        // Eight colours laid end to end, four floats each, so stage 2 starts at element 8, which
        // matches the layout of a vec4 array.
        float constants[32];
        for (uint32_t s = 0; s < 8; ++s)
        {
            const Color4 c = ColorFromARGB(st.stage[s][D3DTSS_CONSTANT]);
            constants[s * 4] = c.r;
            constants[s * 4 + 1] = c.g;
            constants[s * 4 + 2] = c.b;
            constants[s * 4 + 3] = c.a;
        }
        glUniform4fv(p.stageConstant, 8, constants);
        // Left on the 0 to 255 scale, since the generated test brings alpha to the same scale
        // before comparing.
        glUniform1f(p.alphaRef, float(rs[D3DRS_ALPHAREF] & 0xFF));
    }

    // The GL states of a draw: program, viewport, scissor, clip planes, depth, stencil, faces,
    // blending and colour writes.
    void ApplyRaster(const DrawInputs& in, GLuint program, uint8_t clipPlanes)
    {
        const DeviceStates& st = *in.states;
        const auto& rs = st.render;
        const D3DVIEWPORT9& vp = st.viewport;
        // The target's height turns the rows over: with 480 rows, a viewport at y = 0 that is 240
        // high starts at GL row 240. The scissor box below is turned in the same way.
        const GLint th = GLint(in.target->Height());
        glUseProgram(program);
        glViewport(GLint(vp.X), th - GLint(vp.Y + vp.Height), GLsizei(vp.Width), GLsizei(vp.Height));
        glDepthRange(vp.MinZ, vp.MaxZ);
        glEnable(GL_SCISSOR_TEST);
        glScissor(in.clip.left, th - in.clip.bottom, in.clip.right - in.clip.left,
                  in.clip.bottom - in.clip.top);
        // Enables last from draw to draw, so the planes that are off are switched off explicitly.
        for (uint32_t c = 0; c < 6; ++c)
            if ((clipPlanes >> c) & 1)
                glEnable(GL_CLIP_DISTANCE0 + c);
            else
                glDisable(GL_CLIP_DISTANCE0 + c);

        // Depth and stencil.
        const bool depthTest = in.depth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
        // GL writes no depth while the test is disabled, so the write state need not be looked at
        // in the other branch.
        if (depthTest)
        {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
            glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        }
        else
            glDisable(GL_DEPTH_TEST);
        const float bias = std::bit_cast<float>(rs[D3DRS_DEPTHBIAS]),
                    slope = std::bit_cast<float>(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
        // D3D's bias is a depth in 0..1, while GL counts in steps of the depth buffer, about 2^-24
        // for the 24-bit storage used here. A bias of 0.001 therefore becomes some 16777 units.
        // Bits that make no finite number are treated as no bias.
        if ((bias != 0.0f || slope != 0.0f) && std::isfinite(bias) && std::isfinite(slope))
        {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(slope, bias * float(1 << 24));
        }
        else
            glDisable(GL_POLYGON_OFFSET_FILL);
        if (in.depth && rs[D3DRS_STENCILENABLE] && HasStencil(in.depth))
        {
            glEnable(GL_STENCIL_TEST);
            const GLint ref = GLint(rs[D3DRS_STENCILREF] & 0xFF);
            const GLuint mask = rs[D3DRS_STENCILMASK] & 0xFF;
            glStencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
            glStencilFuncSeparate(GL_FRONT, CompareFunc(rs[D3DRS_STENCILFUNC]), ref, mask);
            glStencilOpSeparate(GL_FRONT, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                                StencilOp(rs[D3DRS_STENCILPASS]));
            // GL keeps separate settings for each face, so both are always set. With two-sided
            // mode off the back face repeats the front's states. With it on the back takes the CCW
            // set, as front means clockwise here. The reference and the masks are shared.
            const bool two = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
            glStencilFuncSeparate(GL_BACK, CompareFunc(rs[two ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]),
                                  ref, mask);
            glStencilOpSeparate(GL_BACK, StencilOp(rs[two ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
                                StencilOp(rs[two ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
                                StencilOp(rs[two ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS]));
        }
        else
            glDisable(GL_STENCIL_TEST);

        // Faces: clockwise on the screen is clockwise in GL's window too (the picture is not
        // mirrored, only stored bottom row first).
        glFrontFace(GL_CW);
        // D3D names the winding that is removed, GL the face. As clockwise is the front, culling
        // CW means culling GL_FRONT.
        switch (rs[D3DRS_CULLMODE])
        {
        case D3DCULL_CW:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        case D3DCULL_CCW:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
        default:
            glDisable(GL_CULL_FACE);
            break;
        }
        glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                                         : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                                   : GL_FILL);

        // Blending and colour writes.
        if (rs[D3DRS_ALPHABLENDENABLE])
        {
            glEnable(GL_BLEND);
            auto factors = [](uint32_t src, uint32_t dst, GLenum* s, GLenum* d)
            {
                *s = BlendFactor(src);
                *d = BlendFactor(dst);
                // These two values set both factors whatever the destination state says: the
                // source alpha and its complement, in one order or the other.
                if (src == D3DBLEND_BOTHSRCALPHA)
                    *d = GL_ONE_MINUS_SRC_ALPHA;
                else if (src == D3DBLEND_BOTHINVSRCALPHA)
                {
                    *s = GL_ONE_MINUS_SRC_ALPHA;
                    *d = GL_SRC_ALPHA;
                }
            };
            GLenum cs, cd, as, ad;
            factors(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], &cs, &cd);
            GLenum ceq = BlendEquation(rs[D3DRS_BLENDOP]), aeq = ceq;
            // With separate alpha blending off, alpha follows the colour's factors and operation.
            // GL takes all four factors in one call, so they are filled in either way.
            if (rs[D3DRS_SEPARATEALPHABLENDENABLE])
            {
                factors(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], &as, &ad);
                aeq = BlendEquation(rs[D3DRS_BLENDOPALPHA]);
            }
            else
            {
                as = cs;
                ad = cd;
            }
            glBlendFuncSeparate(cs, cd, as, ad);
            glBlendEquationSeparate(ceq, aeq);
            const Color4 bf = ColorFromARGB(rs[D3DRS_BLENDFACTOR]);
            glBlendColor(bf.r, bf.g, bf.b, bf.a);
        }
        else
            glDisable(GL_BLEND);
        // The bits 1, 2, 4 and 8 stand for red, green, blue and alpha. A mask of 7 writes the
        // colour and keeps the target's alpha.
        const uint32_t cw = rs[D3DRS_COLORWRITEENABLE];
        glColorMask(cw & 1 ? GL_TRUE : GL_FALSE, cw & 2 ? GL_TRUE : GL_FALSE, cw & 4 ? GL_TRUE : GL_FALSE,
                    cw & 8 ? GL_TRUE : GL_FALSE);
    }

    // Row-vector 4x4 matrices in the order GL reads them (a column of GL's is a row here).
    struct Mat
    {
        // The D3D matrix is copied byte for byte. Its rows are what GL reads as columns, and that
        // is the transpose needed to get from a row vector times a matrix to GLSL's matrix times a
        // column vector, so the uploads pass GL_FALSE.
        float m[16];
        Mat() = default;
        explicit Mat(const D3DMATRIX& d) { std::memcpy(m, &d, sizeof m); }
    };
    static Mat Mul(const Mat& a, const Mat& b)
    {
        // An ordinary row by column product. The result is built apart from the inputs, and
        // applying it equals applying the left matrix and then the right one.
        Mat r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
            {
                float s = 0.0f;
                for (int k = 0; k < 4; ++k)
                    s += a.m[i * 4 + k] * b.m[k * 4 + j];
                r.m[i * 4 + j] = s;
            }
        return r;
    }

    std::unique_ptr<Context> m_Context;
    BackendOptions m_Options;
    bool m_Lost = false;
    bool m_SimulatedReset = false;
    bool m_ResetStatus = false; // whether glGetGraphicsResetStatus tells of a reset of the context
    bool m_S3tc = false;
    struct Shown
    {
        GLuint texture = 0, fbo = 0;
        GLsizei width = 0, height = 0;
        bool ofBackBuffer = false; // holds the back buffer's last shown frame
    } m_Shown;
    GLuint m_Vao = 0, m_Ibo = 0;
    GLuint m_Samplers[kUnits] = {};
    // This map and the next are keyed by addresses that are compared but never followed; Forget
    // removes the entries.
    std::unordered_map<const void*, SurfaceGl> m_Surfaces;
    std::unordered_map<const void*, TextureGl> m_Textures;
    // Keyed by colour surface and depth surface, in that order, either of which may be null. A
    // value of 0 is a pair the driver refused.
    std::map<std::pair<const void*, const void*>, GLuint> m_Fbos;
    std::unordered_map<FixedKey, FixedProgram, FixedKeyHash> m_Programs;
    // Programs: translations by their decoded programs, linked pairs by their translations.
    static constexpr size_t kMaxPrograms = 1024;
    GlslCache m_Glsl;
    std::unordered_map<const ShaderProgram*, Translation> m_Translations;
    std::vector<std::shared_ptr<const GlslProgram>> m_Refused; // warned of
    struct PairKey
    {
        const GlslProgram* vs;
        const GlslProgram* ps; // null: the fixed pixel stages of `stages`
        FixedKey stages;
        bool operator==(const PairKey&) const = default;
    };
    struct PairKeyHash
    {
        size_t operator()(const PairKey& k) const
        {
            // The fixed stages are mixed in only for pairs without a pixel program, the only ones
            // whose key fills them.
            return std::hash<const void*>()(k.vs) ^ std::hash<const void*>()(k.ps) * 31 ^
                   (k.ps ? 0 : FixedKeyHash()(k.stages));
        }
    };
    std::unordered_map<PairKey, ShaderPair, PairKeyHash> m_Pairs;
    std::vector<IDirect3DSurface9*> m_Drawn; // surfaces whose newest pixels are on the GL side
    std::vector<uint8_t> m_Scratch;
    struct BufferGl
    {
        GLuint name = 0;
        uint64_t version = 0;
    };
    std::unordered_map<const void*, BufferGl> m_Buffers; // by vertex buffer
    // The attribute arrays as last set, so that a draw of the same streams sets none.
    struct Attribute
    {
        bool on = false;
        GLuint buffer = 0;
        GLint size = 0;
        GLenum type = 0;
        GLboolean normalized = GL_FALSE;
        GLsizei stride = 0;
        size_t offset = 0;
        bool operator==(const Attribute&) const = default;
    };
    // Mirrors the arrays of m_Vao. Code that changes an array or deletes a buffer has to update
    // this too, or SetVertices will skip a call it needs.
    std::array<Attribute, 16> m_Attributes{};
    std::set<uint32_t> m_WarnedFormats;
    std::set<std::array<uint32_t, 3>> m_WarnedFramebuffers; // target sizes and formats warned of
    bool m_AnyIncomplete = false; // a pair of surfaces made no complete framebuffer
    std::set<uint32_t> m_DriverRefused; // texture formats the driver did not take
    BackendCounts m_Counts;
    StateSnapshot m_LastStates{};
    std::array<std::array<uint32_t, D3D_SAMPLERSTATE_COUNT>, kUnits> m_SamplerStates{};
    uint32_t m_SamplerLevels[kUnits] = {};
    bool m_SamplerKnown[kUnits] = {};
    // False after anything that changes GL states or the current program outside SetStates. New
    // code that does so has to clear it as well.
    bool m_StatesValid = false;
    // The runs each device query waits for, the number of queries waiting for each run, and the
    // run going on (0: none) with the queries it counts for.
    std::unordered_map<const IDirect3DQuery9*, std::vector<GLuint>> m_QueryRuns;
    std::unordered_map<GLuint, uint32_t> m_RunHolders;
    GLuint m_Running = 0;
    std::vector<IDirect3DQuery9*> m_RunningFor;
};

} // namespace

std::unique_ptr<IDrawBackend> CreateBackend(std::unique_ptr<Context> context, BackendOptions options)
{
    // No context means no back-end; callers get null and not a back-end that is already lost.
    if (!context)
        return nullptr;
    return std::make_unique<Backend>(std::move(context), options);
}

void SimulateContextLoss(IDrawBackend* backend)
{
    // Only sets a flag: the loss takes effect at the next context check, in Present or in a read
    // back that has something to read. A null back-end or one of another class is ignored, as the
    // cast then gives null.
    if (auto* gl = dynamic_cast<Backend*>(backend))
        gl->SimulateLoss();
}

BackendCounts Counts(const IDrawBackend* backend)
{
    // A back-end of another class, or null, reports counts at their initial values.
    auto* gl = dynamic_cast<const Backend*>(backend);
    return gl ? gl->Counts() : BackendCounts{};
}

bool UseHeadlessGl(IDirect3DDevice9* device, std::string* reason, bool* hardware)
{
    // Makes a context without a window and hands it to the device as its draw back-end. On failure
    // the device is left untouched, and `reason`, if given, receives the error.
    std::string error;
    auto context = CreateHeadlessContext(Profile::Core33, &error);
    if (!context)
    {
        LogLine("WARNING: no OpenGL device (%s); the software device draws", error.c_str());
        if (reason)
            *reason = error;
        return false;
    }
    // Both answers are read before the context is moved into the back-end below. `reason` is
    // filled on success as well, from the renderer's description.
    if (reason)
        *reason = context->Renderer().reason;
    if (hardware)
        *hardware = context->Renderer().hardware;
    BackendOptions options;
    // Restart calls this after a loss. It asks for the same profile as the first context, so the
    // generated #version 330 shaders still suit it.
    options.remake = [](std::string* error) { return CreateHeadlessContext(Profile::Core33, error); };
    device->SetDrawBackend(CreateBackend(std::move(context), std::move(options)));
    return true;
}

} // namespace Vesk::Gpu::Gl
