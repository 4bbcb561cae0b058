// What the folders above the process-wide AI report when it starts (Initialize): each adds its
// report from its start-up registration, and Initialize runs them in the order they came.
#pragma once

namespace Vesk::kavrel::ai
{

using StartReport = void (*)();

// Adds the report; adding the same one again changes nothing. A null report is an assertion and
// false.
bool AddStartReport(StartReport report);

// Runs every report added so far.
void RunStartReports();

} // namespace Vesk::kavrel::ai
