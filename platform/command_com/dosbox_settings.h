// The machine's settings that command.com and its DOSBox runs use; they are
// read and judged in platform/settings.h.
#pragma once

#include "platform/settings.h"

namespace command_com {

using host::DEFAULT_PROGRAM_TIMEOUT;
using host::host_programs_setting;
using host::program_timeout_setting;
using host::test_cut_setting;
using host::TestCut;
using host::UNCONFINED_HINT;
using host::unconfined_setting;

}  // namespace command_com
