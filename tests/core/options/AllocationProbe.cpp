// The options tests measure allocations with the same probe as the results tests.
#include "../results/AllocationProbe.cpp"
