#pragma once

namespace pravelo {

// Where a press sends its picture. Stored as a plain integer: a value without a name gives no output.
enum class OutputMode : int { Print = 1, FileSave = 2, Clipboard = 3 };

} // namespace pravelo
