// The console-edition program, Morvo Vask PSX.
#include "console/program.h"

int main(int argc, char *argv[]) {
    return fe_main(argc, argv);
}
