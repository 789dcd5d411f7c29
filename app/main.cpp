/*
 * Hands the command line to trolmer_main and returns its exit status.
 */
#include "app/program.h"

int main(int argc, char **argv) {
    return trolmer_main(argc, argv);
}
