// The spatial index of a world: a uniform grid of square cells over the ground plane (x and z)
// with a quad tree of nodes above the cells for view-volume walks. Every placed thing registers
// a data item in the cells its box covers, in one of five data channels. Queries over several
// cells report each item once by stamping items with a per-query mark of one of four columns.
//
// Each cell keeps, beside its item pointers, a copy of every item's box, so that queries and the
// view walk read their boxes cell by cell from one array and touch an item only when its box
// passes. An owner that changes its box calls UpdateData, which moves the item to its new cells
// or refreshes the copies where the cells stay the same.
//
// The view walk tests the four children of a node together against the planes their parent is
// not wholly inside, and takes whole every cell that lies inside all of them: its items go into
// the result without a test, but for the few that reach out of the cell (counted per cell), and
// every item met is stamped and filed in walk order as an item-by-item test would.
//
// One writer at a time, any number of readers, never both: a writer takes the lock, counts
// itself in m_Writers and waits until no reader is inside; a reader counts itself in m_Readers
// and backs off while a writer is inside or waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Core/MSpace.h"
#include "Math/Vector3.h"

namespace Vesk
{

class Camera;
class QuadTree;

inline constexpr int32_t QT_NODE_DATA_CHANNELS_NUM = 5;
inline constexpr int32_t QT_WALK_STACK = 256;
inline constexpr int32_t QT_MARK_COLUMNS = 4;
inline constexpr int32_t QT_CHANNEL_GROWTH = 32;
// The channel arrays' arena: 576000 bytes of 4-byte entries, scaled to this build's entries (an
// item pointer and the copy of its box).
inline constexpr uint32_t QT_ARENA_SIZE = 576000u / 4u * uint32_t(sizeof(Box3) + sizeof(void*));
inline constexpr int32_t MAX_NUM_CHANNELS = 11;

// One registered item, owned by the object it stands for.
// The fields the view walk reads of every item it meets come first, within 32 bytes, so that
// an item costs the walk one cache line in most placements.
struct QTreeData
{
    uint32_t m_VisChannel = 0; // channel of the cull result; the kind of kind queries
    uint32_t m_VisBits = 0;    // tested against the walk's mask; the key of key queries
    uint32_t m_Marks[QT_MARK_COLUMNS] = {0, 0, 0, 0};
    QTreeData* m_Linked = nullptr; // filed together with this one by the cull walk
    void* m_Owner = nullptr;
    const Box3* m_WorldAABB = nullptr;
    QuadTree* m_Tree = nullptr; // null while not inserted
    int32_t m_DataChannel = 0;
    int32_t m_MinCol = 0, m_MaxCol = -1, m_MinRow = 0, m_MaxRow = -1;
    uint32_t m_Category = 0; // the owner's type mask, tested by masked queries
};

// The cull result: one array of item pointers per visibility channel.
class VisibilityData
{
public:
    VisibilityData() = default;
    ~VisibilityData() { ClearAll(); }
    VisibilityData(const VisibilityData&) = delete;
    VisibilityData& operator=(const VisibilityData&) = delete;

    // Frees the arrays and zeroes the counts; the capacity is kept. Until SetChannelSize makes
    // the arrays again nothing can be filed: Add refuses rather than writing into freed arrays.
    void ClearAll();
    // Capacity of every channel; the same size keeps arrays and counts (arrays freed by ClearAll
    // are made again).
    void SetChannelSize(int32_t n);
    // Empties the counts and keeps the arrays.
    void ResetCounts();
    // Files an item under a channel; false (reported) for a bad channel or a full array.
    bool Add(int32_t channel, QTreeData* item)
    {
        if (channel >= 0 && channel < MAX_NUM_CHANNELS && m_Counts[channel] < m_MaxChannelSize &&
            m_Items[channel] != nullptr)
        {
            m_Items[channel][m_Counts[channel]++] = item;
            return true;
        }
        return Refuse(channel);
    }

    // Takes an item out of a channel, the last item moving into its place; false when the
    // channel does not hold it.
    bool Remove(int32_t channel, const QTreeData* item)
    {
        if (channel < 0 || channel >= MAX_NUM_CHANNELS)
            return false;
        for (int32_t i = 0; i < m_Counts[channel]; ++i)
            if (m_Items[channel][i] == item)
            {
                m_Items[channel][i] = m_Items[channel][--m_Counts[channel]];
                return true;
            }
        return false;
    }

    int32_t GetCount(int32_t channel) const { return m_Counts[channel]; }
    QTreeData* const* GetItems(int32_t channel) const { return m_Items[channel]; }
    QTreeData** GetItems(int32_t channel) { return m_Items[channel]; }
    // Takes an item out: the last one moves into its place.
    void RemoveAt(int32_t channel, int32_t index)
    {
        m_Items[channel][index] = m_Items[channel][--m_Counts[channel]];
    }
    int32_t GetMaxChannelSize() const { return m_MaxChannelSize; }

private:
    friend class QuadTree; // the view walk files runs of items with the count in a register
    bool Refuse(int32_t channel);

    QTreeData** m_Items[MAX_NUM_CHANNELS] = {};
    int32_t m_Counts[MAX_NUM_CHANNELS] = {};
    int32_t m_MaxChannelSize = 0;
    bool m_Warned[MAX_NUM_CHANNELS] = {}; // a full channel is warned about once until the next reset
};

class QuadTree
{
public:
    // An item of a cell and the copy of its box.
    struct CellEntry
    {
        Box3 Box;
        QTreeData* Data;
    };
    // One block of the arena holding MaxData entries. NumLoose counts the entries whose box
    // shares no point with the cell's rectangle and the tree's heights (an item reaching above
    // or below them, or filed by rounding in a cell it ends just short of): the view walk tests
    // those even where it takes the cell whole.
    struct CellChannel
    {
        CellEntry* Entries;
        uint16_t NumData;
        uint16_t MaxData;
        uint16_t NumLoose;
    };
    struct Cell
    {
        float X0, Z0, X1, Z1;
        uint32_t VisitStamp;
        uint32_t Reserved;
        CellChannel Channels[QT_NODE_DATA_CHANNELS_NUM];
    };
    // The four children split the node's box at MidX and MidZ: children 0 and 1 lie below MidZ,
    // children 0 and 2 below MidX, every one with the node's heights.
    struct Node
    {
        Node* Parent;
        void* Children[4]; // nodes, or cells for the lowest level
        int16_t Word;
        int16_t Lowest;
        Box3 Box;
        float MidX, MidZ;
    };

    QuadTree();
    ~QuadTree();
    QuadTree(const QuadTree&) = delete;
    QuadTree& operator=(const QuadTree&) = delete;

    // Builds the grid and the nodes; a grid size that is not a power of two is refused.
    bool CreateTree(float spaceWidth, float spaceLength, float minY, float maxY, int32_t gridSize);
    void ReleaseTree();

    // False when the item lies outside the grid or the arena is full (then no cell keeps it).
    bool AddData(QTreeData* data, int32_t channel, bool lock);
    void RemoveData(QTreeData* data, bool lock);
    // Moves an item to the cells its box now covers (adding it first when it is in no tree); the
    // cells that keep it take the new box.
    bool UpdateData(QTreeData* data, bool lock);
    void ResetMarks(int32_t column);
    // Starts a new mark of a column for a walk or a query series; the value to stamp with.
    uint32_t BeginMark(int32_t column);

    int32_t GetDataInBox(const Box3& box, QTreeData** out, int32_t max, int32_t channel, int32_t column);
    int32_t GetMoreDataInBox(const Box3& box, QTreeData** out, int32_t max, int32_t channel, int32_t column);
    int32_t GetDataInBoxMasked(const Box3& box, QTreeData** out, int32_t max, int32_t channel, uint32_t mask,
                               int32_t column);
    int32_t GetMoreDataInBoxMasked(const Box3& box, QTreeData** out, int32_t max, int32_t channel, uint32_t mask,
                                   int32_t column);
    int32_t GetDataInBoxByKey(const Box3& box, QTreeData** out, int32_t max, int32_t channel, uint32_t key,
                              int32_t column);
    int32_t GetDataInBoxOfKind(const Box3& box, QTreeData** out, int32_t max, int32_t channel, uint32_t kind,
                               int32_t column);
    int32_t GetDataInBoxTwoChannels(const Box3& box, QTreeData** out, int32_t max, int32_t channel1,
                                    int32_t channel2, uint32_t mask, int32_t column);
    bool HasDataInBox(const Box3& box, int32_t channel, int32_t column);
    int32_t GetDataAtPoint(const Vector3& point, QTreeData** out, int32_t max, int32_t channel, uint32_t mask);
    bool IsPointInData(const Vector3& point, int32_t channel);
    // Walks the tree with the camera and files visible items in vd; returns the primary items filed.
    int32_t CollectVisible(Camera* c, VisibilityData* vd, uint32_t mask, int32_t startChannel, int32_t endChannel,
                           int32_t column);

    void BeginRead();
    void EndRead();

    int32_t GetNumNodes() const { return m_NumNodes; }
    int32_t GetGridSize() const { return m_GridSize; }
    const Node* GetRoot() const { return m_RootNode; }
    const Cell& GetCell(int32_t col, int32_t row) const { return m_Leafs[row * m_GridSize + col]; }
    uint32_t GetMark(int32_t column) const { return m_Marks[column]; }
    void SetMark(int32_t column, uint32_t value) { m_Marks[column] = value; }
    MSpace& GetArena() { return m_Arena; }

private:
    struct Range
    {
        int32_t MinCol, MaxCol, MinRow, MaxRow;
    };
    class ReadScope;
    class WriteScope;
    struct Filter;

    void BeginWrite();
    void EndWrite();
    bool AllocateNodes(int32_t count);
    void BuildLeafs();
    bool CoverCells(const Box3& box, Range& out) const;
    // The column (or row) of a coordinate, in 64 bits: coordinates from data can lie far outside
    // the grid, and are held at the integer range.
    int64_t CellOf(float v, float scale) const;
    bool InsertCells(QTreeData* data, const Range& r);
    void RemoveCells(QTreeData* data);
    void RemoveFromCell(QTreeData* data, int32_t col, int32_t row);
    // True when the box shares no point with the cell and the tree's heights.
    bool IsLoose(const Box3& box, const Cell& cell) const;
    void RefreshBoxes(const QTreeData* data);
    int32_t Query(const Box3& box, QTreeData** out, int32_t max, const Filter& filter, bool newMark);

    Node* m_RootNode = nullptr;
    Node* m_Nodes = nullptr;
    int32_t m_NumNodes = 0;
    Cell* m_Leafs = nullptr;
    int32_t m_GridSize = 0;
    int32_t m_HalfGrid = 0;
    float m_ScaleX = 0.0f;
    float m_ScaleZ = 0.0f;
    float m_MinY = 0.0f;
    float m_MaxY = 0.0f;
    MSpace m_Arena;
    uint32_t m_Marks[QT_MARK_COLUMNS];
    std::mutex m_Lock;
    std::atomic<int32_t> m_Writers{0};
    std::atomic<int32_t> m_Readers{0};
};

} // namespace Vesk
