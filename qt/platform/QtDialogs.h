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
    void information(const std::string &text) override;
    void error(const std::string &text) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace pravelo
