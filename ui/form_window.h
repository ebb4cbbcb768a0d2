// What both windows' TForm1 share: the form logic they own, the handlers that forward to it
// and how Form1 is created and destroyed. A window adds only its controls and toolkit.
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "serial/capture_queue.h"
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

// How the program ends, the same in both windows. Closing the window runs no handler and ends
// only the toolkit's loop; the program's main then destroys Form1 here and returns the loop's
// status. The form logic goes first: a running capture ends without an "Остановлен:" line, its
// thread is joined and its port closed, so the capture ends with the program, never outlives
// the objects it writes to, and leaves the port as it found it for other programs (a bare
// process exit would leave a Linux tty marked exclusive). Every back end's wait can be ended,
// so this never hangs.
template <class Form>
void DestroyForm(Form*& slot) {
    delete slot;
    slot = nullptr;
}

}  // namespace nec::ui
