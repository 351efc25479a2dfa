/*
 * Runs the Updater with its Qt window; its result is the exit code.
 */
#include "QtUpdaterProgram.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    Updater::CQtUpdaterProgram program(argc, argv);
    return program.Run(args);
}
