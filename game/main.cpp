// The game executable. Until the application object and its packages exist it
// only says so and exits cleanly.
#include <cstdio>

int main(int, char**)
{
    std::fprintf(stderr, "game: the application is not built yet; nothing to run.\n");
    return 0;
}
