/*
 * Keeps a form's tree of components and controls and walks the focus through it with exit and
 * enter events. Ownership and parenthood are separate links: the owner destroys a component, while
 * the parent chain decides showing, tab order and focus paths. SetFocus, the Tab key and
 * SelectNext all lead to FocusControl, which works on state kept in the form. A handler may start
 * another move in the middle of a walk, so a generation counter tells the outer walk that it has
 * been overtaken.
 */
#include "platform/controls.h"

#include <algorithm>

#include "platform/exceptions.h"
#include "platform/host.h"
#include "platform/stdctrls.h"
#include "platform/text.h"

namespace plat {

// ---------------------------------------------------------------- TComponent

TComponent::TComponent(std::string name, TComponent* owner) : name_(std::move(name)), owner_(owner) {}

// Finds the list already empty when a derived destructor has called DestroyComponents itself.
TComponent::~TComponent() { DestroyComponents(); }

void TComponent::Adopt(std::unique_ptr<TComponent> item) {
    item->owner_ = this;
    owned_.push_back(std::move(item));
}

void TComponent::DestroyComponents() {
    // One at a time from the end: a component being destroyed may still look
    // at its siblings (its parent, the form's focus).
    while (!owned_.empty()) {
        // The item leaves the list before its destructor runs, so a search made meanwhile by name
        // does not meet a half-destroyed component.
        std::unique_ptr<TComponent> item = std::move(owned_.back());
        owned_.pop_back();
        item.reset();
    }
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (const auto& item : owned_)
        if (text::SameText(item->Name(), name)) return item.get();
    // Nested components are searched after all the direct ones, so a direct match wins over a
    // deeper one of the same name.
    for (const auto& item : owned_)
        if (TComponent* found = item->FindComponent(name)) return found;
    return nullptr;
}

// Stores a plain pointer and takes no ownership: the dataset must outlive the searches made
// through this component. Registering it twice has no effect.
void TComponent::RegisterDataSet(TDataSet& dataSet) {
    if (std::find(dataSets_.begin(), dataSets_.end(), &dataSet) == dataSets_.end())
        dataSets_.push_back(&dataSet);
}

TDataSet* TComponent::FindDataSet(const std::string& name) const {
    for (TDataSet* ds : dataSets_)
        if (text::SameText(ds->Name, name)) return ds;
    for (const auto& item : owned_)
        if (TDataSet* found = item->FindDataSet(name)) return found;
    return nullptr;
}

// ------------------------------------------------------------------ TControl

TControl::TControl(std::string name, TComponent* owner, TWinControl* parent)
    : TComponent(std::move(name), owner), parent_(parent) {
    // Children are kept in creation order, which later decides between equal tab orders.
    if (parent_) parent_->children_.push_back(this);
}

TControl::~TControl() {
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

// The search starts at the control itself, so a form is its own parent form; nullptr means that
// the chain ends without one.
TForm* TControl::ParentForm() const {
    for (const TControl* c = this; c; c = c->parent_)
        if (auto* form = dynamic_cast<const TForm*>(c)) return const_cast<TForm*>(form);
    return nullptr;
}

void TControl::SetEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    Changed();
}

void TControl::SetVisible(bool value) {
    if (visible_ == value) return;
    visible_ = value;
    Changed();
}

namespace {

// A tab sheet that is not its page control's active page hides its content.
bool OnHiddenTab(const TControl& control) {
    auto* sheet = dynamic_cast<const TTabSheet*>(&control);
    // A sheet without a page control counts as hidden too.
    return sheet && (!sheet->PageControl() || sheet->PageControl()->ActivePage() != sheet);
}

}  // namespace

bool TControl::Showing() const {
    for (const TControl* c = this; c; c = c->parent_)
        if (!c->visible_ || OnHiddenTab(*c)) return false;
    return true;
}

bool TControl::EffectivelyEnabled() const {
    for (const TControl* c = this; c; c = c->parent_)
        if (!c->enabled_) return false;
    return true;
}

void TControl::Changed() {
    if (HasHost()) Host().ControlChanged(*this);
}

// --------------------------------------------------------------- TWinControl

TWinControl::TWinControl(std::string name, TComponent* owner, TWinControl* parent)
    : TControl(std::move(name), owner, parent) {}

// ForgetControl must come first: it climbs from the focused control through the parent links,
// which the lines below take apart.
TWinControl::~TWinControl() {
    if (TForm* form = ParentForm()) form->ForgetControl(this);
    // Owned components go while this control still exists as their parent;
    // children owned elsewhere forget their parent.
    DestroyComponents();
    // A child owned elsewhere outlives this control; with its parent cleared, its own destructor
    // will not touch the destroyed list.
    for (TControl* child : children_) child->parent_ = nullptr;
    children_.clear();
}

std::vector<TWinControl*> TWinControl::TabOrderedChildren() const {
    std::vector<TWinControl*> result;
    for (TControl* child : children_)
        if (auto* win = dynamic_cast<TWinControl*>(child)) result.push_back(win);
    // The sort is stable, so children that share a TabOrder, such as the default 0, keep their
    // creation order.
    std::stable_sort(result.begin(), result.end(),
                     [](const TWinControl* a, const TWinControl* b) { return a->TabOrder < b->TabOrder; });
    return result;
}

bool TWinControl::CanFocus() const {
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Enabled() || !c->Visible() || OnHiddenTab(*c)) return false;
    return true;
}

namespace {

void CheckCanFocus(const TWinControl& control) {
    if (!control.CanFocus())
        throw EInvalidOperation("Não é possível focar um controle desabilitado ou invisível: " + control.Name());
}

}  // namespace

void TWinControl::SetFocus() {
    CheckCanFocus(*this);
    TForm* form = ParentForm();
    if (!form) throw EInvalidOperation("O controle não está em um formulário: " + Name());
    // Focusing the form itself leaves the focus as it is, whereas FocusControl given the form
    // clears the active control.
    if (form == this) return;
    form->FocusControl(this);
}

bool TWinControl::Focused() const {
    const TForm* form = ParentForm();
    return form && form->windowFocus_ == this;
}

bool TWinControl::ContainsFocus() const {
    const TForm* form = ParentForm();
    if (!form) return false;
    for (const TControl* c = form->windowFocus_; c; c = c->Parent())
        if (c == this) return true;
    return false;
}

void TWinControl::KeyPress(char32_t key) {
    if (OnKeyPress) {
        try {
            OnKeyPress(*this, key);
        } catch (const EAbort&) {
            return;  // the handler refused the key; it has said so already
        }
    }
    if (key == 0) return;
    // Tab is handled after OnKeyPress, so a handler can drop it or turn another key into it.
    if (key == 9 && !WantsTab()) {
        if (TForm* form = ParentForm()) form->SelectNext(this);
        return;
    }
    DefaultKeyPress(key);
}

void TWinControl::KeyDown(unsigned key, unsigned shift) {
    if (OnKeyDown) OnKeyDown(*this, key, shift);
    if (key == 0) return;
    TForm* form = ParentForm();
    // The form's preview runs after the control's own handler and sees the key as that handler
    // left it. The test against this keeps the form's handler from running twice when the form
    // itself receives the key.
    if (form && form != this && form->KeyPreview && form->OnKeyDown) {
        form->OnKeyDown(*form, key, shift);
        if (key == 0) return;
    }
    DefaultKeyDown(key, shift);
}

void TWinControl::DoEnter() {
    if (OnEnter) OnEnter(*this);
}

void TWinControl::DoExit() {
    if (OnExit) OnExit(*this);
}

// --------------------------------------------------------------------- TForm

TForm::TForm(std::string name, TComponent* owner) : TWinControl(std::move(name), owner, nullptr) {}

// The components go while the form's lists still exist, because the destructors of its windowed
// controls call ForgetControl on them.
TForm::~TForm() {
    active_ = windowFocus_ = position_ = nullptr;
    exiting_.clear();
    DestroyComponents();
}

void TForm::ForgetControl(TWinControl* control) {
    const auto inside = [control](const TControl* c) {
        for (; c; c = c->Parent())
            if (c == control) return true;
        return false;
    };
    // active_ is settled first because the next two fall back on it. If the target of a move is
    // destroyed during the exit events, the window focus returns to the control still being left.
    if (inside(active_)) active_ = nullptr;
    if (inside(position_)) position_ = active_;
    if (inside(windowFocus_)) windowFocus_ = active_;
    // Moves in progress must not put the focus back on a destroyed control; a cleared origin makes
    // RevertFocus leave no control active.
    for (Move& move : moves_) {
        if (inside(move.origin)) move.origin = nullptr;
        if (inside(move.windowBefore)) move.windowBefore = nullptr;
    }
    exiting_.erase(std::remove(exiting_.begin(), exiting_.end(), control), exiting_.end());
}

bool TForm::IsExiting(const TWinControl* control) const {
    return std::find(exiting_.begin(), exiting_.end(), control) != exiting_.end();
}

void TForm::FocusControl(TWinControl* target) {
    if (target == this) target = nullptr;
    if (target && target->ParentForm() != this)
        throw EInvalidOperation("O controle não pertence ao formulário " + Name() + ": " + target->Name());
    if (target) CheckCanFocus(*target);
    // The walk starts from position_, not active_. If a panel's enter handler moves the focus
    // before the edit inside it has been entered, the panel gets an exit event and the edit gets
    // none.
    TWinControl* const from = position_;
    // The test on exiting_ matters when an exit handler focuses the control being left: that must
    // count as a move, so that the generation changes and the outer walk stops instead of carrying
    // on to its target.
    if (target == active_ && from == active_ && exiting_.empty()) return;

    // The deepest control that holds both; the form when none does.
    const auto isAncestorOfTarget = [target](const TWinControl* c) {
        for (const TWinControl* t = target; t; t = t->Parent())
            if (t == c) return true;
        return false;
    };
    // For a move between two edits in one panel the common container is the panel, so the panel
    // itself gets neither an exit nor an enter event.
    TWinControl* common = this;
    for (TWinControl* c = from; c && c != this; c = c->Parent()) {
        if (isAncestorOfTarget(c)) {
            common = c;
            break;
        }
    }

    // The move's record lives as long as this call; moves started by its
    // handlers stack theirs on top and take them off before this one ends.
    moves_.push_back({false, active_, windowFocus_});
    // Takes the record off on early returns and exceptions as well. The catch block below still
    // finds this move on top, since the destructor runs after it.
    struct EndMove {
        std::vector<Move>& moves;
        ~EndMove() { moves.pop_back(); }
    } endMove{moves_};

    // The window system has moved its focus before the exit events run: a
    // handler that asks who is focused hears the destination.
    windowFocus_ = target;

    // Exit events, from the control left up to the common container.
    const std::uint64_t exitGeneration = focusGeneration_;
    try {
        for (TWinControl* c = from; c && c != common; c = c->Parent()) {
            if (!IsExiting(c)) {  // an exit already running is not run again
                exiting_.push_back(c);
                try {
                    c->DoExit();
                } catch (...) {
                    exiting_.erase(std::find(exiting_.begin(), exiting_.end(), c));
                    throw;
                }
                exiting_.erase(std::find(exiting_.begin(), exiting_.end(), c));
                if (focusGeneration_ != exitGeneration) return;  // the handler moved the focus
            }
            // Climbs after each exit, so a move started by the next container's handler does not
            // exit the inner control again. nullptr stands for the form itself.
            position_ = c->Parent() == this ? nullptr : c->Parent();
        }
    } catch (...) {
        // Refused: the focus stays where it was, the window system's too. A
        // handler that moved the focus before raising has left it, and the
        // window focus, where its own move put them.
        if (focusGeneration_ == exitGeneration) {
            // Going back to the start also covers a refusal by an outer container: inner controls
            // that have already exited count as entered again and will get their exit event on the
            // next attempt.
            position_ = from;
            windowFocus_ = moves_.back().windowBefore;
        }
        throw;
    }

    // Read from the move's record, not from a local copy, because ForgetControl clears the record
    // if an exit handler destroyed that control.
    TWinControl* const previous = moves_.back().origin;
    active_ = windowFocus_ = target;
    position_ = common == this ? nullptr : common;
    // From here on FocusOrigin and RevertFocus take effect for this move.
    moves_.back().entering = true;
    // Raised before the enter events, so a walk around this one sees the change and stops even if
    // an enter handler raises.
    const std::uint64_t enterGeneration = ++focusGeneration_;
    if (previous) previous->Changed();
    if (target) target->Changed();

    // Enter events, from below the common container down to the target.
    std::vector<TWinControl*> entering;
    for (TWinControl* c = target; c && c != common; c = c->Parent()) entering.push_back(c);
    try {
        // The list was built from the target upwards, so it is run backwards to enter the
        // outermost container first.
        for (auto it = entering.rbegin(); it != entering.rend(); ++it) {
            // Set before the event, so that a move started by this handler leaves from the
            // container being entered.
            position_ = *it;
            (*it)->DoEnter();
            if (focusGeneration_ != enterGeneration) return;
        }
    } catch (...) {
        // Unlike a refused exit, an exception here does not undo the move: the target stays
        // active, and the next move leaves from it. After RevertFocus the generation differs, and
        // the position that it set is kept.
        if (focusGeneration_ == enterGeneration) position_ = active_;
        throw;
    }
    position_ = active_;
}

TWinControl* TForm::FocusOrigin() const {
    return !moves_.empty() && moves_.back().entering ? moves_.back().origin : nullptr;
}

void TForm::RevertFocus() {
    // Looks at the innermost move alone, so a call made from an exit handler does nothing even
    // when that move was started by an enter handler.
    if (moves_.empty() || !moves_.back().entering) return;
    TWinControl* const refused = active_;
    TWinControl* const origin = moves_.back().origin;
    // The origin is taken without a CanFocus test, and may be nullptr, which leaves the form with
    // no active control.
    active_ = windowFocus_ = position_ = origin;
    ++focusGeneration_;   // the walk in progress, and any walk around it, stop here
    if (refused) refused->Changed();
    if (origin) origin->Changed();
}

namespace {

void CollectTabOrder(const TWinControl& parent, std::vector<TWinControl*>& out) {
    for (TWinControl* child : parent.TabOrderedChildren()) {
        // A container comes before its children, and its own TabStop decides whether Tab halts on
        // it.
        out.push_back(child);
        CollectTabOrder(*child, out);
    }
}

}  // namespace

void TForm::SelectNext(TWinControl* from, bool forward) {
    std::vector<TWinControl*> order;
    CollectTabOrder(*this, order);
    const int n = static_cast<int>(order.size());
    if (n == 0) return;
    const auto found = std::find(order.begin(), order.end(), from);
    // An unknown or null start lies just outside the list: -1 makes the first step forward reach
    // index 0, and n makes the first step back reach n - 1.
    const int start = found == order.end() ? (forward ? -1 : n) : static_cast<int>(found - order.begin());
    for (int step = 1; step <= n; ++step) {
        // Adding n brings a negative remainder back into range: with 4 controls, one step back
        // from index 0 gives -1, then 3. After n steps a known start meets itself and is skipped,
        // so with no other candidate the focus stays.
        const int i = ((start + (forward ? step : -step)) % n + n) % n;
        TWinControl* candidate = order[i];
        if (candidate != from && candidate->TabStop && candidate->CanFocus()) {
            FocusControl(candidate);
            return;
        }
    }
}

void TForm::Show() {
    SetVisible(true);
    closed_ = false;
    // Without a host the form activates itself, so OnActivate runs in both setups as long as the
    // host does its part.
    if (HasHost())
        Host().ShowForm(*this);
    else
        Activate();
}

void TForm::Activate() {
    if (OnActivate) OnActivate(*this);
}

bool TForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(*this, canClose);
    return canClose;
}

void TForm::Close() {
    if (!CloseQuery()) return;
    // Hiding is the default when OnClose is not set or leaves the action alone.
    TCloseAction action = TCloseAction::caHide;
    if (OnClose) OnClose(*this, action);
    switch (action) {
        case TCloseAction::caNone:
            // Returning here skips the lines after the switch, so the form stays visible and
            // Closed() does not become true.
            return;
        case TCloseAction::caMinimize:
            WindowState = TWindowState::wsMinimized;
            return;
        case TCloseAction::caFree:
            // Only a request is recorded and nothing is destroyed here, so a handler of this form
            // that called Close can still return into it.
            release_ = true;
            break;
        case TCloseAction::caHide:
            break;
    }
    closed_ = true;
    SetVisible(false);
}

int TForm::ShowModal() {
    // Cleared first, so that a form shown again does not return the result of its previous run.
    ModalResult = mrNone;
    closed_ = false;
    SetVisible(true);
    Host().ShowModal(*this);
    return ModalResult;
}

}  // namespace plat
