#include "Platform/gpu/Rasterizer.h"
#include "Platform/gpu/PixelFormat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#if defined(__linux__)
#include <sched.h>
#endif

namespace Vesk::Gpu
{

namespace
{

constexpr int kSubBits = 8; // sub-pixel precision of the snapped vertex positions
constexpr int64_t kSub = int64_t(1) << kSubBits;

inline float AsFloat(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

bool IsFloatTarget(D3DFORMAT f)
{
    return f == D3DFMT_R16F || f == D3DFMT_G16R16F || f == D3DFMT_A16B16G16R16F || f == D3DFMT_R32F ||
           f == D3DFMT_G32R32F || f == D3DFMT_A32B32G32R32F;
}

inline float Saturate(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

inline Color4 Saturate(const Color4& c)
{
    return {Saturate(c.r), Saturate(c.g), Saturate(c.b), Saturate(c.a)};
}

bool Compare(uint32_t func, uint32_t a, uint32_t b)
{
    switch (func)
    {
    case D3DCMP_NEVER:
        return false;
    case D3DCMP_LESS:
        return a < b;
    case D3DCMP_EQUAL:
        return a == b;
    case D3DCMP_LESSEQUAL:
        return a <= b;
    case D3DCMP_GREATER:
        return a > b;
    case D3DCMP_NOTEQUAL:
        return a != b;
    case D3DCMP_GREATEREQUAL:
        return a >= b;
    case D3DCMP_ALWAYS:
    default:
        return true;
    }
}

uint32_t StencilOp(uint32_t op, uint32_t value, uint32_t ref, uint32_t max)
{
    switch (op)
    {
    case D3DSTENCILOP_ZERO:
        return 0;
    case D3DSTENCILOP_REPLACE:
        return ref & max;
    case D3DSTENCILOP_INCRSAT:
        return value < max ? value + 1 : max;
    case D3DSTENCILOP_DECRSAT:
        return value > 0 ? value - 1 : 0;
    case D3DSTENCILOP_INVERT:
        return ~value & max;
    case D3DSTENCILOP_INCR:
        return (value + 1) & max;
    case D3DSTENCILOP_DECR:
        return (value - 1) & max;
    case D3DSTENCILOP_KEEP:
    default:
        return value;
    }
}

// One pixel to be shaded and written.
struct Fragment
{
    int32_t x, y;
    float z;      // screen depth before bias
    float slopeZ; // max |dz/dx|, |dz/dy|
    bool front;
    const float* v;    // varyings
    const float* dvdx; // their screen derivatives (null: none)
    const float* dvdy;
};

// Per-draw constants unpacked from the state record once, when the draw is submitted: the pixels
// read nothing else of the device's state.
struct PixelPipeline
{
    const DrawContext* ctx;
    const DeviceStates* st; // only while the pipeline is built
    IDirect3DSurface9* target;
    IDirect3DSurface9* depth;
    // The surfaces' storage and layout.
    uint8_t* targetBits = nullptr;
    int32_t targetPitch = 0;
    D3DFORMAT targetFormat = D3DFMT_UNKNOWN;
    uint32_t* depthBits = nullptr;
    uint8_t* stencilBits = nullptr;
    uint32_t depthWidth = 0, depthMax = 0;
    uint32_t* ceiling = nullptr; // the depth surface's ceilings (see StampDepth)
    uint32_t ceilingStride = 0;
    // The texture stages, their constants, the blend factors and the stencil states.
    std::array<std::array<uint32_t, D3D_TEXTURESTAGESTATE_COUNT>, 8> stages;
    Color4 stageConstant[8];
    uint32_t srcBlend = 0, dstBlend = 0, blendOp = 0, srcBlendAlpha = 0, dstBlendAlpha = 0, blendOpAlpha = 0;
    uint32_t stencilRef = 0, stencilMask = 0, stencilWriteMask = 0;
    uint32_t stencilFunc[2] = {}, stencilFail[2] = {}, stencilZFail[2] = {}, stencilPass[2] = {}; // [ccw]
    bool floatTarget;
    bool depthTest, depthWrite, stencil, twoSided, alphaTest, blend, separateAlpha, fog, specularAdd;
    bool hasDepth;  // a depth-stencil surface that is tested
    bool lateDepth; // depth and stencil wait for shading (alpha test, kill, depth output)
    uint32_t zfunc, alphaFunc, alphaRef, colorMask;
    uint32_t stencilMax;
    float depthBias, slopeBias;
    Color4 tfactor, blendFactor, fogColor;
    uint32_t fogTable;
    float fogStart, fogEnd, fogDensity;
    SamplerState samplers[8];
    uint32_t stageCount;
    // Per stage, worked out once: whether it reads its texture, the size of level 0 and
    // whether the level of detail can change what the sampler returns.
    enum class StageKind : uint8_t
    {
        Generic,
        ModulateTextureDiffuse, // colour and alpha: texture * diffuse
        SelectTexture,          // colour and alpha: the texture
        SelectDiffuse,          // colour and alpha: the diffuse colour
    };
    struct StagePlan
    {
        StageKind kind = StageKind::Generic;
        bool needTex = false;
        bool lodMatters = false;
        uint32_t texSet = 0;
        uint32_t width = 1, height = 1;
        bool flat = false; // sampled through flatSampler
        FlatSampler flatSampler;
    } stagePlan[8];
    // The varyings the pixels read, in increasing order (fixed stages read only some).
    uint8_t live[kMaxVaryings];
    uint32_t liveCount = 0;
    // Per live varying: whether its screen derivatives are read (pixel programs, and the
    // texture coordinates of stages whose level of detail matters).
    bool liveDerivative[kMaxVaryings] = {};
    // Blending is source alpha over the target (src * a + dst * (1 - a), alpha too); or the
    // source added to the target (src + dst, alpha too).
    bool blendAlphaOver = false;
    bool blendAdd = false;
    // The colour target, when it is an 8-bit A8R8G8B8 or X8R8G8B8 surface; when it is a single
    // 32-bit float channel (the shadow maps' R32F).
    bool argb8Target = false;
    bool r32fTarget = false;
    uint32_t targetAlphaOr = 0;

    explicit PixelPipeline(const DrawContext& c) : ctx(&c), st(c.states), target(c.target), depth(c.depth)
    {
        const auto& rs = st->render;
        floatTarget = target && IsFloatTarget(target->Format());
        if (target)
        {
            targetBits = target->BitsNoWait();
            targetPitch = target->Pitch();
            targetFormat = target->Format();
        }
        if (depth)
        {
            depthBits = depth->DepthBitsNoWait();
            stencilBits = depth->StencilBitsNoWait();
            depthWidth = depth->Width();
            depthMax = depth->DepthMax();
            if (!depth->m_DepthCeiling.empty())
            {
                ceiling = depth->m_DepthCeiling.data();
                ceilingStride = depth->CeilingStride();
            }
        }
        stages = st->stage;
        for (uint32_t s = 0; s < 8; ++s)
            stageConstant[s] = ColorFromARGB(stages[s][D3DTSS_CONSTANT]);
        srcBlend = rs[D3DRS_SRCBLEND];
        dstBlend = rs[D3DRS_DESTBLEND];
        blendOp = rs[D3DRS_BLENDOP];
        // The "both" modes set the destination factor from the source one.
        if (srcBlend == D3DBLEND_BOTHSRCALPHA)
            dstBlend = D3DBLEND_INVSRCALPHA;
        else if (srcBlend == D3DBLEND_BOTHINVSRCALPHA)
            dstBlend = D3DBLEND_SRCALPHA;
        srcBlendAlpha = srcBlend;
        dstBlendAlpha = dstBlend;
        blendOpAlpha = blendOp;
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE])
        {
            srcBlendAlpha = rs[D3DRS_SRCBLENDALPHA];
            dstBlendAlpha = rs[D3DRS_DESTBLENDALPHA];
            blendOpAlpha = rs[D3DRS_BLENDOPALPHA];
        }
        stencilRef = rs[D3DRS_STENCILREF];
        stencilMask = rs[D3DRS_STENCILMASK];
        stencilWriteMask = rs[D3DRS_STENCILWRITEMASK];
        for (int ccw = 0; ccw < 2; ++ccw)
        {
            stencilFunc[ccw] = rs[ccw ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC];
            stencilFail[ccw] = rs[ccw ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL];
            stencilZFail[ccw] = rs[ccw ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL];
            stencilPass[ccw] = rs[ccw ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS];
        }
        depthTest = depth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
        depthWrite = depthTest && rs[D3DRS_ZWRITEENABLE] != 0;
        stencilMax = 0;
        if (depth)
        {
            const FormatInfo* fi = GetFormatInfo(depth->Format());
            stencilMax = fi && fi->stencilBits ? (1u << fi->stencilBits) - 1 : 0;
        }
        stencil = stencilMax != 0 && rs[D3DRS_STENCILENABLE] != 0;
        twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
        alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
        hasDepth = depth && (depthTest || stencil);
        const PixelShaderSetup* ps = c.pixelShader;
        lateDepth = alphaTest || (ps && (ps->env.program->mayKill || ps->env.program->writesDepth));
        blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
        separateAlpha = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
        fog = rs[D3DRS_FOGENABLE] != 0;
        specularAdd = rs[D3DRS_SPECULARENABLE] != 0;
        zfunc = rs[D3DRS_ZFUNC];
        alphaFunc = rs[D3DRS_ALPHAFUNC];
        alphaRef = rs[D3DRS_ALPHAREF] & 0xFF;
        colorMask = rs[D3DRS_COLORWRITEENABLE] & 0xF;
        depthBias = AsFloat(rs[D3DRS_DEPTHBIAS]);
        slopeBias = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
        if (!std::isfinite(depthBias))
            depthBias = 0.0f;
        if (!std::isfinite(slopeBias))
            slopeBias = 0.0f;
        tfactor = ColorFromARGB(rs[D3DRS_TEXTUREFACTOR]);
        blendFactor = ColorFromARGB(rs[D3DRS_BLENDFACTOR]);
        fogColor = ColorFromARGB(rs[D3DRS_FOGCOLOR]);
        fogTable = rs[D3DRS_FOGTABLEMODE];
        fogStart = AsFloat(rs[D3DRS_FOGSTART]);
        fogEnd = AsFloat(rs[D3DRS_FOGEND]);
        fogDensity = AsFloat(rs[D3DRS_FOGDENSITY]);
        stageCount = 0;
        for (uint32_t s = 0; s < 8; ++s)
        {
            if (st->stage[s][D3DTSS_COLOROP] == D3DTOP_DISABLE)
                break;
            samplers[s] = SamplerFromStates(st->sampler[s]);
            stageCount = s + 1;
            PlanStage(s);
        }
        if (target)
        {
            D3DFORMAT fmt = target->Format();
            argb8Target = fmt == D3DFMT_A8R8G8B8 || fmt == D3DFMT_X8R8G8B8;
            r32fTarget = fmt == D3DFMT_R32F;
            targetAlphaOr = fmt == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
        }
        PlanVaryings();
        PlanBlend();
        PlanFixedBlock();
        PlanBlockOutput();
        PlanConstantOutput();
        st = nullptr;
    }

    // Whether blocks write their colours to the target themselves: nothing after shading can
    // reject a pixel or change its colour but blending (any factors and operations).
    // The alpha test may be among them when no depth or stencil test follows it.
    bool blockOutput = false;
    void PlanBlockOutput()
    {
        bool fogged = fog && (!ctx->pixelShader || ctx->pixelShader->fog);
        const PixelShaderSetup* ps = ctx->pixelShader;
        bool programRejects = ps && (ps->env.program->mayKill || ps->env.program->writesDepth);
        bool rejectsAfter = alphaTest ? hasDepth || programRejects : lateDepth;
        // Vertex fog is done by the blocks too; fog by depth is not.
        blockOutput = argb8Target && colorMask == 0xF && !rejectsAfter &&
                      (!fogged || fogTable == D3DFOG_NONE);
        // A single-float target takes the red channel as it is (what Finish writes there).
        floatOutput = r32fTarget && (colorMask & D3DCOLORWRITEENABLE_RED) != 0 && !blend && !alphaTest &&
                      !lateDepth && !fogged;
    }
    bool floatOutput = false;

    // Whether the stamps' pixels are written as they come, without interpolation or shading:
    // their colour is not written, or is the same for every pixel (`constantTexel`), and nothing
    // after the early depth test can reject them.
    bool constantOutput = false;
    bool constantWrites = false; // the texel is written
    uint32_t constantTexel = 0;
    void PlanConstantOutput()
    {
        const PixelShaderSetup* ps = ctx->pixelShader;
        if (lateDepth || alphaTest || blend)
            return;
        if (!target || colorMask == 0)
        {
            // Only depth and stencil: a program that neither kills nor writes depth changes nothing.
            constantOutput = true;
            return;
        }
        bool fogged = fog && (!ps || ps->fog);
        if (ps || !fixedBlock || fogged || stageCount != 1 || fixedStage.texture != nullptr)
            return;
        // Without a texture the stage reads opaque black; the colour is the texture or its product
        // with the diffuse colour (black either way), the alpha the texture's.
        if (fixedStage.kind == FixedBlockStage::Diffuse || fixedStage.alphaKind != FixedBlockStage::Texture)
            return;
        const Color4 black = {0.0f, 0.0f, 0.0f, 1.0f};
        if (r32fTarget && (colorMask & D3DCOLORWRITEENABLE_RED) != 0)
            std::memcpy(&constantTexel, &black.r, 4);
        else if (argb8Target && colorMask == 0xF)
            constantTexel = ColorToARGB(black) | targetAlphaOr;
        else
            return;
        constantOutput = constantWrites = true;
    }

    // Whether fixed-function pixels are shaded a block at a time: one stage at most, of the
    // forms blocks know, without the specular sum.
    FixedBlockStage fixedStage;
    bool fixedBlock = false;
    void PlanFixedBlock()
    {
        if (ctx->pixelShader || specularAdd || stageCount > 1)
            return;
        FixedBlockStage& fs = fixedStage;
        if (stageCount == 1)
        {
            const StagePlan& plan = stagePlan[0];
            const auto& ts = stages[0];
            if (ts[D3DTSS_RESULTARG] == D3DTA_TEMP ||
                !BlockForm(ts[D3DTSS_COLOROP], ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2], fs.kind))
                return;
            if (ts[D3DTSS_ALPHAOP] == D3DTOP_DISABLE)
                fs.alphaKind = FixedBlockStage::Diffuse; // the alpha stays the diffuse one
            else if (!BlockForm(ts[D3DTSS_ALPHAOP], ts[D3DTSS_ALPHAARG1], ts[D3DTSS_ALPHAARG2], fs.alphaKind))
                return;
            fs.texSet = plan.texSet;
            fs.lodMatters = plan.lodMatters;
            fs.width = plan.width;
            fs.height = plan.height;
            fs.texture = ctx->textures[0];
            fs.state = samplers[0];
            fs.flat = plan.flat;
            fs.flatSampler = plan.flatSampler;
            fs.prepared = PrepareSampler(fs.texture, fs.state, fs.levels);
        }
        fixedBlock = true;
    }

    // The block form of a first stage's operation on its two arguments: one of them alone, or
    // the texture times the diffuse colour (the current colour is the diffuse one at the first
    // stage). False for the others, and for arguments with modifiers.
    static bool BlockForm(uint32_t op, uint32_t arg1, uint32_t arg2, FixedBlockStage::Kind& kind)
    {
        auto source = [](uint32_t arg, FixedBlockStage::Kind& k)
        {
            if (arg == D3DTA_TEXTURE)
                k = FixedBlockStage::Texture;
            else if (arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT)
                k = FixedBlockStage::Diffuse;
            else
                return false;
            return true;
        };
        FixedBlockStage::Kind k1, k2;
        switch (op)
        {
        case D3DTOP_SELECTARG1:
            return source(arg1, kind);
        case D3DTOP_SELECTARG2:
            return source(arg2, kind);
        case D3DTOP_MODULATE:
            if (!source(arg1, k1) || !source(arg2, k2) || k1 == k2)
                return false;
            kind = FixedBlockStage::ModulateTextureDiffuse;
            return true;
        default:
            return false;
        }
    }

    void PlanBlend()
    {
        const auto& rs = st->render;
        uint32_t sb = rs[D3DRS_SRCBLEND], db = rs[D3DRS_DESTBLEND], op = rs[D3DRS_BLENDOP];
        if (sb == D3DBLEND_BOTHSRCALPHA)
            db = D3DBLEND_INVSRCALPHA;
        else if (sb == D3DBLEND_BOTHINVSRCALPHA)
            db = D3DBLEND_SRCALPHA;
        auto over = [](uint32_t src, uint32_t dst, uint32_t o)
        {
            return (src == D3DBLEND_SRCALPHA || src == D3DBLEND_BOTHSRCALPHA) &&
                   (dst == D3DBLEND_INVSRCALPHA || dst == D3DBLEND_BOTHINVSRCALPHA) && o == D3DBLENDOP_ADD;
        };
        bool alphaOver = separateAlpha
                             ? over(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], rs[D3DRS_BLENDOPALPHA])
                             : over(sb, db, op);
        blendAlphaOver = over(sb, db, op) && alphaOver;
        auto add = [](uint32_t src, uint32_t dst, uint32_t o)
        { return src == D3DBLEND_ONE && dst == D3DBLEND_ONE && o == D3DBLENDOP_ADD; };
        blendAdd = add(sb, db, op) && (separateAlpha ? add(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA],
                                                           rs[D3DRS_BLENDOPALPHA])
                                                     : true);
    }

    // Marks the varyings that shading reads; the others need not be interpolated.
    void PlanVaryings()
    {
        uint32_t nv = std::min<uint32_t>(ctx->varyingCount, kMaxVaryings);
        bool need[kMaxVaryings] = {}, derivative[kMaxVaryings] = {};
        if (ctx->pixelShader && ctx->pixelShader->wide.usable)
        {
            // Only the varyings of the input registers the program reads (the others it never
            // sees), and the vertex fog of the fixed fog stage.
            const PixelShaderSetup& ps = *ctx->pixelShader;
            const WidePlan& plan = ps.wide;
            // (parts: the components read, a bit each.)
            auto mark = [&](int first, int count, uint32_t parts)
            {
                for (int i = first; i < first + count && i < int(nv); ++i)
                    if ((parts >> (i - first)) & 1)
                        need[i] = derivative[i] = true;
            };
            if (ps.env.program->major < 3)
            {
                for (int c = 0; c < 2; ++c)
                    if ((plan.inputs >> c) & 1)
                        mark(4 * c, 4, plan.inputParts[c] | plan.quadInputParts[c]);
                for (int t = 0; t < 8; ++t)
                    if ((plan.textures >> t) & 1)
                        mark(kVaryingTex + 4 * t, 4, plan.textureParts[t] | plan.quadTextureParts[t]);
            }
            else
                for (int r = 0; r < 10; ++r)
                    if (((plan.inputs >> r) & 1) && ps.inputSlots[size_t(r)] >= 0)
                        mark(ps.inputSlots[size_t(r)], ps.inputSlots[size_t(r)] == kVaryingFog ? 1 : 4,
                             plan.inputParts[r] | plan.quadInputParts[r]);
            if (fog && ps.fog && fogTable == D3DFOG_NONE)
                mark(kVaryingFog, 1, 1);
        }
        else if (ctx->pixelShader)
        {
            std::fill(need, need + nv, true);
            std::fill(derivative, derivative + nv, true);
        }
        else
        {
            auto mark = [&](int first, int count)
            {
                for (int i = first; i < first + count && i < int(nv); ++i)
                    need[i] = true;
            };
            mark(kVaryingDiffuse, 4);
            bool specular = specularAdd;
            for (uint32_t s = 0; s < stageCount; ++s)
            {
                const auto& ts = stages[s];
                for (uint32_t a : {ts[D3DTSS_COLORARG0], ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2],
                                   ts[D3DTSS_ALPHAARG0], ts[D3DTSS_ALPHAARG1], ts[D3DTSS_ALPHAARG2]})
                    specular |= (a & D3DTA_SELECTMASK) == D3DTA_SPECULAR;
                if (stagePlan[s].needTex)
                {
                    int set = kVaryingTex + 4 * int(stagePlan[s].texSet);
                    mark(set, 4);
                    if (stagePlan[s].lodMatters)
                        for (int i = set; i < set + 4 && i < int(nv); ++i)
                            derivative[i] = true;
                }
            }
            if (specular)
                mark(kVaryingSpecular, 4);
            if (fog && fogTable == D3DFOG_NONE)
                mark(kVaryingFog, 1);
        }
        liveCount = 0;
        for (uint32_t i = 0; i < nv; ++i)
            if (need[i])
            {
                liveDerivative[liveCount] = derivative[i];
                live[liveCount++] = uint8_t(i);
            }
    }

    void PlanStage(uint32_t s)
    {
        const auto& ts = stages[s];
        StagePlan& plan = stagePlan[s];
        uint32_t cop = ts[D3DTSS_COLOROP], aop = ts[D3DTSS_ALPHAOP];
        for (uint32_t a : {ts[D3DTSS_COLORARG0], ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2],
                           ts[D3DTSS_ALPHAARG0], ts[D3DTSS_ALPHAARG1], ts[D3DTSS_ALPHAARG2]})
            plan.needTex |= (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
        plan.needTex |= cop == D3DTOP_BLENDTEXTUREALPHA || cop == D3DTOP_BLENDTEXTUREALPHAPM ||
                        aop == D3DTOP_BLENDTEXTUREALPHA || aop == D3DTOP_BLENDTEXTUREALPHAPM;
        plan.texSet = std::min<uint32_t>(ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF, 7);
        if (ts[D3DTSS_RESULTARG] != D3DTA_TEMP)
        {
            uint32_t ca1 = ts[D3DTSS_COLORARG1], ca2 = ts[D3DTSS_COLORARG2];
            uint32_t aa1 = ts[D3DTSS_ALPHAARG1], aa2 = ts[D3DTSS_ALPHAARG2];
            if (cop == D3DTOP_MODULATE && aop == D3DTOP_MODULATE && ca1 == D3DTA_TEXTURE &&
                aa1 == D3DTA_TEXTURE && ca2 == D3DTA_DIFFUSE && aa2 == D3DTA_DIFFUSE)
                plan.kind = StageKind::ModulateTextureDiffuse;
            else if (cop == D3DTOP_SELECTARG1 && aop == D3DTOP_SELECTARG1 && ca1 == D3DTA_TEXTURE &&
                     aa1 == D3DTA_TEXTURE)
                plan.kind = StageKind::SelectTexture;
            else if (cop == D3DTOP_SELECTARG2 && aop == D3DTOP_SELECTARG2 && ca2 == D3DTA_DIFFUSE &&
                     aa2 == D3DTA_DIFFUSE)
                plan.kind = StageKind::SelectDiffuse;
        }
        IDirect3DBaseTexture9* tex = ctx->textures[s];
        if (!tex)
            return;
        if (IDirect3DSurface9* l0 = tex->Level(0, 0))
        {
            plan.width = l0->Width();
            plan.height = l0->Height();
        }
        else if (tex->GetType() == D3DRTYPE_VOLUMETEXTURE)
        {
            auto* vol = static_cast<IDirect3DVolumeTexture9*>(tex)->Volume(0);
            plan.width = vol ? vol->width : 1;
            plan.height = vol ? vol->height : 1;
        }
        // The level of detail picks the filter (magnify or minify) and the mip level; with one
        // filter for both and a single level to read it changes nothing.
        const SamplerState& smp = samplers[s];
        bool oneLevel = smp.mipFilter == D3DTEXF_NONE || tex->GetLevelCount() <= 1;
        plan.lodMatters = !(smp.magFilter == smp.minFilter && oneLevel);
        plan.flat = PrepareFlatSampler(tex, smp, plan.flatSampler);
    }

    Color4 Arg(uint32_t arg, uint32_t stage, const Color4& diffuse, const Color4& specular,
               const Color4& current, const Color4& temp, const Color4& tex) const
    {
        Color4 c;
        switch (arg & D3DTA_SELECTMASK)
        {
        case D3DTA_DIFFUSE:
            c = diffuse;
            break;
        case D3DTA_CURRENT:
            c = current;
            break;
        case D3DTA_TEXTURE:
            c = tex;
            break;
        case D3DTA_TFACTOR:
            c = tfactor;
            break;
        case D3DTA_SPECULAR:
            c = specular;
            break;
        case D3DTA_TEMP:
            c = temp;
            break;
        case D3DTA_CONSTANT:
            c = stageConstant[stage];
            break;
        default:
            c = current;
            break;
        }
        if (arg & D3DTA_COMPLEMENT)
            c = {1.0f - c.r, 1.0f - c.g, 1.0f - c.b, 1.0f - c.a};
        if (arg & D3DTA_ALPHAREPLICATE)
            c.r = c.g = c.b = c.a;
        return c;
    }

    // One texture-stage operation on one channel (c = 0..2 colour, 3 alpha).
    static float Op(uint32_t op, float a0, float a1, float a2, float a1Alpha, float diffuseA, float texA,
                    float factorA, float currentA)
    {
        switch (op)
        {
        case D3DTOP_SELECTARG1:
            return a1;
        case D3DTOP_SELECTARG2:
            return a2;
        case D3DTOP_MODULATE:
            return a1 * a2;
        case D3DTOP_MODULATE2X:
            return a1 * a2 * 2.0f;
        case D3DTOP_MODULATE4X:
            return a1 * a2 * 4.0f;
        case D3DTOP_ADD:
            return a1 + a2;
        case D3DTOP_ADDSIGNED:
            return a1 + a2 - 0.5f;
        case D3DTOP_ADDSIGNED2X:
            return (a1 + a2 - 0.5f) * 2.0f;
        case D3DTOP_SUBTRACT:
            return a1 - a2;
        case D3DTOP_ADDSMOOTH:
            return a1 + a2 - a1 * a2;
        case D3DTOP_BLENDDIFFUSEALPHA:
            return a1 * diffuseA + a2 * (1.0f - diffuseA);
        case D3DTOP_BLENDTEXTUREALPHA:
            return a1 * texA + a2 * (1.0f - texA);
        case D3DTOP_BLENDFACTORALPHA:
            return a1 * factorA + a2 * (1.0f - factorA);
        case D3DTOP_BLENDTEXTUREALPHAPM:
            return a1 + a2 * (1.0f - texA);
        case D3DTOP_BLENDCURRENTALPHA:
            return a1 * currentA + a2 * (1.0f - currentA);
        case D3DTOP_MODULATEALPHA_ADDCOLOR:
            return a1 + a1Alpha * a2;
        case D3DTOP_MODULATECOLOR_ADDALPHA:
            return a1 * a2 + a1Alpha;
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            return (1.0f - a1Alpha) * a2 + a1;
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            return (1.0f - a1) * a2 + a1Alpha;
        case D3DTOP_MULTIPLYADD:
            return a0 + a1 * a2;
        case D3DTOP_LERP:
            return a0 * a1 + (1.0f - a0) * a2;
        default:
            // Premodulation and bump mapping are not done by the fixed stages yet: the
            // stage passes its first argument through.
            return a1;
        }
    }

    Color4 SampleStage(uint32_t s, const Fragment& f) const
    {
        const StagePlan& plan = stagePlan[s];
        uint32_t set = plan.texSet;
        const float* tc = f.v + kVaryingTex + 4 * set;
        if (plan.flat)
            return SampleFlat(plan.flatSampler, tc[0], tc[1]);
        IDirect3DBaseTexture9* tex = ctx->textures[s];
        float lod = 0.0f;
        if (tex && f.dvdx && plan.lodMatters)
        {
            const float* dx = f.dvdx + kVaryingTex + 4 * set;
            const float* dy = f.dvdy + kVaryingTex + 4 * set;
            lod = ComputeLod(dx[0], dx[1], dy[0], dy[1], plan.width, plan.height);
        }
        return SampleTexture(tex, samplers[s], tc[0], tc[1], tc[2], lod);
    }

    Color4 ShadeFixed(const Fragment& f) const
    {
        Color4 diffuse = {f.v[kVaryingDiffuse], f.v[kVaryingDiffuse + 1], f.v[kVaryingDiffuse + 2],
                          f.v[kVaryingDiffuse + 3]};
        Color4 specular = {f.v[kVaryingSpecular], f.v[kVaryingSpecular + 1], f.v[kVaryingSpecular + 2],
                           f.v[kVaryingSpecular + 3]};
        diffuse = Saturate(diffuse);
        specular = Saturate(specular);
        Color4 current = diffuse, temp = {0, 0, 0, 0};
        for (uint32_t s = 0; s < stageCount; ++s)
        {
            const auto& ts = stages[s];
            uint32_t cop = ts[D3DTSS_COLOROP], aop = ts[D3DTSS_ALPHAOP];
            Color4 tex = stagePlan[s].needTex ? SampleStage(s, f) : Color4{0, 0, 0, 1};
            // The common stages, the same arithmetic without the argument and operation switches.
            switch (stagePlan[s].kind)
            {
            case StageKind::ModulateTextureDiffuse:
                current = Saturate(
                    Color4{tex.r * diffuse.r, tex.g * diffuse.g, tex.b * diffuse.b, tex.a * diffuse.a});
                continue;
            case StageKind::SelectTexture:
                current = Saturate(tex);
                continue;
            case StageKind::SelectDiffuse:
                current = Saturate(diffuse);
                continue;
            case StageKind::Generic:
                break;
            }
            Color4 c0 = Arg(ts[D3DTSS_COLORARG0], s, diffuse, specular, current, temp, tex);
            Color4 c1 = Arg(ts[D3DTSS_COLORARG1], s, diffuse, specular, current, temp, tex);
            Color4 c2 = Arg(ts[D3DTSS_COLORARG2], s, diffuse, specular, current, temp, tex);
            Color4 out;
            if (cop == D3DTOP_DOTPRODUCT3)
            {
                float d = 4.0f * ((c1.r - 0.5f) * (c2.r - 0.5f) + (c1.g - 0.5f) * (c2.g - 0.5f) +
                                  (c1.b - 0.5f) * (c2.b - 0.5f));
                out = {d, d, d, d};
            }
            else
            {
                out.r = Op(cop, c0.r, c1.r, c2.r, c1.a, diffuse.a, tex.a, tfactor.a, current.a);
                out.g = Op(cop, c0.g, c1.g, c2.g, c1.a, diffuse.a, tex.a, tfactor.a, current.a);
                out.b = Op(cop, c0.b, c1.b, c2.b, c1.a, diffuse.a, tex.a, tfactor.a, current.a);
                if (aop == D3DTOP_DISABLE)
                    out.a = current.a;
                else
                {
                    Color4 a0 = Arg(ts[D3DTSS_ALPHAARG0], s, diffuse, specular, current, temp, tex);
                    Color4 a1 = Arg(ts[D3DTSS_ALPHAARG1], s, diffuse, specular, current, temp, tex);
                    Color4 a2 = Arg(ts[D3DTSS_ALPHAARG2], s, diffuse, specular, current, temp, tex);
                    out.a = aop == D3DTOP_DOTPRODUCT3
                                ? 4.0f * ((a1.r - 0.5f) * (a2.r - 0.5f) + (a1.g - 0.5f) * (a2.g - 0.5f) +
                                          (a1.b - 0.5f) * (a2.b - 0.5f))
                                : Op(aop, a0.a, a1.a, a2.a, a1.a, diffuse.a, tex.a, tfactor.a, current.a);
                }
            }
            out = Saturate(out);
            if (ts[D3DTSS_RESULTARG] == D3DTA_TEMP)
                temp = out;
            else
                current = out;
        }
        if (specularAdd)
        {
            current.r = Saturate(current.r + specular.r);
            current.g = Saturate(current.g + specular.g);
            current.b = Saturate(current.b + specular.b);
        }
        return current;
    }

    float FogFactor(float vertexFog, float z) const
    {
        if (fogTable == D3DFOG_NONE)
            return Saturate(vertexFog);
        float d = z;
        switch (fogTable)
        {
        case D3DFOG_LINEAR:
            return fogEnd == fogStart ? 1.0f : Saturate((fogEnd - d) / (fogEnd - fogStart));
        case D3DFOG_EXP:
            return Saturate(std::exp(-fogDensity * d));
        case D3DFOG_EXP2:
            return Saturate(std::exp(-(fogDensity * d) * (fogDensity * d)));
        default:
            return 1.0f;
        }
    }

    static float Factor(uint32_t blend, int channel, const Color4& src, const Color4& dst, const Color4& bf)
    {
        float s = channel == 0 ? src.r : channel == 1 ? src.g : channel == 2 ? src.b : src.a;
        float d = channel == 0 ? dst.r : channel == 1 ? dst.g : channel == 2 ? dst.b : dst.a;
        float b = channel == 0 ? bf.r : channel == 1 ? bf.g : channel == 2 ? bf.b : bf.a;
        switch (blend)
        {
        case D3DBLEND_ZERO:
            return 0.0f;
        case D3DBLEND_ONE:
            return 1.0f;
        case D3DBLEND_SRCCOLOR:
            return s;
        case D3DBLEND_INVSRCCOLOR:
            return 1.0f - s;
        case D3DBLEND_SRCALPHA:
        case D3DBLEND_BOTHSRCALPHA:
            return src.a;
        case D3DBLEND_INVSRCALPHA:
        case D3DBLEND_BOTHINVSRCALPHA:
            return 1.0f - src.a;
        case D3DBLEND_DESTALPHA:
            return dst.a;
        case D3DBLEND_INVDESTALPHA:
            return 1.0f - dst.a;
        case D3DBLEND_DESTCOLOR:
            return d;
        case D3DBLEND_INVDESTCOLOR:
            return 1.0f - d;
        case D3DBLEND_SRCALPHASAT:
            return channel == 3 ? 1.0f : std::min(src.a, 1.0f - dst.a);
        case D3DBLEND_BLENDFACTOR:
            return b;
        case D3DBLEND_INVBLENDFACTOR:
            return 1.0f - b;
        default:
            return 1.0f;
        }
    }

    static float Combine(uint32_t op, float s, float d)
    {
        switch (op)
        {
        case D3DBLENDOP_SUBTRACT:
            return s - d;
        case D3DBLENDOP_REVSUBTRACT:
            return d - s;
        case D3DBLENDOP_MIN:
            return std::min(s, d);
        case D3DBLENDOP_MAX:
            return std::max(s, d);
        case D3DBLENDOP_ADD:
        default:
            return s + d;
        }
    }

    Color4 Blend(const Color4& src, const Color4& dst) const
    {
        if (blendAlphaOver)
        {
            // Factor() and Combine() for this mode, in the same order of operations.
            float fs = src.a, fd = 1.0f - src.a;
            return {src.r * fs + dst.r * fd, src.g * fs + dst.g * fd, src.b * fs + dst.b * fd,
                    src.a * fs + dst.a * fd};
        }
        uint32_t sb = srcBlend, db = dstBlend, op = blendOp;
        uint32_t sba = srcBlendAlpha, dba = dstBlendAlpha, opa = blendOpAlpha;
        Color4 out;
        float* o = &out.r;
        const float* s = &src.r;
        const float* d = &dst.r;
        for (int c = 0; c < 4; ++c)
        {
            uint32_t fsb = c == 3 ? sba : sb, fdb = c == 3 ? dba : db, fop = c == 3 ? opa : op;
            float fs = Factor(fsb, c, src, dst, blendFactor), fd = Factor(fdb, c, src, dst, blendFactor);
            if (fop == D3DBLENDOP_MIN || fop == D3DBLENDOP_MAX)
                o[c] = Combine(fop, s[c], d[c]);
            else
                o[c] = Combine(fop, s[c] * fs, d[c] * fd);
        }
        return out;
    }

    // Depth and stencil test with their writes; true when the pixel goes on.
    bool DepthStencil(const Fragment& f, uint32_t quantZ, bool writeOnPass) const
    {
        size_t idx = size_t(f.y) * depthWidth + size_t(f.x);
        if (!stencil)
        {
            // Depth alone.
            uint32_t* dbits = depthBits;
            if (depthTest && !Compare(zfunc, quantZ, dbits[idx]))
                return false;
            if (writeOnPass && depthWrite)
                WriteDepth(f, idx, quantZ);
            return true;
        }
        int ccw = twoSided && !f.front ? 1 : 0;
        uint32_t sref = stencilRef, smask = stencilMask, wmask = stencilWriteMask;
        uint32_t sfunc = stencilFunc[ccw], sfail = stencilFail[ccw], szfail = stencilZFail[ccw],
                 spass = stencilPass[ccw];
        uint8_t* sbits = stencilBits;
        uint32_t* dbits = depthBits;
        uint32_t sval = stencil ? sbits[idx] : 0;
        auto writeStencil = [&](uint32_t op)
        {
            uint32_t nv = StencilOp(op, sval, sref, stencilMax);
            sbits[idx] = uint8_t(((sval & ~wmask) | (nv & wmask)) & stencilMax);
        };
        if (stencil && !Compare(sfunc, sref & smask & stencilMax, sval & smask))
        {
            writeStencil(sfail);
            return false;
        }
        if (depthTest && !Compare(zfunc, quantZ, dbits[idx]))
        {
            if (stencil)
                writeStencil(szfail);
            return false;
        }
        if (writeOnPass)
        {
            if (stencil)
                writeStencil(spass);
            if (depthWrite)
                WriteDepth(f, idx, quantZ);
        }
        return true;
    }

    // The depth part of the stamp rasteriser for this draw (the bias of each triangle apart).
    StampDepth StampDepthOf() const
    {
        StampDepth d;
        bool vectorTest = hasDepth && !stencil && !lateDepth && depthMax < 0x80000000u;
        d.early = !hasDepth || vectorTest;
        d.depth = vectorTest ? depthBits : nullptr;
        d.buffer = depthBits;
        d.width = depthWidth;
        d.height = depth ? depth->Height() : 0;
        d.depthMax = double(depthMax);
        d.test = depthTest;
        d.write = depthWrite;
        d.func = zfunc;
        d.biased = depthBias != 0.0f || slopeBias != 0.0f;
        if (hasDepth && ceiling)
        {
            // Failing pixels change nothing without stencil; a depth the program writes is no
            // plane's.
            bool writesDepth = ctx->pixelShader && ctx->pixelShader->env.program->writesDepth;
            // A pixel deeper than everything stored in its block fails these tests.
            bool ceilingTest =
                depthTest && (zfunc == D3DCMP_LESS || zfunc == D3DCMP_LESSEQUAL || zfunc == D3DCMP_EQUAL);
            d.ceiling = ceiling;
            d.ceilingStride = ceilingStride;
            d.skipBlocks = ceilingTest && !stencil && !writesDepth;
        }
        return d;
    }

    // Stores a pixel's depth; its block's ceiling is to be worked out again.
    void WriteDepth(const Fragment& f, size_t idx, uint32_t quantZ) const
    {
        depthBits[idx] = quantZ;
        if (ceiling)
            ceiling[size_t(f.y / kCeilingBlock) * ceilingStride + size_t(f.x / kCeilingBlock)] = kUnknownCeiling;
    }

    // Runs the pixel program on the fragment. Programs that need gradients run on a quad of
    // lanes: the pixel and its right, lower and lower-right neighbours, whose varyings come
    // from the derivatives across the primitive.
    void ShadeProgram(const PixelShaderSetup& ps, const Fragment& f, PixelOutputs& out) const
    {
        PixelInputs in;
        in.inputSlots = ps.inputSlots.data();
        in.x = float(f.x);
        in.y = float(f.y);
        in.front = f.front;
        in.lanes[0] = f.v;
        float extra[3][kMaxVaryings];
        if (ps.env.program->needsQuad && f.dvdx && f.dvdy)
        {
            uint32_t nv = std::min<uint32_t>(ctx->varyingCount, kMaxVaryings);
            for (uint32_t i = 0; i < nv; ++i)
            {
                extra[0][i] = f.v[i] + f.dvdx[i];
                extra[1][i] = f.v[i] + f.dvdy[i];
                extra[2][i] = f.v[i] + f.dvdx[i] + f.dvdy[i];
            }
            for (uint32_t i = nv; i < uint32_t(kMaxVaryings); ++i)
                extra[0][i] = extra[1][i] = extra[2][i] = 0.0f;
            in.lanes[1] = extra[0];
            in.lanes[2] = extra[1];
            in.lanes[3] = extra[2];
            in.laneCount = 4;
        }
        RunPixelProgram(ps.env, in, out);
    }

    // The fragment's depth after bias, quantised for the depth buffer; then the early depth and
    // stencil tests when nothing after shading can reject the pixel (they spare the shading of
    // hidden pixels). False when the fragment ends there.
    bool Begin(const Fragment& f, float& z, uint32_t& quantZ) const
    {
        z = f.z;
        if (depthBias != 0.0f || slopeBias != 0.0f)
            z += depthBias + slopeBias * f.slopeZ;
        z = Saturate(z);
        quantZ = 0;
        if (hasDepth)
            quantZ = uint32_t(double(z) * double(depthMax) + 0.5);
        return !(hasDepth && !lateDepth && !DepthStencil(f, quantZ, true));
    }

    // The rest of the pipeline for a shaded fragment of colour c (a program's results: whether it
    // killed the pixel and the depth it wrote); returns whether it passed depth and stencil.
    bool Finish(const Fragment& f, float z, uint32_t quantZ, Color4 c, bool killed, bool depthWritten,
                float depthOut, float vertexFog) const
    {
        if (killed)
            return false;
        if (depthWritten)
        {
            z = Saturate(depthOut);
            if (hasDepth)
                quantZ = uint32_t(double(z) * double(depthMax) + 0.5);
        }
        if (lateDepth && !alphaTest && hasDepth && !DepthStencil(f, quantZ, true))
            return false;
        if (alphaTest)
        {
            uint32_t a = uint32_t(Saturate(c.a) * 255.0f + 0.5f);
            if (!Compare(alphaFunc, a, alphaRef))
                return false;
            if (hasDepth && !DepthStencil(f, quantZ, true))
                return false;
        }
        const PixelShaderSetup* ps = ctx->pixelShader;
        if (fog && (!ps || ps->fog))
        {
            float ff = FogFactor(vertexFog, z);
            c.r = c.r * ff + fogColor.r * (1.0f - ff);
            c.g = c.g * ff + fogColor.g * (1.0f - ff);
            c.b = c.b * ff + fogColor.b * (1.0f - ff);
        }
        if (!target || colorMask == 0)
            return true;
        if (!floatTarget)
            c = Saturate(c);
        uint8_t* bits = targetBits;
        int32_t pitch = targetPitch;
        uint8_t* texel = argb8Target ? bits + ptrdiff_t(f.y) * pitch + ptrdiff_t(f.x) * 4 : nullptr;
        if (argb8Target && !blend && colorMask == 0xF)
        {
            uint32_t packed = ColorToARGB(c) | targetAlphaOr;
            std::memcpy(texel, &packed, 4);
            return true;
        }
        if (r32fTarget && !blend && (colorMask & D3DCOLORWRITEENABLE_RED) != 0)
        {
            // The one channel is red: the other channels' masks change nothing in the texel.
            std::memcpy(targetBits + ptrdiff_t(f.y) * targetPitch + ptrdiff_t(f.x) * 4, &c.r, 4);
            return true;
        }
        D3DFORMAT fmt = targetFormat;
        if (blend || colorMask != 0xF)
        {
            Color4 dst;
            if (argb8Target)
            {
                uint32_t packed;
                std::memcpy(&packed, texel, 4);
                dst = ColorFromARGB(packed | targetAlphaOr);
            }
            else
                dst = ReadTexel(fmt, bits, pitch, uint32_t(f.x), uint32_t(f.y));
            if (blend)
            {
                c = Blend(c, dst);
                if (!floatTarget)
                    c = Saturate(c);
            }
            if (!(colorMask & D3DCOLORWRITEENABLE_RED))
                c.r = dst.r;
            if (!(colorMask & D3DCOLORWRITEENABLE_GREEN))
                c.g = dst.g;
            if (!(colorMask & D3DCOLORWRITEENABLE_BLUE))
                c.b = dst.b;
            if (!(colorMask & D3DCOLORWRITEENABLE_ALPHA))
                c.a = dst.a;
        }
        if (argb8Target)
        {
            uint32_t packed = ColorToARGB(c) | targetAlphaOr;
            std::memcpy(texel, &packed, 4);
        }
        else
            WriteTexel(fmt, bits, pitch, uint32_t(f.x), uint32_t(f.y), c);
        return true;
    }

    // Runs the whole pipeline for one fragment; returns whether it passed depth and stencil.
    // `shaded` counts it when it gets as far as shading.
    bool Process(const Fragment& f, uint64_t& shaded) const
    {
        float z;
        uint32_t quantZ;
        if (!Begin(f, z, quantZ))
            return false;
        ++shaded;
        float vertexFog = f.v[kVaryingFog];
        if (const PixelShaderSetup* ps = ctx->pixelShader)
        {
            PixelOutputs out;
            ShadeProgram(*ps, f, out);
            Color4 c = {out.color[0][0], out.color[0][1], out.color[0][2], out.color[0][3]};
            return Finish(f, z, quantZ, c, out.killed, out.depthWritten, out.depth, vertexFog);
        }
        return Finish(f, z, quantZ, ShadeFixed(f), false, false, 0.0f, vertexFog);
    }

};

// A draw's pixels in one tile: the stamps the rasteriser finds go into blocks of pixels of any of
// the draw's triangles, shaded when full. Two pixels of one place never wait in one block, so
// each place sees its pixels finished in submission order.
struct TileShader final : StampSink
{
    TileShader(const PixelPipeline& pipeline, const RECT& tile) : pp(pipeline), left(tile.left), top(tile.top) {}

    const PixelPipeline& pp;
    int32_t left, top; // of the tile
    // Pixels queued for shading, which runs on a whole block at a time.
    struct Queued
    {
        int32_t x, y;
        float z;
        uint32_t quantZ;
    };
    const WidePlan* wide = nullptr; // pixel programs run on blocks
    PixelBlock* block = nullptr;    // set when pixels are shaded in blocks
    // A whole stamp that finds the block partly filled is shaded at once in a block of its own
    // (when set), so that it is written as two runs of 8 pixels; the waiting pixels hold none of
    // its places, so no place sees its pixels finished out of order.
    PixelBlock* stampBlock = nullptr;
    Queued stampQueued[kBlockPixels];
    bool narrow = false;            // blocks run on the narrowest vectors
    bool direct = false;            // the rasteriser writes the pixels itself (constantOutput)
    ConstantTexels texels;          // what it writes then
    bool fogLive = false;           // the draw carries the vertex fog varying
    StampDepth depth;               // the stamps' depth test (its bias set per triangle)
    uint64_t passed = 0;            // pixels that passed the depth and stencil tests
    uint64_t shaded = 0;            // pixels the program or the texture stages ran on
    Queued queued[kBlockPixels];
    bool wholeStamp = false; // the block being shaded is one stamp, every pixel of it
    uint64_t occupied[kTileSize] = {}; // the places of the queued pixels, a bit each
    uint64_t occupiedRows = 0;         // the rows of those places, a bit each

    // The primitive whose pixels are being queued: its planes, facing and depth slope; its lanes
    // from runStart on are interpolated when it ends or the block is shaded.
    const BlockPlanes* planes = nullptr;
    bool back = false;
    float slope = 0.0f;
    int runStart = 0;

    void BeginPrimitive(const BlockPlanes& p, bool front, float slopeZ)
    {
        planes = &p;
        back = !front;
        slope = slopeZ;
        runStart = block->count;
    }

    void EndRun()
    {
        int n = block->count;
        if (n > runStart)
        {
            uint32_t lanes = ((n >= 32 ? 0u : (1u << n)) - 1) & ~((1u << runStart) - 1);
            InterpolateLanes(*block, *planes, lanes, narrow);
            if (back)
                block->backLanes |= lanes;
        }
        runStart = n;
    }

    void Stamp(int32_t x, int32_t y, uint32_t lanes, const float* z, const uint32_t* quantZ) override
    {
        if (depth.early && AppendStamp(x, y, lanes, z, quantZ))
            return;
        for (; lanes; lanes &= lanes - 1)
        {
            int i = std::countr_zero(lanes);
            int32_t px = x + (i & 7), py = y + (i >> 3);
            if (depth.early)
            {
                Append(px, py, z[i], quantZ[i]);
                continue;
            }
            Fragment f{px, py, z[i], slope, !back, nullptr, nullptr, nullptr};
            float zz;
            uint32_t qz;
            if (pp.Begin(f, zz, qz))
                Append(px, py, zz, qz);
        }
    }

    // Adds a stamp's pixels to the block at once when none of their places is queued already,
    // shading the block whenever it fills: what appending them one by one does. False when a
    // place is queued.
    bool AppendStamp(int32_t x, int32_t y, uint32_t lanes, const float* z, const uint32_t* quantZ)
    {
        int n = block->count;
        int shift = x - left;
        uint64_t row0 = uint64_t(lanes & 0xFFu) << shift, row1 = uint64_t(lanes >> 8) << shift;
        if ((row0 && (occupied[y - top] & row0)) || (row1 && (occupied[y + 1 - top] & row1)))
            return false;
        if (lanes == 0xFFFFu && n > 0 && stampBlock)
        {
            ShadeStamp(x, y, z, quantZ);
            return true;
        }
        const bool whole = lanes == 0xFFFFu && n == 0;
        if (whole)
        {
            // The block is empty and the stamp whole: pixel i of the block is lane i.
            for (int i = 0; i < kBlockPixels; ++i)
            {
                block->x[i] = float(x + (i & 7));
                block->y[i] = float(y + (i >> 3));
                queued[i] = {x + (i & 7), y + (i >> 3), z[i], quantZ[i]};
            }
            n = kBlockPixels;
            lanes = 0;
        }
        // The lanes queued since the block was last shaded: their places are marked waiting
        // when the stamp is in.
        uint32_t waiting = 0;
        for (; lanes; lanes &= lanes - 1)
        {
            int i = std::countr_zero(lanes);
            int32_t px = x + (i & 7), py = y + (i >> 3);
            block->x[n] = float(px);
            block->y[n] = float(py);
            queued[n] = {px, py, z[i], quantZ[i]};
            waiting |= lanes & -lanes;
            if (++n == kBlockPixels)
            {
                block->count = n;
                EndRun();
                Flush();
                n = 0;
                waiting = 0;
            }
        }
        if (waiting & 0xFFu)
        {
            occupied[y - top] |= uint64_t(waiting & 0xFFu) << shift;
            occupiedRows |= uint64_t(1) << (y - top);
        }
        if (waiting >> 8)
        {
            occupied[y + 1 - top] |= uint64_t(waiting >> 8) << shift;
            occupiedRows |= uint64_t(1) << (y + 1 - top);
        }
        // A whole stamp fills the block, which is shaded here and now: its places are never
        // marked as waiting.
        block->count = n;
        if (n == kBlockPixels)
        {
            EndRun();
            wholeStamp = whole;
            Flush();
            wholeStamp = false;
        }
        return true;
    }

    // Shades a whole stamp of the current primitive in the stamp block and finishes its pixels.
    void ShadeStamp(int32_t x, int32_t y, const float* z, const uint32_t* quantZ)
    {
        PixelBlock& b = *stampBlock;
        for (int i = 0; i < kBlockPixels; ++i)
        {
            b.x[i] = float(x + (i & 7));
            b.y[i] = float(y + (i >> 3));
            stampQueued[i] = {x + (i & 7), y + (i >> 3), z[i], quantZ[i]};
        }
        b.count = kBlockPixels;
        InterpolateLanes(b, *planes, 0xFFFFu, narrow);
        b.backLanes = back ? 0xFFFFu : 0u;
        Shade(b, stampQueued, true);
    }

    // Adds a pixel that passed the early tests to the block.
    void Append(int32_t x, int32_t y, float z, uint32_t quantZ)
    {
        uint64_t bit = uint64_t(1) << (x - left);
        uint64_t& row = occupied[y - top];
        if (row & bit)
        {
            EndRun();
            Flush();
        }
        int n = block->count;
        block->x[n] = float(x);
        block->y[n] = float(y);
        queued[n] = {x, y, z, quantZ};
        row |= bit;
        occupiedRows |= uint64_t(1) << (y - top);
        if (++block->count == kBlockPixels)
        {
            EndRun();
            Flush();
        }
    }

    // Shades the queued pixels (all interpolated) and finishes each.
    void Flush()
    {
        PixelBlock& b = *block;
        if (b.count == 0)
            return;
        // Every place marked is one of the block's pixels: none waits once it is shaded.
        for (uint64_t rows = occupiedRows; rows; rows &= rows - 1)
            occupied[std::countr_zero(rows)] = 0;
        occupiedRows = 0;
        Shade(b, queued, wholeStamp);
        runStart = 0;
    }

    // Shades a block's pixels (all interpolated; q: their places and depths; whole: the block is
    // one whole stamp) and finishes each, emptying the block.
    void Shade(PixelBlock& b, const Queued* q, bool whole)
    {
        const PixelShaderSetup* ps = pp.ctx->pixelShader;
        shaded += uint64_t(b.count);
        if (ps)
        {
            b.inputSlots = ps->inputSlots.data();
            RunPixelBlock(ps->env, *wide, b, narrow);
        }
        else
            ShadeFixedBlock(pp.fixedStage, b, narrow);
        if (pp.blockOutput)
        {
            BlockTarget out{pp.targetBits,
                            pp.targetPitch,
                            pp.targetAlphaOr,
                            pp.blend && pp.blendAlphaOver,
                            pp.blend && pp.blendAdd,
                            &q[0].x,
                            &q[0].y,
                            int32_t(sizeof(Queued) / sizeof(int32_t)),
                            pp.alphaTest,
                            pp.alphaFunc,
                            pp.alphaRef,
                            whole};
            if (pp.blend && !pp.blendAlphaOver && !pp.blendAdd)
            {
                out.blendGeneral = true;
                out.srcBlend = pp.srcBlend;
                out.dstBlend = pp.dstBlend;
                out.blendOp = pp.blendOp;
                out.srcBlendAlpha = pp.srcBlendAlpha;
                out.dstBlendAlpha = pp.dstBlendAlpha;
                out.blendOpAlpha = pp.blendOpAlpha;
                out.blendFactor[0] = pp.blendFactor.r;
                out.blendFactor[1] = pp.blendFactor.g;
                out.blendFactor[2] = pp.blendFactor.b;
                out.blendFactor[3] = pp.blendFactor.a;
            }
            if (pp.fog && (!ps || ps->fog))
            {
                out.fog = true;
                out.vertexFog = fogLive ? b.v[kVaryingFog] : nullptr;
                out.fogColor[0] = pp.fogColor.r;
                out.fogColor[1] = pp.fogColor.g;
                out.fogColor[2] = pp.fogColor.b;
            }
            passed += WritePixelBlock(b, out, narrow);
        }
        else if (pp.floatOutput)
        {
            for (int p = 0; p < b.count; ++p)
                std::memcpy(pp.targetBits + ptrdiff_t(q[p].y) * pp.targetPitch + ptrdiff_t(q[p].x) * 4,
                            &b.color[0][p], 4);
            passed += uint64_t(b.count);
        }
        else
        {
            Fragment f{};
            for (int p = 0; p < b.count; ++p)
            {
                f.x = q[p].x;
                f.y = q[p].y;
                f.front = !((b.backLanes >> p) & 1);
                Color4 c = {b.color[0][p], b.color[1][p], b.color[2][p], b.color[3][p]};
                float vertexFog = fogLive ? b.v[kVaryingFog][p] : 0.0f;
                bool killed = ps && ((b.killed >> p) & 1), depthWritten = ps && ((b.depthWritten >> p) & 1);
                if (pp.Finish(f, q[p].z, q[p].quantZ, c, killed, depthWritten, b.depth[p], vertexFog))
                    ++passed;
            }
        }
        b.count = 0;
        b.backLanes = 0;
    }
};

struct TriSetup
{
    int64_t x[3], y[3];
    int64_t area;
    int32_t minX, maxX, minY, maxY; // covered pixel centres
    bool topLeft[3];                // edge k is opposite vertex k
    bool front;
    float z[3], invW[3];
    float invArea;
    const float* v[3]; // varyings of each vertex
};

inline int64_t Edge(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py)
{
    return (py - ay) * (bx - ax) - (px - ax) * (by - ay);
}

inline int64_t Snap(float f)
{
    return int64_t(std::floor(double(f) * double(kSub) + 0.5));
}

// Builds a triangle's setup; false when it is culled, degenerate or outside the clip rectangle.
bool SetupTriangle(const float* a, const float* b, const float* c, uint32_t cull, const RECT& clip,
                   TriSetup& t)
{
    using RV = RasterVertices;
    const float* v[3] = {a, b, c};
    for (int i = 0; i < 3; ++i)
    {
        if (!std::isfinite(v[i][RV::kX]) || !std::isfinite(v[i][RV::kY]) ||
            std::fabs(v[i][RV::kX]) > 1.0e6f || std::fabs(v[i][RV::kY]) > 1.0e6f)
            return false;
    }
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i)
    {
        x[i] = Snap(v[i][RV::kX]);
        y[i] = Snap(v[i][RV::kY]);
    }
    int64_t area = Edge(x[0], y[0], x[1], y[1], x[2], y[2]);
    if (area == 0)
        return false;
    // Positive area: clockwise on screen, the front face.
    bool cw = area > 0;
    if ((cull == D3DCULL_CCW && !cw) || (cull == D3DCULL_CW && cw))
        return false;
    t.front = cw;
    if (!cw)
    {
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
        std::swap(v[1], v[2]);
        area = -area;
    }
    for (int i = 0; i < 3; ++i)
    {
        t.x[i] = x[i];
        t.y[i] = y[i];
        t.v[i] = v[i] + RV::kVaryings;
        t.z[i] = v[i][RV::kZ];
        t.invW[i] = v[i][RV::kInvW];
    }
    t.area = area;
    t.invArea = float(1.0 / double(area));
    int64_t minX = std::min({x[0], x[1], x[2]}), maxX = std::max({x[0], x[1], x[2]});
    int64_t minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
    // Pixel centres lie on integer coordinates.
    auto ceilDiv = [](int64_t a) { return a >= 0 ? (a + kSub - 1) / kSub : -((-a) / kSub); };
    auto floorDiv = [](int64_t a) { return a >= 0 ? a / kSub : -((-a + kSub - 1) / kSub); };
    t.minX = int32_t(std::max<int64_t>(ceilDiv(minX), clip.left));
    t.maxX = int32_t(std::min<int64_t>(floorDiv(maxX), clip.right - 1));
    t.minY = int32_t(std::max<int64_t>(ceilDiv(minY), clip.top));
    t.maxY = int32_t(std::min<int64_t>(floorDiv(maxY), clip.bottom - 1));
    if (t.minX > t.maxX || t.minY > t.maxY)
        return false;
    // Edge k runs between the other two vertices; it is top or left when it goes up the
    // screen, or along it to the right.
    for (int k = 0; k < 3; ++k)
    {
        int i = (k + 1) % 3, j = (k + 2) % 3;
        int64_t dx = x[j] - x[i], dy = y[j] - y[i];
        t.topLeft[k] = dy < 0 || (dy == 0 && dx > 0);
    }
    return true;
}

void RasterTriangle(TileShader& ts, const TriSetup& t, const RECT& tile, uint32_t nv)
{
    const PixelPipeline& pp = ts.pp;
    int32_t x0 = std::max<int32_t>(t.minX, tile.left), x1 = std::min<int32_t>(t.maxX, tile.right - 1);
    int32_t y0 = std::max<int32_t>(t.minY, tile.top), y1 = std::min<int32_t>(t.maxY, tile.bottom - 1);
    if (x0 > x1 || y0 > y1)
        return;

    // Edge k (opposite vertex k) from vertex i to vertex j.
    int64_t e0[3], dex[3], dey[3], bias[3];
    for (int k = 0; k < 3; ++k)
    {
        int i = (k + 1) % 3, j = (k + 2) % 3;
        e0[k] = Edge(t.x[i], t.y[i], t.x[j], t.y[j], int64_t(x0) * kSub, int64_t(y0) * kSub);
        dex[k] = -(t.y[j] - t.y[i]) * kSub;
        dey[k] = (t.x[j] - t.x[i]) * kSub;
        bias[k] = t.topLeft[k] ? 0 : -1;
    }

    // Barycentric gradients per pixel, for the attribute derivatives.
    float dl_dx[3], dl_dy[3];
    for (int k = 0; k < 3; ++k)
    {
        dl_dx[k] = float(dex[k]) * t.invArea;
        dl_dy[k] = float(dey[k]) * t.invArea;
    }

    // Attributes are evaluated from plane equations anchored at the first vertex, so pixels of
    // one row or column see exactly the same gradient terms.
    float rx = float(double(t.x[0]) / double(kSub)), ry = float(double(t.y[0]) / double(kSub));
    bool affine = t.invW[0] == t.invW[1] && t.invW[1] == t.invW[2];
    float base[kMaxVaryings], gx[kMaxVaryings], gy[kMaxVaryings];
    const uint8_t* live = pp.live;
    uint32_t liveCount = ts.direct ? 0 : pp.liveCount; // direct stamps read no varyings
    while (liveCount > 0 && live[liveCount - 1] >= nv)
        --liveCount;
    for (uint32_t l = 0; l < liveCount; ++l)
    {
        uint32_t i = live[l];
        float a0 = t.v[0][i], a1 = t.v[1][i], a2 = t.v[2][i];
        if (!affine)
        {
            a0 *= t.invW[0];
            a1 *= t.invW[1];
            a2 *= t.invW[2];
        }
        base[i] = a0;
        gx[i] = dl_dx[1] * (a1 - a0) + dl_dx[2] * (a2 - a0);
        gy[i] = dl_dy[1] * (a1 - a0) + dl_dy[2] * (a2 - a0);
    }
    float dzdx = dl_dx[1] * (t.z[1] - t.z[0]) + dl_dx[2] * (t.z[2] - t.z[0]);
    float dzdy = dl_dy[1] * (t.z[1] - t.z[0]) + dl_dy[2] * (t.z[2] - t.z[0]);
    float dqdx = dl_dx[1] * (t.invW[1] - t.invW[0]) + dl_dx[2] * (t.invW[2] - t.invW[0]);
    float dqdy = dl_dy[1] * (t.invW[1] - t.invW[0]) + dl_dy[2] * (t.invW[2] - t.invW[0]);
    float slope = std::max(std::fabs(dzdx), std::fabs(dzdy));

    if (ts.block)
    {
        // Stamps of the triangle go into the tile's blocks, which interpolate its varyings.
        BlockPlanes planes{base, gx, gy, live, pp.liveDerivative, liveCount, rx, ry, affine, t.invW[0], dqdx, dqdy};
        ts.BeginPrimitive(planes, t.front, slope);
        ts.depth.bias = pp.depthBias + pp.slopeBias * slope;
        StampTriangle st{{t.x[0], t.x[1], t.x[2]}, {t.y[0], t.y[1], t.y[2]},
                         {t.topLeft[0], t.topLeft[1], t.topLeft[2]}, x0, x1, y0, y1, t.z[0], dzdx, dzdy, rx, ry};
        ts.passed += RasterStamps(st, ts.depth, ts, ts.narrow);
        ts.EndRun();
        return;
    }

    float vary[kMaxVaryings] = {}, dvdx[kMaxVaryings] = {}, dvdy[kMaxVaryings] = {};
    if (affine)
        for (uint32_t l = 0; l < liveCount; ++l)
        {
            dvdx[live[l]] = gx[live[l]];
            dvdy[live[l]] = gy[live[l]];
        }
    Fragment f{};
    f.front = t.front;
    f.slopeZ = slope;
    f.v = vary;
    f.dvdx = dvdx;
    f.dvdy = dvdy;

    for (int32_t py = y0; py <= y1; ++py)
    {
        // The covered pixels of the row: each edge function row[k] + dex[k] * i (i = px - x0)
        // plus its bias must not be negative, which bounds i from one side.
        int64_t lo = 0, hi = int64_t(x1) - x0;
        for (int k = 0; k < 3 && lo <= hi; ++k)
        {
            int64_t a = e0[k] + dey[k] * (py - y0) + bias[k];
            if (dex[k] > 0)
            {
                if (a < 0)
                    lo = std::max(lo, (-a + dex[k] - 1) / dex[k]);
            }
            else if (dex[k] < 0)
            {
                if (a < 0)
                    hi = -1;
                else
                    hi = std::min(hi, a / -dex[k]);
            }
            else if (a < 0)
                hi = -1;
        }
        if (lo > hi)
            continue;
        float dy = float(py) - ry;
        for (int32_t px = x0 + int32_t(lo); px <= x0 + int32_t(hi); ++px)
        {
            float dx = float(px) - rx;
            if (affine)
            {
                for (uint32_t l = 0; l < liveCount; ++l)
                {
                    uint32_t i = live[l];
                    vary[i] = base[i] + gx[i] * dx + gy[i] * dy;
                }
            }
            else
            {
                float q = t.invW[0] + dqdx * dx + dqdy * dy;
                float invQ = q != 0.0f ? 1.0f / q : 0.0f;
                for (uint32_t l = 0; l < liveCount; ++l)
                {
                    uint32_t i = live[l];
                    float val = (base[i] + gx[i] * dx + gy[i] * dy) * invQ;
                    vary[i] = val;
                    if (pp.liveDerivative[l])
                    {
                        dvdx[i] = (gx[i] - val * dqdx) * invQ;
                        dvdy[i] = (gy[i] - val * dqdy) * invQ;
                    }
                }
            }
            f.x = px;
            f.y = py;
            f.z = t.z[0] + dzdx * dx + dzdy * dy;
            if (pp.Process(f, ts.shaded))
                ++ts.passed;
        }
    }
}

// Lines of a draw, pixel by pixel; only the pixels inside `area` are drawn.
void DrawLinesIn(const PixelPipeline& pp, const RasterVertices& verts, const std::vector<uint32_t>& lines,
                 uint32_t nv, const RECT& area, uint64_t& passed, uint64_t& shaded)
{
    using RV = RasterVertices;
    float vary[kMaxVaryings] = {};
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
    {
        const float* pa = verts[lines[i]];
        const float* pb = verts[lines[i + 1]];
        struct
        {
            float x, y, z, invW;
            const float* v;
        } a{pa[RV::kX], pa[RV::kY], pa[RV::kZ], pa[RV::kInvW], pa + RV::kVaryings},
            b{pb[RV::kX], pb[RV::kY], pb[RV::kZ], pb[RV::kInvW], pb + RV::kVaryings};
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
            continue;
        float dx = b.x - a.x, dy = b.y - a.y;
        float len = std::max(std::fabs(dx), std::fabs(dy));
        if (len > 65536.0f)
            continue;
        int32_t steps = int32_t(std::ceil(len));
        // One pixel per step along the major axis, the end point included.
        for (int32_t s = 0; s <= steps; ++s)
        {
            float t = steps == 0 ? 0.0f : float(s) / float(steps);
            int32_t px = int32_t(std::floor(a.x + dx * t + 0.5f));
            int32_t py = int32_t(std::floor(a.y + dy * t + 0.5f));
            if (px < area.left || px >= area.right || py < area.top || py >= area.bottom)
                continue;
            float qa = (1.0f - t) * a.invW, qb = t * b.invW;
            float q = qa + qb;
            float wa = q != 0.0f ? qa / q : 0.5f, wb = 1.0f - wa;
            for (uint32_t k = 0; k < nv; ++k)
                vary[k] = a.v[k] * wa + b.v[k] * wb;
            Fragment f{px, py, a.z + (b.z - a.z) * t, 0.0f, true, vary, nullptr, nullptr};
            if (pp.Process(f, shaded))
                ++passed;
        }
    }
}

// Points of a draw (all of its vertices); only those inside `area` are drawn.
void DrawPointsIn(const PixelPipeline& pp, const RasterVertices& verts, const RECT& area, uint64_t& passed,
                  uint64_t& shaded)
{
    using RV = RasterVertices;
    // The pipeline sees a full set of varyings, those the draw does not carry at zero.
    float vary[kMaxVaryings] = {};
    for (size_t i = 0; i < verts.Size(); ++i)
    {
        const float* v = verts[i];
        float x = v[RV::kX], y = v[RV::kY];
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1.0e6f || std::fabs(y) > 1.0e6f)
            continue;
        int32_t px = int32_t(std::floor(x + 0.5f)), py = int32_t(std::floor(y + 0.5f));
        if (px < area.left || px >= area.right || py < area.top || py >= area.bottom)
            continue;
        std::copy(v + RV::kVaryings, v + RV::kVaryings + verts.Varyings(), vary);
        Fragment f{px, py, v[RV::kZ], 0.0f, true, vary, nullptr, nullptr};
        if (pp.Process(f, shaded))
            ++passed;
    }
}

RECT Intersect(const RECT& a, const RECT& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

// The depth ceilings of the blocks a clear to depth qz wrote in `t`: a block cleared whole
// holds the clear depth alone.
void SetClearedCeilings(IDirect3DSurface9* depth, const RECT& t, uint32_t qz)
{
    if (depth->m_DepthCeiling.empty())
        return;
    uint32_t stride = depth->CeilingStride();
    RECT surface = {0, 0, int32_t(depth->Width()), int32_t(depth->Height())};
    auto aligned = [](int32_t v, int32_t end) { return v % kCeilingBlock == 0 || v == end; };
    if (aligned(t.left, -1) && aligned(t.top, -1) && aligned(t.right, surface.right) &&
        aligned(t.bottom, surface.bottom))
    {
        // Every block of the area is cleared whole.
        const int32_t bx0 = t.left / kCeilingBlock, bx1 = (t.right - 1) / kCeilingBlock;
        for (int32_t by = t.top / kCeilingBlock; by <= (t.bottom - 1) / kCeilingBlock; ++by)
            std::fill_n(depth->m_DepthCeiling.begin() + ptrdiff_t(size_t(by) * stride + size_t(bx0)),
                        bx1 - bx0 + 1, qz);
        return;
    }
    for (int32_t by = t.top / kCeilingBlock; by <= (t.bottom - 1) / kCeilingBlock; ++by)
        for (int32_t bx = t.left / kCeilingBlock; bx <= (t.right - 1) / kCeilingBlock; ++bx)
        {
            RECT b = Intersect(
                {bx * kCeilingBlock, by * kCeilingBlock, (bx + 1) * kCeilingBlock, (by + 1) * kCeilingBlock},
                surface);
            uint32_t& ceil = depth->m_DepthCeiling[size_t(by) * stride + size_t(bx)];
            bool whole = t.left <= b.left && t.top <= b.top && t.right >= b.right && t.bottom >= b.bottom;
            ceil = whole ? qz : kUnknownCeiling;
        }
}

// A surface's part of a tile of the frame (empty outside it), and its number among the
// surface's tiles.
RECT SurfaceTile(const IDirect3DSurface9* s, const RECT& tile, uint32_t& index)
{
    index = uint32_t(tile.top) / kTileSize * s->ClearTilesX() + uint32_t(tile.left) / kTileSize;
    return Intersect(tile, {0, 0, int32_t(s->Width()), int32_t(s->Height())});
}

bool Covers(const std::vector<RECT>& areas, const RECT& r)
{
    for (const RECT& a : areas)
        if (a.left <= r.left && a.top <= r.top && a.right >= r.right && a.bottom >= r.bottom)
            return true;
    return false;
}

// Writes the clears left pending in the surfaces' part of `tile` (before something draws there).
void WritePendingIn(IDirect3DSurface9* s, const RECT& tile)
{
    if (!s || s->m_PendingClears.empty())
        return;
    uint32_t index;
    if (!IsEmpty(SurfaceTile(s, tile, index)))
        s->WritePendingClear(index);
}

// The clears pending in a tile of the frame on its target and depth surface, block by block for
// the stamp rasteriser (see PendingBlocks).
struct TileClears
{
    IDirect3DSurface9* surfaces[2] = {};
    uint32_t index[2] = {};
    PendingBlocks blocks;

    TileClears(IDirect3DSurface9* target, IDirect3DSurface9* depth, const RECT& tile)
    {
        IDirect3DSurface9* s[2] = {target, depth};
        for (int i = 0; i < 2; ++i)
            if (s[i] && !s[i]->m_PendingClears.empty() && !IsEmpty(SurfaceTile(s[i], tile, index[i])))
                surfaces[i] = s[i];
        blocks.owner = this;
        blocks.write = [](void* owner, uint32_t bit)
        {
            auto& self = *static_cast<TileClears*>(owner);
            for (int i = 0; i < 2; ++i)
                if (self.surfaces[i])
                    self.surfaces[i]->WritePendingBlock(self.index[i], bit);
        };
    }
    // The blocks pending now on either surface (null: none).
    PendingBlocks* Pending()
    {
        blocks.mask = 0;
        for (int i = 0; i < 2; ++i)
            if (surfaces[i])
            {
                const IDirect3DSurface9::PendingClear& p = surfaces[i]->m_PendingClears[index[i]];
                blocks.mask |= p.what ? p.blocks : 0;
            }
        return blocks.mask ? &blocks : nullptr;
    }
};

// The part of a clear inside `tile`: each area of the target, then of the depth surface. With
// `defer`, a buffer whose part of the tile the clear covers whole is left pending instead (see
// IDirect3DSurface9::m_PendingClears), to be written where something draws or reads it.
void ClearIn(const FrameCommand& c, IDirect3DSurface9* target, IDirect3DSurface9* depth, const RECT& tile,
             bool defer, bool& deferred)
{
    Color4 color = ColorFromARGB(c.color);
    uint32_t flags = c.flags;
    if (defer && target && (flags & D3DCLEAR_TARGET) && !target->m_PendingClears.empty())
    {
        uint32_t index;
        RECT t = SurfaceTile(target, tile, index);
        const FormatInfo* info = GetFormatInfo(target->Format());
        if (!IsEmpty(t) && Covers(c.areas, t) && info && !info->block && !info->depth &&
            info->bytesPerBlock == 4)
        {
            uint8_t texel[16] = {};
            WriteTexel(target->Format(), texel, 0, 0, 0, color);
            IDirect3DSurface9::PendingClear& p = target->m_PendingClears[index];
            std::memcpy(&p.value, texel, 4);
            if (target->Format() == D3DFMT_A8R8G8B8 || target->Format() == D3DFMT_X8R8G8B8)
                p.value = ColorToARGB(color); // as the fill below encodes it
            p.what |= IDirect3DSurface9::kPendingColor;
            p.blocks = ~uint64_t(0);
            flags &= ~uint32_t(D3DCLEAR_TARGET);
            deferred = true;
        }
    }
    if (defer && depth && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth->m_PendingClears.empty())
    {
        uint32_t index;
        RECT t = SurfaceTile(depth, tile, index);
        if (!IsEmpty(t) && Covers(c.areas, t))
        {
            IDirect3DSurface9::PendingClear& p = depth->m_PendingClears[index];
            // A buffer the clear leaves keeps its own values: it is written now if pending.
            const uint8_t keep =
                uint8_t(p.what & ((flags & D3DCLEAR_ZBUFFER) ? 0 : IDirect3DSurface9::kPendingDepth)) |
                uint8_t(p.what & ((flags & D3DCLEAR_STENCIL) ? 0 : IDirect3DSurface9::kPendingStencil));
            if (keep)
                depth->WritePendingClear(index);
            p.blocks = ~uint64_t(0);
            if (flags & D3DCLEAR_ZBUFFER)
            {
                p.value = uint32_t(double(c.z) * double(depth->DepthMax()) + 0.5);
                p.what |= IDirect3DSurface9::kPendingDepth;
                SetClearedCeilings(depth, t, p.value);
            }
            if (flags & D3DCLEAR_STENCIL)
            {
                p.stencil = uint8_t(c.stencil);
                p.what |= IDirect3DSurface9::kPendingStencil;
            }
            flags &= ~uint32_t(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
            deferred = true;
        }
    }
    // What is written now goes over the pending clears of the tile.
    if ((flags & D3DCLEAR_TARGET) && target)
        WritePendingIn(target, tile);
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && depth)
        WritePendingIn(depth, tile);
    for (const RECT& area : c.areas)
    {
        RECT r = Intersect(area, tile);
        if ((flags & D3DCLEAR_TARGET) && target)
        {
            RECT t = Intersect(r, {0, 0, int32_t(target->Width()), int32_t(target->Height())});
            D3DFORMAT fmt = target->Format();
            uint8_t* bits = target->BitsNoWait();
            int32_t pitch = target->Pitch();
            if (IsEmpty(t))
                ;
            else if (fmt == D3DFMT_A8R8G8B8 || fmt == D3DFMT_X8R8G8B8)
            {
                // Encode the colour once, then repeat the texel.
                uint32_t packed = ColorToARGB(color);
                for (int32_t y = t.top; y < t.bottom; ++y)
                    std::fill_n(reinterpret_cast<uint32_t*>(bits + ptrdiff_t(y) * pitch) + t.left,
                                size_t(t.right - t.left), packed);
            }
            else if (const FormatInfo* info = GetFormatInfo(fmt);
                     info != nullptr && !info->block && !info->depth && info->bytesPerBlock <= 16)
            {
                // Encode the colour once into a texel of the format, then repeat its bytes.
                uint8_t texel[16] = {};
                WriteTexel(fmt, texel, 0, 0, 0, color);
                const size_t size = info->bytesPerBlock;
                for (int32_t y = t.top; y < t.bottom; ++y)
                {
                    uint8_t* row = bits + ptrdiff_t(y) * pitch + ptrdiff_t(t.left) * ptrdiff_t(size);
                    if (size == 4)
                    {
                        uint32_t word;
                        std::memcpy(&word, texel, 4);
                        std::fill_n(reinterpret_cast<uint32_t*>(row), size_t(t.right - t.left), word);
                        continue;
                    }
                    for (int32_t x = t.left; x < t.right; ++x, row += size)
                        std::memcpy(row, texel, size);
                }
            }
        }
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && depth)
        {
            RECT t = Intersect(r, {0, 0, int32_t(depth->Width()), int32_t(depth->Height())});
            uint32_t qz = uint32_t(double(c.z) * double(depth->DepthMax()) + 0.5);
            uint32_t* depthBits = depth->DepthBitsNoWait();
            uint8_t* stencilBits = depth->StencilBitsNoWait();
            size_t width = depth->Width();
            for (int32_t y = t.top; y < t.bottom && t.left < t.right; ++y)
            {
                size_t first = size_t(y) * width + size_t(t.left), count = size_t(t.right - t.left);
                if (flags & D3DCLEAR_ZBUFFER)
                    std::fill_n(depthBits + first, count, qz);
                if (flags & D3DCLEAR_STENCIL)
                    std::fill_n(stencilBits + first, count, uint8_t(c.stencil));
            }
            if ((flags & D3DCLEAR_ZBUFFER) && !IsEmpty(t))
                SetClearedCeilings(depth, t, qz);
        }
    }
}

constexpr uint32_t kCommandBit = 0x80000000u;
constexpr uint32_t kNoCommand = 0xFFFFFFFFu;
// An entry of the frames in flight: not there, and its states.
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
constexpr uint8_t kEntryDrawing = 0, kEntryDrawn = 1, kEntryNextLeft = 2;
// What a frame keeps before it is drawn regardless (bytes of vertices and set-ups, and draws).
constexpr uint64_t kFrameWeightLimit = uint64_t(256) << 20;
constexpr size_t kFrameDrawLimit = 1u << 16;
// The draws a frame holds before it is handed over early to idle workers, and the slots in flight
// that early hand-overs leave free.
constexpr size_t kEarlyDraws = 8;
constexpr uint32_t kSlotsKept = 24;
// A surface of this many tiles or more has its pending clears written on every thread.
constexpr uint32_t kParallelClearTiles = 32;
// A frame of fewer tiles than kBandPieces a thread is drawn in up to kMaxBands bands of rows.
constexpr uint32_t kBandPieces = 4, kMaxBands = 8;
// Entries a thread takes at once: at most kLongestRun, and no more than a kRunShare'th of a
// thread's share of those left, so that the last ones still spread over every thread.
constexpr uint32_t kLongestRun = 8, kRunShare = 2;

// The cores this process may run on: threads beyond them only take turns on the same cores
// (and their spinning for work takes time from the drawing).
unsigned UsableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

// Calls f(surface) for every level of every face of a texture.
template <class F> void ForEachLevel(IDirect3DBaseTexture9* texture, F&& f)
{
    for (uint32_t face = 0; face < texture->FaceCount(); ++face)
        for (uint32_t l = 0; l < texture->GetLevelCount(); ++l)
            if (IDirect3DSurface9* s = texture->Level(face, l))
                f(*s);
}

Rasterizer::Rasterizer(unsigned threads)
{
    if (threads == 0)
        threads = UsableCores(); // one per core, however many
    for (unsigned i = 1; i < threads; ++i)
        m_Workers.emplace_back([this] { WorkerLoop(); });
    ReserveEntries(kEntryCapacity);
    m_DrawJob = [this](uint32_t i) { DrawEntry(m_Ready[i]); };
}

Rasterizer::~Rasterizer()
{
    Finish();
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Quit = true;
    }
    m_Wake.notify_all();
    for (std::thread& t : m_Workers)
        t.join();
}

void Rasterizer::WorkerLoop()
{
    uint64_t seen = 0;
    for (;;)
    {
        // Jobs posted back to back (the stages of one large draw) are caught by a short spin;
        // longer ones cost more than waking up: spinning threads slow the one that records the
        // next frame.
        for (int spin = 0; spin < 256 && m_Posted.load(std::memory_order_acquire) == seen; ++spin)
        {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#else
            std::this_thread::yield();
#endif
        }
        const std::function<void(uint32_t)>* job;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            while (!m_Quit && m_Generation == seen)
            {
                ++m_Sleeping;
                m_Wake.wait(lock);
                --m_Sleeping;
            }
            if (m_Quit)
                return;
            seen = m_Generation;
            job = m_Job;
            ++m_Busy;
        }
        // A worker that comes in after its job was finished (and cleared) must not take a tile
        // number: the counter may already belong to the next job.
        if (job)
            TakeEntries(*job);
        bool last;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            last = --m_Busy == 0;
        }
        // Join waits for no worker to be busy: the others would only wake it to wait again.
        if (last)
            m_Done.notify_all();
    }
}

void Rasterizer::TakeEntries(const std::function<void(uint32_t)>& job)
{
    // A number is taken only below the count: the job may grow while it runs (frames joining
    // those in flight), and a number taken past its end would be lost to the entries added.
    // Jobs posted beside the frames in flight go first.
    // While many are left, a thread takes a run of neighbouring ones: they read the same textures
    // and write neighbouring memory, which its own caches then hold.
    const uint32_t threads = ThreadCount();
    for (;;)
    {
        if (TakeSide())
            continue;
        uint32_t t = m_NextTile.load(std::memory_order_relaxed);
        const uint32_t count = m_TileCount.load(std::memory_order_acquire);
        if (t >= count)
            return;
        const uint32_t run = std::clamp((count - t) / (kRunShare * threads), 1u, kLongestRun);
        if (m_NextTile.compare_exchange_weak(t, t + run, std::memory_order_relaxed))
            for (uint32_t end = t + run; t < end; ++t)
                job(t);
    }
}

void Rasterizer::Post(uint32_t count, const std::function<void(uint32_t)>* job)
{
    bool sleeping;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Job = job;
        m_TileCount.store(count, std::memory_order_release);
        m_NextTile.store(0);
        ++m_Generation;
        m_Posted.store(m_Generation, std::memory_order_release);
        sleeping = m_Sleeping > 0;
    }
    // Workers still spinning see the generation: the sleeping ones alone need waking.
    if (sleeping)
        m_Wake.notify_all();
}

void Rasterizer::Wake()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Generation;
    m_Posted.store(m_Generation, std::memory_order_release);
    if (m_Sleeping > 0)
        m_Wake.notify_all();
}

void Rasterizer::EntryDone(uint32_t slot)
{
    // The thread that draws a slot's last entry begins the frames that waited for it.
    if (m_Flight[slot].left.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_DrawnSlots |= uint64_t(1) << slot;
    if (m_WaitingSlots != 0)
        BeginWaiting();
}

void Rasterizer::BeginWaiting()
{
    // Slots are taken in the order frames are handed over and wait only for slots before them:
    // one pass, oldest first, begins every frame whose slots are drawn, those that end in it too.
    const uint32_t before = m_ReadyCount;
    for (uint64_t waiting = m_WaitingSlots; waiting != 0; waiting &= waiting - 1)
    {
        const uint32_t slot = uint32_t(std::countr_zero(waiting));
        Drawn& d = m_Flight[slot];
        if ((d.waitsFor & ~m_DrawnSlots) != 0)
            continue;
        m_WaitingSlots &= ~(uint64_t(1) << slot);
        // What it samples is drawn, and nothing draws into it until the frame is: its clears
        // are written now.
        for (IDirect3DSurface9* s : d.clears)
            s->WritePendingClears();
        d.clears.clear();
        for (uint32_t e = d.first; e < d.end; ++e)
            m_Ready[m_ReadyCount++] = e;
        if (d.first == d.end)
            m_DrawnSlots |= uint64_t(1) << slot;
    }
    if (m_ReadyCount == before)
        return;
    m_TileCount.store(m_ReadyCount, std::memory_order_release);
    // Workers that left the job as it ran out come back to it.
    ++m_Generation;
    m_Posted.store(m_Generation, std::memory_order_release);
    if (m_Sleeping > 0)
        m_Wake.notify_all();
    m_Done.notify_all(); // a thread joining the frames takes them too
}

void Rasterizer::Join()
{
    // Only this thread changes the job (its count grows as waiting frames begin).
    for (;;)
    {
        TakeEntries(*m_Job);
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Done.wait(lock,
                    [&]
                    {
                        return m_Busy == 0 || m_NextTile.load(std::memory_order_relaxed) <
                                                  m_TileCount.load(std::memory_order_relaxed);
                    });
        if (m_Busy == 0)
        {
            m_Job = nullptr; // under the lock: a worker that wakes late reads it
            m_TileCount.store(0, std::memory_order_relaxed);
            return;
        }
    }
}

void Rasterizer::RunTiles(uint32_t tileCount, const std::function<void(uint32_t)>& job)
{
    if (m_Workers.empty() || tileCount <= 1)
    {
        for (uint32_t t = 0; t < tileCount; ++t)
            job(t);
        return;
    }
    if (!m_Drawing)
    {
        Post(tileCount, &job);
        Join();
        return;
    }
    // While the workers draw frames, the jobs go to all threads before the tiles left: the
    // frames are drawn on meanwhile.
    if (tileCount > kSideMask)
    {
        WaitDrawn();
        Post(tileCount, &job);
        Join();
        return;
    }
    m_SideJob = &job;
    m_SideDone.store(0, std::memory_order_relaxed);
    const uint64_t generation = (m_Side.load(std::memory_order_relaxed) >> kSideGenerationShift) + 1;
    m_Side.store((generation << kSideGenerationShift) | (uint64_t(tileCount) << kSideCountShift),
                 std::memory_order_release);
    Wake(); // the workers that wait for tiles
    while (TakeSide())
    {
    }
    // The last jobs taken by others: short.
    while (m_SideDone.load(std::memory_order_acquire) < tileCount)
        std::this_thread::yield();
}

bool Rasterizer::TakeSide()
{
    // The side job's number of the generation, its count and the next job, in one word: a
    // number is taken only for the job that is posted, and only below its count.
    uint64_t side = m_Side.load(std::memory_order_acquire);
    for (;;)
    {
        const uint32_t next = uint32_t(side & kSideMask);
        if (next >= uint32_t((side >> kSideCountShift) & kSideMask))
            return false;
        if (m_Side.compare_exchange_weak(side, side + 1, std::memory_order_acq_rel, std::memory_order_acquire))
        {
            // The job stays posted until every one of its numbers is done, this one too.
            (*m_SideJob)(next);
            m_SideDone.fetch_add(1, std::memory_order_release);
            return true;
        }
    }
}

// The rasteriser's part of a draw record.
struct DrawWork
{
    std::optional<PixelPipeline> pipeline;
    std::unique_ptr<TriSetup[]> setups;
    size_t setupCapacity = 0;
    std::vector<uint32_t> lines;
    uint32_t nv = 0;

    TriSetup* Setups(size_t count)
    {
        if (count > setupCapacity || setupCapacity > 4 * count + 4096)
        {
            // Left uninitialised: every slot a tile reads is set up first.
            setups.reset(new TriSetup[count]);
            setupCapacity = count;
        }
        return setups.get();
    }
};

DrawRecord::DrawRecord() : work(std::make_unique<DrawWork>()) {}
DrawRecord::~DrawRecord() = default;

void FinishDeferredDrawing(IDirect3DDevice9* device)
{
    if (device && device->m_Raster)
        device->m_Raster->Finish();
}

bool UploadBehindDraws(IDirect3DDevice9* device, IDirect3DSurface9* surface, const uint8_t* data, uint64_t offset,
                       uint64_t size)
{
    // With one thread the frames are drawn as they are handed over: a copy now is the same. A
    // draw back-end keeps pixels of its own, which the waiting accessors bring back first.
    if (!device || !device->m_Raster || device->m_Raster->ThreadCount() == 1 || device->m_Backend ||
        surface->IsLocked())
        return false;
    const FormatInfo* info = GetFormatInfo(surface->Format());
    if (!surface->IsDepth() && (!info || info->block))
        return false;
    const uint64_t bytes = surface->ContentBytes();
    if (offset > bytes || size > bytes - offset)
        return false;
    device->m_Raster->SubmitUpload(surface, data, offset, size);
    return true;
}

void RunOnDrawingThreads(IDirect3DDevice9* device, uint32_t count, const std::function<void(uint32_t)>& job)
{
    if (device && device->m_Raster)
        device->m_Raster->ParallelFor(count, job);
    else
        for (uint32_t i = 0; i < count; ++i)
            job(i);
}

void Rasterizer::UseFrame(IDirect3DSurface9* target, IDirect3DSurface9* depth)
{
    if (depth && !depth->m_CeilingValid)
    {
        // Depths changed outside the rasteriser (whose accessor waited for every frame drawing
        // there): each block's ceiling is worked out when needed.
        std::fill(depth->m_DepthCeiling.begin(), depth->m_DepthCeiling.end(), kUnknownCeiling);
        depth->m_CeilingValid = true;
    }
    Frame& f = m_Next;
    if (target == f.target && depth == f.depth && !f.commands.empty())
        return;
    // Set up again whenever the frame is empty: the surfaces may be new ones at the old addresses.
    Flush();
    f.target = target;
    f.depth = depth;
    for (IDirect3DSurface9* s : {target, depth})
        if (s && s->m_PendingClears.empty())
            s->m_PendingClears.resize(size_t(s->ClearTilesX()) * ((s->Height() + kTileSize - 1) / kTileSize));
    uint32_t w = std::max(target ? target->Width() : 0u, depth ? depth->Width() : 0u);
    uint32_t h = std::max(target ? target->Height() : 0u, depth ? depth->Height() : 0u);
    f.width = w;
    f.height = h;
    f.tilesX = (w + kTileSize - 1) / kTileSize;
    f.tilesY = (h + kTileSize - 1) / kTileSize;
    // Bins past this frame's tiles stay empty with their storage, for frames of larger targets.
    const size_t tiles = size_t(f.tilesX) * f.tilesY;
    if (f.bins.size() < tiles)
        f.bins.resize(tiles);
    f.lastCommand.assign(tiles, kNoCommand);
}

DrawRecord& Rasterizer::BeginDraw(IDirect3DSurface9* target, IDirect3DSurface9* depth,
                                  const std::array<IDirect3DBaseTexture9*, 20>& textures)
{
    UseFrame(target, depth);
    Frame& f = m_Next;
    // A draw that samples what the frame draws into sees it drawn.
    for (IDirect3DBaseTexture9* t : textures)
        if (t && ((f.target && f.target->Container() == t) || (f.depth && f.depth->Container() == t)))
        {
            Finish();
            UseFrame(target, depth);
            break;
        }
    // What the draw samples holds its pending clears. Those of a surface the workers are drawing
    // into are written once they are done: before this frame's tiles for the pixel samplers,
    // now for the vertex samplers (the vertex stage reads them while the draw is recorded).
    for (size_t slot = 0; slot < textures.size(); ++slot)
    {
        IDirect3DBaseTexture9* t = textures[slot];
        if (!t || t->GetType() == D3DRTYPE_VOLUMETEXTURE)
            continue;
        for (uint32_t face = 0; face < t->FaceCount(); ++face)
            for (uint32_t l = 0; l < t->GetLevelCount(); ++l)
            {
                IDirect3DSurface9* s = t->Level(face, l);
                if (!s)
                    continue;
                if (s->m_Waiting & IDirect3DSurface9::kDrawingWrites)
                {
                    if (slot >= 16)
                        WaitDrawn();
                    else
                    {
                        if (std::find(f.sampledLater.begin(), f.sampledLater.end(), s) ==
                            f.sampledLater.end())
                            f.sampledLater.push_back(s);
                        continue;
                    }
                }
                if (s->m_ClearsPending)
                    WriteClearsOf(s);
            }
    }
    if (f.recordCount == f.records.size())
        f.records.push_back(std::make_unique<DrawRecord>());
    DrawRecord& r = *f.records[f.recordCount++];
    // The pixel program's set-up and the stage states are filled by a draw that has a program
    // (their storage is kept); ctx.pixelShader tells whether this one has.
    r.ctx = {};
    r.program.reset();
    r.path = m_Path;
    r.queries.clear();
    r.passed.store(0, std::memory_order_relaxed);
    r.work->pipeline.reset();
    r.work->lines.clear();
    return r;
}

uint32_t Rasterizer::AddCommand(FrameCommand command)
{
    m_Next.commands.push_back(std::move(command));
    return uint32_t(m_Next.commands.size() - 1);
}

void Rasterizer::BinCommand(uint32_t index, uint32_t tx0, uint32_t ty0, uint32_t tx1, uint32_t ty1)
{
    Frame& f = m_Next;
    for (uint32_t ty = ty0; ty <= ty1; ++ty)
        for (uint32_t tx = tx0; tx <= tx1; ++tx)
        {
            uint32_t t = ty * f.tilesX + tx;
            f.bins[t].push_back(kCommandBit | index);
            f.lastCommand[t] = index;
        }
}

void Rasterizer::WriteClearsOf(IDirect3DSurface9* surface)
{
    // A tile's clear writes its own pixels and its own entry: a large surface's tiles are shared
    // out (the frames in flight neither draw into it nor sample it while its clears are pending).
    const uint32_t tiles = uint32_t(surface->m_PendingClears.size());
    if (tiles < kParallelClearTiles || m_Workers.empty())
    {
        surface->WritePendingClears();
        return;
    }
    RunTiles(tiles, [surface](uint32_t tile) { surface->WritePendingClear(tile); });
    surface->m_ClearsPending = false;
}

void Rasterizer::MarkRead(IDirect3DBaseTexture9* texture)
{
    if (!texture || (texture->m_Waiting & IDirect3DSurface9::kWaitingReads))
        return;
    texture->m_Waiting |= IDirect3DSurface9::kWaitingReads;
    ForEachLevel(texture, [](IDirect3DSurface9& s) { s.m_Waiting |= IDirect3DSurface9::kWaitingReads; });
    m_Next.read.push_back(texture);
}

void Rasterizer::Submitted(DrawRecord& draw, uint64_t weight)
{
    Frame& f = m_Next;
    if (f.target)
        f.target->m_Waiting |= IDirect3DSurface9::kWaitingWrites;
    if (f.depth)
        f.depth->m_Waiting |= IDirect3DSurface9::kWaitingWrites;
    for (IDirect3DBaseTexture9* t : draw.ctx.textures)
        MarkRead(t);
    for (IDirect3DQuery9* q : draw.queries)
        q->m_Waiting = true;
    f.weight +=
        weight + uint64_t(draw.verts.Size()) * (RasterVertices::kVaryings + draw.verts.Varyings()) * 4;
    if (f.weight > kFrameWeightLimit || f.recordCount >= kFrameDrawLimit)
        Flush();
    // The workers have nothing left to take while the frame grows: they draw what it holds so
    // far, and the draws after it come after it in every tile. Slots are kept for the target
    // switches still to come.
    else if (f.recordCount >= kEarlyDraws && !m_Workers.empty() && m_FlightCount + kSlotsKept < kFramesInFlight &&
             m_NextTile.load(std::memory_order_relaxed) >= m_TileCount.load(std::memory_order_relaxed))
        Flush();
}

void Rasterizer::SubmitTriangles(DrawRecord& draw, const std::vector<uint32_t>& tris)
{
    Frame& f = m_Next;
    const DrawContext& ctx = draw.ctx;
    DrawWork& work = *draw.work;
    uint32_t cull = ctx.states->render[D3DRS_CULLMODE];
    uint32_t triCount = uint32_t(tris.size() / 3);
    RECT clip = Intersect(ctx.clip, {0, 0, int32_t(f.width), int32_t(f.height)});
    if (triCount == 0 || IsEmpty(clip))
    {
        --f.recordCount; // nothing to draw: the record is given back
        return;
    }
    work.pipeline.emplace(ctx);
    work.nv = std::min<uint32_t>({ctx.varyingCount, draw.verts.Varyings(), uint32_t(kMaxVaryings)});
    TriSetup* setups = work.Setups(triCount);
    const RasterVertices& verts = draw.verts;
    uint32_t command = AddCommand({FrameCommand::Triangles, &draw, {}, 0, 0, 0.0f, 0, {}});
    uint32_t tilesX = f.tilesX;
    auto tileRange = [&](const TriSetup& t, uint32_t& tx0, uint32_t& tx1, uint32_t& ty0, uint32_t& ty1)
    {
        tx0 = uint32_t(t.minX) / kTileSize;
        tx1 = uint32_t(t.maxX) / kTileSize;
        ty0 = uint32_t(t.minY) / kTileSize;
        ty1 = uint32_t(t.maxY) / kTileSize;
    };
    uint64_t binned = 0;
    // Triangles are set up and binned in chunks of submission order, on all cores for large
    // draws. Each chunk bins its triangles by the tiles their pixel bounds touch; a tile then
    // takes the chunks in order, so it sees its triangles in submission order.
    constexpr uint32_t kSetupChunk = 2048;
    uint32_t chunks = (triCount + kSetupChunk - 1) / kSetupChunk;
    if (chunks <= 1)
    {
        for (uint32_t i = 0; i < triCount; ++i)
        {
            TriSetup& t = setups[i];
            if (!SetupTriangle(verts[tris[3 * i]], verts[tris[3 * i + 1]], verts[tris[3 * i + 2]], cull, clip, t))
                continue;
            ++binned;
            uint32_t tx0, tx1, ty0, ty1;
            tileRange(t, tx0, tx1, ty0, ty1);
            for (uint32_t ty = ty0; ty <= ty1; ++ty)
                for (uint32_t tx = tx0; tx <= tx1; ++tx)
                {
                    uint32_t tile = ty * tilesX + tx;
                    std::vector<uint32_t>& bin = f.bins[tile];
                    if (f.lastCommand[tile] != command)
                    {
                        bin.push_back(kCommandBit | command);
                        f.lastCommand[tile] = command;
                    }
                    bin.push_back(i);
                }
        }
    }
    else
    {
        uint32_t tiles = f.tilesX * f.tilesY;
        std::vector<std::vector<std::vector<uint32_t>>> bins(chunks);
        std::vector<uint64_t> chunkBinned(chunks, 0);
        RunTiles(chunks,
                 [&](uint32_t chunk)
                 {
                     auto& chunkBins = bins[chunk];
                     chunkBins.resize(tiles);
                     uint32_t last = std::min(triCount, (chunk + 1) * kSetupChunk);
                     for (uint32_t i = chunk * kSetupChunk; i < last; ++i)
                     {
                         TriSetup& t = setups[i];
                         if (!SetupTriangle(verts[tris[3 * i]], verts[tris[3 * i + 1]], verts[tris[3 * i + 2]],
                                            cull, clip, t))
                             continue;
                         ++chunkBinned[chunk];
                         uint32_t tx0, tx1, ty0, ty1;
                         tileRange(t, tx0, tx1, ty0, ty1);
                         for (uint32_t ty = ty0; ty <= ty1; ++ty)
                             for (uint32_t tx = tx0; tx <= tx1; ++tx)
                                 chunkBins[ty * tilesX + tx].push_back(i);
                     }
                 });
        for (uint64_t b : chunkBinned)
            binned += b;
        // Each tile takes the chunks' lists in order.
        RunTiles(tiles,
                 [&](uint32_t tile)
                 {
                     std::vector<uint32_t>& bin = f.bins[tile];
                     for (const auto& chunkBins : bins)
                     {
                         const std::vector<uint32_t>& list = chunkBins[tile];
                         if (list.empty())
                             continue;
                         if (f.lastCommand[tile] != command)
                         {
                             bin.push_back(kCommandBit | command);
                             f.lastCommand[tile] = command;
                         }
                         bin.insert(bin.end(), list.begin(), list.end());
                     }
                 });
    }
    if (binned == 0)
    {
        // Every triangle was culled or off the frame.
        f.commands.pop_back();
        --f.recordCount;
        return;
    }
    Submitted(draw, uint64_t(triCount) * sizeof(TriSetup));
}

void Rasterizer::SubmitLines(DrawRecord& draw, const std::vector<uint32_t>& lines)
{
    Frame& f = m_Next;
    RECT clip = Intersect(draw.ctx.clip, {0, 0, int32_t(f.width), int32_t(f.height)});
    if (lines.size() < 2 || IsEmpty(clip))
    {
        --f.recordCount;
        return;
    }
    DrawWork& work = *draw.work;
    work.pipeline.emplace(draw.ctx);
    work.nv = std::min<uint32_t>({draw.ctx.varyingCount, draw.verts.Varyings(), uint32_t(kMaxVaryings)});
    work.lines = lines;
    uint32_t command = AddCommand({FrameCommand::Lines, &draw, {}, 0, 0, 0.0f, 0, {}});
    BinCommand(command, uint32_t(clip.left) / kTileSize, uint32_t(clip.top) / kTileSize,
               uint32_t(clip.right - 1) / kTileSize, uint32_t(clip.bottom - 1) / kTileSize);
    Submitted(draw, lines.size() * 4);
}

void Rasterizer::SubmitPoints(DrawRecord& draw)
{
    Frame& f = m_Next;
    RECT clip = Intersect(draw.ctx.clip, {0, 0, int32_t(f.width), int32_t(f.height)});
    if (draw.verts.Empty() || IsEmpty(clip))
    {
        --f.recordCount;
        return;
    }
    draw.work->pipeline.emplace(draw.ctx);
    uint32_t command = AddCommand({FrameCommand::Points, &draw, {}, 0, 0, 0.0f, 0, {}});
    BinCommand(command, uint32_t(clip.left) / kTileSize, uint32_t(clip.top) / kTileSize,
               uint32_t(clip.right - 1) / kTileSize, uint32_t(clip.bottom - 1) / kTileSize);
    Submitted(draw, 0);
}

void Rasterizer::SubmitClear(IDirect3DSurface9* target, IDirect3DSurface9* depth, std::vector<RECT> areas,
                             uint32_t flags, D3DCOLOR color, float z, uint32_t stencil)
{
    UseFrame(target, depth);
    Frame& f = m_Next;
    RECT bounds = {0, 0, 0, 0};
    for (RECT& a : areas)
    {
        a = Intersect(a, {0, 0, int32_t(f.width), int32_t(f.height)});
        if (IsEmpty(a))
            continue;
        bounds = IsEmpty(bounds) ? a
                                 : RECT{std::min(bounds.left, a.left), std::min(bounds.top, a.top),
                                        std::max(bounds.right, a.right), std::max(bounds.bottom, a.bottom)};
    }
    if (IsEmpty(bounds))
        return;
    uint32_t command = AddCommand({FrameCommand::Clear, nullptr, std::move(areas), flags, color, z, stencil, {}});
    BinCommand(command, uint32_t(bounds.left) / kTileSize, uint32_t(bounds.top) / kTileSize,
               uint32_t(bounds.right - 1) / kTileSize, uint32_t(bounds.bottom - 1) / kTileSize);
    if (target && (flags & D3DCLEAR_TARGET))
        target->m_Waiting |= IDirect3DSurface9::kWaitingWrites;
    if (depth && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        depth->m_Waiting |= IDirect3DSurface9::kWaitingWrites;
}

void Rasterizer::UseFrameOf(IDirect3DSurface9* surface)
{
    UseFrame(surface, m_Next.target == surface && !m_Next.commands.empty() ? m_Next.depth : nullptr);
}

void Rasterizer::BinCopy(const RECT& area, CopyRows rows)
{
    const uint32_t command = AddCommand({FrameCommand::Copy, nullptr, {area}, 0, 0, 0.0f, 0, std::move(rows)});
    BinCommand(command, uint32_t(area.left) / kTileSize, uint32_t(area.top) / kTileSize,
               uint32_t(area.right - 1) / kTileSize, uint32_t(area.bottom - 1) / kTileSize);
}

void Rasterizer::SubmitCopy(IDirect3DSurface9* src, IDirect3DSurface9* dst, const RECT& area, CopyRows rows)
{
    // Into the frame being recorded where that one draws into the destination already: each tile
    // takes the copy in its place among the frame's draws.
    UseFrameOf(dst);
    Frame& f = m_Next;
    // The source holds its pending clears when the copy reads it: written now, or, where the
    // frames in flight draw into it, once they are done (before this frame's tiles begin).
    if (src->m_Waiting & IDirect3DSurface9::kDrawingWrites)
    {
        if (std::find(f.sampledLater.begin(), f.sampledLater.end(), src) == f.sampledLater.end())
            f.sampledLater.push_back(src);
    }
    else if (src->m_ClearsPending)
        WriteClearsOf(src);
    if (!(src->m_Waiting & IDirect3DSurface9::kWaitingReads))
    {
        src->m_Waiting |= IDirect3DSurface9::kWaitingReads;
        f.copied.push_back(src);
    }
    dst->m_Waiting |= IDirect3DSurface9::kWaitingWrites;
    BinCopy(area, std::move(rows));
}

namespace
{

// Writes the part of an upload (see SubmitUpload) that falls in `area` of the surface.
void WriteUploadIn(IDirect3DSurface9* s, const uint8_t* data, uint64_t offset, uint64_t size, const RECT& area)
{
    const uint64_t end = offset + size;
    // Copies bytes [from, to) of a storage whose part begins at byte `base` of the upload's.
    auto span = [&](uint8_t* storage, uint64_t base, uint64_t from, uint64_t to)
    {
        from = std::max(from + base, offset);
        to = std::min(to + base, end);
        if (from < to)
            std::memcpy(storage + (from - base), data + (from - offset), to - from);
    };
    const uint64_t w = s->Width();
    if (!s->IsDepth())
    {
        const uint64_t texel = GetFormatInfo(s->Format())->bytesPerBlock, pitch = uint64_t(s->Pitch());
        for (int32_t y = area.top; y < area.bottom; ++y)
            span(s->BitsNoWait(), 0, y * pitch + area.left * texel, y * pitch + area.right * texel);
        return;
    }
    // The depth surface's frame writes no clears of its own before a copy: the tile's are written
    // here, and what the upload leaves of the tile keeps them.
    WritePendingIn(s, area);
    const uint64_t depthBytes = w * s->Height() * 4;
    for (int32_t y = area.top; y < area.bottom; ++y)
    {
        span(reinterpret_cast<uint8_t*>(s->DepthBitsNoWait()), 0, (y * w + area.left) * 4, (y * w + area.right) * 4);
        span(s->StencilBitsNoWait(), depthBytes, y * w + area.left, y * w + area.right);
    }
    // The depths' ceilings in the area are worked out again when needed (a tile's 8x8 blocks are
    // its own).
    if (offset < depthBytes && !s->m_DepthCeiling.empty())
        for (uint32_t by = uint32_t(area.top) / 8; by < (uint32_t(area.bottom) + 7) / 8; ++by)
            std::fill_n(s->m_DepthCeiling.begin() + ptrdiff_t(by * s->CeilingStride() + uint32_t(area.left) / 8),
                        (uint32_t(area.right) + 7) / 8 - uint32_t(area.left) / 8, kUnknownCeiling);
}

} // namespace

void Rasterizer::SubmitUpload(IDirect3DSurface9* surface, const uint8_t* data, uint64_t offset, uint64_t size)
{
    const RECT area = {0, 0, int32_t(surface->Width()), int32_t(surface->Height())};
    if (IsEmpty(area) || size == 0)
        return;
    if (surface->IsDepth())
        UseFrame(nullptr, surface);
    else
        UseFrameOf(surface);
    surface->m_Waiting |= IDirect3DSurface9::kWaitingWrites;
    surface->NoteWrite();
    BinCopy(area, [=](const RECT& part) { WriteUploadIn(surface, data, offset, size, part); });
}

void Rasterizer::SubmitRead(IDirect3DSurface9* surface, const RECT& area, CopyRows rows)
{
    if (IsEmpty(area))
        return;
    // On the frame that draws into the surface: its tiles read what the draws before left there.
    UseFrameOf(surface);
    surface->m_Waiting |= IDirect3DSurface9::kWaitingWrites; // its accessors wait for the read
    BinCopy(area, std::move(rows));
}

void Rasterizer::DrawTile(uint32_t entry, uint32_t band)
{
    Drawn& d = m_Flight[entry >> kSlotShift];
    const uint32_t tile = entry & kTileMask;
    uint32_t tx = tile % d.tilesX, ty = tile / d.tilesX;
    // A band's rows are whole blocks of the stamp rasteriser and of the depth ceilings.
    const uint32_t rows = kTileSize / d.bands, top = ty * kTileSize + band * rows;
    if (top >= d.height)
        return;
    RECT rect = {int32_t(tx * kTileSize), int32_t(top), int32_t(std::min<uint32_t>((tx + 1) * kTileSize, d.width)),
                 int32_t(std::min<uint32_t>(top + rows, d.height))};
    const std::vector<uint32_t>& bin = d.bins[tile];
    thread_local std::unique_ptr<PixelBlock> block, stampBlock;
    std::optional<TileShader> shader;
    DrawRecord* current = nullptr;
    const TriSetup* setups = nullptr;
    uint32_t nv = 0;
    uint64_t passed = 0, shaded = 0;
    // Clears that cover the tile are left pending; the stamp rasteriser writes them block by
    // block where it draws, the other draws the whole tile first.
    bool deferred = false;
    TileClears clears(d.target, d.depth, rect);
    auto endDraw = [&]
    {
        if (shader)
        {
            if (shader->block)
                shader->Flush();
            passed += shader->passed;
            shaded += shader->shaded;
            shader.reset();
        }
        if (current && !current->queries.empty())
            current->passed.fetch_add(passed, std::memory_order_relaxed);
        current = nullptr;
        passed = 0;
    };
    for (size_t at = 0; at < bin.size(); ++at)
    {
        uint32_t e = bin[at];
        if (!(e & kCommandBit))
        {
            // The triangles of a tile lie apart in memory: the set-up of the one after next and
            // the vertices of the next are fetched while this one is drawn.
            if (at + 2 < bin.size() && !((bin[at + 1] | bin[at + 2]) & kCommandBit))
            {
                const char* ahead = reinterpret_cast<const char*>(&setups[bin[at + 2]]);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + sizeof(TriSetup) - 1);
                const TriSetup& next = setups[bin[at + 1]];
                for (const float* v : next.v)
                    __builtin_prefetch(v);
            }
            RasterTriangle(*shader, setups[e], rect, nv);
            continue;
        }
        endDraw();
        const FrameCommand& c = d.commands[e & ~kCommandBit];
        if (c.kind == FrameCommand::Clear)
        {
            ClearIn(c, d.target, d.depth, rect, d.bands == 1, deferred);
            continue;
        }
        if (c.kind == FrameCommand::Copy)
        {
            // Over the clears pending in the tile: the copy's rectangle may cover it in part.
            WritePendingIn(d.target, rect);
            const RECT area = Intersect(rect, c.areas[0]);
            if (!IsEmpty(area))
                c.copy(area);
            continue;
        }
        current = c.draw;
        const DrawWork& work = *c.draw->work;
        const PixelPipeline& pp = *work.pipeline;
        RECT area = Intersect(rect, pp.ctx->clip);
        if (c.kind != FrameCommand::Triangles)
        {
            WritePendingIn(d.target, rect);
            WritePendingIn(d.depth, rect);
        }
        if (c.kind == FrameCommand::Lines)
        {
            DrawLinesIn(pp, c.draw->verts, work.lines, work.nv, area, passed, shaded);
            continue;
        }
        if (c.kind == FrameCommand::Points)
        {
            DrawPointsIn(pp, c.draw->verts, area, passed, shaded);
            continue;
        }
        shader.emplace(pp, rect);
        setups = work.setups.get();
        nv = work.nv;
        const DrawContext& ctx = *pp.ctx;
        bool blocks = ctx.pixelShader ? ctx.pixelShader->wide.usable : pp.fixedBlock;
        if ((blocks || pp.constantOutput) && c.draw->path != DrawPath::Scalar)
        {
            if (!block)
            {
                block = std::make_unique<PixelBlock>();
                stampBlock = std::make_unique<PixelBlock>();
            }
            TileShader& ts = *shader;
            ts.wide = ctx.pixelShader ? &ctx.pixelShader->wide : nullptr;
            ts.block = block.get();
            ts.stampBlock = stampBlock.get();
            ts.narrow = c.draw->path == DrawPath::Narrow;
            for (PixelBlock* b : {block.get(), stampBlock.get()})
            {
                b->count = 0;
                b->interpolated = true;
                b->backLanes = 0;
                b->varyings = nv;
            }
            for (uint32_t l = 0; l < pp.liveCount; ++l)
                ts.fogLive |= pp.live[l] == kVaryingFog && pp.live[l] < nv;
            ts.depth = pp.StampDepthOf();
            ts.depth.pending = clears.Pending();
            ts.direct = pp.constantOutput && ts.depth.early;
            if (ts.direct)
            {
                if (pp.constantWrites)
                    ts.texels = {pp.targetBits, pp.targetPitch, pp.target->Width(), pp.constantTexel};
                ts.depth.texels = &ts.texels;
            }
            if (!blocks && !ts.direct)
                shader.emplace(pp, rect); // pixel by pixel after all
        }
        if (!shader->block)
        {
            WritePendingIn(d.target, rect);
            WritePendingIn(d.depth, rect);
        }
    }
    endDraw();
    if (shaded != 0)
        m_Shaded.fetch_add(shaded, std::memory_order_relaxed);
    if (deferred)
        d.clearsDeferred.store(true, std::memory_order_relaxed);
}

void Rasterizer::ReserveEntries(uint32_t count)
{
    if (count <= m_EntryCapacity)
        return;
    m_Entries = std::make_unique<uint32_t[]>(count);
    m_EntryAfter = std::make_unique<uint32_t[]>(count);
    m_EntryNext = std::make_unique<uint32_t[]>(count);
    m_EntryState = std::make_unique<std::atomic<uint8_t>[]>(count);
    m_EntryBand = std::make_unique<uint8_t[]>(count);
    m_Ready = std::make_unique<uint32_t[]>(count);
    m_EntryCapacity = count;
}

bool Rasterizer::Place(int32_t& follows, uint64_t& waitsFor) const
{
    const Frame& f = m_Next;
    follows = -1;
    waitsFor = 0;
    if (m_FlightCount == 0 || m_FlightCount >= kFramesInFlight)
        return false;
    uint64_t weight = f.weight;
    for (uint32_t i = 0; i < m_FlightCount; ++i)
        weight += m_Flight[i].weight;
    if (m_Appended + f.tilesX * f.tilesY > m_EntryCapacity || weight > kFrameWeightLimit)
        return false;
    auto contains = [](const auto& list, const auto* item)
    { return item != nullptr && std::find(list.begin(), list.end(), item) != list.end(); };
    auto writes = [](const Drawn& d, const IDirect3DSurface9* s)
    { return s && (d.target == s || d.depth == s); };
    auto shares = [&](const Drawn& d) { return writes(d, f.target) || writes(d, f.depth); };
    for (uint32_t i = 0; i < m_FlightCount; ++i)
    {
        const Drawn& d = m_Flight[i];
        bool after = false;
        // It samples or copies what the frame draws into...
        for (const IDirect3DSurface9* s : {d.target, d.depth})
            after |= s && (contains(f.read, s->Container()) || contains(f.copied, s));
        // ... or draws into what the frame samples or copies.
        for (const IDirect3DSurface9* s : {f.target, f.depth})
            after |= s && (contains(d.read, s->Container()) || contains(d.copied, s));
        if (after)
            waitsFor |= uint64_t(1) << i;
    }
    // The frames in flight that draw into its surfaces: its tiles come after those of the last of
    // them, and of those that one follows, in the same tiles; any other it waits for whole.
    int32_t last = -1;
    for (uint32_t i = 0; i < m_FlightCount; ++i)
        if (shares(m_Flight[i]))
            last = int32_t(i);
    if (last < 0)
        return true;
    const Drawn& l = m_Flight[last];
    if (l.width != f.width || l.height != f.height || l.bands > 1)
    {
        for (int32_t i = 0; i <= last; ++i)
            if (shares(m_Flight[i]))
                waitsFor |= uint64_t(1) << i;
        return true;
    }
    follows = last;
    for (int32_t i = 0; i < last; ++i)
    {
        if (!shares(m_Flight[i]))
            continue;
        bool before = false;
        for (int32_t c = l.follows; c >= 0 && !before; c = m_Flight[c].follows)
            before = c == i;
        if (!before)
            waitsFor |= uint64_t(1) << i;
    }
    return true;
}

void Rasterizer::DrawEntry(uint32_t i)
{
    const uint32_t before = m_EntryAfter[i];
    if (before != kNoEntry)
    {
        uint8_t state = kEntryDrawing;
        if (m_EntryState[before].compare_exchange_strong(state, kEntryNextLeft, std::memory_order_acq_rel))
            return; // the thread drawing the tile before draws this one next
    }
    for (;;)
    {
        DrawTile(m_Entries[i], m_EntryBand[i]);
        const bool nextLeft = m_EntryState[i].exchange(kEntryDrawn, std::memory_order_acq_rel) == kEntryNextLeft;
        EntryDone(m_Entries[i] >> kSlotShift);
        if (!nextLeft)
            return;
        i = m_EntryNext[i];
    }
}

void Rasterizer::Flush()
{
    Frame& f = m_Next;
    if (m_Finishing)
        return;
    if (f.commands.empty())
    {
        f.target = f.depth = nullptr; // set up again by the next draw
        return;
    }
    m_Finishing = true;
    int32_t follows = -1;
    uint64_t waitsFor = 0;
    const bool beside = m_Drawing && !m_Workers.empty() && Place(follows, waitsFor);
    if (m_Drawing && !m_Workers.empty() && (!beside || waitsFor != 0))
        ++m_FramesThatWaited;
    // The slot the frame takes: the storage last drawn there is recorded into next.
    const uint32_t slot = beside ? m_FlightCount : 0;
    Drawn& d = m_Flight[slot];
    if (beside)
    {
        // The levels it samples that the frames in flight draw into: the calling thread leaves
        // them alone until they are drawn (their accessors wait), so the thread that begins the
        // frame writes their pending clears.
        for (IDirect3DSurface9* s : f.sampledLater)
            if (s->m_Waiting & IDirect3DSurface9::kDrawingWrites)
                d.clears.push_back(s);
    }
    else
    {
        WaitDrawn(); // after the frames it depends on
        // The levels the frame samples and the surfaces it copies that those drew into are
        // drawn now.
        for (IDirect3DSurface9* s : f.sampledLater)
            if (s->m_ClearsPending)
                WriteClearsOf(s);
    }
    f.sampledLater.clear();
    // What waited on the frame now waits on its drawing.
    auto drawing = [](uint8_t& waiting)
    {
        if (waiting & IDirect3DSurface9::kWaitingWrites)
            waiting |= IDirect3DSurface9::kDrawingWrites;
        if (waiting & IDirect3DSurface9::kWaitingReads)
            waiting |= IDirect3DSurface9::kDrawingReads;
        waiting &= uint8_t(~(IDirect3DSurface9::kWaitingWrites | IDirect3DSurface9::kWaitingReads));
    };
    for (IDirect3DSurface9* s : {f.target, f.depth})
        if (s)
            drawing(s->m_Waiting);
    for (IDirect3DBaseTexture9* t : f.read)
    {
        drawing(t->m_Waiting);
        ForEachLevel(t, [&](IDirect3DSurface9& s) { drawing(s.m_Waiting); });
    }
    for (IDirect3DSurface9* s : f.copied)
        drawing(s->m_Waiting);
    ++m_FlightCount;
    const uint32_t first = beside ? m_Appended : 0;
    uint32_t count = first;
    // A frame of few tiles that follows no other is drawn in bands of rows, so that it spreads
    // over every thread (only triangles and clears: what they draw in a band does not depend on
    // the band). Its bands share their tiles' pending clears: those of its surfaces are written
    // as it begins, and it leaves none.
    uint32_t bands = 1;
    if (!m_Workers.empty() && follows < 0)
    {
        const uint32_t pieces = kBandPieces * ThreadCount();
        uint32_t busy = 0;
        for (uint32_t t = 0; t < f.tilesX * f.tilesY && busy < pieces; ++t)
            busy += f.bins[t].empty() ? 0 : 1;
        const bool plain =
            std::all_of(f.commands.begin(), f.commands.end(),
                        [](const FrameCommand& c)
                        { return c.kind == FrameCommand::Triangles || c.kind == FrameCommand::Clear; });
        while (plain && bands < kMaxBands && busy * bands < pieces)
            bands *= 2;
        if (beside && first + busy * bands > m_EntryCapacity)
            bands = 1;
    }
    if (bands > 1)
        for (IDirect3DSurface9* s : {f.target, f.depth})
            if (s && (s->m_Waiting & IDirect3DSurface9::kDrawingWrites))
                d.clears.push_back(s);
    if (!beside && !m_Workers.empty())
        ReserveEntries(f.tilesX * f.tilesY * bands); // a frame larger than any before
    d.busyTiles.clear();
    d.follows = follows;
    if (follows >= 0)
        d.entryOfTile = m_Flight[follows].entryOfTile;
    else
        d.entryOfTile.assign(size_t(f.tilesX) * f.tilesY, kNoEntry);
    for (uint32_t t = 0; t < f.tilesX * f.tilesY; ++t)
        if (!f.bins[t].empty())
        {
            d.busyTiles.push_back(t);
            f.lastCommand[t] = kNoCommand;
            if (m_Workers.empty())
                continue;
            // Published with the count below: the entry's tile and band, and the entry it comes
            // after (the bands of a tile come after none).
            for (uint32_t band = 0; band < bands; ++band)
            {
                const uint32_t e = count++;
                m_Entries[e] = (slot << kSlotShift) | t;
                m_EntryBand[e] = uint8_t(band);
                m_EntryState[e].store(kEntryDrawing, std::memory_order_relaxed);
                m_EntryAfter[e] = bands == 1 ? d.entryOfTile[t] : kNoEntry;
                m_EntryNext[e] = kNoEntry;
                if (m_EntryAfter[e] != kNoEntry)
                    m_EntryNext[m_EntryAfter[e]] = e;
                d.entryOfTile[t] = e;
            }
        }
    d.target = f.target;
    d.depth = f.depth;
    d.width = f.width;
    d.height = f.height;
    d.tilesX = f.tilesX;
    d.tilesY = f.tilesY;
    std::swap(d.records, f.records);
    d.recordCount = f.recordCount;
    std::swap(d.commands, f.commands);
    std::swap(d.bins, f.bins);
    std::swap(d.read, f.read);
    std::swap(d.copied, f.copied);
    d.weight = f.weight;
    d.clearsDeferred.store(false, std::memory_order_relaxed);
    f.target = f.depth = nullptr;
    f.recordCount = 0;
    f.weight = 0;
    d.first = first;
    d.end = count;
    d.left.store(count - first, std::memory_order_relaxed);
    d.waitsFor = waitsFor;
    d.bands = bands;
    m_Drawing = true;
    m_Appended = count;
    if (m_Workers.empty())
        WaitDrawn();
    else if (beside)
    {
        // Begun now unless it waits for frames being drawn.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_WaitingSlots |= uint64_t(1) << slot;
        BeginWaiting();
    }
    else
    {
        for (IDirect3DSurface9* s : d.clears)
            WriteClearsOf(s);
        d.clears.clear();
        for (uint32_t e = 0; e < count; ++e)
            m_Ready[e] = e;
        m_ReadyCount = count;
        m_WaitingSlots = 0;
        m_DrawnSlots = count == 0 ? 1u : 0u;
        Post(count, &m_DrawJob);
    }
    m_Finishing = false;
}

void Rasterizer::WaitDrawn()
{
    if (!m_Drawing)
        return;
    if (m_Workers.empty())
    {
        for (uint32_t slot = 0; slot < m_FlightCount; ++slot)
            for (uint32_t t : m_Flight[slot].busyTiles)
                DrawTile((slot << kSlotShift) | t);
    }
    else
        Join(); // this thread takes the tiles not begun yet (and those of the waiting frames)
    m_Drawing = false;
    m_Appended = 0;
    m_ReadyCount = 0;
    m_WaitingSlots = m_DrawnSlots = 0;
    for (uint32_t slot = 0; slot < m_FlightCount; ++slot)
    {
        Drawn& d = m_Flight[slot];
        for (size_t i = 0; i < d.recordCount; ++i)
        {
            DrawRecord& r = *d.records[i];
            for (IDirect3DQuery9* q : r.queries)
            {
                q->m_Count += r.passed.load(std::memory_order_relaxed);
                q->m_Waiting = false;
            }
            r.program.reset();
            r.states.reset();
        }
        if (d.clearsDeferred.exchange(false))
            for (IDirect3DSurface9* s : {d.target, d.depth})
                if (s)
                    s->m_ClearsPending = true;
    }
    // Nothing waits on the frames' surfaces and textures any more.
    constexpr uint8_t kDrawn =
        uint8_t(~(IDirect3DSurface9::kDrawingWrites | IDirect3DSurface9::kDrawingReads));
    for (uint32_t slot = 0; slot < m_FlightCount; ++slot)
    {
        Drawn& d = m_Flight[slot];
        for (IDirect3DSurface9* s : {d.target, d.depth})
            if (s)
                s->m_Waiting &= kDrawn;
        for (IDirect3DBaseTexture9* t : d.read)
        {
            t->m_Waiting &= kDrawn;
            ForEachLevel(t, [](IDirect3DSurface9& s) { s.m_Waiting &= kDrawn; });
        }
        d.read.clear();
        for (IDirect3DSurface9* s : d.copied)
            s->m_Waiting &= kDrawn;
        d.copied.clear();
        for (uint32_t t : d.busyTiles)
            d.bins[t].clear();
        d.busyTiles.clear();
        d.commands.clear();
        d.recordCount = 0;
        d.weight = 0;
        d.target = d.depth = nullptr;
    }
    const uint32_t last = m_FlightCount - 1;
    m_FlightCount = 0;
    if (m_Next.commands.empty() && m_Next.recordCount == 0)
    {
        // Nothing was recorded meanwhile: the next frame takes back the storage that is warm.
        Drawn& d = m_Flight[last];
        std::swap(d.records, m_Next.records);
        std::swap(d.commands, m_Next.commands);
        std::swap(d.bins, m_Next.bins);
        std::swap(d.read, m_Next.read);
        std::swap(d.copied, m_Next.copied);
        // The next frame may be set up already (a draw waiting here before it records).
        if (m_Next.bins.size() < size_t(m_Next.tilesX) * m_Next.tilesY)
            m_Next.bins.resize(size_t(m_Next.tilesX) * m_Next.tilesY);
    }
}

void Rasterizer::Finish()
{
    if (m_Finishing)
        return;
    Flush();
    WaitDrawn();
}

} // namespace Vesk::Gpu
