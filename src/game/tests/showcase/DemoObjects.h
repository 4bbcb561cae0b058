// The game objects' data at start-up, until the application runs these steps itself: the surface
// registry, the template files (each manager's templates logged), the player skeletons, the
// surfaces file and the texture table. Given back in reverse at the end.
#pragma once

#include <cstdint>

#include "Client/app/ObjectModelStartup.h"

namespace Vesk::kavrel
{

class DemoObjects
{
public:
    DemoObjects();
    ~DemoObjects();
    DemoObjects(const DemoObjects&) = delete;
    DemoObjects& operator=(const DemoObjects&) = delete;

    uint32_t Surfaces() const { return m_Surfaces; }
    uint32_t TextureLines() const { return m_TextureLines; }
    uint32_t Templates() const { return m_Templates; }
    int32_t Skeletons() const { return m_State.m_NumSkeletons; }

private:
    ObjectModelState m_State;
    uint32_t m_Surfaces = 0;
    uint32_t m_TextureLines = 0;
    uint32_t m_Templates = 0;
};

} // namespace Vesk::kavrel
