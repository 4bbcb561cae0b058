// The save slots' listing for the save and load menus: which files of the profile folder are
// saved games of which slot, with their titles and write times.
#include "Client/app/SaveSlotInfo.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>
#include <vector>

namespace Vesk::kavrel
{

namespace
{

// The slot of a file name: its first two characters as decimal digits, else -1.
int32_t SlotOfName(const char* name)
{
    if (name == nullptr || !std::isdigit(uint8_t(name[0])) || !std::isdigit(uint8_t(name[1])))
        return -1;
    return (name[0] - '0') * 10 + (name[1] - '0');
}

// A little-endian word of the file.
bool ReadWord(std::FILE* file, uint32_t& out)
{
    uint8_t b[4];
    if (std::fread(b, 1, 4, file) != 4)
        return false;
    out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Steps over bytes that must lie before the file's end at size.
bool Skip(std::FILE* file, uint64_t bytes, uint64_t size)
{
    const long at = std::ftell(file);
    if (at < 0 || uint64_t(at) + bytes > size)
        return false;
    return std::fseek(file, long(uint64_t(at) + bytes), SEEK_SET) == 0;
}

} // namespace

bool IsWholeSaveFile(const char* path)
{
    std::error_code error;
    const uint64_t size = path != nullptr ? uint64_t(std::filesystem::file_size(path, error)) : 0;
    if (path == nullptr || error)
        return false;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    uint32_t magic = 0, version = 0, length = 0, tag = 0, chunkSize = 0;
    bool whole = ReadWord(file, magic) && ReadWord(file, version) && magic == kSaveFileMagic &&
                 version == kSaveFileVersion;
    // The title and the level name: a length with the zero, then the bytes.
    for (int32_t text = 0; whole && text < 2; ++text)
        whole = ReadWord(file, length) && Skip(file, length, size);
    // The chunks, the level's first, each inside the file and the last ending with it.
    constexpr uint32_t kLevelTag =
        uint32_t('L') << 24 | uint32_t('E') << 16 | uint32_t('V') << 8 | uint32_t('L');
    int32_t chunks = 0;
    for (long at = std::ftell(file); whole && at >= 0 && uint64_t(at) < size; at = std::ftell(file), ++chunks)
        whole = ReadWord(file, tag) && ReadWord(file, chunkSize) && (chunks != 0 || tag == kLevelTag) &&
                Skip(file, chunkSize, size);
    whole = whole && chunks != 0 && std::ftell(file) >= 0 && uint64_t(std::ftell(file)) == size;
    std::fclose(file);
    return whole;
}

SaveSlotTime LocalSaveTime(int64_t secondsSinceEpoch)
{
    SaveSlotTime out;
    const std::time_t t = std::time_t(secondsSinceEpoch);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return out;
    out.year = uint16_t(local.tm_year + 1900);
    out.month = uint8_t(local.tm_mon + 1);
    out.day = uint8_t(local.tm_mday);
    out.hour = uint8_t(local.tm_hour);
    out.minute = uint8_t(local.tm_min);
    out.second = uint8_t(local.tm_sec);
    out.valid = 1;
    return out;
}

Array<BufString<32, 0>>* SaveGame_Enumerate(const char* folder)
{
    auto* names = new Array<BufString<32, 0>>(32);
    std::vector<std::string> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder != nullptr ? folder : "", error), end; !error && it != end;
         it.increment(error))
    {
        if (it->is_directory(error))
            continue;
        const std::string name = it->path().filename().string();
        if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".vsv") != 0)
            continue;
        found.push_back(name);
    }
    // The folder's order is the file system's: sorted, the plain slot name comes first.
    std::sort(found.begin(), found.end());
    bool taken[kMaxSaveSlots] = {};
    for (const std::string& name : found)
    {
        const int32_t slot = SlotOfName(name.c_str());
        if (slot < 0 || slot >= kMaxSaveSlots || taken[slot])
            continue;
        taken[slot] = true;
        names->Add(BufString<32, 0>(name.c_str()));
    }
    return names;
}

int32_t SaveGame_HasEnumerateResults(const char* folder, Array<BufString<32, 0>>* names, SaveSlotInfo* infos,
                                     int32_t count)
{
    int32_t filled = 0;
    if (names != nullptr && infos != nullptr && count >= 1)
        for (int32_t i = 0; i < names->GetNumElements() && filled < count; ++i)
        {
            const char* name = (*names)[i].Get();
            const int32_t slot = SlotOfName(name);
            if (slot < 0 || slot >= count)
                continue;
            SaveSlotInfo& info = infos[filled++];
            info = SaveSlotInfo();
            SafeStrCopy(info.text, name, sizeof(info.text));
            const std::string path = std::string(folder != nullptr ? folder : ".") + "/" + name;
            if (std::FILE* file = std::fopen(path.c_str(), "rb"))
            {
                uint32_t header[3] = {};
                if (std::fread(header, 4, 3, file) == 3 && header[0] == kSaveFileMagic && header[2] < sizeof(info.text))
                {
                    char title[sizeof(info.text)] = {};
                    if (std::fread(title, 1, header[2], file) == header[2])
                        SafeStrCopy(info.text, title, sizeof(info.text));
                }
                std::fclose(file);
            }
            std::error_code error;
            const auto written = std::filesystem::last_write_time(path, error);
            if (!error)
            {
                const auto system = std::chrono::file_clock::to_sys(written);
                info.time = LocalSaveTime(std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count());
            }
            info.slot = slot;
        }
    delete names;
    return filled;
}

} // namespace Vesk::kavrel
