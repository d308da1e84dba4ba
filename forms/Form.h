// A form: a window with named controls placed in twips, window-level
// variables for its state, and one handler for each event it reacts to.
#pragma once

#include "forms/Backend.h"
#include "forms/Runtime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace forms {

class Control;
class Timer;

// Twips per pixel (96 dots per inch).
inline constexpr float TwipsPerPixel = 15.0f;
int toPixels(float twips);

class Form : public WindowEvents {
public:
    explicit Form(std::string name);
    ~Form() override;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& name() const { return name_; }

    const std::string& Caption() const { return caption_; }
    void setCaption(const std::string& caption);

    // Shows the form modeless with no owner; a shown form comes to the front.
    void Show();
    bool visible() const { return visible_; }

    // What the window looks like; set by the form's constructor.
    const WindowDesign& design() const { return design_; }
    WindowPeer* peer() const { return peer_.get(); }
    const std::vector<Control*>& controls() const { return controls_; }
    // The controls that take the focus, in Tab order.
    std::vector<Control*> tabOrder() const;

    // Runs a handler of this form through the dispatcher, unless the form
    // has been unloaded by the time it would run.
    void post(std::function<void()> handler);

    // Used by the runtime and the controls.
    void loadNow();
    void unloadNow();
    void addControl(Control& control);
    void removeControl(Control& control);
    void addTimer(Timer& timer);

    // A mouse event at a point of the inner area, in twips: routed to the
    // visible image under it, or to the form.
    enum class Mouse { Down, Move };
    void mouseEvent(Mouse kind, int16_t button, int16_t shift, float x, float y);

    // WindowEvents
    void peerKeyDown(int keyCode, int shift) override;
    void peerMouseDown(int button, int shift, int x, int y) override;
    void peerMouseMove(int button, int shift, int x, int y) override;
    void peerPaint() override;
    void peerCloseRequested() override;

protected:
    WindowDesign design_;
    // The form whose window this one first opens beside, when that one is
    // shown (empty: none).
    std::string openBeside_;

    virtual void Form_Load() {}
    virtual void Form_Paint() {}
    virtual void Form_KeyDown(int16_t /*keyCode*/, int16_t /*shift*/) {}
    virtual void Form_MouseDown(int16_t /*button*/, int16_t /*shift*/, float /*x*/, float /*y*/) {}
    virtual void Form_MouseMove(int16_t /*button*/, int16_t /*shift*/, float /*x*/, float /*y*/) {}

private:
    void createPeers();

    std::string name_;
    std::string caption_;
    bool visible_ = false;
    bool paintQueued_ = false;
    std::unique_ptr<WindowPeer> peer_;
    std::vector<Control*> controls_;
    std::vector<Timer*> timers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Closes a form and discards its controls; the program ends when no form
// is loaded any more.
void Unload(Form& form);

} // namespace forms
