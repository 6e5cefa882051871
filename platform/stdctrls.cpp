/*
 * Turns keys into text edits, clicks into handler calls and form results, and tab choices into
 * page changes. In an edit, DefaultKeyPress hands the key to the virtual ApplyKey and fires
 * OnChange once the key is taken. Positions and lengths count characters, so text is decoded to
 * UTF-32 before it is cut. While it has a mask, a masked edit holds its content in slots_ and
 * copies the composed form into the base edit through ShowSlots, so the two must change together.
 * Tab sheets enter and leave their page control's list by themselves.
 */
#include "platform/stdctrls.h"

#include <algorithm>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace plat {

namespace {

std::string Repeat(char32_t ch, size_t count) {
    const std::string one = text::FromChar(ch);
    std::string out;
    out.reserve(one.size() * count);
    for (size_t i = 0; i < count; ++i) out += one;
    return out;
}

}  // namespace

// Containers take part in the focus walk but are not stops of the Tab key.
TPanel::TPanel(std::string name, TComponent* owner, TWinControl* parent)
    : TWinControl(std::move(name), owner, parent) {
    TabStop = false;
}

TGroupBox::TGroupBox(std::string name, TComponent* owner, TWinControl* parent)
    : TWinControl(std::move(name), owner, parent) {
    TabStop = false;
}

TScrollBox::TScrollBox(std::string name, TComponent* owner, TWinControl* parent)
    : TWinControl(std::move(name), owner, parent) {
    TabStop = false;
}

// --------------------------------------------------------------------- TEdit

TEdit::TEdit(std::string name, TComponent* owner, TWinControl* parent)
    : TWinControl(std::move(name), owner, parent) {}

void TEdit::SetText(const std::string& text) { SetTextInternal(text, true); }

std::string TEdit::DisplayText() const {
    // One sign per character, not per byte: "ção" takes five bytes but shows three signs.
    if (PasswordChar != 0) return Repeat(PasswordChar, text::Length(text_));
    return text_;
}

// The start is clamped first because the room left for the length depends on it. In a text of 5
// characters, SetSel(3, 10) selects 2 characters from position 3.
void TEdit::SetSel(int start, int length) {
    const int size = static_cast<int>(text::Length(text_));
    selStart_ = std::clamp(start, 0, size);
    selLength_ = std::clamp(length, 0, size - selStart_);
}

void TEdit::SelectAll() { SetSel(0, static_cast<int>(text::Length(text_))); }

void TEdit::DoEnter() {
    TWinControl::DoEnter();
    // After the handler, which may have reset the text (a new mask): the
    // operator's first key replaces whatever the edit shows.
    if (AutoSelect && Focused()) SelectAll();
}

// ReadOnly is tested here, before the virtual call, so an ApplyKey override need not test it.
void TEdit::DefaultKeyPress(char32_t key) {
    if (ReadOnly) return;
    if (ApplyKey(key)) Change();
}

bool TEdit::ApplyKey(char32_t key) {
    std::u32string chars = text::ToU32(text_);
    // Clamped because erase and replace throw when the start lies beyond the end of the string.
    const size_t start = std::min<size_t>(selStart_, chars.size());
    const size_t length = std::min<size_t>(selLength_, chars.size() - start);
    size_t caret = start;
    if (key == 8 || key == 127) {  // backspace, delete
        if (length > 0) {
            chars.erase(start, length);
        } else if (key == 8 && start > 0) {
            // Backspace takes the character before the caret and moves the caret back; delete
            // takes the one after it and leaves the caret in place.
            chars.erase(start - 1, 1);
            caret = start - 1;
        } else if (key == 127 && start < chars.size()) {
            chars.erase(start, 1);
        } else {
            return false;
        }
    } else if (key < 32) {
        return false;
    } else {
        const int limit = EffectiveMaxLength();
        // The length after typing counts, with the selection already replaced. At a limit of 5, a
        // full text with 2 characters selected gives 5 - 2 + 1 = 4 and takes the key; with no
        // selection it gives 6 and refuses.
        if (limit > 0 && chars.size() - length + 1 > static_cast<size_t>(limit)) return false;
        chars.replace(start, length, 1, key);
        caret = start + 1;
    }
    text_ = text::FromU32(chars);
    selStart_ = static_cast<int>(caret);
    selLength_ = 0;
    return true;
}

void TEdit::SetTextInternal(const std::string& text, bool fireChange) {
    if (text == text_) return;  // the caret and selection stay as they are
    text_ = text;
    selStart_ = static_cast<int>(text::Length(text_));
    selLength_ = 0;
    // Changed runs in both cases; false withholds OnChange alone, for callers that decide about
    // the event themselves.
    if (fireChange)
        Change();
    else
        Changed();
}

void TEdit::Change() {
    Changed();
    if (OnChange) OnChange(*this);
}

// ----------------------------------------------------------------- TMaskEdit

std::string TMaskEdit::Text() const {
    if (mask_.Empty()) return TEdit::Text();
    return mask_.ValueOf(EditText());
}

std::string TMaskEdit::EditText() const {
    if (mask_.Empty()) return TEdit::Text();
    return mask_.Compose(slots_, false);
}

std::string TMaskEdit::DisplayText() const {
    if (mask_.Empty()) return TEdit::DisplayText();
    const std::string shown = mask_.Compose(slots_, true);
    if (PasswordChar != 0) return Repeat(PasswordChar, text::Length(shown));
    return shown;
}

namespace {

// Display index of each input position of a mask.
std::vector<int> InputIndexes(const MaskSpec& mask) {
    // Translates slot numbers into display columns. For the positions digit, digit, literal, digit
    // the result is 0, 1, 3, so slot 2 is shown in column 3.
    std::vector<int> out;
    const auto& positions = mask.Positions();
    for (size_t i = 0; i < positions.size(); ++i)
        if (!positions[i].literal) out.push_back(static_cast<int>(i));
    return out;
}

// Blanks before the last filled slot do not matter: '1', 0, '3', 0 gives 2. The result is -1 when
// the slots are all blank or there are none.
int LastFilled(const std::u32string& slots) {
    for (int i = static_cast<int>(slots.size()) - 1; i >= 0; --i)
        if (slots[i] != 0) return i;
    return -1;
}

}  // namespace

// SetSel must come second, since SetTextInternal moves the caret to the end when the text differs.
// No OnChange fires here: the mask setters compare the value before and after, and DefaultKeyPress
// fires it for keys.
void TMaskEdit::ShowSlots(int caret) {
    SetTextInternal(EditText(), false);
    SetSel(caret, 0);
}

void TMaskEdit::SetEditMask(const std::string& mask) {
    // Read before the mask is replaced, because Text depends on both the mask and the slots.
    const std::string before = Text();
    maskText_ = mask;
    mask_ = MaskSpec(mask);
    if (mask_.Empty()) {
        slots_.clear();
        SetTextInternal(before, false);
    } else {
        // The characters that are not literals of the new mask fill its input
        // positions from the left; what does not fit is dropped.
        slots_.assign(mask_.InputCount(), 0);
        size_t slot = 0;
        for (char32_t ch : text::ToU32(before)) {
            if (slot >= slots_.size()) break;
            if (mask_.IsLiteralChar(ch)) continue;
            // A space uses up its input position but is stored as a blank, so "1 2" fills the
            // slots with '1', 0, '2' and keeps the later characters in their columns.
            slots_[slot++] = ch == U' ' ? 0 : ch;
        }
        const std::vector<int> inputs = InputIndexes(mask_);
        const int last = LastFilled(slots_);
        // The caret goes right after the last filled column, or to the first input column when
        // there is no content. With input columns 0, 1, 3, 4 and slots 0 and 1 filled, it lands on
        // 2.
        ShowSlots(last < 0 ? (inputs.empty() ? 0 : inputs[0]) : inputs[last] + 1);
    }
    if (Text() != before) Change();
}

void TMaskEdit::SetText(const std::string& text) { SetMaskAndText(maskText_, text); }

void TMaskEdit::SetMaskAndText(const std::string& mask, const std::string& text) {
    const std::string before = Text();
    // The mask is parsed again only when its text differs, so setting just the value reuses the
    // parsed one.
    if (mask != maskText_) {
        maskText_ = mask;
        mask_ = MaskSpec(mask);
    }
    if (mask_.Empty()) {
        slots_.clear();
        SetTextInternal(text, false);
    } else {
        std::u32string slots = mask_.FillSlots(text);
        // The same content keeps the caret and the selection where they are.
        if (slots != slots_ || EditText() != TEdit::Text()) {
            slots_ = std::move(slots);
            ShowSlots(static_cast<int>(text::Length(EditText())));
        }
    }
    if (Text() != before) Change();
}

bool TMaskEdit::ApplyKey(char32_t key) {
    if (mask_.Empty()) return TEdit::ApplyKey(key);
    const std::vector<int> inputs = InputIndexes(mask_);
    // The work is done on a copy, so a refused key leaves the content as it was, even where the
    // selection had been cleared in the copy.
    std::u32string slots = slots_;

    // A selection is cleared first, as the key replaces it.
    bool cleared = false;
    // The end is exclusive, and literals inside the selection stay. With input columns 0, 1, 3, 4,
    // a selection of 3 characters from column 1 clears slots 1 and 2.
    const int selEnd = SelStart() + SelLength();
    for (size_t s = 0; s < inputs.size(); ++s) {
        if (inputs[s] >= SelStart() && inputs[s] < selEnd && slots[s] != 0) {
            slots[s] = 0;
            cleared = true;
        }
    }

    int caret = 0;
    if (key == 8 || key == 127) {
        // With nothing cleared by the selection, backspace and delete both remove the last filled
        // slot, wherever the caret stands.
        if (!cleared) {
            const int last = LastFilled(slots);
            if (last < 0) return false;
            slots[last] = 0;
        }
        const int last = LastFilled(slots);
        caret = last < 0 ? (inputs.empty() ? 0 : inputs[0]) : inputs[last] + 1;
    } else if (key < 32) {
        return false;
    } else {
        // Typing continues after the last filled slot, not at the caret. With input columns 0, 1,
        // 3, 4 and two slots filled, the key goes to slot 2, shown in column 3, and the caret
        // moves to 4.
        const size_t next = static_cast<size_t>(LastFilled(slots) + 1);
        if (next >= slots.size()) return false;  // full
        if (!mask_.Accepts(mask_.Positions()[inputs[next]], key)) return false;
        // ConvertCase takes the slot number, while Accepts above takes the mask position found
        // through the display column.
        slots[next] = mask_.ConvertCase(next, key);
        caret = inputs[next] + 1;
    }
    slots_ = std::move(slots);
    ShowSlots(caret);
    return true;
}

// ------------------------------------------------------------------- buttons

TButton::TButton(std::string name, TComponent* owner, TWinControl* parent)
    : TWinControl(std::move(name), owner, parent) {}

void TButton::Click() {
    if (!EffectivelyEnabled()) return;
    if (OnClick) OnClick(*this);
    // Read after the handler, which can therefore set ModalResult, or zero it to keep the form
    // open.
    if (ModalResult == 0) return;
    TForm* form = ParentForm();
    // The handler may have closed the form itself; its result is then left alone.
    if (!form || form->Closed()) return;
    // Set before Close, so that code run during the close already sees the result.
    form->ModalResult = ModalResult;
    form->Close();
    if (!form->Closed()) form->ModalResult = mrNone;  // the close was refused
}

void TButton::DefaultKeyPress(char32_t key) {
    if (key == 13 || key == 32) Click();
}

void TSpeedButton::Click() {
    if (EffectivelyEnabled() && OnClick) OnClick(*this);
}

void TMenuItem::Click() {
    if (Enabled && OnClick) OnClick(*this);
}

// ---------------------------------------------------------------------- TMemo

TMemo::TMemo(std::string name, TComponent* owner, TWinControl* parent)
    : TWinControl(std::move(name), owner, parent) {}

// Line breaks go between lines, with none at the end; an empty memo gives an empty string.
std::string TMemo::DisplayText() const {
    std::string out;
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += Lines[i];
    }
    return out;
}

// ------------------------------------------------------------- page controls

TTabSheet::TTabSheet(std::string name, TComponent* owner, TPageControl* pageControl)
    : TWinControl(std::move(name), owner, pageControl), pageControl_(pageControl) {
    TabStop = false;
    if (pageControl_) {
        // The list holds plain pointers that the destructor takes out again. The first sheet
        // becomes the active page directly, without Changed or OnChange.
        pageControl_->pages_.push_back(this);
        if (!pageControl_->active_) pageControl_->active_ = this;
    }
}

TTabSheet::~TTabSheet() {
    // Without a parent the page control is gone already.
    if (!Parent() || !pageControl_) return;
    auto& pages = pageControl_->pages_;
    pages.erase(std::remove(pages.begin(), pages.end(), this), pages.end());
    // The first remaining page takes over, or none, so active_ does not point at a destroyed
    // sheet.
    if (pageControl_->active_ == this) pageControl_->active_ = pages.empty() ? nullptr : pages.front();
}

int TTabSheet::PageIndex() const {
    if (!pageControl_) return -1;
    const auto& pages = pageControl_->Pages();
    const auto it = std::find(pages.begin(), pages.end(), this);
    return it == pages.end() ? -1 : static_cast<int>(it - pages.begin());
}

TPageControl::TPageControl(std::string name, TComponent* owner, TWinControl* parent)
    : TWinControl(std::move(name), owner, parent) {}

void TPageControl::SetActivePage(TTabSheet* page) {
    // Null is accepted and leaves no active page; DisplayText is then empty.
    if (page && page->PageControl() != this)
        throw EInvalidOperation("A aba " + page->Name() + " não pertence a " + Name());
    if (page == active_) return;
    active_ = page;
    Changed();
}

void TPageControl::SelectTab(TTabSheet* page) {
    if (!page || page->PageControl() != this)
        throw EInvalidOperation("A aba não pertence a " + Name());
    if (!EffectivelyEnabled() || !page->Enabled())
        throw EInvalidOperation("A aba está desabilitada: " + page->Name());
    // The page control takes the focus first; an exit event that refuses
    // leaves the page as it was.
    if (TForm* form = ParentForm()) form->FocusControl(this);
    // Tested after the focus call, so choosing the page already active still moves the focus but
    // fires no OnChange.
    if (page == active_) return;
    active_ = page;
    Changed();
    if (OnChange) OnChange(*this);
}

std::string TPageControl::DisplayText() const { return active_ ? active_->Caption : std::string(); }

}  // namespace plat
