// Entry point of quorvel-core, the program without windows: started by
// quorvel when there is no display (or with --no-gui), or directly.
#include "service/ConsoleFrontEnd.h"

int main(int argc, char** argv) { return RunWithoutWindows(argc, argv); }
