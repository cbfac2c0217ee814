/*
 * Joins argv, a null entry counted as empty, into one space-separated line, double-quoting each
 * argument that has a space but no quote.
 */
#include "platform/process.h"

namespace tessera::platform {

std::string CommandLineFromArgs(int argc, char** argv) {
    std::string out;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i] ? argv[i] : "";
        if (!out.empty()) out += ' ';
        if (a.find(' ') != std::string::npos && a.find_first_of("'\"") == std::string::npos)
            out += '"' + a + '"';
        else
            out += a;
    }
    return out;
}

}  // namespace tessera::platform
