// A level for the tests that raise alarms: it records every alert action the AI hands it.
#pragma once

#include <cstdint>
#include <vector>

#include "AI/manager/AI_IManager.h"

namespace Vesk::kavrel::ai::testkit
{

struct AlertAction
{
    int32_t kind;
    uint32_t group, caller;
};

class AlertLevel : public ILevel
{
public:
    float GetLevelTime() const override { return 0.0f; }
    const char* GetMissionName() const override { return nullptr; }
    void DispatchAlertAction(int32_t kind, uint32_t group, uint32_t caller) override
    {
        actions.push_back({kind, group, caller});
    }
    std::vector<AlertAction> actions;
};

} // namespace Vesk::kavrel::ai::testkit
