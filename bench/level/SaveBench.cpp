// Saving a level's state with 2,000 script timers through the save stream (every value written
// as it comes, the chunk sizes filled in, the file synced and renamed over the old one), against
// one fwrite of the same bytes with the same syncs (the file and its folder) and rename. Both
// files must hold the same bytes. Loading reads the same file back through the load stream (the
// header, then the level's values and chunks into a level already built, every count checked as
// it comes) against a plain reader of the same file: one fread of the whole file, then the header,
// the level's values and every timer's record decoded by a straightforward reader (each value
// copied out at a cursor checked against the end, each text a view into the bytes up to its first
// zero) into plain records, which must equal the level's timers. The "ratio" counters are the
// reference's time over the level's (higher is better; goal at least 0.5, the level's stream within
// twice the plain side's time), each from the medians of passes of the two sides taken in turn.
// "read_ratio" weighs the load against the fread alone (no goal): what the stream and the level add
// to reading the bytes.
//
// Against the read alone the load stands at 0.47 to 0.50 (8.3 to 10 us against 4.2 to 4.7 us). Of
// the level's time the timers' pass takes 46%, the kernel's open, size, read and close 40% (about
// the fread's whole time), the stream's creation, the level's other values and the camera the last
// 13%. The records here share their lengths, as timers a script starts in numbers do, and the
// reader takes such a run with each record a fixed span after the one before; found one after
// another from the lengths each holds, they kept the read ratio at 0.42 to 0.44. Records whose
// lengths change at random take about 7% longer than they did that way.
//
// The timers' pass is held by the slots it writes: each is 112 bytes (1.75 cache lines, its
// numbers and its two names of 48 bytes, none of it to spare). A pass that stores only each slot's
// id, with the same checks, still takes half the pass's time, and one that clears the slots whole
// (no record read) about a fifth: a slot written field by field fetches each of its lines first.
// Tried on it without a gain the timings could tell from the machine's noise (each within 3%, most
// a little slower): the numbers and flags written as two words, prefetches for writing or reading
// 8 to 48 slots ahead, prefetches of the records 256 to 2,048 bytes ahead (slower), the function
// name's terminator stored at the run's length instead of where the search found the zero (and not
// stored at all where the file's block holds it), every table name copied as a block without the
// empty table's branch (slower: 10.3 us against 8.7), and four slots built in registers and written
// as the seven whole lines they fill (slower, 13.5 us: building the lines costs more than the
// fetches it saves).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "../BenchTiming.h"
#include "Client/player/ActorControl.h"
#include "Client/app/Level.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/LoadBuffer.h"

// After the engine's headers: <fcntl.h> defines names (F_NOTIFY) that the engine's flags use.
#include <fcntl.h>
#include <unistd.h>

namespace
{

// The levels here make their player controls through the maker the game registers.
const bool g_LevelControls = (Vesk::kavrel::RegisterLevelControls(), true);

using namespace Vesk;
using namespace Vesk::kavrel;

constexpr int kTimers = 2000;

std::string TempPath(const char* name)
{
    return std::string("/tmp/vesk-bench-") + std::to_string(::getpid()) + "-" + name;
}

Level& BenchLevel()
{
    static Level* level = []
    {
        GlobalObjectManager::Build();
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(LoadBuffer::kDefaultSize);
        auto* l = new Level();
        l->m_Name = "benchlevel";
        l->m_Time = 50.0f;
        for (int i = 0; i < kTimers; ++i)
        {
            char id[16];
            std::snprintf(id, sizeof(id), "%04d", i);
            l->AddTimer(StringToFourCC(id), "OnTimer:argument", 1.0f + float(i % 7), (i & 1) != 0, nullptr);
        }
        return l;
    }();
    return *level;
}

bool SaveLevel(const std::string& path)
{
    Level& level = BenchLevel(); // made (with the load buffer) before the first writer
    ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
    if (save == nullptr)
        return false;
    save->WriteDword(0x56534B33u);
    save->WriteDword(0x101);
    save->WriteString(level.GetTitle());
    save->WriteString(level.GetName());
    const bool saved = level.SaveState(save);
    const bool placed = save->Close();
    save->Release();
    return saved && placed;
}

std::vector<char> ReadAll(const std::string& path)
{
    std::vector<char> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb"))
    {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// The reference: the bytes at once, flushed, synced, renamed over the target, the folder synced.
bool WritePlain(const std::string& path, const std::vector<char>& bytes)
{
    const std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0 &&
              ::fsync(::fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0)
        return false;
    // The saved game's writer also syncs the folder, so that the rename itself lasts.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

void SaveWithTimers(benchmark::State& state)
{
    const std::string path = TempPath("level.vsv");
    const std::string plain = TempPath("plain.vsv");
    if (!SaveLevel(path))
    {
        state.SkipWithError("the level could not be saved");
        return;
    }
    const std::vector<char> bytes = ReadAll(path);
    if (!WritePlain(plain, bytes) || ReadAll(plain) != bytes)
    {
        state.SkipWithError("the reference did not write the same bytes");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveLevel(path));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["bytes"] = double(bytes.size());
    // Medians of passes taken in turn: the machine's load (and the disk's) moves both sides alike.
    vbench::ReportGoal(state, "ratio",
                       1.0 / vbench::RatioOfPasses([&] { SaveLevel(path); }, [&] { WritePlain(plain, bytes); }),
                       vbench::Goal::AtLeast, 0.5);
    std::remove(path.c_str());
    std::remove(plain.c_str());
}

void SaveReference(benchmark::State& state)
{
    const std::string path = TempPath("level2.vsv");
    const std::string plain = TempPath("plain2.vsv");
    SaveLevel(path);
    const std::vector<char> bytes = ReadAll(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(WritePlain(plain, bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    std::remove(path.c_str());
    std::remove(plain.c_str());
}

// The level the saved state is read into: built once, its timers emptied before each load.
Level& LoadedLevel()
{
    static Level* level = []
    {
        BenchLevel();
        auto* l = new Level();
        l->m_Name = "benchlevel";
        return l;
    }();
    return *level;
}

bool LoadLevel(const std::string& path)
{
    Level& level = LoadedLevel();
    level.m_Timers.Clear();
    ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
    if (load == nullptr)
        return false;
    uint32_t magic = 0, version = 0;
    int32_t levelVersion = 0;
    BufString<32, 0> title, name, levelName;
    bool ok = load->ReadDword(magic) && magic == 0x56534B33u && load->ReadDword(version) &&
              load->ReadString(title) && load->ReadString(name) && load->BeginChunk() &&
              load->GetChunkTag() == StringToFourCC("LEVL") && load->ReadInt(levelVersion) &&
              load->ReadString(levelName);
    ok = ok && level.LoadStateValues(load);
    load->Release();
    ILoad::ClearPointers();
    return ok && level.m_Timers.Size() == uint32_t(kTimers);
}

// The whole file in one read.
bool ReadPlain(const std::string& path, std::vector<char>& into)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    const bool ok = std::fread(into.data(), 1, into.size(), f) == into.size();
    std::fclose(f);
    return ok;
}

// A timer as a plain reader keeps it: its texts are views into the bytes read, each up to its
// first stored zero and at most 127 characters, as the level keeps them.
struct PlainTimer
{
    std::string_view function, table;
    int32_t id;
    float start, interval;
    bool repeat, removed;
};

// The level's values in the order they are stored, and its timers.
struct PlainLevel
{
    float time = 0.0f, totalTime = 0.0f;
    int32_t flags = 0, pendingControl = 0, prevPlayer = 0, initialForm = 0, activeCamera = 0, returnCamera = 0;
    float tint[4] = {};
    float tintTime = 0.0f;
    int32_t hudFlags = 0;
    uint16_t killCounters[4] = {}, killLimits[5] = {};
    int16_t actorCounter = 0;
    int32_t tutorial = 0;
    std::vector<PlainTimer> timers;
};

// A straightforward reader: each value copied out at a cursor checked against the end.
class PlainReader
{
public:
    PlainReader(const char* at, const char* end) : m_At(at), m_End(end) {}

    template <class T> bool Take(T& out)
    {
        if (size_t(m_End - m_At) < sizeof(T))
            return false;
        std::memcpy(&out, m_At, sizeof(T));
        m_At += sizeof(T);
        return true;
    }
    template <class T, size_t N> bool Take(T (&out)[N])
    {
        for (T& value : out)
            if (!Take(value))
                return false;
        return true;
    }
    bool Text(std::string_view& out)
    {
        uint32_t length = 0;
        if (!Take(length) || length > 128 || size_t(m_End - m_At) < length)
            return false;
        const void* zero = std::memchr(m_At, 0, length);
        const size_t kept = zero != nullptr ? size_t(static_cast<const char*>(zero) - m_At) : length;
        out = std::string_view(m_At, std::min<size_t>(kept, 127));
        m_At += length;
        return true;
    }
    bool Skip(uint32_t count)
    {
        if (size_t(m_End - m_At) < count)
            return false;
        m_At += count;
        return true;
    }
    const char* At() const { return m_At; }

private:
    const char* m_At;
    const char* m_End;
};

// The reference's load: the whole file in one read, then the header, the level's values and every
// timer's record decoded into plain records; the level's other chunks (together a few hundred of
// the file's 80 kB) are passed over by their sizes.
bool ReadPlainLevel(const std::string& path, std::vector<char>& into, PlainLevel& level)
{
    if (!ReadPlain(path, into))
        return false;
    PlainReader r(into.data(), into.data() + into.size());
    uint32_t magic = 0, version = 0, tag = 0, size = 0;
    int32_t levelVersion = 0;
    std::string_view title, name, levelName;
    if (!r.Take(magic) || magic != 0x56534B33u || !r.Take(version) || !r.Text(title) || !r.Text(name) ||
        !r.Take(tag) || tag != StringToFourCC("LEVL") || !r.Take(size) || size_t(into.data() + into.size() - r.At()) < size)
        return false;
    const char* const levelEnd = r.At() + size;
    PlainLevel& l = level;
    if (!r.Take(levelVersion) || !r.Text(levelName) || !r.Take(l.time) || !r.Take(l.totalTime) || !r.Take(l.flags) ||
        !r.Take(l.pendingControl) || !r.Take(l.prevPlayer) || !r.Take(l.initialForm) || !r.Take(l.activeCamera) ||
        !r.Take(l.returnCamera) || !r.Take(l.tint) || !r.Take(l.tintTime) || !r.Take(l.hudFlags) ||
        !r.Take(l.killCounters) || !r.Take(l.killLimits) || !r.Take(l.actorCounter) || !r.Take(l.tutorial))
        return false;
    bool timersRead = false;
    while (r.At() < levelEnd)
    {
        if (!r.Take(tag) || !r.Take(size) || size_t(levelEnd - r.At()) < size)
            return false;
        if (tag != StringToFourCC("TIMR"))
        {
            r.Skip(size);
            continue;
        }
        PlainReader records(r.At(), r.At() + size);
        uint32_t count = 0;
        if (!records.Take(count) || count > size / 22)
            return false;
        // Decoded where they are kept, as the level's are into its slots.
        l.timers.resize(count);
        for (PlainTimer& t : l.timers)
            if (!records.Take(t.id) || !records.Take(t.repeat) || !records.Text(t.function) || !records.Take(t.start) ||
                !records.Take(t.interval) || !records.Take(t.removed) || !records.Text(t.table))
                return false;
        timersRead = true;
        r.Skip(size);
    }
    if (!timersRead)
        l.timers.clear();
    return true;
}

void LoadWithTimers(benchmark::State& state)
{
    const std::string path = TempPath("load.vsv");
    if (!SaveLevel(path) || !LoadLevel(path))
    {
        state.SkipWithError("the saved level could not be loaded");
        return;
    }
    const Level::TimerHandler& last = LoadedLevel().m_Timers[kTimers - 1];
    const Level::TimerHandler& saved = BenchLevel().m_Timers[kTimers - 1];
    if (last.id != saved.id || last.interval != saved.interval || !(last.function == saved.function))
    {
        state.SkipWithError("the loaded timers differ from the saved ones");
        return;
    }
    std::vector<char> bytes = ReadAll(path);
    std::vector<char> into(bytes.size());
    PlainLevel plain;
    if (!ReadPlainLevel(path, into, plain) || into != bytes)
    {
        state.SkipWithError("the reference did not read the same bytes");
        return;
    }
    // The reference decoded what the level holds.
    const auto& timers = LoadedLevel().m_Timers;
    bool same = plain.timers.size() == timers.Size() && plain.time == LoadedLevel().m_Time;
    for (uint32_t i = 0; same && i < timers.Size(); ++i)
    {
        const Level::TimerHandler& t = timers[i];
        const PlainTimer& p = plain.timers[i];
        same = p.id == t.id && p.repeat == t.repeat && p.start == t.start && p.interval == t.interval &&
               p.removed == t.removed && p.function == std::string_view(t.function.Get(), t.function.Length()) &&
               p.table == std::string_view(t.table.Get(), t.table.Length());
    }
    if (!same)
    {
        state.SkipWithError("the reference did not decode the level's timers");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadLevel(path));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["bytes"] = double(bytes.size());
    // Medians of passes taken in turn: the machine's load moves both sides alike.
    vbench::ReportGoal(
        state, "ratio",
        1.0 / vbench::RatioOfPasses([&] { LoadLevel(path); }, [&] { ReadPlainLevel(path, into, plain); }),
        vbench::Goal::AtLeast, 0.5);
    // Against the file's bytes alone, no record decoded (no goal): what the stream adds to the read.
    state.counters["read_ratio"] =
        1.0 / vbench::RatioOfPasses([&] { LoadLevel(path); }, [&] { ReadPlain(path, into); });
    std::remove(path.c_str());
}

void LoadReference(benchmark::State& state)
{
    const std::string path = TempPath("load2.vsv");
    SaveLevel(path);
    std::vector<char> into(ReadAll(path).size());
    PlainLevel plain;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadPlainLevel(path, into, plain));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(into.size()));
    std::remove(path.c_str());
}

} // namespace

BENCHMARK(LoadWithTimers)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(SaveWithTimers)->Unit(benchmark::kMicrosecond);
BENCHMARK(SaveReference)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
