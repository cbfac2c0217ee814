// Subcommands of the tessera tool. Each takes the arguments after its own
// name and returns the process exit code.
#pragma once

namespace tessera::tool {

int CmdEval(int argc, char** argv);
int CmdData(int argc, char** argv);
int CmdRun(int argc, char** argv);
int CmdPrint(int argc, char** argv);
int CmdReport(int argc, char** argv);

}  // namespace tessera::tool
