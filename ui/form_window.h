// What both windows' TForm1 share: the form logic they own, the handlers that forward to it
// and how Form1 is created and destroyed. A window adds only its controls and toolkit.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "serial/handoff.h"
#include "ui/form_logic.h"

namespace nec::ui {

class FormWindow : public FormView {
  public:
    // The window's handlers; a click on a disabled button does nothing.
    void FormCreate() { logic_->FormCreate(); }
    void FormShow() { logic_->FormShow(); }
    void Button1Click() { logic_->Start(); }
    void Button2Click() { logic_->Stop(); }
    void Button3Click() { logic_->Refresh(); }
    void PINClick() { logic_->InvertClicked(); }
    void ExportCodesClick() { logic_->ExportCodes(); }  // Memo1's «Экспорт кодов…»

    [[nodiscard]] FormLogic& Logic() { return *logic_; }
    [[nodiscard]] bool Capturing() const { return logic_->Capturing(); }
    [[nodiscard]] CaptureState& State() { return logic_->State(); }
    // The capture's side of the handover, for benchmarks that play the capture themselves.
    [[nodiscard]] serial::CaptureOutput& CaptureSink() { return logic_->CaptureSink(); }

    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

  protected:
    FormWindow() = default;
    ~FormWindow() = default;

    // Once the controls exist, since the logic sets the buttons at once; FormCreate follows.
    void CreateLogic(serial::Waker& waker, FormDeps deps) {
        FormView& view = *this;
        logic_ = std::make_unique<FormLogic>(view, waker, std::move(deps));
    }
    // First thing in a window's destructor: a running capture is joined before the waker and
    // the controls it hands output to go (see DestroyForm).
    void EndLogic() { logic_.reset(); }
    [[nodiscard]] bool HasLogic() const { return logic_ != nullptr; }

  private:
    std::unique_ptr<FormLogic> logic_;
};

// Stores the new window in `slot` (Form1), then constructs it, so Form1 names the window while
// its constructor runs FormCreate.
template <class Form>
Form* CreateForm(Form*& slot, FormDeps deps) {
    void* storage = ::operator new(sizeof(Form));
    slot = static_cast<Form*>(storage);
    try {
        return new (storage) Form(std::move(deps));
    } catch (...) {
        slot = nullptr;
        ::operator delete(storage);
        throw;
    }
}

// Destroys the window where the program goes on (the tests): the form logic goes first, so a
// running capture ends without an "Остановлен:" line, its thread joined and its port closed.
template <class Form>
void DestroyForm(Form*& slot) {
    delete slot;
    slot = nullptr;
}

// How the program ends, the same in both windows. Closing the window runs no handler and ends
// only the toolkit's loop; main then ends the process here with the loop's status. A running
// capture is not stopped first and writes no "Остановлен:" line: its thread and its port end
// with the process. Nothing is joined on the way out, because a back end may be unable to end
// a pending wait (a real port under Wine), and closing must never hang on it.
[[noreturn]] inline void EndProgram(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace nec::ui
