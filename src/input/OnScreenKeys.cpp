// Pointer presses on the on-screen keys. They take no part in sustain.
#include "input/InputController.h"

#include "ui/KeyboardWidget.h"

namespace lido {
namespace {

std::string noteOf(const ui::Element& key) { return key.attribute("data-note").toStdString(); }

// Marks the note events handed on meanwhile as the on-screen keys'.
struct OnScreenEvent {
    explicit OnScreenEvent(std::optional<NoteSource>& source) : source_(source) { source_ = NoteSource::OnScreenKeys; }
    ~OnScreenEvent() { source_.reset(); }
    std::optional<NoteSource>& source_;
};

}  // namespace

void InputController::setupTouch() {
    auto* keyboard = doc_.byId("keyboard").as<ui::KeyboardWidget>();
    if (!keyboard) return;
    ui::KeyboardWidget::PointerHandlers handlers;
    handlers.down = [this](ui::Element key) {
        pointerHeld_ = true;
        const std::string note = noteOf(key);
        if (note.empty()) return;
        OnScreenEvent event(noteSource_);
        onNoteOn(note, kKeyVelocity);
        key.addClass("active");
    };
    handlers.up = [this](ui::Element key) {
        pointerHeld_ = false;
        const std::string note = noteOf(key);
        if (note.empty()) return;
        OnScreenEvent event(noteSource_);
        onNoteOff(note);
        key.removeClass("active");
    };
    handlers.leave = [this](ui::Element key) {
        // Passing over keys without a press sends nothing: it would end notes
        // held on the computer keyboard or a MIDI controller.
        if (!pointerHeld_) return;
        const std::string note = noteOf(key);
        if (note.empty()) return;
        OnScreenEvent event(noteSource_);
        onNoteOff(note);
        key.removeClass("active");
    };
    handlers.enter = [this](ui::Element, bool buttonHeld) { pointerHeld_ = buttonHeld; };
    keyboard->setPointerHandlers(std::move(handlers));
}

}  // namespace lido
