// quorvel-cli with the test engine, for the tests that run it as a program
// (its workers are this program again).
#include "cli/program.h"
#include "test_engine.h"

int main(int argc, char** argv) { return cli::main_program(argc, argv, clitest::create); }
