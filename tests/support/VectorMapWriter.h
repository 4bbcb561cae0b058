// Writes floor vector-map files ("VMAP", version 257): vertex table, index table and object
// records, little-endian, for the tests, the fuzz seeds and the demo data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Vesk::vmapwriter
{

struct Point
{
    float x, y, z;
};

struct Shape
{
    uint8_t flags = 0;
    uint8_t shapeColor = 0;
    uint8_t lineColor = 0;
    uint8_t lineWidth = 0;
    std::vector<Point> points;     // the outline's points first, then further fill vertices
    std::vector<uint16_t> indices; // fill triangles, relative to the shape's first vertex
    int32_t numEdges = -1;         // -1: every point
    // Overrides of the record's ranges (to write broken files).
    int64_t verticesStart = -1;
    int64_t indiciesStart = -1;
    int32_t numVertices = -1;
    // A box of its own instead of the points' (to write inverted or far boxes).
    bool ownBox = false;
    Point boxMin{0, 0, 0}, boxMax{0, 0, 0};
};

struct File
{
    uint32_t magic = 0x564D4150u;
    uint32_t version = 257;
    std::vector<Shape> shapes;
    int64_t objectCount = -1; // -1: the number of shapes
};

inline void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
inline void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void PutF32(std::vector<uint8_t>& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(out, bits);
}

inline std::vector<uint8_t> Write(const File& file)
{
    std::vector<uint8_t> out;
    PutU32(out, file.magic);
    PutU32(out, file.version);
    uint32_t nbVertices = 0, nbIndices = 0;
    for (const Shape& s : file.shapes)
    {
        nbVertices += uint32_t(s.points.size());
        nbIndices += uint32_t(s.indices.size());
    }
    PutU32(out, nbVertices);
    for (const Shape& s : file.shapes)
        for (const Point& p : s.points)
            PutF32(out, p.x), PutF32(out, p.y), PutF32(out, p.z);
    PutU32(out, nbIndices);
    for (const Shape& s : file.shapes)
        for (uint16_t i : s.indices)
            PutU16(out, i);
    PutU32(out, uint32_t(file.objectCount >= 0 ? file.objectCount : int64_t(file.shapes.size())));
    uint32_t vStart = 0, iStart = 0;
    for (const Shape& s : file.shapes)
    {
        out.push_back(s.flags);
        out.push_back(s.shapeColor);
        out.push_back(s.lineColor);
        out.push_back(s.lineWidth);
        PutU32(out, uint32_t(s.numEdges >= 0 ? s.numEdges : int32_t(s.points.size())));
        PutU32(out, uint32_t(s.verticesStart >= 0 ? s.verticesStart : vStart));
        PutU32(out, uint32_t(s.indiciesStart >= 0 ? s.indiciesStart : iStart));
        PutU16(out, uint16_t(s.numVertices >= 0 ? s.numVertices : int32_t(s.points.size())));
        PutU16(out, uint16_t(s.indices.size() / 3));
        Point lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (const Point& p : s.points)
        {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        if (s.points.empty())
            lo = hi = {0.0f, 0.0f, 0.0f};
        if (s.ownBox)
            lo = s.boxMin, hi = s.boxMax;
        PutF32(out, lo.x), PutF32(out, lo.y), PutF32(out, lo.z);
        PutF32(out, hi.x), PutF32(out, hi.y), PutF32(out, hi.z);
        vStart += uint32_t(s.points.size());
        iStart += uint32_t(s.indices.size());
    }
    return out;
}

// A filled square of side size at (x, z) with an outline of the width.
inline Shape Square(float x, float z, float size, uint8_t fill, uint8_t width)
{
    Shape s;
    s.shapeColor = fill;
    s.lineColor = 8;
    s.lineWidth = width;
    s.points = {{x, 0, z}, {x + size, 0, z}, {x + size, 0, z + size}, {x, 0, z + size}};
    if (fill != 0)
        s.indices = {0, 1, 2, 0, 2, 3};
    return s;
}

} // namespace Vesk::vmapwriter
