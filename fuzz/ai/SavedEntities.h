// Entities known by the save ids 1 to 4, as a loaded game registers them, and a memory save that
// names them by those ids: for the fuzz targets of AI records that refer to entities.
#pragma once

#include <cstdint>
#include <map>

#include "AI/tests/AI_MemoryStreams.h"
#include "Client/app/BaseEntity.h"
#include "Core/ILoad.h"

namespace vfuzz
{

struct SavedEntities
{
    Vesk::kavrel::BaseEntity entity[4];
    std::map<const void*, uint32_t> ids;
    SavedEntities()
    {
        for (uint32_t i = 0; i < 4; ++i)
            ids[static_cast<const Vesk::IMessageListener*>(&entity[i])] = i + 1;
    }
    void Register() const
    {
        Vesk::ILoad::ClearPointers();
        for (const auto& [pointer, id] : ids)
            Vesk::ILoad::RegisterPointer(const_cast<void*>(pointer), id);
    }
};

class EntityIdSave : public Vesk::kavrel::ai::test::MemorySave
{
public:
    explicit EntityIdSave(const SavedEntities& e) : m_Entities(e) {}
    uint32_t GetSaveId(const void* object) override
    {
        const auto it = m_Entities.ids.find(object);
        return it != m_Entities.ids.end() ? it->second : 0;
    }

private:
    const SavedEntities& m_Entities;
};

} // namespace vfuzz
