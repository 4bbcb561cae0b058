// What the save menus show of one save slot: the saved game's title, when the file was last
// written (local time) and the slot's number.
#pragma once

#include <cstdint>

#include "Core/Array.h"
#include "Core/BufString.h"

namespace Vesk::kavrel
{

// The highest slot number the listing offers (slots 0..15).
inline constexpr int32_t kMaxSaveSlots = 16;
// The first word of a saved game's file: "VSK3", the first character in the top byte.
inline constexpr uint32_t kSaveFileMagic = (uint32_t('V') << 24) | (uint32_t('S') << 16) | (uint32_t('K') << 8) | uint32_t('3');
// The second word: the layout's version.
inline constexpr uint32_t kSaveFileVersion = 0x101;

// A local calendar time in 8 bytes. All zero when the file's time could not be read.
struct SaveSlotTime
{
    uint16_t year = 0;  // e.g. 2026
    uint8_t month = 0;  // 1..12
    uint8_t day = 0;    // 1..31
    uint8_t hour = 0;   // 0..23
    uint8_t minute = 0; // 0..59
    uint8_t second = 0; // 0..60
    uint8_t valid = 0;  // 1 when the fields above hold a time
};
static_assert(sizeof(SaveSlotTime) == 8);

struct SaveSlotInfo
{
    // The saved game's title, or the file name when the title cannot be read.
    char text[128] = {};
    SaveSlotTime time;
    int32_t slot = -1;
};

// Seconds since the epoch as local calendar time.
SaveSlotTime LocalSaveTime(int64_t secondsSinceEpoch);

// The saved games of the folder, one file name per slot 0..15 (the name's first two characters
// are the slot's digits; the first name of a slot in sorted order is kept). A new array.
Array<BufString<32, 0>>* SaveGame_Enumerate(const char* folder);
// Fills at most count records for the names of slots below count, in order: the title (the
// file name when it cannot be read), the local write time, the slot. Deletes the names.
int32_t SaveGame_HasEnumerateResults(const char* folder, Array<BufString<32, 0>>* names, SaveSlotInfo* infos,
                                     int32_t count);

// True when the file at the path is laid out as a whole saved game: the magic and version, the
// title and the level name, then chunks that end exactly where the file does, the level's first.
// A file cut short or with a changed chunk size is no game to offer.
bool IsWholeSaveFile(const char* path);

} // namespace Vesk::kavrel
