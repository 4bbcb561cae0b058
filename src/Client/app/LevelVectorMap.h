// The vector map of one floor of the level map: flat polygons (fills of triangles) and outlines
// (point lists drawn as bands or thin lines) in sixteen tones of grey, seen from above by the map
// screen's orthographic camera. The map reads its own file format ("VMAP", version 257), keeps the
// objects with their boxes, builds a grid of 160-unit cells when it holds more than 64 objects, and
// draws the objects inside a visible box through the render server's immediate batch.
//
// A file whose vertex or index ranges do not fit its tables, or whose indices reach past an
// object's own vertices, is refused as a whole: drawing trusts every range it keeps.
#pragma once

#include <cstdint>
#include <vector>

#include "Math/Vector3.h"
#include "Math/Vector4.h"

class IFileStream;

namespace Vesk
{
class Camera;
namespace ui
{
class Server;
}
} // namespace Vesk

namespace Vesk::kavrel
{

class LevelVectorMap
{
public:
    static constexpr uint32_t kMagic = 0x564D4150u; // 'VMAP', "PAMV" on disk
    static constexpr uint32_t kVersion = 257;
    static constexpr uint32_t kMaxObjects = 65535;
    static constexpr int32_t kGridThreshold = 64; // more objects than this get a grid
    static constexpr float kCellSize = 160.0f;
    static constexpr int32_t kQueryCapacity = 256;
    static constexpr int32_t kBatchLimit = 31000; // vertices per batch before the rest is cut
    static constexpr uint32_t kColors[16] = {0x000000, 0x181716, 0x272623, 0x373632, 0x484742, 0x595853,
                                             0x6A6963, 0x7B7974, 0x8C8B86, 0x9F9E99, 0xB3B2AE, 0xC2C1BE,
                                             0xD1D1CF, 0xE0E0DE, 0xF0F0F0, 0xFFFFFF};

    enum : uint8_t
    {
        FLAG_REPEATS_FIRST = 0x01, // the point list repeats its first point at its end
        FLAG_OPEN = 0x04,          // no closing segment
        FLAG_NO_FILL = 0x40,       // set by the reader
    };

    struct Object
    {
        uint8_t Flags = 0;
        uint8_t ShapeColor = 0;
        uint8_t LineColor = 0;
        uint8_t LineWidth = 0;
        const Vector3* Vertices = nullptr;  // the object's first vertex
        const uint16_t* Indicies = nullptr; // its first index, relative to its first vertex
        uint16_t NumVertices = 0;
        uint16_t NumFaces = 0;
        uint32_t NumEdges = 0;
        int32_t QueryMark = 0;
        Vector3 BoxMin{0.0f, 0.0f, 0.0f};
        Vector3 BoxMax{0.0f, 0.0f, 0.0f};
    };
    struct Quad
    {
        Vector3 BoxMin{0.0f, -1.0f, 0.0f};
        Vector3 BoxMax{0.0f, 1.0f, 0.0f};
        int32_t NumObjects = 0;
        Object** Objects = nullptr; // its slice of m_QuadData
    };
    // A vertex of the immediate batch: position and colour (texture coordinates are 0).
    struct DrawVertex
    {
        Vector3 p;
        uint32_t color;
    };

    LevelVectorMap();
    ~LevelVectorMap() = default;
    LevelVectorMap(const LevelVectorMap&) = delete;
    LevelVectorMap& operator=(const LevelVectorMap&) = delete;

    // Reads the file through the file system; false (nothing kept) when it cannot be opened or is
    // refused. Only an empty map loads.
    bool Load(const char* fileName);
    bool Load(IFileStream* stream);
    // The same from bytes in memory (tests and fuzzing).
    bool LoadFromMemory(const uint8_t* data, size_t size);
    void CreateMapGrid();
    // Objects whose boxes overlap the box in x and z; those with line width 1 also go to the
    // second list. Each list stops at its capacity.
    void QueryObjects(const Box3& box, const Object** first, int32_t& numFirst, int32_t capFirst,
                      const Object** second, int32_t& numSecond, int32_t capSecond);
    void ResetQueryMarks();
    // The query without the grid: every object's box tested (the reference of the grid).
    int32_t QueryAll(const Box3& box, const Object** out, int32_t capacity) const;
    // Draws the objects in the visible box into the screen rectangle (left, top, right, bottom);
    // shaderMatrix is the camera's view-projection prepared for the shader constant; alpha 0..1.
    void Draw(ui::Server* ui, Camera& camera, const Matrix4& shaderMatrix, const float rect[4],
              const Box3& visible, float alpha);

    // The batches Draw hands to the render server, built without a device: the triangle list of
    // fills and bands, and the line list of thin outlines.
    static uint8_t AlphaByte(float alpha);
    static int32_t SegmentCount(const Object& obj);
    static int32_t TriangleVertexCount(const Object* const* objects, int32_t count);
    static int32_t BuildTriangles(const Object* const* objects, int32_t count, uint8_t alpha,
                                  std::vector<DrawVertex>& out);
    static int32_t BuildLines(const Object* const* objects, int32_t count, uint8_t alpha,
                              std::vector<DrawVertex>& out);

    int32_t GetNumObjects() const { return m_NumObjects; }
    const Object& GetObject(int32_t i) const { return m_Objects[size_t(i)]; }
    bool HasGrid() const { return !m_Quads.empty(); }
    int32_t GetWidthOfGrid() const { return m_WidthOfGrid; }
    int32_t GetHeightOfGrid() const { return m_HeightOfGrid; }
    const Quad& GetQuad(int32_t i) const { return m_Quads[size_t(i)]; }
    // Cells the last grid query visited (0 when it returned before touching one).
    int32_t GetCellsVisited() const { return m_CellsVisited; }
    bool IsLoaded() const { return !m_Objects.empty() || !m_Vertices.empty(); }

    // ---- members, in declaration order ----
    std::vector<Quad> m_Quads;
    int32_t m_WidthOfGrid = 0;
    int32_t m_HeightOfGrid = 0;
    float InvCellWidth = 0.0f;
    float InvCellDepth = 0.0f;
    std::vector<Object*> m_QuadData;
    std::vector<Vector3> m_Vertices;
    std::vector<uint16_t> m_Indicies;
    std::vector<Object> m_Objects;
    int32_t m_NumObjects = 0;
    Vector3 BoxMin{1.0e7f, 1.0e7f, 1.0e7f};
    Vector3 BoxMax{-1.0e7f, -1.0e7f, -1.0e7f};
    int32_t QueryStamp = 1;

private:
    void Clear();
    // The cell range of a box on one axis, as floor((v - origin) * inv).
    static int32_t CellOf(float v, float origin, float inv);
    int32_t m_CellsVisited = 0;
};

} // namespace Vesk::kavrel
