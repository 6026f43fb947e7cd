#pragma once

#include <QPointer>
#include <QWidget>

#include "ports/Dialogs.h"

namespace pravelo {

// The real modal dialogs of Qt.
class QtDialogs final : public Dialogs {
public:
    // The window the dialogs open over (none: centred on the screen).
    void setParent(QWidget *parent) { m_parent = parent; }
    std::optional<SaveTarget> chooseSaveFile() override;
    // First asks whether to choose a folder or go back to the save dialog, then Qt's folder chooser.
    std::optional<std::filesystem::path> chooseHandInFolder(const std::filesystem::path &current) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string &title,
                                                      const std::filesystem::path &start) override;
    bool confirm(const std::string &text) override;
    void information(const std::string &text) override;
    void error(const std::string &text) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace pravelo
