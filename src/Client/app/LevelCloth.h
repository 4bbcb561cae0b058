// The level's cloth worker as the level drives it: one step a frame, and gone with the level. The
// characters' cloth makes it when the first cloth registers (Client/characters/ClothAnimator.h).
#pragma once

namespace Vesk::kavrel
{

class ILevelCloth
{
public:
    virtual ~ILevelCloth() = default;
    // Main thread, every frame.
    virtual void Update(float dt) = 0;
};

} // namespace Vesk::kavrel
