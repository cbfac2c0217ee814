// The options in front of a command's operands, read the same way by the
// commands of the tool.
#pragma once
#include <functional>
#include <string_view>
#include <vector>

namespace tessera::tool {

struct CommandOptions {
    const char* command = "";              // "print": the messages name "tessera print"
    const char* help = nullptr;            // the text --help prints
    std::vector<std::string_view> valued;  // options that take the next argument as their value
    std::vector<std::string_view> flags;   // options that take none
    const char* unknown = "unknown option:";  // how a usage error names an unknown option
};

// Writes "tessera COMMAND: WHAT ARG" and where the help is to standard
// error; 2, the exit status of a usage error.
int UsageError(const char* command, const char* what, const char* arg);

// Reads the options from argv[*at] on: "--" ends them (and is taken), as does
// the first argument that does not start with '-' (a lone "-" is an operand);
// --help and -h print the help. take(option, value) is called for each
// option, value null for a flag, and gives 0 to go on or an exit status to end
// with. -1 when the operands follow at *at; otherwise the exit status: 0 after
// the help, 2 after a usage error (written to standard error).
int ReadOptions(int argc, char** argv, const CommandOptions& spec,
                const std::function<int(std::string_view option, const char* value)>& take, int* at);

}  // namespace tessera::tool
