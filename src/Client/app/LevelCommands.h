// The running level as the console commands see it: the player's or the free camera's place,
// moving either, and the AI manager's cheat flags and pass.
#pragma once

#include "Client/app/ConsoleCommands.h"

namespace Vesk::kavrel
{

class Level;

class LevelCommands final : public ICommandLevel
{
public:
    explicit LevelCommands(Level* level = nullptr) : m_Level(level) {}
    void SetLevel(Level* level) { m_Level = level; }

    bool GetViewPosition(Vector3& position) override;
    bool HasPlayer() override;
    void MovePlayer(const Vector3& position) override;
    void MoveFreeCamera(const Vector3& position) override;
    bool HasAIManager() override;
    uint32_t GetCheatFlags() override;
    void SetCheatFlags(uint32_t flags) override;
    void WaitForAIPass() override;

private:
    Level* m_Level;
};

} // namespace Vesk::kavrel
