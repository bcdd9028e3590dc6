/*
 * Program entry: passes the command line to HuecraftEntry and returns its exit code.
 */
#include "programs/huecraft/huecraft_entry.h"

int main(int argc, char** argv) { return HuecraftEntry(argc, argv); }
