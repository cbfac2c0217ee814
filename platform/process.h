// Process services: the raw command line.
#pragma once
#include <string>

namespace tessera::platform {

// The command line as one text, the way the run-time expects it: the
// program's name and its arguments joined by spaces; an argument holding a
// space and no quote is enclosed in double quotes (one that holds quotes, as
// in /RUN:'Help About', already carries its own).
std::string CommandLineFromArgs(int argc, char** argv);

}  // namespace tessera::platform
