#pragma once
// What every window action runs inside: a boundary that turns an error into
// the operator's message, and guards that undo what an action changed in the
// window (cursor, disabled controls) on every path out of it.
#include <QPointer>
#include <QProgressBar>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace korvex {

class IOperatorPrompts;

// Runs the action; an error it raises is shown with its finished message and
// goes no further, so nothing crosses Qt's event dispatch.
void RunAction(IOperatorPrompts& prompts, const std::function<void()>& action) noexcept;

// The hourglass cursor while it lives.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Disables the widgets while it lives and gives each back the enabled state
// it had; also raises the flag that the window's actions check.
class TBusyGuard {
public:
    TBusyGuard(bool& busy, const std::vector<QWidget*>& widgets);
    ~TBusyGuard();
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

private:
    bool& FBusy;
    bool FWasBusy;
    std::vector<std::pair<QPointer<QWidget>, bool>> FStates;
};

// Shows the progress bar over count steps while it lives.
class TProgressShown {
public:
    TProgressShown(QProgressBar* bar, int count);
    ~TProgressShown();
    TProgressShown(const TProgressShown&) = delete;
    TProgressShown& operator=(const TProgressShown&) = delete;

private:
    QPointer<QProgressBar> FBar;
};

}  // namespace korvex
