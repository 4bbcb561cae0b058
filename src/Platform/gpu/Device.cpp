// The software device: state, resource creation, the fixed-function vertex stage, clipping,
// clears, copies, present and the lost-device protocol.
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "Platform/gpu/DrawBackend.h"
#include "Platform/gpu/FrameCapture.h"
#include "Platform/gpu/FrameCaptureRecorder.h"
#include "Platform/gpu/Rasterizer.h"
#include "Platform/gpu/ShaderProgram.h"
#include "Platform/gpu/WideShader.h"
#include "Platform/window/Window.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace Vesk::Gpu
{

namespace
{
// These four pointers belong to no device. FillCaps and Draw read the shader machine, Show reads
// the present hook and LogLine the log hook, each at the moment it is called, so a new value takes
// effect from the next call on. Nothing here owns or deletes what they point to.
IShaderMachine* g_ShaderMachine = nullptr;
PresentHook g_PresentHook = nullptr;
void* g_PresentUser = nullptr;
LogHook g_LogHook = nullptr;
} // namespace

// Passing null takes the programmable stages away again: FillCaps then reports shader versions
// 0.0, and Draw skips draws that have a program bound, after one warning.
void SetShaderMachine(IShaderMachine* machine)
{
    g_ShaderMachine = machine;
}
IShaderMachine* GetShaderMachine()
{
    return g_ShaderMachine;
}

namespace
{
// The software shader machine: every decoded program runs; a pair runs when the pixel
// program's inputs can be fed (any vertex program of model 3.0 feeds a pixel program of
// 3.0 by semantics, earlier models by their fixed registers).
class SoftwareShaderMachine final : public IShaderMachine
{
public:
    // A null program stands for the fixed-function stage and passes. The pixel flag keeps a
    // program of one stage from running in the other. Draw turns a false result into
    // D3DERR_INVALIDCALL before it touches any vertex.
    bool Prepare(IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps) override
    {
        if (vs && (!vs->m_Decoded || vs->m_Decoded->pixel))
            return false;
        if (ps && (!ps->m_Decoded || !ps->m_Decoded->pixel))
            return false;
        return true;
    }
};
// The object has static storage, so the pointer that InstallShaderMachine hands out stays valid
// until the process ends, and installing it twice changes nothing.
SoftwareShaderMachine g_SoftwareMachine;
} // namespace

// Has to run before an application reads the caps: until then FillCaps reports no shader support,
// and a caller that reads the caps once would settle on the fixed-function path.
void InstallShaderMachine()
{
    SetShaderMachine(&g_SoftwareMachine);
}

void SetPresentHook(PresentHook hook, void* user)
{
    g_PresentHook = hook;
    g_PresentUser = user;
}

// Makes the surfaces' memory current. The queued drawing is finished first and the back-end's
// surfaces are read back after it. Draw relies on this before it falls back from the back-end to
// the rasteriser, and SetDrawBackend before it lets the old back-end go.
void FinishDeviceWork(IDirect3DDevice9* device)
{
    FinishDeferredDrawing(device);
    if (device && device->m_Backend)
        device->m_Backend->ReadBack();
}

void SetLogHook(LogHook hook)
{
    g_LogHook = hook;
}

// The message is cut to 1023 characters plus the terminator. A hook gets the text without a
// newline, which is added only on the way to stderr, and gets a pointer to a stack buffer, so it
// has to copy the text if it keeps it.
void LogLine(const char* format, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    if (g_LogHook)
        g_LogHook(buf);
    else
        std::fprintf(stderr, "%s\n", buf);
}

// Several limits here repeat checks made elsewhere and must change together with them: 8192 is
// kMaxDimension, 6 is the bound in SetClipPlane, 16 the bound in SetStreamSource, and 256 the
// number of vertex constants that ResetStates allocates. Fields that are not set stay zero, which
// tells the caller that the feature does not exist.
void FillCaps(D3DCAPS9* caps)
{
    *caps = {};
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->RasterCaps = D3DPRASTERCAPS_SCISSORTEST;
    caps->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                              D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT |
                              D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                              D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    caps->MaxTextureWidth = 8192;
    caps->MaxTextureHeight = 8192;
    caps->MaxAnisotropy = 16;
    caps->MaxSimultaneousTextures = 8;
    caps->MaxUserClipPlanes = 6;
    caps->MaxStreams = 16;
    caps->MaxVertexShaderConst = 256;
    // The programmable stages exist only once a shader machine is installed.
    bool shaders = g_ShaderMachine != nullptr;
    caps->VertexShaderVersion = shaders ? D3DVS_VERSION(3, 0) : D3DVS_VERSION(0, 0);
    caps->PixelShaderVersion = shaders ? D3DPS_VERSION(3, 0) : D3DPS_VERSION(0, 0);
    caps->PS20Caps = shaders ? (D3DPS20CAPS_ARBITRARYSWIZZLE | D3DPS20CAPS_PREDICATION) : 0;
    // SetRenderTarget and GetRenderTarget refuse an index other than 0, in line with this value.
    caps->NumSimultaneousRTs = 1;
}

namespace
{

// With a viewport 640 wide at X = 0, x = 4w lands at (1 + 4) * 320 = 1600 and x = -4w at (1 - 4) *
// 320 = -960. Triangles between those columns go to the rasteriser unclipped in x, which spares
// most edge triangles the work in ClipPolygon.
constexpr float kGuardBand = 4.0f; // x and y are clipped at this many times w

// Indexed m[row][column] for row vectors, as in Direct3D, so a translation sits in row 3.
struct Mat4
{
    float m[4][4];
};

Mat4 FromD3D(const D3DMATRIX& d)
{
    Mat4 r;
    std::memcpy(r.m, d.m, sizeof(r.m));
    return r;
}

// With row vectors the left matrix acts first: v * (a * b) equals (v * a) * b. That is why Draw
// multiplies world, then view, then projection.
Mat4 Mul(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// Row vector times matrix.
void Transform(const float v[4], const Mat4& m, float out[4])
{
    // out must not be the same array as v: out[0] is written while v[0] is still needed for the
    // other three columns.
    for (int j = 0; j < 4; ++j)
        out[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
}

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

inline uint32_t FloatBits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// A size of 0 marks a type that cannot be read. CreateVertexDeclaration refuses such elements, so
// the stream bounds check in Draw works with a real size.
uint32_t ElementSize(uint8_t type)
{
    return DeclTypeBytes(type);
}

// Reads one element into four floats; missing components are 0, 0, 0, 1.
void ReadElement(const uint8_t* p, uint8_t type, float out[4])
{
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    // memcpy is used because an element may start at any byte offset of its stream, and a direct
    // float load from an unaligned address is undefined in C++.
    auto f = [&](int i)
    {
        float v;
        std::memcpy(&v, p + 4 * i, 4);
        return v;
    };
    // The float types enter at their last component and fall through to the first. FLOAT3 starts
    // at out[2], continues with out[1] and out[0], and leaves out[3] at its default of 1.
    switch (type)
    {
    case D3DDECLTYPE_FLOAT4:
        out[3] = f(3);
        [[fallthrough]];
    case D3DDECLTYPE_FLOAT3:
        out[2] = f(2);
        [[fallthrough]];
    case D3DDECLTYPE_FLOAT2:
        out[1] = f(1);
        [[fallthrough]];
    case D3DDECLTYPE_FLOAT1:
        out[0] = f(0);
        break;
    case D3DDECLTYPE_D3DCOLOR:
        // Stored as B, G, R, A bytes; read as (R, G, B, A), each byte / 255.
        out[0] = g_Unorm8[p[2]];
        out[1] = g_Unorm8[p[1]];
        out[2] = g_Unorm8[p[0]];
        out[3] = g_Unorm8[p[3]];
        break;
    case D3DDECLTYPE_UBYTE4:
        for (int i = 0; i < 4; ++i)
            out[i] = float(p[i]);
        break;
    case D3DDECLTYPE_UBYTE4N:
        for (int i = 0; i < 4; ++i)
            out[i] = g_Unorm8[p[i]];
        break;
    // Shorts are converted but not normalised: a stored -5 becomes -5.0. SHORT2 fills two
    // components and leaves z at 0 and w at 1.
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT4:
        for (int i = 0; i < (type == D3DDECLTYPE_SHORT2 ? 2 : 4); ++i)
        {
            int16_t s;
            std::memcpy(&s, p + 2 * i, 2);
            out[i] = float(s);
        }
        break;
    default:
        break;
    }
}

// A vertex in clip space, before the divide.
struct ClipVertex
{
    // Position, plane distances and varyings are all kept undivided. They vary linearly along an
    // edge in this space, so Lerp can cut the edge at a plane with one weight for everything. Only
    // the first nv entries of v carry values.
    float c[4];
    float dist[6]; // user clip-plane distances
    float v[kMaxVaryings];
};

struct ClipSetup
{
    // Bit p stands for user plane p, 0 to 5. In the outside masks the same plane is bit 6 + p,
    // after the six fixed planes. nv bounds the varyings that are interpolated and copied.
    uint32_t userPlanes = 0; // enabled plane bits
    uint32_t nv = kMaxVaryings;
};

// Signed distance of a vertex to clip plane p (0..5 frustum and guard band, 6.. user planes).
inline float PlaneDistance(const ClipVertex& v, int p)
{
    // A value of zero or more means inside. The plane numbers are also the bit numbers in the
    // masks made by Outside and FinishBlock, so an order changed here has to change there too.
    switch (p)
    {
    case 0:
        return v.c[2]; // near: z >= 0
    case 1:
        return v.c[3] - v.c[2]; // far: z <= w
    case 2:
        return kGuardBand * v.c[3] + v.c[0];
    case 3:
        return kGuardBand * v.c[3] - v.c[0];
    case 4:
        return kGuardBand * v.c[3] + v.c[1];
    case 5:
        return kGuardBand * v.c[3] - v.c[1];
    default:
        return v.dist[p - 6];
    }
}

// Entries of v from nv on stay uninitialised, and ToScreen copies only nv of them. The user plane
// distances are interpolated as well, because ClipPolygon may test the new vertex against later
// planes.
ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t, uint32_t nv)
{
    ClipVertex r;
    for (int i = 0; i < 4; ++i)
        r.c[i] = a.c[i] + (b.c[i] - a.c[i]) * t;
    for (int i = 0; i < 6; ++i)
        r.dist[i] = a.dist[i] + (b.dist[i] - a.dist[i]) * t;
    for (uint32_t i = 0; i < nv; ++i)
        r.v[i] = a.v[i] + (b.v[i] - a.v[i]) * t;
    return r;
}

// The tests are written as !(d >= 0) so that a NaN distance counts as outside. Example: the vertex
// (0, 0, -1, 1) has near distance -1 and far distance 2, so only bit 0 is set and the mask is 1.
bool Outside(const ClipVertex& v, const ClipSetup& cs, uint32_t& mask)
{
    mask = 0;
    for (int p = 0; p < 6; ++p)
        if (!(PlaneDistance(v, p) >= 0.0f))
            mask |= 1u << p;
    for (int p = 0; p < 6; ++p)
        if ((cs.userPlanes & (1u << p)) && !(v.dist[p] >= 0.0f))
            mask |= 1u << (6 + p);
    return mask != 0;
}

// Clips a polygon against every plane whose bit is in `planes`.
void ClipPolygon(std::vector<ClipVertex>& poly, uint32_t planes, uint32_t nv)
{
    // Sutherland-Hodgman clipping: the polygon is cut by one plane at a time, and the result of
    // one plane is the input of the next. Its order of vertices is kept, so the winding survives.
    // The polygon may come out empty, which ends the loop early.
    std::vector<ClipVertex> out;
    for (int p = 0; p < 12 && !poly.empty(); ++p)
    {
        if (!(planes & (1u << p)))
            continue;
        out.clear();
        for (size_t i = 0; i < poly.size(); ++i)
        {
            const ClipVertex& a = poly[i];
            const ClipVertex& b = poly[(i + 1) % poly.size()];
            float da = PlaneDistance(a, p), db = PlaneDistance(b, p);
            bool ina = da >= 0.0f, inb = db >= 0.0f;
            if (ina)
                out.push_back(a);
            // The edge crosses the plane, so the two distances differ in sign and da - db is not
            // zero. With da = 1 and db = -3, t = 1/4 and the new vertex lies a quarter of the way
            // from a to b. A vertex exactly on the plane counts as inside: da = 0 and db = -2 give
            // t = 0, which adds a second copy of a.
            if (ina != inb)
            {
                float t = da / (da - db);
                out.push_back(Lerp(a, b, t, nv));
            }
        }
        // Swapping instead of copying lets both vectors keep their storage for the next plane.
        poly.swap(out);
    }
}

// Writes the screen form of a clip-space vertex (position, then nv varyings) to r.
void ToScreen(const ClipVertex& cv, const D3DVIEWPORT9& vp, uint32_t nv, float* r)
{
    // Clip x runs from -w to w over the viewport's width, and y is flipped because screen rows
    // grow downwards. For a viewport 640 wide at X = 0, x = 0 gives column 320 and x = -w gives
    // column 0. FinishBlock repeats these formulas lane by lane and must stay in step.
    const float* c = cv.c;
    float w = c[3];
    // A vertex with w = 0 gets invW = 0 instead of an infinity, which places it at the viewport's
    // centre with finite coordinates. The varyings are copied undivided next to invW.
    float invW = w != 0.0f ? 1.0f / w : 0.0f;
    r[RasterVertices::kX] = float(vp.X) + (1.0f + c[0] * invW) * float(vp.Width) * 0.5f;
    r[RasterVertices::kY] = float(vp.Y) + (1.0f - c[1] * invW) * float(vp.Height) * 0.5f;
    r[RasterVertices::kZ] = vp.MinZ + c[2] * invW * (vp.MaxZ - vp.MinZ);
    r[RasterVertices::kInvW] = invW;
    std::memcpy(r + RasterVertices::kVaryings, cv.v, sizeof(float) * nv);
}

// An element a vertex program's input register is read from, as blocks of vertices read it.
struct BlockFetch
{
    // Points into the vertex buffer's memory with the stream and element offsets already added, so
    // it holds for one draw only. reg is the input register of the vertex program that the element
    // feeds.
    const uint8_t* base = nullptr; // the element in vertex 0 of its stream
    size_t stride = 0;
    uint8_t type = 0;
    int reg = 0;
};

// One element of a vertex as four floats (missing components 0, 0, 0, 1), as ReadElement reads it.
template <uint8_t Type> inline void ElementOf(const uint8_t* p, float e[4])
{
    // Must give the same floats as ReadElement for every type. Clipping can transform a vertex
    // again through the one-vertex path after a block has already handled its neighbours, and a
    // difference between the two readers would open cracks along clipped edges.
    auto f = [&](int i)
    {
        float v;
        std::memcpy(&v, p + 4 * i, 4);
        return v;
    };
    auto s16 = [&](int i)
    {
        int16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return float(v);
    };
    if constexpr (Type == D3DDECLTYPE_D3DCOLOR)
    {
        e[0] = g_Unorm8[p[2]];
        e[1] = g_Unorm8[p[1]];
        e[2] = g_Unorm8[p[0]];
        e[3] = g_Unorm8[p[3]];
    }
    else if constexpr (Type == D3DDECLTYPE_UBYTE4)
        for (int i = 0; i < 4; ++i)
            e[i] = float(p[i]);
    else if constexpr (Type == D3DDECLTYPE_UBYTE4N)
        for (int i = 0; i < 4; ++i)
            e[i] = g_Unorm8[p[i]];
    else if constexpr (Type == D3DDECLTYPE_SHORT2 || Type == D3DDECLTYPE_SHORT4)
    {
        bool four = Type == D3DDECLTYPE_SHORT4;
        e[0] = s16(0);
        e[1] = s16(1);
        e[2] = four ? s16(2) : 0.0f;
        e[3] = four ? s16(3) : 1.0f;
    }
    else
    {
        // FLOAT1 to FLOAT4.
        constexpr int n = Type == D3DDECLTYPE_FLOAT1   ? 1
                          : Type == D3DDECLTYPE_FLOAT2 ? 2
                          : Type == D3DDECLTYPE_FLOAT3 ? 3
                                                       : 4;
        e[0] = f(0);
        e[1] = n > 1 ? f(1) : 0.0f;
        e[2] = n > 2 ? f(2) : 0.0f;
        e[3] = n > 3 ? f(3) : 1.0f;
    }
}

// Turns vertices stored one after another into one array per component: component k of vertex l
// goes to in[k][l]. Lanes from n on keep whatever they held. The index is widened to size_t before
// the multiplication, so large vertex numbers do not wrap in 32 bits.
template <uint8_t Type>
void FetchLanesOf(const BlockFetch& f, const uint32_t* vertex, int n, float (*in)[kBlockPixels])
{
    for (int l = 0; l < n; ++l)
    {
        float e[4];
        ElementOf<Type>(f.base + size_t(vertex[l]) * f.stride, e);
        in[0][l] = e[0];
        in[1][l] = e[1];
        in[2][l] = e[2];
        in[3][l] = e[3];
    }
}

// Reads the element of vertices vertex[0..n) into the lanes of an input register, in[component][lane].
void FetchLanes(const BlockFetch& f, const uint32_t* vertex, int n, float (*in)[kBlockPixels])
{
    // The type is resolved once per block here, and each instance of FetchLanesOf then runs its
    // loop with the type known at compile time.
    switch (f.type)
    {
    case D3DDECLTYPE_FLOAT1:
        return FetchLanesOf<D3DDECLTYPE_FLOAT1>(f, vertex, n, in);
    case D3DDECLTYPE_FLOAT2:
        return FetchLanesOf<D3DDECLTYPE_FLOAT2>(f, vertex, n, in);
    case D3DDECLTYPE_FLOAT3:
        return FetchLanesOf<D3DDECLTYPE_FLOAT3>(f, vertex, n, in);
    case D3DDECLTYPE_FLOAT4:
        return FetchLanesOf<D3DDECLTYPE_FLOAT4>(f, vertex, n, in);
    case D3DDECLTYPE_D3DCOLOR:
        return FetchLanesOf<D3DDECLTYPE_D3DCOLOR>(f, vertex, n, in);
    case D3DDECLTYPE_UBYTE4:
        return FetchLanesOf<D3DDECLTYPE_UBYTE4>(f, vertex, n, in);
    case D3DDECLTYPE_UBYTE4N:
        return FetchLanesOf<D3DDECLTYPE_UBYTE4N>(f, vertex, n, in);
    case D3DDECLTYPE_SHORT2:
        return FetchLanesOf<D3DDECLTYPE_SHORT2>(f, vertex, n, in);
    case D3DDECLTYPE_SHORT4:
        return FetchLanesOf<D3DDECLTYPE_SHORT4>(f, vertex, n, in);
    // An unlisted type gives (0, 0, 0, 1), the same as the default case of ReadElement.
    default:
        for (int k = 0; k < 4; ++k)
            std::fill(in[k], in[k] + n, k == 3 ? 1.0f : 0.0f);
        return;
    }
}

// How a draw's vertex blocks become clip bits and screen vertices: what vsFinish and ToScreen
// do for one vertex, done lane by lane over the block.
struct BlockFinish
{
    ClipSetup cs;
    const std::array<std::array<float, 4>, 6>* clipPlanes = nullptr;
    // The viewport as floats, prepared once per draw. zRange is MaxZ - MinZ, so the depth formula
    // matches the one in ToScreen.
    float vpX = 0, vpY = 0, vpWidth = 0, vpHeight = 0, minZ = 0, zRange = 0;
    // The varyings the pixels get: runs of four taken from output components (their lanes),
    // single ones, and runs of those that no output sets, which read 0.
    int quads = 0, singles = 0, zeroRuns = 0;
    uint8_t quadSlot[kMaxVaryings / 4];
    // quadSlot[q] is the first varying of run q, and quadSource[q][k] points to the lanes of the
    // varying k places after it. These pointers lead into one particular VertexBlock, so a plan is
    // valid only for the block it was made with.
    const float* quadSource[kMaxVaryings / 4][4];
    uint8_t singleSlot[kMaxVaryings];
    const float* singleSource[kMaxVaryings];
    uint8_t zeroFirst[kMaxVaryings], zeroCount[kMaxVaryings];
};

// Works out the sources of the varyings from the output registers' slots (a later register
// overrides an earlier one on a shared slot, as vsFinish writes them).
void PlanBlockVaryings(BlockFinish& fin, const std::array<int16_t, 12>& outSlot, const VertexBlock& block)
{
    // source[s] is the lane array that varying s comes from, or null when no output writes it. The
    // second half of the function sorts the varyings into runs of four, single ones and zero runs.
    const float* source[kMaxVaryings] = {};
    uint32_t nv = fin.cs.nv;
    for (int reg = 0; reg < 12; ++reg)
    {
        int slot = outSlot[size_t(reg)];
        if (slot < 0)
            continue;
        // The fog varying takes only the first component of its register. The other outputs fill
        // four varyings in a row.
        int parts = slot == kVaryingFog ? 1 : 4;
        for (int k = 0; k < parts; ++k)
            if (uint32_t(slot + k) < nv)
                source[slot + k] = block.out[reg][k];
    }
    fin.quads = fin.singles = fin.zeroRuns = 0;
    for (uint32_t s = 0; s < nv;)
    {
        // Example with nv = 6, where outputs set varyings 0 to 4 but not 5: varyings 0 to 3 become
        // one quad, 4 becomes a single and 5 a zero run of length 1. The test s + 4 <= nv keeps a
        // quad from writing past the varyings the draw carries.
        if (s + 4 <= nv && source[s] && source[s + 1] && source[s + 2] && source[s + 3])
        {
            fin.quadSlot[fin.quads] = uint8_t(s);
            for (int k = 0; k < 4; ++k)
                fin.quadSource[fin.quads][k] = source[s + uint32_t(k)];
            ++fin.quads;
            s += 4;
            continue;
        }
        if (source[s])
        {
            fin.singleSlot[fin.singles] = uint8_t(s);
            fin.singleSource[fin.singles++] = source[s];
        }
        else if (fin.zeroRuns > 0 && fin.zeroFirst[fin.zeroRuns - 1] + fin.zeroCount[fin.zeroRuns - 1] == s)
            ++fin.zeroCount[fin.zeroRuns - 1];
        else
        {
            fin.zeroFirst[fin.zeroRuns] = uint8_t(s);
            fin.zeroCount[fin.zeroRuns++] = 1;
        }
        ++s;
    }
}

// Four floats of each of rows[0..4) at lanes [l, l + 4), written lane by lane: lane l + j's four
// go to out[j] (those that are null are left out).
inline void WriteLaneQuads(const float* const* rows, int l, float* const* out)
{
#if defined(__SSE2__)
    // Four registers that each hold one component of four vertices are transposed into four
    // registers that each hold one vertex. Unaligned loads and stores are used, since the
    // destinations are arbitrary places inside screen vertices.
    __m128 r0 = _mm_loadu_ps(rows[0] + l), r1 = _mm_loadu_ps(rows[1] + l), r2 = _mm_loadu_ps(rows[2] + l),
           r3 = _mm_loadu_ps(rows[3] + l);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const __m128 lane[4] = {r0, r1, r2, r3};
    for (int j = 0; j < 4; ++j)
        if (out[j])
            _mm_storeu_ps(out[j], lane[j]);
#else
    for (int j = 0; j < 4; ++j)
        if (out[j])
            for (int k = 0; k < 4; ++k)
                out[j][k] = rows[k][l + j];
#endif
}

// Clip-space vertices kept for clipping: kept[at[i]] is vertex i's (at[i] == kNotKept: none yet).
struct KeptClipVertices
{
    // Positions are kept as indices rather than pointers because the vector grows while vertices
    // are added, and growth would leave pointers dangling.
    static constexpr uint32_t kNotKept = ~0u;
    std::vector<ClipVertex>* kept = nullptr;
    uint32_t* at = nullptr;
};

// The clip-space vertex of lane l, as vsFinish makes it from the vertex program's outputs.
ClipVertex ClipVertexOfLane(const BlockFinish& fin, const VertexBlock& block, int l)
{
    // The vertex starts zeroed, so varyings in the plan's zero runs need no further step, and the
    // plane distances stay 0 when no user plane is on.
    ClipVertex cv{};
    for (int k = 0; k < 4; ++k)
        cv.c[k] = block.pos[k][l];
    if (fin.cs.userPlanes)
        for (int k = 0; k < 6; ++k)
        {
            const auto& pl = (*fin.clipPlanes)[size_t(k)];
            cv.dist[k] = pl[0] * cv.c[0] + pl[1] * cv.c[1] + pl[2] * cv.c[2] + pl[3] * cv.c[3];
        }
    for (int q = 0; q < fin.quads; ++q)
        for (int k = 0; k < 4; ++k)
            cv.v[fin.quadSlot[q] + k] = fin.quadSource[q][k][l];
    for (int c = 0; c < fin.singles; ++c)
        cv.v[fin.singleSlot[c]] = fin.singleSource[c][l];
    return cv;
}

// The clip bits of the block's first n vertices go to outside[at[l]], and those inside every
// plane get their screen form at screen.At(at[l]); with `keep`, those outside some plane are
// kept in clip space.
void FinishBlock(const BlockFinish& fin, const VertexBlock& block, int n, const uint32_t* at,
                 uint32_t* outside, RasterVertices& screen, const KeptClipVertices* keep)
{
    // The mask and position loops run over every lane, also those past n, so that they have a
    // fixed length. What they compute for unused lanes is never stored, because only lanes below n
    // get a destination further down.
    alignas(64) uint32_t mask[kBlockPixels];
    alignas(64) float sx[kBlockPixels], sy[kBlockPixels], sz[kBlockPixels], sw[kBlockPixels];
    const float* c0 = block.pos[0];
    const float* c1 = block.pos[1];
    const float* c2 = block.pos[2];
    const float* c3 = block.pos[3];
    for (int l = 0; l < kBlockPixels; ++l)
    {
        uint32_t m = 0;
        // Bits 0 to 5 follow the numbering of PlaneDistance, and the negated comparisons count NaN
        // as outside, as Outside does. The two must agree, since the drawing code treats masks
        // from both paths alike.
        m |= uint32_t(!(c2[l] >= 0.0f));
        m |= uint32_t(!(c3[l] - c2[l] >= 0.0f)) << 1;
        m |= uint32_t(!(kGuardBand * c3[l] + c0[l] >= 0.0f)) << 2;
        m |= uint32_t(!(kGuardBand * c3[l] - c0[l] >= 0.0f)) << 3;
        m |= uint32_t(!(kGuardBand * c3[l] + c1[l] >= 0.0f)) << 4;
        m |= uint32_t(!(kGuardBand * c3[l] - c1[l] >= 0.0f)) << 5;
        mask[l] = m;
    }
    // User clip planes of a vertex program are in clip space.
    for (int p = 0; p < 6; ++p)
    {
        if (!(fin.cs.userPlanes & (1u << p)))
            continue;
        const auto& pl = (*fin.clipPlanes)[size_t(p)];
        for (int l = 0; l < kBlockPixels; ++l)
        {
            float d = pl[0] * c0[l] + pl[1] * c1[l] + pl[2] * c2[l] + pl[3] * c3[l];
            mask[l] |= uint32_t(!(d >= 0.0f)) << (6 + p);
        }
    }
    // Screen positions are computed for clipped lanes too, which keeps the loop free of branches
    // on the mask. Those results are dropped, and ToScreen makes the real ones once clipping is
    // done.
    for (int l = 0; l < kBlockPixels; ++l)
    {
        float w = c3[l];
        float invW = w != 0.0f ? 1.0f / w : 0.0f;
        sx[l] = fin.vpX + (1.0f + c0[l] * invW) * fin.vpWidth * 0.5f;
        sy[l] = fin.vpY + (1.0f - c1[l] * invW) * fin.vpHeight * 0.5f;
        sz[l] = fin.minZ + c2[l] * invW * fin.zRange;
        sw[l] = invW;
    }
    // Each inside lane's screen vertex (null: none).
    float* dst[kBlockPixels] = {};
    // at[l] is the vertex's index within the draw's range. The indices in one block differ from
    // each other, and threads work on separate parts of the range, so their writes to outside and
    // screen do not meet.
    for (int l = 0; l < n; ++l)
    {
        outside[at[l]] = mask[l];
        if (!mask[l])
            dst[l] = screen.At(at[l]);
        else if (keep)
        {
            // The index is stored before the push, while size() is still the position the new
            // vertex will take. A push is not synchronised, so callers pass keep only when the
            // whole range is transformed on one thread.
            keep->at[at[l]] = uint32_t(keep->kept->size());
            keep->kept->push_back(ClipVertexOfLane(fin, block, l));
        }
    }
    // WriteLaneQuads stores x, y, z and 1/w as the first four floats of a vertex. If the layout of
    // RasterVertices changed, this would stop the build instead of mixing up the coordinates.
    static_assert(RasterVertices::kX == 0 && RasterVertices::kY == 1 && RasterVertices::kZ == 2 &&
                  RasterVertices::kInvW == 3);
    const float* position[4] = {sx, sy, sz, sw};
    // Lanes are written in groups of four. With n = 6 the second group covers lanes 4 to 7, where
    // 6 and 7 have null destinations and are skipped. A group whose four lanes are all clipped is
    // passed over entirely.
    for (int l = 0; l < n; l += 4)
    {
        float* const* d = dst + l;
        if (!(d[0] || d[1] || d[2] || d[3]))
            continue;
        float* out[4];
        WriteLaneQuads(position, l, d);
        for (int q = 0; q < fin.quads; ++q)
        {
            int slot = RasterVertices::kVaryings + fin.quadSlot[q];
            for (int j = 0; j < 4; ++j)
                out[j] = d[j] ? d[j] + slot : nullptr;
            WriteLaneQuads(fin.quadSource[q], l, out);
        }
        for (int j = 0; j < 4; ++j)
        {
            float* v = d[j];
            if (!v)
                continue;
            // Varyings that no output sets are written as 0 here, which matches the one-vertex
            // path, where transform clears them before the program runs.
            v += RasterVertices::kVaryings;
            for (int z = 0; z < fin.zeroRuns; ++z)
                std::fill_n(v + fin.zeroFirst[z], fin.zeroCount[z], 0.0f);
            for (int c = 0; c < fin.singles; ++c)
                v[fin.singleSlot[c]] = fin.singleSource[c][l + j];
        }
    }
}

} // namespace

// What a draw works out that the next may use again: its buffers, kept at their size, and the
// vertex program's constants and plan, kept while neither the program nor its constants change.
struct DrawScratch
{
    // order holds the source vertex of each primitive corner. outside holds clip masks indexed
    // from the lowest vertex of the draw, and tris and lines hold indices into the draw's screen
    // vertices. There is one scratch per device, so two draws of a device cannot use it at the
    // same time.
    std::vector<uint32_t> indices, order, outside, tris, lines;
    std::vector<uint8_t> used;
    std::vector<ClipVertex> poly;
    // Clip-space vertices of the draw that clipping reads, and where each vertex's is.
    std::vector<ClipVertex> kept;
    std::vector<uint32_t> keptAt;
    ShaderEnv vsEnv;
    WidePlan vsPlan;
    // Held as a shared pointer so that the program stays alive while it is remembered. With a bare
    // pointer, a new program allocated at the address of a deleted one would compare as unchanged
    // and run with the old plan.
    std::shared_ptr<const ShaderProgram> vsProgram; // the program vsEnv and vsPlan were made for
    uint64_t vsGeneration = 0;                      // and the constants' generation they hold
    // The varying slot of each vertex program output, worked out for this pair of programs.
    std::shared_ptr<const ShaderProgram> slotsVs, slotsPs;
    // Holds the first varying that each output register fills. A negative slot means the output is
    // not passed to the pixels.
    std::array<int16_t, 12> vsOutSlot{};
};

} // namespace Vesk::Gpu

using namespace Vesk::Gpu;

// ---------------------------------------------------------------------------------------
// Construction and the lost-device protocol

IDirect3DDevice9::IDirect3DDevice9(const D3DPRESENT_PARAMETERS& params, uint32_t behaviour)
    : m_Params(params), m_Behaviour(behaviour), m_Raster(std::make_unique<Rasterizer>()),
      m_Scratch(std::make_unique<DrawScratch>())
{
    // Multiplying by 257 spreads an 8-bit level over 16 bits: 0 stays 0, 1 becomes 257 and 255
    // becomes 65535. The high byte of entry i is then i again, which is what Show tests to
    // recognise a ramp that changes nothing.
    for (uint32_t i = 0; i < 256; ++i)
        m_Gamma.red[i] = m_Gamma.green[i] = m_Gamma.blue[i] = uint16_t(i * 257);
    // The surfaces come first because creating them fills in a default size in m_Params, and
    // ResetStates takes the viewport and scissor from that size.
    CreateImplicitSurfaces();
    ResetStates();
}

IDirect3DDevice9::~IDirect3DDevice9()
{
    // Queued drawing still reads the bound resources and the implicit surfaces, so it has to end
    // before any of them is released below.
    m_Raster->Finish();
    Vesk::Gpu::CancelFrameCapture(this);
    ReleaseBindings();
    ReleaseImplicitSurfaces();
    if (m_Recording)
    {
        IDirect3DStateBlock9* rec = m_Recording;
        m_Recording = nullptr;
        delete rec; // its reference to the device is the one being destroyed
    }
}

// A zero size becomes 640 by 480 and an unknown format becomes X8R8G8B8. The choices are written
// back to m_Params, from where Reset reports them to the caller. Each surface ends up with two
// references of the device, one for owning it and one for having it bound, and Reset counts on
// exactly that.
bool IDirect3DDevice9::CreateImplicitSurfaces()
{
    uint32_t w = m_Params.BackBufferWidth ? m_Params.BackBufferWidth : 640;
    uint32_t h = m_Params.BackBufferHeight ? m_Params.BackBufferHeight : 480;
    m_Params.BackBufferWidth = w;
    m_Params.BackBufferHeight = h;
    D3DFORMAT fmt = m_Params.BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : m_Params.BackBufferFormat;
    m_Params.BackBufferFormat = fmt;
    m_BackBuffer =
        new IDirect3DSurface9(this, w, h, fmt, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, nullptr, false);
    m_RenderTarget = m_BackBuffer;
    m_RenderTarget->AddRef();
    if (m_Params.EnableAutoDepthStencil)
    {
        m_AutoDepth = new IDirect3DSurface9(this, w, h, m_Params.AutoDepthStencilFormat, D3DPOOL_DEFAULT,
                                            D3DUSAGE_DEPTHSTENCIL, nullptr, false);
        m_DepthStencil = m_AutoDepth;
        m_DepthStencil->AddRef();
    }
    return true;
}

// Each slot is set to null after its release, so the function can run again without releasing
// twice. For the back buffer and the automatic depth surface this drops only the binding's
// reference. ReleaseImplicitSurfaces drops the owning one.
void IDirect3DDevice9::ReleaseBindings()
{
    for (auto& t : m_Textures)
        if (t)
        {
            t->Release();
            t = nullptr;
        }
    for (auto& s : m_Streams)
        if (s.buffer)
        {
            s.buffer->Release();
            s = {};
        }
    if (m_Indices)
        m_Indices->Release();
    m_Indices = nullptr;
    if (m_Declaration)
        m_Declaration->Release();
    m_Declaration = nullptr;
    if (m_VertexShader)
        m_VertexShader->Release();
    m_VertexShader = nullptr;
    if (m_PixelShader)
        m_PixelShader->Release();
    m_PixelShader = nullptr;
    if (m_RenderTarget)
        m_RenderTarget->Release();
    m_RenderTarget = nullptr;
    if (m_DepthStencil)
        m_DepthStencil->Release();
    m_DepthStencil = nullptr;
}

void IDirect3DDevice9::ReleaseImplicitSurfaces()
{
    if (m_BackBuffer)
        m_BackBuffer->Release();
    m_BackBuffer = nullptr;
    if (m_AutoDepth)
        m_AutoDepth->Release();
    m_AutoDepth = nullptr;
}

void IDirect3DDevice9::ResetStates()
{
    DeviceStates& s = m_States;
    s.render.fill(0);
    auto& rs = s.render;
    // Depth testing starts enabled only when the device has an automatic depth surface.
    rs[D3DRS_ZENABLE] = m_Params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = 2; // Gouraud
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_LASTPIXEL] = 1;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    // Render states are 32-bit integers, so float states are stored as their bit patterns: 1.0f is
    // stored as 0x3F800000. Draw turns them back with bit_cast.
    rs[D3DRS_FOGEND] = FloatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = 1;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_COLORVERTEX] = 1;
    rs[D3DRS_LOCALVIEWER] = 1;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    for (uint32_t st = 0; st < 8; ++st)
    {
        auto& ts = s.stage[st];
        ts.fill(0);
        // Only stage 0 starts enabled. Draw walks the stages up to the first whose colour
        // operation is D3DTOP_DISABLE, so in the default state one stage takes part.
        ts[D3DTSS_COLOROP] = st == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAOP] = st == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        ts[D3DTSS_COLORARG0] = ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        // Each stage reads the texture coordinate set of its own number until told otherwise.
        ts[D3DTSS_TEXCOORDINDEX] = st;
    }
    for (auto& smp : s.sampler)
    {
        smp.fill(0);
        smp[D3DSAMP_ADDRESSU] = smp[D3DSAMP_ADDRESSV] = smp[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        smp[D3DSAMP_MAGFILTER] = smp[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        smp[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        smp[D3DSAMP_MAXANISOTROPY] = 1;
    }
    s.world = s.view = s.projection = Identity();
    for (auto& t : s.textureTransform)
        t = Identity();
    s.material = {};
    s.clipPlanes = {};
    // Uses the back buffer's size, which CreateImplicitSurfaces has already made non-zero.
    s.viewport = {0, 0, m_Params.BackBufferWidth, m_Params.BackBufferHeight, 0.0f, 1.0f};
    s.scissor = {0, 0, int32_t(m_Params.BackBufferWidth), int32_t(m_Params.BackBufferHeight)};
    // The lengths of these vectors are the bounds that the float constant setters check, so they
    // fix the register counts: 256 for vertex programs and 224 for pixel programs.
    s.vsConstants.assign(256, {0, 0, 0, 0});
    // Draw keeps a prepared copy of the vertex constants. The new number makes it build that copy
    // again instead of running with values from before the reset.
    ++m_VsConstantsGeneration;
    s.psConstants.assign(224, {0, 0, 0, 0});
}

// m_LostState is 0 while the device works, 1 while it is lost and cannot be reset, and 2 when a
// reset may bring it back. A loss forced here sets neither the window nor the back-end flag, so
// restoring the window or calling TestCooperativeLevel does not lift it.
void IDirect3DDevice9::ForceDeviceLost()
{
    m_LostState = 1;
}

void IDirect3DDevice9::ForceDeviceNotReset()
{
    m_LostState = 2;
}

// The old rasteriser finishes its work before it is destroyed, and the chosen draw path is carried
// over, since a new rasteriser knows nothing of it.
void IDirect3DDevice9::SetRasterThreads(unsigned threads)
{
    m_Raster->Finish();
    DrawPath path = m_Raster->Path();
    m_Raster = std::make_unique<Rasterizer>(threads);
    m_Raster->SetPath(path);
}

// The order matters: the old back-end first brings its surfaces and the shown frame into memory,
// and only then is it replaced. A null back-end hands drawing to the rasteriser.
void IDirect3DDevice9::SetDrawBackend(std::unique_ptr<IDrawBackend> backend)
{
    FinishDeviceWork(this);
    PresentedFrame(); // the frame the old back-end showed stays the device's
    m_Backend = std::move(backend);
}

// Show may leave the kept frame pending in two ways, either queued behind the rasteriser's draws
// or held by the back-end that showed it. The first caller settles this here, and later calls
// return the vector at once. The flags are changed in a const method because the visible frame is
// the same before and after.
const std::vector<uint32_t>& IDirect3DDevice9::PresentedFrame() const
{
    if (m_PresentQueued)
    {
        m_PresentQueued = false;
        m_Raster->Finish();
    }
    if (m_ShownByBackend)
    {
        // If the back-end can no longer give the frame, the vector is filled with opaque black at
        // the presented size, so callers can still index it by m_PresentedWidth and
        // m_PresentedHeight.
        m_ShownByBackend = false;
        if (!m_Backend->ReadShown(&m_Presented))
            m_Presented.assign(size_t(m_PresentedWidth) * m_PresentedHeight, 0xFF000000u);
    }
    return m_Presented;
}

void IDirect3DDevice9::SetDrawPath(DrawPath path)
{
    m_Raster->SetPath(path);
}

// Waits for the queued draws first, so the count covers everything submitted before the call.
uint64_t IDirect3DDevice9::ShadedPixels()
{
    m_Raster->Finish();
    return m_Raster->ShadedPixels();
}

uint64_t IDirect3DDevice9::FramesThatWaited()
{
    m_Raster->Finish();
    return m_Raster->FramesThatWaited();
}

void IDirect3DDevice9::FollowWindow() const
{
    Vesk::window::WindowState st =
        Vesk::window::GetWindowState(static_cast<Vesk::window::HWND>(m_Params.hDeviceWindow));
    // A window the system does not know leaves the device's state as it was.
    if (!st.known)
        return;
    if (st.minimized)
    {
        // Only a working device becomes lost by minimising. One that already waits for a reset
        // stays in state 2. The flag remembers that the window caused the loss, so that restoring
        // the window lifts this loss and not one from another source.
        if (m_LostState == 0)
        {
            m_LostState = 1;
            m_LostByWindow = true;
        }
        return;
    }
    if (m_LostByWindow && m_LostState == 1)
        m_LostState = 2; // restored: the device can be reset now
    // A negative width means that no size has been seen yet. The first known size is only noted
    // and asks for no reset.
    if (m_WindowW < 0)
    {
        m_WindowW = st.width;
        m_WindowH = st.height;
    }
    else if (st.width != m_WindowW || st.height != m_WindowH)
    {
        // A resized window asks for a reset, which takes the new size.
        m_WindowW = st.width;
        m_WindowH = st.height;
        if (m_LostState == 0)
        {
            m_LostState = 2;
            m_LostByWindow = true;
        }
    }
}

// Asks the back-end only while the device works, so a loss already noted keeps its cause and its
// state.
void IDirect3DDevice9::FollowBackend() const
{
    if (m_Backend && m_LostState == 0 && m_Backend->Lost())
    {
        m_LostState = 1;
        m_LostByBackend = true;
    }
}

// After the back-end loses its context, the first call returns D3DERR_DEVICELOST and moves the
// state to 2. The next call returns D3DERR_DEVICENOTRESET, and from then on Reset is accepted. A
// loss by minimising stays at D3DERR_DEVICELOST until the window is restored.
HRESULT IDirect3DDevice9::TestCooperativeLevel() const
{
    FollowWindow();
    FollowBackend();
    if (m_LostState == 1)
    {
        // What the back-end lost is made again at the reset, which can be done from now on.
        if (m_LostByBackend)
            m_LostState = 2;
        return D3DERR_DEVICELOST;
    }
    if (m_LostState == 2)
        return D3DERR_DEVICENOTRESET;
    return D3D_OK;
}

// Rebuilds the device in a fixed order: refuse while lost, end a capture, finish queued work,
// check that nothing is still held, release, create again, and set default states. The lost state
// is cleared at the very end. A null pointer or a lost device is refused before anything changes.
HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* params)
{
    VESK_GPU_CALL(Reset);
    if (!params)
        return D3DERR_INVALIDCALL;
    if (m_LostState == 1)
        return D3DERR_DEVICELOST;
    if (m_Capture)
    {
        // The capture holds its resources: a reset ends it.
        m_CaptureError = "frame capture cancelled: the device was reset";
        Vesk::Gpu::CancelFrameCapture(this);
    }
    m_Raster->Finish();
    // Every default-pool resource must be gone, and nothing outside may still hold the back
    // buffer or the automatic depth surface.
    // The device holds one reference to each, and one more while it is bound.
    uint32_t backRefs = 1 + (m_RenderTarget == m_BackBuffer ? 1 : 0);
    // When the back buffer is bound as render target, backRefs is 2. A third reference, for
    // instance one from GetBackBuffer that was not released, blocks the reset. The depth surface
    // is counted in the same way.
    uint32_t depthRefs = 1 + (m_DepthStencil == m_AutoDepth ? 1 : 0);
    bool blocked = m_DefaultPoolResources.load() != 0 ||
                   (m_BackBuffer && m_BackBuffer->ExternalRefs() > backRefs) ||
                   (m_AutoDepth && m_AutoDepth->ExternalRefs() > depthRefs);
    if (blocked || !GetFormatInfo(params->BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8
                                                                             : params->BackBufferFormat))
    {
        // A refused reset leaves the device in the not-reset state, even if it was working before.
        // Draws and clears then do nothing until a reset succeeds.
        m_LostState = 2;
        return D3DERR_INVALIDCALL;
    }
    // The bindings go first because they hold the second reference to the implicit surfaces. The
    // next call drops the last one that the device has.
    ReleaseBindings();
    ReleaseImplicitSurfaces();
    m_Params = *params;
    // Fills defaults into m_Params for a zero size or an unknown format, and the caller's
    // structure then receives the values really used.
    CreateImplicitSurfaces();
    *params = m_Params;
    ResetStates();
    // Queries left open across a reset stop counting, because Draw only credits the queries in
    // this list.
    m_ActiveQueries.clear();
    // A back-end that lost its context starts again on a new one, or the rasteriser draws on.
    if (m_Backend && m_Backend->Lost() && !m_Backend->Restart())
        m_Backend.reset();
    m_LostState = 0;
    m_LostByWindow = false;
    m_LostByBackend = false;
    return D3D_OK;
}

// Scenes do not nest: a second begin without an end is refused. m_FrameBegun is also set by
// clears, copies and draws, and Present clears it, so it tells whether the current frame has had
// any work.
HRESULT IDirect3DDevice9::BeginScene()
{
    VESK_GPU_CALL(BeginScene);
    if (m_InScene)
        return D3DERR_INVALIDCALL;
    m_FrameBegun = true;
    if (m_Capture)
        m_Capture->Call(CaptureOp::BeginScene, {});
    m_InScene = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene()
{
    VESK_GPU_CALL(EndScene);
    if (!m_InScene)
        return D3DERR_INVALIDCALL;
    if (m_Capture)
        m_Capture->Call(CaptureOp::EndScene, {});
    m_InScene = false;
    return D3D_OK;
}

// The source and destination rectangles and the dirty region are ignored, so the whole back buffer
// is shown each time. A non-null window replaces the device's own for this call. A running capture
// is told before and after, and gets the result of showing the frame.
HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, void* window, const void*)
{
    VESK_GPU_CALL(Present);
    m_FrameBegun = false;
    if (!m_Capture)
        return Show(window);
    m_Capture->BeforePresent();
    const HRESULT hr = Show(window);
    Vesk::Gpu::FrameRecorder::AfterPresent(this, hr);
    return hr;
}

namespace
{

// Pixels left to right of an 8-bit back buffer's row into the kept frame's row, made opaque (the
// kept frame is what the screen shows, which has no alpha).
void CopyOpaqueRow(const uint8_t* row, uint32_t* out, uint32_t left, uint32_t right)
{
    // Works only for 32-bit formats with the kept frame's channel order. left and right are pixel
    // columns, which lets tiles of one row be copied separately.
    std::memcpy(out + left, row + size_t(left) * 4, size_t(right - left) * 4);
    for (uint32_t x = left; x < right; ++x)
        out[x] |= 0xFF000000u;
}

} // namespace

// A frame takes one of three ways out. If nothing displays it, the copy to memory is queued behind
// its draws. If a back-end can show it in the window, it does so directly. Otherwise the back
// buffer is read into m_Presented, sent through the gamma ramp if needed, and given to the window
// and the hook.
HRESULT IDirect3DDevice9::Show(void* window)
{
    FollowWindow();
    FollowBackend();
    // Returns before the kept frame is touched, so PresentedFrame goes on giving the last frame
    // that was shown.
    if (m_LostState != 0)
        return D3DERR_DEVICELOST;
    uint32_t w = m_BackBuffer->Width(), h = m_BackBuffer->Height();
    auto target = static_cast<Vesk::window::HWND>(window ? window : m_Params.hDeviceWindow);
    // The gamma ramp applies on the way to the screen, not to the kept frame. A ramp that maps
    // every level to itself (the default one) leaves the frame as it is.
    bool identity = true;
    // Ramp entries have 16 bits, and only the high byte reaches an 8-bit screen. The default entry
    // for level 200 is 51400, and 51400 >> 8 is 200, so the default ramp counts as identity.
    for (uint32_t i = 0; i < 256 && identity; ++i)
        identity = (m_Gamma.red[i] >> 8) == i && (m_Gamma.green[i] >> 8) == i && (m_Gamma.blue[i] >> 8) == i;
    D3DFORMAT fmt = m_BackBuffer->Format();
    const bool plain = fmt == D3DFMT_A8R8G8B8 || fmt == D3DFMT_X8R8G8B8;
    if (!target && !g_PresentHook && !m_Backend && identity && plain && m_Raster->ThreadCount() > 1)
    {
        // Shown nowhere: the frame is kept in memory behind its draws, each tile copied as it is
        // drawn, while the calling thread goes on to the next frame (PresentedFrame waits for it).
        if (m_Presented.size() != size_t(w) * h)
        {
            m_Raster->Finish(); // the frames in flight may still keep theirs
            m_Presented.resize(size_t(w) * h);
        }
        // The copy runs after Show has returned, so the lambda captures the pointers and sizes by
        // value. It writes straight into the vector's storage, which is why a change of size above
        // waits for the frames in flight before it resizes.
        uint32_t* presented = m_Presented.data();
        // The waiting accessor would stop this thread until the draws were done, which is the wait
        // this path avoids.
        const uint8_t* bits = m_BackBuffer->BitsNoWait();
        const int32_t pitch = m_BackBuffer->Pitch();
        m_Raster->SubmitRead(m_BackBuffer, {0, 0, int32_t(w), int32_t(h)},
                             [=](const RECT& a)
                             {
                                 for (int32_t y = a.top; y < a.bottom; ++y)
                                     CopyOpaqueRow(bits + ptrdiff_t(y) * pitch, presented + size_t(y) * w,
                                                   uint32_t(a.left), uint32_t(a.right));
                             });
        m_Raster->HandOver();
        m_PresentQueued = true;
        m_PresentedWidth = w;
        m_PresentedHeight = h;
        m_ShownByBackend = false;
        return D3D_OK;
    }
    m_Raster->Finish();
    const int interval = m_Params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
    // A back-end that draws in the window shows the frame there itself; the frame comes into
    // memory only when something wants its pixels (a present hook, a ramp to apply, a screenshot
    // or a capture later, through PresentedFrame).
    m_ShownByBackend = false;
    // A null pixel pointer asks the back-end to show its own copy of the surface. If it declines,
    // the code falls through to the path over memory and offers the pixels there.
    if (target && m_Backend && !g_PresentHook && identity && m_Backend->Present(m_BackBuffer, nullptr, interval))
    {
        m_PresentedWidth = w;
        m_PresentedHeight = h;
        m_ShownByBackend = true;
        FollowBackend(); // the back-end looks at its context as it shows the frame
        return m_LostState != 0 ? D3DERR_DEVICELOST : D3D_OK;
    }
    // Read only: a draw back-end keeps its copy of the back buffer, brought back alone (its other
    // surfaces come back when something reads them). Reading it back may find that the back-end
    // lost it: the window keeps the last frame shown.
    if (m_Backend)
        m_Backend->ReadBack(m_BackBuffer);
    const uint8_t* bits = static_cast<const IDirect3DSurface9*>(m_BackBuffer)->Bits();
    // Checked again because the read-back just above can be what discovers the loss. The return
    // comes before m_Presented is resized or written.
    FollowBackend();
    if (m_LostState != 0)
        return D3DERR_DEVICELOST;
    m_Presented.resize(size_t(w) * h);
    int32_t pitch = m_BackBuffer->Pitch();
    if (plain)
    {
        // 8-bit channels decode and encode back to themselves: the rows are copied as they are,
        // bands of them on every drawing thread.
        constexpr uint32_t kBand = 32;
        uint32_t* presented = m_Presented.data();
        // The band count is rounded up. For 70 rows it is (70 + 31) / 32 = 3, with rows 0 to 31,
        // 32 to 63 and 64 to 69. The y < h test ends the last band early.
        m_Raster->ParallelFor((h + kBand - 1) / kBand,
                              [&](uint32_t band)
                              {
                                  for (uint32_t y = band * kBand; y < h && y < (band + 1) * kBand; ++y)
                                      CopyOpaqueRow(bits + ptrdiff_t(y) * pitch, presented + size_t(y) * w, 0, w);
                              });
    }
    else
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                m_Presented[size_t(y) * w + x] = ColorToARGB(ReadTexel(fmt, bits, pitch, x, y)) | 0xFF000000u;
    // Stored with the pixels because the back buffer may have another size by the time the kept
    // frame is read.
    m_PresentedWidth = w;
    m_PresentedHeight = h;
    if (g_PresentHook || target)
    {
        // With the identity ramp the frame is shown without a copy.
        std::vector<uint32_t> mapped;
        // The hook and the window see the ramp's result, while m_Presented keeps the frame as it
        // was before the ramp.
        const uint32_t* shown = m_Presented.data();
        if (!identity)
        {
            mapped.resize(m_Presented.size());
            constexpr uint32_t kBand = 32;
            m_Raster->ParallelFor((h + kBand - 1) / kBand,
                                  [&](uint32_t band)
                                  {
                                      const size_t first = size_t(band) * kBand * w;
                                      const size_t last = std::min(m_Presented.size(), first + size_t(kBand) * w);
                                      for (size_t i = first; i < last; ++i)
                                      {
                                          uint32_t c = m_Presented[i];
                                          // Each 8-bit channel picks a 16-bit ramp entry, of which
                                          // the high byte is used. An entry of 0x8000 for level
                                          // 100 turns 100 into 128.
                                          uint32_t r = m_Gamma.red[(c >> 16) & 255] >> 8,
                                                   g = m_Gamma.green[(c >> 8) & 255] >> 8,
                                                   b = m_Gamma.blue[c & 255] >> 8;
                                          mapped[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
                                      }
                                  });
            shown = mapped.data();
        }
        // The back-end gets the first chance to show the finished pixels. The window call is used
        // when there is no back-end or it reports failure.
        if (target && !(m_Backend && m_Backend->Present(m_BackBuffer, shown, interval)))
            Vesk::window::PresentFrame(target, shown, w, h); // ignores handles that are no window
        // Called on the presenting thread before Show returns. The pixels may lie in the local
        // vector mapped, so the pointer is good only during the call.
        if (g_PresentHook)
            g_PresentHook(shown, w, h, g_PresentUser);
    }
    return D3D_OK;
}

// Without a scripted adapter the answer is a fixed 512 MiB, 536870912 bytes, whatever has been
// created so far.
uint32_t IDirect3DDevice9::GetAvailableTextureMem() const
{
    if (const Vesk::Gpu::ScriptedAdapter* scripted = Vesk::Gpu::GetScriptedDeviceAdapter())
        return scripted->textureMemory;
    return 512u * 1024u * 1024u;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps) const
{
    if (!caps)
        return D3DERR_INVALIDCALL;
    // The scripted values are laid over the real ones, so this call has to come first.
    FillCaps(caps);
    Vesk::Gpu::ApplyScriptedDeviceCaps(caps);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EvictManagedResources()
{
    VESK_GPU_CALL(EvictManagedResources);
    return D3D_OK;
}

// The caller receives a reference of its own and must release it before Reset, which otherwise
// finds one too many and refuses.
HRESULT IDirect3DDevice9::GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t,
                                        IDirect3DSurface9** surface)
{
    if (!surface || swapChain != 0 || index != 0 || !m_BackBuffer)
        return D3DERR_INVALIDCALL;
    m_BackBuffer->AddRef();
    *surface = m_BackBuffer;
    return D3D_OK;
}

// Without a bound depth surface the output is set to null and the result is D3DERR_NOTFOUND, which
// a caller can tell apart from a bad argument.
HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    if (!m_DepthStencil)
    {
        *surface = nullptr;
        return D3DERR_NOTFOUND;
    }
    m_DepthStencil->AddRef();
    *surface = m_DepthStencil;
    return D3D_OK;
}

// Reports the back buffer's size as the display mode, with a fixed refresh rate and format. It
// does not ask the monitor.
HRESULT IDirect3DDevice9::GetDisplayMode(uint32_t swapChain, D3DDISPLAYMODE* mode) const
{
    if (!mode || swapChain != 0)
        return D3DERR_INVALIDCALL;
    *mode = {m_Params.BackBufferWidth, m_Params.BackBufferHeight, 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFrontBufferData(uint32_t swapChain, IDirect3DSurface9* dest)
{
    VESK_GPU_CALL(GetFrontBufferData);
    if (!dest || swapChain != 0 || dest->Format() != D3DFMT_A8R8G8B8)
        return D3DERR_INVALIDCALL;
    // The front buffer is the screen: a windowed frame stands where the window's client area is.
    Vesk::window::POINT origin = {0, 0};
    if (m_Params.Windowed)
        Vesk::window::ClientToScreen(static_cast<Vesk::window::HWND>(m_Params.hDeviceWindow), &origin);
    // Waits for a queued frame or fetches the one the back-end showed, so the size members read
    // below belong to these pixels.
    const std::vector<uint32_t>& presented = PresentedFrame();
    for (uint32_t y = 0; y < m_PresentedHeight; ++y)
        for (uint32_t x = 0; x < m_PresentedWidth; ++x)
        {
            // With the client area at (100, 50), frame pixel (0, 0) goes to (100, 50) of the
            // destination. Pixels that fall outside it are skipped, and destination pixels not
            // covered by the frame keep their contents. The sums are signed and 64-bit because a
            // window may start left of or above the screen.
            const int64_t dx = int64_t(x) + origin.x, dy = int64_t(y) + origin.y;
            if (dx >= 0 && dy >= 0 && dx < int64_t(dest->Width()) && dy < int64_t(dest->Height()))
                WriteTexel(D3DFMT_A8R8G8B8, dest->Bits(), dest->Pitch(), uint32_t(dx), uint32_t(dy),
                           ColorFromARGB(presented[size_t(y) * m_PresentedWidth + x]));
        }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetGammaRamp(uint32_t, uint32_t, const D3DGAMMARAMP* ramp)
{
    VESK_GPU_CALL(SetGammaRamp);
    if (!ramp)
        return D3DERR_INVALIDCALL;
    if (m_Capture)
        m_Capture->Call(CaptureOp::Gamma, {}, ramp, sizeof(*ramp));
    // Takes effect at the next Present, since Show reads the ramp each time. The kept frame is not
    // changed by it.
    m_Gamma = *ramp;
    return D3D_OK;
}

void IDirect3DDevice9::GetGammaRamp(uint32_t, D3DGAMMARAMP* ramp) const
{
    if (ramp)
        *ramp = m_Gamma;
}

// ---------------------------------------------------------------------------------------
// States

void IDirect3DDevice9::RecordState(uint8_t kind, uint8_t stage, uint32_t state, uint32_t value,
                                   const float* constant)
{
    // The kinds are 0 for render states, 1 for texture stage states, 2 for sampler states, 3 for
    // vertex float constants and 4 for pixel float constants. ApplyStateBlock switches on the same
    // numbers. Without a constant the four floats stay zero.
    IDirect3DStateBlock9::Entry e{kind, stage, state, value, {0, 0, 0, 0}};
    if (constant)
        std::copy(constant, constant + 4, e.constant.begin());
    m_Recording->m_Entries.push_back(e);
}

// While a state block is being recorded, the value goes into the block alone and the device's own
// state stays as it was. The sampler and texture stage setters work the same way.
HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value)
{
    VESK_GPU_CALL(SetRenderState);
    // This check also serves ApplyStateBlock, which uses a recorded state number as an index
    // without testing it again.
    if (uint32_t(state) >= D3D_RENDERSTATE_COUNT)
        return D3DERR_INVALIDCALL;
    if (m_Recording)
    {
        RecordState(0, 0, state, value);
        return D3D_OK;
    }
    if (m_Capture)
        m_Capture->Call(CaptureOp::RenderState, {uint32_t(state), value});
    m_States.render[state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) const
{
    VESK_GPU_CALL(GetRenderState);
    if (!value || uint32_t(state) >= D3D_RENDERSTATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = m_States.render[state];
    return D3D_OK;
}

namespace
{
// Slot of a sampler number: 0..15 as they are, the vertex samplers at 16..19; -1 for others.
int SamplerSlot(uint32_t sampler)
{
    // In Direct3D 9 D3DVERTEXTEXTURESAMPLER0 is 257, so sampler 258 becomes 16 + 258 - 257 = slot
    // 17. The numbers between the two groups give -1, which callers turn into D3DERR_INVALIDCALL.
    if (sampler < 16)
        return int(sampler);
    if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler <= D3DVERTEXTEXTURESAMPLER3)
        return int(16 + sampler - D3DVERTEXTEXTURESAMPLER0);
    return -1;
}
} // namespace

HRESULT IDirect3DDevice9::SetSamplerState(uint32_t samplerIn, D3DSAMPLERSTATETYPE state, uint32_t value)
{
    VESK_GPU_CALL(SetSamplerState);
    int slot = SamplerSlot(samplerIn);
    if (slot < 0 || uint32_t(state) >= D3D_SAMPLERSTATE_COUNT)
        return D3DERR_INVALIDCALL;
    uint32_t sampler = uint32_t(slot);
    if (m_Recording)
    {
        RecordState(2, uint8_t(sampler), state, value);
        return D3D_OK;
    }
    // The capture gets the sampler number as the caller gave it, while the recorded entry and the
    // state array use the compact slot.
    if (m_Capture)
        m_Capture->Call(CaptureOp::SamplerState, {samplerIn, uint32_t(state), value});
    m_States.sampler[sampler][state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE state, uint32_t* value) const
{
    int slot = SamplerSlot(sampler);
    if (!value || slot < 0 || uint32_t(state) >= D3D_SAMPLERSTATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = m_States.sampler[size_t(slot)][state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value)
{
    VESK_GPU_CALL(SetTextureStageState);
    if (stage >= 8 || uint32_t(state) >= D3D_TEXTURESTAGESTATE_COUNT)
        return D3DERR_INVALIDCALL;
    if (m_Recording)
    {
        RecordState(1, uint8_t(stage), state, value);
        return D3D_OK;
    }
    if (m_Capture)
        m_Capture->Call(CaptureOp::StageState, {stage, uint32_t(state), value});
    m_States.stage[stage][state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state,
                                               uint32_t* value) const
{
    if (!value || stage >= 8 || uint32_t(state) >= D3D_TEXTURESTAGESTATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = m_States.stage[stage][state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    VESK_GPU_CALL(SetTransform);
    // A null matrix sets the identity.
    D3DMATRIX m = matrix ? *matrix : Identity();
    if (m_Capture)
        m_Capture->Call(CaptureOp::Transform, {uint32_t(state)}, &m, sizeof(m));
    switch (state)
    {
    case D3DTS_WORLD:
        m_States.world = m;
        return D3D_OK;
    case D3DTS_VIEW:
        m_States.view = m;
        return D3D_OK;
    case D3DTS_PROJECTION:
        m_States.projection = m;
        return D3D_OK;
    default:
        // The eight texture matrices have consecutive numbers, so the distance from D3DTS_TEXTURE0
        // is the index.
        if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + 8)
        {
            m_States.textureTransform[state - D3DTS_TEXTURE0] = m;
            return D3D_OK;
        }
        return D3DERR_INVALIDCALL;
    }
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) const
{
    if (!matrix)
        return D3DERR_INVALIDCALL;
    switch (state)
    {
    case D3DTS_WORLD:
        *matrix = m_States.world;
        return D3D_OK;
    case D3DTS_VIEW:
        *matrix = m_States.view;
        return D3D_OK;
    case D3DTS_PROJECTION:
        *matrix = m_States.projection;
        return D3D_OK;
    default:
        if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + 8)
        {
            *matrix = m_States.textureTransform[state - D3DTS_TEXTURE0];
            return D3D_OK;
        }
        return D3DERR_INVALIDCALL;
    }
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material)
{
    VESK_GPU_CALL(SetMaterial);
    if (!material)
        return D3DERR_INVALIDCALL;
    if (m_Capture)
        m_Capture->Call(CaptureOp::Material, {}, material, sizeof(*material));
    m_States.material = *material;
    return D3D_OK;
}

// Draw applies the plane to world-space positions for the fixed-function stage, but to clip-space
// positions when a vertex program is bound. A plane set here is kept either way and takes part
// only when its bit in D3DRS_CLIPPLANEENABLE is on.
HRESULT IDirect3DDevice9::SetClipPlane(uint32_t index, const float* plane)
{
    if (!plane || index >= 6)
        return D3DERR_INVALIDCALL;
    if (m_Capture)
        m_Capture->Call(CaptureOp::ClipPlane, {index}, plane, 16);
    std::copy(plane, plane + 4, m_States.clipPlanes[index].begin());
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetClipPlane(uint32_t index, float* plane) const
{
    if (!plane || index >= 6)
        return D3DERR_INVALIDCALL;
    std::copy(m_States.clipPlanes[index].begin(), m_States.clipPlanes[index].end(), plane);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* vp)
{
    VESK_GPU_CALL(SetViewport);
    // The sums are made in 64 bits: X = 0xFFFFFFFF with Width = 1 would wrap to 0 in 32 bits and
    // pass. The depth test is written negated so that NaN limits fail it. The check is against the
    // current target, so the target has to be set first.
    if (!vp || !m_RenderTarget || vp->Width == 0 || vp->Height == 0 ||
        uint64_t(vp->X) + vp->Width > m_RenderTarget->Width() ||
        uint64_t(vp->Y) + vp->Height > m_RenderTarget->Height() || !(vp->MinZ >= 0.0f && vp->MaxZ <= 1.0f))
        return D3DERR_INVALIDCALL;
    if (m_Capture)
        m_Capture->Call(CaptureOp::Viewport, {vp->X, vp->Y, vp->Width, vp->Height, std::bit_cast<uint32_t>(vp->MinZ),
                                              std::bit_cast<uint32_t>(vp->MaxZ)});
    m_States.viewport = *vp;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* vp) const
{
    VESK_GPU_CALL(GetViewport);
    if (!vp)
        return D3DERR_INVALIDCALL;
    *vp = m_States.viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetScissorRect(const RECT* rect)
{
    // An empty rectangle is allowed and makes Draw return without drawing. Coordinates outside the
    // target are fine too, since Draw and Clear cut the scissor with the viewport.
    if (!rect || rect->left > rect->right || rect->top > rect->bottom)
        return D3DERR_INVALIDCALL;
    if (m_Capture)
        m_Capture->Call(CaptureOp::Scissor, {uint32_t(rect->left), uint32_t(rect->top), uint32_t(rect->right),
                                             uint32_t(rect->bottom)});
    m_States.scissor = *rect;
    return D3D_OK;
}

// From here until EndStateBlock, render, stage and sampler states and float constants collect in
// the new block. Only one block can be recorded at a time.
HRESULT IDirect3DDevice9::BeginStateBlock()
{
    VESK_GPU_CALL(BeginStateBlock);
    if (m_Recording)
        return D3DERR_INVALIDCALL;
    m_Recording = new IDirect3DStateBlock9(this);
    // Room for the states a pass usually records, so that recording seldom grows the list.
    m_Recording->m_Entries.reserve(16);
    return D3D_OK;
}

// The caller takes over the block together with its reference, and the device forgets it, so the
// state setters act on the device again.
HRESULT IDirect3DDevice9::EndStateBlock(IDirect3DStateBlock9** block)
{
    VESK_GPU_CALL(EndStateBlock);
    if (!block || !m_Recording)
        return D3DERR_INVALIDCALL;
    *block = m_Recording;
    m_Recording = nullptr;
    return D3D_OK;
}

HRESULT IDirect3DStateBlock9::Apply()
{
    // One call of the device: the entries were checked when they were recorded.
    VESK_GPU_CALL(ApplyStateBlock);
    return m_Device->ApplyStateBlock(*this);
}

// Entries are replayed in the order they were recorded, so the last value wins when a block sets
// the same state twice.
HRESULT IDirect3DDevice9::ApplyStateBlock(const IDirect3DStateBlock9& block)
{
    // While another block is being recorded, the replayed states join it.
    if (m_Recording)
    {
        m_Recording->m_Entries.insert(m_Recording->m_Entries.end(), block.m_Entries.begin(),
                                      block.m_Entries.end());
        return D3D_OK;
    }
    if (m_Capture)
        m_Capture->StateBlock(block);
    for (const IDirect3DStateBlock9::Entry& e : block.m_Entries)
    {
        switch (e.kind)
        {
        case 0:
            m_States.render[e.state] = e.value;
            break;
        case 1:
            m_States.stage[e.stage][e.state] = e.value;
            break;
        case 2:
            m_States.sampler[e.stage][e.state] = e.value;
            break;
        case 3:
            if (e.state < m_States.vsConstants.size())
                m_States.vsConstants[e.state] = e.constant;
            // Draw runs vertex programs on a prepared copy of the constants. Without this note it
            // would take the copy as current and use the old value of the register.
            VsFloatsChanged(e.state, e.state + 1);
            break;
        case 4:
            if (e.state < m_States.psConstants.size())
                m_States.psConstants[e.state] = e.constant;
            break;
        default:
            break;
        }
    }
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Binding

namespace
{
// The new object gains its reference before the old one loses its own. If both are the same object
// and the slot held the last reference, the other order would destroy it and store a dangling
// pointer. Null unbinds the slot.
template <class T> void Rebind(T*& slot, T* value)
{
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}
} // namespace

// Pixel samplers and vertex samplers share one array, with the vertex samplers at slots 16 to 19.
// Slots keep their textures until they are changed, and Draw picks out those the current draw may
// read.
HRESULT IDirect3DDevice9::SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture)
{
    VESK_GPU_CALL(SetTexture);
    int slot = SamplerSlot(stage);
    if (slot < 0)
        return D3DERR_INVALIDCALL;
    if (m_Capture)
        m_Capture->Texture(stage, texture);
    Rebind(m_Textures[size_t(slot)], texture);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl)
{
    VESK_GPU_CALL(SetVertexDeclaration);
    if (m_Capture)
        m_Capture->Declaration(decl);
    Rebind(m_Declaration, decl);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader)
{
    VESK_GPU_CALL(SetVertexShader);
    if (m_Capture)
        m_Capture->VertexShader(shader);
    Rebind(m_VertexShader, shader);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader)
{
    VESK_GPU_CALL(SetPixelShader);
    if (m_Capture)
        m_Capture->PixelShader(shader);
    Rebind(m_PixelShader, shader);
    return D3D_OK;
}

// A null buffer unbinds the stream. Offset and stride are not compared with the buffer here. Draw
// does that for the vertices it really uses, once the declaration and the highest index are known.
HRESULT IDirect3DDevice9::SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                          uint32_t stride)
{
    VESK_GPU_CALL(SetStreamSource);
    if (stream >= 16)
        return D3DERR_INVALIDCALL;
    if (m_Capture)
        m_Capture->Stream(stream, buffer, offset, stride);
    Rebind(m_Streams[stream].buffer, buffer);
    m_Streams[stream].offset = offset;
    m_Streams[stream].stride = stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* buffer)
{
    VESK_GPU_CALL(SetIndices);
    if (m_Capture)
        m_Capture->Indices(buffer);
    Rebind(m_Indices, buffer);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    VESK_GPU_CALL(SetVertexShaderConstantF);
    // start and count are in registers of four floats, and the sum is made in 64 bits so that it
    // cannot wrap. With 256 registers, start 250 and count 10 reach 260 and are refused as a
    // whole.
    if (!data || uint64_t(start) + count > m_States.vsConstants.size())
        return D3DERR_INVALIDCALL;
    if (m_Capture && !m_Recording)
        m_Capture->Call(CaptureOp::ConstantF, {0, start, count}, data, uint64_t(count) * 16);
    // Float changes are tracked as a range, so the next Draw can copy just those registers into
    // its prepared set. Integer and boolean changes raise the generation instead, which makes Draw
    // prepare everything again.
    VsFloatsChanged(start, start + count);
    for (uint32_t i = 0; i < count; ++i)
    {
        // While recording, each register becomes an entry of its own, so a call with count 3 adds
        // three entries to the block.
        if (m_Recording)
            RecordState(3, 0, start + i, 0, data + 4 * i);
        else
            std::copy(data + 4 * i, data + 4 * i + 4, m_States.vsConstants[start + i].begin());
    }
    Vesk::Gpu::RecordConstantUpload(Vesk::Gpu::DeviceCall::SetVertexShaderConstantF, start, count);
    return D3D_OK;
}

// No change is noted for pixel constants, because Draw prepares the pixel program's environment
// anew for each draw.
HRESULT IDirect3DDevice9::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    VESK_GPU_CALL(SetPixelShaderConstantF);
    if (!data || uint64_t(start) + count > m_States.psConstants.size())
        return D3DERR_INVALIDCALL;
    if (m_Capture && !m_Recording)
        m_Capture->Call(CaptureOp::ConstantF, {1, start, count}, data, uint64_t(count) * 16);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (m_Recording)
            RecordState(4, 0, start + i, 0, data + 4 * i);
        else
            std::copy(data + 4 * i, data + 4 * i + 4, m_States.psConstants[start + i].begin());
    }
    Vesk::Gpu::RecordConstantUpload(Vesk::Gpu::DeviceCall::SetPixelShaderConstantF, start, count);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count)
{
    if (!data || uint64_t(start) + count > m_States.vsInts.size())
        return D3DERR_INVALIDCALL;
    if (m_Capture)
        m_Capture->Call(CaptureOp::ConstantI, {0, start, count}, data, uint64_t(count) * 16);
    // Makes the next Draw build the vertex environment and its plan from the start, since only
    // float registers have a partial refresh.
    ++m_VsConstantsGeneration;
    for (uint32_t i = 0; i < count; ++i)
        std::copy(data + 4 * i, data + 4 * i + 4, m_States.vsInts[start + i].begin());
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count)
{
    if (!data || uint64_t(start) + count > m_States.psInts.size())
        return D3DERR_INVALIDCALL;
    if (m_Capture)
        m_Capture->Call(CaptureOp::ConstantI, {1, start, count}, data, uint64_t(count) * 16);
    for (uint32_t i = 0; i < count; ++i)
        std::copy(data + 4 * i, data + 4 * i + 4, m_States.psInts[start + i].begin());
    return D3D_OK;
}

// Here count is in single values, not registers of four, which is why the capture takes 4 bytes
// for each. A non-zero integer counts as true.
HRESULT IDirect3DDevice9::SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    if (!data || uint64_t(start) + count > m_States.vsBools.size())
        return D3DERR_INVALIDCALL;
    if (m_Capture)
        m_Capture->Call(CaptureOp::ConstantB, {0, start, count}, data, uint64_t(count) * 4);
    ++m_VsConstantsGeneration;
    for (uint32_t i = 0; i < count; ++i)
        m_States.vsBools[start + i] = data[i] != 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    if (!data || uint64_t(start) + count > m_States.psBools.size())
        return D3DERR_INVALIDCALL;
    if (m_Capture)
        m_Capture->Call(CaptureOp::ConstantB, {1, start, count}, data, uint64_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i)
        m_States.psBools[start + i] = data[i] != 0;
    return D3D_OK;
}

// A null surface is refused, so this call cannot leave the device without a target. Because the
// viewport and scissor are replaced, a caller that wants its own has to set them after this call,
// even when the same surface is set again.
HRESULT IDirect3DDevice9::SetRenderTarget(uint32_t index, IDirect3DSurface9* surface)
{
    VESK_GPU_CALL(SetRenderTarget);
    if (index != 0 || !surface || !(surface->GetUsage() & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    if (m_Capture)
        m_Capture->RenderTarget(index, surface);
    Rebind(m_RenderTarget, surface);
    // A new render target resets the viewport and the scissor to its whole size.
    m_States.viewport = {0, 0, surface->Width(), surface->Height(), 0.0f, 1.0f};
    m_States.scissor = {0, 0, int32_t(surface->Width()), int32_t(surface->Height())};
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(uint32_t index, IDirect3DSurface9** surface)
{
    if (index != 0 || !surface || !m_RenderTarget)
        return D3DERR_INVALIDCALL;
    m_RenderTarget->AddRef();
    *surface = m_RenderTarget;
    return D3D_OK;
}

// Null is allowed and turns depth off. Clear then refuses its depth and stencil flags, and Draw
// limits its area by the colour target alone.
HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    VESK_GPU_CALL(SetDepthStencilSurface);
    if (surface && !surface->IsDepth())
        return D3DERR_INVALIDCALL;
    if (m_Capture)
        m_Capture->DepthStencil(surface);
    Rebind(m_DepthStencil, surface);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Resource creation

namespace
{
// Common last step for the resources an application gets. The resource counts as a holder of the
// device, and one in the default pool also counts against Reset, which refuses while that number
// is not zero. The device's own back buffer and depth surface do not pass through here, so they
// never block a reset by this count.
template <class T> HRESULT HandOut(IDirect3DDevice9* device, T* resource, T** out)
{
    resource->m_HoldsDevice = true;
    device->AddRef();
    if (resource->GetPool() == D3DPOOL_DEFAULT)
    {
        resource->m_Counted = true;
        device->AddDefaultPoolResource();
    }
    *out = resource;
    return D3D_OK;
}

bool ValidPool(D3DPOOL pool)
{
    // The unsigned comparison also refuses negative values. D3DPOOL_SCRATCH is the highest pool
    // number.
    return uint32_t(pool) <= D3DPOOL_SCRATCH;
}

// Usage rules shared by the texture kinds.
bool ValidTextureUsage(uint32_t usage, D3DPOOL pool, D3DFORMAT format)
{
    const FormatInfo* info = GetFormatInfo(format);
    if (!info || !ValidPool(pool))
        return false;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
        return false;
    if ((usage & D3DUSAGE_RENDERTARGET) && !info->renderTarget)
        return false;
    // Works both ways: a depth format needs the depth usage, and the depth usage needs a depth
    // format.
    if (((usage & D3DUSAGE_DEPTHSTENCIL) != 0) != info->depth)
        return false;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return false;
    return true;
}

// The same limit that FillCaps reports as the largest texture size.
constexpr uint32_t kMaxDimension = 8192;
} // namespace

// The vertex format code and the shared handle are ignored. A dynamic buffer in the managed pool
// is refused, as Direct3D does.
HRESULT IDirect3DDevice9::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, void*)
{
    VESK_GPU_CALL(CreateVertexBuffer);
    if (!buffer || length == 0 || !ValidPool(pool) || ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    return HandOut(this, new IDirect3DVertexBuffer9(this, length, usage, pool), buffer);
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** buffer, void*)
{
    VESK_GPU_CALL(CreateIndexBuffer);
    if (!buffer || length == 0 || !ValidPool(pool) ||
        (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    return HandOut(this, new IDirect3DIndexBuffer9(this, length, usage, format, pool), buffer);
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** decl)
{
    VESK_GPU_CALL(CreateVertexDeclaration);
    if (!elements || !decl)
        return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> list;
    for (uint32_t i = 0; elements[i].Stream != 0xFF; ++i)
    {
        // These checks let Draw use the stream number as an index into its 16 streams and trust
        // that each type can be read. The count limit also ends the loop when a list has no end
        // marker among its first 64 elements. The marker itself is not stored.
        if (i >= 64 || elements[i].Stream >= 16 || ElementSize(elements[i].Type) == 0)
            return D3DERR_INVALIDCALL;
        list.push_back(elements[i]);
    }
    *decl = new IDirect3DVertexDeclaration9(std::move(list));
    return D3D_OK;
}

namespace
{
// A token stream ends with the end token 0x0000FFFF; its version token comes first. It is
// read up to its first end token, and a comment running past that refuses it.
bool CopyTokens(const uint32_t* tokens, uint32_t versionMask, std::vector<uint32_t>& out)
{
    // Only the upper half of the version token is compared, which tells the vertex and pixel kinds
    // apart. A vs_3_0 stream starts with 0xFFFE0300 and passes the mask 0xFFFE0000. The model
    // number in the lower half is left to the decoder.
    if (!tokens || (tokens[0] & 0xFFFF0000u) != versionMask)
        return false;
    // Reads at most 1048576 tokens. A count of zero means the stream is refused.
    size_t count = Vesk::Gpu::ShaderTokenCount(tokens, size_t(1) << 20);
    if (count == 0)
        return false;
    out.assign(tokens, tokens + count);
    return true;
}
} // namespace

// Programs are decoded and checked once, at creation: a stream that fails is refused and
// never runs.
HRESULT IDirect3DDevice9::CreateVertexShader(const uint32_t* tokens, IDirect3DVertexShader9** shader)
{
    std::vector<uint32_t> copy;
    if (!shader || !CopyTokens(tokens, 0xFFFE0000u, copy))
        return D3DERR_INVALIDCALL;
    std::string error;
    // Decoding works on the private copy, so the caller may free its tokens after the call. The
    // shader keeps the decoded program through a shared pointer, which the draw scratch and the
    // draw records share too, and m_Program is a plain pointer to the same object.
    auto decoded = Vesk::Gpu::DecodeShader(copy.data(), copy.size(), &error);
    if (!decoded)
    {
        LogLine("WARNING: vertex shader refused: %s", error.c_str());
        return D3DERR_INVALIDCALL;
    }
    *shader = new IDirect3DVertexShader9(std::move(copy));
    (*shader)->m_Decoded = std::move(decoded);
    (*shader)->m_Program = const_cast<Vesk::Gpu::ShaderProgram*>((*shader)->m_Decoded.get());
    return D3D_OK;
}

// Works as CreateVertexShader does, with the pixel kind's version mask.
HRESULT IDirect3DDevice9::CreatePixelShader(const uint32_t* tokens, IDirect3DPixelShader9** shader)
{
    std::vector<uint32_t> copy;
    if (!shader || !CopyTokens(tokens, 0xFFFF0000u, copy))
        return D3DERR_INVALIDCALL;
    std::string error;
    auto decoded = Vesk::Gpu::DecodeShader(copy.data(), copy.size(), &error);
    if (!decoded)
    {
        LogLine("WARNING: pixel shader refused: %s", error.c_str());
        return D3DERR_INVALIDCALL;
    }
    *shader = new IDirect3DPixelShader9(std::move(copy));
    (*shader)->m_Decoded = std::move(decoded);
    (*shader)->m_Program = const_cast<Vesk::Gpu::ShaderProgram*>((*shader)->m_Decoded.get());
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                        D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture, void*)
{
    VESK_GPU_CALL(CreateTexture);
    if (!texture || width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension ||
        !ValidTextureUsage(usage, pool, format))
        return D3DERR_INVALIDCALL;
    return HandOut(this, new IDirect3DTexture9(this, width, height, levels, usage, format, pool), texture);
}

HRESULT IDirect3DDevice9::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DCubeTexture9** texture, void*)
{
    // Cube maps can be render targets but not depth surfaces. The shared usage check would accept
    // a depth format with the depth usage, so that case is refused here.
    if (!texture || edge == 0 || edge > kMaxDimension || !ValidTextureUsage(usage, pool, format) ||
        (usage & D3DUSAGE_DEPTHSTENCIL))
        return D3DERR_INVALIDCALL;
    return HandOut(this, new IDirect3DCubeTexture9(this, edge, levels, usage, format, pool), texture);
}

HRESULT IDirect3DDevice9::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth,
                                              uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DVolumeTexture9** texture, void*)
{
    // Volumes have a smaller limit per side than flat textures and cannot be drawn into.
    if (!texture || width == 0 || height == 0 || depth == 0 || width > 2048 || height > 2048 ||
        depth > 2048 || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) ||
        !ValidTextureUsage(usage, pool, format))
        return D3DERR_INVALIDCALL;
    return HandOut(this, new IDirect3DVolumeTexture9(this, width, height, depth, levels, usage, format, pool),
                   texture);
}

HRESULT IDirect3DDevice9::CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE ms, uint32_t, int32_t lockable,
                                             IDirect3DSurface9** surface, void*)
{
    VESK_GPU_CALL(CreateRenderTarget);
    const FormatInfo* info = GetFormatInfo(format);
    if (!surface || width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension || !info ||
        !info->renderTarget)
        return D3DERR_INVALIDCALL;
    // Checked after the other arguments, so a bad size or format gives D3DERR_INVALIDCALL and only
    // a well-formed multisample request gives D3DERR_NOTAVAILABLE.
    if (ms != D3DMULTISAMPLE_NONE)
        return D3DERR_NOTAVAILABLE;
    return HandOut(this,
                   new IDirect3DSurface9(this, width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                                         nullptr, lockable != 0),
                   surface);
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE ms, uint32_t, int32_t,
                                                    IDirect3DSurface9** surface, void*)
{
    VESK_GPU_CALL(CreateDepthStencilSurface);
    const FormatInfo* info = GetFormatInfo(format);
    if (!surface || width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension || !info ||
        !info->depth)
        return D3DERR_INVALIDCALL;
    if (ms != D3DMULTISAMPLE_NONE)
        return D3DERR_NOTAVAILABLE;
    return HandOut(this,
                   new IDirect3DSurface9(this, width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL,
                                         nullptr, false),
                   surface);
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                                      D3DPOOL pool, IDirect3DSurface9** surface, void*)
{
    VESK_GPU_CALL(CreateOffscreenPlainSurface);
    const FormatInfo* info = GetFormatInfo(format);
    if (!surface || width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension || !info ||
        info->depth || pool == D3DPOOL_MANAGED || !ValidPool(pool))
        return D3DERR_INVALIDCALL;
    // The surface is created lockable and without a usage flag, so SetRenderTarget will refuse it.
    return HandOut(this, new IDirect3DSurface9(this, width, height, format, pool, 0, nullptr, true), surface);
}

HRESULT IDirect3DDevice9::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    // Tested before the null output, so asking about another query kind with a null pointer gives
    // D3DERR_NOTAVAILABLE rather than success.
    if (type != D3DQUERYTYPE_OCCLUSION)
        return D3DERR_NOTAVAILABLE;
    if (!query) // a null output asks whether the query kind is supported
        return D3D_OK;
    *query = new IDirect3DQuery9(this);
    return D3D_OK;
}

// The back-end hears of the event before the device changes the query's state, so its second
// argument still reflects whether the query was open. It is true for a begin and also for an end
// without a begin, which starts an empty count.
void IDirect3DDevice9::OnQueryIssued(IDirect3DQuery9* query, uint32_t flags)
{
    if (m_Backend)
        m_Backend->QueryIssued(query, (flags & D3DISSUE_BEGIN) || !query->m_Active);
    // A begin on a query that is already open restarts its count from zero. It is not added to the
    // list a second time, since draws would then be counted twice.
    if (flags & D3DISSUE_BEGIN)
    {
        query->m_Count = 0;
        query->m_HasResult = false;
        if (!query->m_Active)
        {
            query->m_Active = true;
            m_ActiveQueries.push_back(query);
        }
    }
    else if (flags & D3DISSUE_END)
    {
        if (query->m_Active)
        {
            query->m_Active = false;
            m_ActiveQueries.erase(std::remove(m_ActiveQueries.begin(), m_ActiveQueries.end(), query),
                                  m_ActiveQueries.end());
        }
        else
            query->m_Count = 0; // an end without a begin counts nothing
        query->m_HasResult = true;
    }
}

// True means the result can be read. Without a back-end there is nothing to collect, so the answer
// is true at once.
bool IDirect3DDevice9::OnQueryRead(IDirect3DQuery9* query, bool flush)
{
    return !m_Backend || m_Backend->CollectQuery(query, flush);
}

void IDirect3DDevice9::OnQueryReleased(IDirect3DQuery9* query)
{
    if (m_Backend)
        m_Backend->ForgetQuery(query);
    // Draws still queued hold this query in their records and would write to it after it is gone,
    // so they are finished first. It also leaves the active list, so that no later draw picks it
    // up.
    if (query->m_Waiting)
        m_Raster->Finish();
    m_ActiveQueries.erase(std::remove(m_ActiveQueries.begin(), m_ActiveQueries.end(), query),
                          m_ActiveQueries.end());
}

// ---------------------------------------------------------------------------------------
// Clears and copies

HRESULT IDirect3DDevice9::Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR color, float z,
                                uint32_t stencil)
{
    VESK_GPU_CALL(Clear);
    if ((count && !rects) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_DepthStencil)
        return D3DERR_INVALIDCALL;
    // A lost device accepts a well-formed clear and does nothing, as Draw does with its calls.
    if (m_LostState != 0)
        return D3D_OK;
    m_FrameBegun = true;
    if (m_Capture)
        m_Capture->Clear(count, rects, flags, color, z, stencil);
    // The cleared area is the viewport, cut by the scissor when it is on and by each rectangle.
    const D3DVIEWPORT9& vp = m_States.viewport;
    RECT base = {int32_t(vp.X), int32_t(vp.Y), int32_t(vp.X + vp.Width), int32_t(vp.Y + vp.Height)};
    if (m_States.render[D3DRS_SCISSORTESTENABLE])
    {
        const RECT& s = m_States.scissor;
        base = {std::max(base.left, s.left), std::max(base.top, s.top), std::min(base.right, s.right),
                std::min(base.bottom, s.bottom)};
    }
    // Without rectangles the whole base area is cleared. Otherwise each one is cut to it: a base
    // of {0, 0, 640, 480} and a rectangle {600, 400, 700, 500} give {600, 400, 640, 480}.
    std::vector<RECT> areas;
    if (count == 0)
        areas.push_back(base);
    for (uint32_t i = 0; i < count; ++i)
        areas.push_back({std::max(base.left, rects[i].left), std::max(base.top, rects[i].top),
                         std::min(base.right, rects[i].right), std::min(base.bottom, rects[i].bottom)});
    // NaN and infinities become 1, the far end, before the clamp. Without that test a NaN would
    // pass through clamp unchanged.
    float zc = std::clamp(std::isfinite(z) ? z : 1.0f, 0.0f, 1.0f);
    if (m_Backend)
    {
        m_Backend->Clear(m_RenderTarget, m_DepthStencil, areas, flags, color, zc, stencil);
        return D3D_OK;
    }
    // The clear is queued in order with the draws around it, so the areas are moved into it rather
    // than referenced.
    m_Raster->SubmitClear(m_RenderTarget, m_DepthStencil, std::move(areas), flags, color, zc, stencil);
    return D3D_OK;
}

namespace
{
// A colour copy between surfaces, with what it reads of them taken when it is made: Area writes
// any part of the destination rectangle, so that parts of it can be copied on any thread and in
// any order with the same pixels.
struct SurfaceCopy
{
    // s and d lie inside their surfaces, as StretchRect has checked. Bits, pitches and sizes are
    // plain copies, so the structure can be captured by value and used after the call that made it
    // has returned.
    RECT s{}, d{};
    bool linear = false;
    D3DFORMAT srcFormat = D3DFMT_UNKNOWN, dstFormat = D3DFMT_UNKNOWN;
    const uint8_t* srcBits = nullptr;
    int32_t srcPitch = 0;
    uint32_t srcW = 0, srcH = 0;
    uint8_t* dstBits = nullptr;
    int32_t dstPitch = 0;
    size_t texelBytes = 0;

    void Area(const RECT& area) const;
};

// Takes one of three routes to the same kind of result: whole rows copied when no texel changes,
// four-lane filtering for linear copies between 32-bit ARGB formats, and ReadTexel and WriteTexel
// for the rest. The area is in destination coordinates.
void SurfaceCopy::Area(const RECT& area) const
{
    const uint32_t f = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    float sw = float(s.right - s.left), sh = float(s.bottom - s.top);
    float dw = float(d.right - d.left), dh = float(d.bottom - d.top);
    // A point copy of the same size maps each texel onto itself. In a format whose texels decode
    // and encode back to themselves its rows are copied as they are; between the two 32-bit ARGB
    // formats too, the alpha full where either has none (as decoding and encoding make it). So is
    // a linear copy of the same size between those two: it samples every texel at its centre, where
    // the neighbours weigh nothing or, where the centre's coordinates round, under a thousandth
    // (on surfaces up to the largest this device makes), which 8-bit channels round away.
    auto argb = [](D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8; };
    const bool sameTexels =
        sw == dw && sh == dh &&
        ((f == D3DTEXF_POINT && srcFormat == dstFormat &&
          (srcFormat == D3DFMT_R32F || srcFormat == D3DFMT_A32B32G32R32F)) ||
         (argb(srcFormat) && argb(dstFormat)));
    const uint32_t fullAlpha =
        srcFormat == D3DFMT_X8R8G8B8 || dstFormat == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
#if defined(__SSE2__)
    // A linear copy between the 32-bit ARGB formats reads the four texels packed and filters them
    // in the lanes, with the decoder's quotients and the general filter's operations.
    const bool argbLinear = f == D3DTEXF_LINEAR && argb(srcFormat) && argb(dstFormat);
    const uint32_t srcAlpha = srcFormat == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    // Widens the bytes B, G, R, A to integers, reorders them to R, G, B, A and divides by 255. The
    // colour 0xFF804020 becomes (128, 64, 32, 255) / 255.
    auto decode = [](uint32_t c)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i bgra = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(c)), zero), zero);
        const __m128i rgba = _mm_shuffle_epi32(bgra, _MM_SHUFFLE(3, 0, 1, 2));
        return _mm_div_ps(_mm_cvtepi32_ps(rgba), _mm_set1_ps(255.0f));
    };
    auto lerpLanes = [](__m128 a, __m128 b, float t)
    { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(t))); };
#endif
    for (int32_t y = area.top; y < area.bottom; ++y)
    {
        if (sameTexels)
        {
            uint8_t* to = dstBits + ptrdiff_t(y) * dstPitch + size_t(area.left) * texelBytes;
            const size_t width = size_t(area.right - area.left);
            std::memcpy(to,
                        srcBits + ptrdiff_t(s.top + (y - d.top)) * srcPitch +
                            size_t(s.left + (area.left - d.left)) * texelBytes,
                        width * texelBytes);
            if (fullAlpha != 0)
            {
                // fullAlpha is non-zero only if one side is X8R8G8B8, and sameTexels then means
                // that both sides are 32-bit ARGB. So the texels are four bytes wide here and the
                // alpha is the top byte.
                auto* texels = reinterpret_cast<uint32_t*>(to);
                for (size_t x = 0; x < width; ++x)
                    texels[x] |= fullAlpha;
            }
            continue;
        }
        for (int32_t x = area.left; x < area.right; ++x)
        {
            // Texel centre of the destination mapped into the source rectangle.
            float u = (float(s.left) + (float(x - d.left) + 0.5f) * sw / dw) / float(srcW);
            float v = (float(s.top) + (float(y - d.top) + 0.5f) * sh / dh) / float(srcH);
            Color4 c;
            if (f == D3DTEXF_POINT)
            {
                // The division and multiplication by srcW can round up to srcW itself, so the
                // result is held to the last texel.
                uint32_t sx = std::min(uint32_t(u * float(srcW)), srcW - 1);
                uint32_t sy = std::min(uint32_t(v * float(srcH)), srcH - 1);
                c = ReadTexel(srcFormat, srcBits, srcPitch, sx, sy);
            }
            else
            {
                // Bilinear between the four nearest texels, clamped to the source surface.
                float fx = u * float(srcW) - 0.5f, fy = v * float(srcH) - 0.5f;
                // floor is needed rather than a cast: fx = -0.25 must give x0 = -1 and tx = 0.75,
                // while a cast would give 0. Both neighbours are then clamped to texel 0, so the
                // edge texel is repeated.
                int32_t x0 = int32_t(std::floor(fx)), y0 = int32_t(std::floor(fy));
                float tx = fx - float(x0), ty = fy - float(y0);
#if defined(__SSE2__)
                if (argbLinear)
                {
                    const int32_t cx[2] = {std::clamp(x0, 0, int32_t(srcW) - 1),
                                           std::clamp(x0 + 1, 0, int32_t(srcW) - 1)};
                    const int32_t ry[2] = {std::clamp(y0, 0, int32_t(srcH) - 1),
                                           std::clamp(y0 + 1, 0, int32_t(srcH) - 1)};
                    auto at = [&](int i, int j)
                    {
                        uint32_t t;
                        std::memcpy(&t, srcBits + ptrdiff_t(ry[j]) * srcPitch + ptrdiff_t(cx[i]) * 4, 4);
                        return decode(t | srcAlpha);
                    };
                    const __m128 top = lerpLanes(at(0, 0), at(1, 0), tx);
                    const __m128 bottom = lerpLanes(at(0, 1), at(1, 1), tx);
                    // Stores four floats from c.r on, which relies on Color4 keeping r, g, b and a
                    // next to each other in that order.
                    _mm_storeu_ps(&c.r, lerpLanes(top, bottom, ty));
                    WriteTexel(dstFormat, dstBits, dstPitch, uint32_t(x), uint32_t(y), c);
                    continue;
                }
#endif
                auto at = [&](int32_t xx, int32_t yy)
                {
                    xx = std::clamp(xx, 0, int32_t(srcW) - 1);
                    yy = std::clamp(yy, 0, int32_t(srcH) - 1);
                    return ReadTexel(srcFormat, srcBits, srcPitch, uint32_t(xx), uint32_t(yy));
                };
                Color4 a = at(x0, y0), b = at(x0 + 1, y0), cc = at(x0, y0 + 1), dd = at(x0 + 1, y0 + 1);
                auto lerp = [](const Color4& p, const Color4& q, float t)
                {
                    return Color4{p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t,
                                  p.a + (q.a - p.a) * t};
                };
                // Blends along x in the upper and the lower row, then along y between the two
                // results. The four-lane path above does the same operations in the same order.
                c = lerp(lerp(a, b, tx), lerp(cc, dd, tx), ty);
            }
            WriteTexel(dstFormat, dstBits, dstPitch, uint32_t(x), uint32_t(y), c);
        }
    }
}
} // namespace

// Checks the rectangles and then leaves the work to Copy. Empty, flipped and out-of-range
// rectangles are refused, as are copies of a surface onto itself and copies between depth and
// colour.
HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                                      const RECT* dstRect, D3DTEXTUREFILTERTYPE filter)
{
    VESK_GPU_CALL(StretchRect);
    if (!src || !dst || src == dst || src->IsDepth() != dst->IsDepth())
        return D3DERR_INVALIDCALL;
    RECT s = srcRect ? *srcRect : RECT{0, 0, int32_t(src->Width()), int32_t(src->Height())};
    RECT d = dstRect ? *dstRect : RECT{0, 0, int32_t(dst->Width()), int32_t(dst->Height())};
    auto valid = [](const RECT& r, IDirect3DSurface9* surf)
    {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               r.right <= int32_t(surf->Width()) && r.bottom <= int32_t(surf->Height());
    };
    if (!valid(s, src) || !valid(d, dst))
        return D3DERR_INVALIDCALL;
    m_FrameBegun = true;
    if (m_Capture)
    {
        // The call is recorded before the copy changes the destination, and the recorder is told
        // again once the copy has been made, whatever its result.
        m_Capture->StretchRect(src, srcRect, dst, dstRect, uint32_t(filter));
        const HRESULT hr = Copy(src, s, dst, d, filter);
        m_Capture->AfterDeviceWrites();
        return hr;
    }
    return Copy(src, s, dst, d, filter);
}

HRESULT IDirect3DDevice9::Copy(IDirect3DSurface9* src, const RECT& s, IDirect3DSurface9* dst, const RECT& d,
                               D3DTEXTUREFILTERTYPE filter)
{
    // The back-end gets the first try. If it declines, the copy is done on the surfaces' memory,
    // whose accessors bring that memory up to date.
    if (m_Backend && m_Backend->Copy(src, s, dst, d, filter))
        return D3D_OK;
    if (src->IsDepth())
    {
        // Depth copies keep their size.
        if (s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top)
            return D3DERR_INVALIDCALL;
        const uint32_t* srcDepth = src->DepthBits();
        const uint8_t* srcStencil = src->StencilBits();
        uint32_t* dstDepth = dst->DepthBits();
        uint8_t* dstStencil = dst->StencilBits();
        const size_t width = size_t(s.right - s.left);
        for (int32_t y = 0; y < s.bottom - s.top; ++y)
        {
            // Depth and stencil are stored as tight arrays of Width() entries for each row,
            // without a pitch, so the offsets count entries. Row 2, column 5 of a surface 640 wide
            // is entry 1285.
            size_t si = size_t(s.top + y) * src->Width() + size_t(s.left);
            size_t di = size_t(d.top + y) * dst->Width() + size_t(d.left);
            std::memcpy(dstDepth + di, srcDepth + si, width * sizeof(uint32_t));
            std::memcpy(dstStencil + di, srcStencil + si, width);
        }
        return D3D_OK;
    }
    const FormatInfo* sf = GetFormatInfo(src->Format());
    const FormatInfo* df = GetFormatInfo(dst->Format());
    // Results are written texel by texel, which a block-compressed destination cannot take. A
    // block-compressed source is allowed.
    if (!sf || !df || df->block)
        return D3DERR_INVALIDCALL;
    // Without a draw back-end the copy waits in the rasteriser's frames, in order with the draws
    // (its surfaces' accessors wait for it); with one, what the back-end drew is read back first.
    const bool queued = !m_Backend;
    SurfaceCopy c;
    c.s = s;
    c.d = d;
    c.linear = filter == D3DTEXF_LINEAR;
    c.srcFormat = src->Format();
    c.dstFormat = dst->Format();
    c.srcBits = queued ? src->BitsNoWait() : static_cast<const IDirect3DSurface9*>(src)->Bits();
    c.srcPitch = src->Pitch();
    c.srcW = src->Width();
    c.srcH = src->Height();
    c.dstBits = queued ? dst->BitsNoWait() : dst->Bits();
    c.dstPitch = dst->Pitch();
    c.texelBytes = size_t(sf->bytesPerBlock);
    if (queued)
    {
        dst->NoteWrite();
        // c is captured by value because the copy may run after this function has returned.
        m_Raster->SubmitCopy(src, dst, d, [c](const RECT& area) { c.Area(area); });
        return D3D_OK;
    }
    // Bands of rows on every drawing thread; a small copy stays on this one.
    constexpr int32_t kBand = 16;
    const int32_t rows = d.bottom - d.top;
    // The bands do not overlap, and each row depends only on the source, so they can run in any
    // order. A copy of 40 rows makes (40 + 15) / 16 = 3 bands, the last one of 8 rows.
    m_Raster->ParallelFor(uint32_t((rows + kBand - 1) / kBand),
                          [&](uint32_t band)
                          {
                              const int32_t first = d.top + int32_t(band) * kBand;
                              c.Area({d.left, first, d.right, std::min(d.bottom, first + kBand)});
                          });
    return D3D_OK;
}

// Goes from system memory to the default pool only, between textures of the same kind and format.
// Volume textures are refused.
HRESULT IDirect3DDevice9::UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst)
{
    if (!src || !dst || src->GetType() != dst->GetType() || src->Format() != dst->Format() ||
        src->GetPool() != D3DPOOL_SYSTEMMEM || dst->GetPool() != D3DPOOL_DEFAULT ||
        src->FaceCount() != dst->FaceCount() || src->GetType() == D3DRTYPE_VOLUMETEXTURE)
        return D3DERR_INVALIDCALL;
    if (m_Capture)
    {
        m_Capture->UpdateTexture(src, dst);
        const HRESULT hr = CopyLevels(src, dst);
        m_Capture->AfterDeviceWrites();
        return hr;
    }
    return CopyLevels(src, dst);
}

// Levels are paired by number from 0 up, as many as both textures have. A pair of different size
// stops the copy with an error, and the levels before it have been copied by then. Equal format
// and size let each level be copied as one block.
HRESULT IDirect3DDevice9::CopyLevels(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst)
{
    uint32_t levels = std::min(src->GetLevelCount(), dst->GetLevelCount());
    for (uint32_t face = 0; face < src->FaceCount(); ++face)
        for (uint32_t l = 0; l < levels; ++l)
        {
            IDirect3DSurface9* s = src->Level(face, l);
            IDirect3DSurface9* d = dst->Level(face, l);
            if (!s || !d || s->Width() != d->Width() || s->Height() != d->Height())
                return D3DERR_INVALIDCALL;
            std::memcpy(d->Bits(), s->Bits(), LevelBytes(s->Format(), s->Width(), s->Height()));
        }
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Drawing

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount)
{
    VESK_GPU_CALL(DrawPrimitive);
    if (m_Capture)
        m_Capture->Draw({uint32_t(type), startVertex, primitiveCount}, false);
    return Draw(type, primitiveCount, nullptr, 0, 0, startVertex);
}

// minIndex and numVertices go to the capture only. Draw works out the real vertex range from the
// indices, so wrong hints from the caller do no harm.
HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex,
                                               uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount)
{
    VESK_GPU_CALL(DrawIndexedPrimitive);
    if (m_Capture)
        m_Capture->Draw({uint32_t(type), uint32_t(baseVertex), minIndex, numVertices, startIndex, primitiveCount},
                        true);
    if (!m_Indices)
        return D3DERR_INVALIDCALL;
    uint32_t indexSize = m_Indices->Format() == D3DFMT_INDEX32 ? 4 : 2;
    uint32_t needed;
    switch (type)
    {
    case D3DPT_POINTLIST:
        needed = primitiveCount;
        break;
    case D3DPT_LINELIST:
        needed = primitiveCount * 2;
        break;
    case D3DPT_LINESTRIP:
        needed = primitiveCount + 1;
        break;
    case D3DPT_TRIANGLELIST:
        needed = primitiveCount * 3;
        break;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        needed = primitiveCount + 2;
        break;
    default:
        return D3DERR_INVALIDCALL;
    }
    if (primitiveCount == 0)
        return D3D_OK;
    // The start is added in 64 bits and compared with the number of whole indices in the buffer. A
    // buffer of 12 bytes holds six 16-bit indices, so one triangle from startIndex 3 just fits. A
    // locked buffer is refused.
    if (uint64_t(startIndex) + needed > m_Indices->Length() / indexSize || m_Indices->IsLocked())
        return D3DERR_INVALIDCALL;
    // (Kept from draw to draw: a draw's indices are read before the next one starts.)
    std::vector<uint32_t>& indices = m_Scratch->indices;
    indices.resize(needed);
    const uint8_t* base = m_Indices->Data() + size_t(startIndex) * indexSize;
    for (uint32_t i = 0; i < needed; ++i)
    {
        // 16-bit indices are put together from their bytes, low byte first: 0x34 and 0x12 give
        // 0x1234, or 4660.
        if (indexSize == 2)
            indices[i] = uint32_t(base[2 * i]) | (uint32_t(base[2 * i + 1]) << 8);
        else
            std::memcpy(&indices[i], base + 4 * i, 4);
    }
    return Draw(type, primitiveCount, indices.data(), needed, baseVertex, 0);
}

// Validates the call, finds the vertex range, works out the drawing area, and offers the draw to
// the back-end. If that declines or is absent, it fills a rasteriser record, transforms each used
// vertex once, then assembles and clips primitives and submits them. Errors come before the record
// is begun, so a refused draw leaves nothing queued.
HRESULT IDirect3DDevice9::Draw(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const uint32_t* indices,
                               uint32_t indexCount, int32_t baseVertex, uint32_t firstVertex)
{
    if (primitiveCount == 0)
        return D3D_OK;
    m_FrameBegun = true;
    if (!m_Declaration)
        return D3DERR_INVALIDCALL;
    // These counts must agree with those in DrawIndexedPrimitive, because the loop below reads
    // that many entries from its index array.
    uint32_t vertexCount;
    switch (type)
    {
    case D3DPT_POINTLIST:
        vertexCount = primitiveCount;
        break;
    case D3DPT_LINELIST:
        vertexCount = primitiveCount * 2;
        break;
    case D3DPT_LINESTRIP:
        vertexCount = primitiveCount + 1;
        break;
    case D3DPT_TRIANGLELIST:
        vertexCount = primitiveCount * 3;
        break;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        vertexCount = primitiveCount + 2;
        break;
    default:
        return D3DERR_INVALIDCALL;
    }
    if (primitiveCount > (1u << 24))
        return D3DERR_INVALIDCALL;
    // Placed after the checks of the declaration and the primitive type, so those errors are still
    // reported on a lost device.
    if (m_LostState != 0)
        return D3D_OK; // a lost device accepts draws and draws nothing
    if (m_VertexShader || m_PixelShader)
    {
        if (!GetShaderMachine())
        {
            // The warning is given once per device, since a program without a machine would
            // otherwise log at each draw.
            if (!m_WarnedNoShaders)
            {
                LogLine(
                    "WARNING: shader programs are not available on this device yet; draws with shaders are "
                    "skipped");
                m_WarnedNoShaders = true;
            }
            return D3D_OK;
        }
        if (!GetShaderMachine()->Prepare(m_VertexShader, m_PixelShader))
            return D3DERR_INVALIDCALL;
    }
    const Vesk::Gpu::ShaderProgram* vsProg = m_VertexShader ? m_VertexShader->m_Decoded.get() : nullptr;
    const Vesk::Gpu::ShaderProgram* psProg = m_PixelShader ? m_PixelShader->m_Decoded.get() : nullptr;

    DrawScratch& scratch = *m_Scratch;
    // Source vertex indices of the draw, in primitive order.
    std::vector<uint32_t>& order = scratch.order;
    order.resize(vertexCount);
    uint32_t minV = 0xFFFFFFFFu, maxV = 0;
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        // The sum is made in 64 bits because baseVertex may be negative: index 2 with base -5
        // gives -3 and is refused instead of wrapping to a huge vertex number.
        int64_t v = indices ? int64_t(indices[i]) + baseVertex : int64_t(firstVertex) + i;
        if (v < 0 || v > 0x7FFFFFFF)
            return D3DERR_INVALIDCALL;
        order[i] = uint32_t(v);
        // From here on arrays with one entry per vertex are indexed by v - minV, which keeps them
        // as small as the range the draw touches.
        minV = std::min(minV, order[i]);
        maxV = std::max(maxV, order[i]);
    }
    (void)indexCount;

    // Elements the fixed-function stage reads, each checked against its stream.
    struct Input
    {
        const D3DVERTEXELEMENT9* e = nullptr;
    };
    Input position, positionT, normal, color[2], tex[8];
    for (const D3DVERTEXELEMENT9& e : m_Declaration->Elements())
    {
        // The stream number was checked when the declaration was made. Each element in the
        // declaration needs a bound, unlocked buffer, even one that the current program does not
        // read.
        const Stream& s = m_Streams[e.Stream];
        if (!s.buffer)
            return D3DERR_INVALIDCALL;
        if (s.buffer->IsLocked())
            return D3DERR_INVALIDCALL;
        // Checking the highest vertex covers the lower ones. With offset 0, highest vertex 3,
        // stride 20 and an element of 8 bytes at 12, the end is 60 + 12 + 8 = 80, so a buffer of
        // 80 bytes just passes.
        uint64_t end = uint64_t(s.offset) + uint64_t(maxV) * s.stride + e.Offset + ElementSize(e.Type);
        if (end > s.buffer->Length())
            return D3DERR_INVALIDCALL;
        switch (e.Usage)
        {
        case D3DDECLUSAGE_POSITION:
            if (e.UsageIndex == 0)
                position.e = &e;
            break;
        case D3DDECLUSAGE_POSITIONT:
            positionT.e = &e;
            break;
        case D3DDECLUSAGE_NORMAL:
            if (e.UsageIndex == 0)
                normal.e = &e;
            break;
        case D3DDECLUSAGE_COLOR:
            if (e.UsageIndex < 2)
                color[e.UsageIndex].e = &e;
            break;
        case D3DDECLUSAGE_TEXCOORD:
            if (e.UsageIndex < 8)
                tex[e.UsageIndex].e = &e;
            break;
        default:
            break;
        }
    }
    // The fixed-function stage needs a position. A vertex program may build one from other inputs,
    // so it is not required there.
    if (!position.e && !positionT.e && !vsProg)
        return D3DERR_INVALIDCALL;
    if (vsProg)
        positionT.e = nullptr; // a vertex program writes clip-space positions
    if (!m_RenderTarget)
        return D3DERR_INVALIDCALL;

    // Each element's first byte in its stream, and the stream's stride.
    std::array<const uint8_t*, 16> streamData{};
    // Entries of unbound streams stay null. They are not read, because the loop above has refused
    // declarations that name such a stream.
    for (uint32_t i = 0; i < 16; ++i)
        if (m_Streams[i].buffer)
            streamData[i] = m_Streams[i].buffer->Data() + m_Streams[i].offset;
    auto fetch = [&](const D3DVERTEXELEMENT9* e, uint32_t v, float out[4]) {
        ReadElement(streamData[e->Stream] + size_t(v) * m_Streams[e->Stream].stride + e->Offset, e->Type,
                    out);
    };

    const DeviceStates& st = m_States;
    const auto& rs = st.render;
    // The fixed-function transforms (a vertex program does without them).
    Mat4 world{}, wv{}, wvp{};
    if (!vsProg)
    {
        world = FromD3D(st.world);
        wv = Mul(world, FromD3D(st.view));
        wvp = Mul(wv, FromD3D(st.projection));
    }
    // Vertices that are already on screen are taken as they come, without lighting.
    bool lighting = rs[D3DRS_LIGHTING] != 0 && !positionT.e;
    bool colorVertex = rs[D3DRS_COLORVERTEX] != 0;
    Color4 ambientRS = ColorFromARGB(rs[D3DRS_AMBIENT]);
    uint32_t fogVertex = rs[D3DRS_FOGVERTEXMODE];
    float fogStart = std::bit_cast<float>(rs[D3DRS_FOGSTART]),
          fogEnd = std::bit_cast<float>(rs[D3DRS_FOGEND]);
    float fogDensity = std::bit_cast<float>(rs[D3DRS_FOGDENSITY]);
    ClipSetup cs;
    // Pre-transformed vertices ignore user planes. The mask 0x3F keeps the bits of the six planes
    // that exist.
    cs.userPlanes = positionT.e ? 0 : (rs[D3DRS_CLIPPLANEENABLE] & 0x3F);
    // Only the texture coordinate sets that enabled stages read are carried to the pixels.
    {
        int highestSet = -1;
        // The low 16 bits of D3DTSS_TEXCOORDINDEX are the set's number, and higher bits carry
        // flags in Direct3D 9. If stage 0 reads set 0 and stage 1 is disabled, nv is kVaryingTex +
        // 4. With stage 0 disabled no set is carried and nv is kVaryingTex.
        for (uint32_t stage = 0; stage < 8 && st.stage[stage][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++stage)
            highestSet = std::max(highestSet,
                                  int(std::min<uint32_t>(st.stage[stage][D3DTSS_TEXCOORDINDEX] & 0xFFFF, 7)));
        cs.nv = uint32_t(kVaryingTex + 4 * (highestSet + 1));
    }

    const D3DVIEWPORT9& vp = st.viewport;
    // Bounds the arrays with one entry per vertex. A draw that uses only vertices 0 and 2000000000
    // would otherwise ask for storage for everything in between.
    uint32_t range = maxV - minV + 1;
    if (range > (1u << 24))
        return D3DERR_INVALIDCALL;
    // The pixels that may be written: the viewport cut by the colour target, the depth surface and
    // the scissor. An empty result ends the draw with success before any vertex is read.
    RECT clip = {int32_t(vp.X), int32_t(vp.Y), int32_t(vp.X + vp.Width), int32_t(vp.Y + vp.Height)};
    clip.right = std::min(clip.right, int32_t(m_RenderTarget->Width()));
    clip.bottom = std::min(clip.bottom, int32_t(m_RenderTarget->Height()));
    if (m_DepthStencil)
    {
        clip.right = std::min(clip.right, int32_t(m_DepthStencil->Width()));
        clip.bottom = std::min(clip.bottom, int32_t(m_DepthStencil->Height()));
    }
    if (rs[D3DRS_SCISSORTESTENABLE])
    {
        const RECT& s = st.scissor;
        clip = {std::max(clip.left, s.left), std::max(clip.top, s.top), std::min(clip.right, s.right),
                std::min(clip.bottom, s.bottom)};
    }
    if (clip.left >= clip.right || clip.top >= clip.bottom)
        return D3D_OK;

    // The draw waits in the rasteriser's frame with what its pixels read; its set-up is made in
    // place.
    // The textures the draw may read: those of the pixel program's samplers, of the fixed stages
    // up to the first disabled one and of the vertex program's samplers. Others left bound from
    // earlier draws are not waited for, nor do they make the draw wait (a target's own texture,
    // say, still bound to a stage nothing samples).
    std::array<IDirect3DBaseTexture9*, 20> reads{};
    for (uint32_t stage = 0; stage < 8 && st.stage[stage][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++stage)
        reads[stage] = m_Textures[stage];
    for (uint32_t s = 0; s < 16 && psProg; ++s)
        if ((psProg->samplerMask >> s) & 1)
            reads[s] = m_Textures[s];
    for (uint32_t s = 0; s < 4 && vsProg; ++s)
        if ((vsProg->samplerMask >> s) & 1)
            reads[16 + s] = m_Textures[16 + s];
    if (m_Backend)
    {
        {
            DrawInputs in;
            in.states = &m_States;
            in.target = m_RenderTarget;
            in.depth = m_DepthStencil;
            in.textures = &m_Textures;
            for (uint32_t i = 0; i < 16; ++i)
                in.streams[i] = {m_Streams[i].buffer, m_Streams[i].offset, m_Streams[i].stride};
            in.declaration = m_Declaration;
            in.vertexShader = m_VertexShader;
            in.pixelShader = m_PixelShader;
            in.type = type;
            in.primitiveCount = primitiveCount;
            in.order = &order;
            in.firstVertex = minV;
            in.lastVertex = maxV;
            in.clip = clip;
            in.queries = &m_ActiveQueries;
            // The back-end reports true when it has taken the draw, and nothing is left to do
            // here.
            if (m_Backend->Draw(in))
                return D3D_OK;
        }
        // The rasteriser needs current memory, so what the back-end drew is brought back first.
        // Written then names the surfaces the rasteriser is about to draw in, whose memory will be
        // newer than the back-end's copy.
        FinishDeviceWork(this);
        m_Backend->Written(m_RenderTarget);
        if (m_DepthStencil)
            m_Backend->Written(m_DepthStencil);
    }
    // The textures are passed along so that the draw can wait for earlier work that still writes
    // to them. The record stays with the rasteriser until its pixels are done, and its storage is
    // used again later.
    DrawRecord& record = m_Raster->BeginDraw(m_RenderTarget, m_DepthStencil, reads);
    DrawContext& ctx = record.ctx;
    ctx.states = &m_States;
    ctx.target = m_RenderTarget;
    ctx.depth = m_DepthStencil;
    for (int t = 0; t < 16; ++t)
        ctx.textures[t] = reads[t];
    ctx.clip = clip;

    // Programmable stages: the pixel program's input slots, the vertex program's output
    // slots, matched by semantics, and their constants.
    Vesk::Gpu::PixelShaderSetup& psSetup = record.shader;
    Vesk::Gpu::ShaderEnv& vsEnv = scratch.vsEnv;
    std::array<int16_t, 12> vsOutSlot;
    vsOutSlot.fill(-1);
    std::array<const D3DVERTEXELEMENT9*, 16> vsInput{};
    if (psProg)
    {
        using namespace Vesk::Gpu;
        // A slot of -1 marks an input register that no varying feeds.
        psSetup.inputSlots.fill(-1);
        psSetup.fog = psProg->major < 3;
        PrepareEnv(psSetup.env, *psProg, st.psConstants, st.psInts, st.psBools);
        psSetup.env.states = &m_States;
        for (uint32_t s = 0; s < 16; ++s)
        {
            ShaderSampler& smp = psSetup.env.samplers[s];
            if (!((psProg->samplerMask >> s) & 1))
            {
                // Not read by the program: only marked empty (the record's storage is kept from
                // draw to draw, and a whole prepared sampler is large).
                smp.texture = nullptr;
                smp.prepared = false;
                continue;
            }
            smp.texture = m_Textures[s];
            smp.state = SamplerFromStates(st.sampler[s]);
            // A sampler without a texture keeps the size 1 by 1, so code that divides by the size
            // does not meet a zero.
            smp.width = smp.height = 1;
            smp.levels.format = D3DFMT_UNKNOWN;
            smp.levels.levelCount = 0;
            smp.prepared = PrepareSampler(smp.texture, smp.state, smp.levels);
            if (m_Textures[s])
            {
                if (IDirect3DSurface9* l0 = m_Textures[s]->Level(0, 0))
                {
                    smp.width = l0->Width();
                    smp.height = l0->Height();
                }
                else if (m_Textures[s]->GetType() == D3DRTYPE_VOLUMETEXTURE)
                {
                    auto* vol = static_cast<IDirect3DVolumeTexture9*>(m_Textures[s])->Volume(0);
                    smp.width = vol ? vol->width : 1;
                    smp.height = vol ? vol->height : 1;
                }
            }
        }
        PlanWidePixels(psSetup.env, psSetup.wide);
        // Programs before model 3.0 name their inputs by fixed registers, so all eight coordinate
        // sets are carried: eight times four floats.
        if (psProg->major < 3)
            cs.nv = uint32_t(kVaryingTex + 32);
        else
        {
            // For model 3.0 the declared semantics decide. Those with a fixed place use it, and
            // the others take the extra slots in order of declaration, four floats each. When the
            // extra slots run out, the register stays at -1. top ends up just past the highest
            // slot used, and that becomes nv.
            int extra = 0, top = 0;
            for (const ShaderDecl& d : psProg->decls)
            {
                if (d.type != Sh::REG_INPUT || d.index >= 10)
                    continue;
                int slot = FixedVaryingSlot(d.usage, d.usageIndex);
                if (slot < 0 && extra < kExtraVaryingSlots)
                    slot = kExtraVaryingBase + 4 * extra++;
                psSetup.inputSlots[d.index] = int16_t(slot);
                if (slot >= 0)
                    top = std::max(top, slot == kVaryingFog ? kVaryingFog + 1 : slot + 4);
            }
            cs.nv = uint32_t(top);
        }
    }
    if (vsProg)
    {
        using namespace Vesk::Gpu;
        // The constants and plan of the last draw serve while its program and constants stay.
        // Float constants set since are copied alone, and the plan takes a new number (what the
        // machines worked out from the old values is not used again).
        if (scratch.vsProgram.get() != vsProg || scratch.vsGeneration != m_VsConstantsGeneration)
        {
            PrepareEnv(vsEnv, *vsProg, st.vsConstants, st.vsInts, st.vsBools);
            PlanWideVertices(vsEnv, scratch.vsPlan);
            // Remembered only after the environment and plan were made, so that the next draw can
            // compare its program and generation with them.
            scratch.vsProgram = m_VertexShader->m_Decoded;
            scratch.vsGeneration = m_VsConstantsGeneration;
        }
        else if (m_VsFloatsFirst < m_VsFloatsEnd)
        {
            RefreshEnvFloats(vsEnv, st.vsConstants, m_VsFloatsFirst, m_VsFloatsEnd);
            RenumberPlan(scratch.vsPlan);
        }
        // An empty range: the first is above the end. Whichever branch ran, the prepared constants
        // are now current.
        m_VsFloatsFirst = ~0u;
        m_VsFloatsEnd = 0;
        for (uint32_t s = 0; s < 4; ++s)
        {
            // Vertex samplers s0..s3 are D3DVERTEXTEXTURESAMPLER0..3.
            ShaderSampler& smp = vsEnv.samplers[s];
            if (!((vsProg->samplerMask >> s) & 1))
            {
                smp.texture = nullptr; // not read by the program
                continue;
            }
            // Set again for each draw, because textures and sampler states can change without a
            // change of the constants' generation.
            smp.texture = m_Textures[16 + s];
            smp.state = SamplerFromStates(st.sampler[16 + s]);
            smp.width = smp.height = 1;
            if (IDirect3DSurface9* l0 = smp.texture ? smp.texture->Level(0, 0) : nullptr)
            {
                smp.width = l0->Width();
                smp.height = l0->Height();
            }
        }
        // The outputs' slots follow from the two programs alone: worked out again only when
        // either changes.
        const std::shared_ptr<const ShaderProgram> noProgram;
        // An empty pointer stands for the fixed pixel stages, so switching between a program and
        // no program also counts as a change of the pair.
        const std::shared_ptr<const ShaderProgram>& psShared = psProg ? m_PixelShader->m_Decoded : noProgram;
        if (scratch.slotsVs != m_VertexShader->m_Decoded || scratch.slotsPs != psShared)
        {
            for (int reg = 0; reg < 12; ++reg)
            {
                vsOutSlot[size_t(reg)] = -1;
                uint8_t usage = 0, index = 0;
                if (!VertexOutputSemantic(*vsProg, reg, usage, index))
                    continue;
                // A semantic with a fixed place goes there. Another one is looked up among the
                // pixel program's declared inputs and gets the slot assigned to it above, so
                // psSetup.inputSlots has to be filled before this runs. Without a match the slot
                // is -1 and the output is dropped.
                int slot = FixedVaryingSlot(usage, index);
                if (slot < 0 && psProg && psProg->major >= 3)
                    for (const ShaderDecl& d : psProg->decls)
                        if (d.type == Sh::REG_INPUT && d.index < 10 && d.usage == usage &&
                            d.usageIndex == index)
                            slot = psSetup.inputSlots[d.index];
                vsOutSlot[size_t(reg)] = int16_t(slot);
            }
            scratch.slotsVs = m_VertexShader->m_Decoded;
            scratch.slotsPs = psShared;
            scratch.vsOutSlot = vsOutSlot;
        }
        else
            vsOutSlot = scratch.vsOutSlot;
        if (!psProg)
        {
            // The fixed pixel stages read colours, fog and the sets their stages name.
            cs.nv = std::max<uint32_t>(cs.nv, kVaryingFog + 1);
        }
        // Connects each declared input register to the first vertex element with the same usage
        // and index. A register without one stays null and reads (0, 0, 0, 1).
        for (const ShaderDecl& d : vsProg->decls)
        {
            if (d.type != Sh::REG_INPUT || d.index >= 16)
                continue;
            for (const D3DVERTEXELEMENT9& e : m_Declaration->Elements())
                if (e.Usage == d.usage && e.UsageIndex == d.usageIndex)
                {
                    vsInput[d.index] = &e;
                    break;
                }
        }
    }
    // A ClipVertex has room for kMaxVaryings, and the loops that use nv do not check again.
    cs.nv = std::min<uint32_t>(cs.nv, kMaxVaryings);
    ctx.varyingCount = cs.nv;
    if (psProg)
    {
        ctx.pixelShader = &record.shader;
        record.program = m_PixelShader->m_Decoded;
        if (psProg->major < 2)
        {
            // Model 1 programs read the bump-mapping and projection states of the stages.
            if (!record.states)
                record.states = std::make_unique<DeviceStates>();
            // The pixels may be shaded after this call has returned, when the device's states
            // already hold later values. The stage states are therefore copied into the record,
            // and the program's environment is pointed at the copy.
            record.states->stage = m_States.stage;
            record.shader.env.states = record.states.get();
        }
    }
    // A vertex program's inputs for source vertex v, and its clip-space vertex from the outputs
    // (with its outside-plane bits).
    auto vsInputs = [&](uint32_t v, std::array<Vesk::Gpu::Vec4, 16>& in)
    {
        for (int r = 0; r < 16; ++r)
        {
            in[size_t(r)] = {0, 0, 0, 1};
            if (vsInput[size_t(r)])
                fetch(vsInput[size_t(r)], v, in[size_t(r)].data());
        }
    };
    // Registers are written in ascending order, so a later one overrides an earlier one on a
    // shared slot. PlanBlockVaryings resolves its sources in the same order.
    auto vsFinish = [&](const Vesk::Gpu::VertexOutputs& out, ClipVertex& cv) -> uint32_t
    {
        std::copy(out.pos.begin(), out.pos.end(), cv.c);
        for (int reg = 0; reg < 12; ++reg)
        {
            int slot = vsOutSlot[size_t(reg)];
            if (slot < 0)
                continue;
            const Vesk::Gpu::Vec4& o = out.o[size_t(reg)];
            if (slot == kVaryingFog)
                cv.v[slot] = o[0];
            else
                for (int k = 0; k < 4; ++k)
                    cv.v[slot + k] = o[size_t(k)];
        }
        // User clip planes of a vertex program are in clip space.
        if (cs.userPlanes)
            for (int k = 0; k < 6; ++k)
            {
                const auto& pl = st.clipPlanes[k];
                cv.dist[k] = pl[0] * cv.c[0] + pl[1] * cv.c[1] + pl[2] * cv.c[2] + pl[3] * cv.c[3];
            }
        uint32_t mask = 0;
        Outside(cv, cs, mask);
        return mask;
    };
    // Transforms source vertex minV + i into cv; returns its outside-plane bits. Each call for
    // one vertex gives the same result, so clipping transforms again the few it needs.
    auto transform = [&](uint32_t i, ClipVertex& cv) -> uint32_t
    {
        uint32_t v = minV + i;
        uint32_t mask = 0;
        // Only the leading cs.nv varyings go on to the pixels (and to clipping).
        std::fill(cv.v, cv.v + cs.nv, 0.0f);
        std::fill(std::begin(cv.dist), std::end(cv.dist), 0.0f);
        if (vsProg)
        {
            std::array<Vesk::Gpu::Vec4, 16> in;
            vsInputs(v, in);
            Vesk::Gpu::VertexOutputs out;
            Vesk::Gpu::RunVertexProgram(vsEnv, in, out);
            return vsFinish(out, cv);
        }
        // Without vertex colours the diffuse colour is opaque white and the specular is all zero,
        // including the alpha that can serve as fog.
        float c0[4] = {1, 1, 1, 1}, c1[4] = {0, 0, 0, 0};
        bool has0 = color[0].e != nullptr, has1 = color[1].e != nullptr;
        if (has0)
            fetch(color[0].e, v, c0);
        if (has1)
            fetch(color[1].e, v, c1);
        float viewZ = 0.0f;
        if (positionT.e)
        {
            float p[4];
            fetch(positionT.e, v, p);
            // Already on screen: keep it in clip form with w = 1 / rhw so that the divide
            // gives the position back.
            float rhw = p[3] != 0.0f ? p[3] : 1.0f;
            float w = 1.0f / rhw;
            // The inverse of the viewport mapping in ToScreen. In a viewport 640 wide at X = 0,
            // screen x = 320 gives (320 / 320 - 1) * w = 0, which ToScreen maps back to 320. With
            // a depth range of zero width, z becomes 0 rather than the result of a division by
            // zero.
            cv.c[0] = ((p[0] - float(vp.X)) / (float(vp.Width) * 0.5f) - 1.0f) * w;
            cv.c[1] = (1.0f - (p[1] - float(vp.Y)) / (float(vp.Height) * 0.5f)) * w;
            float zr = vp.MaxZ - vp.MinZ;
            cv.c[2] = (zr != 0.0f ? (p[2] - vp.MinZ) / zr : 0.0f) * w;
            cv.c[3] = w;
        }
        else
        {
            float p[4];
            fetch(position.e, v, p);
            p[3] = 1.0f;
            Transform(p, wvp, cv.c);
            float vpos[4];
            Transform(p, wv, vpos);
            // The view-space depth is needed only for fog, but comes from the same position as the
            // clip coordinates.
            viewZ = vpos[2];
            if (cs.userPlanes)
            {
                float wp[4];
                Transform(p, world, wp);
                for (int k = 0; k < 6; ++k)
                {
                    // For the fixed-function stage the planes are in world space, so the distance
                    // uses the position after the world matrix alone.
                    const auto& pl = st.clipPlanes[k];
                    cv.dist[k] = pl[0] * wp[0] + pl[1] * wp[1] + pl[2] * wp[2] + pl[3] * wp[3];
                }
            }
        }
        float* diffuse = cv.v + kVaryingDiffuse;
        float* specular = cv.v + kVaryingSpecular;
        if (lighting)
        {
            // Lit without lights: emissive plus the ambient light on the ambient colour, each
            // taken from the material or from a vertex colour as the sources say.
            const D3DMATERIAL9& m = st.material;
            // A vertex colour is used only when D3DRS_COLORVERTEX is on and the declaration has
            // that colour. Otherwise the material's own colour serves.
            auto source = [&](uint32_t state, const D3DCOLORVALUE& mat) -> Color4
            {
                uint32_t src = colorVertex ? rs[state] : D3DMCS_MATERIAL;
                if (src == D3DMCS_COLOR1 && has0)
                    return {c0[0], c0[1], c0[2], c0[3]};
                if (src == D3DMCS_COLOR2 && has1)
                    return {c1[0], c1[1], c1[2], c1[3]};
                return {mat.r, mat.g, mat.b, mat.a};
            };
            Color4 amb = source(D3DRS_AMBIENTMATERIALSOURCE, m.Ambient);
            Color4 emi = source(D3DRS_EMISSIVEMATERIALSOURCE, m.Emissive);
            Color4 dif = source(D3DRS_DIFFUSEMATERIALSOURCE, m.Diffuse);
            diffuse[0] = emi.r + amb.r * ambientRS.r;
            diffuse[1] = emi.g + amb.g * ambientRS.g;
            diffuse[2] = emi.b + amb.b * ambientRS.b;
            // Only the alpha of the diffuse source is used, since no light adds to the colour. The
            // sums are not clamped here.
            diffuse[3] = dif.a;
            specular[0] = specular[1] = specular[2] = specular[3] = 0.0f;
        }
        else
        {
            std::copy(c0, c0 + 4, diffuse);
            std::copy(c1, c1 + 4, specular);
        }
        // Stops at the sets that nv has room for. A carried set that the declaration lacks reads
        // (0, 0, 0, 1).
        for (int t = 0; t < 8 && kVaryingTex + 4 * t < int(cs.nv); ++t)
        {
            float tc[4] = {0, 0, 0, 1};
            if (tex[t].e)
                fetch(tex[t].e, v, tc);
            std::copy(tc, tc + 4, cv.v + kVaryingTex + 4 * t);
        }
        // Without a vertex fog mode the fog factor is the specular alpha, as Direct3D defines it.
        // When lighting is on that alpha is 0.
        float fog = specular[3];
        if (!positionT.e && fogVertex != D3DFOG_NONE)
        {
            float d = std::fabs(viewZ);
            // Linear fog from 10 to 20 at distance 15 gives (20 - 15) / 10 = 0.5, where 1 means no
            // fog. Equal limits give 1 and avoid a division by zero. The distance is the absolute
            // view depth, so both handednesses work.
            if (fogVertex == D3DFOG_LINEAR)
                fog = fogEnd == fogStart ? 1.0f : (fogEnd - d) / (fogEnd - fogStart);
            else if (fogVertex == D3DFOG_EXP)
                fog = std::exp(-fogDensity * d);
            else
                fog = std::exp(-(fogDensity * d) * (fogDensity * d));
        }
        cv.v[kVaryingFog] = fog;
        Outside(cv, cs, mask);
        return mask;
    };

    // The list is copied, so the draw is credited to the queries open now, even if one of them
    // ends before the pixels are shaded.
    record.queries.assign(m_ActiveQueries.begin(), m_ActiveQueries.end());

    // Every vertex of the range is transformed once; those inside every plane get their
    // screen form at their own index, and clipping appends the vertices it makes.
    // Room is left for the vertices clipping makes: growing the array at the first clipped
    // triangle would copy every vertex of the draw into new storage.
    RasterVertices& screen = record.verts;
    // For 1000 vertices the reserved room is 1000 + 250 + 64 = 1314. The array is then sized to
    // the whole range before the transform, because vertices are written by index and possibly
    // from several threads.
    screen.Reset(cs.nv, size_t(range) + range / 4 + 64);
    screen.Resize(range);
    std::vector<uint32_t>& outside = scratch.outside;
    outside.assign(range, 0);
    // Only the vertices the primitives use are transformed, each once.
    std::vector<uint8_t>& used = scratch.used;
    // An empty list means that each vertex of the range is used, which holds for draws without
    // indices. With indices, the gaps in the range stay unmarked and are not transformed.
    used.clear();
    if (indices)
    {
        used.assign(range, 0);
        for (uint32_t i = 0; i < vertexCount; ++i)
            used[order[i] - minV] = 1;
    }
    const Vesk::Gpu::WidePlan& vsPlan = scratch.vsPlan;
    // Blocks need a vertex program whose plan can run that way and a path other than the scalar
    // one. In other cases the vertices go through transform one by one.
    bool wideVertices = vsProg && m_Raster->Path() != DrawPath::Scalar && vsPlan.usable;
    bool narrow = m_Raster->Path() == DrawPath::Narrow;
    // What the vertex blocks read, and how their outputs become screen vertices, once a draw.
    BlockFetch blockFetch[16];
    int blockFetchCount = 0;
    BlockFinish blockFinish;
    if (wideVertices)
    {
        for (int r = 0; r < 16; ++r)
            if (const D3DVERTEXELEMENT9* e = vsInput[size_t(r)])
                blockFetch[blockFetchCount++] = {streamData[e->Stream] + e->Offset,
                                                 m_Streams[e->Stream].stride, e->Type, r};
        blockFinish.cs = cs;
        blockFinish.clipPlanes = &st.clipPlanes;
        blockFinish.vpX = float(vp.X);
        blockFinish.vpY = float(vp.Y);
        blockFinish.vpWidth = float(vp.Width);
        blockFinish.vpHeight = float(vp.Height);
        blockFinish.minZ = vp.MinZ;
        blockFinish.zRange = vp.MaxZ - vp.MinZ;
    }
    // Draws done on this thread keep the clip-space vertices that clipping reads: those outside
    // some plane as they are transformed, and those inside once clipping asks for them.
    constexpr uint32_t kVertexChunk = 2048;
    // Below 4096 vertices the range is transformed on this thread in one piece, so the list of
    // kept vertices can grow without a lock. Larger draws are shared out and keep nothing, and
    // clipping transforms their vertices again.
    bool keepClipped = range < 2 * kVertexChunk;
    KeptClipVertices keep;
    if (keepClipped)
    {
        scratch.kept.clear();
        scratch.keptAt.assign(range, KeptClipVertices::kNotKept);
        keep.kept = &scratch.kept;
        keep.at = scratch.keptAt.data();
    }
    auto transformRange = [&](uint32_t first, uint32_t last)
    {
        ClipVertex cv;
        if (wideVertices)
        {
            // Vertex programs run on blocks of vertices.
            thread_local std::unique_ptr<Vesk::Gpu::VertexBlock> block;
            // The block's input registers that hold (0, 0, 0, 1) on every lane (bits).
            thread_local uint32_t blockDefaults = 0;
            if (!block)
            {
                // Each thread makes its block once and keeps it for later draws. No register of a
                // new block has been filled yet, so no default bit is set.
                block = std::make_unique<Vesk::Gpu::VertexBlock>();
                blockDefaults = 0;
            }
            uint32_t lanes[Vesk::Gpu::kBlockPixels];
            // Inputs without an element read (0, 0, 0, 1) on every lane; the others are fetched
            // lane by lane, element by element.
            for (int r = 0; r < 16; ++r)
            {
                // Fetched data will overwrite this register, so it no longer counts as holding the
                // defaults. If a later draw leaves the input unfed, the cleared bit makes it fill
                // the register again.
                if (vsInput[size_t(r)])
                    blockDefaults &= ~(1u << r);
                else if (!((blockDefaults >> r) & 1))
                {
                    for (int k = 0; k < 4; ++k)
                        std::fill(std::begin(block->in[r][k]), std::end(block->in[r][k]),
                                  k == 3 ? 1.0f : 0.0f);
                    blockDefaults |= 1u << r;
                }
            }
            // A copy for each call, because PlanBlockVaryings stores pointers into this thread's
            // own block.
            BlockFinish fin = blockFinish;
            PlanBlockVaryings(fin, vsOutSlot, *block);
            uint32_t vertex[Vesk::Gpu::kBlockPixels];
            for (uint32_t i = first; i < last;)
            {
                int n = 0;
                // Gathers up to a full block of used vertices and skips the gaps, so a block can
                // span a longer stretch of the range. n is 0 only when no used vertex is left.
                if (used.empty())
                    for (; i < last && n < Vesk::Gpu::kBlockPixels; ++i)
                        lanes[n++] = i;
                else
                    for (; i < last && n < Vesk::Gpu::kBlockPixels; ++i)
                        if (used[i])
                            lanes[n++] = i;
                if (n == 0)
                    break;
                // lanes counts from minV and indexes the results, while vertex is the number in
                // the stream and is used for fetching.
                for (int l = 0; l < n; ++l)
                    vertex[l] = minV + lanes[l];
                for (int f = 0; f < blockFetchCount; ++f)
                    FetchLanes(blockFetch[f], vertex, n, block->in[blockFetch[f].reg]);
                block->count = n;
                RunVertexBlock(vsEnv, vsPlan, *block, narrow);
                FinishBlock(fin, *block, n, lanes, outside.data(), screen, keepClipped ? &keep : nullptr);
            }
            return;
        }
        // The one-vertex path. It stores the same three things as FinishBlock: the clip mask, the
        // screen form of inside vertices, and the kept clip form of the others.
        for (uint32_t i = first; i < last; ++i)
        {
            if (!used.empty() && !used[i])
                continue;
            outside[i] = transform(i, cv);
            if (!outside[i])
                ToScreen(cv, vp, cs.nv, screen.At(i));
            else if (keepClipped)
            {
                keep.at[i] = uint32_t(keep.kept->size());
                keep.kept->push_back(cv);
            }
        }
    };
    if (!keepClipped)
    {
        // The vertex stages read only the draw's state: large draws share it out.
        uint32_t chunks = (range + kVertexChunk - 1) / kVertexChunk;
        m_Raster->ParallelFor(chunks, [&](uint32_t c)
                              { transformRange(c * kVertexChunk, std::min(range, (c + 1) * kVertexChunk)); });
    }
    else
        transformRange(0, range);
    auto screenOf = [](uint32_t local) { return local; };
    // Returns by value because the kept list may move its storage at the next push, and callers
    // ask for two or three vertices in a row.
    auto clipVertex = [&](uint32_t local)
    {
        ClipVertex cv;
        if (!keepClipped)
        {
            transform(local, cv);
            return cv;
        }
        // An inside vertex was stored only in screen form. Its clip form is made at the first
        // request and kept for the neighbouring primitives that share it.
        if (keep.at[local] == KeptClipVertices::kNotKept)
        {
            transform(local, cv);
            keep.at[local] = uint32_t(keep.kept->size());
            keep.kept->push_back(cv);
        }
        return (*keep.kept)[keep.at[local]];
    };

    if (type == D3DPT_POINTLIST)
    {
        // Points are drawn in the order of their first use, each once.
        RasterVertices points;
        points.Reset(cs.nv, vertexCount);
        std::vector<bool> used(range, false);
        for (uint32_t i = 0; i < vertexCount; ++i)
        {
            // A point with its centre outside a plane is dropped whole, and no clipping is tried.
            uint32_t l = order[i] - minV;
            if (!outside[l] && !used[l])
            {
                used[l] = true;
                std::copy(screen[l], screen[l] + RasterVertices::kVaryings + cs.nv, points.Add());
            }
        }
        // The record now holds the points alone, packed in drawing order, so the submission needs
        // no index list.
        std::swap(record.verts, points);
        m_Raster->SubmitPoints(record);
    }
    else if (type == D3DPT_LINELIST || type == D3DPT_LINESTRIP)
    {
        std::vector<uint32_t>& lines = scratch.lines;
        lines.clear();
        for (uint32_t p = 0; p < primitiveCount; ++p)
        {
            // A list takes separate pairs of vertices. In a strip segment p joins vertices p and p
            // + 1, so neighbouring segments share one.
            uint32_t a = type == D3DPT_LINELIST ? order[2 * p] - minV : order[p] - minV;
            uint32_t b = type == D3DPT_LINELIST ? order[2 * p + 1] - minV : order[p + 1] - minV;
            // Both ends lie outside the same plane, so no part of the segment can be visible.
            if (outside[a] & outside[b])
                continue;
            if (!(outside[a] | outside[b]))
            {
                lines.push_back(screenOf(a));
                lines.push_back(screenOf(b));
                continue;
            }
            // Clip the segment against each plane it crosses.
            ClipVertex va = clipVertex(a), vb = clipVertex(b);
            bool keep = true;
            for (int pl = 0; pl < 12 && keep; ++pl)
            {
                if (!((outside[a] | outside[b]) & (1u << pl)))
                    continue;
                // t is measured from va to vb in both cases. With da = -1 and db = 3 it is -1 / -4
                // = 1/4, and va moves a quarter of the way to vb, onto the plane. The distances
                // are taken anew for each plane because an earlier cut may have moved an end.
                float da = PlaneDistance(va, pl), db = PlaneDistance(vb, pl);
                if (da < 0 && db < 0)
                    keep = false;
                else if (da < 0)
                    va = Lerp(va, vb, da / (da - db), cs.nv);
                else if (db < 0)
                    vb = Lerp(va, vb, da / (da - db), cs.nv);
            }
            if (!keep)
                continue;
            // Clipped ends are appended after the range's own vertices, so the shared vertices
            // stay intact for other segments. The index is read before Add makes the array longer.
            lines.push_back(uint32_t(screen.Size()));
            ToScreen(va, vp, cs.nv, screen.Add());
            lines.push_back(uint32_t(screen.Size()));
            ToScreen(vb, vp, cs.nv, screen.Add());
        }
        m_Raster->SubmitLines(record, lines);
    }
    else
    {
        std::vector<uint32_t>& tris = scratch.tris;
        // Room for every primitive whole; clipping may add more.
        tris.resize(size_t(primitiveCount) * 3);
        size_t triCount = 0;
        auto addTriangle = [&](uint32_t a, uint32_t b, uint32_t c)
        {
            // Doubling keeps the number of reallocations small when clipping makes many triangles.
            // The extra 3 guarantees room for the one being added.
            if (triCount + 3 > tris.size())
                tris.resize(2 * tris.size() + 3);
            uint32_t* t = tris.data() + triCount;
            t[0] = a;
            t[1] = b;
            t[2] = c;
            triCount += 3;
        };
        std::vector<ClipVertex>& poly = scratch.poly;
        for (uint32_t p = 0; p < primitiveCount; ++p)
        {
            uint32_t a, b, c;
            if (type == D3DPT_TRIANGLELIST)
            {
                a = order[3 * p];
                b = order[3 * p + 1];
                c = order[3 * p + 2];
            }
            else if (type == D3DPT_TRIANGLESTRIP)
            {
                // Every second triangle of a strip swaps two vertices to keep its winding.
                a = order[p];
                b = order[p + 1];
                c = order[p + 2];
                // Triangle 1 of a strip has the corners 1, 2, 3 and is drawn as 2, 1, 3. Without
                // the swap every odd triangle would face the other way and be culled.
                if (p & 1)
                    std::swap(a, b);
            }
            else
            {
                // The triangles of a fan share the first vertex: triangle 0 is 0, 1, 2 and
                // triangle 1 is 0, 2, 3.
                a = order[0];
                b = order[p + 1];
                c = order[p + 2];
            }
            a -= minV;
            b -= minV;
            c -= minV;
            // All three corners lie outside one common plane, so the triangle cannot reach the
            // visible volume. Corners outside different planes go on to clipping.
            if (outside[a] & outside[b] & outside[c])
                continue;
            uint32_t any = outside[a] | outside[b] | outside[c];
            // Only the near, far and user planes matter for drawing: the guard band is wide
            // enough for the rasteriser, so x and y are clipped only when a vertex leaves it.
            if (!any)
            {
                addTriangle(screenOf(a), screenOf(b), screenOf(c));
                continue;
            }
            poly.assign({clipVertex(a), clipVertex(b), clipVertex(c)});
            // Only the planes that some corner is outside of are applied. The other planes have
            // the whole triangle inside them, and cutting never moves a vertex beyond the original
            // corners.
            ClipPolygon(poly, any, cs.nv);
            if (poly.size() < 3)
                continue;
            // The clipped polygon is convex and is split into a fan around its first vertex. Five
            // vertices from index 100 on give (100, 101, 102), (100, 102, 103) and (100, 103,
            // 104).
            uint32_t first = uint32_t(screen.Size());
            for (const ClipVertex& v : poly)
                ToScreen(v, vp, cs.nv, screen.Add());
            for (uint32_t k = 1; k + 1 < poly.size(); ++k)
            {
                addTriangle(first, first + k, first + k + 1);
            }
        }
        // Cuts the list to the entries really written, since it was sized for every primitive and
        // some may have been dropped.
        tris.resize(triCount);
        m_Raster->SubmitTriangles(record, tris);
    }
    return D3D_OK;
}
