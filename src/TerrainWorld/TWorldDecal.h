// What the game asks for when it leaves a mark on the surfaces near a point.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk
{

class Texture;

enum : uint32_t
{
    DECAL_FLAG_EXPIRES = 0x1, // the piece is freed once its lifetime has passed
};

struct DecalDesc
{
    Vector3 Position{0.0f, 0.0f, 0.0f};
    Vector3 Direction{0.0f, 0.0f, 0.0f};
    float PlaneValue = 0.0f;
    uint32_t Flags = 0;
    float Lifetime = 0.0f;           // seconds
    float Width = 0.0f;              // both sizes must be positive
    float Height = 0.0f;
    Texture* DecalTexture = nullptr;
    float Unused = 0.0f;

    bool HasValidSize() const { return Width > 0.0f && Height > 0.0f; }
};

} // namespace Vesk
