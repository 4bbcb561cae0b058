// Pixel programs on blocks of pixels: the registers of 16 pixels side by side (structure of
// arrays), each instruction decoded once for the whole block. A program that reads gradients
// also carries the quad neighbours of each pixel (its right, lower and lower-right lanes) as
// further groups of 16 lanes; those groups run only the instructions whose results reach a
// gradient. Every pixel gets exactly what RunPixelProgram gives it, bit for bit.
#pragma once

#include "Platform/gpu/ShaderMachine.h"

#include <cstdint>
#include <vector>

namespace Vesk::Gpu
{

inline constexpr int kBlockPixels = 16;
inline constexpr int kPixelVaryings = kExtraVaryingBase + 4 * kExtraVaryingSlots;

// How a draw's pixel program runs on blocks, worked out once per draw.
struct WidePlan
{
    bool usable = false;       // false: the program runs pixel by pixel on RunPixelProgram
    int groups = 1;            // lane groups run: 1 (no gradients), 3 (right and lower lanes) or 4
    std::vector<uint8_t> quad; // per instruction: whether the neighbour groups run it
    // Per instruction: arithmetic on plain registers, run straight from the register files
    // (no predicate, no relative address, source modifiers of sign and absolute value only).
    std::vector<uint8_t> direct;
    // Per instruction of a vertex program: one that would be direct but that it reads constants
    // through the address register; it runs as one where the lanes read one address.
    std::vector<uint8_t> relativeDirect;
    // The main routine has no branch, loop or call: its instructions run once each, in order.
    bool straight = false;
    uint64_t id = 0;          // a number of this planning of its own (0: none), by which machines keep
                              // what they work out from it
    uint64_t shape = 0;       // the number the planning was first given: kept while only float
                              // constants change, so that machines keep what depends on the program alone
    uint32_t temps = 0;       // temporaries the program names
    uint32_t unwritten = ~0u; // of those, the ones that may be read before they are written
                              // (bits; cleared for each block)
    uint32_t inputs = 0;      // v# registers read (bits)
    uint32_t textures = 0;    // t# registers read (bits)
    // Of those, the ones whose neighbour groups are read (the others are set in group 0 only).
    uint32_t quadInputs = ~0u, quadTextures = ~0u;
    // The components (bits x..w) of each v# and t# register read by the pixels' own group, and
    // by the neighbour groups; the others are neither interpolated nor set.
    uint8_t inputParts[16] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
    uint8_t textureParts[8] = {15, 15, 15, 15, 15, 15, 15, 15};
    uint8_t quadInputParts[16] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
    uint8_t quadTextureParts[8] = {15, 15, 15, 15, 15, 15, 15, 15};
    bool position = false; // vPos or vFace read
};

// Works out the plan of a pixel program in a draw's environment (its samplers decide whether
// the level of detail of a texture read can change what it returns).
void PlanWidePixels(const ShaderEnv& env, WidePlan& plan);
// Gives a plan a new number, for an environment whose float constants changed since it was made:
// machines then work out again what they keep from them.
void RenumberPlan(WidePlan& plan);

// The plane equations of a primitive's varyings, from which a block interpolates them: the
// value at pixel (x, y) is base + gx * (x - rx) + gy * (y - ry), divided by the interpolated
// 1/w (q0 + dqdx * (x - rx) + dqdy * (y - ry)) when the primitive is not affine.
struct BlockPlanes
{
    const float* base = nullptr;
    const float* gx = nullptr;
    const float* gy = nullptr;
    const uint8_t* live = nullptr;        // the slots interpolated
    const bool* liveDerivative = nullptr; // per live slot: whether its derivatives are read
    uint32_t liveCount = 0;
    float rx = 0, ry = 0;
    bool affine = true;
    float q0 = 1, dqdx = 0, dqdy = 0;
};

// The inputs of up to kBlockPixels pixels, and the results of their program. The pixels are of
// one primitive, whose planes give their varyings, or (`interpolated`) of any primitives of a
// draw, whose varyings and derivatives the rasteriser has put in v, dx and dy.
struct PixelBlock
{
    int count = 0;
    uint32_t varyings = 0;               // leading varyings the pixels carry; the others read 0
    const int16_t* inputSlots = nullptr; // varying slot of each input register (model 3.0)
    bool front = true;
    BlockPlanes planes;
    bool interpolated = false;
    uint32_t backLanes = 0;            // interpolated: the pixels of back-facing primitives (a bit each)
    alignas(64) float x[kBlockPixels]; // pixel positions
    alignas(64) float y[kBlockPixels];
    // Interpolated from the planes (live slots only) when the block runs.
    alignas(64) float v[kPixelVaryings][kBlockPixels];  // varyings, v[slot][pixel]
    alignas(64) float dx[kPixelVaryings][kBlockPixels]; // their screen derivatives
    alignas(64) float dy[kPixelVaryings][kBlockPixels];
    // Results: oC0 (r, g, b, a), the depth written, and bit masks of pixels.
    alignas(64) float color[4][kBlockPixels];
    alignas(64) float depth[kBlockPixels];
    uint32_t depthWritten = 0, killed = 0;
};

// The fixed texture stage of a draw in the forms blocks shade: the diffuse colour, the
// texture, or their product (each saturated), from one texture stage at most; the colour and
// the alpha each take one of the forms.
struct FixedBlockStage
{
    enum Kind : uint8_t
    {
        Diffuse,
        Texture,
        ModulateTextureDiffuse,
    };
    Kind kind = Diffuse;      // of the colour channels
    Kind alphaKind = Diffuse; // of the alpha
    uint32_t texSet = 0;     // texture coordinate set
    bool lodMatters = false; // the level of detail can change what the texture gives
    uint32_t width = 1, height = 1;
    const IDirect3DBaseTexture9* texture = nullptr;
    SamplerState state;
    bool flat = false; // read through `flatSampler`
    FlatSampler flatSampler;
    bool prepared = false; // read through `levels`
    PreparedSampler levels;
};

// Interpolates the block's varyings and shades them by the fixed stage into `color`.
void ShadeFixedBlock(const FixedBlockStage& stage, PixelBlock& block, bool narrow = false);

// An 8-bit colour target that a block's colours go to whole (all channels written), either
// replacing what is there or blended over it by their alpha (source alpha, inverse source alpha).
struct BlockTarget
{
    uint8_t* bits = nullptr;
    int32_t pitch = 0;
    uint32_t alphaOr = 0; // 0xFF000000 for a target without alpha
    bool blendOver = false;
    bool blendAdd = false;      // or added to it (one, one)
    const int32_t* x = nullptr; // each pixel's position
    const int32_t* y = nullptr;
    int32_t stride = 1; // of the position arrays
    // The alpha test: a pixel is written only when its 8-bit alpha compares with alphaRef by
    // alphaFunc (a D3DCMP_ value) as true.
    bool alphaTest = false;
    uint32_t alphaFunc = 0;
    uint32_t alphaRef = 0;
    // The block is one whole stamp: pixel i at (x[0] + i % 8, y[0] + i / 8).
    bool stamp = false;
    // Vertex fog: the colours go towards fogColor by the saturated fog varying (none: wholly).
    bool fog = false;
    const float* vertexFog = nullptr;
    float fogColor[3] = {};
    // Any other blend: the D3DBLEND_ factors and D3DBLENDOP_ operations of the colour channels
    // and of alpha, and the blend factor's r, g, b, a, as the pixel pipeline combines them.
    bool blendGeneral = false;
    uint32_t srcBlend = 0, dstBlend = 0, blendOp = 0;
    uint32_t srcBlendAlpha = 0, dstBlendAlpha = 0, blendOpAlpha = 0;
    float blendFactor[4] = {};
};

// Saturates the block's colours and writes them (blended when the target says so); returns the
// count of pixels written (those that passed the alpha test).
uint32_t WritePixelBlock(const PixelBlock& block, const BlockTarget& target, bool narrow = false);

// The inputs v0..v15 of up to kBlockPixels vertices, and the outputs of their vertex program
// (o0..o11 and oPos, laid out as VertexOutputs has them): [register][component][vertex]. The
// program runs on every lane; the outputs of the lanes from `count` on are of no use (their
// inputs are whatever the block holds there).
struct VertexBlock
{
    int count = 0;
    alignas(64) float in[16][4][kBlockPixels];
    alignas(64) float pos[4][kBlockPixels];
    alignas(64) float out[12][4][kBlockPixels];
};

// Works out how a vertex program runs on blocks of vertices (not usable: one at a time).
void PlanWideVertices(const ShaderEnv& env, WidePlan& plan);

// Runs the vertex program on the block's vertices: what RunVertexProgram gives each.
void RunVertexBlock(const ShaderEnv& env, const WidePlan& plan, VertexBlock& block, bool narrow = false);

// A triangle's pixels as the stamp rasteriser finds them: its snapped vertices (in 1/256 pixel,
// clockwise on screen), which of its edges are top or left ones (edge k is opposite vertex k),
// the pixel centres it may cover (inside its tile and clip rectangle) and its depth plane.
struct StampTriangle
{
    int64_t x[3], y[3];
    bool topLeft[3];
    int32_t minX, maxX, minY, maxY;
    float z0, dzdx, dzdy, rx, ry; // z = z0 + dzdx * (x - rx) + dzdy * (y - ry)
};

// The 8x8 blocks of the tile being drawn that still hold a clear left pending on the target or
// the depth surface (bit (y % 64 / 8) * 8 + x % 64 / 8): the stamp rasteriser has `write` put the
// clear in a block before it tests or draws there, so blocks no primitive reaches stay pending.
struct PendingBlocks
{
    uint64_t mask = 0;
    void* owner = nullptr;
    void (*write)(void* owner, uint32_t bit) = nullptr;

    void Touch(int32_t bx, int32_t by)
    {
        uint32_t bit = uint32_t(by % 64 / 8) * 8 + uint32_t(bx % 64 / 8);
        if ((mask >> bit) & 1)
        {
            mask &= ~(uint64_t(1) << bit);
            write(owner, bit);
        }
    }
};

// The one 32-bit texel a draw writes to every pixel that passes its depth test.
struct ConstantTexels
{
    uint8_t* bits = nullptr; // null: no colour is written
    int32_t pitch = 0;
    uint32_t width = 0; // of the target, in texels
    uint32_t texel = 0;
};

// The depth part of the stamp rasteriser. Early: the stamps' pixels are depth-tested (and written)
// here, their depths biased, clamped and quantised as the pixel path does it; else their plane
// depths go on untested. Ceilings: per 8x8 block of the depth surface, a depth that none stored in
// it exceeds (the largest one where it was worked out; a test that passes no greater depth keeps
// it), or kUnknownCeiling once it may have grown (worked out again when needed); with
// `skipBlocks` (a less, less-equal or equal test whose failures change nothing) blocks whose smallest
// possible depth cannot pass are left out.
struct StampDepth
{
    bool early = false;
    uint32_t* depth = nullptr;  // tested early (null: no test here)
    uint32_t* buffer = nullptr; // the depth surface, for the ceilings
    uint32_t width = 0, height = 0;
    double depthMax = 0; // below 2^31 for early tests
    bool test = false, write = false;
    uint32_t func = 0;
    bool biased = false;
    float bias = 0;
    uint32_t* ceiling = nullptr;
    uint32_t ceilingStride = 0;
    bool skipBlocks = false;
    PendingBlocks* pending = nullptr; // null: nothing pending in the tile
    // Early draws whose pixels need no shading: the rasteriser writes the pixels that pass itself
    // (their depth, and the one texel of `texels` if it has bits) and hands the sink no stamps.
    const ConstantTexels* texels = nullptr;
};
inline constexpr int kCeilingBlock = 8;
inline constexpr uint32_t kUnknownCeiling = 0xFFFFFFFFu;

// Takes what the stamp rasteriser finds: 8x2 pixels at (x, y) (lane i at x + i % 8, y + i / 8),
// the lanes that go on and their depths (z for every lane; quantZ, for early tests, for those).
class StampSink
{
public:
    virtual void Stamp(int32_t x, int32_t y, uint32_t lanes, const float* z, const uint32_t* quantZ) = 0;

protected:
    ~StampSink() = default;
};

// Finds the triangle's pixels, stamp by stamp, in order of rows of 8x8 blocks. Returns the count of
// pixels written with `depth.texels` (0 without).
uint64_t RasterStamps(const StampTriangle& triangle, const StampDepth& depth, StampSink& sink,
                      bool narrow = false);

// Interpolates the lanes named of an `interpolated` block from a primitive's planes, as a block
// of that primitive would get them; the other lanes keep theirs. Derivatives are set only for the
// live slots whose derivatives are read.
void InterpolateLanes(PixelBlock& block, const BlockPlanes& planes, uint32_t lanes, bool narrow = false);

// Whether this processor has wider vectors than every x86-64 processor (the fast path uses them).
bool HasWideVectors();
// The width in bytes of the vectors the fast path runs on: 16, 32 or 64.
uint32_t WideVectorBytes();
// For tests: the fast path runs on vectors of at most `bytes` (0: the widest the processor has),
// so that each width a processor may have is checked on one that has the widest.
void LimitWideVectors(uint32_t bytes);

// Runs the program on the block's pixels, on the widest vectors the processor has, or on the
// narrowest (as every x86-64 processor has them) when `narrow`; both give the same results.
void RunPixelBlock(const ShaderEnv& env, const WidePlan& plan, PixelBlock& block, bool narrow = false);

} // namespace Vesk::Gpu
