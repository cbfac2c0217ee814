/*
 * Runs the eval subcommand by handing every argument to RunEvalCommand.
 */
#include "tools/tessera/commands.h"
#include "tools/tessera/eval_session.h"

namespace tessera::tool {

int CmdEval(int argc, char** argv) { return RunEvalCommand(argc, argv); }

}  // namespace tessera::tool
