#pragma once

#include "settings/ProgramPlaces.h"

namespace pravelo {

// The executable's folder, "Pravelo" in the roaming application data and the user's Pictures folder.
PlaceCandidates standardPlaceCandidates();

} // namespace pravelo
