#pragma once
// Components, controls and the focus as the class library handles them.
//
// Focus: a move is one transaction. Exit events run from the control left up
// through every container that the focus leaves (innermost first), then the
// enter events run downward to the new control. An exit event that raises
// leaves the focus where it was and runs no enter event; an exit or enter
// event that moves the focus itself ends the walk with the focus where that
// event put it. An enter event may refuse the entry with RevertFocus: the
// focus goes back where it came from and no further event runs.
//
// Two focuses: the form's active control, and the window system's focus that
// Focused() and ContainsFocus() read. The window system moves first, so while
// the exit events run its focus is already the control being entered while
// the active control is still the one being left; a refused exit puts it
// back. From the enter events on, and whenever no move is running, both are
// the same control.
//
// Keys: KeyPress runs the control's OnKeyPress handler with the key by
// reference, then the control's own handling. A handler that sets the key to
// 0, or raises the silent abort, drops the key without any message.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset.h"

namespace plat {

class TWinControl;
class TForm;

enum class TColor { clDefault, clWindow, clBtnFace, clInfoBk, clWhite };

struct TFont {
    std::string Name = "MS Sans Serif";
    int Size = 8;      // points; Height wins when not 0
    int Height = 0;    // pixels
    bool Bold = false;
};

class TComponent {
public:
    using Notify = std::function<void(TComponent& sender)>;

    explicit TComponent(std::string name, TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const { return name_; }
    TComponent* Owner() const { return owner_; }
    virtual const char* ClassName() const { return "TComponent"; }

    // Creates a component owned by this one; the owner destroys it.
    template <class T, class... Args>
    T& Create(Args&&... args) {
        auto item = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *item;
        Adopt(std::move(item));
        return ref;
    }
    TComponent* FindComponent(const std::string& name) const;  // searches owned components, recursively
    const std::vector<std::unique_ptr<TComponent>>& Components() const { return owned_; }

    // Non-visual members that are not components (datasets, data sources)
    // register here so that hosts can find them by name.
    void RegisterDataSet(TDataSet& dataSet);
    TDataSet* FindDataSet(const std::string& name) const;
    const std::vector<TDataSet*>& DataSets() const { return dataSets_; }

protected:
    void Adopt(std::unique_ptr<TComponent> item);
    // Destroys the owned components, newest first. Controls call it from
    // their destructor so that children go while their parent still exists.
    void DestroyComponents();

private:
    std::string name_;
    TComponent* owner_;
    std::vector<std::unique_ptr<TComponent>> owned_;
    std::vector<TDataSet*> dataSets_;
};

class TControl : public TComponent {
public:
    TControl(std::string name, TComponent* owner, TWinControl* parent);
    ~TControl() override;
    const char* ClassName() const override { return "TControl"; }

    TWinControl* Parent() const { return parent_; }
    TForm* ParentForm() const;

    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool value);
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool value);
    // Enabled and visible up to the form, and not on a hidden tab.
    bool Showing() const;
    bool EffectivelyEnabled() const;

    int Left = 0, Top = 0, Width = 0, Height = 0;
    enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient } Align = TAlign::alNone;
    std::string Caption;
    std::string Hint;
    TColor Color = TColor::clDefault;
    TFont Font;

    // The text as the operator sees it.
    virtual std::string DisplayText() const { return Caption; }
    // Tells the hosts that something to draw has changed.
    void Changed();

private:
    friend class TWinControl;
    TWinControl* parent_;
    bool enabled_ = true;
    bool visible_ = true;
};

class TWinControl : public TControl {
public:
    using KeyPressHandler = std::function<void(TComponent& sender, char32_t& key)>;
    using KeyDownHandler = std::function<void(TComponent& sender, unsigned& key, unsigned shift)>;

    TWinControl(std::string name, TComponent* owner, TWinControl* parent);
    ~TWinControl() override;
    const char* ClassName() const override { return "TWinControl"; }

    int TabOrder = 0;
    bool TabStop = true;
    Notify OnEnter, OnExit;
    KeyPressHandler OnKeyPress;
    KeyDownHandler OnKeyDown;

    const std::vector<TControl*>& Controls() const { return children_; }
    std::vector<TWinControl*> TabOrderedChildren() const;

    virtual bool CanFocus() const;    // showing, enabled up to the form
    void SetFocus();                  // raises EInvalidOperation when it cannot
    bool Focused() const;             // this control holds the window system's focus
    bool ContainsFocus() const;       // the window system's focus is in this control or inside it

    // Operator input, dispatched to the handler first.
    void KeyPress(char32_t key);
    void KeyDown(unsigned key, unsigned shift = 0);

    // Called by the focus walk.
    virtual void DoEnter();
    virtual void DoExit();           // data-aware controls flush their text first

protected:
    virtual void DefaultKeyPress(char32_t /*key*/) {}
    virtual void DefaultKeyDown(unsigned /*key*/, unsigned /*shift*/) {}
    virtual bool WantsTab() const { return false; }

private:
    friend class TControl;
    std::vector<TControl*> children_;
};

// Modifier keys of KeyDown.
enum TShiftState : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4 };

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum class TFormStyle { fsNormal, fsMDIChild };
enum class TBorderStyle { bsSizeable, bsDialog };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7, mrClose = 8 };

class TForm : public TWinControl {
public:
    using CloseHandler = std::function<void(TComponent& sender, TCloseAction& action)>;
    using CloseQueryHandler = std::function<void(TComponent& sender, bool& canClose)>;

    TForm(std::string name, TComponent* owner = nullptr);
    ~TForm() override;
    const char* ClassName() const override { return "TForm"; }

    Notify OnActivate;
    CloseHandler OnClose;
    CloseQueryHandler OnCloseQuery;
    bool KeyPreview = false;
    TFormStyle FormStyle = TFormStyle::fsNormal;
    TBorderStyle BorderStyle = TBorderStyle::bsSizeable;
    unsigned BorderIcons = biSystemMenu | biMinimize | biMaximize;
    TWindowState WindowState = TWindowState::wsNormal;
    int ModalResult = mrNone;
    bool CenterOnScreen = false;

    // The control the form has entered; during exit events still the one being left.
    TWinControl* ActiveControl() const { return active_; }
    // The focus walk; see the top of this file.
    void FocusControl(TWinControl* target);
    void SelectNext(TWinControl* from, bool forward = true);
    // While the enter events of a move run: the control the focus came from
    // (the active control before the move; nullptr when there was none).
    // nullptr at any other time, also in the exit events of a move that an
    // enter handler starts.
    TWinControl* FocusOrigin() const;
    // For an enter handler that refuses the entry: the focus (active control
    // and window focus) goes back to FocusOrigin() as it is, with no exit or
    // enter event, and the walk ends. It counts as a focus move, so a walk
    // that this one runs inside stops too. The handler may then return or
    // raise; an exception travels to whoever moved the focus. Outside enter
    // events it does nothing.
    void RevertFocus();

    void Show();          // visible and brought to the front; the host activates it
    void Activate();      // runs OnActivate
    // Whether the form may close: OnCloseQuery's answer, offered true.
    bool CloseQuery();
    // Asks CloseQuery first: a refusal, or an exception from it, leaves the
    // form open and runs no OnClose. Then runs OnClose; caFree releases the
    // form once the host is done with it.
    void Close();
    bool Closed() const { return closed_; }
    bool ReleaseRequested() const { return release_; }
    int ShowModal();      // through the host; returns ModalResult

    std::uint64_t FocusGeneration() const { return focusGeneration_; }

private:
    friend class TWinControl;
    void ForgetControl(TWinControl* control);
    bool IsExiting(const TWinControl* control) const;

    // A move in progress. A handler that moves the focus pushes its move on
    // top of the one whose event it runs in.
    struct Move {
        bool entering = false;                 // the exit events are over
        TWinControl* origin = nullptr;         // the active control before the move
        TWinControl* windowBefore = nullptr;   // the window focus to put back on a refusal
    };

    TWinControl* active_ = nullptr;
    TWinControl* windowFocus_ = nullptr;   // what the window system has focused
    // Where a walk in progress stands: the innermost control still entered.
    // Outside a walk it is the active control.
    TWinControl* position_ = nullptr;
    std::vector<TWinControl*> exiting_;   // controls whose exit event is running
    std::vector<Move> moves_;             // innermost last
    std::uint64_t focusGeneration_ = 0;
    bool closed_ = false;
    bool release_ = false;
};

}  // namespace plat
