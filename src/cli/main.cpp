/*
 * Runs the command line on the standard streams; FinishOutput turns its result into the exit
 * status.
 */
#include <cstdio>
#include <iostream>

#include "Cli.h"

int main(int argc, char** argv)
{
    return FinishOutput(RunCli(argc, argv, std::cout, std::cerr), std::cout, stdout, std::cerr);
}
