#pragma once

#include "settings/ProgramPlaces.h"

namespace pravelo {

// The executable's folder, QStandardPaths' AppConfigLocation and PicturesLocation.
PlaceCandidates standardPlaceCandidates();

} // namespace pravelo
