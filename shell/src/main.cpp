/*
 * Hands the process arguments unchanged to the shell library's entry function.
 */
#include "src/lib/shell.h"

int main(int argc, char** argv) { return kelvanor::shell::shell_main(argc, argv); }
