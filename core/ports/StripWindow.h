#pragma once

#include "ports/ScreenSource.h"

#include <string>

namespace pravelo {

// The strip as the press flow sees it: each front end's main window (TForm1) implements it.
class StripWindow {
public:
    virtual ~StripWindow() = default;

    // For a capture without the strip; showStrip() puts it back where it was.
    virtual void hideStrip() = 0;
    virtual void showStrip() = 0;
    // Where the system says the strip is now.
    virtual WindowPlace place() = 0;

    // The name line (UTF-8).
    virtual std::string nameLine() const = 0;
    virtual void setNameLine(const std::string &text) = 0;
    // The clock text that names backups ("yyyymmdd-hhnnss" once the clock has ticked).
    virtual std::string clockText() const = 0;
    virtual void setClockText(const std::string &text) = 0;
    // Check the menu item of an angle or a mode; a value without an item leaves the checks as they were.
    virtual void checkAngle(int angle) = 0;
    virtual void checkMode(int mode) = 0;
    // Check or clear the menu item that prints the name and the time under the picture.
    virtual void checkNameAndTime(bool on) = 0;
};

} // namespace pravelo
