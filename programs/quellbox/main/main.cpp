/*
 * Passes the command line to QuellboxEntry and exits with its result.
 */
#include "programs/quellbox/quellbox_entry.h"

int main(int argc, char** argv) { return QuellboxEntry(argc, argv); }
