/*
 * Passes the command line to TesslateEntry and exits with its result.
 */
#include "programs/tesslate/tesslate_entry.h"

int main(int argc, char** argv) { return TesslateEntry(argc, argv); }
