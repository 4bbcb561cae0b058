// Attribute sets: classes whose numeric members are loaded from and saved to a VScript block by
// key path. A set registers each member once with its path and default; loading reads every
// registered key that exists, saving writes every key. A derived set may convert values after
// loading and before saving (degrees in the file, radians in memory, say); saving converts a
// copy and then restores the exact in-memory values, so a save never changes live values.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/BufString.h"

namespace Vesk
{

class VScriptBlock;
class VScriptKey;
namespace VScriptSave
{
class Block;
class Key;
} // namespace VScriptSave

namespace attributes
{

// Key paths: block names separated by '/', then the key name; each segment is shorter than 255
// characters.
static constexpr uint32_t kMaxPathSegment = 255;

// The key a path names below the block, or null when a block or the key is missing.
VScriptKey* FindKeyForRead(const VScriptBlock* block, const char* path);
// A new key for the path below the block, making the blocks on the way when they are missing.
VScriptSave::Key* FindOrCreateKeyForWrite(VScriptSave::Block* block, const char* path);

class IAttributes
{
public:
    // One registered member.
    class IObj
    {
    public:
        explicit IObj(const char* path) : m_Path(path) {}
        virtual ~IObj() = default;
        virtual bool Load(const VScriptBlock* block) = 0;
        virtual bool Save(VScriptSave::Block* block) = 0;
        virtual void Backup() = 0;
        virtual void Restore() = 0;
        const char* GetPath() const { return m_Path.Get(); }

    protected:
        BufString<32, 0> m_Path;
    };

    // A member of type T (float is the one kind in use).
    template <class T> class Obj;

    IAttributes(const char* attributesName, const char* profileName);
    IAttributes(const IAttributes&) = delete;
    IAttributes& operator=(const IAttributes&) = delete;

    // Applies OnLoaded once (to the defaults, which are in the file's units).
    virtual bool SetDefault();
    virtual void Load(const VScriptBlock* block);
    // True when every value was saved; the members keep their exact values.
    virtual bool Save(VScriptSave::Block* block);
    virtual ~IAttributes();

    const char* GetAttributesName() const { return m_AttributesName.Get(); }
    const char* GetProfileName() const { return m_ProfileName.Get(); }
    uint32_t GetNumValues() const { return uint32_t(m_Values.size()); }

protected:
    virtual bool OnLoaded() { return true; }
    virtual bool OnSave() { return true; }

    // Registers a member with its key path; the default is copied into the member when they
    // are different objects.
    void Registrate(const char* path, float* value, const float* defaultValue);

private:
    BufString<32, 0> m_AttributesName;
    BufString<32, 0> m_ProfileName;
    std::vector<IObj*> m_Values;
};

template <> class IAttributes::Obj<float> : public IAttributes::IObj
{
public:
    Obj(const char* path, float* value) : IObj(path), m_Value(value), m_Saved(*value) {}
    bool Load(const VScriptBlock* block) override;
    bool Save(VScriptSave::Block* block) override;
    void Backup() override { m_Saved = *m_Value; }
    void Restore() override { *m_Value = m_Saved; }

private:
    float* m_Value;
    float m_Saved;
};

} // namespace attributes
} // namespace Vesk
