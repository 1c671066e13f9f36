// The packer runs no commands: it links the behaviours only to check key definitions the
// way the player decodes them.
#include "host/command.h"
#include "base/fault.h"

namespace host {

void RunShellCommand(const std::string&) { fault::RaiseFault(fault::kIllegalFunctionCall); }

}  // namespace host
