// The rasteriser: screen-space triangles, lines and points through the per-pixel pipeline
// (texture stages, fog, alpha test, depth and stencil, blending, write mask), in tiles drawn
// on all cores. Each tile takes the primitives in submission order, so the result does not
// depend on how the tiles are shared out.
#pragma once

#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/Sampler.h"
#include "Platform/gpu/ShaderMachine.h"
#include "Platform/gpu/WideShader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Vesk::Gpu
{

// Fixed-function varyings: diffuse, specular, fog, then eight 4-component texture
// coordinates. A draw interpolates only the leading ones it uses.
inline constexpr int kVaryingDiffuse = 0;
inline constexpr int kVaryingSpecular = 4;
inline constexpr int kVaryingFog = 8;
inline constexpr int kVaryingTex = 9;
inline constexpr int kMaxVaryings = 41 + 4 * 8; // and extra slots for shader programs

// Vertices after the viewport transform, packed back to back: screen x and y, depth in
// [0, 1], 1/w, then the draw's varyings (only as many as it interpolates).
class RasterVertices
{
public:
    static constexpr uint32_t kX = 0, kY = 1, kZ = 2, kInvW = 3, kVaryings = 4;

    // Empties the array for vertices of `varyings` varyings, with room for `expected` of them.
    void Reset(uint32_t varyings, size_t expected)
    {
        m_Varyings = std::min<uint32_t>(varyings, kMaxVaryings);
        m_Stride = kVaryings + m_Varyings;
        m_Count = 0;
        // Storage kept from a much larger draw is given back.
        size_t floats = expected * m_Stride;
        if (m_Capacity > kKeepFloats && m_Capacity > 4 * floats)
        {
            m_Data.reset();
            m_Capacity = 0;
        }
        Reserve(expected);
    }
    // Sets the count to `count` vertices whose floats the caller writes (through At) before
    // the array is drawn; slots it leaves unwritten must not be drawn.
    void Resize(size_t count)
    {
        Reserve(count);
        m_Count = count;
    }
    // Appends a vertex and returns its floats (all zero).
    float* Add()
    {
        if ((m_Count + 1) * m_Stride > m_Capacity)
            Reserve(std::max<size_t>(16, m_Count * 2 + 1));
        float* p = At(m_Count++);
        std::fill(p, p + m_Stride, 0.0f);
        return p;
    }
    size_t Size() const { return m_Count; }
    bool Empty() const { return m_Count == 0; }
    uint32_t Varyings() const { return m_Varyings; }
    float* At(size_t i) { return m_Data.get() + i * m_Stride; }
    const float* operator[](size_t i) const { return m_Data.get() + i * m_Stride; }

private:
    static constexpr size_t kKeepFloats = size_t(1) << 20;

    void Reserve(size_t count)
    {
        size_t floats = std::max<size_t>(count, 1) * m_Stride;
        if (floats <= m_Capacity && m_Data)
            return;
        // Left uninitialised: large draws write their vertices on all cores.
        std::unique_ptr<float[]> data(new float[floats]);
        if (m_Count)
            std::copy(m_Data.get(), m_Data.get() + m_Count * m_Stride, data.get());
        m_Data = std::move(data);
        m_Capacity = floats;
    }

    std::unique_ptr<float[]> m_Data;
    size_t m_Count = 0, m_Capacity = 0; // vertices, and floats of room
    uint32_t m_Varyings = 0, m_Stride = kVaryings;
};

// What one draw reads. `states` is the device's record, read only while the draw is submitted:
// what its pixels need of it is copied then.
struct DrawContext
{
    const DeviceStates* states = nullptr;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    std::array<IDirect3DBaseTexture9*, 16> textures{};
    uint32_t varyingCount = kMaxVaryings;
    RECT clip{}; // pixels that may be written: target, viewport and scissor
    // The pixel program of the draw (null: fixed-function texture stages).
    const struct PixelShaderSetup* pixelShader = nullptr;
};

// A pixel program with its constants and the varying slot of each input register.
struct PixelShaderSetup
{
    ShaderEnv env;
    std::array<int16_t, 10> inputSlots{};
    bool fog = true; // models below 3.0 keep the fixed fog stage
    WidePlan wide;   // how the program runs on blocks of pixels
};

struct DrawWork;

// A draw kept in the rasteriser's frame until its pixels are needed, with everything they read:
// the device fills it between BeginDraw and a Submit call.
struct DrawRecord
{
    DrawRecord();
    ~DrawRecord();
    DrawRecord(const DrawRecord&) = delete;
    DrawRecord& operator=(const DrawRecord&) = delete;

    DrawContext ctx;
    PixelShaderSetup shader; // ctx.pixelShader points here for a draw with a pixel program
    std::shared_ptr<const ShaderProgram> program; // kept while the draw waits
    std::unique_ptr<DeviceStates> states;          // the stage states model 1 programs read
    RasterVertices verts;                          // the screen vertices
    DrawPath path = DrawPath::Fast;
    std::vector<IDirect3DQuery9*> queries; // the occlusion queries its visible pixels count for

    // The rasteriser's own part: the pixel pipeline and the primitives' set-ups.
    std::unique_ptr<DrawWork> work;
    std::atomic<uint64_t> passed{0};
};

// A copy into the frame's target: writes the destination's pixels of an area (within the copy's
// rectangle) from a source surface that nothing writes while the copy waits or is drawn.
using CopyRows = std::function<void(const RECT& area)>;

// A step of the frame: a draw's primitives, a clear, or a copy into the target.
struct FrameCommand
{
    enum Kind : uint8_t
    {
        Triangles,
        Lines,
        Points,
        Clear,
        Copy,
    } kind = Triangles;
    DrawRecord* draw = nullptr;
    // A clear: the areas, what they clear and to what. A copy: its destination rectangle.
    std::vector<RECT> areas;
    uint32_t flags = 0;
    D3DCOLOR color = 0;
    float z = 1.0f;
    uint32_t stencil = 0;
    CopyRows copy;
};

// The rasteriser keeps the draws and clears of one target and depth surface (a frame) in bins of
// 64x64-pixel tiles. When the next draw goes to another target (or the frame grows too large) the
// frame is handed to the worker threads, which draw its tiles while the calling thread goes on
// recording the next frame; Finish draws everything and waits for it. Several frames are in
// flight at once, their tiles shared by all the threads. A frame handed over waits only for the
// frames in flight it depends on: those that draw into what it samples or copies, and those that
// sample or copy what it draws into. Its tiles begin once those are drawn whole, by the thread
// that draws the last of their tiles, while the calling thread records on and the frames that
// depend on nothing waiting are drawn meanwhile. Where it draws into the surfaces of frames in
// flight, each of its tiles is drawn after their same tile instead. Only when the frames in
// flight hold too much (slots, tiles or memory) does it wait for them all first.
// Each tile takes its commands in submission order, so the pixels do not depend on the number of
// threads or on when a frame is drawn.
// What the calling thread may not touch while a frame is drawn (its surfaces, the textures it
// samples, its queries) is flagged, and their accessors wait for the drawing.
class Rasterizer
{
public:
    explicit Rasterizer(unsigned threads = 0);
    ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    // A record for the next draw into `target` and `depth` sampling `textures` (the pixel and
    // the vertex samplers): the frame is finished first when it has another target or depth
    // surface, or when the draw reads what the frame writes.
    DrawRecord& BeginDraw(IDirect3DSurface9* target, IDirect3DSurface9* depth,
                          const std::array<IDirect3DBaseTexture9*, 20>& textures);
    // Puts the draw begun last into the frame: triangles (three vertex indices each), lines (two
    // each) or all of its vertices as points.
    void SubmitTriangles(DrawRecord& draw, const std::vector<uint32_t>& triangles);
    void SubmitLines(DrawRecord& draw, const std::vector<uint32_t>& lines);
    void SubmitPoints(DrawRecord& draw);
    // Clears the areas of the target (D3DCLEAR_TARGET) and of the depth surface in the frame.
    void SubmitClear(IDirect3DSurface9* target, IDirect3DSurface9* depth, std::vector<RECT> areas,
                     uint32_t flags, D3DCOLOR color, float z, uint32_t stencil);
    // Copies into `area` of the colour surface `dst` from `src` in the order of the draws: after
    // those that write the source or read or write the destination, before those that follow
    // (`rows` is called for parts of the area on the drawing threads). The calling thread records
    // on; the surfaces' accessors wait for the copy.
    void SubmitCopy(IDirect3DSurface9* src, IDirect3DSurface9* dst, const RECT& area, CopyRows rows);
    // Writes `size` bytes from `data` at byte `offset` of the surface's storage (a colour surface
    // of whole texels, or a depth surface: its depths, 4 bytes each, then its stencil bytes) in
    // the order of the draws, as a copy into it is: the calling thread records on. `data` must
    // stay as it is until the surface is drawn.
    void SubmitUpload(IDirect3DSurface9* surface, const uint8_t* data, uint64_t offset, uint64_t size);
    // Reads the surface's pixels in `area` in the order of the draws: after those that write
    // it, before those that write it later (`rows` is called for parts of the area on the
    // drawing threads, the clears pending there written). Its accessors wait for the read.
    void SubmitRead(IDirect3DSurface9* surface, const RECT& area, CopyRows rows);
    // Hands the frame recorded so far to the drawing threads.
    void HandOver() { Flush(); }
    // Draws the frame (and the one the workers may still be drawing), adds the visible pixels to
    // the queries and empties the bins.
    void Finish();
    bool Waiting() const { return !m_Next.commands.empty() || m_Drawing; }

    // Runs job(i) for every i below count on the worker threads and the calling one, and
    // returns when all are done (while the workers finish a frame they are drawing, the calling
    // thread runs the jobs alone). Jobs must not depend on one another, nor touch what the
    // frame being drawn writes.
    void ParallelFor(uint32_t count, const std::function<void(uint32_t)>& job) { RunTiles(count, job); }

    unsigned ThreadCount() const { return unsigned(m_Workers.size()) + 1; }
    // The pixels of the frames drawn so far that a pixel program or the texture stages ran on
    // (those the early depth and stencil tests rejected, or that need no shading, are not).
    uint64_t ShadedPixels() const { return m_Shaded.load(std::memory_order_relaxed); }
    // The frames handed over so far that waited for frames in flight to be drawn whole first.
    uint64_t FramesThatWaited() const { return m_FramesThatWaited; }

    void SetPath(DrawPath path) { m_Path = path; }
    DrawPath Path() const { return m_Path; }

private:
    // A frame being recorded: its surfaces, draws and bins.
    struct Frame
    {
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* depth = nullptr;
        uint32_t width = 0, height = 0; // of the larger of the two
        uint32_t tilesX = 0, tilesY = 0;
        std::vector<std::unique_ptr<DrawRecord>> records; // reused from frame to frame
        size_t recordCount = 0;
        std::vector<FrameCommand> commands;
        // Per tile: command numbers (with kCommandBit) each followed by its primitives there.
        std::vector<std::vector<uint32_t>> bins;
        std::vector<uint32_t> lastCommand;        // per tile, the command its bin ends with
        std::vector<IDirect3DBaseTexture9*> read; // textures marked as read by the frame
        std::vector<IDirect3DSurface9*> copied;   // surfaces its copies read, marked likewise
        // Levels it samples and surfaces it copies that the frames being drawn write: their
        // pending clears are written once those are drawn.
        std::vector<IDirect3DSurface9*> sampledLater;
        uint64_t weight = 0; // of the frame's draws, to bound what it keeps
    };

    // A frame handed to the workers: what DrawTile reads of it.
    struct Drawn
    {
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* depth = nullptr;
        uint32_t width = 0, height = 0;
        uint32_t tilesX = 0, tilesY = 0;
        std::vector<std::unique_ptr<DrawRecord>> records;
        size_t recordCount = 0;
        std::vector<FrameCommand> commands;
        std::vector<std::vector<uint32_t>> bins;
        std::vector<IDirect3DBaseTexture9*> read;
        std::vector<IDirect3DSurface9*> copied;
        std::vector<uint32_t> busyTiles; // the tiles it draws in
        // Per tile, the entry that draws there last among it and the frames it follows.
        std::vector<uint32_t> entryOfTile;
        int32_t follows = -1; // the slot whose tiles its own come after
        uint64_t weight = 0;
        std::atomic<bool> clearsDeferred{false}; // a tile of the frame left a clear pending
        // Its entries [first, end) and how many of them are left to draw, and the bits of the
        // slots it waits for, drawn whole, before it begins (read under m_Mutex).
        uint32_t first = 0, end = 0;
        std::atomic<uint32_t> left{0};
        uint64_t waitsFor = 0;
        // The bands of rows each of its tiles is drawn in apart (a power of two): a frame of few
        // tiles spreads over every thread. A frame drawn in bands follows no other, and none
        // follows it.
        uint32_t bands = 1;
        // Levels it samples and surfaces it copies that the frames it waits for draw into: their
        // pending clears are written as it begins.
        std::vector<IDirect3DSurface9*> clears;
    };
    // A level's frame switches target about twenty times, copies included: all of them fit, with
    // room for the parts of frames handed over early, so that only what reads the pixels back
    // waits for the drawing.
    static constexpr uint32_t kFramesInFlight = 64;
    // A tile of a frame in flight: its slot in the top bits.
    static constexpr uint32_t kSlotShift = 26;
    static constexpr uint32_t kTileMask = (1u << kSlotShift) - 1;
    static_assert(kFramesInFlight <= (1u << (32 - kSlotShift)));
    static constexpr uint32_t kEntryCapacity = 1u << 15; // at first: more for a larger frame

    // Runs job(tile) for every tile index, on the workers and the calling thread.
    void RunTiles(uint32_t tileCount, const std::function<void(uint32_t)>& job);
    // Starts job(i) for i below count on the workers; Join takes what is left on the calling
    // thread and returns when all are done.
    void Post(uint32_t count, const std::function<void(uint32_t)>* job);
    // Wakes the workers that wait for work (a side job was posted).
    void Wake();
    // Counts a drawn entry of the slot, and begins the frames that waited for the slot's last one.
    void EntryDone(uint32_t slot);
    // Begins the frames in flight whose slots they wait for are all drawn (m_Mutex held): their
    // entries join the job.
    void BeginWaiting();
    void Join();
    // Runs the job's entries not taken yet, one by one, until none are left.
    void TakeEntries(const std::function<void(uint32_t)>& job);
    // Runs a job of the side job posted while frames are drawn, if one is left.
    bool TakeSide();
    void WorkerLoop();
    // Makes the recorded frame's target and depth surface these (handing another frame to the
    // workers first).
    void UseFrame(IDirect3DSurface9* target, IDirect3DSurface9* depth);
    // A frame for a copy into or out of a colour surface: the recorded one where it draws there
    // already (with its depth surface), else one of the surface alone.
    void UseFrameOf(IDirect3DSurface9* surface);
    // Adds a copy's rows to the tiles of the area.
    void BinCopy(const RECT& area, CopyRows rows);
    // Hands the recorded frame to the workers: beside the frames they draw where Place allows,
    // after them otherwise.
    void Flush();
    // Makes room for `count` entries (nothing may be in flight).
    void ReserveEntries(uint32_t count);
    // Where the recorded frame goes beside the frames in flight: the slot whose tiles its own
    // come after (or -1), and the bits of the slots it waits for whole. False: after them all
    // (they hold too much to take it).
    bool Place(int32_t& follows, uint64_t& waitsFor) const;
    // Draws the tile of entry i once the entry before it there is drawn (or leaves it to the
    // thread that draws that one), and the entries left to this one.
    void DrawEntry(uint32_t i);
    // Waits for the frames the workers draw, and settles their queries and surfaces.
    void WaitDrawn();
    // Adds a command to the tiles of [x0, x1] x [y0, y1] (tile numbers); returns its number.
    uint32_t AddCommand(FrameCommand command);
    void BinCommand(uint32_t index, uint32_t tx0, uint32_t ty0, uint32_t tx1, uint32_t ty1);
    void MarkRead(IDirect3DBaseTexture9* texture);
    // Writes the surface's pending clears (nothing may draw into it or sample it meanwhile).
    void WriteClearsOf(IDirect3DSurface9* surface);
    void Submitted(DrawRecord& draw, uint64_t weight);
    // Draws a tile of a frame in flight, or one band of its rows.
    void DrawTile(uint32_t entry, uint32_t band = 0);

    DrawPath m_Path = DrawPath::Fast;
    std::vector<std::thread> m_Workers;
    std::mutex m_Mutex;
    std::condition_variable m_Wake, m_Done;
    const std::function<void(uint32_t)>* m_Job = nullptr;
    std::atomic<uint32_t> m_TileCount{0}; // grows while the frames in flight are joined by others
    std::atomic<uint32_t> m_NextTile{0};
    uint32_t m_Busy = 0;
    uint32_t m_Sleeping = 0; // workers waiting on m_Wake
    uint64_t m_Generation = 0;
    std::atomic<uint64_t> m_Posted{0}; // the generation, for workers that spin
    bool m_Quit = false;

    Frame m_Next; // the frame being recorded

    // The frames being drawn (DrawTile reads them; the workers may be drawing them), in the order
    // they were handed over, and their tiles as the draw job takes them.
    bool m_Drawing = false;
    std::array<Drawn, kFramesInFlight> m_Flight;
    uint32_t m_FlightCount = 0;
    std::unique_ptr<uint32_t[]> m_Entries;
    uint32_t m_EntryCapacity = 0;
    // Per entry: the entry drawn before it in its tile and the one after, and whether it is drawn
    // or has the one after left to it.
    std::unique_ptr<uint32_t[]> m_EntryAfter, m_EntryNext;
    std::unique_ptr<std::atomic<uint8_t>[]> m_EntryState;
    std::unique_ptr<uint8_t[]> m_EntryBand;
    // The entries of the frames begun, in the order they were begun: the draw job's numbers.
    std::unique_ptr<uint32_t[]> m_Ready;
    std::function<void(uint32_t)> m_DrawJob; // DrawEntry of m_Ready's entries
    uint32_t m_Appended = 0; // entries of the frames in flight
    // Under m_Mutex: how many entries are begun, and the slots in flight still waiting and drawn
    // whole.
    uint32_t m_ReadyCount = 0;
    uint64_t m_WaitingSlots = 0, m_DrawnSlots = 0;
    // The jobs RunTiles posts while frames are drawn: the generation, count and next number
    // packed, and how many are done.
    static constexpr uint64_t kSideMask = (uint64_t(1) << 20) - 1;
    static constexpr int kSideCountShift = 20, kSideGenerationShift = 40;
    const std::function<void(uint32_t)>* m_SideJob = nullptr;
    std::atomic<uint64_t> m_Side{0};
    std::atomic<uint32_t> m_SideDone{0};
    bool m_Finishing = false;
    std::atomic<uint64_t> m_Shaded{0};
    uint64_t m_FramesThatWaited = 0;
};

inline constexpr uint32_t kTileSize = 64;

} // namespace Vesk::Gpu
