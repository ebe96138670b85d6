// brenmoor: HART resource control on the Zva of a network adapter.
#include "tool/zva_hart_mgmt.h"

int main(int argc, char **argv) { return run_brenmoor(argc, argv); }
