#pragma once
// Standard controls: labels, panels, edits, masked edits, buttons, memos,
// images, menu items, page controls and tabs.
#include <string>
#include <vector>

#include "controls.h"
#include "mask.h"

namespace plat {

class TLabel : public TControl {
public:
    using TControl::TControl;
    const char* ClassName() const override { return "TLabel"; }
};

class TPanel : public TWinControl {
public:
    TPanel(std::string name, TComponent* owner, TWinControl* parent);
    const char* ClassName() const override { return "TPanel"; }
    enum class TBevel { bvNone, bvLowered, bvRaised } BevelInner = TBevel::bvNone, BevelOuter = TBevel::bvRaised;
    int BorderWidth = 0;
};

class TGroupBox : public TWinControl {
public:
    TGroupBox(std::string name, TComponent* owner, TWinControl* parent);
    const char* ClassName() const override { return "TGroupBox"; }
};

class TScrollBox : public TWinControl {
public:
    TScrollBox(std::string name, TComponent* owner, TWinControl* parent);
    const char* ClassName() const override { return "TScrollBox"; }
};

// Plain single-line edit. The caret sits at SelStart; a typed character
// replaces the selection.
class TEdit : public TWinControl {
public:
    TEdit(std::string name, TComponent* owner, TWinControl* parent);
    const char* ClassName() const override { return "TEdit"; }

    Notify OnChange;
    bool ReadOnly = false;
    int MaxLength = 0;            // characters; 0: no limit
    char32_t PasswordChar = 0;
    bool AutoSelect = true;       // entering the edit selects its whole text

    virtual std::string Text() const { return text_; }
    virtual void SetText(const std::string& text);   // fires OnChange when it differs
    std::string DisplayText() const override;          // password characters shown as PasswordChar
    int SelStart() const { return selStart_; }         // characters
    int SelLength() const { return selLength_; }
    void SetSel(int start, int length);
    void SelectAll();

    void DoEnter() override;

protected:
    void DefaultKeyPress(char32_t key) override;
    // Inserts a key at the caret as the edit does; false when it is refused.
    virtual bool ApplyKey(char32_t key);
    virtual int EffectiveMaxLength() const { return MaxLength; }
    void SetTextInternal(const std::string& text, bool fireChange);
    void Change();

private:
    std::string text_;
    int selStart_ = 0;
    int selLength_ = 0;
};

// Masked edit. With a mask, typed characters fill the input positions; Text
// reads without literals when the mask does not save them. Setting a mask on
// an edit that holds text keeps the text's characters that are not literals
// of the new mask and fills them into its input positions.
class TMaskEdit : public TEdit {
public:
    using TEdit::TEdit;
    const char* ClassName() const override { return "TMaskEdit"; }

    const std::string& EditMask() const { return maskText_; }
    void SetEditMask(const std::string& mask);
    std::string Text() const override;          // the value
    void SetText(const std::string& text) override;
    std::string EditText() const;               // with literals and blanks, as shown
    std::string DisplayText() const override;

protected:
    bool ApplyKey(char32_t key) override;
    // Sets the mask and the value at once (for data-aware edits that take
    // both from their field); OnChange fires once when the value differs.
    void SetMaskAndText(const std::string& mask, const std::string& text);

private:
    void ShowSlots(int caret);   // the edit's text from the slots

    std::string maskText_;
    MaskSpec mask_;
    std::u32string slots_;   // one character per input position; 0 for blank
};

class TButton : public TWinControl {
public:
    TButton(std::string name, TComponent* owner, TWinControl* parent);
    const char* ClassName() const override { return "TButton"; }
    Notify OnClick;
    int ModalResult = 0;
    bool Default = false;
    virtual void Click();   // does nothing while disabled
protected:
    void DefaultKeyPress(char32_t key) override;  // Enter and blank click
};

// Toolbar button: takes no focus.
class TSpeedButton : public TControl {
public:
    using TControl::TControl;
    const char* ClassName() const override { return "TSpeedButton"; }
    Notify OnClick;
    void Click();           // does nothing while disabled
};

class TMenuItem : public TComponent {
public:
    using TComponent::TComponent;
    const char* ClassName() const override { return "TMenuItem"; }
    std::string Caption;
    bool Enabled = true;
    Notify OnClick;
    void Click();
};

class TMemo : public TWinControl {
public:
    TMemo(std::string name, TComponent* owner, TWinControl* parent);
    const char* ClassName() const override { return "TMemo"; }
    std::vector<std::string> Lines;
    bool ReadOnly = false;
    bool BorderNone = false;
    std::string DisplayText() const override;   // lines joined with "\n"
};

// A picture: width x height pixels as 0xAARRGGBB, drawn by the front end.
class TImage : public TControl {
public:
    using TControl::TControl;
    const char* ClassName() const override { return "TImage"; }
    bool Transparent = false;
    int PictureWidth = 0, PictureHeight = 0;
    std::vector<std::uint32_t> Pixels;
};

class TPageControl;

class TTabSheet : public TWinControl {
public:
    TTabSheet(std::string name, TComponent* owner, TPageControl* pageControl);
    ~TTabSheet() override;
    const char* ClassName() const override { return "TTabSheet"; }
    TPageControl* PageControl() const { return pageControl_; }
    int PageIndex() const;
private:
    TPageControl* pageControl_;
};

class TPageControl : public TWinControl {
public:
    TPageControl(std::string name, TComponent* owner, TWinControl* parent);
    const char* ClassName() const override { return "TPageControl"; }

    Notify OnChange;   // only for the operator's choice of a tab
    const std::vector<TTabSheet*>& Pages() const { return pages_; }
    TTabSheet* ActivePage() const { return active_; }
    void SetActivePage(TTabSheet* page);  // the program's choice: no OnChange
    // The operator clicks a tab: the page control takes the focus (exit
    // events run), then the page changes and OnChange fires. A disabled
    // page control or tab refuses.
    void SelectTab(TTabSheet* page);
    std::string DisplayText() const override;  // caption of the active page

private:
    friend class TTabSheet;
    std::vector<TTabSheet*> pages_;
    TTabSheet* active_ = nullptr;
};

}  // namespace plat
