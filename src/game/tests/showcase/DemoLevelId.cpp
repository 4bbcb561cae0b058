/*
 * Compares levels by serial number, so a null level equals a default-constructed id.
 */
#include "game/tests/showcase/DemoLevelId.h"

#include "Client/app/Level.h"

namespace Vesk::kavrel
{

DemoLevelId::DemoLevelId(const Level* level) : m_Serial(SerialOf(level)) {}

uint64_t DemoLevelId::SerialOf(const Level* level)
{
    return level != nullptr ? level->GetSerial() : 0;
}

} // namespace Vesk::kavrel
