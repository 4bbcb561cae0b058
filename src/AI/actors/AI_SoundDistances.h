// What the level's tactical component answers the NPCs' exchange of news: how far a sound
// carries from one actor to another (through the rooms and doors between them). The tactical
// level implements it; the NPCs' exchange and the actors' "Synchronize" ask it.
#pragma once

namespace Vesk::kavrel::ai
{

class Actor;

class ISoundDistances
{
public:
    virtual float GetSoundDistance(Actor* first, Actor* second) = 0;

protected:
    ~ISoundDistances() = default;
};

} // namespace Vesk::kavrel::ai
