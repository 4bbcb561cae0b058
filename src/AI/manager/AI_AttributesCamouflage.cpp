/*
 * Loads the table of decamouflage methods and the set's general distances and times, and finds a
 * method by name. A method's number is its position in both MethodNames and Methods, fixed by the
 * code, while the script block supplies its values. The constructor numbers the entries, Load
 * fills those whose sub-block exists, and OnLoaded then derives the threat group count from them.
 * FindMethod depends on Load, because the names it compares are stored there.
 */
#include "AI/manager/AI_AttributesCamouflage.h"

#include <algorithm>
#include <cstring>

#include "Core/VScript.h"

namespace Vesk::kavrel::ai
{

// The position is the method's number, so reordering these texts would attach a sub-block's values
// to another entry: Firing is entry 3 and Knife is entry 14.
const char* const CamouflageAttributes::MethodNames[NUM_METHODS] = {nullptr,
                                                                    "TransportationBody",
                                                                    "ChangingCombatSuit",
                                                                    "Firing",
                                                                    "CustomAction",
                                                                    "ReadyToFire",
                                                                    "ZoneStopMove",
                                                                    "ZoneDecamouflage",
                                                                    "ZoneAlert",
                                                                    "Crouching",
                                                                    "SuspectForm",
                                                                    "TaskDownAction",
                                                                    "NotAggressionCamouflage",
                                                                    "SpecialWeapon",
                                                                    "Knife",
                                                                    "Body",
                                                                    "Boxing"};

CamouflageAttributes::CamouflageAttributes() : IAttributes(strAttributesNames[SetId], "default")
{
    // Runs over all 32 entries, not just the 17 in use, so the spare ones also carry their own
    // number instead of the default 0.
    for (uint32_t n = 0; n < MAX_METHODS; ++n)
        Methods[n].Index = int32_t(n);
}

void CamouflageAttributes::Load(const VScriptBlock* b)
{
    using namespace attribute_read;
    const VScriptBlock* methods = b != nullptr ? b->GetChildBlock("Method") : nullptr;
    // Starts at 1 because entry 0 has no name to look up, and does not run at all when the Method
    // block is absent.
    for (uint32_t n = 1; methods != nullptr && n < NUM_METHODS; ++n)
    {
        const VScriptBlock* m = methods->GetChildBlock(MethodNames[n]);
        // An absent sub-block leaves the entry as it was, without the name FindMethod would need.
        if (m == nullptr)
            continue;
        DecamouflageMethod& method = Methods[n];
        method.Name = m->GetName();
        Float(m, "CriticRadius", &method.CriticRadius);
        Float(m, "PotentialRadius", &method.PotentialRadius);
        String(m, "Description", &method.Description);
        Bool(m, "ChangeIconAlways", &method.ChangeIconAlways);
        Float(m, "MinReactionTime", &method.MinReactionTime);
        Float(m, "MaxReactionTime", &method.MaxReactionTime);
        String(m, "Icon", &method.Icon);
        Bool(m, "Enable", &method.Enable);
        Bool(m, "UseTaskDcState", &method.UseTaskDcState);
        Bool(m, "Aggression", &method.Aggression);
        Bool(m, "UseTaskDcStateTactical", &method.UseTaskDcStateTactical);
        Int(m, "ThreatGroup", &method.ThreatGroup);
        Float(m, "ThGrReacCoeff", &method.ThGrReacCoeff);
    }
    Float(b, "DangerPointMaxLiveTime", &DangerPointMaxLiveTime);
    Float(b, "NeutralCamouflageTime", &NeutralCamouflageTime);
    Float(b, "SniperPosMaxDistance", &SniperPosMaxDistance);
    Float(b, "SniperPosPotentialDistance", &SniperPosPotentialDistance);
    Float(b, "DangerousSoundDistance", &DangerousSoundDistance);
    Float(b, "DangerousSoundPotentialDistance", &DangerousSoundPotentialDistance);
    Float(b, "DeadBodyTime", &DeadBodyTime);
    Float(b, "DeadBodyDistance", &DeadBodyDistance);
    Float(b, "DeadBodyPotentialDistance", &DeadBodyPotentialDistance);
    // Has to follow the loop, since OnLoaded uses the ThreatGroup values stored there.
    OnLoaded();
}

bool CamouflageAttributes::OnLoaded()
{
    // The default group -1 contributes 0, so groups -1, 0 and 2 give a count of 3, even though no
    // method is in group 1.
    for (uint32_t n = 0; n < NUM_METHODS; ++n)
        ThreatGroupCount = std::max(ThreatGroupCount, Methods[n].ThreatGroup + 1);
    return true;
}

int32_t CamouflageAttributes::FindMethod(const char* name) const
{
    // A null name ends the loop before the first comparison and gives -1.
    for (uint32_t n = 0; name != nullptr && n < NUM_METHODS; ++n)
        if (std::strcmp(Methods[n].Name.Get(), name) == 0)
            return int32_t(n);
    return -1;
}

} // namespace Vesk::kavrel::ai
