#pragma once

#include "qt/platform/wayland/OutputCopy.h"

#include <QString>
#include <chrono>
#include <memory>

namespace pravelo {

// KWin's own screenshot service (org.kde.KWin.ScreenShot2, CaptureScreen): one output at its physical pixels,
// written raw into a pipe of ours. KWin grants it only to programs whose installed desktop entry names the
// interface (X-KDE-DBUS-Restricted-Interfaces); when it refuses, or the picture does not come whole, the
// copy goes through `fallback` instead, and after a refusal it always does.
class KWinScreenShot : public OutputCopy {
public:
    struct Options {
        QString busAddress; // empty: the session bus
        std::chrono::milliseconds timeout{5000};
        QString service = QStringLiteral("org.kde.KWin");
    };

    // Whether KWin is on the bus at all.
    static bool isOffered(const Options &options);
    static bool isOffered() { return isOffered(Options()); }

    KWinScreenShot(std::unique_ptr<OutputCopy> fallback, Options options);
    explicit KWinScreenShot(std::unique_ptr<OutputCopy> fallback)
        : KWinScreenShot(std::move(fallback), Options()) {}

    std::string name() const override;
    void copy(const std::vector<CompositorOutput> &layout, std::size_t index, Image &into) override;

private:
    enum class Outcome { Copied, Refused, Failed };
    Outcome capture(const CompositorOutput &output, Image &into, QString &why);

    std::unique_ptr<OutputCopy> m_fallback;
    Options m_options;
    bool m_refused = false;
};

} // namespace pravelo
