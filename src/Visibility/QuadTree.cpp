#include "Visibility/QuadTree.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <thread>

#include <emmintrin.h>

#include "Core/AssertText.h"
#include "Core/FloatToInt.h"
#include "Core/Log.h"
#include "Visibility/Camera.h"

namespace Vesk
{

// --- Visibility data ----------------------------------------------------------------------------

void VisibilityData::ClearAll()
{
    for (int32_t i = 0; i < MAX_NUM_CHANNELS; ++i)
    {
        delete[] m_Items[i];
        m_Items[i] = nullptr;
        m_Counts[i] = 0;
        m_Warned[i] = false;
    }
}

void VisibilityData::SetChannelSize(int32_t n)
{
    if (n == m_MaxChannelSize && (n <= 0 || m_Items[0] != nullptr))
        return;
    ClearAll();
    if (n > 0)
    {
        for (int32_t i = 0; i < MAX_NUM_CHANNELS; ++i)
            m_Items[i] = new QTreeData*[size_t(n)];
    }
    m_MaxChannelSize = n;
}

void VisibilityData::ResetCounts()
{
    for (int32_t i = 0; i < MAX_NUM_CHANNELS; ++i)
        m_Counts[i] = 0, m_Warned[i] = false;
}

bool VisibilityData::Refuse(int32_t channel)
{
    VESK_ASSERT_TEXT(channel >= 0 && channel < MAX_NUM_CHANNELS, "channel>=0 && channel<MAX_NUM_CHANNELS");
    if (channel < 0 || channel >= MAX_NUM_CHANNELS)
        return false;
    if (m_Items[channel] == nullptr)
    {
        if (!m_Warned[channel])
            LogWarning("WARNING: VisibilityData: channel %d has no array (cleared)", channel);
        m_Warned[channel] = true;
        return false;
    }
    // More visible items than room: the rest of this frame's items of the channel are dropped.
    if (!m_Warned[channel])
        LogWarning("WARNING: VisibilityData: channel %d is full (%d items)", channel, m_MaxChannelSize);
    m_Warned[channel] = true;
    return false;
}

// --- Reader and writer protocol ---------------------------------------------------------------

class QuadTree::ReadScope
{
public:
    explicit ReadScope(QuadTree& tree) : m_Tree(tree) { m_Tree.BeginRead(); }
    ~ReadScope() { m_Tree.EndRead(); }

private:
    QuadTree& m_Tree;
};

class QuadTree::WriteScope
{
public:
    WriteScope(QuadTree& tree, bool lock) : m_Tree(tree), m_Lock(lock)
    {
        if (m_Lock)
            m_Tree.BeginWrite();
    }
    ~WriteScope()
    {
        if (m_Lock)
            m_Tree.EndWrite();
    }

private:
    QuadTree& m_Tree;
    bool m_Lock;
};

void QuadTree::BeginRead()
{
    for (;;)
    {
        m_Readers.fetch_add(1);
        if (m_Writers.load() == 0)
            return;
        m_Readers.fetch_sub(1);
        while (m_Writers.load() != 0)
            std::this_thread::yield();
    }
}

void QuadTree::EndRead()
{
    m_Readers.fetch_sub(1);
}

void QuadTree::BeginWrite()
{
    m_Lock.lock();
    m_Writers.fetch_add(1);
    while (m_Readers.load() != 0)
        std::this_thread::yield();
}

void QuadTree::EndWrite()
{
    m_Writers.fetch_sub(1);
    m_Lock.unlock();
}

// --- Building -----------------------------------------------------------------------------------

QuadTree::QuadTree() : m_Arena(QT_ARENA_SIZE, "QTreeData"), m_Marks{1, 1, 1, 1}
{
    // The arena never grows past its buffer: a full arena answers null.
    mspace_set_footprint_limit(m_Arena.GetSpace(), 0);
}

QuadTree::~QuadTree()
{
    ReleaseTree();
}

bool QuadTree::AllocateNodes(int32_t count)
{
    m_Nodes = new (std::nothrow) Node[size_t(count)];
    if (m_Nodes == nullptr)
        return false;
    std::memset(static_cast<void*>(m_Nodes), 0, sizeof(Node) * size_t(count));
    m_NumNodes = count;
    return true;
}

void QuadTree::BuildLeafs()
{
    VESK_ASSERT_TEXT(m_Leafs == nullptr, "m_Leafs==NULL");
    const int32_t n = m_GridSize;
    m_Leafs = new Cell[size_t(n) * size_t(n)];
    std::memset(static_cast<void*>(m_Leafs), 0, sizeof(Cell) * size_t(n) * size_t(n));
    const float width = float(n) / m_ScaleX, length = float(n) / m_ScaleZ;
    for (int32_t r = 0; r < n; ++r)
    {
        for (int32_t c = 0; c < n; ++c)
        {
            Cell& cell = m_Leafs[r * n + c];
            cell.X0 = -width * 0.5f + float(c) * width / float(n);
            cell.Z0 = -length * 0.5f + float(r) * length / float(n);
            cell.X1 = -width * 0.5f + float(c + 1) * width / float(n);
            cell.Z1 = -length * 0.5f + float(r + 1) * length / float(n);
        }
    }
}

bool QuadTree::CreateTree(float spaceWidth, float spaceLength, float minY, float maxY, int32_t gridSize)
{
    WriteScope scope(*this, true);
    if (gridSize < 2 || (gridSize & (gridSize - 1)) != 0)
    {
        LogWarning("QuadTree::CreateTree() -> Grid must be power of 2");
        return false;
    }
    VESK_ASSERT_TEXT(spaceWidth > 0.0f, "SpaceWidth > 0.0f");
    VESK_ASSERT_TEXT(spaceLength > 0.0f, "SpaceLength > 0.0f");
    ReleaseTree();
    m_ScaleX = float(gridSize) / spaceWidth;
    m_ScaleZ = float(gridSize) / spaceLength;
    m_GridSize = gridSize;
    m_HalfGrid = gridSize / 2;
    m_MinY = minY;
    m_MaxY = maxY;

    int32_t count = 1;
    for (int32_t k = gridSize / 2; k >= 2; k /= 2)
        count += k * k;
    if (!AllocateNodes(count))
        return false;
    BuildLeafs();
    VESK_ASSERT(m_Leafs);

    // The lowest level over 2 x 2 cells, then each level over 2 x 2 nodes of the one below.
    Node* alloc = m_Nodes;
    const int32_t n = gridSize;
    int32_t k = n / 2;
    Node* below = alloc;
    for (int32_t r = 0; r < k; ++r)
    {
        for (int32_t c = 0; c < k; ++c)
        {
            VESK_ASSERT_TEXT(alloc < (m_Nodes + m_NumNodes), "alloc < (m_Nodes+m_NumNodes)");
            Node& node = *alloc++;
            Cell* cells[4] = {&m_Leafs[(2 * r) * n + 2 * c], &m_Leafs[(2 * r) * n + 2 * c + 1],
                              &m_Leafs[(2 * r + 1) * n + 2 * c], &m_Leafs[(2 * r + 1) * n + 2 * c + 1]};
            for (int i = 0; i < 4; ++i)
                node.Children[i] = cells[i];
            node.Word = -1;
            node.Lowest = 1;
            node.Box = Box3{{cells[0]->X0, minY, cells[0]->Z0}, {cells[3]->X1, maxY, cells[3]->Z1}};
            node.MidX = cells[0]->X1;
            node.MidZ = cells[0]->Z1;
            VESK_ASSERT(cells[1]->X0 == node.MidX && cells[3]->X0 == node.MidX && cells[2]->X1 == node.MidX &&
                        cells[2]->Z0 == node.MidZ && cells[3]->Z0 == node.MidZ && cells[1]->Z1 == node.MidZ);
        }
    }
    while (k > 1)
    {
        const int32_t up = k / 2;
        Node* level = alloc;
        for (int32_t r = 0; r < up; ++r)
        {
            for (int32_t c = 0; c < up; ++c)
            {
                VESK_ASSERT_TEXT(alloc < (m_Nodes + m_NumNodes), "alloc < (m_Nodes+m_NumNodes)");
                Node& node = *alloc++;
                Node* kids[4] = {&below[(2 * r) * k + 2 * c], &below[(2 * r) * k + 2 * c + 1],
                                 &below[(2 * r + 1) * k + 2 * c], &below[(2 * r + 1) * k + 2 * c + 1]};
                for (int i = 0; i < 4; ++i)
                {
                    node.Children[i] = kids[i];
                    kids[i]->Parent = &node;
                }
                node.Word = -1;
                node.Lowest = 0;
                node.Box = Box3{kids[0]->Box.min, kids[3]->Box.max};
                node.MidX = kids[0]->Box.max.x;
                node.MidZ = kids[0]->Box.max.z;
                VESK_ASSERT(kids[1]->Box.min.x == node.MidX && kids[3]->Box.min.x == node.MidX &&
                            kids[2]->Box.max.x == node.MidX && kids[2]->Box.min.z == node.MidZ &&
                            kids[3]->Box.min.z == node.MidZ && kids[1]->Box.max.z == node.MidZ);
            }
        }
        below = level;
        k = up;
    }
    m_RootNode = &m_Nodes[m_NumNodes - 1];
    LogPrintf("QuadTreeSize: %d", n * n * 64 + m_NumNodes * 48 + 216);
    return true;
}

void QuadTree::ReleaseTree()
{
    delete[] m_Nodes;
    m_Nodes = nullptr;
    m_NumNodes = 0;
    m_RootNode = nullptr;
    if (m_Leafs != nullptr)
    {
        const int32_t cells = m_GridSize * m_GridSize;
        for (int32_t i = 0; i < cells; ++i)
        {
            for (CellChannel& ch : m_Leafs[i].Channels)
            {
                if (ch.Entries != nullptr)
                    m_Arena.Free(ch.Entries);
                ch = CellChannel{nullptr, 0, 0, 0};
            }
        }
        delete[] m_Leafs;
        m_Leafs = nullptr;
    }
}

// --- Cells --------------------------------------------------------------------------------------

int64_t QuadTree::CellOf(float v, float scale) const
{
    return int64_t(TruncToInt(std::floor(v * scale))) + m_HalfGrid;
}

bool QuadTree::CoverCells(const Box3& box, Range& out) const
{
    const int64_t minCol = CellOf(box.min.x, m_ScaleX), maxCol = CellOf(box.max.x, m_ScaleX);
    const int64_t minRow = CellOf(box.min.z, m_ScaleZ), maxRow = CellOf(box.max.z, m_ScaleZ);
    if (maxCol < 0 || maxRow < 0 || minCol >= m_GridSize || minRow >= m_GridSize)
        return false;
    out.MinCol = minCol < 0 ? 0 : int32_t(minCol);
    out.MinRow = minRow < 0 ? 0 : int32_t(minRow);
    out.MaxCol = maxCol >= m_GridSize ? m_GridSize - 1 : int32_t(maxCol);
    out.MaxRow = maxRow >= m_GridSize ? m_GridSize - 1 : int32_t(maxRow);
    return true;
}

bool QuadTree::IsLoose(const Box3& box, const Cell& cell) const
{
    return !(box.max.x >= cell.X0 && box.min.x <= cell.X1 && box.max.z >= cell.Z0 && box.min.z <= cell.Z1 &&
             box.max.y >= m_MinY && box.min.y <= m_MaxY);
}

void QuadTree::RemoveFromCell(QTreeData* data, int32_t col, int32_t row)
{
    const Cell& cell = m_Leafs[row * m_GridSize + col];
    CellChannel& ch = m_Leafs[row * m_GridSize + col].Channels[data->m_DataChannel];
    for (uint16_t i = 0; i < ch.NumData; ++i)
    {
        if (ch.Entries[i].Data == data)
        {
            ch.NumLoose = uint16_t(ch.NumLoose - (IsLoose(ch.Entries[i].Box, cell) ? 1 : 0));
            ch.Entries[i] = ch.Entries[--ch.NumData];
            return;
        }
    }
}

void QuadTree::RefreshBoxes(const QTreeData* data)
{
    const Box3& box = *data->m_WorldAABB;
    for (int32_t r = data->m_MinRow; r <= data->m_MaxRow; ++r)
    {
        for (int32_t c = data->m_MinCol; c <= data->m_MaxCol; ++c)
        {
            const Cell& cell = m_Leafs[r * m_GridSize + c];
            CellChannel& ch = m_Leafs[r * m_GridSize + c].Channels[data->m_DataChannel];
            for (uint16_t i = 0; i < ch.NumData; ++i)
            {
                if (ch.Entries[i].Data == data)
                {
                    const int32_t change =
                        (IsLoose(box, cell) ? 1 : 0) - (IsLoose(ch.Entries[i].Box, cell) ? 1 : 0);
                    ch.NumLoose = uint16_t(ch.NumLoose + change);
                    ch.Entries[i].Box = box;
                    break;
                }
            }
        }
    }
}

void QuadTree::RemoveCells(QTreeData* data)
{
    for (int32_t r = data->m_MinRow; r <= data->m_MaxRow; ++r)
    {
        for (int32_t c = data->m_MinCol; c <= data->m_MaxCol; ++c)
            RemoveFromCell(data, c, r);
    }
    data->m_Tree = nullptr;
}

bool QuadTree::InsertCells(QTreeData* data, const Range& range)
{
    for (int32_t r = range.MinRow; r <= range.MaxRow; ++r)
    {
        for (int32_t c = range.MinCol; c <= range.MaxCol; ++c)
        {
            CellChannel& ch = m_Leafs[r * m_GridSize + c].Channels[data->m_DataChannel];
            bool room = ch.NumData < ch.MaxData;
            if (!room && ch.NumData < 65535 - QT_CHANNEL_GROWTH)
            {
                const uint32_t capacity = uint32_t(ch.MaxData) + QT_CHANNEL_GROWTH;
                auto* grown = static_cast<CellEntry*>(m_Arena.Alloc(capacity * uint32_t(sizeof(CellEntry))));
                if (grown != nullptr)
                {
                    if (ch.Entries != nullptr)
                    {
                        std::memcpy(static_cast<void*>(grown), ch.Entries, sizeof(CellEntry) * ch.NumData);
                        m_Arena.Free(ch.Entries);
                    }
                    ch.Entries = grown;
                    ch.MaxData = uint16_t(capacity);
                    room = true;
                }
            }
            if (!room)
            {
                // Take the item back out of the cells already filled (those before this one, row
                // by row), so that no cell keeps an item the tree does not know.
                LogWarning("WARNING: QuadTree: no room for an item in cell (%d, %d) of channel %d", c, r,
                           data->m_DataChannel);
                for (int32_t rr = range.MinRow; rr <= r; ++rr)
                {
                    const int32_t last = rr < r ? range.MaxCol : c - 1;
                    for (int32_t cc = range.MinCol; cc <= last; ++cc)
                        RemoveFromCell(data, cc, rr);
                }
                data->m_Tree = nullptr;
                return false;
            }
            ch.Entries[ch.NumData++] = CellEntry{*data->m_WorldAABB, data};
            if (IsLoose(*data->m_WorldAABB, m_Leafs[r * m_GridSize + c]))
                ++ch.NumLoose;
        }
    }
    data->m_MinCol = range.MinCol;
    data->m_MaxCol = range.MaxCol;
    data->m_MinRow = range.MinRow;
    data->m_MaxRow = range.MaxRow;
    data->m_Tree = this;
    return true;
}

bool QuadTree::AddData(QTreeData* data, int32_t channel, bool lock)
{
    VESK_ASSERT(data);
    VESK_ASSERT(m_RootNode);
    VESK_ASSERT_TEXT(data->m_Tree == nullptr, "data->m_Tree==NULL");
    VESK_ASSERT_TEXT(data->m_WorldAABB, "data->m_WorldAABB");
    VESK_ASSERT_TEXT(channel < QT_NODE_DATA_CHANNELS_NUM, "channel<QT_NODE_DATA_CHANNELS_NUM");
    WriteScope scope(*this, lock);
    data->m_DataChannel = channel;
    const Box3& box = *data->m_WorldAABB;
    const Box3& root = m_RootNode->Box;
    if (box.max.x < root.min.x || box.min.x > root.max.x || box.max.y < root.min.y || box.min.y > root.max.y ||
        box.max.z < root.min.z || box.min.z > root.max.z)
        return false;
    Range range;
    if (!CoverCells(box, range))
        return false;
    return InsertCells(data, range);
}

void QuadTree::RemoveData(QTreeData* data, bool lock)
{
    VESK_ASSERT(data);
    VESK_ASSERT_TEXT(m_Nodes, "m_Nodes");
    VESK_ASSERT_TEXT(data->m_Tree == this, "data->m_Tree==this");
    WriteScope scope(*this, lock);
    RemoveCells(data);
}

bool QuadTree::UpdateData(QTreeData* data, bool lock)
{
    VESK_ASSERT(data);
    VESK_ASSERT_TEXT(data->m_WorldAABB, "data->m_WorldAABB");
    if (data->m_Tree == nullptr)
        return AddData(data, data->m_DataChannel, lock);
    VESK_ASSERT_TEXT(data->m_Tree == this, "data->m_Tree==this");
    WriteScope scope(*this, lock);
    Range range;
    const bool covered = CoverCells(*data->m_WorldAABB, range);
    if (covered && range.MinCol == data->m_MinCol && range.MaxCol == data->m_MaxCol && range.MinRow == data->m_MinRow &&
        range.MaxRow == data->m_MaxRow)
    {
        RefreshBoxes(data);
        return true;
    }
    RemoveCells(data);
    if (!covered)
        return false;
    return InsertCells(data, range);
}

void QuadTree::ResetMarks(int32_t column)
{
    const int32_t cells = m_GridSize * m_GridSize;
    for (int32_t i = 0; m_Leafs != nullptr && i < cells; ++i)
    {
        Cell& cell = m_Leafs[i];
        cell.VisitStamp = 0;
        for (const CellChannel& ch : cell.Channels)
        {
            for (uint16_t k = 0; k < ch.NumData; ++k)
                ch.Entries[k].Data->m_Marks[column] = 0;
        }
    }
    m_Marks[column] = 1;
}

uint32_t QuadTree::BeginMark(int32_t column)
{
    if (m_Marks[column] + 1u == 0xFFFFFFFFu)
        ResetMarks(column);
    else
        ++m_Marks[column];
    return m_Marks[column];
}

namespace
{
bool Overlaps(const Box3& a, const Box3& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

bool Contains(const Box3& b, const Vector3& p)
{
    return p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y && p.z >= b.min.z && p.z <= b.max.z;
}
} // namespace

// --- Readers ------------------------------------------------------------------------------------

struct QuadTree::Filter
{
    enum Mode
    {
        ALL,
        MASK,
        KEY,
        KIND
    };
    int32_t Channel1;
    int32_t Channel2; // -1 for one channel
    Mode How;
    uint32_t Value;
    int32_t Column;
};

namespace
{
// The items a reader meets, in the order it meets them, each with the answer of its box test on
// the cell's copy. The records of the items that passed are asked for as they are queued and read
// when the queue is handed on, by which time they have arrived. An item that failed is only
// stamped with the mark (stamping a stamped item changes nothing); one that passed is skipped when
// stamped already, else stamped and given to take, which answers false to stop the reader.
template <class Take> class MetItems
{
public:
    MetItems(int32_t column, uint32_t mark, Take take) : m_Column(column), m_Mark(mark), m_Take(take) {}
    // False once take has stopped the reader.
    bool Push(QTreeData* data, bool passed)
    {
        if (passed)
        {
            // The mark may lie on the record's next line.
            __builtin_prefetch(data);
            __builtin_prefetch(&data->m_Marks[m_Column]);
        }
        m_Items[m_Count++] = Item{data, passed};
        return m_Count < kSize || HandOn();
    }
    bool HandOn()
    {
        const int32_t count = m_Count;
        m_Count = 0;
        for (int32_t k = 0; k < count; ++k)
        {
            QTreeData* d = m_Items[k].Data;
            if (!m_Items[k].Passed)
            {
                d->m_Marks[m_Column] = m_Mark;
                continue;
            }
            if (d->m_Marks[m_Column] == m_Mark)
                continue;
            d->m_Marks[m_Column] = m_Mark;
            if (!m_Take(d))
                return false;
        }
        return true;
    }

private:
    static constexpr int32_t kSize = 64;
    struct Item
    {
        QTreeData* Data;
        bool Passed;
    };
    Item m_Items[kSize];
    int32_t m_Count = 0;
    int32_t m_Column;
    uint32_t m_Mark;
    Take m_Take;
};

// Asks for a cell's entries of the channels ahead of reading them.
inline void PrefetchEntries(const QuadTree::Cell& cell, const int32_t* channels, int32_t numChannels)
{
    for (int32_t k = 0; k < numChannels; ++k)
    {
        const QuadTree::CellChannel& ch = cell.Channels[channels[k]];
        if (ch.NumData > 0)
            __builtin_prefetch(ch.Entries);
        if (ch.NumData > 2)
            __builtin_prefetch(ch.Entries + 2);
    }
}

// Every line of a cell's entries of the channels first .. first + numChannels - 1.
inline void PrefetchAllEntries(const QuadTree::Cell& cell, int32_t first, int32_t numChannels)
{
    for (int32_t k = 0; k < numChannels; ++k)
    {
        const QuadTree::CellChannel& ch = cell.Channels[first + k];
        const char* begin = reinterpret_cast<const char*>(ch.Entries);
        const char* end = reinterpret_cast<const char*>(ch.Entries + ch.NumData);
        for (const char* p = begin; p < end; p += 64)
            __builtin_prefetch(p);
        if (end > begin)
            __builtin_prefetch(end - 1);
    }
}

// The cells of the range, row by row, each channel's items in array order: an item not yet
// stamped with the mark is stamped and, when its box overlaps the query's and it passes the
// filter, written out. Stops at max.
template <class Pass>
int32_t Collect(QuadTree::Cell* cells, int32_t gridSize, int32_t minCol, int32_t maxCol, int32_t minRow,
                int32_t maxRow, const int32_t* channels, int32_t numChannels, int32_t column, uint32_t mark,
                const Box3& box, QTreeData** out, int32_t max, Pass pass)
{
    for (int32_t r = minRow; r <= maxRow; ++r)
        for (int32_t c = minCol; c <= maxCol; ++c)
            PrefetchEntries(cells[r * gridSize + c], channels, numChannels);
    int32_t n = 0;
    auto take = [&](QTreeData* d)
    {
        if (pass(d))
            out[n++] = d;
        return n < max;
    };
    MetItems<decltype(take)> met(column, mark, take);
    for (int32_t r = minRow; r <= maxRow; ++r)
    {
        for (int32_t c = minCol; c <= maxCol; ++c)
        {
            const QuadTree::Cell& cell = cells[r * gridSize + c];
            for (int32_t k = 0; k < numChannels; ++k)
            {
                const QuadTree::CellChannel& ch = cell.Channels[channels[k]];
                const QuadTree::CellEntry* entries = ch.Entries;
                for (uint16_t i = 0, count = ch.NumData; i < count; ++i)
                {
                    if (!met.Push(entries[i].Data, Overlaps(entries[i].Box, box)))
                        return n;
                }
            }
        }
    }
    met.HandOn();
    return n;
}
} // namespace

int32_t QuadTree::Query(const Box3& box, QTreeData** out, int32_t max, const Filter& filter, bool newMark)
{
    VESK_ASSERT_TEXT(out, "dataArr");
    VESK_ASSERT_TEXT(filter.Channel1 < QT_NODE_DATA_CHANNELS_NUM, "dataChannel<QT_NODE_DATA_CHANNELS_NUM");
    if (max <= 0 || m_Leafs == nullptr)
        return 0;
    ReadScope scope(*this);
    const uint32_t mark = newMark ? BeginMark(filter.Column) : m_Marks[filter.Column];
    Range range;
    if (!CoverCells(box, range))
        return 0;
    const int32_t channels[2] = {filter.Channel1, filter.Channel2};
    const int32_t numChannels = filter.Channel2 >= 0 ? 2 : 1;
    const uint32_t value = filter.Value;
    auto run = [&](auto pass) {
        return Collect(m_Leafs, m_GridSize, range.MinCol, range.MaxCol, range.MinRow, range.MaxRow, channels,
                       numChannels, filter.Column, mark, box, out, max, pass);
    };
    switch (filter.How)
    {
    case Filter::MASK:
        return run([value](const QTreeData* d) { return (d->m_Category & value) != 0; });
    case Filter::KEY:
        return run([value](const QTreeData* d) { return d->m_VisBits == value; });
    case Filter::KIND:
        return run([value](const QTreeData* d) { return d->m_VisChannel == value; });
    default:
        return run([](const QTreeData*) { return true; });
    }
}

int32_t QuadTree::GetDataInBox(const Box3& box, QTreeData** out, int32_t max, int32_t channel, int32_t column)
{
    return Query(box, out, max, Filter{channel, -1, Filter::ALL, 0, column}, true);
}

int32_t QuadTree::GetMoreDataInBox(const Box3& box, QTreeData** out, int32_t max, int32_t channel, int32_t column)
{
    return Query(box, out, max, Filter{channel, -1, Filter::ALL, 0, column}, false);
}

int32_t QuadTree::GetDataInBoxMasked(const Box3& box, QTreeData** out, int32_t max, int32_t channel, uint32_t mask,
                                     int32_t column)
{
    return Query(box, out, max, Filter{channel, -1, Filter::MASK, mask, column}, true);
}

int32_t QuadTree::GetMoreDataInBoxMasked(const Box3& box, QTreeData** out, int32_t max, int32_t channel,
                                         uint32_t mask, int32_t column)
{
    return Query(box, out, max, Filter{channel, -1, Filter::MASK, mask, column}, false);
}

int32_t QuadTree::GetDataInBoxByKey(const Box3& box, QTreeData** out, int32_t max, int32_t channel, uint32_t key,
                                    int32_t column)
{
    return Query(box, out, max, Filter{channel, -1, Filter::KEY, key, column}, true);
}

int32_t QuadTree::GetDataInBoxOfKind(const Box3& box, QTreeData** out, int32_t max, int32_t channel, uint32_t kind,
                                     int32_t column)
{
    return Query(box, out, max, Filter{channel, -1, Filter::KIND, kind, column}, true);
}

int32_t QuadTree::GetDataInBoxTwoChannels(const Box3& box, QTreeData** out, int32_t max, int32_t channel1,
                                          int32_t channel2, uint32_t mask, int32_t column)
{
    VESK_ASSERT_TEXT(channel2 < QT_NODE_DATA_CHANNELS_NUM, "dataChannel<QT_NODE_DATA_CHANNELS_NUM");
    return Query(box, out, max, Filter{channel1, channel2, Filter::MASK, mask, column}, true);
}

bool QuadTree::HasDataInBox(const Box3& box, int32_t channel, int32_t column)
{
    QTreeData* first = nullptr;
    return Query(box, &first, 1, Filter{channel, -1, Filter::ALL, 0, column}, true) == 1;
}

int32_t QuadTree::GetDataAtPoint(const Vector3& point, QTreeData** out, int32_t max, int32_t channel, uint32_t mask)
{
    if (max <= 0 || m_Leafs == nullptr)
        return 0;
    ReadScope scope(*this);
    const int64_t c = CellOf(point.x, m_ScaleX), r = CellOf(point.z, m_ScaleZ);
    if (c < 0 || r < 0 || c >= m_GridSize || r >= m_GridSize)
        return 0;
    const CellChannel& ch = m_Leafs[r * m_GridSize + c].Channels[channel];
    int32_t n = 0;
    for (uint16_t i = 0; i < ch.NumData && n < max; ++i)
    {
        QTreeData* d = ch.Entries[i].Data;
        if (Contains(ch.Entries[i].Box, point) && (mask == 0xFFFFFFFFu || (d->m_Category & mask) != 0))
            out[n++] = d;
    }
    return n;
}

bool QuadTree::IsPointInData(const Vector3& point, int32_t channel)
{
    QTreeData* first = nullptr;
    return GetDataAtPoint(point, &first, 1, channel, 0xFFFFFFFFu) == 1;
}

namespace
{
// The camera's planes as the view walk tests them. Every node and cell has the tree's heights, so
// the products of a plane's y part are the same for all of them and are taken once.
struct WalkPlanes
{
    float A[Camera::NUM_PLANES], C[Camera::NUM_PLANES], D[Camera::NUM_PLANES];
    float FarY[Camera::NUM_PLANES], NearY[Camera::NUM_PLANES];

    WalkPlanes(const Camera& camera, float minY, float maxY)
    {
        for (int32_t i = 0; i < Camera::NUM_PLANES; ++i)
        {
            const CameraPlane& p = camera.GetPlane(i);
            A[i] = p.a, C[i] = p.c, D[i] = p.d;
            FarY[i] = Camera::Larger(p.b * minY, p.b * maxY);
            NearY[i] = Camera::Smaller(p.b * minY, p.b * maxY);
        }
    }

    // Four boxes at once, one to a lane, with the tree's heights: x from x0 to x1, z from z0 to z1.
    // Answers the bits (1 << lane) of the boxes one of the planes rejects; inside gets, lane by
    // lane, the bits of the planes the box lies strictly inside, every corner above the plane.
    // The sums are the camera's own in its order of operations (the larger or smaller product per
    // axis, the three added in turn and then the constant; maxps and minps answer as the camera's
    // Larger and Smaller do, zeros and NaNs alike), so a box rejected here is one the camera's box
    // test rejects. Strictly inside: whatever shares a point with the box passes that plane in the
    // camera's sums too, since rounding keeps the order of products and of sums.
    uint32_t Test(__m128 x0, __m128 x1, __m128 z0, __m128 z1, uint32_t planes, __m128i& inside) const
    {
        __m128 rejected = _mm_setzero_ps();
        inside = _mm_setzero_si128();
        for (; planes != 0; planes &= planes - 1)
        {
            const int32_t p = __builtin_ctz(planes);
            const __m128 a = _mm_set1_ps(A[p]), c = _mm_set1_ps(C[p]), d = _mm_set1_ps(D[p]);
            const __m128 ax0 = _mm_mul_ps(a, x0), ax1 = _mm_mul_ps(a, x1);
            const __m128 cz0 = _mm_mul_ps(c, z0), cz1 = _mm_mul_ps(c, z1);
            const __m128 far = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_max_ps(ax0, ax1), _mm_set1_ps(FarY[p])), _mm_max_ps(cz0, cz1)), d);
            const __m128 near = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_min_ps(ax0, ax1), _mm_set1_ps(NearY[p])), _mm_min_ps(cz0, cz1)), d);
            rejected = _mm_or_ps(rejected, far);
            const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(near, _mm_setzero_ps()));
            inside = _mm_or_si128(inside, _mm_and_si128(above, _mm_set1_epi32(int32_t(1u << p))));
        }
        return uint32_t(_mm_movemask_ps(rejected));
    }

    // The four children of a node against the given planes: the bits of the children rejected,
    // and in left[k] those of the planes that child k does not lie strictly inside.
    uint32_t TestChildren(const QuadTree::Node& node, uint32_t planes, uint32_t left[4]) const
    {
        const Box3& b = node.Box;
        __m128i inside;
        const uint32_t rejected = Test(_mm_setr_ps(b.min.x, node.MidX, b.min.x, node.MidX),
                                       _mm_setr_ps(node.MidX, b.max.x, node.MidX, b.max.x),
                                       _mm_setr_ps(b.min.z, b.min.z, node.MidZ, node.MidZ),
                                       _mm_setr_ps(node.MidZ, node.MidZ, b.max.z, b.max.z), planes, inside);
        alignas(16) uint32_t in[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(in), inside);
        for (int32_t k = 0; k < 4; ++k)
            left[k] = planes & ~in[k];
        return rejected;
    }
};
} // namespace

int32_t QuadTree::CollectVisible(Camera* c, VisibilityData* vd, uint32_t mask, int32_t startChannel,
                                 int32_t endChannel, int32_t column)
{
    VESK_ASSERT(c);
    VESK_ASSERT(vd);
    VESK_ASSERT_TEXT(startChannel < endChannel, "startChannel<endChannel");
    VESK_ASSERT_TEXT(endChannel <= QT_NODE_DATA_CHANNELS_NUM, "endChannel<=QT_NODE_DATA_CHANNELS_NUM");
    if (m_RootNode == nullptr)
        return 0;
    ReadScope scope(*this);
    c->Update();
    const Camera& camera = *c;
    const WalkPlanes planes(camera, m_MinY, m_MaxY);
    const uint32_t mark = m_Marks[column];

    // The walk is a pipeline over rings, so that every record is asked for well before it is
    // read: a cell in view has its header asked for when the walk finds it, its entries
    // kEntriesAfter cells later, and is read kReadAfter cells after that; an item met in a cell
    // has its record asked for then and is handed on kHandAfter items later.
    constexpr uint32_t kCellRing = 64, kEntriesAfter = 16, kReadAfter = 16;
    constexpr uint32_t kItemRing = 128, kHandAfter = 96;
    static_assert(kEntriesAfter + kReadAfter < kCellRing && kHandAfter < kItemRing, "ring sizes");
    int32_t filed = 0;

    // An item handed on: one stamped already is passed over; any other is stamped, and filed
    // when it passed and its bits meet the mask, its linked item with it unless that one is
    // stamped already or its bits miss the mask. Stamping an item stamped already changes
    // nothing, so every item is stamped. The channel filed last keeps its place and count in
    // registers, written back when another channel is filed and at the end.
    int32_t channel = -1, count = 0, room = 0;
    QTreeData** out = nullptr;
    auto fileSlowly = [&](QTreeData* d)
    {
        if (channel >= 0)
            vd->m_Counts[channel] = count;
        channel = -1;
        const bool added = vd->Add(int32_t(d->m_VisChannel), d);
        if (added)
        {
            channel = int32_t(d->m_VisChannel);
            out = vd->m_Items[channel];
            count = vd->m_Counts[channel];
            room = vd->m_MaxChannelSize;
        }
        return added;
    };
    QTreeData* items[kItemRing];
    bool passed[kItemRing];
    uint32_t numMet = 0, numHanded = 0;
    auto handOn = [&](uint32_t k)
    {
        QTreeData* d = items[k];
        const bool fresh = d->m_Marks[column] != mark;
        d->m_Marks[column] = mark;
        const bool file = fresh & passed[k] & ((d->m_VisBits & mask) != 0);
        if (int32_t(d->m_VisChannel) == channel && count < room)
        {
            out[count] = d;
            count += file ? 1 : 0;
            filed += file ? 1 : 0;
        }
        else if (file && fileSlowly(d))
            ++filed;
        QTreeData* linked = d->m_Linked;
        if (file && linked != nullptr && linked->m_Marks[column] != mark && (linked->m_VisBits & mask) != 0)
        {
            linked->m_Marks[column] = mark;
            fileSlowly(linked);
        }
    };
    auto meet = [&](QTreeData* d, bool answer)
    {
        __builtin_prefetch(d);
        __builtin_prefetch(reinterpret_cast<const char*>(d) + offsetof(QTreeData, m_Linked));
        items[numMet % kItemRing] = d;
        passed[numMet % kItemRing] = answer;
        ++numMet;
        if (numMet - numHanded > kHandAfter)
            handOn(numHanded++ % kItemRing);
    };

    // A cell read: an item that shares a point with its cell lies inside the planes the cell
    // lies inside, so it is tested against the others only; a loose item (CellChannel::NumLoose)
    // is tested against every plane.
    struct InView
    {
        Cell* cell;
        uint32_t planes;
    };
    InView cells[kCellRing];
    uint32_t numFound = 0, numAsked = 0, numRead = 0;
    const int32_t numChannels = endChannel - startChannel;
    auto read = [&](const InView& v)
    {
        Cell& cell = *v.cell;
        const uint32_t left = v.planes;
        cell.VisitStamp = mark;
        for (int32_t n = startChannel; n < endChannel; ++n)
        {
            const CellChannel& ch = cell.Channels[n];
            const CellEntry* entries = ch.Entries;
            const uint16_t numData = ch.NumData;
            if (ch.NumLoose != 0)
            {
                for (uint16_t i = 0; i < numData; ++i)
                {
                    const uint32_t test = IsLoose(entries[i].Box, cell) ? Camera::ALL_PLANES : left;
                    meet(entries[i].Data, camera.IsBoxInPlanes(entries[i].Box, test));
                }
            }
            else if (left != 0)
            {
                for (uint16_t i = 0; i < numData; ++i)
                    meet(entries[i].Data, camera.IsBoxInPlanes(entries[i].Box, left));
            }
            else
            {
                for (uint16_t i = 0; i < numData; ++i)
                    meet(entries[i].Data, true);
            }
        }
    };
    auto inView = [&](Cell* cell, uint32_t left)
    {
        __builtin_prefetch(&cell->VisitStamp);
        __builtin_prefetch(&cell->Channels[endChannel - 1]);
        cells[numFound++ % kCellRing] = InView{cell, left};
        if (numFound - numAsked > kEntriesAfter)
            PrefetchAllEntries(*cells[numAsked++ % kCellRing].cell, startChannel, numChannels);
        if (numAsked - numRead > kReadAfter)
            read(cells[numRead++ % kCellRing]);
    };

    // Depth first, each entry with the planes its node is not strictly inside: the four children
    // of a node are tested together against those planes only (the node lies inside the others,
    // and so do they), and those in view go on with the planes they are not inside in turn. Once
    // none is left a subtree takes no further tests.
    struct Entry
    {
        const Node* node;
        uint32_t planes;
    };
    Entry walkStack[QT_WALK_STACK];
    Entry* walkPointer = walkStack;
    {
        const Box3& b = m_RootNode->Box;
        __m128i inside;
        if (planes.Test(_mm_set1_ps(b.min.x), _mm_set1_ps(b.max.x), _mm_set1_ps(b.min.z),
                        _mm_set1_ps(b.max.z), Camera::ALL_PLANES, inside) != 0)
            return 0;
        *walkPointer++ = Entry{m_RootNode, Camera::ALL_PLANES & ~uint32_t(_mm_cvtsi128_si32(inside))};
    }
    while (walkPointer != walkStack)
    {
        const Entry entry = *--walkPointer;
        const Node& node = *entry.node;
        uint32_t left[4] = {0, 0, 0, 0};
        const uint32_t rejected = entry.planes != 0 ? planes.TestChildren(node, entry.planes, left) : 0u;
        if (!node.Lowest)
        {
            for (int32_t i = 3; i >= 0; --i)
            {
                if ((rejected >> i) & 1u)
                    continue;
                VESK_ASSERT_TEXT(walkPointer < (walkStack + QT_WALK_STACK), "walkPointer < (walkStack+QT_WALK_STACK)");
                *walkPointer++ = Entry{static_cast<const Node*>(node.Children[i]), left[i]};
            }
            continue;
        }
        for (int32_t i = 0; i < 4; ++i)
        {
            if (((rejected >> i) & 1u) == 0)
                inView(static_cast<Cell*>(node.Children[i]), left[i]);
        }
    }
    while (numAsked != numFound)
        PrefetchAllEntries(*cells[numAsked++ % kCellRing].cell, startChannel, numChannels);
    while (numRead != numFound)
        read(cells[numRead++ % kCellRing]);
    while (numHanded != numMet)
        handOn(numHanded++ % kItemRing);
    if (channel >= 0)
        vd->m_Counts[channel] = count;
    return filed;
}

} // namespace Vesk
