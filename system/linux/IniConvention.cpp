/*
 * Answers with the Linux convention, fixed at build time.
 */
#include "settings/IniCodec.h"

namespace pravelo {

IniConvention systemIniConvention() {
    return kLinuxIni;
}

} // namespace pravelo
