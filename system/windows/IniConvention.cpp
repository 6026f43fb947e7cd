/*
 * Fixes the INI convention at kWindowsIni for the system this is built for.
 */
#include "settings/IniCodec.h"

namespace pravelo {

IniConvention systemIniConvention() {
    return kWindowsIni;
}

} // namespace pravelo
