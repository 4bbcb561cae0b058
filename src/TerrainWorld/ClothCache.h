// Whole file images of cloth data and cloth state files, kept by their resolved name from their
// first request until the program ends, so every cloth built from one file parses one image and
// the file system is asked once. A file that failed to open is remembered as {null, 0} and never
// retried. One global object (priority 4, memory statistics under "Physics:Cloth").
#pragma once

#include <cstdint>

#include "Core/BufArray.h"
#include "Core/BufString.h"

class ClothCache
{
public:
    static constexpr int32_t INLINE_ENTRIES = 128;

    struct Data
    {
        uint8_t* Data = nullptr;
        uint32_t Size = 0;
        Vesk::BufString<32, 0> Name; // the resolved name
    };

    struct Image
    {
        const uint8_t* Data;
        uint32_t Size;
    };

    ClothCache() = default;
    ~ClothCache();
    ClothCache(const ClothCache&) = delete;
    ClothCache& operator=(const ClothCache&) = delete;

    // The image of the file (resolved through the root server), loaded at its first request; a
    // null data pointer when the file failed to open, now or then. Names are compared with case.
    Image LoadCloth(const char* fileName);
    // Frees every image and empties the cache.
    void Reset();
    uint32_t GetSize() const { return m_Entries.Size(); }

    // The global cache (null before the global objects are built).
    static ClothCache* Get();

private:
    Vesk::BufArray<Data, INLINE_ENTRIES> m_Entries;
};

// Loads the file into the global cache; whether it could be opened.
bool PreloadClothFile(const char* fileName);
// A world model's cloth file and cloth state file (null or empty: none) loaded into the global
// cache, each one that cannot be warned about.
void PreloadClothFiles(const char* clothFile, const char* stateFile);
