// What the level's tests share: a chunk body handed to a reader as a stream, and the bodies left
// as seeds of the fuzz targets.
#pragma once

#include "Client/app/BaseClassTemplate.h"
#include "Core/BufString.h"
#include "support/ByteStream.h"
#include "support/GameChunkWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::test
{

// Lets tests look up templates without loading script files, and saves chunk bodies as seed files
// when a seed directory is compiled in. TestManager joins the registered managers in its
// constructor and leaves them in its destructor, so it takes part in lookups only while it lives.
// It owns the templates given to Add and hands out plain pointers to them.
inline void WriteChunkSeed(const char* target, const std::string& name, const gamechunks::Bytes& bytes)
{
#ifdef VESK_FUZZ_SEED_DIR
    // One folder per target; a later seed of the same target and name overwrites the earlier one.
    const std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / (name + ".bin"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
#else
    (void)target;
    (void)name;
    (void)bytes;
#endif
}

using kavrel::BaseClassTemplate;
using kavrel::BaseTemplateManager;
using kavrel::ObjectClassID;
using kavrel::kNoClassID;

class TestTemplate : public BaseClassTemplate
{
public:
    TestTemplate(const char* name, ObjectClassID id) : m_ID(id) { SetName(name); }
    void Load(const VScriptBlock*) override {}
    const char* GetClassName() const override { return "Test"; }
    const ObjectClassID& GetClassID() const override { return m_ID; }
    ObjectClassID m_ID;
};

// A manager of the keyword with a few templates.
class TestManager : public BaseTemplateManager
{
public:
    // Both fields are set before Register, so the manager can already answer for its keyword and
    // id when it joins the others.
    TestManager(const char* keyword, ObjectClassID id) : m_Keyword(keyword), m_ID(id) { Register(); }
    ~TestManager() override { Unregister(); }
    bool Load(uint32_t, const VScriptBlock*) override { return false; }
    bool IsKeyword(const char* name) const override { return faststricmp(name, m_Keyword); }
    bool IsClassID(ObjectClassID id) const override { return id == m_ID; }
    ObjectClassID& GetClassIDByKeyword(ObjectClassID& out, const char* name) const override
    {
        // An unknown keyword writes kNoClassID, so out never keeps the caller's old value.
        out = IsKeyword(name) ? m_ID : kNoClassID;
        return out;
    }
    // Removal does nothing here: added templates stay until the manager itself is destroyed.
    void RemoveTemplates(uint32_t) override {}
    void RemoveAllTemplates() override {}
    BaseClassTemplate* FindTemplate(ObjectClassID id, const char* name) const override
    {
        if (id != m_ID)
            return nullptr;
        // The first match wins, so of two templates with the same name the one added earlier is
        // found.
        for (const auto& t : m_Templates)
            if (faststricmp(t->GetName(), name))
                return t.get();
        return nullptr;
    }
    void Add(std::unique_ptr<BaseClassTemplate> t) { m_Templates.push_back(std::move(t)); }

    // Only the pointer is kept, so the keyword's text must outlive the manager.
    const char* m_Keyword;
    ObjectClassID m_ID;
    std::vector<std::unique_ptr<BaseClassTemplate>> m_Templates;
};

} // namespace Vesk::test
