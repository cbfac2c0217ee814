/*
 * Reads the options shared by the tool's commands: ReadOptions walks argv from *at, matches each
 * argument against the spec's valued and flag names and passes each one to take, while UsageError
 * writes the two error lines and gives 2.
 */
#include "tools/tessera/options.h"

#include <algorithm>
#include <cstdio>

namespace tessera::tool {

int UsageError(const char* command, const char* what, const char* arg) {
    std::fprintf(stderr, "tessera %s: %s%s%s\n", command, what, arg ? " " : "", arg ? arg : "");
    std::fprintf(stderr, "'tessera %s --help' explains the command.\n", command);
    return 2;
}

int ReadOptions(int argc, char** argv, const CommandOptions& spec,
                const std::function<int(std::string_view option, const char* value)>& take, int* at) {
    auto named = [](const std::vector<std::string_view>& names, std::string_view a) {
        return std::find(names.begin(), names.end(), a) != names.end();
    };
    // i is the caller's *at, so the caller sees where reading stopped: with -C among the valued
    // names, "-C dir x" read from 0 leaves *at at 2, on x.
    int& i = *at;
    for (; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--help" || a == "-h") {
            std::fputs(spec.help, stdout);
            return 0;
        }
        const char* value = nullptr;
        if (named(spec.valued, a)) {
            if (i + 1 >= argc) return UsageError(spec.command, "missing value after", argv[i]);
            value = argv[++i];
        } else if (!named(spec.flags, a)) {
            // An unlisted argument starting with '-' is an error, but a lone "-" or any other word
            // ends the options and is left for the operands.
            if (a.size() > 1 && a[0] == '-') return UsageError(spec.command, spec.unknown, argv[i]);
            break;
        }
        if (int code = take(a, value)) return code;
    }
    return -1;
}

}  // namespace tessera::tool
