#include "include_part.fx"
int Main = PART_VALUE;
