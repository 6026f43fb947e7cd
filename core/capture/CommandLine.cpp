#include "capture/CommandLine.h"

#include "base/Text.h"

namespace pravelo {

StartRequest parseCommandLine(const std::vector<std::string> &arguments) {
    StartRequest request;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument != "--collect" && argument != "/collect" && argument != "/COLLECT")
            continue;
        request.mode = StartMode::Collect;
        // The folder, unless what follows is another option ("/..." is a folder on Linux).
        if (i + 1 < arguments.size() && !arguments[i + 1].empty() && !arguments[i + 1].starts_with("--"))
            request.folder = pathFromUtf8(arguments[i + 1]);
        break;
    }
    return request;
}

} // namespace pravelo
