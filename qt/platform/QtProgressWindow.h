#pragma once

#include "ports/ProgressWindow.h"

#include <QPointer>
#include <QProgressDialog>

#include <memory>

namespace pravelo {

// Qt's progress dialog, modal: each update lets it draw and take the stop button before the work goes on.
class QtProgressWindow final : public ProgressWindow {
public:
    QtProgressWindow();
    ~QtProgressWindow() override;
    bool update(const std::string &text, std::size_t done, std::size_t total) override;
    void close() override;

private:
    std::unique_ptr<QProgressDialog> m_dialog;
};

} // namespace pravelo
