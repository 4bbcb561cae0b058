/*
 * Turns a level's stored AI data into records and parameter tables. ReadGlobalData walks one
 * versioned chunk through a byte-counting reader, section by section in stored order, and uses
 * IsFader2D to classify each sound fader from its text. Two formatters build the names of the jobs
 * and zones scripts and leave an empty string when they refuse. FindJobBlock picks a job out of a
 * loaded script, and its result, null included, can go straight to BuildJobParams. The only state
 * kept between calls is the set of hooks.
 */
#include "AI/manager/AI_LevelData.h"

#include <cstdio>
#include <cstring>

#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_CommandLineParser.h"
#include "Core/ILoad.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel::ai
{

namespace
{
// The one copy of the hooks, written by SetLevelDataHooks and handed out by reference from
// GetLevelDataHooks.
LevelDataHooks g_Hooks;

// A reader that never goes past the chunk's bytes.
class ChunkReader
{
public:
    ChunkReader(ILoad* stream, uint32_t bytes) : m_Stream(stream), m_Left(bytes) {}

    // Charges the bytes to the chunk's budget before they are read. A refused request leaves the
    // stream where it was, and the failure is sticky: after it even a request that would fit is
    // refused, so a chain of reads cannot resume at a wrong offset.
    bool Take(uint32_t bytes)
    {
        if (m_Failed || bytes > m_Left)
        {
            m_Failed = true;
            return false;
        }
        m_Left -= bytes;
        return true;
    }
    bool Dword(uint32_t& out) { return Take(4) && Ok(m_Stream->ReadDword(out)); }
    bool Float(float& out) { return Take(4) && Ok(m_Stream->ReadFloat(out)); }
    bool Floats(float* out, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (!Float(out[i]))
                return false;
        return true;
    }
    bool Vector(Vector3& out) { return Float(out.x) && Float(out.y) && Float(out.z); }
    // A zero count succeeds without touching the stream, unless an earlier read has failed.
    bool Bytes(void* out, uint32_t count) { return Take(count) && (count == 0 || Ok(m_Stream->ReadBytes(out, count))); }
    // A count of records of at least minimumSize bytes each: refused when they cannot fit.
    bool Count(uint32_t& count, uint32_t minimumSize, const char* what)
    {
        if (!Dword(count))
            return false;
        // The product is taken in 64 bits because the count comes from the data: 0x10000000
        // records of 80 bytes would wrap to 0 in 32 bits and pass the test.
        if (uint64_t(count) * minimumSize > m_Left)
        {
            LogWarning("WARNING: AI data: %u %s do not fit the chunk's %u remaining bytes", count, what, m_Left);
            m_Failed = true;
            return false;
        }
        return true;
    }
    bool Failed() const { return m_Failed; }

private:
    // Makes a failed stream read as final as an exhausted budget, since both set m_Failed.
    bool Ok(bool read)
    {
        if (!read)
            m_Failed = true;
        return read;
    }

    ILoad* m_Stream;
    // Bytes of the chunk not yet claimed; it only goes down, and Take never lets it pass below
    // zero.
    uint32_t m_Left;
    bool m_Failed = false;
};

// Stored sizes, not sizeof: an obstacle is an id, a position and 16 floats, 80 bytes in all.
constexpr uint32_t OBSTACLE_SIZE = 4 + 12 + 64;
constexpr uint32_t BOX_SIZE = 24;
// The smallest fader has an id, a position, two floats and the 16-bit length of an empty text: 26
// bytes. A longer text can still exhaust the chunk after Count has accepted the number of records.
constexpr uint32_t FADER_MIN_SIZE = 4 + 12 + 8 + 2;

// A text stored as a 16-bit length (terminator included) and its bytes; the first 127
// characters are kept and the rest skipped.
bool ReadFaderText(ChunkReader& in, BufString<32, 0>& text)
{
    uint16_t stored = 0;
    if (!in.Bytes(&stored, 2))
        return false;
    char kept[FADER_TEXT_KEPT + 1] = {};
    const uint32_t head = stored < FADER_TEXT_KEPT ? stored : FADER_TEXT_KEPT;
    if (!in.Bytes(kept, head))
        return false;
    // The tail has to be consumed although it is dropped, or the next record would start inside
    // this text. A stored length of 200 keeps 127 bytes and skips 73 here.
    for (uint32_t skipped = head; skipped < stored; ++skipped)
    {
        char c = 0;
        if (!in.Bytes(&c, 1))
            return false;
    }
    kept[head < FADER_TEXT_KEPT ? head : FADER_TEXT_KEPT] = '\0';
    // The stored length counts the terminator, so the real length is measured again: a stored 3
    // holding "2D" and its terminator gives 2 characters.
    text.Assign(kept, uint32_t(strnlen(kept, FADER_TEXT_KEPT)));
    return true;
}
} // namespace

// True when one of the comma-separated arguments is exactly "2D" once the spaces around it are
// trimmed. The comparison is case-sensitive, so "2d" does not count; null, empty or unparsable
// text gives false.
bool IsFader2D(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return false;
    utility::CommandParser parser(256, utility::MEMORY_ENGINE, true);
    parser.m_ArgSeparator = ',';
    parser.m_ParamSeparator = ';';
    if (!parser.Parse(text))
    {
        LogWarning("WARNING: Can't parse ai_sound_fader param <%s>", text);
        return false;
    }
    for (uint32_t i = 0; i < parser.GetNumArgs(); ++i)
    {
        const char* token = parser.GetArg(i);
        while (token != nullptr && *token == ' ')
            ++token;
        if (token == nullptr)
            continue;
        // The token is not modified; trailing spaces are left out by shortening the length, so "2D
        // " is compared as 2 characters.
        size_t length = std::strlen(token);
        while (length > 0 && token[length - 1] == ' ')
            --length;
        if (length == 2 && token[0] == '2' && token[1] == 'D')
            return true;
    }
    return false;
}

// The output is cleared first and filled as the reading goes, so after GLOBAL_DATA_FAILED it may
// hold the records read before the failure. When restoring, obstacles are still stored, while
// vision boxes, faders and body-hiding boxes are read and dropped.
GlobalDataResult ReadGlobalData(ILoad* stream, uint32_t chunkBytes, bool restoring, GlobalAIData& out)
{
    out.Clear();
    if (stream == nullptr)
        return GLOBAL_DATA_FAILED;
    ChunkReader in(stream, chunkBytes);
    uint32_t version = 0;
    if (!in.Dword(version))
        return GLOBAL_DATA_FAILED;
    if (version < GLOBAL_AI_FIRST_VERSION || version > GLOBAL_AI_LAST_VERSION)
        return GLOBAL_DATA_UNKNOWN_VERSION;
    out.version = version;
    uint32_t ignored = 0;
    if (!in.Dword(ignored) || !in.Vector(out.boundsMin) || !in.Vector(out.boundsMax))
        return GLOBAL_DATA_FAILED;

    // Each version adds to the layout of the one before, so the tests are cumulative: 0x1003 has
    // obstacles, vision boxes without a flag word and faders, but no body-hiding boxes.
    uint32_t count = 0;
    if (version >= 0x1001)
    {
        if (!in.Count(count, OBSTACLE_SIZE, "dynamic obstacles"))
            return GLOBAL_DATA_FAILED;
        // Count has already bounded this number by the bytes left, so the reservation cannot
        // exceed what the chunk could hold.
        out.obstacles.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            GlobalAIData::Obstacle o;
            if (!in.Dword(o.id) || !in.Vector(o.position) || !in.Floats(o.transform, 16))
                return GLOBAL_DATA_FAILED;
            out.obstacles.push_back(o);
        }
    }
    if (version >= 0x1002)
    {
        const bool flags = version >= 0x1004;
        // A vision box takes 36 bytes, or 40 from version 0x1004 on, when the flag word follows
        // the densities.
        if (!in.Count(count, 4 + BOX_SIZE + 8 + (flags ? 4 : 0), "vision boxes"))
            return GLOBAL_DATA_FAILED;
        for (uint32_t i = 0; i < count; ++i)
        {
            GlobalAIData::VisionBox b;
            uint32_t word = 0;
            if (!in.Dword(b.id) || !in.Vector(b.minimum) || !in.Vector(b.maximum) || !in.Float(b.density1) ||
                !in.Float(b.density2) || (flags && !in.Dword(word)))
                return GLOBAL_DATA_FAILED;
            // Only the lowest bit matters; before 0x1004 the word stays 0 and the flag is false.
            b.flag = (word & 1u) != 0;
            // The test comes after the reads because the stream must pass over the record even
            // when it is not kept.
            if (!restoring)
                out.visionBoxes.push_back(b);
        }
    }
    if (version >= 0x1003)
    {
        if (!in.Count(count, FADER_MIN_SIZE, "sound faders"))
            return GLOBAL_DATA_FAILED;
        for (uint32_t i = 0; i < count; ++i)
        {
            GlobalAIData::SoundFader f;
            if (!in.Dword(f.id) || !in.Vector(f.position) || !in.Float(f.value1) || !in.Float(f.value2) ||
                !ReadFaderText(in, f.text))
                return GLOBAL_DATA_FAILED;
            f.is2D = IsFader2D(f.text.Get());
            if (!restoring)
                out.faders.push_back(f);
        }
    }
    if (version >= 0x1005)
    {
        if (!in.Count(count, 4 + BOX_SIZE, "body-hiding boxes"))
            return GLOBAL_DATA_FAILED;
        for (uint32_t i = 0; i < count; ++i)
        {
            GlobalAIData::HideBodyBox b;
            if (!in.Dword(b.id) || !in.Vector(b.minimum) || !in.Vector(b.maximum))
                return GLOBAL_DATA_FAILED;
            if (!restoring)
                out.hideBodyBoxes.push_back(b);
        }
    }
    return in.Failed() ? GLOBAL_DATA_FAILED : GLOBAL_DATA_OK;
}

// ---- file names ---------------------------------------------------------------------------

bool FormatJobsFileName(char* buffer, size_t size, const char* mission)
{
    if (buffer == nullptr || size == 0)
        return false;
    buffer[0] = '\0';
    if (mission == nullptr || !VFS_IsSafeName(mission))
    {
        LogWarning("WARNING: Can't open file %s", mission != nullptr ? mission : "(no mission)");
        return false;
    }
    const int written = std::snprintf(buffer, size, "game:Levels\\%s\\jobs.veskvs", mission);
    // snprintf returns the full length without the terminator, so a result equal to the size is
    // already cut. Mission "m01" gives 27 characters and needs a buffer of 28.
    if (written < 0 || size_t(written) >= size)
    {
        LogWarning("WARNING: Jobs file name of mission <%.64s...> is longer than %zu characters", mission, size - 1);
        buffer[0] = '\0';
        return false;
    }
    return true;
}

// The directory must end in its own separator, because the format puts none between it and the
// level name. Only the level name goes through the name check.
bool FormatZonesFileName(char* buffer, size_t size, const char* levelDirectory, const char* levelName)
{
    if (buffer == nullptr || size == 0)
        return false;
    buffer[0] = '\0';
    if (levelDirectory == nullptr || levelName == nullptr || !VFS_IsSafeName(levelName))
    {
        LogWarning("WARNING: Can't load ai zones: %s", levelName != nullptr ? levelName : "(no level)");
        return false;
    }
    const int written = std::snprintf(buffer, size, "%s%s\\zones.veskvs", levelDirectory, levelName);
    if (written < 0 || size_t(written) >= size)
    {
        LogWarning("WARNING: Zones file name of level <%.64s...> is longer than %zu characters", levelName, size - 1);
        buffer[0] = '\0';
        return false;
    }
    return true;
}

// ---- jobs ---------------------------------------------------------------------------------

const VScriptBlock* FindJobBlock(const VScript& jobs, uint32_t jobId, const char* jobLevel)
{
    // No jobs file (or none that loaded): no job.
    if (!jobs.HasRootBlock() || jobLevel == nullptr)
        return nullptr;
    const VScriptBlock* root = jobs.GetRootBlock();
    char id[8];
    FourCCToString(jobId, id, sizeof(id));
    for (uint32_t b = 0; b < root->GetNumBlocks(); ++b)
    {
        const VScriptBlock* actor = root->GetBlock(int32_t(b));
        // faststricmp is true on a match, the opposite of strcmp, hence the different tests side
        // by side.
        if (actor == nullptr || !faststricmp(actor->GetName(), "Actor") || actor->GetId() == nullptr ||
            std::strcmp(actor->GetId(), id) != 0)
            continue;
        // Only the first block of the identifier counts.
        for (uint32_t j = 0; j < actor->GetNumBlocks(); ++j)
        {
            const VScriptBlock* job = actor->GetBlock(int32_t(j));
            if (job != nullptr && faststricmp(job->GetName(), "Job") && job->GetId() != nullptr &&
                std::strcmp(job->GetId(), jobLevel) == 0)
                return job;
        }
        // A later Actor block with the same id is not searched, even when this one lacks the job
        // level.
        return nullptr;
    }
    return nullptr;
}

// Adds the job's keys to the table without clearing it first. It fails, leaving the table alone,
// unless $JobName has exactly one value of type string; a token is not accepted there.
bool BuildJobParams(const VScriptBlock* job, utility::VariantTableParams& params, const char** jobName)
{
    using utility::Variant;
    if (job == nullptr)
        return false;
    const VScriptKey* name = job->GetKey("$JobName");
    if (name == nullptr || name->GetNumValues() != 1 || name->GetValues()[0]->Type != VScriptKey::T_STRING)
        return false;
    // The name points into the script's own text, so it is usable only while the script is loaded.
    if (jobName != nullptr)
        *jobName = name->GetValues()[0]->Text;
    // $JobName is not left out, so it also lands in the table as a string.
    for (uint32_t k = 0; k < job->GetNumKeys(); ++k)
    {
        const VScriptKey* key = job->GetKey(int32_t(k));
        if (key == nullptr)
            continue;
        const VScriptValue* const* values = key->GetValues();
        if (key->GetNumValues() == 1)
        {
            const VScriptValue& v = *values[0];
            switch (v.Type)
            {
            case VScriptKey::T_FLOAT:
                params.Set(key->GetName(), Variant::MakeFloat(v.Float));
                // Inside the switch, continue moves on to the next key, while the default's break
                // falls out to the warning below.
                continue;
            case VScriptKey::T_INT:
                params.Set(key->GetName(), Variant::MakeInt(v.Int));
                continue;
            case VScriptKey::T_BOOL:
                params.Set(key->GetName(), Variant::MakeBool(v.Bool != 0));
                continue;
            case VScriptKey::T_STRING:
            case VScriptKey::T_TOKEN:
                params.Set(key->GetName(), Variant::MakeString(v.Text));
                continue;
            default:
                break;
            }
        }
        else if (key->CheckArgs("fff"))
        {
            params.Set(key->GetName(), Variant::MakeVector3(Vector3(values[0]->Float, values[1]->Float, values[2]->Float)));
            continue;
        }
        // Reached by a single value of another type, or by several values that are not three
        // floats. Only this key is lost; the job still succeeds.
        LogWarning("WARNING: Job <%s> key <%s> has values of another type; skipped", job->GetId() != nullptr ? job->GetId() : "",
                   key->GetName());
    }
    return true;
}

void SetLevelDataHooks(const LevelDataHooks& hooks)
{
    g_Hooks = hooks;
}

// Returns a reference to the stored hooks, so a later SetLevelDataHooks shows through a reference
// already held.
const LevelDataHooks& GetLevelDataHooks()
{
    return g_Hooks;
}

} // namespace Vesk::kavrel::ai
