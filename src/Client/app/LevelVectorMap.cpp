// The vector map of a floor: reading its file, the cell grid, the box query and the drawing.
#include "Client/app/LevelVectorMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Log.h"
#include "Platform/gpu/Device3D.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders.h"
#include "UI/UIServer.h"
#include "Visibility/Camera.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel
{

namespace
{

// Little-endian reads over the file's bytes; a read past the end fails and keeps failing.
class Reader
{
public:
    // The bytes are borrowed, not copied, so the buffer has to outlive the reader.
    Reader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    bool Bytes(void* out, size_t n)
    {
        // m_Pos stays at or below m_Size, so the subtraction cannot wrap. Writing the test as
        // m_Pos + n > m_Size could overflow for a large n.
        if (!m_Ok || n > m_Size - m_Pos)
            return m_Ok = false;
        std::memcpy(out, m_Data + m_Pos, n);
        m_Pos += n;
        return true;
    }
    uint32_t U32()
    {
        // The zeroed buffer makes a failed read return 0, so callers get a defined value and can
        // test Ok() later.
        uint8_t b[4] = {};
        Bytes(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint16_t U16()
    {
        uint8_t b[2] = {};
        Bytes(b, 2);
        return uint16_t(b[0] | b[1] << 8);
    }
    uint8_t U8()
    {
        uint8_t b = 0;
        Bytes(&b, 1);
        return b;
    }
    float F32()
    {
        const uint32_t bits = U32();
        float f;
        // The bits are copied rather than cast through a pointer, which would break the aliasing
        // rules.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Left() is 0 after a failure, so a count check made against it refuses any count but zero.
    size_t Left() const { return m_Ok ? m_Size - m_Pos : 0; }
    bool Ok() const { return m_Ok; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
    bool m_Ok = true;
};

// The bytes of one object record in the file.
constexpr size_t kObjectRecordSize = 4 + 4 + 4 + 4 + 2 + 2 + 24;

// Heights are ignored and touching edges count as overlap: a box ending at x = 10 overlaps one
// that starts at 10.
bool Overlaps(const LevelVectorMap::Object& obj, const Box3& box)
{
    return box.min.x <= obj.BoxMax.x && obj.BoxMin.x <= box.max.x && box.min.z <= obj.BoxMax.z &&
           obj.BoxMin.z <= box.max.z;
}

// The palette holds RGB with an empty top byte, and alpha is put there: index 1 with alpha 255
// gives 0xFF181716. An index above 15 takes the last tone.
uint32_t ColorOf(uint8_t index, uint8_t alpha)
{
    return LevelVectorMap::kColors[index < 16 ? index : 15] | uint32_t(alpha) << 24;
}

} // namespace

LevelVectorMap::LevelVectorMap() = default;

// The tables go together because they point into each other: cells into m_QuadData, its entries
// into m_Objects, and objects into the vertex and index tables.
void LevelVectorMap::Clear()
{
    m_Quads.clear();
    m_QuadData.clear();
    m_Vertices.clear();
    m_Indicies.clear();
    m_Objects.clear();
    m_NumObjects = 0;
    m_WidthOfGrid = m_HeightOfGrid = 0;
    // The box starts inverted, so the first object's min and max replace these values.
    BoxMin = Vector3(1.0e7f, 1.0e7f, 1.0e7f);
    BoxMax = Vector3(-1.0e7f, -1.0e7f, -1.0e7f);
    QueryStamp = 1;
}

bool LevelVectorMap::Load(const char* fileName)
{
    IFileStream* stream = fileName != nullptr ? VFS_OpenFile(fileName, 0) : nullptr;
    if (stream == nullptr)
        return false;
    const bool ok = Load(stream);
    // The stream is closed whether the load worked or not, and the map keeps no reference to it.
    VFS_CloseFile(stream);
    return ok;
}

bool LevelVectorMap::Load(IFileStream* stream)
{
    const uint32_t size = stream->GetSize();
    std::vector<uint8_t> bytes(size);
    // An empty file skips the seek and the read. LoadFromMemory then refuses it, because its first
    // U32() yields 0 instead of the magic number.
    if (size != 0 && (stream->Seek(0, 0) == 0 || stream->Read(bytes.data(), size) == 0))
        return false;
    return LoadFromMemory(bytes.data(), bytes.size());
}

// Parses in file order: header, vertices, indices, then objects, so both tables are complete when
// the object ranges are checked against them. A refusal after the tables start to fill goes
// through Clear(), which leaves the map empty and ready for another load.
bool LevelVectorMap::LoadFromMemory(const uint8_t* data, size_t size)
{
    if (IsLoaded())
    {
        LogWarning("WARNING: A vector map is loaded only once");
        return false;
    }
    Reader r(data, size);
    if (r.U32() != kMagic || r.U32() != kVersion)
        return false;
    // Every count is checked against the bytes that are left before anything is allocated.
    const uint32_t nbVertices = r.U32();
    // A vertex takes three 4-byte floats. Dividing the bytes left avoids the overflow that
    // multiplying the count could cause: 100 bytes left allow at most 8 vertices.
    if (!r.Ok() || nbVertices > r.Left() / 12)
        return false;
    m_Vertices.resize(nbVertices);
    for (Vector3& v : m_Vertices)
    {
        v.x = r.F32();
        v.y = r.F32();
        v.z = r.F32();
    }
    const uint32_t nbIndicies = r.U32();
    // The comma expression empties the map first and then returns false.
    if (!r.Ok() || nbIndicies > r.Left() / 2)
        return Clear(), false;
    m_Indicies.resize(nbIndicies);
    for (uint16_t& i : m_Indicies)
        i = r.U16();
    const uint32_t nbObjects = r.U32();
    if (!r.Ok() || nbObjects > kMaxObjects || nbObjects > r.Left() / kObjectRecordSize)
        return Clear(), false;
    // The object table gets its final size here. The grid later stores pointers to its elements,
    // so it must not grow afterwards.
    m_Objects.resize(nbObjects);
    for (Object& obj : m_Objects)
    {
        obj.Flags = r.U8();
        obj.ShapeColor = r.U8();
        obj.LineColor = r.U8();
        obj.LineWidth = r.U8();
        obj.NumEdges = r.U32();
        const uint32_t verticesStart = r.U32();
        const uint32_t indiciesStart = r.U32();
        obj.NumVertices = r.U16();
        obj.NumFaces = r.U16();
        obj.BoxMin.x = r.F32();
        obj.BoxMin.y = r.F32();
        obj.BoxMin.z = r.F32();
        obj.BoxMax.x = r.F32();
        obj.BoxMax.y = r.F32();
        obj.BoxMax.z = r.F32();
        // The order of these steps matters. An object with no faces loses its fill colour first,
        // and the colour test below then sets the flag: 0 faces with colour 7 ends as colour 0
        // with FLAG_NO_FILL.
        if (obj.NumFaces == 0)
            obj.ShapeColor = 0;
        // Width 0 keeps an object without edges out of both outline paths, since bands need a
        // width above 1 and thin lines need exactly 1.
        if (obj.NumEdges == 0)
            obj.LineWidth = 0;
        if (obj.ShapeColor == 0)
            obj.Flags |= FLAG_NO_FILL;
        obj.ShapeColor = std::min<uint8_t>(obj.ShapeColor, 15);
        obj.LineColor = std::min<uint8_t>(obj.LineColor, 15);
        // Ranges that do not fit their tables refuse the file: drawing reads through them.
        const uint64_t faceIndices = uint64_t(obj.NumFaces) * 3;
        // Outline segment i starts at vertex i, so there may not be more edges than vertices. The
        // sums are 64-bit because a 32-bit start plus a count could wrap round and pass the test.
        if (obj.NumEdges > obj.NumVertices || uint64_t(verticesStart) + obj.NumVertices > nbVertices ||
            uint64_t(indiciesStart) + faceIndices > nbIndicies)
        {
            LogWarning("WARNING: A vector map object's vertices or indices lie outside the map's tables..");
            return Clear(), false;
        }
        for (uint64_t i = 0; i < faceIndices; ++i)
        {
            // Indices count from the object's own first vertex, so an object with 4 vertices
            // accepts 0 to 3 wherever its range starts in the table.
            if (m_Indicies[size_t(indiciesStart + i)] >= obj.NumVertices)
            {
                LogWarning("WARNING: A vector map object's index reaches past its vertices..");
                return Clear(), false;
            }
        }
        // Only x and z are tested because the grid and the overlap test use no heights. A value
        // that is not finite would spoil the map's extent and the cell numbers.
        if (!std::isfinite(obj.BoxMin.x) || !std::isfinite(obj.BoxMin.z) || !std::isfinite(obj.BoxMax.x) ||
            !std::isfinite(obj.BoxMax.z))
        {
            LogWarning("WARNING: A vector map object's box is not finite..");
            return Clear(), false;
        }
        // Both tables already have their final size, so these pointers stay valid until Clear().
        // Resizing either table later would leave them dangling.
        obj.Vertices = m_Vertices.data() + verticesStart;
        obj.Indicies = m_Indicies.data() + indiciesStart;
        // Mark 0 means not visited yet: the stamp starts at 1 and is raised before its first use.
        obj.QueryMark = 0;
        BoxMin.x = std::min(BoxMin.x, obj.BoxMin.x);
        BoxMin.y = std::min(BoxMin.y, obj.BoxMin.y);
        BoxMin.z = std::min(BoxMin.z, obj.BoxMin.z);
        BoxMax.x = std::max(BoxMax.x, obj.BoxMax.x);
        BoxMax.y = std::max(BoxMax.y, obj.BoxMax.y);
        BoxMax.z = std::max(BoxMax.z, obj.BoxMax.z);
    }
    if (!r.Ok())
        return Clear(), false;
    // This must be set before CreateMapGrid(), which compares it with the threshold. The limit of
    // 65535 objects keeps the cast in range.
    m_NumObjects = int32_t(nbObjects);
    CreateMapGrid();
    return true;
}

// Adding 100000 before the cast and taking it off afterwards makes truncation act as floor for
// negative cells too. For example, -0.25 becomes 99999.75, then 99999, then -1, where a plain cast
// would give 0.
int32_t LevelVectorMap::CellOf(float v, float origin, float inv)
{
    // floor() of a value clamped first, so that far-away boxes never overflow the integer.
    const float cell = std::clamp((v - origin) * inv, -1.0e6f, 1.0e6f);
    // Objects and queries both go through this function, and a larger input never gives a smaller
    // cell, so rounding in the sum shifts both alike.
    return int32_t(cell + 100000.0f) - 100000;
}

// Builds the cell lists in two passes: the first counts the entries of each cell, the second fills
// slices of one shared array. Existing cells are dropped first, so it can be run again on the
// loaded objects.
void LevelVectorMap::CreateMapGrid()
{
    m_Quads.clear();
    m_QuadData.clear();
    m_WidthOfGrid = m_HeightOfGrid = 0;
    // Leaving m_Quads empty is the signal that makes QueryObjects scan the whole object list.
    if (m_NumObjects <= kGridThreshold)
        return;
    const float extentX = BoxMax.x - BoxMin.x;
    const float extentZ = BoxMax.z - BoxMin.z;
    // A grid of a flat or huge map makes no sense: its objects are tested one by one.
    if (!(extentX > 0.0f) || !(extentZ > 0.0f) || !std::isfinite(extentX) || !std::isfinite(extentZ))
    {
        LogWarning("WARNING: A vector map of %d objects spans no area (deltaX > 0.0f, deltaY > 0.0f)..",
                   m_NumObjects);
        return;
    }
    // The cell count is rounded down and the cells are stretched to fit: an extent of 1000 gives
    // 6.25, so 6 cells of about 166.7 units. The limit is applied while the value is still a
    // float, so a huge extent cannot overflow the cast.
    m_WidthOfGrid = std::clamp(int32_t(std::min(extentX / kCellSize, 4096.0f)), 1, 4096);
    m_HeightOfGrid = std::clamp(int32_t(std::min(extentZ / kCellSize, 4096.0f)), 1, 4096);
    const float deltaX = extentX / float(m_WidthOfGrid);
    const float deltaZ = extentZ / float(m_HeightOfGrid);
    // Queries reuse these factors with the same origin. They must match the ones used to fill the
    // grid, or a query would look in the wrong cells.
    InvCellWidth = 1.0f / deltaX;
    InvCellDepth = 1.0f / deltaZ;
    m_Quads.resize(size_t(m_WidthOfGrid) * size_t(m_HeightOfGrid));
    for (int32_t y = 0; y < m_HeightOfGrid; ++y)
    {
        for (int32_t x = 0; x < m_WidthOfGrid; ++x)
        {
            Quad& q = m_Quads[size_t(y * m_WidthOfGrid + x)];
            q.BoxMin = Vector3(BoxMin.x + float(x) * deltaX, -1.0f, BoxMin.z + float(y) * deltaZ);
            // The last column and row take the map's own edge, so rounding in the multiplication
            // leaves no gap there.
            q.BoxMax = Vector3(x == m_WidthOfGrid - 1 ? BoxMax.x : BoxMin.x + float(x + 1) * deltaX, 1.0f,
                               y == m_HeightOfGrid - 1 ? BoxMax.z : BoxMin.z + float(y + 1) * deltaZ);
        }
    }
    // Both passes call this one function, so the second writes exactly as many entries as the
    // first counted. The clamp matters at the far edge: in a grid 6 cells wide, a box ending at
    // the map's maximum gives cell 6, which becomes 5.
    auto rangeOf = [this](const Object& obj, int32_t& xs1, int32_t& xs2, int32_t& ys1, int32_t& ys2)
    {
        xs1 = std::clamp(CellOf(obj.BoxMin.x, BoxMin.x, InvCellWidth), 0, m_WidthOfGrid - 1);
        xs2 = std::clamp(CellOf(obj.BoxMax.x, BoxMin.x, InvCellWidth), 0, m_WidthOfGrid - 1);
        ys1 = std::clamp(CellOf(obj.BoxMin.z, BoxMin.z, InvCellDepth), 0, m_HeightOfGrid - 1);
        ys2 = std::clamp(CellOf(obj.BoxMax.z, BoxMin.z, InvCellDepth), 0, m_HeightOfGrid - 1);
    };
    size_t entries = 0;
    for (const Object& obj : m_Objects)
    {
        int32_t xs1, xs2, ys1, ys2;
        rangeOf(obj, xs1, xs2, ys1, ys2);
        // Counted cell by cell: an inverted box covers no cell.
        for (int32_t y = ys1; y <= ys2; ++y)
            for (int32_t x = xs1; x <= xs2; ++x)
            {
                ++m_Quads[size_t(y * m_WidthOfGrid + x)].NumObjects;
                ++entries;
            }
    }
    // With no entries the grid is dropped, and queries go back to testing the objects one by one.
    if (entries == 0)
    {
        m_Quads.clear();
        m_WidthOfGrid = m_HeightOfGrid = 0;
        return;
    }
    // Sized once, before the cells take pointers into it.
    m_QuadData.resize(entries);
    size_t next = 0;
    for (Quad& q : m_Quads)
    {
        // Slices lie one after another in cell order: counts of 2, 0 and 3 give offsets 0, none
        // and 2.
        q.Objects = q.NumObjects > 0 ? m_QuadData.data() + next : nullptr;
        next += size_t(q.NumObjects);
        // The count restarts at 0 because the next pass uses it as the write position, which
        // brings it back to the same total.
        q.NumObjects = 0;
    }
    for (Object& obj : m_Objects)
    {
        int32_t xs1, xs2, ys1, ys2;
        rangeOf(obj, xs1, xs2, ys1, ys2);
        for (int32_t y = ys1; y <= ys2; ++y)
        {
            for (int32_t x = xs1; x <= xs2; ++x)
            {
                Quad& q = m_Quads[size_t(y * m_WidthOfGrid + x)];
                q.Objects[q.NumObjects++] = &obj;
            }
        }
    }
}

// Marks and stamp are reset together. Lowering the stamp alone could make it meet an old mark, and
// that object would be skipped as already visited.
void LevelVectorMap::ResetQueryMarks()
{
    for (Object& obj : m_Objects)
        obj.QueryMark = 0;
    QueryStamp = 1;
}

// Both counts should be 0 on entry, as in Draw: the scan without a grid appends to them, and a box
// outside the grid leaves them untouched. The function is not const because it stamps the objects
// it visits.
void LevelVectorMap::QueryObjects(const Box3& box, const Object** first, int32_t& numFirst, int32_t capFirst,
                                  const Object** second, int32_t& numSecond, int32_t capSecond)
{
    m_CellsVisited = 0;
    auto add = [&](const Object& obj)
    {
        // An object with a thin outline goes into both lists, since its fill is drawn from the
        // first and its lines from the second.
        if (obj.LineWidth == 1 && numSecond < capSecond)
            second[numSecond++] = &obj;
        if (numFirst < capFirst)
            first[numFirst++] = &obj;
    };
    if (m_Quads.empty())
    {
        for (const Object& obj : m_Objects)
            if (Overlaps(obj, box))
                add(obj);
        return;
    }
    int32_t xs1 = CellOf(box.min.x, BoxMin.x, InvCellWidth);
    int32_t xs2 = CellOf(box.max.x, BoxMin.x, InvCellWidth);
    int32_t ys1 = CellOf(box.min.z, BoxMin.z, InvCellDepth);
    int32_t ys2 = CellOf(box.max.z, BoxMin.z, InvCellDepth);
    // This is tested before clamping. Clamped first, a box far outside the map would be taken for
    // one in the edge cells.
    if (xs2 < 0 || xs1 >= m_WidthOfGrid || ys2 < 0 || ys1 >= m_HeightOfGrid)
        return;
    xs1 = std::max(xs1, 0);
    ys1 = std::max(ys1, 0);
    xs2 = std::min(xs2, m_WidthOfGrid - 1);
    ys2 = std::min(ys2, m_HeightOfGrid - 1);
    numFirst = numSecond = 0;
    // A new stamp makes the marks of earlier queries stale at once, without a pass over the
    // objects.
    if (++QueryStamp == -1)
    {
        ResetQueryMarks();
        QueryStamp = 2;
    }
    for (int32_t y = ys1; y <= ys2; ++y)
    {
        for (int32_t x = xs1; x <= xs2; ++x)
        {
            const Quad& q = m_Quads[size_t(y * m_WidthOfGrid + x)];
            ++m_CellsVisited;
            for (int32_t i = 0; i < q.NumObjects; ++i)
            {
                Object& obj = *q.Objects[i];
                // An object is listed in each cell its box covers. The mark lets it through once,
                // so it is not added or drawn twice.
                if (obj.QueryMark == QueryStamp)
                    continue;
                obj.QueryMark = QueryStamp;
                // Sharing a cell does not mean overlapping, as cells are usually much larger than
                // the overlap asked for, so the boxes are still compared.
                if (Overlaps(obj, box))
                    add(obj);
            }
        }
    }
}

// Results come in file order, while the grid returns them in cell order, so the two are to be
// compared as sets. No marks are touched.
int32_t LevelVectorMap::QueryAll(const Box3& box, const Object** out, int32_t capacity) const
{
    int32_t n = 0;
    for (const Object& obj : m_Objects)
        if (Overlaps(obj, box) && n < capacity)
            out[n++] = &obj;
    return n;
}

// The fraction is cut off, not rounded: 0.5 gives 127.5 and then 127. Values outside 0 to 1 end at
// 0 or 255.
uint8_t LevelVectorMap::AlphaByte(float alpha)
{
    const float a = std::clamp(alpha * 255.0f, 0.0f, 255.0f);
    return uint8_t(std::min(255, int32_t(a)));
}

// An open outline with 5 edges has 4 segments. With 0 edges the result is -1, so callers must cope
// with a negative count.
int32_t LevelVectorMap::SegmentCount(const Object& obj)
{
    const int32_t edges = int32_t(obj.NumEdges);
    return (obj.Flags & FLAG_OPEN) != 0 ? edges - 1 : edges;
}

// Counts 3 vertices per face, 6 per band segment and 6 per joint. A closed outline has as many
// joints as segments, an open one has one fewer. A closed square with 2 faces and line width 4
// needs 6 + 48 = 54. The batch limit is not taken into account.
int32_t LevelVectorMap::TriangleVertexCount(const Object* const* objects, int32_t count)
{
    int32_t total = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const Object& obj = *objects[i];
        if (obj.ShapeColor > 0)
            total += 3 * obj.NumFaces;
        if (obj.LineWidth > 1)
        {
            const int32_t s = std::max(SegmentCount(obj), 0);
            total += (obj.Flags & FLAG_OPEN) != 0 ? 6 * s + 6 * std::max(s - 1, 0) : 12 * s;
        }
    }
    return total;
}

int32_t LevelVectorMap::BuildTriangles(const Object* const* objects, int32_t count, uint8_t alpha,
                                       std::vector<DrawVertex>& out)
{
    const size_t start = out.size();
    auto put = [&out](const Vector3& p, uint32_t color) { out.push_back({p, color}); };
    for (int32_t k = 0; k < count; ++k)
    {
        // The limit is tested between objects, so the object that crosses it is still written
        // whole and those after it are left out.
        if (int32_t(out.size() - start) > kBatchLimit)
            break;
        const Object& obj = *objects[k];
        if (obj.ShapeColor > 0)
        {
            const uint32_t color = ColorOf(obj.ShapeColor, alpha);
            for (int32_t f = 0; f < int32_t(obj.NumFaces) * 3; ++f)
                put(obj.Vertices[obj.Indicies[f]], color);
        }
        if (obj.LineWidth <= 1)
            continue;
        const uint32_t color = ColorOf(obj.LineColor, alpha);
        // This is the offset to each side of the line, so a level segment of line width 4 gives w
        // = 1 and a band 2 units wide.
        const float w = float(obj.LineWidth) * 0.25f;
        const int32_t s = SegmentCount(obj);
        // wrap is the number of distinct points. A square stored as 5 points with the first
        // repeated has wrap 4, so segment 3 runs from point 3 back to point 0.
        int32_t wrap = obj.NumVertices;
        if ((obj.Flags & FLAG_REPEATS_FIRST) != 0 && obj.NumVertices > 3)
            --wrap;
        Vector3 firstA, firstD, prevB, prevC;
        for (int32_t i = 0; i < s; ++i)
        {
            const int32_t j = i + 1 >= wrap ? 0 : i + 1;
            Vector3 p0 = obj.Vertices[i];
            Vector3 p1 = obj.Vertices[j];
            // Lifts the band slightly above a fill at the same height; at equal depth the two
            // would compete in the depth test that Draw turns on.
            p0.y += 0.01f;
            p1.y += 0.01f;
            Vector3 d(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z);
            const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // Two equal points have length 0, and dividing by it would put NaN into the batch. The
            // direction is left as it is, and the band shrinks to almost nothing.
            if (len > 0.000001f)
                d = Vector3(d.x / len, d.y / len, d.z / len);
            // This is the direction turned a quarter in the x-z plane and scaled by w: direction
            // (1, 0, 0) with w = 1 gives (0, 0, -1). A and B lie on one side of the line, D and C
            // on the other.
            const Vector3 n(d.z * w, 0.0f, -d.x * w);
            const Vector3 A(p0.x - n.x, p0.y, p0.z - n.z);
            const Vector3 B(p1.x - n.x, p1.y, p1.z - n.z);
            const Vector3 C(p1.x + n.x, p1.y, p1.z + n.z);
            const Vector3 D(p0.x + n.x, p0.y, p0.z + n.z);
            put(A, color), put(B, color), put(C, color);
            put(A, color), put(C, color), put(D, color);
            if (i == 0)
            {
                // The first segment's start corners are kept for the joint that closes the outline
                // after the loop.
                firstA = A;
                firstD = D;
            }
            else
            {
                // Two triangles around the shared point link the end of the previous band to the
                // start of this one. At a bend one covers the open wedge and the other falls on
                // the inner side.
                put(p0, color), put(prevB, color), put(A, color);
                put(p0, color), put(D, color), put(prevC, color);
            }
            prevB = B;
            prevC = C;
        }
        // A closed outline ends where it began, so the last joint sits at vertex 0. Testing s > 0
        // makes sure the saved corners have been set.
        if (s > 0 && (obj.Flags & FLAG_OPEN) == 0)
        {
            Vector3 p0 = obj.Vertices[0];
            p0.y += 0.01f;
            put(p0, color), put(prevB, color), put(firstA, color);
            put(p0, color), put(firstD, color), put(prevC, color);
        }
    }
    return int32_t(out.size() - start);
}

// Writes two vertices per segment, with the same wrap rule as the bands but no lift in height.
int32_t LevelVectorMap::BuildLines(const Object* const* objects, int32_t count, uint8_t alpha,
                                   std::vector<DrawVertex>& out)
{
    const size_t start = out.size();
    for (int32_t k = 0; k < count; ++k)
    {
        if (int32_t(out.size() - start) > kBatchLimit)
            break;
        const Object& obj = *objects[k];
        const int32_t s = SegmentCount(obj);
        // The warning does not skip the object: one segment still yields a line, and none yields
        // nothing.
        if (s < 2)
            LogWarning("WARNING: A thin outline of the vector map has fewer than two segments (nbPoints>1)");
        int32_t wrap = obj.NumVertices;
        if ((obj.Flags & FLAG_REPEATS_FIRST) != 0 && obj.NumVertices > 3)
            --wrap;
        const uint32_t color = ColorOf(obj.LineColor, alpha);
        for (int32_t i = 0; i < s; ++i)
        {
            const int32_t j = i + 1 >= wrap ? 0 : i + 1;
            out.push_back({obj.Vertices[i], color});
            out.push_back({obj.Vertices[j], color});
        }
    }
    return int32_t(out.size() - start);
}

void LevelVectorMap::Draw(ui::Server* ui, Camera& camera, const Matrix4& shaderMatrix, const float rect[4],
                          const Box3& visible, float alpha)
{
    const Object* first[kQueryCapacity];
    const Object* second[kQueryCapacity];
    int32_t numFirst = 0, numSecond = 0;
    QueryObjects(visible, first, numFirst, kQueryCapacity, second, numSecond, kQueryCapacity);
    RenderServer* rs = g_pRenderSg;
    // This return has to come before EndScene, so that the interface's scene is not left ended
    // without the BeginScene at the bottom.
    if ((numFirst == 0 && numSecond == 0) || rs == nullptr || rs->GetDevice() == nullptr)
        return;
    if (ui != nullptr)
        ui->EndScene(false);
    IDirect3DDevice9* device = rs->GetDevice();
    const float width = float(rs->GetWidth());
    const float height = float(rs->GetHeight());
    const float left = std::clamp(rect[0], 0.0f, width), top = std::clamp(rect[1], 0.0f, height);
    // Right and bottom are clamped from left and top upwards, so the sizes cannot be negative when
    // cast to unsigned. A rectangle whose right lies before its left gets width 0.
    const float right = std::clamp(rect[2], left, width), bottom = std::clamp(rect[3], top, height);
    D3DVIEWPORT9 viewport{uint32_t(left),         uint32_t(top), uint32_t(right - left),
                          uint32_t(bottom - top), 0.0f,          1.0f};
    rs->SetViewport(viewport);

    if (VertexShader* shader = rs->GetDefaultVertexShader())
    {
        if (rs->GetCurrentVertexShader() != shader->GetShader())
            rs->SetVertexShader(shader->GetShader());
        if (ui != nullptr)
            ui->SetDiffusePixelShader();
        const uint16_t reg = shader->GetRegister(VertexShader::R_WORLDVIEWPROJ);
        // The constant is set only if the shader has a register for it. The 4 is a count of
        // four-float registers, enough for the whole matrix.
        if (reg != VertexShader::kUnusedRegister)
            device->SetVertexShaderConstantF(reg, &shaderMatrix.m[0][0], 4);
    }
    else
    {
        // Without programs the fixed stages transform the map through the camera.
        camera.Update();
        rs->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(&camera.GetProjection()));
        rs->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(&camera.GetView()));
        rs->SetTransform(D3DTS_WORLD, nullptr);
    }
    // The map's vertices carry colour and zero texture coordinates, so a texture left in stage 0
    // is taken out first.
    if (rs->GetStageTexture(0) != nullptr)
        rs->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    rs->SetZEnable(true);
    rs->SetZWrite(true);
    // With no rectangles given, the clear covers the current viewport, so it must follow
    // SetViewport. Depth alone is cleared, and the picture already drawn stays.
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);

    const uint8_t a = AlphaByte(alpha);
    std::vector<DrawVertex> batch;
    if (TriangleVertexCount(first, numFirst) > 0)
    {
        BuildTriangles(first, numFirst, a, batch);
        // The sizes come from the batch itself, because the batch limit can make it shorter than
        // TriangleVertexCount says.
        if (rs->BeginPrimitive(D3DPT_TRIANGLELIST, uint32_t(batch.size()), true) != nullptr)
        {
            for (const DrawVertex& v : batch)
                rs->AddVertex(v.p.x, v.p.y, v.p.z, v.color, 0.0f, 0.0f);
            rs->EndPrimitive(int32_t(batch.size()));
        }
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    }
    // The vector is emptied and used again for the lines, which are drawn after the fills and
    // bands.
    batch.clear();
    if (numSecond > 0 && BuildLines(second, numSecond, a, batch) > 0)
    {
        if (rs->BeginPrimitive(D3DPT_LINELIST, uint32_t(batch.size()), true) != nullptr)
        {
            for (const DrawVertex& v : batch)
                rs->AddVertex(v.p.x, v.p.y, v.p.z, v.color, 0.0f, 0.0f);
            rs->EndPrimitive(int32_t(batch.size()));
        }
    }
    rs->SetZEnable(false);
    rs->SetZWrite(false);
    D3DVIEWPORT9 full{0, 0, uint32_t(width), uint32_t(height), 0.0f, 1.0f};
    // The full viewport is put back before the interface starts its scene again, or its drawing
    // would stay confined to the map's rectangle.
    rs->SetViewport(full);
    if (ui != nullptr)
        ui->BeginScene();
}

} // namespace Vesk::kavrel
