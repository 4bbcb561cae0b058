// Vertices, declarations, matrices and a cube shared by the device's image tests.
#pragma once

#include "Platform/gpu/Device3D.h"

#include <cmath>
#include <vector>

namespace GpuTest
{

// One vertex in object space, 24 bytes without padding: position at byte 0, colour at 12, texture
// coordinates at 16. kVertexDecl spells out the same offsets, so a field added or moved here must
// be changed there too.
struct Vertex
{
    float x, y, z;
    D3DCOLOR color;
    float u, v;
};

// A vertex already in screen space, 28 bytes: the extra rhw pushes the colour to byte 16 and the
// texture coordinates to byte 20, as kScreenDecl has them.
struct ScreenVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

inline const D3DVERTEXELEMENT9 kVertexDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

// POSITIONT marks the position as already transformed, so Direct3D takes x, y, z and rhw as they
// are and skips vertex processing.
inline const D3DVERTEXELEMENT9 kScreenDecl[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

// The parameters of a windowed device of w x h A8R8G8B8 pixels, with a D24S8 depth-stencil
// surface when `depth`.
inline D3DPRESENT_PARAMETERS WindowedParams(uint32_t w, uint32_t h, bool depth)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = w;
    pp.BackBufferHeight = h;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = depth;
    // Direct3D reads this format only when EnableAutoDepthStencil is set, so it can stay filled in
    // without `depth`.
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    return pp;
}

inline D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

// Left-handed perspective projection (row vectors).
inline D3DMATRIX Perspective(float fovY, float aspect, float zn, float zf)
{
    D3DMATRIX m{};
    float ys = 1.0f / std::tan(fovY * 0.5f);
    m.m[0][0] = ys / aspect;
    m.m[1][1] = ys;
    // With w taken from z, depth runs from 0 at zn to 1 at zf: for zn = 1 and zf = 3, z = 3 gives
    // (3 * 1.5 - 1.5) / 3 = 1. zn and zf must differ.
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

// Turns by yaw about y first, then by pitch about x, and last moves by tz along z; with row
// vectors the matrix applied first stands on the left.
inline D3DMATRIX RotationYX(float yaw, float pitch, float tz)
{
    float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    D3DMATRIX ry = Identity(), rx = Identity(), r{};
    ry.m[0][0] = cy;
    ry.m[0][2] = -sy;
    ry.m[2][0] = sy;
    ry.m[2][2] = cy;
    rx.m[1][1] = cp;
    rx.m[1][2] = sp;
    rx.m[2][1] = -sp;
    rx.m[2][2] = cp;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += ry.m[i][k] * rx.m[k][j];
    r.m[3][2] = tz;
    return r;
}

// Returns 36 vertices, six per face, as a plain triangle list. Corners are repeated rather than
// indexed because each face has its own colour.
inline std::vector<Vertex> Cube()
{
    const float p[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                           {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    // Faces wound clockwise seen from outside.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3},
                             {1, 2, 6, 5}, {3, 7, 6, 2}, {0, 1, 5, 4}};
    const D3DCOLOR colors[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    std::vector<Vertex> v;
    for (int f = 0; f < 6; ++f)
    {
        const int* q = faces[f];
        // Both triangles share the diagonal q[0] to q[2] and keep the face's winding; uv follows
        // the same order, so the shared corners get equal coordinates in both.
        int order[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
        const float uv[6][2] = {{0, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}};
        for (int i = 0; i < 6; ++i)
            v.push_back({p[order[i]][0], p[order[i]][1], p[order[i]][2], colors[f], uv[i][0], uv[i][1]});
    }
    return v;
}

} // namespace GpuTest
