// The PC-edition program, Morvo Vask PC.
#include "pc/fe_main.h"

int main(int argc, char *argv[]) {
    return fe_main(argc, argv);
}
