#pragma once

#include "base/AppError.h"
#include "imaging/Image.h"
#include "ports/Clipboard.h"
#include "ports/Dialogs.h"
#include "ports/Printer.h"
#include "ports/ProgressWindow.h"
#include "ports/ScreenSource.h"
#include "ports/StripWindow.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pravelo::testing {

// A picture of `size` filled with one colour (blue, green, red).
inline Image filledImage(Size size, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    Image image(size);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            std::uint8_t *p = image.row(y) + 3 * x;
            p[0] = b, p[1] = g, p[2] = r;
        }
    return image;
}

// The part `area` of `picture` (which must hold it) as a picture of its own.
inline Image cut(const Image &picture, const Rect &area) {
    Image part(area.size());
    for (int y = 0; y < area.height; ++y)
        std::memcpy(part.row(y), picture.row(area.y + y) + 3 * area.x, std::size_t(area.width) * 3);
    return part;
}

// A desktop made of one picture.
class FakeScreenSource : public ScreenSource {
public:
    std::vector<Monitor> monitorList;
    Image desktop; // covers the union of the monitors, origin at desktopOrigin
    Point desktopOrigin;
    std::vector<Rect> grabs;
    int syncs = 0;
    int prepares = 0;
    std::function<void()> onGrab;
    std::function<void()> onWake;
    std::string failure; // makes every copy fail with this message

    std::vector<Monitor> monitors() override { return monitorList; }
    void sync() override { ++syncs; }
    void wake() override {
        if (onWake)
            onWake();
    }
    void prepare() override { ++prepares; }
    void grab(const Monitor &monitor, Image &into) override {
        grabs.push_back(monitor.bounds);
        if (onGrab)
            onGrab();
        if (!failure.empty())
            throw AppError(failure);
        const Rect &bounds = monitor.bounds;
        into = cut(desktop,
                   Rect{bounds.x - desktopOrigin.x, bounds.y - desktopOrigin.y, bounds.width, bounds.height});
    }
};

// A real screen source that counts the copies it made: a press's picture is fresh when the count went up.
class CountingScreenSource final : public ScreenSource {
public:
    explicit CountingScreenSource(ScreenSource &real) : m_real(real) {}
    int copies = 0; // made without an error

    std::vector<Monitor> monitors() override { return m_real.monitors(); }
    void sync() override { m_real.sync(); }
    void wake() override { m_real.wake(); }
    void prepare() override { m_real.prepare(); }
    void grab(const Monitor &monitor, Image &into) override {
        m_real.grab(monitor, into);
        ++copies;
    }

private:
    ScreenSource &m_real;
};

// The strip as a record: where it is, what it shows, what was done to it.
class FakeStripWindow final : public StripWindow {
public:
    Rect frame;
    std::optional<std::size_t> namedMonitor;
    bool visible = true;
    std::string name = "( )年( )組( )番 氏名( )";
    std::string clock = "20270102-030405";
    std::optional<int> checkedAngle;
    std::optional<int> checkedMode;
    bool checkedNameAndTime = false;
    int hides = 0;
    std::function<void()> onShow;

    void hideStrip() override {
        ++hides;
        visible = false;
    }
    void showStrip() override {
        visible = true;
        if (onShow)
            onShow();
    }
    WindowPlace place() override { return WindowPlace{frame, namedMonitor}; }
    std::string nameLine() const override { return name; }
    void setNameLine(const std::string &text) override { name = text; }
    std::string clockText() const override { return clock; }
    void setClockText(const std::string &text) override { clock = text; }
    void checkAngle(int angle) override {
        if (angle == 0 || angle == 90 || angle == 180 || angle == 270)
            checkedAngle = angle;
    }
    void checkMode(int mode) override {
        if (mode >= 1 && mode <= 3)
            checkedMode = mode;
    }
    void checkNameAndTime(bool on) override { checkedNameAndTime = on; }
};

// Answers the dialogs as told and records what was shown.
class FakeDialogs final : public Dialogs {
public:
    std::optional<SaveTarget> saveAnswer;
    std::optional<std::filesystem::path> folderAnswer; // the hand-in folder chooser's answer
    std::vector<std::filesystem::path> folderChooserOpenedAt;
    std::vector<std::string> informations;
    std::vector<std::string> errors;
    int saveDialogs = 0;

    std::optional<SaveTarget> chooseSaveFile() override {
        ++saveDialogs;
        return saveAnswer;
    }
    std::optional<std::filesystem::path> chooseHandInFolder(const std::filesystem::path &current) override {
        folderChooserOpenedAt.push_back(current);
        return folderAnswer;
    }
    // The folder chooser of the teacher's side: its title and where it opened, and its answer.
    std::optional<std::filesystem::path> chosenFolder;
    std::vector<std::pair<std::string, std::filesystem::path>> foldersAsked;
    std::optional<std::filesystem::path> chooseFolder(const std::string &title,
                                                      const std::filesystem::path &start) override {
        foldersAsked.emplace_back(title, start);
        return chosenFolder;
    }
    bool confirmAnswer = false;
    std::vector<std::string> questions;
    bool confirm(const std::string &text) override {
        questions.push_back(text);
        return confirmAnswer;
    }
    void information(const std::string &text) override { informations.push_back(text); }
    void error(const std::string &text) override { errors.push_back(text); }
};

// Counts its updates; the button is pressed at update `stopAt` (1 the first), or never.
class FakeProgress final : public ProgressWindow {
public:
    int stopAt = 0;
    std::vector<std::string> texts;
    int closed = 0;
    bool update(const std::string &text, std::size_t, std::size_t) override {
        texts.push_back(text);
        return int(texts.size()) != stopAt;
    }
    void close() override { ++closed; }
};

class FakeClipboard final : public Clipboard {
public:
    Image held;
    bool busy = false;
    void setImage(const Image &picture) override {
        if (busy)
            throw AppError(clipboardBusy("CLIPBOARD"));
        held = picture;
    }
};

// Answers the print dialog as told and lays each job out on `page`; `failure` makes every job fail with that
// message.
class FakePrinter : public Printer {
public:
    bool answer = false;
    std::string failure; // the job cannot start
    int failAtPage = 0;  // the printer fails on this page of a job (1 the first), or never
    PrintableArea page{{4800, 6720}, 600};
    int dialogs = 0;
    std::vector<PagePlacement> pages; // where each page drew its first picture and its first text
    std::vector<PageCaption> captions;
    std::vector<Size> pictures;                 // the size of each page's first picture
    std::function<void()> whileChoosing;        // what happens while the dialog is open
    std::vector<std::vector<PrintedPage>> jobs; // the jobs that reached the spooler, page by page
    bool keepJobs = true;                       // off where thousands of pages would hold their pictures
    int aborted = 0;                            // jobs dropped before their end
    std::optional<std::string> defaultName = std::string("Room 3 PDF");

    bool choose() override {
        ++dialogs;
        if (whileChoosing)
            whileChoosing();
        return answer;
    }
    std::unique_ptr<PrintJob> startJob(const std::string &) override {
        if (!failure.empty())
            throw AppError(failure);
        return std::make_unique<Job>(*this, nullptr);
    }
    std::optional<std::string> defaultPrinterName() override { return defaultName; }

protected:
    // Records every page and, when given, draws it on a real job too.
    class Job final : public PrintJob {
    public:
        Job(FakePrinter &printer, std::unique_ptr<PrintJob> real)
            : m_printer(printer), m_real(std::move(real)) {}
        ~Job() override {
            if (!m_ended)
                ++m_printer.aborted;
        }
        PrintableArea area() const override { return m_real ? m_real->area() : m_printer.page; }
        void page(const PrintedPage &page) override {
            if (int(m_pages.size()) + 1 == m_printer.failAtPage)
                throw AppError("印刷に失敗しました (テスト)。");
            if (m_printer.keepJobs)
                m_pages.push_back(page);
            else
                m_pages.emplace_back();
            m_printer.pictures.push_back(page.pictures.empty() ? Size{} : page.pictures[0].picture.size());
            m_printer.captions.push_back(page.texts.empty() ? PageCaption{} : page.texts[0].text);
            m_printer.pages.push_back(PagePlacement{page.pictures.empty() ? Rect{} : page.pictures[0].rect,
                                                    page.texts.empty() ? Rect{} : page.texts[0].rect});
            if (m_real)
                m_real->page(page);
        }
        void end() override {
            if (m_real)
                m_real->end();
            m_ended = true;
            if (m_printer.keepJobs)
                m_printer.jobs.push_back(std::move(m_pages));
        }

    private:
        FakePrinter &m_printer;
        std::unique_ptr<PrintJob> m_real;
        std::vector<PrintedPage> m_pages;
        bool m_ended = false;
    };
};

} // namespace pravelo::testing
