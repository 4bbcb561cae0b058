// A character's AI creation parameters as bytes, for the actor's tests and its fuzz target: each
// entry is a key byte (an index into the keys below), a type byte and its value (four bytes for
// numbers and yes/no, a length byte and the characters for a text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AI/foundation/AI_Variant.h"

namespace Vesk::kavrel::ai::testkit
{

// Test parameters go through a byte form here: a builder appends entries to a growing byte vector,
// and a decoder walks the same layout and sets each value in a variant table. Both sides take
// their key numbers from this array, so its order is part of the format and moving a name changes
// what existing bytes mean. The decoder folds out-of-range key and type bytes back into range, so
// arbitrary input still yields entries.
inline const char* const kActorParamKeys[] = {
    "AI_VoiceTemlate",      "AI_Form",          "AI_BodyForm",       "AI_Logic",          "AI_Subordinate",
    "AI_CanGoAside",        "AI_CanLookPlayer", "AI_CanLookAround",  "AI_CanCallAlert",   "AI_EnableAlways",
    "AI_DontWalkGuarder",   "AI_CanMoveBody",   "AI_CanPickupDecoy", "AI_IgnoreLightSwitch", "AI_ProtectAutoEnable",
    "AI_WatchActors",       "AI_CantOpenLockedDoor", "AI_AlertAnchor", "AI_FireAccurancy", "AI_AlertGroup",
    "AI_IdleGroup",         "AI_DisableGroup",  "AI_VisionRadius",   "AI_VisionFOV",      "AI_GroupRadius",
    "AI_FriendPlayer",      "EssSeeBody",       "EssStopMove",       "EssSeeCustomObject",
};
inline constexpr uint32_t kNumActorParamKeys = sizeof(kActorParamKeys) / sizeof(kActorParamKeys[0]);

enum ActorParamType : uint8_t
{
    PARAM_INT = 0,
    PARAM_DWORD = 1,
    PARAM_FLOAT = 2,
    PARAM_BOOL = 3,
    PARAM_TEXT = 4,
    PARAM_NULL_OBJECT = 5,
    NUM_PARAM_TYPES = 6,
};

class ActorParamsImage
{
public:
    ActorParamsImage& Int(uint8_t key, int32_t v) { return Word(key, PARAM_INT, uint32_t(v)); }
    ActorParamsImage& Dword(uint8_t key, uint32_t v) { return Word(key, PARAM_DWORD, v); }
    ActorParamsImage& Float(uint8_t key, float v)
    {
        // The bits are copied, not converted, so the decoder gets back exactly the same float.
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        return Word(key, PARAM_FLOAT, bits);
    }
    ActorParamsImage& Bool(uint8_t key, bool v) { return Word(key, PARAM_BOOL, v ? 1u : 0u); }
    ActorParamsImage& Text(uint8_t key, const std::string& text)
    {
        // The length has one byte, so callers keep texts to 255 characters.
        bytes.push_back(key);
        bytes.push_back(PARAM_TEXT);
        bytes.push_back(uint8_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // Public so that a test can also append raw bytes, such as a PARAM_NULL_OBJECT entry, which
    // has no builder method.
    std::vector<uint8_t> bytes;

private:
    ActorParamsImage& Word(uint8_t key, uint8_t type, uint32_t v)
    {
        bytes.push_back(key);
        bytes.push_back(type);
        // Lowest byte first whatever the host's byte order: 300 becomes 0x2C, 0x01, 0, 0.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
};

// Reads entries until the bytes end; a truncated entry ends the table. Texts are copied by the
// table.
inline void DecodeActorParams(const uint8_t* data, size_t size, utility::VariantTableParams& out)
{
    size_t at = 0;
    while (at + 2 <= size)
    {
        // With 29 keys, a key byte of 30 gives 30 % 29 = 1, "AI_Form"; a type byte of 9 likewise
        // becomes 3, PARAM_BOOL.
        const char* key = kActorParamKeys[data[at] % kNumActorParamKeys];
        const uint8_t type = uint8_t(data[at + 1] % NUM_PARAM_TYPES);
        at += 2;
        if (type == PARAM_TEXT)
        {
            if (at >= size)
                return;
            const size_t length = data[at++];
            // Entries set before a truncated one stay in the table.
            if (at + length > size)
                return;
            const std::string text(reinterpret_cast<const char*>(data + at), length);
            at += length;
            out.Set(key, utility::Variant::MakeString(text.c_str()));
            continue;
        }
        // Handled before the four-byte check because this type carries no value: the next entry
        // starts right after the type byte.
        if (type == PARAM_NULL_OBJECT)
        {
            out.Set(key, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_OBJECT, nullptr));
            continue;
        }
        if (at + 4 > size)
            return;
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i)
            word |= uint32_t(data[at + i]) << (8 * i);
        at += 4;
        float f = 0.0f;
        std::memcpy(&f, &word, 4);
        switch (type)
        {
        case PARAM_INT:
            out.Set(key, utility::Variant::MakeInt(int32_t(word)));
            break;
        case PARAM_DWORD:
            out.Set(key, utility::Variant::MakeDWORD(word));
            break;
        case PARAM_FLOAT:
            out.Set(key, utility::Variant::MakeFloat(f));
            break;
        // Only PARAM_BOOL gets here, and any nonzero word counts as true.
        default:
            out.Set(key, utility::Variant::MakeBool(word != 0));
            break;
        }
    }
}

} // namespace Vesk::kavrel::ai::testkit
