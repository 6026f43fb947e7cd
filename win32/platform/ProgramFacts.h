#pragma once

#include "check/SelfCheck.h"

namespace pravelo {

// The program's version, the system and the session, as the self-check reports them.
SystemFacts programFacts();

} // namespace pravelo
