// The level's AI data: the world file's global AI chunk ('AI  ': the AI world bounds, dynamic
// obstacles, vision-blocking boxes, sound faders, body-hiding boxes), the jobs file's "Actor"
// and "Job" blocks and the names of the level's zones and jobs files. The manager's chunk
// loaders and job operations (AI_ManagerLevelData.cpp) are built on these readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AI/foundation/AI_Variant.h"
#include "Core/BufString.h"
#include "Math/Vector3.h"

namespace Vesk
{
class ILoad;
class VScript;
class VScriptBlock;
} // namespace Vesk

namespace Vesk::kavrel
{
class BaseEntity;
}

namespace Vesk::kavrel::ai
{

class Actor;

inline constexpr uint32_t GLOBAL_AI_CHUNK_TAG = 0x41492020; // 'AI  '
inline constexpr uint32_t GLOBAL_AI_FIRST_VERSION = 0x1000;
inline constexpr uint32_t GLOBAL_AI_LAST_VERSION = 0x1005;
// Characters of a sound fader's parameter text that are kept.
inline constexpr uint32_t FADER_TEXT_KEPT = 127;

struct GlobalAIData
{
    struct Obstacle
    {
        uint32_t id = 0;
        Vector3 position;
        float transform[16] = {};
    };
    struct VisionBox
    {
        uint32_t id = 0;
        Vector3 minimum;
        Vector3 maximum;
        float density1 = 0.0f;
        float density2 = 0.0f;
        bool flag = false; // bit 0 of the flag word (from version 0x1004)
    };
    struct SoundFader
    {
        uint32_t id = 0;
        Vector3 position;
        float value1 = 0.0f;
        float value2 = 0.0f;
        BufString<32, 0> text; // at most 127 characters
        bool is2D = false;     // the text holds the token "2D"
    };
    struct HideBodyBox
    {
        uint32_t id = 0;
        Vector3 minimum;
        Vector3 maximum;
    };

    uint32_t version = 0;
    Vector3 boundsMin;
    Vector3 boundsMax;
    std::vector<Obstacle> obstacles;
    std::vector<VisionBox> visionBoxes;
    std::vector<SoundFader> faders;
    std::vector<HideBodyBox> hideBodyBoxes;

    void Clear() { *this = GlobalAIData(); }
};

enum GlobalDataResult : uint32_t
{
    GLOBAL_DATA_OK = 0,
    GLOBAL_DATA_UNKNOWN_VERSION = 1, // the rest of the chunk left unread
    GLOBAL_DATA_FAILED = 2,          // the stream failed or a count runs past the chunk's bytes
};

// Reads the body of an 'AI  ' chunk of the given size from the stream. While a saved game is
// restored, the vision boxes, faders and body-hiding boxes are read but not kept (the saved AI
// state brings them back); the bounds and obstacles are kept in either case.
GlobalDataResult ReadGlobalData(ILoad* stream, uint32_t chunkBytes, bool restoring, GlobalAIData& out);

// Whether a fader's parameter text holds the token "2D" among its comma-separated tokens; a text
// that cannot be parsed warns "WARNING: Can't parse ai_sound_fader param <%s>" and is 3D.
bool IsFader2D(const char* text);

// "game:Levels\<mission>\jobs.veskvs" and "<dir><level>\zones.veskvs" into the buffer; false
// (with a warning) when the name does not fit or a part is not a safe name.
bool FormatJobsFileName(char* buffer, size_t size, const char* mission);
bool FormatZonesFileName(char* buffer, size_t size, const char* levelDirectory, const char* levelName);

// The "Job" block of a job level inside the first "Actor" block of the job identifier (its
// four-character text), or null.
const VScriptBlock* FindJobBlock(const VScript& jobs, uint32_t jobId, const char* jobLevel);
// The parameters of a "Job" block, its keys in order: one float, integer, boolean or text value,
// or three floats (a vector); any other key warns and is skipped. False when "$JobName" is not
// one text. The job's name is left in *jobName (a text of the block).
bool BuildJobParams(const VScriptBlock* job, utility::VariantTableParams& params, const char** jobName);

// What the level data asks of actors and entities, registered by the actors' folder at start-up:
// the actor's job identifier (its entity's unique id), its job assignment, and an entity's name
// for messages.
struct LevelDataHooks
{
    uint32_t (*jobIdOf)(const Actor* actor) = nullptr;
    bool (*assignJob)(Actor* actor, const char* job, const utility::VariantTableParams* params,
                      const char* jobLevel) = nullptr;
    const char* (*entityName)(const BaseEntity* entity) = nullptr;
};
void SetLevelDataHooks(const LevelDataHooks& hooks);
const LevelDataHooks& GetLevelDataHooks();

} // namespace Vesk::kavrel::ai
