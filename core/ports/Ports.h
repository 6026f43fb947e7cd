#pragma once

namespace pravelo {

class Clipboard;
class Dialogs;
class ImageEncoder;
class Printer;
class ScreenSource;

// The system's services a press uses, filled once by the program entry and handed through to the core. The
// strip window (StripWindow) is the one port not here: the front end's main window is it.
struct Ports {
    ScreenSource &screen;
    Dialogs &dialogs;
    Clipboard &clipboard;
    Printer &printer;
    ImageEncoder &encoder;
};

} // namespace pravelo
