// The AI's seven attribute sets and the template manager that owns them: a base file holds the
// sets that do not depend on the difficulty, one file per difficulty the others. Readers fetch a
// set by id each time they need it (GetAttributes), so a rebuild is seen at the next use.
#pragma once

#include <cstdint>

#include "Core/Attributes.h"
#include "Core/BufString.h"

namespace Vesk
{
class VScriptBlock;
}

namespace Vesk::kavrel::ai
{

// Attribute set ids (bit n of a rebuild mask selects set n).
enum AttributeSetId : uint32_t
{
    ATTRIBUTES_EYE = 0,
    ATTRIBUTES_TACTICAL = 1,
    ATTRIBUTES_ANCHORS = 2,
    ATTRIBUTES_CAMOUFLAGE = 3,
    ATTRIBUTES_BASENPC = 4,
    ATTRIBUTES_NAVIGATION = 5,
    ATTRIBUTES_ACTOR = 6,
    NUM_ATTRIBUTE_SETS = 7,
};

// The sets of a difficulty file (eye, tactical, camouflage, basenpc, actor) and of the base file.
inline constexpr uint32_t DIFFICULTY_ATTRIBUTES_MASK = 0x5B;
inline constexpr uint32_t BASE_ATTRIBUTES_MASK = ~DIFFICULTY_ATTRIBUTES_MASK;

// The block names, by set id: "eye", "tactical", "anchors", "camouflage", "basenpc",
// "navigation", "actor".
extern const char* const strAttributesNames[NUM_ATTRIBUTE_SETS];

using IAttributes = ::Vesk::attributes::IAttributes;

// A new set of id N in its constructed, default state (null when memory runs out).
template <uint32_t N> struct CommonAttributeCreater
{
    static IAttributes* Create();
};

class TemplateManager
{
public:
    // The singleton (asserts that none exists) and its end (asserts that it exists).
    static void Create();
    static void Destroy();
    // The manager; null while the process-wide AI is not running.
    static TemplateManager* Get() { return m_Manager; }

    // Rebuilds the sets whose bit is set in mask from the file (a root-path name). The same
    // resolved file with the difficulty mask as the last successful rebuild loads nothing and
    // succeeds. False when the file cannot be loaded ("WARNING: Can load file <%s>").
    bool Rebuild(const char* path, uint32_t mask);

    // The set of an id ("m_Attributes[dwID] != NULL").
    IAttributes* GetAttributes(uint32_t id) const;
    template <class T> const T* Get() const { return static_cast<const T*>(GetAttributes(T::SetId)); }
    bool HasAttributes(uint32_t id) const { return id < NUM_ATTRIBUTE_SETS && m_Attributes[id] != nullptr; }
    const char* GetFileName() const { return m_FileName.Get(); }

    // How many times a file was loaded (tests and statistics).
    uint32_t GetNumLoads() const { return m_NumLoads; }

private:
    TemplateManager() = default;
    ~TemplateManager();
    TemplateManager(const TemplateManager&) = delete;
    TemplateManager& operator=(const TemplateManager&) = delete;

    static TemplateManager* m_Manager;

    IAttributes* m_Attributes[NUM_ATTRIBUTE_SETS] = {};
    BufString<32, 0> m_FileName;
    uint32_t m_NumLoads = 0;
};

// Readers of a set's block by key path ("Task/TaskLookAround/CasualPause/Relax"): a key counts
// only with exactly one value of the wanted type; otherwise the field keeps its value.
namespace attribute_read
{
void Float(const VScriptBlock* block, const char* path, float* value);
void Int(const VScriptBlock* block, const char* path, int32_t* value);
void Bool(const VScriptBlock* block, const char* path, bool* value);
void String(const VScriptBlock* block, const char* path, BufString<32, 0>* value);
} // namespace attribute_read

} // namespace Vesk::kavrel::ai
