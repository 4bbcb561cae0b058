// The readers of the level's AI data that the folders above the manager hold: the navigation
// reads the waypoints and the static paths and takes the level's bounds and obstacles, the
// perception the vision maps and the boxes and faders of the global AI data, the tactics the
// anchors. Each folder registers its readers from its registration function (RegisterLevelAI);
// the manager's chunk loaders hand every chunk to its reader.
#pragma once

#include <atomic>
#include <cstdint>


namespace Vesk
{
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class IManager;
class ILevel;
struct GlobalAIData;

// The parts of the level's AI data that a reader of a higher folder takes.
enum LevelDataPart : uint32_t
{
    LEVEL_DATA_GLOBAL_SPACE,      // the global data's bounds and static obstacles
    LEVEL_DATA_GLOBAL_SENSES,     // its vision boxes, sound faders and body-hiding boxes
    LEVEL_DATA_WAYPOINTS,         // the waypoint chunk
    LEVEL_DATA_WAYPOINTS_READ,    // what waits for the waypoints once they are read
    LEVEL_DATA_PATHS,             // the static paths chunk
    LEVEL_DATA_ANCHORS,           // the anchor chunk
    LEVEL_DATA_OUTDOOR_VISION,    // the outdoor vision map chunk
    LEVEL_DATA_VEGETATION_VISION, // the vegetation vision map file
    NUM_LEVEL_DATA_PARTS
};

// What a reader is handed: the chunk's stream (with the level for the waypoints and the paths),
// a file's path or the global data as the manager read it.
struct LevelDataSource
{
    ILoad* stream = nullptr;
    ILevel* level = nullptr;
    const char* path = nullptr;
    const GlobalAIData* global = nullptr;
};

// True when the part was read; false when it is refused (the reader says why).
using LevelDataReader = bool (*)(IManager* manager, const LevelDataSource& source);

class LevelDataReaders
{
public:
    // Gives the part its reader; registering the same reader again is harmless. A part past the
    // table, a null reader or a second reader for a part that has one is an assertion and
    // changes nothing (false).
    bool Register(LevelDataPart part, LevelDataReader reader);
    // The registered reader of the part, or null.
    LevelDataReader Find(LevelDataPart part) const;
    // The part read by its reader; a part without one is an assertion that names it, and false.
    bool Read(LevelDataPart part, IManager* manager, const LevelDataSource& source) const;

    // The process's table, the one the manager reads.
    static LevelDataReaders& Get();

private:
    std::atomic<LevelDataReader> m_Readers[NUM_LEVEL_DATA_PARTS] = {};
};

// A chunk whose reading component the manager lacks: named once per program run (by the tag's
// first letter) and skipped; always false.
bool ReportNoChunkReader(const char* tag, const char* reader);

} // namespace Vesk::kavrel::ai
