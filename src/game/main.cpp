// The game program's entry point. It runs as much of the start-up as is built so far.
#include <cstdio>

int main(int, char**)
{
    std::printf("Vesk: the engine start-up is not built yet.\n");
    return 0;
}
