// A render state: an ordered list of up to eight passes that together draw one kind of geometry,
// an optional restore pass applied after them to put device states back, and three optional
// blend variants (alpha-tested, alpha-blended and additive drawing). Effects file their render
// states under condition keys; render-state files are loaded once per file and macro set and
// shared (GetOrLoadRenderState). A drawer applies the passes in order, drawing after each, then
// the restore pass when there is one.
#pragma once

#include "Core/BufString.h"
#include "Core/RefClass.h"

#include <cstdint>
#include <string>

namespace Vesk
{

class IFXParserMacros;

namespace Shader
{

class Parameters;
class Pass;

// Fields of a condition key: light counts and feature bits that effects file render states
// under.
static constexpr uint32_t COND_POINTLIGHTS_SHIFT = 0; // bits 0..3
static constexpr uint32_t COND_DIRLIGHTS_SHIFT = 4;   // bits 4..7
static constexpr uint32_t COND_PROJECTORS_SHIFT = 8;  // bits 8..11
static constexpr uint32_t COND_POINTLIGHTS_MASK = 0xF;
static constexpr uint32_t COND_SHADOWS = 0x80000000u;
static constexpr uint32_t COND_SHADOWMASK = 0x40000000u;
static constexpr uint32_t COND_DETAIL = 0x20000000u;
static constexpr uint32_t COND_SHARMONICS = 0x10000000u; // also "bump"
static constexpr uint32_t COND_MULTIPLELIGHTS = 0x08000000u;
static constexpr uint32_t COND_AMBIENTCUBE = 0x04000000u;
static constexpr uint32_t COND_LIGHTPASS = 0x02000000u;

class RenderState : public RefClass
{
public:
    static constexpr int32_t MAX_NUM_PASSES = 8;

    // Flags.
    static constexpr uint16_t F_NO_PROGRAMS = 0x1; // no pass holds a vertex or pixel program
    static constexpr uint16_t F_PREPARED = 0x2;
    static constexpr uint16_t F_LISTED = 0x4; // among the loaded render-state files
    static constexpr uint16_t F_ARENA = 0x8;  // passes, restore pass and blend variants belong to the arena

    // Blend variants.
    enum : int32_t
    {
        BLEND_ALPHATEST = 0,
        BLEND_ALPHABLEND = 1,
        BLEND_ADDITIVE = 2,
        NUM_BLEND_STATES = 3,
    };
    // "AlphaTest", "AlphaBlend", "Additive".
    static const char* const s_BlendNames[NUM_BLEND_STATES];

    RenderState() = default;
    ~RenderState() override;

    // Appends a new empty pass; null at the limit of eight or on an arena render state.
    Pass* CreatePass();
    // Appends a pass and takes it over; a pass that cannot be added (null, a ninth one, or on
    // an arena render state) is reported and deleted, and false is returned.
    bool AddPass(Pass* pass);
    Pass* GetPass(int32_t i) const;
    int32_t GetNumPasses() const { return m_NumPasses; }
    Pass* GetRestorePass() const { return m_RestorePass; }
    // Takes the pass over; a previous restore pass is deleted.
    void SetRestorePass(Pass* pass);

    // The blend variant of a mode (0..2), or null.
    RenderState* GetBlendState(int32_t mode) const
    {
        return mode >= 0 && mode < NUM_BLEND_STATES ? m_BlendStates[mode] : nullptr;
    }
    // Takes over one reference of the variant (null clears); the previous one is released.
    void SetBlendState(int32_t mode, RenderState* state);

    // Visits the passes, the restore pass and the blend variants; always true.
    bool Validate();
    // Compiles every pass, the restore pass and the blend variants once; false when one fails
    // (a later call tries again).
    bool Prepare();
    // Device-lost and device-restore sweeps; a render state shared by several effects is
    // visited once per stamp.
    void ReleaseDeviceObjects(uint16_t stamp);
    void RestoreDeviceObjects(uint16_t stamp);

    const char* GetName() const { return m_Name.Get(); }
    void SetName(const char* name) { m_Name = name != nullptr ? name : ""; }
    uint16_t GetFlags() const { return m_Flags; }

    BufString<32, 0> m_Name;
    uint16_t m_Flags = 0;
    uint16_t m_VisitStamp = 0;
    Pass* m_Passes[MAX_NUM_PASSES] = {};
    int32_t m_NumPasses = 0;
    Pass* m_RestorePass = nullptr;
    RenderState* m_BlendStates[NUM_BLEND_STATES] = {};
    uint32_t m_ConditionKey = 0;
    // A hash of the macro set the render state's file was compiled with, and the set itself
    // (its definitions in a canonical order): two loads share a render state only when both
    // are equal.
    uint32_t m_MacroKey = 0;
    std::string m_MacroText;

private:
    bool RefuseArena() const;
    // Set while the render state's variants are being visited.
    bool m_Visiting = false;
};

// The shared render state of a render-state file for a macro set: found among the loaded ones
// (same macro key, same macro set, same name ignoring letter case) with one reference added, or
// compiled from the file. Null when the file does not compile.
RenderState* GetOrLoadRenderState(const char* name, Parameters* params, IFXParserMacros* macros, uint32_t key);
// The canonical text of a macro set (null: the empty set), as render states keep it.
std::string DescribeMacros(const IFXParserMacros* macros);
// The render states loaded from files, in order of loading.
int32_t GetNumLoadedRenderStates();
RenderState* GetLoadedRenderState(int32_t index);

} // namespace Shader

} // namespace Vesk
