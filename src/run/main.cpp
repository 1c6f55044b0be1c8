// The program's entry point.
#include "run/cli.h"

int main(int argc, char** argv) { return revive::run::revive_main(argc, argv); }
