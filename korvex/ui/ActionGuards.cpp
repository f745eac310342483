/*
 * Implements the action boundary and the scope guards. RunAction shows any exception through the
 * prompts. Each guard changes the window in its constructor (cursor, enabled states, progress bar)
 * and undoes the change in its destructor, so the change is reverted however the enclosing action
 * exits.
 */
#include "ui/ActionGuards.h"

#include <QApplication>
#include <algorithm>
#include <exception>

#include "ui/OperatorPrompts.h"

namespace korvex {

void RunAction(IOperatorPrompts& prompts, const std::function<void()>& action) noexcept {
    try {
        try {
            action();
        } catch (const std::exception& e) {
            prompts.Error(e.what());
        } catch (...) {
            prompts.Error("操作失败：发生了未知错误。");
        }
    } catch (...) {
        // showing the message failed too; the window goes on
    }
}

TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TWaitCursor::~TWaitCursor() { QApplication::restoreOverrideCursor(); }

TBusyGuard::TBusyGuard(bool& busy, const std::vector<QWidget*>& widgets) : FBusy(busy), FWasBusy(busy) {
    FBusy = true;
    for (QWidget* w : widgets) {
        if (!w) continue;
        // WA_ForceDisabled is set only when the widget itself was disabled. A widget greyed out
        // only through its parent is therefore restored as enabled.
        FStates.emplace_back(w, !w->testAttribute(Qt::WA_ForceDisabled));  // its own state, not its parent's
        w->setEnabled(false);
    }
}

TBusyGuard::~TBusyGuard() {
    for (auto& [widget, enabled] : FStates)
        if (widget) widget->setEnabled(enabled);
    // Restoring the earlier value instead of false keeps an outer guard's flag raised when guards
    // nest.
    FBusy = FWasBusy;
}

TProgressShown::TProgressShown(QProgressBar* bar, int count) : FBar(bar) {
    // A negative count becomes the range 0..0.
    FBar->setRange(0, std::max(0, count));
    FBar->setValue(0);
    FBar->show();
}

TProgressShown::~TProgressShown() {
    if (FBar) FBar->hide();
}

}  // namespace korvex
