// Base of the texture post-processes the render server keeps in its filter list (released and
// restored with the other resources around a device reset).
#pragma once

#include "Core/ListClass.h"
#include "Core/RefClass.h"
#include "RenderSystem/RestorableResource.h"

#include <cstdint>

namespace Vesk
{

class Texture;

class ITexturePostProcess : public RestorableResource, public RefClass, public ListClass
{
public:
    static constexpr uint32_t kTypeTag = MakeTypeTag('T', 'P', 'P', 'S');

    uint32_t GetTypeTag() override { return kTypeTag; }
    // The four-character id the server lists the filter under.
    virtual uint32_t GetFilterId() = 0;
    virtual void Process(Texture* texture, float width, float height) = 0;
};

} // namespace Vesk
