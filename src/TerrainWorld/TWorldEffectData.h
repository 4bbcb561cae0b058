// The world's records of placed effects and of flares.
#pragma once

#include <cstdint>

#include "Core/ListClass.h"
#include "Math/Vector3.h"
#include "Visibility/QuadTree.h"

namespace Vesk
{

class IEffect;
class FlareParticleEmitter;
class VisibleArea;

// How the world holds an effect.
enum TWorldEffectMode : int32_t
{
    EFFECT_PLACED = 0, // in a room or the quad tree; the caller owns it
    EFFECT_GLOBAL = 1, // never placed; drawn every frame
    EFFECT_OWNED = 2,  // placed, and deleted by the world at shutdown
};

// An effect's record from the world's ring of 512.
struct TWorldEffectData
{
    QTreeData Item;                   // owner: the effect, box: the effect's box
    ListStruct AreaLink;              // in its room's effects or in the global effects
    ListStruct OwnedLink;             // in the owned effects (mode EFFECT_OWNED)
    IEffect* Effect = nullptr;
    int32_t Mode = EFFECT_PLACED;
    VisibleArea* Area = nullptr;      // the room it is listed in, or null
};

// A flare: a glow drawn where its point is seen.
struct TWorldFlareData
{
    enum : uint32_t
    {
        FLARE_TESTED_VISIBLE = 0x10000,
        FLARE_OFF = 0x40000,
    };

    ListStruct AreaLink;
    QTreeData Item;
    Box3 Box{};
    Vector3 Position{0.0f, 0.0f, 0.0f};
    Vector3 DrawPosition{0.0f, 0.0f, 0.0f};
    uint8_t Color[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    int32_t Counters[2] = {1, 1};
    float Size = 0.0f;                // half the box's width
    uint32_t Reserved0 = 0;
    FlareParticleEmitter* Emitter = nullptr; // shared by the flares of one texture
    float Visibility = 0.0f;
    int32_t Frame = -2;
    int32_t PendingTest = -1;         // -1: none
    uint32_t UserValue = 0;
    uint32_t Flags = 0;
    VisibleArea* Area = nullptr;
    uint32_t Reserved1 = 0;
};

} // namespace Vesk
