/*
 * Passes the arguments after the program name to KROStoredProgram::Run.
 */
#include <string>
#include <vector>

#include "KROStoredProgram.h"

int main(int argc, char** argv) {
  return KROStoredProgram::Run(std::vector<std::string>(argv + 1, argv + argc));
}
