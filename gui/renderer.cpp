/*
 * Shows a platform form as Qt widgets and turns the operator's input into calls on its controls.
 * The constructor walks the control tree, creates a widget for each control and records it in
 * items_, order_ and owners_. The refresh functions copy the controls' state to the widgets and
 * the layout functions place them by alignment. An event filter on the widgets takes keys, mouse
 * and focus events and passes them to the controls, mostly through Act. The platform's state is
 * the one that counts, so refreshing_ and syncing_ keep changes copied from it from coming back as
 * input.
 */
#include "gui/renderer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <algorithm>

#include "gui/gridmodel.h"
#include "gui/keys.h"
#include "gui/shortcuts.h"
#include "gui/style.h"
#include "shell/btnpesquisa.h"
#include "shell/padrao.h"

namespace gui {

namespace {

using Align = plat::TControl::TAlign;

// Qt counts UTF-16 units, the platform counts characters.
int Utf16Index(const QString& text, int chars) {
    // Walks one character at a time, two units for a surrogate pair, and stops at the end of the
    // text. In a text of a letter, a surrogate pair and a letter, 2 characters end at index 3, and
    // 9 characters give 4, the text's size.
    int index = 0;
    for (int seen = 0; seen < chars && index < text.size(); ++seen)
        index += text.at(index).isHighSurrogate() && index + 1 < text.size() ? 2 : 1;
    return index;
}

// The widget itself is tested first, so a subwindow is its own answer. Null gives null, which
// SyncFocus needs when no widget has the focus.
QMdiSubWindow* SubWindowOf(QWidget* widget) {
    for (; widget; widget = widget->parentWidget())
        if (auto* window = qobject_cast<QMdiSubWindow*>(widget)) return window;
    return nullptr;
}

// The way back from Utf16Index: in UCS-4 a surrogate pair is one element, so the size is the
// number of characters.
int CharCount(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

QIcon SearchIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.6));
    painter.drawEllipse(QRectF(2.5, 2.5, 8, 8));
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 2.4, Qt::SolidLine, Qt::RoundCap));
    // The ring has its centre at 6.5 and a radius of 4, so its lower right edge lies near 9.3,
    // just where the handle starts.
    painter.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
    return QIcon(pixmap);
}

// Gives a null pixmap when a side is not positive or Pixels holds fewer than width times height
// values, so the loops below never read past its end. Extra values are ignored.
QPixmap PixmapOf(const plat::TImage& image) {
    if (image.PictureWidth <= 0 || image.PictureHeight <= 0 ||
        image.Pixels.size() < static_cast<size_t>(image.PictureWidth) * static_cast<size_t>(image.PictureHeight))
        return {};
    QImage picture(image.PictureWidth, image.PictureHeight, QImage::Format_ARGB32);
    for (int y = 0; y < image.PictureHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < image.PictureWidth; ++x) {
            // Pixels run row by row from the top: in a picture 10 wide, the pixel at x 3, y 2 is
            // element 2 * 10 + 3 = 23.
            const std::uint32_t argb = image.Pixels[static_cast<size_t>(y) * image.PictureWidth + x];
            // Unless the image is transparent, its alpha is forced to full: 0x00123456 becomes
            // 0xFF123456 and is drawn instead of vanishing.
            line[x] = image.Transparent ? argb : (argb | 0xFF000000u);
        }
    }
    return QPixmap::fromImage(picture);
}

// Space taken by a container's edges before aligned children are placed.
QMargins AlignInset(const plat::TWinControl& control, const QWidget& widget) {
    // The edge is the border width plus one pixel for each bevel in use: a border of 2 with both
    // bevels takes 4 pixels on every side.
    if (const auto* panel = dynamic_cast<const plat::TPanel*>(&control)) {
        const int edge = panel->BorderWidth + (panel->BevelOuter != plat::TPanel::TBevel::bvNone ? 1 : 0) +
                         (panel->BevelInner != plat::TPanel::TBevel::bvNone ? 1 : 0);
        return {edge, edge, edge, edge};
    }
    // The top margin leaves room for the title line: a font 16 pixels high gives 18 there and 2 on
    // the other sides.
    if (dynamic_cast<const plat::TGroupBox*>(&control))
        return {2, widget.fontMetrics().height() + 2, 2, 2};
    return {};
}

void SetFrame(QFrame& frame, const plat::TPanel& panel) {
    using Bevel = plat::TPanel::TBevel;
    // A panel has two bevels but a QFrame draws one frame, so the inner bevel decides when there
    // is one and the outer bevel otherwise.
    const Bevel bevel = panel.BevelInner != Bevel::bvNone ? panel.BevelInner : panel.BevelOuter;
    if (bevel == Bevel::bvNone)
        frame.setFrameStyle(QFrame::NoFrame);
    else
        frame.setFrameStyle(QFrame::Panel | (bevel == Bevel::bvLowered ? QFrame::Sunken : QFrame::Raised));
}

// The drop-down editor of a grid column with a pick list. The platform
// writes the choice (TDBGrid::Pick); the combo box never takes the focus.
class PickListDelegate : public QStyledItemDelegate {
public:
    // Grid, model and actions are held by reference and have to outlive the delegate. CreateGrid
    // gives the model and the delegate the same view as parent.
    PickListDelegate(plat::TDBGrid& grid, GridModel& model, OperatorActions& actions, QObject* parent)
        : QStyledItemDelegate(parent), grid_(grid), model_(model), actions_(actions) {}

    // Reached when UpdatePickEditor opens a persistent editor on a cell. A view column that maps
    // to no grid column gets an empty list.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* combo = new QComboBox(parent);
        combo->setFocusPolicy(Qt::NoFocus);
        const int column = model_.ColumnIndexAt(index.column());
        if (column >= 0)
            for (const std::string& text : grid_.Columns()[column].PickList) combo->addItem(ToQString(text));
        // The list is never narrower than its texts, however narrow the column.
        combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 8);
        // QComboBox sends activated for a choice by the operator, not for the setCurrentIndex in
        // setEditorData, so showing a value never writes it back.
        QObject::connect(combo, &QComboBox::activated, combo, [this, combo](int choice) {
            // The choice can lead to a refresh that closes this editor. The action therefore takes
            // its own copy of the text and a reference to the grid, and nothing of the combo box
            // or the delegate.
            const std::string text = ToUtf8(combo->itemText(choice));
            plat::TDBGrid& grid = grid_;
            actions_.Run([&grid, text] { grid.Pick(text); });
        });
        return combo;
    }

    // A cell value missing from the pick list makes findText return -1, which leaves no entry
    // current; the placeholder then shows the value all the same.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* combo = static_cast<QComboBox*>(editor);
        const QSignalBlocker block(combo);
        const QString text = index.data().toString();
        combo->setPlaceholderText(text);
        combo->setCurrentIndex(combo->findText(text));
    }

    // Does nothing, so that a commit by the view writes nothing to the model: the value travels
    // through Pick alone.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        editor->setGeometry(option.rect);
    }

private:
    plat::TDBGrid& grid_;
    GridModel& model_;
    OperatorActions& actions_;
};

}  // namespace

// ---- construction

FormRenderer::FormRenderer(plat::TForm& form, QWidget& client, OperatorActions& actions)
    : form_(form), client_(client), actions_(actions) {
    // The form comes first, with the caller's widget as its own, so it heads order_ and Build has
    // a root to hang children on. RefreshAll comes last because it needs the items of the whole
    // tree.
    Adopt(form_, &client_, Kind::Form);
    Build(form_, client_);
    RefreshAll();
}

FormRenderer::~FormRenderer() {
    // The client belongs to the caller, so it only loses the filter. created_ holds just the
    // widgets directly below it; their descendants go with them as Qt children. A QPointer whose
    // widget is already gone is null, and deleting null does nothing.
    client_.removeEventFilter(this);
    for (const QPointer<QWidget>& widget : created_) delete widget.data();
}

// Build adopts a parent before its children, so order_ always has containers ahead of their
// contents. LayOutAll depends on that order.
void FormRenderer::Adopt(plat::TControl& control, QWidget* widget, Kind kind) {
    Item item;
    item.control = &control;
    item.widget = widget;
    item.kind = kind;
    items_[&control] = item;
    order_.push_back(&control);
    // The form's widget is the caller's, and its object name is left as it is.
    if (kind != Kind::Form) widget->setObjectName(ToQString(control.Name()));
    Watch(widget, control);
}

// One control can own several watched objects. Qt delivers the mouse events of a scroll area to
// its viewport, so a grid or memo watched only at its outer widget would miss clicks.
void FormRenderer::Watch(QObject* part, plat::TControl& control) {
    owners_[part] = &control;
    part->installEventFilter(this);
}

void FormRenderer::Build(plat::TWinControl& parent, QWidget& parentWidget) {
    for (plat::TControl* child : parent.Controls()) {
        Kind kind = Kind::Container;
        QWidget* widget = Create(*child, parentWidget, kind);
        if (&parentWidget == &client_) created_.emplace_back(widget);
        // Create gives these kinds to windowed controls only, which the cast relies on. Controls
        // placed inside any other kind get no widget, and the lookups then return null for them.
        if (kind == Kind::Container || kind == Kind::TabSheet || kind == Kind::PageControl)
            Build(static_cast<plat::TWinControl&>(*child), *widget);
    }
}

// The type tests run from the specific to the general: the TWinControl test placed any earlier
// would turn edits and buttons into plain frames. Whatever passes all tests becomes a label.
// Controls with a second part to watch call Adopt themselves and return early; the others share
// the Adopt at the end.
QWidget* FormRenderer::Create(plat::TControl& control, QWidget& parentWidget, Kind& kind) {
    QWidget* widget = nullptr;
    if (auto* grid = dynamic_cast<plat::TDBGrid*>(&control)) {
        kind = Kind::Grid;
        GridModel* model = nullptr;
        QTableView* view = CreateGrid(*grid, parentWidget, model);
        Adopt(control, view, kind);
        // Set after Adopt, which stores a fresh Item and would wipe a model entered before it.
        // RefreshGrid uses the model without a null test.
        items_[&control].model = model;
        Watch(view->viewport(), control);
        return view;
    }
    if (dynamic_cast<plat::TDBCheckBox*>(&control)) {
        kind = Kind::CheckBox;
        auto* box = new QCheckBox(&parentWidget);
        box->setFocusPolicy(Qt::StrongFocus);
        widget = box;
    } else if (auto* edit = dynamic_cast<plat::TEdit*>(&control)) {
        kind = Kind::Edit;
        auto* line = new QLineEdit(&parentWidget);
        // The context menu, dragging and dropping could change the text inside Qt alone, while the
        // platform receives its text as forwarded key presses.
        line->setContextMenuPolicy(Qt::NoContextMenu);
        line->setDragEnabled(false);
        line->setAcceptDrops(false);
        line->setFocusPolicy(Qt::StrongFocus);
        // A caret can move without a selection and a selection can change by itself, so both
        // signals lead to OnCaretMoved.
        connect(line, &QLineEdit::cursorPositionChanged, this, [this, edit, line] { OnCaretMoved(*edit, *line); });
        connect(line, &QLineEdit::selectionChanged, this, [this, edit, line] { OnCaretMoved(*edit, *line); });
        widget = line;
    } else if (auto* button = dynamic_cast<plat::TButton*>(&control)) {
        kind = Kind::Button;
        auto* push = new QPushButton(&parentWidget);
        // Keeps a surrounding QDialog from pressing the button by itself on Enter; that key goes
        // to the platform through OnKey.
        push->setAutoDefault(false);
        push->setDefault(false);
        push->setFocusPolicy(Qt::StrongFocus);
        connect(push, &QPushButton::clicked, this, [this, button] {
            // A click whose focus move was refused clicks nothing.
            if (form_.ActiveControl() != button) return;
            Act([button] { button->Click(); });
        });
        widget = push;
    } else if (auto* speed = dynamic_cast<plat::TSpeedButton*>(&control)) {
        kind = Kind::SpeedButton;
        auto* tool = new QToolButton(&parentWidget);
        tool->setFocusPolicy(Qt::NoFocus);
        // Without a caption the button would offer a screen reader nothing to read, so the icon
        // comes with an accessible name.
        if (dynamic_cast<TBtnPesquisa*>(speed) && speed->Caption.empty()) {
            tool->setIcon(SearchIcon());
            tool->setAccessibleName(QStringLiteral("Pesquisar"));
        }
        connect(tool, &QToolButton::clicked, this, [this, speed] { Act([speed] { speed->Click(); }); });
        widget = tool;
    } else if (dynamic_cast<plat::TPageControl*>(&control)) {
        kind = Kind::PageControl;
        auto* tabs = new QTabWidget(&parentWidget);
        tabs->tabBar()->setFocusPolicy(Qt::NoFocus);
        tabs->setFocusPolicy(Qt::StrongFocus);
        Adopt(control, tabs, kind);
        // OnMouse acts only on presses in the tab bar, so the bar needs the filter as well as the
        // tab widget.
        Watch(tabs->tabBar(), control);
        return tabs;
    } else if (dynamic_cast<plat::TTabSheet*>(&control)) {
        kind = Kind::TabSheet;
        // Created without a parent, because addTab gives the page one. A sheet outside a tab
        // widget is put into its parent widget directly.
        auto* page = new QWidget;
        if (auto* tabs = qobject_cast<QTabWidget*>(&parentWidget))
            tabs->addTab(page, ToQString(control.Caption));
        else
            page->setParent(&parentWidget);
        widget = page;
    } else if (auto* group = dynamic_cast<plat::TGroupBox*>(&control)) {
        kind = Kind::Container;
        widget = new QGroupBox(ToQString(group->Caption), &parentWidget);
    } else if (auto* memo = dynamic_cast<plat::TMemo*>(&control)) {
        kind = Kind::Memo;
        auto* text = new QPlainTextEdit(&parentWidget);
        text->setReadOnly(true);
        text->setContextMenuPolicy(Qt::NoContextMenu);
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setFocusPolicy(memo->TabStop ? Qt::StrongFocus : Qt::ClickFocus);
        text->document()->setDocumentMargin(1);
        if (memo->BorderNone) text->setFrameStyle(QFrame::NoFrame);
        Adopt(control, text, kind);
        Watch(text->viewport(), control);
        return text;
    } else if (dynamic_cast<plat::TImage*>(&control)) {
        kind = Kind::Image;
        auto* label = new QLabel(&parentWidget);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget = label;
    } else if (dynamic_cast<plat::TWinControl*>(&control)) {
        // Any other windowed control still gets a frame, so its children have a widget to live in;
        // bevels are drawn for panels alone.
        kind = Kind::Container;
        auto* frame = new QFrame(&parentWidget);
        if (auto* panel = dynamic_cast<plat::TPanel*>(&control)) SetFrame(*frame, *panel);
        widget = frame;
    } else {
        kind = Kind::Label;
        auto* label = new QLabel(&parentWidget);
        // Without this, QLabel guesses the format, and a caption that looks like HTML would be
        // shown as rich text.
        label->setTextFormat(Qt::PlainText);
        widget = label;
    }
    Adopt(control, widget, kind);
    return widget;
}

// Builds a view that mostly displays: Qt's own editing, Tab navigation, header clicks and context
// menu are off, so that cell changes go through the platform. The model and the delegate are
// children of the view and are deleted with it; the model is also handed back for the control's
// Item.
QTableView* FormRenderer::CreateGrid(plat::TDBGrid& grid, QWidget& parentWidget, GridModel*& model) {
    auto* view = new QTableView(&parentWidget);
    model = new GridModel(grid, view);
    view->setModel(model);
    view->setItemDelegate(new PickListDelegate(grid, *model, actions_, view));
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setTabKeyNavigation(false);
    view->setWordWrap(false);
    view->setCornerButtonEnabled(false);
    view->setFocusPolicy(Qt::StrongFocus);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->horizontalHeader()->setSectionsClickable(false);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setMinimumSectionSize(8);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 5);
    view->verticalHeader()->setFixedWidth(14);
    // The operator widening a column is forwarded as the column's width.
    connect(view->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this, &grid, model](int section, int, int size) {
                // RefreshGrid sets widths too. Without this test the width computed there would be
                // stored in the column, and a column with Width 0 would be stuck at it instead of
                // following its title.
                if (refreshing_) return;
                const int column = model->ColumnIndexAt(section);
                if (column >= 0) grid.Columns()[column].Width = size;
            });
    return view;
}

// ---- lookups

QWidget* FormRenderer::WidgetOf(const plat::TControl& control) const {
    const auto it = items_.find(&control);
    return it == items_.end() ? nullptr : it->second.widget;
}

// Answers for secondary parts too, such as a viewport or a tab bar, since Watch enters them in
// owners_.
plat::TControl* FormRenderer::ControlOf(const QObject* object) const {
    const auto it = owners_.find(object);
    return it == owners_.end() ? nullptr : it->second;
}

// ---- layout

void FormRenderer::LayOutChildren(const plat::TWinControl& parent) {
    if (dynamic_cast<const plat::TPageControl*>(&parent)) return;   // the tab widget places its pages
    QWidget* host = WidgetOf(parent);
    if (!host) return;

    QRect area = host->rect().marginsRemoved(AlignInset(parent, *host));

    // One list for each alignment, indexed by the enum's value, so the six slots must cover all
    // values of TAlign.
    std::vector<plat::TControl*> aligned[6];
    for (plat::TControl* child : parent.Controls()) {
        // Hidden children take no space, so their aligned neighbours close up.
        if (!child->Visible() || !WidgetOf(*child)) continue;
        aligned[static_cast<int>(child->Align)].push_back(child);
    }
    // Bottom and right use negated keys to go from the outer edge inwards: a child ending at 300
    // has key -300 and comes before one ending at 280. The stable sort keeps the Controls() order
    // between equals.
    auto sortBy = [](std::vector<plat::TControl*>& list, auto key) {
        std::stable_sort(list.begin(), list.end(), [key](auto* a, auto* b) { return key(a) < key(b); });
    };
    sortBy(aligned[static_cast<int>(Align::alTop)], [](auto* c) { return c->Top; });
    sortBy(aligned[static_cast<int>(Align::alBottom)], [](auto* c) { return -(c->Top + c->Height); });
    sortBy(aligned[static_cast<int>(Align::alLeft)], [](auto* c) { return c->Left; });
    sortBy(aligned[static_cast<int>(Align::alRight)], [](auto* c) { return -(c->Left + c->Width); });

    // Each strip is cut off the remaining area, so the order of these loops decides who gets the
    // corners. In an area of 400 by 300, a top strip of 30 and a bottom strip of 20 span all 400
    // pixels, and the left and right strips get the 250 between them.
    for (plat::TControl* c : aligned[static_cast<int>(Align::alTop)]) {
        WidgetOf(*c)->setGeometry(area.left(), area.top(), area.width(), c->Height);
        area.setTop(area.top() + c->Height);
    }
    for (plat::TControl* c : aligned[static_cast<int>(Align::alBottom)]) {
        // QRect::bottom() is the last row inside the area, hence the + 1. With rows 0 to 299 and a
        // strip of 20, the strip starts at 280 and the rest ends at 279. The right strips below
        // count columns the same way.
        WidgetOf(*c)->setGeometry(area.left(), area.bottom() + 1 - c->Height, area.width(), c->Height);
        area.setBottom(area.bottom() - c->Height);
    }
    for (plat::TControl* c : aligned[static_cast<int>(Align::alLeft)]) {
        WidgetOf(*c)->setGeometry(area.left(), area.top(), c->Width, area.height());
        area.setLeft(area.left() + c->Width);
    }
    for (plat::TControl* c : aligned[static_cast<int>(Align::alRight)]) {
        WidgetOf(*c)->setGeometry(area.right() + 1 - c->Width, area.top(), c->Width, area.height());
        area.setRight(area.right() - c->Width);
    }
    // Every client-aligned child gets the whole remaining area, so two visible ones lie on top of
    // each other.
    for (plat::TControl* c : aligned[static_cast<int>(Align::alClient)]) WidgetOf(*c)->setGeometry(area);

    for (plat::TControl* c : aligned[static_cast<int>(Align::alNone)]) {
        QWidget* widget = WidgetOf(*c);
        const Kind kind = items_.at(c).kind;
        if (kind == Kind::TabSheet) continue;
        const QSize hint = widget->sizeHint();
        // A size of zero or less means none was given, and Qt's hint is used. A label of width 40
        // whose text needs 55 gets 55, while an edit of width 40 keeps 40.
        int width = c->Width > 0 ? c->Width : hint.width();
        int height = c->Height > 0 ? c->Height : hint.height();
        // Captions keep their whole text in this font.
        if (kind == Kind::Label || kind == Kind::CheckBox) {
            width = std::max(width, hint.width());
            height = std::max(height, hint.height());
        }
        widget->setGeometry(c->Left, c->Top, width, height);
    }
}

// Going from the outside in, each container has its new size before its own children are placed in
// it. The Resize handling in eventFilter is not enough for this: Qt holds back the resize events
// of hidden widgets until they are shown.
void FormRenderer::LayOutAll() {
    for (const plat::TControl* control : order_)
        if (const auto* container = dynamic_cast<const plat::TWinControl*>(control)) {
            const Kind kind = items_.at(control).kind;
            if (kind == Kind::Form || kind == Kind::Container || kind == Kind::TabSheet) LayOutChildren(*container);
        }
}

// ---- refresh

void FormRenderer::RefreshAll() {
    // Widgets are refreshed before the layout, because the fonts and captions set here change the
    // size hints it reads.
    for (const plat::TControl* control : order_) RefreshItem(items_.at(control));
    LayOutAll();
}

// A control without a widget is ignored. Nothing is placed here, so changed bounds show only after
// a layout pass.
void FormRenderer::Refresh(const plat::TControl& control) {
    const auto it = items_.find(&control);
    if (it == items_.end()) return;
    RefreshItem(it->second);
    // A tab's caption and state are drawn by its page control.
    if (const auto* sheet = dynamic_cast<const plat::TTabSheet*>(&control); sheet && sheet->PageControl())
        Refresh(*sheet->PageControl());
}

void FormRenderer::RefreshItem(Item& item) {
    const plat::TControl& c = *item.control;
    QWidget& w = *item.widget;
    // Saved and restored rather than simply cleared, so that a refresh inside another does not
    // lift the outer one's guard too early.
    const bool wasRefreshing = refreshing_;
    refreshing_ = true;

    // isHidden looks at the widget's own flag, so a control on a page that is not showing does not
    // seem to differ from the platform. The form's widget is the caller's, and pages are shown or
    // hidden by their tab widget.
    if (item.kind != Kind::Form && item.kind != Kind::TabSheet && w.isHidden() == c.Visible()) w.setVisible(c.Visible());
    switch (item.kind) {
    case Kind::Label:
    case Kind::Memo:
    // Texts and pictures follow their own Enabled alone. Containers appear in neither group: Qt
    // disables all children along with a disabled parent, which would override the state set for
    // each of them.
    case Kind::Image: w.setEnabled(c.Enabled()); break;
    case Kind::Edit:
    case Kind::CheckBox:
    case Kind::Button:
    case Kind::SpeedButton:
    case Kind::Grid: w.setEnabled(c.EffectivelyEnabled()); break;
    default: break;
    }
    QString tip = ToQString(c.Hint);
    if (item.kind == Kind::SpeedButton)
        if (const QKeySequence key = KeyOf(c); !key.isEmpty()) {
            if (tip.isEmpty()) tip = ToQString(c.Caption);
            if (tip.isEmpty() && dynamic_cast<const TBtnPesquisa*>(&c)) tip = QStringLiteral("Pesquisar");
            tip = WithKey(tip, key);
        }
    if (w.toolTip() != tip) w.setToolTip(tip);
    if (item.kind != Kind::TabSheet) {
        const QFont font = FontOf(c.Font);
        if (w.font() != font) w.setFont(font);
    }

    switch (item.kind) {
    case Kind::Form:
    case Kind::Container:
    case Kind::TabSheet:
        ApplyWindowColor(w, c.Color);
        if (auto* group = qobject_cast<QGroupBox*>(&w)) group->setTitle(ToQString(c.Caption));
        break;
    case Kind::Label: {
        auto& label = static_cast<QLabel&>(w);
        const QString text = ToQString(c.DisplayText());
        if (label.text() != text) label.setText(text);
        ApplyWindowColor(w, c.Color);
        break;
    }
    case Kind::Edit: RefreshEdit(item); break;
    case Kind::CheckBox: {
        auto& box = static_cast<QCheckBox&>(w);
        const auto& check = static_cast<const plat::TDBCheckBox&>(c);
        box.setText(ToQString(check.Caption));
        box.setChecked(check.Checked());
        ApplyWindowColor(w, c.Color);
        break;
    }
    case Kind::Button: static_cast<QPushButton&>(w).setText(ToQString(c.Caption)); break;
    case Kind::SpeedButton: {
        auto& tool = static_cast<QToolButton&>(w);
        tool.setText(ToQString(c.Caption));
        tool.setToolButtonStyle(c.Caption.empty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
        break;
    }
    case Kind::PageControl: RefreshPageControl(item); break;
    case Kind::Grid: RefreshGrid(item); break;
    case Kind::Memo: {
        auto& memo = static_cast<QPlainTextEdit&>(w);
        const QString text = ToQString(c.DisplayText());
        // setPlainText puts the cursor back at the start, so an unchanged text is left alone.
        if (memo.toPlainText() != text) memo.setPlainText(text);
        ApplyBaseColor(w, c.Color);
        break;
    }
    case Kind::Image: {
        auto& label = static_cast<QLabel&>(w);
        const QPixmap pixmap = PixmapOf(static_cast<const plat::TImage&>(c));
        if (label.pixmap().cacheKey() != pixmap.cacheKey()) label.setPixmap(pixmap);
        break;
    }
    }
    refreshing_ = wasRefreshing;
}

void FormRenderer::RefreshEdit(Item& item) {
    auto& edit = static_cast<const plat::TEdit&>(*item.control);
    auto& line = static_cast<QLineEdit&>(*item.widget);
    const bool focused = form_.ActiveControl() == &edit;
    std::string text = edit.DisplayText();
    // While focused, a masked edit shows its blanks as the operator fills them in.
    if (const auto* masked = dynamic_cast<const plat::TMaskEdit*>(&edit);
        focused && masked && !masked->EditMask().empty() && edit.PasswordChar == 0)
        text = masked->EditText();
    const QString shown = ToQString(text);
    // setText moves the cursor to the end and drops the selection, so it runs only on a change;
    // the caret is then set anew below in either case.
    if (line.text() != shown) line.setText(shown);
    line.setReadOnly(edit.ReadOnly);
    if (focused) {
        // SelStart and SelLength count characters. With both at 1 and a surrogate pair as the
        // second character, start is 1 and end is 3, so the whole pair is selected.
        const int start = Utf16Index(shown, edit.SelStart());
        const int end = Utf16Index(shown, edit.SelStart() + edit.SelLength());
        if (end > start)
            line.setSelection(start, end - start);
        else
            line.setCursorPosition(start);
    } else {
        // An edit without the focus shows the beginning of a text that is too long for it.
        line.setCursorPosition(0);
    }
    ApplyBaseColor(line, edit.Color);
}

void FormRenderer::RefreshPageControl(Item& item) {
    auto& pages = static_cast<const plat::TPageControl&>(*item.control);
    auto& tabs = static_cast<QTabWidget&>(*item.widget);
    for (const plat::TTabSheet* page : pages.Pages()) {
        const int index = tabs.indexOf(WidgetOf(*page));
        // A page that was not added to this tab widget has no index to work on.
        if (index < 0) continue;
        tabs.setTabText(index, ToQString(page->Caption));
        tabs.setTabEnabled(index, page->Enabled());
        tabs.setTabVisible(index, page->Visible());
    }
    // After the enabled states: Qt moves away from a tab it disables.
    if (const plat::TTabSheet* active = pages.ActivePage())
        if (QWidget* page = WidgetOf(*active); page && tabs.currentWidget() != page) tabs.setCurrentWidget(page);
    // Only the bar is disabled: disabling the tab widget would take the contents of all pages with
    // it.
    tabs.tabBar()->setEnabled(pages.EffectivelyEnabled());
}

void FormRenderer::RefreshGrid(Item& item) {
    auto& grid = static_cast<plat::TDBGrid&>(*item.control);
    auto& view = static_cast<QTableView&>(*item.widget);
    GridModel& model = *item.model;
    // Comes first, since the column count and the view rows used below are the model's.
    model.Reload();

    const unsigned options = grid.Options;
    view.horizontalHeader()->setVisible(options & plat::dgTitles);
    view.verticalHeader()->setVisible(options & plat::dgIndicator);
    // Qt draws the lines of both directions or none, so either option switches on both.
    view.setShowGrid((options & (plat::dgColLines | plat::dgRowLines)) != 0);
    view.setSelectionBehavior(options & plat::dgRowSelect ? QAbstractItemView::SelectRows
                                                          : QAbstractItemView::SelectItems);
    view.horizontalHeader()->setSectionResizeMode(options & plat::dgColumnResize ? QHeaderView::Interactive
                                                                                 : QHeaderView::Fixed);
    view.setFrameStyle(grid.BorderNone ? QFrame::NoFrame : QFrame::StyledPanel | QFrame::Sunken);
    // A column without a width of its own is never narrower than its title
    // in the font shown, as the class library sizes it.
    QFont titleFont = view.horizontalHeader()->font();
    titleFont.setBold(grid.TitleBold);
    const QFontMetrics titleMetrics(titleFont);
    const int titleMargin = 2 * view.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &view) + 4;
    for (int vc = 0; vc < model.columnCount(); ++vc) {
        const plat::TColumn& column = grid.Columns()[model.ColumnIndexAt(vc)];
        // Example: a column with Width 0 and an effective width of 60, whose title measures 80
        // with a margin of 12, becomes 92 wide. With a Width of its own, or with titles off, the
        // effective width stands.
        int width = column.EffectiveWidth();
        if (column.Width <= 0 && (options & plat::dgTitles))
            width = std::max(width, titleMetrics.horizontalAdvance(ToQString(column.TitleText())) + titleMargin);
        if (view.columnWidth(vc) != width) view.setColumnWidth(vc, width);
    }
    ApplyBaseColor(view, grid.Color);
    // The selection in the inactive window looks as it does in the active one.
    if (options & plat::dgAlwaysShowSelection) {
        QPalette palette = view.palette();
        palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         palette.color(QPalette::Active, QPalette::HighlightedText));
        view.setPalette(palette);
    }

    const int row = model.CurrentViewRow();
    int column = model.ViewColumnOf(grid.SelectedIndex());
    // A selected column that has no place in the view falls back to the first one, so the current
    // row can still be marked.
    if (column < 0 && model.columnCount() > 0) column = 0;
    if (row >= 0 && row < model.rowCount() && column >= 0) {
        const QModelIndex current = model.index(row, column);
        // NoUpdate adds no flag, so without row selection just the one cell is selected.
        const auto flags = QItemSelectionModel::ClearAndSelect |
                           (options & plat::dgRowSelect ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate);
        // An index can be current without being selected, so both are asked before the selection
        // is left alone.
        if (view.selectionModel()->currentIndex() != current || !view.selectionModel()->isSelected(current))
            view.selectionModel()->setCurrentIndex(current, flags);
        view.scrollTo(current);
    } else {
        // Clears the current index along with the selection, so no row seems chosen when the
        // platform has none to show.
        view.selectionModel()->clear();
    }
    UpdatePickEditor(item);
}

// Keeps at most one pick list open in a grid, on the selected cell. wanted stays invalid when the
// grid is not editable, not active, not enabled or the column has no list, and an editor open
// until then is closed.
void FormRenderer::UpdatePickEditor(Item& item) {
    auto& grid = static_cast<plat::TDBGrid&>(*item.control);
    auto& view = static_cast<QTableView&>(*item.widget);
    GridModel& model = *item.model;

    QModelIndex wanted;
    const bool editable = (grid.Options & plat::dgEditing) && !(grid.Options & plat::dgRowSelect);
    if (editable && form_.ActiveControl() == &grid && grid.EffectivelyEnabled()) {
        const int row = model.CurrentViewRow();
        const int column = model.ViewColumnOf(grid.SelectedIndex());
        // The view column is tested before SelectedIndex is used on Columns(), since the selected
        // column need not be one that is shown.
        if (row >= 0 && column >= 0 && !grid.Columns()[grid.SelectedIndex()].PickList.empty())
            wanted = model.index(row, column);
    }
    // pickIndex follows its cell when rows move and turns invalid when the model drops it. In that
    // case there is nothing to close, and the next test can open a new editor.
    if (item.pickIndex.isValid() && item.pickIndex != wanted) {
        view.closePersistentEditor(item.pickIndex);
        item.pickIndex = QPersistentModelIndex();
    }
    if (wanted.isValid() && !item.pickIndex.isValid()) {
        view.openPersistentEditor(wanted);
        item.pickIndex = QPersistentModelIndex(wanted);
    }
}

// ---- focus

void FormRenderer::SyncFocus(Qt::FocusReason reason) {
    // Moves Qt's focus to the control the platform holds active, never the other way round. It
    // gives up when another window has the focus, because the operator's next keys belong there.
    plat::TWinControl* active = form_.ActiveControl();
    QWidget* target = active ? WidgetOf(*active) : nullptr;
    // With no control focused, the window itself holds the keys (the form's own key events).
    if (!target || !target->isVisible() || !target->isEnabled()) target = &client_;
    QWidget* focused = QApplication::focusWidget();
    // Another window holds the keys (a message box, a list, another child window).
    if (focused && focused->window() != client_.window()) return;
    if (QMdiSubWindow* other = SubWindowOf(focused); other && other != SubWindowOf(&client_)) return;
    // A widget with a focus proxy does not hold the focus itself, so the proxy having it counts as
    // arrived.
    if (focused == target || (focused && target->focusProxy() == focused)) return;
    // setFocus can deliver its events before it returns, and a QLineEdit reached by Tab also
    // selects its text. The flag makes OnFocusIn and OnCaretMoved ignore both.
    syncing_ = true;
    target->setFocus(reason);
    syncing_ = false;
}

bool FormRenderer::OnFocusIn(Item& item, QEvent& event) {
    // Each path returns false: the widget still has to process its own focus event, whatever
    // happens to the platform's focus.
    if (syncing_ || item.kind == Kind::Form) return false;
    auto* control = dynamic_cast<plat::TWinControl*>(item.control);
    if (!control || form_.ActiveControl() == control) return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent&>(event).reason();
    // A click moves the platform's focus from the mouse press itself (also
    // in a window that Qt has not activated); Tab is forwarded as a key.
    if (reason == Qt::MouseFocusReason) return false;
    if (reason != Qt::ShortcutFocusReason || !control->CanFocus()) {
        // Qt chose the widget itself (a window came back): the platform's focus stands.
        SyncFocus();
        return false;
    }
    // What remains is a shortcut, such as a label's mnemonic: a move the operator asked for, to a
    // control that can take it.
    Act([this, control] { form_.FocusControl(control); });
    return false;
}

// ---- keys and mouse

bool FormRenderer::OnKey(Item& item, QKeyEvent& event) {
    // True means the key is used up here. Keys go to the platform and stay away from the Qt
    // widget, with one exception: caret keys in an edit are handled by both.
    auto* control = dynamic_cast<plat::TWinControl*>(item.control);
    if (!control) return true;
    const PlatformKey key = TranslateKey(event);
    // Without an enabled search button for this control, the key goes on below like any other.
    if (IsSearchKey(event))
        if (TBtnPesquisa* search = SearchButtonOf(*control); search && search->EffectivelyEnabled()) {
            Act([search] { search->Click(); }, Qt::ShortcutFocusReason);
            return true;
        }
    if (item.kind == Kind::Edit && IsCaretKey(event)) {
        // Qt moves the caret; the selection is forwarded as it changes.
        if (key.virtualKey) Act([control, key] { control->KeyDown(key.virtualKey, key.shift); });
        return false;
    }
    // Qt reports Shift+Tab as a key of its own; the platform gets it as vkTab with the shift
    // state. In a grid KeyDown is all there is, while other controls are left through SelectNext,
    // unless KeyDown has closed the form.
    if (event.key() == Qt::Key_Backtab) {
        const bool grid = item.kind == Kind::Grid;
        Act(
            [this, control, key, grid] {
                control->KeyDown(vkTab, key.shift);
                if (!grid && !form_.Closed()) form_.SelectNext(control, false);
            },
            Qt::BacktabFocusReason);
        return true;
    }
    // KeyDown goes before the characters. A key can bring none or several, and any call may close
    // the form, so Closed is asked before each character is sent.
    Act(
        [this, control, key] {
            if (key.virtualKey) control->KeyDown(key.virtualKey, key.shift);
            for (char32_t ch : key.chars) {
                if (form_.Closed()) break;
                control->KeyPress(ch);
            }
        },
        event.key() == Qt::Key_Tab ? Qt::TabFocusReason : Qt::OtherFocusReason);
    return true;
}

void FormRenderer::FocusOnPress(Item& item, QMouseEvent& event) {
    // Runs ahead of OnMouse on a press, so OnMouse can look at ActiveControl to learn whether the
    // focus really arrived.
    if (event.button() != Qt::LeftButton) return;
    switch (item.kind) {
    case Kind::Edit:
    case Kind::CheckBox:
    case Kind::Button:
    case Kind::Grid:
    case Kind::Memo: break;
    default: return;   // panels, labels, toolbar buttons and tabs take no focus by a click
    }
    auto* control = static_cast<plat::TWinControl*>(item.control);
    if (form_.ActiveControl() == control || !control->CanFocus()) return;
    // A refused exit shows its message; the focus then goes back where it was.
    Act([this, control] { form_.FocusControl(control); }, Qt::MouseFocusReason);
}

// True keeps the event from the Qt widget. Check boxes, the tab bar and grid cells are handled
// entirely here; edits, buttons and the rest get their mouse events from Qt as usual.
bool FormRenderer::OnMouse(Item& item, QObject* watched, QMouseEvent& event) {
    const bool press = event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonDblClick;
    const bool left = event.button() == Qt::LeftButton;
    switch (item.kind) {
    case Kind::CheckBox: {
        auto* check = static_cast<plat::TDBCheckBox*>(item.control);
        // The click happens on release, so pressing, sliding off the box and letting go does
        // nothing. Qt never toggles the box itself: the mark changes when RefreshItem copies
        // Checked().
        const bool inside = item.widget->rect().contains(event.position().toPoint());
        // The click counts only when the focus went to the check box.
        if (event.type() == QEvent::MouseButtonRelease && left && inside && form_.ActiveControl() == check)
            Act([check] { check->Click(); });
        return true;
    }
    case Kind::PageControl: {
        auto& tabs = static_cast<QTabWidget&>(*item.widget);
        if (watched != tabs.tabBar()) return false;
        if (press && left) {
            auto* pages = static_cast<plat::TPageControl*>(item.control);
            // A press beside the tabs gives -1, and isTabEnabled(-1) is false, so it selects
            // nothing.
            const int index = tabs.tabBar()->tabAt(event.position().toPoint());
            plat::TTabSheet* chosen = nullptr;
            for (plat::TTabSheet* page : pages->Pages())
                if (tabs.indexOf(WidgetOf(*page)) == index) chosen = page;
            // A disabled tab takes no clicks, as on any tab control.
            if (chosen && chosen != pages->ActivePage() && tabs.isTabEnabled(index))
                Act([pages, chosen] { pages->SelectTab(chosen); });
        }
        return true;
    }
    case Kind::Grid: {
        auto& view = static_cast<QTableView&>(*item.widget);
        if (watched != view.viewport()) return false;
        auto* grid = static_cast<plat::TDBGrid*>(item.control);
        if (press && left && form_.ActiveControl() == grid) {
            const QModelIndex index = view.indexAt(event.position().toPoint());
            const int column = item.model->ColumnIndexAt(index.column());
            if (index.isValid() && column >= 0) {
                int recNo = item.model->RecNoOfViewRow(index.row());
                const plat::TDataSet* ds = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
                if (recNo == 0 && ds) recNo = ds->RecNo();   // the row being inserted
                // The action gets a record number and its own copy of the field name instead of a
                // model index, which might not survive a reload of the model.
                const std::string field = grid->Columns()[column].FieldName;
                Act([grid, recNo, field] { grid->SelectCell(recNo, field); });
            }
        }
        // Taken even when nothing was selected, so that Qt does not move the selection on its own;
        // RefreshGrid shows the cell the platform has.
        return true;
    }
    default: return false;
    }
}

void FormRenderer::OnCaretMoved(plat::TEdit& edit, QLineEdit& line) {
    // Reports only moves made in the edit that has both Qt's focus and the platform's. Without the
    // two flags, the caret calls in RefreshEdit and SyncFocus would come back as input.
    if (refreshing_ || syncing_ || !line.hasFocus() || form_.ActiveControl() != &edit) return;
    const QString text = line.text();
    const int start = line.hasSelectedText() ? line.selectionStart() : line.cursorPosition();
    const int length = line.hasSelectedText() ? static_cast<int>(line.selectedText().size()) : 0;
    try {
        // Both numbers go from UTF-16 units to characters: a selection starting at unit 3, after a
        // letter and a surrogate pair, is reported as starting at 2.
        edit.SetSel(CharCount(text.left(start)), CharCount(text.mid(start, length)));
    } catch (...) {
        // A caret the platform cannot take stays where the platform has it.
    }
}

// ---- keyboard commands

TBtnPesquisa* FormRenderer::SearchButtonOf(const plat::TControl& control) const {
    // The first match in creation order wins. Adopt received each control as non-const, so the
    // cast takes away only a const added since.
    for (const plat::TControl* c : order_)
        if (auto* search = dynamic_cast<TBtnPesquisa*>(const_cast<plat::TControl*>(c)); search && search->Associate == &control)
            return search;
    return nullptr;
}

QKeySequence FormRenderer::KeyOf(const plat::TControl& button) const {
    // A toolbar button gets its key by position: its index in ToolbarButtons is the index given to
    // RecordCommandAt, so both must keep the same order. Other buttons get an empty sequence, and
    // RefreshItem then adds no key to the hint.
    if (const auto* search = dynamic_cast<const TBtnPesquisa*>(&button); search && search->Associate) return SearchKey();
    if (const auto* screen = dynamic_cast<const TfrmPadraoSimples*>(&form_)) {
        const std::vector<plat::TSpeedButton*> toolbar = screen->ToolbarButtons();
        for (size_t i = 0; i < toolbar.size(); ++i)
            if (toolbar[i] == &button)
                if (const RecordCommand* command = RecordCommandAt(static_cast<int>(i))) return command->key;
    }
    return {};
}

plat::TPageControl* FormRenderer::CurrentPageControl() const {
    // Climbing from the active control finds the innermost page control when they are nested. If
    // the focus is outside them all, the first one showing in creation order is used.
    for (plat::TControl* c = form_.ActiveControl(); c; c = c->Parent())
        if (auto* pages = dynamic_cast<plat::TPageControl*>(c)) return pages;
    for (const plat::TControl* c : order_)
        if (auto* pages = dynamic_cast<plat::TPageControl*>(const_cast<plat::TControl*>(c)); pages && pages->Showing())
            return pages;
    return nullptr;
}

void FormRenderer::SwitchTab(int step, Qt::FocusReason reason) {
    // Steps through the pages, wrapping at the ends, to the first one that is enabled and visible.
    // The search stops before it is back at the active page, so nothing happens when no other page
    // qualifies.
    plat::TPageControl* pages = CurrentPageControl();
    if (!pages || !pages->EffectivelyEnabled()) return;
    const std::vector<plat::TTabSheet*>& all = pages->Pages();
    const int count = static_cast<int>(all.size());
    const auto current = std::find(all.begin(), all.end(), pages->ActivePage());
    // Without an active page the search starts just outside the list, at -1 or count, so that the
    // first step lands on the first or last page; the loop then makes one more step to reach them
    // all. An empty list never enters it, which avoids a modulo by zero.
    const int from = current == all.end() ? (step > 0 ? -1 : count) : static_cast<int>(current - all.begin());
    for (int n = 1; n < count + (current == all.end() ? 1 : 0); ++n) {
        // The remainder of a negative number is negative in C++. From page 0 of 4 with step -1: -1
        // % 4 is -1, plus 4 is 3, the last page.
        plat::TTabSheet* page = all[static_cast<size_t>(((from + n * step) % count + count) % count)];
        if (page->Enabled() && page->Visible()) {
            Act([pages, page] { pages->SelectTab(page); }, reason);
            return;
        }
    }
}

// All watched objects come through here, and true stops Qt from handling the event any further.
// The owner lookup lets a viewport or tab bar stand for its control.
bool FormRenderer::eventFilter(QObject* watched, QEvent* event) {
    const auto owner = owners_.find(watched);
    if (owner == owners_.end()) return false;
    Item& item = items_.at(owner->second);
    switch (event->type()) {
    case QEvent::FocusIn: return OnFocusIn(item, *event);
    case QEvent::KeyPress: return OnKey(item, static_cast<QKeyEvent&>(*event));
    // The press was already dealt with in OnKey, so widgets other than the form's do not see the
    // release.
    case QEvent::KeyRelease: return item.kind != Kind::Form;
    case QEvent::InputMethod: {
        auto* control = dynamic_cast<plat::TWinControl*>(item.control);
        // Only committed text is forwarded, not the text still being composed, and returning true
        // keeps the widget from inserting it a second time.
        const std::u32string chars = CommittedChars(static_cast<QInputMethodEvent&>(*event).commitString());
        if (control && !chars.empty())
            Act([control, chars] {
                for (char32_t ch : chars) control->KeyPress(ch);
            });
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The focus moves first: OnMouse accepts a click on a grid cell only when the grid is
        // already the active control.
        FocusOnPress(item, static_cast<QMouseEvent&>(*event));
        return OnMouse(item, watched, static_cast<QMouseEvent&>(*event));
    case QEvent::MouseButtonRelease: return OnMouse(item, watched, static_cast<QMouseEvent&>(*event));
    case QEvent::Wheel: return qobject_cast<QTabBar*>(watched) != nullptr;   // the wheel never changes the tab
    case QEvent::Resize:
        // Placing the children resizes those that are containers, and their own resize events
        // carry the layout further down. False lets the widget process the event too.
        if (watched == item.widget &&
            (item.kind == Kind::Form || item.kind == Kind::Container || item.kind == Kind::TabSheet))
            LayOutChildren(static_cast<const plat::TWinControl&>(*item.control));
        return false;
    // With NoContextMenu, Qt would pass the request on to the parent widget; taking it here ends
    // it.
    case QEvent::ContextMenu: return item.kind == Kind::Edit || item.kind == Kind::Memo;
    default: return false;
    }
}

}  // namespace gui
