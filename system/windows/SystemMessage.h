#pragma once

#include <string>

namespace pravelo {

// The system's text for a GetLastError() code in the user's language (UTF-8), without the line break the
// system puts at its end.
std::string systemMessage(unsigned long error);
// The system's text for an HRESULT with its code, which is what a search finds when the text is vague.
std::string hresultText(long result);

} // namespace pravelo
