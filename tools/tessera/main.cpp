// The tessera tool: commands for people who write and run applications.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "core/status.h"

#include "tools/tessera/commands.h"

namespace {

// One entry of the dispatch table: run gets the arguments after the command name (argc less two,
// argv moved past the program and command names), and its return value becomes the exit status.
struct Command {
    const char* name;
    int (*run)(int, char**);
    const char* summary;
};

// main compares argv[1] with these names in table order and runs the first match; Usage lists them
// in the same order, each name padded to six columns.
const Command kCommands[] = {
    {"eval", tessera::tool::CmdEval, "evaluate expressions in one run-time"},
    {"data", tessera::tool::CmdData, "list, dump, export, import, verify, rebuild and reorganise data files; backup and restore"},
    {"run", tessera::tool::CmdRun, "run a procedure entry and print its result"},
    {"print", tessera::tool::CmdPrint, "write lines to an output device (a printer, a file, the screen)"},
};

void Usage(FILE* out) {
    std::fprintf(out, "usage: tessera COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& c : kCommands) std::fprintf(out, "  %-6s %s\n", c.name, c.summary);
    std::fprintf(out, "\n'tessera COMMAND --help' explains one command.\n");
}

}  // namespace

// Exit status 2 when no command is given or the command is unknown (usage goes to standard error),
// 0 for the help (to standard output), otherwise whatever the command returns.
int main(int argc, char** argv) {
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        Usage(stdout);
        return 0;
    }
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name)) continue;
        // No exception leaves a command: running out of memory is status 145.
        try {
            // "tessera eval 1+1" calls CmdEval(1, argv + 2), so the command sees just {"1+1"}.
            return c.run(argc - 2, argv + 2);
        } catch (const std::bad_alloc&) {
            // Flushing standard output first puts what the command already printed ahead of the
            // error line when both streams reach the same terminal or file.
            std::fflush(stdout);
            std::fprintf(stderr, "tessera %s: !%d out of memory\n", c.name, tessera::ST_OUTOFMEMORY);
            return tessera::ST_OUTOFMEMORY;
        } catch (const std::exception& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "tessera %s: !%d %s\n", c.name, tessera::ST_INTERNALERROR, e.what());
            return tessera::ST_INTERNALERROR;
        }
    }
    std::fprintf(stderr, "tessera: unknown command '%s'\n", argv[1]);
    Usage(stderr);
    return 2;
}
