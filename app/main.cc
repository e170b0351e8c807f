/*
 * Entry point: the work and the exit code both come from NorvalixMain.
 */
#include "app/run.h"

int main(int argc, char** argv) {
    return NorvalixMain(argc, argv);
}
