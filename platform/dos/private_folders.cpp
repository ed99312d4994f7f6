// The private temporary folders of a run. This build makes none, so there is
// nothing to discard.
#include "platform/dos/dos_host.h"

namespace host {

void discard_private_folders() {}

}  // namespace host
