// Types, codes and records of the software graphics device.
//
// The engine talks to the device with the names and numeric codes its effect data and
// renderer use. Where the data stores a numeric code (render states, blend and compare
// words, formats, primitive types, lock flags) the value below is the one the data carries;
// the rest are this layer's own choice. Every reader and writer of such a code (the effect
// parser, the shader arena, the device) uses this one table.
#pragma once

#include "Platform/Rect.h"

#include <cstdint>

using HRESULT = int32_t;
using D3DCOLOR = uint32_t; // ARGB, alpha in the top byte

// Only the sign is tested, so S_FALSE (1) counts as success just as D3D_OK does. Code that must
// tell those two apart has to compare the value itself.
inline constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
// Exact complement of SUCCEEDED. The error codes below have their top bit set, which makes them
// negative once held in a signed HRESULT.
inline constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}

// Result codes. The engine compares them by name and logs them with "0x%X".
inline constexpr HRESULT D3D_OK = 0;
// A positive code passes SUCCEEDED. In Direct3D a query returns it while its result is not ready
// yet, so a polling loop must test for D3D_OK and not merely for success.
inline constexpr HRESULT S_FALSE = 1;
// The cast turns the unsigned literal into a negative number: 0x80004005 becomes -2147467259.
// Without the negative value FAILED would miss it, while printing with "%X" still shows the
// original digits.
inline constexpr HRESULT E_FAIL = int32_t(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000Eu);
inline constexpr HRESULT E_NOTIMPL = int32_t(0x80004001u);
// The device's own errors share the upper half 0x8876, and the lower half tells them apart. Here
// 0x086C is 2156 in decimal.
inline constexpr HRESULT D3DERR_INVALIDCALL = int32_t(0x8876086Cu);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = int32_t(0x8876086Au);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = int32_t(0x8876017Cu);
inline constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = int32_t(0x88760818u);
// In Direct3D this means the device cannot be reset yet, while D3DERR_DEVICENOTRESET means that a
// reset may now be tried. A recovery loop needs the two kept distinct.
inline constexpr HRESULT D3DERR_DEVICELOST = int32_t(0x88760868u);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = int32_t(0x88760869u);
inline constexpr HRESULT D3DERR_NOTFOUND = int32_t(0x88760866u);
inline constexpr HRESULT D3DERR_WASSTILLDRAWING = int32_t(0x8876021Cu);

// Being constexpr lets the result serve as an enumerator below. The casts through uint8_t stop a
// negative char from sign-extending over the higher bytes. 'D','X','T','1' (0x44, 0x58, 0x54,
// 0x31) gives 0x31545844, which a little-endian machine stores as the bytes "DXT1".
constexpr uint32_t MakeFourCCCode(char a, char b, char c, char d)
{
    // Format four-character codes keep the first character in the lowest byte.
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// Small numbers and four-character codes share this one 32-bit space, so a format cannot index a
// small table directly. The fixed underlying type lets a variable hold a code read from data even
// when no enumerator matches it. Names list the channels from the highest bits down, so A8R8G8B8
// lies in little-endian memory as B, G, R, A.
enum D3DFORMAT : uint32_t
{
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    // Same bit layout as A8R8G8B8, but the top byte carries no alpha and its content must not be
    // relied on.
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_X4R4G4B4 = 30,
    // Red sits in the lowest byte here, so converting to or from A8R8G8B8 swaps red and blue and
    // leaves alpha and green in place.
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_G16R16 = 34,
    D3DFMT_A2R10G10B10 = 35,
    D3DFMT_P8 = 41,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_D16_LOCKABLE = 70,
    D3DFMT_D32 = 71,
    D3DFMT_D15S1 = 73,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D24X4S4 = 79,
    D3DFMT_D16 = 80,
    // These two are element formats of index buffers, 2 and 4 bytes per index, not texel formats.
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_R16F = 111,
    D3DFMT_G16R16F = 112,
    D3DFMT_A16B16G16R16F = 113,
    D3DFMT_R32F = 114,
    D3DFMT_G32R32F = 115,
    D3DFMT_A32B32G32R32F = 116,
    // Block formats store 4x4 texels at a time, 8 bytes per block for DXT1 and 16 for DXT2 to
    // DXT5. Sizes count blocks: a DXT1 row 256 texels wide is 64 blocks, or 512 bytes, and covers
    // four texel rows.
    D3DFMT_DXT1 = MakeFourCCCode('D', 'X', 'T', '1'),
    D3DFMT_DXT2 = MakeFourCCCode('D', 'X', 'T', '2'),
    D3DFMT_DXT3 = MakeFourCCCode('D', 'X', 'T', '3'),
    D3DFMT_DXT4 = MakeFourCCCode('D', 'X', 'T', '4'),
    D3DFMT_DXT5 = MakeFourCCCode('D', 'X', 'T', '5'),
    // Two-channel block format for normal maps (two alpha-style blocks: X then Y).
    D3DFMT_ATI2 = MakeFourCCCode('A', 'T', 'I', '2'),
};

enum D3DRESOURCETYPE : uint32_t
{
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

// DEFAULT is zero, so a zero-filled description names this pool. In Direct3D its resources must be
// released before a device reset, whereas managed ones survive it.
enum D3DPOOL : uint32_t
{
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
    D3DPOOL_SCRATCH = 3,
};

// Usage flags.
inline constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x2;
inline constexpr uint32_t D3DUSAGE_WRITEONLY = 0x8;
inline constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;
inline constexpr uint32_t D3DUSAGE_AUTOGENMIPMAP = 0x400;

// Lock flags (the combinations the data stores: NOOVERWRITE|NOSYSLOCK 0x1800, DISCARD|NOSYSLOCK 0x2800).
inline constexpr uint32_t D3DLOCK_READONLY = 0x10;
inline constexpr uint32_t D3DLOCK_NOSYSLOCK = 0x800;
// In Direct3D this is the caller's promise to leave alone data that earlier draws may still read.
// DISCARD instead gives up the whole old content, so whatever is drawn afterwards must be written
// again.
inline constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x1000;
inline constexpr uint32_t D3DLOCK_DISCARD = 0x2000;

// Clear flags.
inline constexpr uint32_t D3DCLEAR_TARGET = 0x1;
inline constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;
inline constexpr uint32_t D3DCLEAR_STENCIL = 0x4;

// The type decides how many vertices a primitive count needs. For 12 triangles a list takes 12 * 3
// = 36, while a strip or fan takes 12 + 2 = 14.
enum D3DPRIMITIVETYPE : uint32_t
{
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

enum D3DTRANSFORMSTATETYPE : uint32_t
{
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_TEXTURE0 = 16,
    D3DTS_WORLD = 256,
};

// The codes have gaps (9 is followed by 14), so a loop over the numeric range also meets values
// that name no state.
enum D3DRENDERSTATETYPE : uint32_t
{
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    // In Direct3D the fog distances and density, point sizes and depth biases travel as the bit
    // pattern of a float inside the 32-bit state word. 1.0 is passed as 0x3F800000, and a numeric
    // conversion to integer would give a wrong value.
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_RANGEFOGENABLE = 48,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_TEXTUREFACTOR = 60,
    // The sixteen wrap states are not contiguous. WRAP0 to WRAP7 are 128 + n, but WRAP8 to WRAP15
    // are 190 + n, because 136 is already CLIPPING. WRAP10 is therefore 200.
    D3DRS_WRAP0 = 128,
    D3DRS_WRAP1 = 129,
    D3DRS_WRAP2 = 130,
    D3DRS_WRAP3 = 131,
    D3DRS_WRAP4 = 132,
    D3DRS_WRAP5 = 133,
    D3DRS_WRAP6 = 134,
    D3DRS_WRAP7 = 135,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
    D3DRS_VERTEXBLEND = 151,
    D3DRS_CLIPPLANEENABLE = 152,
    D3DRS_POINTSIZE = 154,
    D3DRS_POINTSIZE_MIN = 155,
    D3DRS_POINTSPRITEENABLE = 156,
    D3DRS_POINTSCALEENABLE = 157,
    D3DRS_POINTSCALE_A = 158,
    D3DRS_POINTSCALE_B = 159,
    D3DRS_POINTSCALE_C = 160,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_MULTISAMPLEMASK = 162,
    D3DRS_PATCHEDGESTYLE = 163,
    D3DRS_DEBUGMONITORTOKEN = 165,
    D3DRS_POINTSIZE_MAX = 166,
    D3DRS_INDEXEDVERTEXBLENDENABLE = 167,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_TWEENFACTOR = 170,
    D3DRS_BLENDOP = 171,
    D3DRS_POSITIONDEGREE = 172,
    D3DRS_NORMALDEGREE = 173,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SLOPESCALEDEPTHBIAS = 175,
    D3DRS_ANTIALIASEDLINEENABLE = 176,
    D3DRS_MINTESSELLATIONLEVEL = 178,
    D3DRS_MAXTESSELLATIONLEVEL = 179,
    D3DRS_ADAPTIVETESS_X = 180,
    D3DRS_ADAPTIVETESS_Y = 181,
    D3DRS_ADAPTIVETESS_Z = 182,
    D3DRS_ADAPTIVETESS_W = 183,
    D3DRS_ENABLEADAPTIVETESSELLATION = 184,
    D3DRS_TWOSIDEDSTENCILMODE = 185,
    // The CCW group has its own operations and compare function but no reference or mask codes;
    // STENCILREF, STENCILMASK and STENCILWRITEMASK serve both faces.
    D3DRS_CCW_STENCILFAIL = 186,
    D3DRS_CCW_STENCILZFAIL = 187,
    D3DRS_CCW_STENCILPASS = 188,
    D3DRS_CCW_STENCILFUNC = 189,
    // Write masks of the further render targets do not follow on from COLORWRITEENABLE (168). For
    // targets 1 to 3 the code is 189 + target.
    D3DRS_COLORWRITEENABLE1 = 190,
    D3DRS_COLORWRITEENABLE2 = 191,
    D3DRS_COLORWRITEENABLE3 = 192,
    D3DRS_BLENDFACTOR = 193,
    D3DRS_SRGBWRITEENABLE = 194,
    D3DRS_DEPTHBIAS = 195,
    D3DRS_WRAP8 = 198,
    D3DRS_WRAP9 = 199,
    D3DRS_WRAP10 = 200,
    D3DRS_WRAP11 = 201,
    D3DRS_WRAP12 = 202,
    D3DRS_WRAP13 = 203,
    D3DRS_WRAP14 = 204,
    D3DRS_WRAP15 = 205,
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    D3DRS_BLENDOPALPHA = 209,
};
// One past the highest code (209), meant as an array bound and not as the number of named states.
// A new state with a higher code must raise it, or indexing by that code runs past the end.
inline constexpr uint32_t D3D_RENDERSTATE_COUNT = 210;

enum D3DTEXTURESTAGESTATETYPE : uint32_t
{
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_BUMPENVMAT00 = 7,
    D3DTSS_BUMPENVMAT01 = 8,
    D3DTSS_BUMPENVMAT10 = 9,
    D3DTSS_BUMPENVMAT11 = 10,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_BUMPENVLSCALE = 22,
    D3DTSS_BUMPENVLOFFSET = 23,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    // The third operands have codes far from the first two, so an argument's code cannot be
    // computed as COLOROP plus its number. MULTIPLYADD and LERP are operations that take three
    // operands.
    D3DTSS_COLORARG0 = 26,
    D3DTSS_ALPHAARG0 = 27,
    D3DTSS_RESULTARG = 28,
    D3DTSS_CONSTANT = 32,
};
// One past CONSTANT (32), so a per-stage array can be indexed by the code directly, with unused
// slots in the gaps.
inline constexpr uint32_t D3D_TEXTURESTAGESTATE_COUNT = 33;

enum D3DSAMPLERSTATETYPE : uint32_t
{
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    D3DSAMP_MIPMAPLODBIAS = 8,
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
    D3DSAMP_SRGBTEXTURE = 11,
    D3DSAMP_ELEMENTINDEX = 12,
    D3DSAMP_DMAPOFFSET = 13,
};
// One past DMAPOFFSET (13). Slot 0 stays unused because the codes start at 1.
inline constexpr uint32_t D3D_SAMPLERSTATE_COUNT = 14;

// Value words of the states above (the numbers the effect data stores).
enum D3DZBUFFERTYPE : uint32_t
{
    D3DZB_FALSE = 0,
    D3DZB_TRUE = 1,
    D3DZB_USEW = 2
};
enum D3DFILLMODE : uint32_t
{
    D3DFILL_POINT = 1,
    D3DFILL_WIREFRAME = 2,
    D3DFILL_SOLID = 3
};
// Factors that scale source and destination before D3DBLENDOP combines them. With SRCALPHA and
// INVSRCALPHA, a source of 200 at alpha 0.25 over 100 gives 200 * 0.25 + 100 * 0.75 = 125. Zero is
// not a valid factor, since ZERO itself is 1.
enum D3DBLEND : uint32_t
{
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
    D3DBLEND_BOTHSRCALPHA = 12,
    D3DBLEND_BOTHINVSRCALPHA = 13,
    D3DBLEND_BLENDFACTOR = 14,
    D3DBLEND_INVBLENDFACTOR = 15,
};
enum D3DBLENDOP : uint32_t
{
    D3DBLENDOP_ADD = 1,
    // SUBTRACT takes destination from source and REVSUBTRACT takes source from destination, so
    // exchanging them changes the sign before clamping.
    D3DBLENDOP_SUBTRACT = 2,
    D3DBLENDOP_REVSUBTRACT = 3,
    D3DBLENDOP_MIN = 4,
    D3DBLENDOP_MAX = 5,
};
// The name tells which winding is thrown away, not which is kept: CW drops clockwise triangles.
enum D3DCULL : uint32_t
{
    D3DCULL_NONE = 1,
    D3DCULL_CW = 2,
    D3DCULL_CCW = 3
};
// The new value is the left operand and the stored one the right. Code minus 1 is a bit set of
// accepted outcomes: 1 for less, 2 for equal, 4 for greater. LESSEQUAL gives 4 - 1 = 3, which is
// less plus equal.
enum D3DCMPFUNC : uint32_t
{
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
enum D3DSTENCILOP : uint32_t
{
    D3DSTENCILOP_KEEP = 1,
    D3DSTENCILOP_ZERO = 2,
    D3DSTENCILOP_REPLACE = 3,
    // The SAT forms stop at the ends of the range, while INCR and DECR wrap. With 8 stencil bits,
    // 255 stays 255 under INCRSAT and becomes 0 under INCR.
    D3DSTENCILOP_INCRSAT = 4,
    D3DSTENCILOP_DECRSAT = 5,
    D3DSTENCILOP_INVERT = 6,
    D3DSTENCILOP_INCR = 7,
    D3DSTENCILOP_DECR = 8,
};
enum D3DFOGMODE : uint32_t
{
    D3DFOG_NONE = 0,
    D3DFOG_EXP = 1,
    D3DFOG_EXP2 = 2,
    D3DFOG_LINEAR = 3
};
enum D3DMATERIALCOLORSOURCE : uint32_t
{
    D3DMCS_MATERIAL = 0,
    D3DMCS_COLOR1 = 1,
    D3DMCS_COLOR2 = 2
};
// The number counts the weights stored per vertex, and one more matrix than that is blended, its
// weight being 1 minus the sum of the others. Zero already means disabled, so the mode with no
// stored weight needs the separate code 256.
enum D3DVERTEXBLENDFLAGS : uint32_t
{
    D3DVBF_DISABLE = 0,
    D3DVBF_1WEIGHTS = 1,
    D3DVBF_2WEIGHTS = 2,
    D3DVBF_3WEIGHTS = 3,
    D3DVBF_TWEENING = 255,
    D3DVBF_0WEIGHTS = 256,
};
enum D3DPATCHEDGESTYLE : uint32_t
{
    D3DPATCHEDGE_DISCRETE = 0,
    D3DPATCHEDGE_CONTINUOUS = 1
};
// The value equals the polynomial degree, which is why 4 is skipped.
enum D3DDEGREETYPE : uint32_t
{
    D3DDEGREE_LINEAR = 1,
    D3DDEGREE_QUADRATIC = 2,
    D3DDEGREE_CUBIC = 3,
    D3DDEGREE_QUINTIC = 5,
};
// Bits of the WRAPn states and of CLIPPLANEENABLE.
inline constexpr uint32_t D3DWRAP_U = 1;
inline constexpr uint32_t D3DWRAP_V = 2;
inline constexpr uint32_t D3DWRAP_W = 4;
// WRAPCOORD_0 to _2 are the same bits as U, V and W; only WRAPCOORD_3 adds a new one, for the
// fourth coordinate.
inline constexpr uint32_t D3DWRAPCOORD_0 = 1;
inline constexpr uint32_t D3DWRAPCOORD_1 = 2;
inline constexpr uint32_t D3DWRAPCOORD_2 = 4;
inline constexpr uint32_t D3DWRAPCOORD_3 = 8;
inline constexpr uint32_t D3DCLIPPLANE0 = 1;
inline constexpr uint32_t D3DCLIPPLANE1 = 2;
inline constexpr uint32_t D3DCLIPPLANE2 = 4;
inline constexpr uint32_t D3DCLIPPLANE3 = 8;
inline constexpr uint32_t D3DCLIPPLANE4 = 16;
inline constexpr uint32_t D3DCLIPPLANE5 = 32;
inline constexpr uint32_t D3DCOLORWRITEENABLE_RED = 1;
// Red is the lowest bit here, whereas blue is the lowest byte of a D3DCOLOR. A mask of 15 writes
// the full colour and 7 leaves the target's alpha untouched.
inline constexpr uint32_t D3DCOLORWRITEENABLE_GREEN = 2;
inline constexpr uint32_t D3DCOLORWRITEENABLE_BLUE = 4;
inline constexpr uint32_t D3DCOLORWRITEENABLE_ALPHA = 8;

enum D3DTEXTUREOP : uint32_t
{
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7,
    D3DTOP_ADDSIGNED = 8,
    D3DTOP_ADDSIGNED2X = 9,
    D3DTOP_SUBTRACT = 10,
    D3DTOP_ADDSMOOTH = 11,
    D3DTOP_BLENDDIFFUSEALPHA = 12,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14,
    D3DTOP_BLENDTEXTUREALPHAPM = 15,
    D3DTOP_BLENDCURRENTALPHA = 16,
    D3DTOP_PREMODULATE = 17,
    D3DTOP_MODULATEALPHA_ADDCOLOR = 18,
    D3DTOP_MODULATECOLOR_ADDALPHA = 19,
    D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20,
    D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21,
    D3DTOP_BUMPENVMAP = 22,
    D3DTOP_BUMPENVMAPLUMINANCE = 23,
    D3DTOP_DOTPRODUCT3 = 24,
    D3DTOP_MULTIPLYADD = 25,
    D3DTOP_LERP = 26,
};
// The low four bits choose the source, and COMPLEMENT and ALPHAREPLICATE are flags above them. An
// argument of 18 is TEXTURE | COMPLEMENT: masking gives 2, and the remaining 16 asks for one minus
// the value. Compare sources only after masking.
inline constexpr uint32_t D3DTA_SELECTMASK = 0xF;
inline constexpr uint32_t D3DTA_DIFFUSE = 0;
inline constexpr uint32_t D3DTA_CURRENT = 1;
inline constexpr uint32_t D3DTA_TEXTURE = 2;
inline constexpr uint32_t D3DTA_TFACTOR = 3;
inline constexpr uint32_t D3DTA_SPECULAR = 4;
inline constexpr uint32_t D3DTA_TEMP = 5;
inline constexpr uint32_t D3DTA_CONSTANT = 6;
inline constexpr uint32_t D3DTA_COMPLEMENT = 16;
inline constexpr uint32_t D3DTA_ALPHAREPLICATE = 32;
// Texture-coordinate generation of TEXCOORDINDEX (above the coordinate set's index).
inline constexpr uint32_t D3DTSS_TCI_PASSTHRU = 0;
// The upper half holds a number, not independent flags: 0x30000 equals 0x10000 | 0x20000. Compare
// the whole masked upper half instead of testing bits. 0x20001 means camera-space position with
// coordinate set 1.
inline constexpr uint32_t D3DTSS_TCI_CAMERASPACENORMAL = 0x10000;
inline constexpr uint32_t D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000;
inline constexpr uint32_t D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;
inline constexpr uint32_t D3DTSS_TCI_SPHEREMAP = 0x40000;

// For a coordinate of 1.25, WRAP samples at 0.25, MIRROR at 0.75 and CLAMP at the edge, 1.0.
// MIRRORONCE mirrors about zero and then clamps, so -0.25 samples at 0.25.
enum D3DTEXTUREADDRESS : uint32_t
{
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
    D3DTADDRESS_MIRRORONCE = 5,
};
enum D3DTEXTUREFILTERTYPE : uint32_t
{
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
    D3DTEXF_ANISOTROPIC = 3,
    D3DTEXF_PYRAMIDALQUAD = 6,
    D3DTEXF_GAUSSIANQUAD = 7,
    // The number effect data gives the word "CUSTOM" (sampled as linear).
    D3DTEXF_CUSTOM = 255,
};

// Texture-coordinate transform flags (the projected divide).
inline constexpr uint32_t D3DTTFF_DISABLE = 0;
inline constexpr uint32_t D3DTTFF_COUNT1 = 1;
inline constexpr uint32_t D3DTTFF_COUNT2 = 2;
inline constexpr uint32_t D3DTTFF_COUNT3 = 3;
inline constexpr uint32_t D3DTTFF_COUNT4 = 4;
// A flag added to a count, so it must be masked off before the count is read. 259 is PROJECTED |
// COUNT3, where the third coordinate divides the first two.
inline constexpr uint32_t D3DTTFF_PROJECTED = 256;

// The samplers of vertex programs (model 3.0), as SetTexture and SetSamplerState take them.
inline constexpr uint32_t D3DDMAPSAMPLER = 256;
// Vertex samplers run from 257 to 260, far above the pixel sampler numbers. Subtract 257 to get an
// index from 0 to 3 before using one in a small table.
inline constexpr uint32_t D3DVERTEXTEXTURESAMPLER0 = 257;
inline constexpr uint32_t D3DVERTEXTEXTURESAMPLER3 = 260;

// The order carries meaning: face >> 1 is the axis and face & 1 is set for the negative side. Face
// 3 gives axis 1 and sign 1, which is negative Y.
enum D3DCUBEMAP_FACES : uint32_t
{
    D3DCUBEMAP_FACE_POSITIVE_X = 0,
    D3DCUBEMAP_FACE_NEGATIVE_X = 1,
    D3DCUBEMAP_FACE_POSITIVE_Y = 2,
    D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
    D3DCUBEMAP_FACE_POSITIVE_Z = 4,
    D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

// Vertex declarations.
enum D3DDECLTYPE : uint8_t
{
    // For the FLOAT types the code is the component count minus one, so the size in bytes is 4 *
    // (code + 1). FLOAT3, code 2, takes 12 bytes.
    D3DDECLTYPE_FLOAT1 = 0,
    D3DDECLTYPE_FLOAT2 = 1,
    D3DDECLTYPE_FLOAT3 = 2,
    D3DDECLTYPE_FLOAT4 = 3,
    D3DDECLTYPE_D3DCOLOR = 4,
    // UBYTE4 reaches the shader as whole numbers from 0 to 255, as bone indices need, while
    // UBYTE4N is divided by 255 into the range 0 to 1.
    D3DDECLTYPE_UBYTE4 = 5,
    D3DDECLTYPE_SHORT2 = 6,
    D3DDECLTYPE_SHORT4 = 7,
    D3DDECLTYPE_UBYTE4N = 8,
    D3DDECLTYPE_UNUSED = 17,
};
enum D3DDECLMETHOD : uint8_t
{
    D3DDECLMETHOD_DEFAULT = 0
};
enum D3DDECLUSAGE : uint8_t
{
    D3DDECLUSAGE_POSITION = 0,
    D3DDECLUSAGE_BLENDWEIGHT = 1,
    D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_PSIZE = 4,
    D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_TANGENT = 6,
    D3DDECLUSAGE_BINORMAL = 7,
    // The position is already in screen space, so such vertices bypass the vertex transform. Code
    // 8 before it has no name here.
    D3DDECLUSAGE_POSITIONT = 9,
    D3DDECLUSAGE_COLOR = 10,
    D3DDECLUSAGE_FOG = 11,
    D3DDECLUSAGE_DEPTH = 12,
};

// Two 16-bit and four 8-bit fields pack into 8 bytes without padding. Lists carry no length: a
// reader walks on until it meets the D3DDECL_END entry, so a list without it would be read past
// its end.
struct D3DVERTEXELEMENT9
{
    uint16_t Stream;
    uint16_t Offset;
    uint8_t Type;
    uint8_t Method;
    uint8_t Usage;
    uint8_t UsageIndex;
};
// End marker of an element list.
inline constexpr D3DVERTEXELEMENT9 D3DDECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

enum D3DQUERYTYPE : uint32_t
{
    D3DQUERYTYPE_OCCLUSION = 9
};
inline constexpr uint32_t D3DISSUE_END = 0x1;
// BEGIN is the larger bit although it is issued first, so the order of the values says nothing
// about the order of the calls.
inline constexpr uint32_t D3DISSUE_BEGIN = 0x2;
inline constexpr uint32_t D3DGETDATA_FLUSH = 0x1;

enum D3DMULTISAMPLE_TYPE : uint32_t
{
    D3DMULTISAMPLE_NONE = 0
};
enum D3DSWAPEFFECT : uint32_t
{
    D3DSWAPEFFECT_DISCARD = 1
};
enum D3DDEVTYPE : uint32_t
{
    D3DDEVTYPE_HAL = 1
};
inline constexpr uint32_t D3DADAPTER_DEFAULT = 0;
inline constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr uint32_t D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;
inline constexpr uint32_t D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2;
inline constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
inline constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
inline constexpr uint32_t D3D_SDK_VERSION = 32;

// Shader version tokens.
constexpr uint32_t D3DPS_VERSION(uint32_t major, uint32_t minor)
{
    // The arguments are not masked, so minor must stay below 256 or it spills into major. Version
    // 3.0 gives 0xFFFF0300.
    return 0xFFFF0000u | (major << 8) | minor;
}
constexpr uint32_t D3DVS_VERSION(uint32_t major, uint32_t minor)
{
    // The upper half differs from that of pixel shaders, so tokens order by version only within
    // one kind: 0xFFFE0200 is below 0xFFFE0300, yet any vertex token built from in-range numbers
    // is below any pixel token.
    return 0xFFFE0000u | (major << 8) | minor;
}

struct D3DVIEWPORT9
{
    uint32_t X, Y, Width, Height;
    float MinZ, MaxZ;
};

// Indexed as row, then column. Direct3D multiplies row vectors from the left, so translation sits
// in m[3][0] to m[3][2]. Nothing here initialises the values, so a plain local matrix starts with
// indeterminate content.
struct D3DMATRIX
{
    float m[4][4];
};

// Floating-point channels in r, g, b, a order, unlike the packed ARGB of D3DCOLOR. Values outside
// 0 to 1 can be held, so packing needs a clamp first.
struct D3DCOLORVALUE
{
    float r, g, b, a;
};

struct D3DVECTOR
{
    float x, y, z;
};

struct D3DMATERIAL9
{
    D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
    float Power;
};

enum D3DLIGHTTYPE : uint32_t
{
    D3DLIGHT_POINT = 1,
    D3DLIGHT_SPOT = 2,
    D3DLIGHT_DIRECTIONAL = 3
};
struct D3DLIGHT9
{
    D3DLIGHTTYPE Type;
    D3DCOLORVALUE Diffuse, Specular, Ambient;
    D3DVECTOR Position, Direction;
    // Intensity falls by 1 / (Attenuation0 + Attenuation1 * d + Attenuation2 * d * d). With 1, 0
    // and 0.25 at distance 2 that is 0.5; all three at zero would divide by zero. Theta and Phi
    // are the inner and outer cone angles in radians.
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

struct D3DLOCKED_RECT
{
    // Bytes from one row to the next, which may exceed width times texel size. Step through rows
    // by Pitch and never by the width. For block formats a row means a row of 4x4 blocks.
    int32_t Pitch;
    void* pBits;
};

// A texel row starts at pBits + z * SlicePitch + y * RowPitch. With a RowPitch of 64 and a
// SlicePitch of 1024, slice 2, row 3 is at byte 2240.
struct D3DLOCKED_BOX
{
    int32_t RowPitch;
    int32_t SlicePitch;
    void* pBits;
};

struct D3DSURFACE_DESC
{
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    uint32_t Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    uint32_t MultiSampleQuality;
    uint32_t Width, Height;
};

// Lacks the multisample fields of D3DSURFACE_DESC, so Width lies at a different offset and the two
// must not be cast into each other.
struct D3DVOLUME_DESC
{
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    uint32_t Usage;
    D3DPOOL Pool;
    uint32_t Width, Height, Depth;
};

struct D3DDISPLAYMODE
{
    uint32_t Width, Height, RefreshRate;
    D3DFORMAT Format;
};

struct D3DPRESENT_PARAMETERS
{
    uint32_t BackBufferWidth;
    uint32_t BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    uint32_t BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    uint32_t MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    void* hDeviceWindow;
    int32_t Windowed;
    int32_t EnableAutoDepthStencil;
    // Matters only when EnableAutoDepthStencil is non-zero.
    D3DFORMAT AutoDepthStencilFormat;
    uint32_t Flags;
    uint32_t FullScreen_RefreshRateInHz;
    uint32_t PresentationInterval;
};

struct D3DADAPTER_IDENTIFIER9
{
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    // The two halves form one 64-bit version; widen the high part before shifting it by 32, since
    // shifting a 32-bit value that far is undefined.
    uint32_t DriverVersionLowPart;
    uint32_t DriverVersionHighPart;
    uint32_t VendorId, DeviceId, SubSysId, Revision;
    uint8_t DeviceIdentifier[16];
    uint32_t WHQLLevel;
};

// Maps an 8-bit channel level to a 16-bit output. The identity ramp is entry i = i * 257, which
// takes 255 exactly to 65535.
struct D3DGAMMARAMP
{
    uint16_t red[256], green[256], blue[256];
};

// Capability bits the engine tests.
inline constexpr uint32_t D3DPTFILTERCAPS_MINFPOINT = 0x100;
// Minify, mip and magnify bits each have their own byte, and the bit within it follows
// D3DTEXTUREFILTERTYPE: 1 << (filter - 1). LINEAR (2) gives 2, shifted by 8 for minify to 0x200.
inline constexpr uint32_t D3DPTFILTERCAPS_MINFLINEAR = 0x200;
inline constexpr uint32_t D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
inline constexpr uint32_t D3DPTFILTERCAPS_MIPFPOINT = 0x10000;
inline constexpr uint32_t D3DPTFILTERCAPS_MIPFLINEAR = 0x20000;
inline constexpr uint32_t D3DPTFILTERCAPS_MAGFPOINT = 0x1000000;
inline constexpr uint32_t D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
inline constexpr uint32_t D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x4000000;
// Same value as D3DPTFILTERCAPS_MAGFPOINT but a bit of RasterCaps, so testing it against
// TextureFilterCaps would compile and answer another question.
inline constexpr uint32_t D3DPRASTERCAPS_SCISSORTEST = 0x1000000;
inline constexpr uint32_t D3DPS20CAPS_ARBITRARYSWIZZLE = 0x1;
inline constexpr uint32_t D3DPS20CAPS_PREDICATION = 0x8;

struct D3DCAPS9
{
    D3DDEVTYPE DeviceType;
    uint32_t AdapterOrdinal;
    uint32_t RasterCaps;
    uint32_t TextureFilterCaps;
    uint32_t MaxTextureWidth, MaxTextureHeight;
    uint32_t MaxAnisotropy;
    uint32_t MaxSimultaneousTextures;
    uint32_t MaxUserClipPlanes;
    uint32_t MaxStreams;
    uint32_t MaxVertexShaderConst;
    // Holds a token in the form D3DVS_VERSION builds, not a plain number. Compare it with
    // D3DVS_VERSION(3, 0), and PixelShaderVersion with D3DPS_VERSION.
    uint32_t VertexShaderVersion;
    uint32_t PixelShaderVersion;
    uint32_t PS20Caps;
    uint32_t NumSimultaneousRTs;
};
