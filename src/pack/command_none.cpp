// The packer runs no commands: it links the behaviours only to check key definitions the
// way the player decodes them.
#include "base/fault.h"
#include "host/command.h"

namespace host {

void RunShellCommand(const std::string&) { fault::RaiseFault(fault::kIllegalFunctionCall); }
bool CommandProcessesMayHaveWritten() { return false; }

}  // namespace host
