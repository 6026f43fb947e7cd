#pragma once

#include "platform/Dialogs.h"

namespace pravelo {

// The real modal dialogs of Qt.
class QtDialogs final : public Dialogs {
public:
    std::optional<SaveTarget> chooseSaveFile(QWidget *parent) override;
    void information(QWidget *parent, const QString &text) override;
    void error(QWidget *parent, const QString &text) override;
};

} // namespace pravelo
