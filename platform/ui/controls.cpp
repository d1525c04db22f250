/*
 * Builds the Qt widgets behind the simple controls (edit, static, button, combo box, list box,
 * date picker, up-down) and the control objects that drive them. Each factory registers under its
 * class name at static initialisation; MakeControl looks the name up, and InitControl records the
 * style bits in the widget's data, where StyleOf reads them back. User actions become WM_COMMAND
 * or WM_NOTIFY sent to the parent's window object through NotifyParent, unless the parent or the
 * control is quiet; QuietScope makes a control quiet while the program itself changes its state.
 * The control objects reach their widget through As or Cast and turn member calls and messages
 * into widget calls.
 */
#include "platform/ui/controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <ctime>
#include <utility>

#include "platform/ui/commctl_qt.h"
#include "platform/ui/control_classes.h"
#include "platform/ui/control_widgets.h"
#include "platform/ui/dc.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/qtutil.h"
#include "platform/ui/treectrl.h"
#include "platform/ui/widget_data.h"
#include "platform/win/text.h"

namespace {

// Role that holds each combo and list item's DWORD_PTR data. An item never given SetItemData reads
// back 0, because an absent role converts to 0.
constexpr int kDataRole = Qt::UserRole + 7;
// Windows' default text limit of an edit.
constexpr int kDefaultEditLimit = 30000;

// True when there is no parent, or when the parent's widget data carries the quiet flag;
// notifications addressed to such a parent are dropped. A parent without widget data is not quiet.
bool Quiet(const QWidget* parent)
{
    const ui::WidgetData* data = ui::FindWidgetData(parent);
    return !parent || (data && data->quiet);
}

// Program changes of a control's state send nothing.
class QuietScope {
public:
    // Saves the control's earlier selfQuiet flag before setting it, so a nested scope on the same
    // control restores the outer state instead of clearing it too early.
    explicit QuietScope(QWidget* w) : w_(w), was_(w && ui::WidgetDataOf(w).selfQuiet)
    {
        if (w_)
            ui::WidgetDataOf(w_).selfQuiet = true;
    }
    ~QuietScope()
    {
        if (w_)
            ui::WidgetDataOf(w_).selfQuiet = was_;
    }
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;

private:
    // Guarded pointer: if the program's change destroys the control, the destructor finds null and
    // touches no data.
    QPointer<QWidget> w_;
    bool was_;
};

// Only a widget that has data with selfQuiet set counts; a widget without data is never
// self-quiet.
bool SelfQuiet(const QWidget* w)
{
    const ui::WidgetData* data = ui::FindWidgetData(w);
    return data && data->selfQuiet;
}

// Stores the template style in the widget's data, where StyleOf and the radio-group walk read it.
// Only WS_TABSTOP controls get Tab focus, though a click still focuses any of them; WS_DISABLED
// ones start disabled. Factories needing another focus policy set it after this call.
void InitControl(QWidget* w, DWORD style)
{
    ui::WidgetDataOf(w).style = style;
    w->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    w->setEnabled(!(style & WS_DISABLED));
}

// ---- edit ----

// A key of the user to an edit: WM_KEYDOWN to its window object, then, for a
// key that types a character, WM_CHAR; the edit's own handling is the
// default of both. A key its object keeps goes no further, nor does one
// that took the focus from the edit (an in-place editor that it closed).
void DeliverEditKey(QWidget* edit, QKeyEvent* e, const std::function<void()>& own)
{
    const WORD key = ui::commctl::VirtualKey(e->key());
    const QString typed = e->text();
    // Lets the code after delivery see whether a handler destroyed the edit.
    QPointer<QWidget> guard(edit);
    // Sampled before delivery, so a focus loss caused by the handlers can be detected afterwards.
    const bool focused = edit->hasFocus();
    bool ran = false;
    // The default of WM_KEYDOWN sends WM_CHAR with the first typed character, and the default of
    // WM_CHAR is the edit's own handling. A key without text, such as an arrow, runs the own
    // handling directly. ran ends true only when that innermost handling ran.
    const bool keyRan = ui::commctl::Deliver(edit, WM_KEYDOWN, key, 1, [&] {
        if (typed.isEmpty()) {
            own();
            ran = true;
            return;
        }
        ran = ui::commctl::Deliver(edit, WM_CHAR, typed[0].unicode(), 1, own);
    });
    // Accepting stops the key from travelling on to the dialog. That happens when the object kept
    // WM_KEYDOWN or WM_CHAR, when the edit was destroyed, or when it lost the focus during
    // handling. Otherwise the accept state that the own handling left stands, so an ignored Enter
    // or Escape still reaches the dialog.
    if (!keyRan || !ran || !guard || (focused && !edit->hasFocus()))
        e->accept();
}

// What a double click selects in an edit, as Windows' edit control does: the
// run of characters between blanks around the clicked position (a number
// such as "1.000" whole, where Qt's word rule stops at the point), or the
// run of blanks when the click fell between two of them. [first, last).
std::pair<int, int> DoubleClickRun(const QString& text, int position)
{
    const auto blank = [&text](int i) {
        const QChar c = text[i];
        return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
    };
    const int size = static_cast<int>(text.size());
    position = std::clamp(position, 0, size);
    // Text edges count as blanks here, so an empty text gives {0, 0}, and a click at the very end
    // after a word selects that word.
    const bool onBlanks = (position == 0 || blank(position - 1)) && (position == size || blank(position));
    // Both ends move outward while each character has the same blankness as the click. Example: in
    // "a 1.000 b" a click at 4 finds the character before it is '.', not a blank, so first walks
    // back to 2 and last forward to 7, giving the whole "1.000".
    int first = position;
    int last = position;
    while (first > 0 && blank(first - 1) == onBlanks) --first;
    while (last < size && blank(last) == onBlanks) ++last;
    return {first, last};
}

// Single-line edit. Keys pass through DeliverEditKey, so the window object sees WM_KEYDOWN and
// WM_CHAR before OwnKeyPress applies ES_NUMBER, the case styles and the text limit. Every text
// change, typed or set, goes out as EN_CHANGE unless the control or its parent is quiet.
class EditLine : public QLineEdit {
public:
    EditLine(DWORD style, QWidget* parent) : QLineEdit(parent), style_(style)
    {
        if (style & ES_PASSWORD)
            setEchoMode(QLineEdit::Password);
        setReadOnly((style & ES_READONLY) != 0);
        setFrame((style & WS_BORDER) != 0);
        setAlignment((style & ES_RIGHT) ? Qt::AlignRight : (style & ES_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft);
        // Fires for typing and for setText alike. The flag lets WM_SETTEXT tell whether setText
        // has already sent EN_CHANGE, since Qt emits nothing when the new text equals the old.
        connect(this, &QLineEdit::textChanged, this, [this] {
            changedWhileSetting_ = true;
            ui::controls::NotifyParent(this, EN_CHANGE);
        });
    }

    // Maximum number of characters, enforced by OwnKeyPress through Room and set by EM_LIMITTEXT;
    // Qt's own maxLength stays unused.
    int limit = kDefaultEditLimit;
    // Set by every textChanged; WM_SETTEXT clears it before calling setText and checks it
    // afterwards.
    bool changedWhileSetting_ = false;

protected:
    void keyPressEvent(QKeyEvent* e) override { DeliverEditKey(this, e, [this, e] { OwnKeyPress(e); }); }
    void OwnKeyPress(QKeyEvent* e)
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
            e->ignore();  // the dialog's default button or Cancel
            return;
        }
        // Paste is done by hand. Line breaks are stripped, an ES_NUMBER edit refuses the whole
        // clip if any non-digit is left, and the clip is cut to the room the limit leaves,
        // counting the selection it replaces. The case style is applied last.
        if (e->matches(QKeySequence::Paste) && !isReadOnly()) {
            QString clip = QGuiApplication::clipboard()->text();
            clip.replace(QChar('\r'), QString()).replace(QChar('\n'), QString());
            if (style_ & ES_NUMBER) {
                for (QChar c : clip)
                    if (!c.isDigit())
                        return;
            }
            // Room is negative when the text already exceeds the limit; clamping to 0 then inserts
            // nothing, but the selection is still replaced by empty text.
            insert(Cased(clip.left(std::max<qsizetype>(Room(), 0))));
            return;
        }
        const QString typed = e->text();
        // Chords with Ctrl or Meta are not typing, so shortcuts such as Ctrl+A fall through to Qt
        // even when they carry text.
        const bool printable = !typed.isEmpty() && typed[0].isPrint() &&
                               !(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
        if (printable && !isReadOnly()) {
            if (style_ & ES_NUMBER) {
                for (QChar c : typed)
                    if (!c.isDigit())
                        return;  // Windows refuses the key
            }
            // Example: limit 10 and 9 characters with 2 selected give a Room of 10 - (9 - 2) = 3,
            // so a one-character key fits. A key that does not fit sends EN_MAXTEXT and is
            // dropped.
            if (typed.size() > Room()) {
                ui::controls::NotifyParent(this, EN_MAXTEXT);
                return;
            }
            // An upper- or lower-case edit shows what is typed in its case.
            if (style_ & (ES_UPPERCASE | ES_LOWERCASE)) {
                insert(Cased(typed));
                return;
            }
        }
        // Everything not handled above goes to Qt's normal key handling, including plain typing
        // that fits in an edit without a case style.
        QLineEdit::keyPressEvent(e);
    }
    QString Cased(const QString& text) const
    {
        if (style_ & ES_UPPERCASE)
            return text.toUpper();
        if (style_ & ES_LOWERCASE)
            return text.toLower();
        return text;
    }
    // The right button, and echo modes other than Normal such as a password edit, keep Qt's
    // handling. Otherwise the selection becomes the DoubleClickRun around the clicked character
    // position.
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton || echoMode() != QLineEdit::Normal) {
            QLineEdit::mouseDoubleClickEvent(e);
            return;
        }
        const auto [first, last] = DoubleClickRun(text(), cursorPositionAt(e->position().toPoint()));
        setSelection(first, last - first);
    }
    // Focus changes with PopupFocusReason, here and in the other controls' focus handlers, send no
    // SETFOCUS or KILLFOCUS notification.
    void focusInEvent(QFocusEvent* e) override
    {
        QLineEdit::focusInEvent(e);
        if (e->reason() != Qt::PopupFocusReason)
            ui::controls::NotifyParent(this, EN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QLineEdit::focusOutEvent(e);
        if (e->reason() != Qt::PopupFocusReason)
            ui::controls::NotifyParent(this, EN_KILLFOCUS);
    }

private:
    // The characters still allowed: the limit minus the part of the text that stays once the
    // selection is replaced.
    qsizetype Room() const { return limit - (text().size() - selectedText().size()); }
    DWORD style_;
};

// Multi-line edit. Tab moves the focus instead of inserting a tab. WS_HSCROLL or ES_AUTOHSCROLL
// turns line wrapping off. The text the program set is kept word for word next to its shown form,
// so CR LF survives a round trip.
class EditText : public QPlainTextEdit {
public:
    EditText(DWORD style, QWidget* parent) : QPlainTextEdit(parent), style_(style)
    {
        setTabChangesFocus(true);
        setReadOnly((style & ES_READONLY) != 0);
        setFrameShape((style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
        setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy((style & WS_HSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        setLineWrapMode((style & (ES_AUTOHSCROLL | WS_HSCROLL)) ? QPlainTextEdit::NoWrap
                                                                 : QPlainTextEdit::WidgetWidth);
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            // The program's own texts are not announced by a multi-line edit.
            if (setting)
                return;
            ui::controls::NotifyParent(this, EN_CHANGE);
        });
    }

    // True only while WM_SETTEXT replaces the text, which keeps textChanged from sending
    // EN_CHANGE.
    bool setting = false;
    // The text the program set and what it showed as, so that an unedited
    // text reads back exactly as it was set.
    QString setText;
    // FromShown compares this with the current plain text; while they are equal, setText is handed
    // back instead of a reconverted text.
    QString shownText;

protected:
    void keyPressEvent(QKeyEvent* e) override { DeliverEditKey(this, e, [this, e] { OwnKeyPress(e); }); }
    void OwnKeyPress(QKeyEvent* e)
    {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(style_ & ES_WANTRETURN)) {
            // Enter belongs to the dialog's default button; Ctrl+Enter makes
            // the new line.
            if (!(e->modifiers() & Qt::ControlModifier)) {
                e->ignore();
                return;
            }
            // A read-only edit still consumes Ctrl+Enter; it only inserts nothing.
            if (!isReadOnly())
                insertPlainText(QStringLiteral("\n"));
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            e->ignore();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton) {
            QPlainTextEdit::mouseDoubleClickEvent(e);
            return;
        }
        // The run is looked for in the clicked line.
        QTextCursor cursor = cursorForPosition(e->position().toPoint());
        // DoubleClickRun works on one line, so the block's position in the document is added back
        // to both of its offsets.
        const int line = cursor.block().position();
        const auto [first, last] = DoubleClickRun(cursor.block().text(), cursor.positionInBlock());
        cursor.setPosition(line + first);
        cursor.setPosition(line + last, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QPlainTextEdit::focusInEvent(e);
        if (e->reason() != Qt::PopupFocusReason)
            ui::controls::NotifyParent(this, EN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QPlainTextEdit::focusOutEvent(e);
        if (e->reason() != Qt::PopupFocusReason)
            ui::controls::NotifyParent(this, EN_KILLFOCUS);
    }

private:
    DWORD style_;
};

// ES_MULTILINE picks EditText, anything else EditLine; the extended style plays no part.
QWidget* MakeEdit(DWORD style, DWORD /*exStyle*/, QWidget* parent)
{
    QWidget* w = (style & ES_MULTILINE) ? static_cast<QWidget*>(new EditText(style, parent))
                                        : static_cast<QWidget*>(new EditLine(style, parent));
    InitControl(w, style);
    return w;
}

// ---- static ----

class StaticWidget : public QLabel {
public:
    // Static control painted by hand from its SS_ type; it never takes the focus.
    StaticWidget(DWORD style, QWidget* parent) : QLabel(parent), style_(style)
    {
        setTextFormat(Qt::PlainText);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // Frame and rectangle types draw only their shape, never text; icon, bitmap and owner-drawn
    // types draw nothing here. The text types align by SS_CENTER or SS_RIGHT, and only SS_LEFT,
    // SS_CENTER and SS_RIGHT wrap. An & marks a mnemonic unless SS_NOPREFIX is set.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRect r = rect();
        const QPalette& pal = palette();
        const DWORD type = style_ & SS_TYPEMASK;
        auto frame = [&](const QColor& c) {
            p.setPen(c);
            p.setBrush(Qt::NoBrush);
            // Shrunk by one pixel at the right and bottom, because an outline drawn with a
            // one-pixel pen around the full rect would lie one pixel past the widget on those
            // sides.
            p.drawRect(r.adjusted(0, 0, -1, -1));
        };
        switch (type) {
        case SS_BLACKFRAME: frame(Qt::black); return;
        case SS_GRAYFRAME: frame(pal.color(QPalette::Mid)); return;
        case SS_WHITEFRAME: frame(Qt::white); return;
        case SS_BLACKRECT: p.fillRect(r, Qt::black); return;
        case SS_GRAYRECT: p.fillRect(r, pal.color(QPalette::Mid)); return;
        case SS_WHITERECT: p.fillRect(r, Qt::white); return;
        // The dark outline sits one pixel up and to the left of the light one, which gives the
        // etched look.
        case SS_ETCHEDFRAME:
            p.setPen(pal.color(QPalette::Dark));
            p.drawRect(r.adjusted(0, 0, -2, -2));
            p.setPen(pal.color(QPalette::Light));
            p.drawRect(r.adjusted(1, 1, -1, -1));
            return;
        case SS_ETCHEDHORZ:
            p.setPen(pal.color(QPalette::Dark));
            p.drawLine(r.left(), r.top(), r.right(), r.top());
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(r.left(), r.top() + 1, r.right(), r.top() + 1);
            return;
        case SS_ETCHEDVERT:
            p.setPen(pal.color(QPalette::Dark));
            p.drawLine(r.left(), r.top(), r.left(), r.bottom());
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(r.left() + 1, r.top(), r.left() + 1, r.bottom());
            return;
        case SS_ICON:
        case SS_BITMAP:
        case SS_OWNERDRAW:
            return;
        default:
            break;
        }
        int flags = (type == SS_CENTER) ? Qt::AlignHCenter : (type == SS_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
        // SS_CENTERIMAGE centres the text vertically; without it the text sits at the top.
        flags |= (style_ & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
        if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT)
            flags |= Qt::TextWordWrap;
        flags |= (style_ & SS_NOPREFIX) ? 0 : Qt::TextShowMnemonic;
        if (style_ & SS_SUNKEN) {
            p.setPen(pal.color(QPalette::Dark));
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        style()->drawItemText(&p, r, flags, pal, isEnabled(), text(), QPalette::WindowText);
    }
    // Only SS_NOTIFY statics report clicks. MakeStatic makes the others transparent to the mouse,
    // so they receive no mouse events at all.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        QLabel::mouseReleaseEvent(e);
        if (style_ & SS_NOTIFY)
            ui::controls::NotifyParent(this, STN_CLICKED);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        QLabel::mouseDoubleClickEvent(e);
        if (style_ & SS_NOTIFY)
            ui::controls::NotifyParent(this, STN_DBLCLK);
    }

private:
    DWORD style_;
};

// NoFocus is set again because InitControl gives a WS_TABSTOP static StrongFocus.
QWidget* MakeStatic(DWORD style, DWORD /*exStyle*/, QWidget* parent)
{
    auto* w = new StaticWidget(style, parent);
    InitControl(w, style);
    w->setFocusPolicy(Qt::NoFocus);
    if (!(style & SS_NOTIFY))
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}

// ---- buttons ----

// A button's notification goes to its own object first, as Windows
// reflects it; the parent hears it when the object leaves it alone.
void NotifyFromButton(QWidget* button, WORD code)
{
    // Nothing is sent while the button itself or its parent is quiet.
    if (SelfQuiet(button) || Quiet(button->parentWidget()))
        return;
    const HWND hwnd = ui::HandleFromWidget(button);
    // Only a permanent CButton object gets the reflected WM_COMMAND, built as the parent would
    // receive it: id in the low word, code in the high word. A true answer, or the button being
    // destroyed meanwhile, ends delivery. CButton's own OnChildNotify returns FALSE, so only a
    // derived class keeps the notification.
    if (auto* self = dynamic_cast<CButton*>(CWnd::FromHandlePermanent(hwnd))) {
        QPointer<QWidget> alive(button);
        LRESULT result = 0;
        const WPARAM wParam = MAKEWPARAM(static_cast<WORD>(self->GetDlgCtrlID()), code);
        if (self->OnChildNotify(WM_COMMAND, wParam, reinterpret_cast<LPARAM>(hwnd), &result) || !alive)
            return;
    }
    ui::controls::NotifyParent(button, code);
}

class PushButton : public QPushButton {
public:
    // Qt's auto-default is off, so the default button is only the one set from BS_DEFPUSHBUTTON or
    // through SetDefaultPushButton.
    explicit PushButton(DWORD style, QWidget* parent) : QPushButton(parent), style_(style)
    {
        setAutoDefault(false);
        setDefault((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        connect(this, &QAbstractButton::clicked, this, [this] { NotifyFromButton(this, BN_CLICKED); });
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // A focused push button takes Enter for itself, as Windows makes it
        // the default while it has the focus.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            // click() emits clicked, so Enter on the focused button sends BN_CLICKED, and the key
            // goes no further to the dialog.
            click();
            return;
        }
        QPushButton::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent* e) override
    {
        // An owner-drawn button is painted by its window object (WM_PAINT).
        if ((style_ & BS_TYPEMASK) != BS_OWNERDRAW)
            QPushButton::paintEvent(e);
    }

private:
    DWORD style_;
};

class CheckButton : public QCheckBox {
public:
    // type_ keeps only the BS_TYPEMASK bits; the two 3-state types make the Qt box tristate.
    CheckButton(DWORD style, QWidget* parent) : QCheckBox(parent), type_(style & BS_TYPEMASK)
    {
        setTristate(type_ == BS_3STATE || type_ == BS_AUTO3STATE);
        connect(this, &QAbstractButton::clicked, this, [this] { NotifyFromButton(this, BN_CLICKED); });
    }

protected:
    // Qt calls this on a click before it emits clicked. The non-automatic types keep their state,
    // leaving the program to set it after BN_CLICKED. BS_AUTO3STATE cycles as below, and an auto
    // check box uses Qt's two-state toggle.
    void nextCheckState() override
    {
        if (type_ == BS_CHECKBOX || type_ == BS_3STATE)
            return;  // the program sets the state
        if (type_ == BS_AUTO3STATE) {
            // Windows' order: unchecked, checked, indeterminate.
            setCheckState(checkState() == Qt::Unchecked ? Qt::Checked
                          : checkState() == Qt::Checked ? Qt::PartiallyChecked
                                                        : Qt::Unchecked);
            return;
        }
        QCheckBox::nextCheckState();
    }

private:
    DWORD type_;
};

class RadioButton : public QRadioButton {
public:
    RadioButton(DWORD style, QWidget* parent) : QRadioButton(parent), type_(style & BS_TYPEMASK)
    {
        // Qt's automatic exclusivity is off; nextCheckState groups the buttons by WS_GROUP
        // instead.
        setAutoExclusive(false);
        connect(this, &QAbstractButton::clicked, this, [this] { NotifyFromButton(this, BN_CLICKED); });
    }

protected:
    void nextCheckState() override
    {
        // A BS_RADIOBUTTON never checks itself; the program does that after BN_CLICKED.
        if (type_ != BS_AUTORADIOBUTTON)
            return;
        // The automatic radio buttons of the group (from the control with
        // WS_GROUP to the next one) lose their check.
        QWidget* parent = parentWidget();
        if (parent) {
            // The parent's widget children, in the order they were made.
            QList<QWidget*> siblings;
            for (QObject* o : parent->children())
                if (auto* w = qobject_cast<QWidget*>(o))
                    siblings.push_back(w);
            qsizetype self = siblings.indexOf(this);
            qsizetype first = self;
            // The walk goes back to the nearest control with WS_GROUP, or to the first child, then
            // forward until the next WS_GROUP; only automatic radio buttons inside that span are
            // unchecked. Example: with siblings A (WS_GROUP), B, C (WS_GROUP) and D, clicking B
            // clears A and leaves C and D alone.
            while (first > 0 && !(ui::controls::StyleOf(siblings[first]) & WS_GROUP))
                --first;
            for (qsizetype i = first; i < siblings.size(); ++i) {
                if (i > first && (ui::controls::StyleOf(siblings[i]) & WS_GROUP))
                    break;
                auto* r = dynamic_cast<RadioButton*>(siblings[i]);
                if (r && r != this && r->type_ == BS_AUTORADIOBUTTON)
                    r->setChecked(false);
            }
        }
        // The clicked button is checked last, even when it already was.
        setChecked(true);
    }

private:
    DWORD type_;
};

// Only a frame: it is never focused, and mouse events pass through it to the controls inside.
class GroupBox : public QGroupBox {
public:
    explicit GroupBox(QWidget* parent) : QGroupBox(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

// A type not listed, such as push, default push or owner-draw, becomes a PushButton. For
// owner-drawn buttons PaintThroughMessages is set up, and PushButton skips Qt's painting for them.
QWidget* MakeButton(DWORD style, DWORD /*exStyle*/, QWidget* parent)
{
    const bool ownerDraw = (style & BS_TYPEMASK) == BS_OWNERDRAW;
    QWidget* w = nullptr;
    switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
        w = new CheckButton(style, parent);
        break;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        w = new RadioButton(style, parent);
        break;
    case BS_GROUPBOX:
        w = new GroupBox(parent);
        break;
    default:
        w = new PushButton(style, parent);
        break;
    }
    InitControl(w, style);
    // NoFocus again, since InitControl gave a WS_TABSTOP group box StrongFocus.
    if ((style & BS_TYPEMASK) == BS_GROUPBOX)
        w->setFocusPolicy(Qt::NoFocus);
    if (ownerDraw)
        ui::PaintThroughMessages(w);
    return w;
}

// ---- combo box ----

class ComboWidget : public QComboBox {
public:
    ComboWidget(DWORD style, QWidget* parent) : QComboBox(parent)
    {
        // The low two style bits hold the combo type: CBS_DROPDOWN and CBS_SIMPLE get an editable
        // line, and the drop-down list type gets none.
        const DWORD type = style & 0x3;
        setEditable(type == CBS_DROPDOWN || type == CBS_SIMPLE);
        // NoInsert keeps Enter in the edit line from adding items, so items come in only through
        // the program's calls.
        setInsertPolicy(QComboBox::NoInsert);
        setDuplicatesEnabled(true);
        // activated fires only on the user's choice, so SetCurSel sends no CBN_SELCHANGE.
        connect(this, &QComboBox::activated, this, [this] { ui::controls::NotifyParent(this, CBN_SELCHANGE); });
        if (QLineEdit* e = lineEdit()) {
            e->setFocusPolicy(Qt::NoFocus);
            // textEdited fires only for the user's edits, so text the program sets sends no
            // CBN_EDITCHANGE.
            connect(e, &QLineEdit::textEdited, this, [this] { ui::controls::NotifyParent(this, CBN_EDITCHANGE); });
        }
    }

    // CBN_DROPDOWN goes out before the list opens, so the parent can fill it first. If the parent
    // destroys the combo while handling it, no popup is shown.
    void showPopup() override
    {
        QPointer<ComboWidget> self(this);
        ui::controls::NotifyParent(this, CBN_DROPDOWN);
        if (self)
            QComboBox::showPopup();
    }
    // CBN_CLOSEUP follows every close, ShowDropDown(FALSE) included.
    void hidePopup() override
    {
        QComboBox::hidePopup();
        ui::controls::NotifyParent(this, CBN_CLOSEUP);
    }

protected:
    void focusInEvent(QFocusEvent* e) override
    {
        QComboBox::focusInEvent(e);
        if (e->reason() != Qt::PopupFocusReason)
            ui::controls::NotifyParent(this, CBN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QComboBox::focusOutEvent(e);
        if (e->reason() != Qt::PopupFocusReason)
            ui::controls::NotifyParent(this, CBN_KILLFOCUS);
    }
};

QWidget* MakeCombo(DWORD style, DWORD /*exStyle*/, QWidget* parent)
{
    auto* w = new ComboWidget(style, parent);
    InitControl(w, style);
    return w;
}

// ---- list box ----

class ListWidget : public QListWidget {
public:
    // The selection mode comes from the LBS_ bits, checked in the order extended, multiple, no
    // selection. LBN_SELCHANGE and LBN_DBLCLK go out only with LBS_NOTIFY, and selection changes
    // inside a QuietScope send nothing. Focus notifications go out whatever the style.
    ListWidget(DWORD style, QWidget* parent) : QListWidget(parent), style_(style)
    {
        setSelectionMode((style & LBS_EXTENDEDSEL)   ? QAbstractItemView::ExtendedSelection
                         : (style & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                         : (style & LBS_NOSEL)       ? QAbstractItemView::NoSelection
                                                     : QAbstractItemView::SingleSelection);
        setFrameShape((style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
        // LBS_DISABLENOSCROLL keeps the vertical bar always shown; otherwise it appears only when
        // needed.
        setVerticalScrollBarPolicy((style & LBS_DISABLENOSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        connect(this, &QListWidget::itemSelectionChanged, this, [this] {
            if (!SelfQuiet(this) && (style_ & LBS_NOTIFY))
                ui::controls::NotifyParent(this, LBN_SELCHANGE);
        });
        connect(this, &QListWidget::itemDoubleClicked, this, [this] {
            if (style_ & LBS_NOTIFY)
                ui::controls::NotifyParent(this, LBN_DBLCLK);
        });
    }

protected:
    void focusInEvent(QFocusEvent* e) override
    {
        QListWidget::focusInEvent(e);
        if (e->reason() != Qt::PopupFocusReason)
            ui::controls::NotifyParent(this, LBN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QListWidget::focusOutEvent(e);
        if (e->reason() != Qt::PopupFocusReason)
            ui::controls::NotifyParent(this, LBN_KILLFOCUS);
    }

private:
    DWORD style_;
};

QWidget* MakeList(DWORD style, DWORD /*exStyle*/, QWidget* parent)
{
    auto* w = new ListWidget(style, parent);
    InitControl(w, style);
    return w;
}

// ---- date and time picker ----

class DateTimeWidget : public QDateTimeEdit {
public:
    // Starts at the current date and time. DTS_TIMEFORMAT shows only the time. Otherwise the date
    // is shown in the locale's long format with DTS_LONGDATEFORMAT, or as day.month.year, with a
    // calendar popup unless DTS_UPDOWN is set.
    DateTimeWidget(DWORD style, QWidget* parent) : QDateTimeEdit(QDateTime::currentDateTime(), parent)
    {
        const bool timeOnly = (style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT;
        if (timeOnly) {
            setDisplayFormat(QStringLiteral("HH:mm:ss"));
        } else {
            setDisplayFormat((style & DTS_LONGDATEFORMAT) ? QLocale::system().dateFormat(QLocale::LongFormat)
                                                          : QStringLiteral("dd.MM.yyyy"));
            setCalendarPopup(!(style & DTS_UPDOWN));
        }
        // Each change made outside a QuietScope sends DTN_DATETIMECHANGE with GDT_VALID and the
        // new value; SetTime and SetRange make their changes inside one.
        connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
            if (SelfQuiet(this))
                return;
            NMDATETIMECHANGE change;
            change.nmhdr.code = DTN_DATETIMECHANGE;
            change.dwFlags = GDT_VALID;
            Fill(change.st);
            ui::controls::NotifyParent(this, &change.nmhdr);
        });
    }

    // Zeroes the struct, then copies the fields. Qt numbers weekdays 1 for Monday to 7 for Sunday,
    // so % 7 turns Sunday into 0 as SYSTEMTIME counts, and leaves Monday to Saturday as 1 to 6.
    void Fill(SYSTEMTIME& st) const
    {
        const QDateTime t = dateTime();
        st = SYSTEMTIME{};
        st.wYear = static_cast<WORD>(t.date().year());
        st.wMonth = static_cast<WORD>(t.date().month());
        st.wDay = static_cast<WORD>(t.date().day());
        st.wDayOfWeek = static_cast<WORD>(t.date().dayOfWeek() % 7);
        st.wHour = static_cast<WORD>(t.time().hour());
        st.wMinute = static_cast<WORD>(t.time().minute());
        st.wSecond = static_cast<WORD>(t.time().second());
        st.wMilliseconds = static_cast<WORD>(t.time().msec());
    }
};

QWidget* MakeDateTime(DWORD style, DWORD /*exStyle*/, QWidget* parent)
{
    auto* w = new DateTimeWidget(style, parent);
    InitControl(w, style);
    return w;
}

// ---- spin button ----

class SpinWidget : public QWidget {
public:
    // Up-down control made of two auto-repeating arrow buttons: up above down, or with UDS_HORZ
    // left before right, where right counts as up. Each press goes through Step. The value lives
    // in pos unless a UDS_SETBUDDYINT buddy holds a number.
    SpinWidget(DWORD style, QWidget* parent) : QWidget(parent), style_(style)
    {
        auto* up = new QToolButton(this);
        auto* down = new QToolButton(this);
        const bool horizontal = (style & UDS_HORZ) != 0;
        up->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
        down->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
        for (QToolButton* b : {up, down}) {
            b->setFocusPolicy(Qt::NoFocus);
            b->setAutoRepeat(true);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        }
        QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                        : static_cast<QBoxLayout*>(new QVBoxLayout(this));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (horizontal) {
            layout->addWidget(down);
            layout->addWidget(up);
        } else {
            layout->addWidget(up);
            layout->addWidget(down);
        }
        connect(up, &QToolButton::clicked, this, [this] { Step(+1); });
        connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
    }

    // Windows' default range runs from 100 down to 0.
    int lower = 100;
    // With lower above upper the range runs backwards; Step then reverses the arrows, so up still
    // moves towards upper. With the default 100 and 0, up steps by -1.
    int upper = 0;
    int pos = 0;
    // Guarded pointer to the buddy widget; SetBuddy takes the event filter off the old buddy
    // before it switches.
    QPointer<QWidget> buddy;

    // Arrow keys in the buddy step the spin only with UDS_ARROWKEYS. With UDS_ALIGNRIGHT or
    // UDS_ALIGNLEFT the spin takes its own width out of the buddy's rectangle and sits at that
    // edge. Example: a buddy at x 10, width 80, with a spin 16 wide and align-right puts the spin
    // at x 74 and shrinks the buddy to 64. The current pos is then written into the buddy.
    void SetBuddy(QWidget* w)
    {
        if (buddy)
            buddy->removeEventFilter(this);
        buddy = w;
        if (!w)
            return;
        if (style_ & UDS_ARROWKEYS)
            w->installEventFilter(this);
        if (style_ & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
            QRect b = w->geometry();
            const int width = this->width();
            if (style_ & UDS_ALIGNRIGHT) {
                setGeometry(b.right() + 1 - width, b.top(), width, b.height());
                w->resize(std::max(b.width() - width, 0), b.height());
            } else {
                setGeometry(b.left(), b.top(), width, b.height());
                w->setGeometry(b.left() + width, b.top(), std::max(b.width() - width, 0), b.height());
            }
        }
        ShowInBuddy();
    }

    // With UDS_SETBUDDYINT the buddy's text wins, read through its window object when it has one.
    // Commas are removed, the rest must parse completely as a decimal number, and the value is
    // clamped into the range. Example: "1,250" in range 0..1000 gives 1000. An empty text or "12a"
    // falls back to pos.
    int Pos() const
    {
        if (buddy && (style_ & UDS_SETBUDDYINT)) {
            long long value = 0;
            std::u16string text = ui::FromQString(buddy->property("text").toString());
            if (CWnd* wnd = CWnd::FromHandle(ui::HandleFromWidget(buddy.data())))
                text = wnd->GetWindowText();
            text.erase(std::remove(text.begin(), text.end(), u','), text.end());
            std::string ascii(text.begin(), text.end());
            auto* first = ascii.data();
            auto r = std::from_chars(first, first + ascii.size(), value);
            if (r.ec == std::errc() && r.ptr == first + ascii.size())
                return static_cast<int>(std::clamp<long long>(value, std::min(lower, upper), std::max(lower, upper)));
        }
        return pos;
    }

    // Writes pos back as plain decimal digits, without separators, through the buddy's window
    // object; nothing happens without UDS_SETBUDDYINT or without such an object.
    void ShowInBuddy()
    {
        if (!buddy || !(style_ & UDS_SETBUDDYINT))
            return;
        if (CWnd* wnd = CWnd::FromHandle(ui::HandleFromWidget(buddy.data())))
            wnd->SetWindowText(ui::FromQString(QString::number(pos)));
    }

protected:
    // Up and Down pressed in the buddy are consumed and step the spin; every other key reaches the
    // buddy.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == buddy && e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
                Step(k->key() == Qt::Key_Up ? +1 : -1);
                return true;
            }
        }
        return QWidget::eventFilter(o, e);
    }

private:
    // One step of the user: the parent may refuse it (UDN_DELTAPOS).
    void Step(int direction)
    {
        // The current value is read first, so a number typed into the buddy becomes the start of
        // the step.
        pos = Pos();
        const int delta = upper >= lower ? direction : -direction;
        NMUPDOWN change;
        change.hdr.code = UDN_DELTAPOS;
        change.iPos = pos;
        change.iDelta = delta;
        QPointer<SpinWidget> self(this);
        // A nonzero answer to UDN_DELTAPOS cancels the step. The parent may also change iDelta,
        // and the step then uses the changed value. If the parent destroyed the spin, nothing more
        // is touched.
        if (ui::controls::NotifyParent(this, &change.hdr) != 0 || !self)
            return;
        const int lo = std::min(lower, upper);
        const int hi = std::max(lower, upper);
        // Summed in long long so a large delta cannot overflow before the range check. Past an
        // end, UDS_WRAP jumps to the other end; otherwise the value stops at the end. Example:
        // range 0..10 at 10 stepping +1 gives 0 with wrap and 10 without.
        long long next = static_cast<long long>(pos) + change.iDelta;
        if (next < lo)
            next = (style_ & UDS_WRAP) ? hi : lo;
        else if (next > hi)
            next = (style_ & UDS_WRAP) ? lo : hi;
        pos = static_cast<int>(next);
        ShowInBuddy();
    }

    DWORD style_;
};

// NoFocus again, since InitControl gives a WS_TABSTOP spin StrongFocus; only its buddy takes keys.
QWidget* MakeSpin(DWORD style, DWORD /*exStyle*/, QWidget* parent)
{
    auto* w = new SpinWidget(style, parent);
    InitControl(w, style);
    w->setFocusPolicy(Qt::NoFocus);
    return w;
}

// Registered at static initialisation under the class names a dialog template uses; lookups ignore
// case.
ui::ControlClassRegistration g_static(u"Static", &MakeStatic);
ui::ControlClassRegistration g_edit(u"Edit", &MakeEdit);
ui::ControlClassRegistration g_button(u"Button", &MakeButton);
ui::ControlClassRegistration g_combo(u"ComboBox", &MakeCombo);
ui::ControlClassRegistration g_list(u"ListBox", &MakeList);
ui::ControlClassRegistration g_date(u"SysDateTimePick32", &MakeDateTime);
ui::ControlClassRegistration g_spin(u"msctls_updown32", &MakeSpin);

// qobject_cast serves Qt's own widget classes such as QComboBox. Cast uses dynamic_cast for this
// file's subclasses, which declare no Q_OBJECT. Both give null for a null object or a widget of
// another kind.
template <class W>
W* As(const CWnd* wnd)
{
    return wnd ? qobject_cast<W*>(wnd->GetWidget()) : nullptr;
}

template <class W>
W* Cast(const CWnd* wnd)
{
    return wnd ? dynamic_cast<W*>(wnd->GetWidget()) : nullptr;
}

// Windows compares the items of sorted boxes without regard to case.
int CompareItems(const QString& a, const QString& b) { return CompareNoCase16(ui::ViewOf(a), ui::ViewOf(b)); }

// Compares only the first prefix.size() units, ignoring case; an empty prefix matches every item.
bool HasPrefixNoCase(const QString& text, const QString& prefix)
{
    return text.size() >= prefix.size() && CompareItems(text.left(prefix.size()), prefix) == 0;
}

// Where a sorted box puts a new item: after every item that does not sort
// after it, found by halving (the box is kept in order).
template <class Text>
int SortedPosition(int count, const QString& what, Text text)
{
    // Upper-bound search: items equal to the new one stay before it, so duplicates keep the order
    // they were added in. Example: for items "a", "B", "c" and new "b", mid 1 ("B") compares equal
    // and low becomes 2; mid 2 ("c") is greater and high becomes 2; the item goes in at 2.
    int low = 0;
    int high = count;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (CompareItems(text(mid), what) <= 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Searches after start, wrapping around, as CB_FINDSTRING does.
template <class Text>
int FindItem(int count, int start, const QString& what, bool exact, Text text)
{
    if (count <= 0)
        return CB_ERR;
    // The search begins after start; a start of -1 or out of range begins at item 0. Example: with
    // 5 items and start 3 it checks 4, 0, 1, 2 and finally 3, so start itself comes last. An empty
    // box finds nothing.
    const int first = (start < 0 || start >= count) ? 0 : start + 1;
    for (int n = 0; n < count; ++n) {
        const int i = (first + n) % count;
        const QString t = text(i);
        if (exact ? CompareItems(t, what) == 0 : HasPrefixNoCase(t, what))
            return i;
    }
    return CB_ERR;
}

}  // namespace

namespace ui::controls {

// A widget without data, or without a recorded style, gives 0.
DWORD StyleOf(const QWidget* widget)
{
    const ui::WidgetData* data = ui::FindWidgetData(widget);
    return data ? data->style.value_or(0) : 0;
}

// 0 when the widget has no window object.
int ControlId(const QWidget* control)
{
    CWnd* wnd = CWnd::FromHandle(ui::HandleFromWidget(const_cast<QWidget*>(control)));
    return wnd ? wnd->GetDlgCtrlID() : 0;
}

// Sends WM_COMMAND with the id in the low word and the code in the high word, and the control's
// handle as lParam. Nothing is sent when the control is self-quiet, the parent is quiet, or the
// parent has no permanent window object. SendMessage runs the parent's handler at once.
void NotifyParent(QWidget* control, WORD code)
{
    if (!control || SelfQuiet(control))
        return;
    QWidget* parent = control->parentWidget();
    // A control in a list's viewport tells the list.
    if (ui::IsClientPart(parent))
        parent = parent->parentWidget();
    if (Quiet(parent))
        return;
    CWnd* target = CWnd::FromHandlePermanent(ui::HandleFromWidget(parent));
    if (!target)
        return;
    const int id = ControlId(control);
    target->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code),
                        reinterpret_cast<LPARAM>(ui::HandleFromWidget(control)));
}

// Fills hwndFrom and idFrom before sending, so callers set only the code and their own fields.
// Unlike the WM_COMMAND form, it does not step past a list's viewport. Returns 0 when nothing was
// sent.
LRESULT NotifyParent(QWidget* control, NMHDR* header)
{
    if (!control || !header || SelfQuiet(control))
        return 0;
    QWidget* parent = control->parentWidget();
    if (Quiet(parent))
        return 0;
    CWnd* target = CWnd::FromHandlePermanent(ui::HandleFromWidget(parent));
    if (!target)
        return 0;
    header->hwndFrom = ui::HandleFromWidget(control);
    header->idFrom = static_cast<UINT_PTR>(ControlId(control));
    return target->SendMessage(WM_NOTIFY, static_cast<WPARAM>(header->idFrom), reinterpret_cast<LPARAM>(header));
}

// Null for a class name no factory is registered under.
QWidget* MakeControl(std::u16string_view className, DWORD style, DWORD exStyle, QWidget* parent)
{
    ControlFactory factory = FindControlClass(className);
    return factory ? factory(style, exStyle, parent) : nullptr;
}

bool IsPushButton(const QWidget* widget) { return dynamic_cast<const PushButton*>(widget) != nullptr; }

// Only this file's PushButton counts; any other QPushButton does not.
bool IsDefaultPushButton(const QWidget* widget)
{
    auto* b = dynamic_cast<const PushButton*>(widget);
    return b && b->isDefault();
}

void SetDefaultPushButton(QWidget* widget, bool isDefault)
{
    if (auto* b = dynamic_cast<PushButton*>(widget))
        b->setDefault(isDefault);
}

// Any QLineEdit or QPlainTextEdit counts, whoever made it.
bool IsEdit(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

bool IsRadioButton(const QWidget* widget) { return qobject_cast<const QRadioButton*>(widget) != nullptr; }

void SelectAllText(QWidget* edit)
{
    if (auto* e = qobject_cast<QLineEdit*>(edit))
        e->selectAll();
    else if (auto* t = qobject_cast<QPlainTextEdit*>(edit))
        t->selectAll();
}

// With UDS_AUTOBUDDY, the buddy becomes the nearest earlier sibling that has a recorded style,
// that is, a control that went through InitControl. Widgets without style data are passed over. If
// nothing comes before the spin, SetBuddy(nullptr) only clears any old buddy.
void ResolveAutoBuddy(QWidget* spin)
{
    auto* s = dynamic_cast<SpinWidget*>(spin);
    if (!s || !(StyleOf(spin) & UDS_AUTOBUDDY) || !spin->parentWidget())
        return;
    QWidget* previous = nullptr;
    for (QObject* o : spin->parentWidget()->children()) {
        if (o == spin)
            break;
        if (const ui::WidgetData* data = ui::FindWidgetData(o); data && data->style && o->isWidgetType())
            previous = static_cast<QWidget*>(o);
    }
    s->SetBuddy(previous);
}

}  // namespace ui::controls

// ---- CTime ----

CTime::CTime(int year, int month, int day, int hour, int minute, int second)
{
    // tm_isdst -1 leaves daylight saving to mktime for the local date. mktime also normalises
    // fields out of range: month 13 becomes January of the next year. When mktime fails, m_time is
    // 0.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    const std::time_t v = std::mktime(&t);
    m_time = v == static_cast<std::time_t>(-1) ? 0 : static_cast<LONGLONG>(v);
}

// Converts through local time and fails only when localtime_r does; milliseconds stay 0.
bool CTime::GetAsSystemTime(SYSTEMTIME& st) const
{
    const auto v = static_cast<std::time_t>(m_time);
    std::tm t{};
    if (!localtime_r(&v, &t))
        return false;
    st = SYSTEMTIME{};
    st.wYear = static_cast<WORD>(t.tm_year + 1900);
    st.wMonth = static_cast<WORD>(t.tm_mon + 1);
    st.wDay = static_cast<WORD>(t.tm_mday);
    st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st.wHour = static_cast<WORD>(t.tm_hour);
    st.wMinute = static_cast<WORD>(t.tm_min);
    st.wSecond = static_cast<WORD>(t.tm_sec);
    return true;
}

// ---- the control objects ----

IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CDateTimeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)

int CButton::GetCheck() const
{
    // A check box reports its three states from Qt's checkState; other buttons are only checked or
    // not. An object without a button widget reads as unchecked.
    auto* b = As<QAbstractButton>(this);
    if (!b)
        return BST_UNCHECKED;
    if (auto* c = qobject_cast<QCheckBox*>(b))
        return c->checkState() == Qt::Checked ? BST_CHECKED
               : c->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
                                                          : BST_UNCHECKED;
    return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int check)
{
    auto* b = As<QAbstractButton>(this);
    if (!b)
        return;
    // BST_INDETERMINATE becomes the partial state only on a tristate box; anything other than
    // BST_CHECKED unchecks the box.
    if (auto* c = qobject_cast<QCheckBox*>(b)) {
        c->setCheckState(check == BST_CHECKED ? Qt::Checked
                         : check == BST_INDETERMINATE && c->isTristate() ? Qt::PartiallyChecked
                                                                         : Qt::Unchecked);
        return;
    }
    // Radio buttons and buttons that are already checkable take the check; a plain push button
    // ignores it.
    if (b->isCheckable() || ui::controls::IsRadioButton(b)) {
        b->setCheckable(true);
        b->setChecked(check == BST_CHECKED);
    }
}

// The low 16 bits of the stored style: the button's own bits without the WS_ ones.
UINT CButton::GetButtonStyle() const { return ui::controls::StyleOf(GetWidget()) & 0xFFFF; }

// Replaces the low word of the stored style and keeps the high WS_ bits. A push button becomes the
// default exactly when the new type is BS_DEFPUSHBUTTON. The redraw flag is ignored.
void CButton::SetButtonStyle(UINT style, BOOL)
{
    QWidget* w = GetWidget();
    if (!w)
        return;
    const DWORD full = (ui::controls::StyleOf(w) & ~0xFFFFu) | (style & 0xFFFF);
    ui::WidgetDataOf(w).style = full;
    if (ui::controls::IsPushButton(w))
        ui::controls::SetDefaultPushButton(w, (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
}

// A disabled button ignores the call. Otherwise Qt's click runs nextCheckState and emits clicked,
// which sends BN_CLICKED as a user click would.
void CButton::Click()
{
    if (auto* b = As<QAbstractButton>(this); b && b->isEnabled())
        b->click();
}

// Forwards WM_DRAWITEM to the parent, with the control id as wParam, so the dialog can draw the
// button.
void CButton::DrawItem(LPDRAWITEMSTRUCT drawItem)
{
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_DRAWITEM, drawItem->CtlID, reinterpret_cast<LPARAM>(drawItem));
}

BOOL CButton::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

LRESULT CButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // An owner-drawn button fills a DRAWITEMSTRUCT for the whole control, with its state taken
    // from the Qt button (pressed, focused, disabled) and its rectangle from the client area.
    // DrawItem is called while the paint DC is open.
    case WM_PAINT:
        if ((GetButtonStyle() & BS_TYPEMASK) == BS_OWNERDRAW) {
            CPaintDC dc(this);
            DRAWITEMSTRUCT item;
            item.CtlType = ODT_BUTTON;
            item.CtlID = static_cast<UINT>(GetDlgCtrlID());
            item.itemAction = ODA_DRAWENTIRE;
            if (auto* b = As<QAbstractButton>(this)) {
                item.itemState = (b->isDown() ? ODS_SELECTED : 0) | (b->hasFocus() ? ODS_FOCUS : 0) |
                                 (b->isEnabled() ? 0 : ODS_DISABLED);
            }
            item.hwndItem = m_hWnd;
            item.hDC = dc.GetSafeHdc();
            GetClientRect(&item.rcItem);
            DrawItem(&item);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    case BM_GETCHECK:
        return GetCheck();
    case BM_SETCHECK:
        SetCheck(static_cast<int>(wParam));
        return 0;
    case BM_CLICK:
        Click();
        return 0;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

// Fails when the object already has a widget or the parent has no client widget. The widget comes
// from the registered Edit factory with WS_CHILD added and is attached to this object; then it
// gets its id and rectangle. It is shown only with WS_VISIBLE.
BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (GetWidget() || !parent || !parent->GetClientWidget())
        return FALSE;
    QWidget* w = ui::controls::MakeControl(u"Edit", style | WS_CHILD, 0, parent->GetClientWidget());
    if (!w)
        return FALSE;
    parent->PlaceChildWidget(w);
    AttachWidget(w, true);
    m_dwStyle = style | WS_CHILD;
    SetDlgCtrlID(static_cast<int>(id));
    MoveWindow(&rect);
    if (style & WS_VISIBLE)
        w->show();
    return TRUE;
}

void CEdit::SetSel(int start, int end, BOOL noScroll)
{
    // EM_SETSEL, then EM_SCROLLCARET unless noScroll is set.
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    if (!noScroll) SendMessage(EM_SCROLLCARET);
}

void CEdit::SetSel(DWORD selection, BOOL noScroll)
{
    // Start is the low word and end the high word, each sign-extended through short, so a half of
    // 0xFFFF becomes -1.
    SetSel(static_cast<short>(LOWORD(selection)), static_cast<short>(HIWORD(selection)), noScroll);
}

void CEdit::GetSel(int& start, int& end) const
{
    DWORD s = 0;
    DWORD e = 0;
    // EM_GETSEL writes start and end through the two pointers.
    const_cast<CEdit*>(this)->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}

DWORD CEdit::GetSel() const
{
    return static_cast<DWORD>(const_cast<CEdit*>(this)->SendMessage(EM_GETSEL));
}

void CEdit::ReplaceSel(const char16_t* text, BOOL canUndo)
{
    // A null text replaces the selection with nothing.
    SendMessage(EM_REPLACESEL, static_cast<WPARAM>(canUndo), reinterpret_cast<LPARAM>(text ? text : u""));
}

// A negative count becomes 0, which EM_LIMITTEXT in WindowProc turns into its largest limit.
void CEdit::LimitText(int chars) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(std::max(chars, 0))); }

UINT CEdit::GetLimitText() const { return static_cast<UINT>(const_cast<CEdit*>(this)->SendMessage(EM_GETLIMITTEXT)); }

BOOL CEdit::SetReadOnly(BOOL readOnly) { return SendMessage(EM_SETREADONLY, static_cast<WPARAM>(readOnly)) != 0; }

int CEdit::GetLineCount() const
{
    // The block count of a multi-line edit, at least 1; a single-line edit counts 1, and an object
    // without a widget 0.
    if (auto* t = As<QPlainTextEdit>(this))
        return std::max(t->document()->blockCount(), 1);
    return GetWidget() ? 1 : 0;
}

BOOL CEdit::CanUndo() const
{
    if (auto* e = As<QLineEdit>(this))
        return e->isUndoAvailable();
    if (auto* t = As<QPlainTextEdit>(this))
        return t->document()->isUndoAvailable();
    return FALSE;
}

namespace {

// Multi-line texts: Windows keeps CR LF, Qt a line feed.
QString ToShown(const QString& text)
{
    // Each CR LF becomes one line feed; a lone CR stays as it is.
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

// While the user has not changed the text since WM_SETTEXT, the text comes back exactly as set;
// otherwise each line feed becomes CR LF. Example: "a\r\nb" shows as "a\nb" and reads back
// "a\r\nb"; after "c" is typed at the end it reads "a\r\nbc".
QString FromShown(const EditText* edit)
{
    const QString shown = edit->toPlainText();
    if (shown == edit->shownText)
        return edit->setText;
    QString t = shown;
    t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return t;
}

}  // namespace

LRESULT CEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* w = GetWidget();
    // A WM_KEYDOWN or WM_CHAR that DeliverEditKey sent runs the edit's own key handling here as
    // the class's default. When none is pending, the message goes on to the cases below and then
    // to CWnd.
    if ((message == WM_KEYDOWN || message == WM_CHAR) && ui::commctl::RunStandard(w, message))
        return 0;
    auto* line = dynamic_cast<EditLine*>(w);
    auto* text = dynamic_cast<EditText*>(w);
    switch (message) {
    case WM_SETTEXT:
        if (line) {
            // A single-line edit announces the program's text even when it
            // is the same as before.
            QPointer<EditLine> guard(line);
            // Cleared before setText so that a textChanged raised by it can be seen. If Qt raised
            // none because the text was unchanged, EN_CHANGE is sent here, unless the edit was
            // destroyed meanwhile.
            line->changedWhileSetting_ = false;
            const QString value = ui::ToQString(View16(reinterpret_cast<LPCWSTR>(lParam)));
            line->setText(value);
            if (guard && !line->changedWhileSetting_)
                ui::controls::NotifyParent(line, EN_CHANGE);
            return TRUE;
        }
        if (text) {
            const QString value = ui::ToQString(View16(reinterpret_cast<LPCWSTR>(lParam)));
            // setting keeps EN_CHANGE silent while the text is replaced; afterwards the text as
            // set and as shown are stored for FromShown.
            text->setting = true;
            text->setPlainText(ToShown(value));
            text->setting = false;
            text->setText = value;
            text->shownText = text->toPlainText();
            return TRUE;
        }
        break;
    case WM_GETTEXTLENGTH:
        // The length and text of a multi-line edit go through FromShown, so they count CR LF
        // pairs; single-line edits fall through to CWnd.
        if (text)
            return static_cast<LRESULT>(FromShown(text).size());
        break;
    case WM_GETTEXT:
        if (text) {
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            // A null buffer or a size of 0 gives 0. Otherwise the result counts at most wParam - 1
            // units, leaving room for the terminator: a 10-unit text with wParam 4 returns 3.
            if (!buffer || wParam == 0)
                return 0;
            const std::u16string t = ui::FromQString(FromShown(text));
            StrCopy16(buffer, wParam, t);
            return static_cast<LRESULT>(std::min<std::size_t>(t.size(), wParam - 1));
        }
        break;
    case EM_LIMITTEXT:
        // 0 means the largest limit, and larger values are capped to it. A multi-line edit keeps
        // no limit, yet the message still returns 0.
        if (line)
            line->limit = wParam == 0 ? 0x7FFFFFFE : static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE));
        return 0;
    case EM_GETLIMITTEXT:
        // A multi-line edit always reports the default limit.
        return line ? line->limit : kDefaultEditLimit;
    case EM_SETREADONLY:
        // ModifyStyle keeps the stored ES_READONLY bit in step with the widget. The answer is TRUE
        // whenever a widget exists.
        ModifyStyle(wParam ? 0 : ES_READONLY, wParam ? ES_READONLY : 0);
        if (line)
            line->setReadOnly(wParam != 0);
        else if (text)
            text->setReadOnly(wParam != 0);
        return w ? TRUE : FALSE;
    case EM_REPLACESEL: {
        // Replaces the selection with the text; a multi-line edit gets line feeds in place of CR
        // LF. The undo flag in wParam is not read.
        const QString value = ui::ToQString(View16(reinterpret_cast<LPCWSTR>(lParam)));
        if (line)
            line->insert(value);
        else if (text)
            text->insertPlainText(ToShown(value));
        return 0;
    }
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// Combo box.

int CComboBox::GetCount() const
{
    auto* c = As<QComboBox>(this);
    // CB_ERR when the object has no combo widget.
    return c ? c->count() : CB_ERR;
}

int CComboBox::GetCurSel() const
{
    auto* c = As<QComboBox>(this);
    return c ? c->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index)
{
    auto* c = As<QComboBox>(this);
    if (!c)
        return CB_ERR;
    // An index outside the items clears the selection, empties an editable box's text and returns
    // CB_ERR. Neither path sends CBN_SELCHANGE, which needs Qt's activated signal.
    if (index < 0 || index >= c->count()) {
        c->setCurrentIndex(-1);
        if (c->isEditable())
            c->setEditText(QString());
        return CB_ERR;
    }
    c->setCurrentIndex(index);
    return index;
}

int CComboBox::AddString(const char16_t* text)
{
    auto* c = As<QComboBox>(this);
    if (!c)
        return CB_ERR;
    int index = c->count();
    const QString t = ui::ToQString(View16(text));
    // A CBS_SORT box inserts at SortedPosition, any other box at the end.
    if (ui::controls::StyleOf(c) & CBS_SORT)
        index = SortedPosition(c->count(), t, [c](int i) { return c->itemText(i); });
    return InsertString(index, text);
}

int CComboBox::InsertString(int index, const char16_t* text)
{
    auto* c = As<QComboBox>(this);
    if (!c)
        return CB_ERR;
    // An index of -1, or one past the end, appends.
    if (index < 0 || index > c->count())
        index = c->count();
    // Windows leaves a box without a selection when items come in; Qt
    // selects the first item of an empty box.
    const int before = c->currentIndex();
    const QString editText = c->isEditable() ? c->currentText() : QString();
    // A new item's data is 0: it has none until SetItemData.
    c->insertItem(index, ui::ToQString(View16(text)));
    // Restores the edit text as well, which Qt replaced when it made the new item current.
    if (before < 0) {
        c->setCurrentIndex(-1);
        if (c->isEditable())
            c->setEditText(editText);
    }
    return index;
}

int CComboBox::DeleteString(UINT index)
{
    auto* c = As<QComboBox>(this);
    if (!c || index >= static_cast<UINT>(c->count()))
        return CB_ERR;
    // Removing the selected item leaves no selection; the answer is the number of items left.
    const bool selected = c->currentIndex() == static_cast<int>(index);
    c->removeItem(static_cast<int>(index));
    if (selected)
        c->setCurrentIndex(-1);
    return c->count();
}

void CComboBox::ResetContent()
{
    if (auto* c = As<QComboBox>(this)) {
        // An editable box loses its text as well as its items.
        c->clear();
        if (c->isEditable())
            c->setEditText(QString());
    }
}

int CComboBox::SetItemData(int index, DWORD_PTR data)
{
    auto* c = As<QComboBox>(this);
    if (!c || index < 0 || index >= c->count())
        return CB_ERR;
    // Stored as an unsigned 64-bit value under kDataRole.
    c->setItemData(index, QVariant::fromValue<qulonglong>(data), kDataRole);
    return 0;
}

DWORD_PTR CComboBox::GetItemData(int index) const
{
    auto* c = As<QComboBox>(this);
    // An index out of range gives CB_ERR converted to DWORD_PTR.
    if (!c || index < 0 || index >= c->count())
        return static_cast<DWORD_PTR>(CB_ERR);
    return static_cast<DWORD_PTR>(c->itemData(index, kDataRole).toULongLong());
}

void* CComboBox::GetItemDataPtr(int index) const { return reinterpret_cast<void*>(GetItemData(index)); }

int CComboBox::GetLBText(int index, std::u16string& text) const
{
    auto* c = As<QComboBox>(this);
    if (!c || index < 0 || index >= c->count())
        return CB_ERR;
    text = ui::FromQString(c->itemText(index));
    return static_cast<int>(text.size());
}

int CComboBox::GetLBText(int index, LPWSTR buffer) const
{
    std::u16string text;
    // The buffer must hold the text and its terminator; GetLBTextLen gives the length without the
    // terminator.
    if (GetLBText(index, text) == CB_ERR || !buffer)
        return CB_ERR;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    return static_cast<int>(text.size());
}

int CComboBox::GetLBTextLen(int index) const
{
    std::u16string text;
    return GetLBText(index, text);
}

int CComboBox::FindString(int start, const char16_t* prefix) const
{
    auto* c = As<QComboBox>(this);
    if (!c)
        return CB_ERR;
    // Case-insensitive prefix search that wraps around from after start.
    return FindItem(c->count(), start, ui::ToQString(View16(prefix)), false, [c](int i) { return c->itemText(i); });
}

int CComboBox::FindStringExact(int start, const char16_t* text) const
{
    auto* c = As<QComboBox>(this);
    if (!c)
        return CB_ERR;
    return FindItem(c->count(), start, ui::ToQString(View16(text)), true, [c](int i) { return c->itemText(i); });
}

int CComboBox::SelectString(int start, const char16_t* prefix)
{
    const int found = FindString(start, prefix);
    if (found == CB_ERR)
        return CB_ERR;
    // Selects the item found; nothing changes when no item matches.
    return SetCurSel(found);
}

BOOL CComboBox::LimitText(int chars)
{
    auto* c = As<QComboBox>(this);
    if (!c || !c->lineEdit())
        return FALSE;
    // Zero or a negative count sets the upper bound used here, and larger counts are capped to it.
    // A drop-down list has no line edit, so the call fails on it.
    c->lineEdit()->setMaxLength(chars <= 0 ? 32767 : std::min(chars, 32767));
    return TRUE;
}

BOOL CComboBox::GetDroppedState() const
{
    auto* c = As<QComboBox>(this);
    // Dropped means the popup's view is visible.
    return c && c->view() && c->view()->isVisible();
}

void CComboBox::ShowDropDown(BOOL show)
{
    if (auto* c = As<QComboBox>(this)) {
        if (show)
            c->showPopup();
        else
            c->hidePopup();
    }
}

// List box.

int CListBox::GetCount() const
{
    auto* l = As<QListWidget>(this);
    // LB_ERR when the object has no list widget.
    return l ? l->count() : LB_ERR;
}

int CListBox::GetCurSel() const
{
    auto* l = As<QListWidget>(this);
    if (!l)
        return LB_ERR;
    const auto selected = l->selectionModel()->selectedRows();
    // The row of the first entry in the selection model's list of selected rows, or LB_ERR when
    // nothing is selected.
    return selected.isEmpty() ? LB_ERR : selected.front().row();
}

int CListBox::SetCurSel(int index)
{
    auto* l = As<QListWidget>(this);
    if (!l)
        return LB_ERR;
    // Runs inside a QuietScope, so no LBN_SELCHANGE goes out. -1 clears the selection and returns
    // LB_OKAY; any other index out of range also clears it but returns LB_ERR.
    QuietScope quiet(l);
    if (index < 0 || index >= l->count()) {
        l->clearSelection();
        l->setCurrentRow(-1, QItemSelectionModel::Clear);
        return index == -1 ? LB_OKAY : LB_ERR;
    }
    l->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    l->scrollToItem(l->item(index));
    return index;
}

int CListBox::AddString(const char16_t* text)
{
    auto* l = As<QListWidget>(this);
    if (!l)
        return LB_ERR;
    int index = l->count();
    const QString t = ui::ToQString(View16(text));
    if (ui::controls::StyleOf(l) & LBS_SORT)
        index = SortedPosition(l->count(), t, [l](int i) { return l->item(i)->text(); });
    return InsertString(index, text);
}

int CListBox::InsertString(int index, const char16_t* text)
{
    auto* l = As<QListWidget>(this);
    if (!l)
        return LB_ERR;
    // Quiet during the insert, so any selection signal it raises sends nothing; -1 or an index
    // past the end appends.
    QuietScope quiet(l);
    if (index < 0 || index > l->count())
        index = l->count();
    l->insertItem(index, ui::ToQString(View16(text)));
    return index;
}

int CListBox::DeleteString(UINT index)
{
    auto* l = As<QListWidget>(this);
    if (!l || index >= static_cast<UINT>(l->count()))
        return LB_ERR;
    QuietScope quiet(l);
    // takeItem removes the item and hands it back, and delete frees it; the answer is the number
    // of items left.
    delete l->takeItem(static_cast<int>(index));
    return l->count();
}

void CListBox::ResetContent()
{
    if (auto* l = As<QListWidget>(this)) {
        QuietScope quiet(l);
        l->clear();
    }
}

int CListBox::SetItemData(int index, DWORD_PTR data)
{
    auto* l = As<QListWidget>(this);
    if (!l || index < 0 || index >= l->count())
        return LB_ERR;
    // Stored on the item itself under kDataRole, so it moves with the item when others are
    // inserted or removed.
    l->item(index)->setData(kDataRole, QVariant::fromValue<qulonglong>(data));
    return 0;
}

DWORD_PTR CListBox::GetItemData(int index) const
{
    auto* l = As<QListWidget>(this);
    if (!l || index < 0 || index >= l->count())
        return static_cast<DWORD_PTR>(LB_ERR);
    return static_cast<DWORD_PTR>(l->item(index)->data(kDataRole).toULongLong());
}

void* CListBox::GetItemDataPtr(int index) const { return reinterpret_cast<void*>(GetItemData(index)); }

int CListBox::GetText(int index, std::u16string& text) const
{
    auto* l = As<QListWidget>(this);
    if (!l || index < 0 || index >= l->count())
        return LB_ERR;
    text = ui::FromQString(l->item(index)->text());
    return static_cast<int>(text.size());
}

int CListBox::GetTextLen(int index) const
{
    std::u16string text;
    return GetText(index, text);
}

int CListBox::FindString(int start, const char16_t* prefix) const
{
    auto* l = As<QListWidget>(this);
    if (!l)
        return LB_ERR;
    return FindItem(l->count(), start, ui::ToQString(View16(prefix)), false,
                    [l](int i) { return l->item(i)->text(); });
}

int CListBox::FindStringExact(int start, const char16_t* text) const
{
    auto* l = As<QListWidget>(this);
    if (!l)
        return LB_ERR;
    return FindItem(l->count(), start, ui::ToQString(View16(text)), true, [l](int i) { return l->item(i)->text(); });
}

int CListBox::SelectString(int start, const char16_t* prefix)
{
    const int found = FindString(start, prefix);
    return found == LB_ERR ? LB_ERR : SetCurSel(found);
}

int CListBox::GetTopIndex() const
{
    auto* l = As<QListWidget>(this);
    if (!l)
        return LB_ERR;
    // The item under a point just inside the viewport's top-left corner; an empty list or blank
    // space there gives 0.
    QListWidgetItem* top = l->itemAt(QPoint(1, 1));
    return top ? l->row(top) : 0;
}

int CListBox::SetTopIndex(int index)
{
    auto* l = As<QListWidget>(this);
    if (!l || index < 0 || index >= l->count())
        return LB_ERR;
    // Scrolls the item to the top as far as the scroll range allows.
    l->scrollToItem(l->item(index), QAbstractItemView::PositionAtTop);
    return 0;
}

// Date and time picker.

BOOL CDateTimeCtrl::SetTime(const SYSTEMTIME* time)
{
    // An invalid date or time, such as 31 February, is rejected without touching the control. The
    // change is quiet, so no DTN_DATETIMECHANGE goes out.
    auto* d = Cast<DateTimeWidget>(this);
    if (!d || !time)
        return FALSE;
    const QDate date(time->wYear, time->wMonth, time->wDay);
    const QTime clock(time->wHour, time->wMinute, time->wSecond, time->wMilliseconds);
    if (!date.isValid() || !clock.isValid())
        return FALSE;
    QuietScope quiet(d);
    d->setDateTime(QDateTime(date, clock));
    return TRUE;
}

BOOL CDateTimeCtrl::SetTime(const CTime& time)
{
    SYSTEMTIME st;
    // Fails when the CTime cannot be turned into local time.
    return time.GetAsSystemTime(st) && SetTime(&st);
}

DWORD CDateTimeCtrl::GetTime(SYSTEMTIME* time) const
{
    auto* d = Cast<DateTimeWidget>(this);
    if (!d || !time)
        return GDT_ERROR;
    // Always GDT_VALID when there is a widget; this control has no empty state.
    d->Fill(*time);
    return GDT_VALID;
}

DWORD CDateTimeCtrl::GetTime(CTime& time) const
{
    SYSTEMTIME st;
    const DWORD result = GetTime(&st);
    // CTime keeps whole seconds, so milliseconds are lost.
    if (result == GDT_VALID)
        time = CTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    return result;
}

BOOL CDateTimeCtrl::SetRange(const SYSTEMTIME* minimum, const SYSTEMTIME* maximum)
{
    auto* d = Cast<DateTimeWidget>(this);
    if (!d)
        return FALSE;
    QuietScope quiet(d);
    // Only the date parts bound the range; a null pointer leaves that end as it was.
    if (minimum)
        d->setMinimumDate(QDate(minimum->wYear, minimum->wMonth, minimum->wDay));
    if (maximum)
        d->setMaximumDate(QDate(maximum->wYear, maximum->wMonth, maximum->wDay));
    return TRUE;
}

// Spin button.

void CSpinButtonCtrl::SetRange32(int lower, int upper)
{
    if (auto* s = Cast<SpinWidget>(this)) {
        s->lower = lower;
        s->upper = upper;
        // The stored pos is clamped into the new range whichever way round it runs; the buddy's
        // text is not rewritten.
        s->pos = std::clamp(s->pos, std::min(lower, upper), std::max(lower, upper));
    }
}

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const
{
    auto* s = Cast<SpinWidget>(this);
    lower = s ? s->lower : 0;
    upper = s ? s->upper : 0;
}

int CSpinButtonCtrl::SetPos(int pos)
{
    auto* s = Cast<SpinWidget>(this);
    if (!s)
        return 0;
    // Returns the earlier value as Pos reads it, the buddy's number included, then clamps the new
    // value and writes it into the buddy. Example: in range 0..100, SetPos(250) stores 100.
    const int previous = s->Pos();
    s->pos = std::clamp(pos, std::min(s->lower, s->upper), std::max(s->lower, s->upper));
    s->ShowInBuddy();
    return previous;
}

int CSpinButtonCtrl::GetPos() const
{
    auto* s = Cast<SpinWidget>(this);
    return s ? s->Pos() : 0;
}

CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy)
{
    auto* s = Cast<SpinWidget>(this);
    if (!s)
        return nullptr;
    // The earlier buddy's window object is returned; a null buddy only removes the old one.
    CWnd* previous = GetBuddy();
    s->SetBuddy(buddy ? buddy->GetWidget() : nullptr);
    return previous;
}

CWnd* CSpinButtonCtrl::GetBuddy() const
{
    auto* s = Cast<SpinWidget>(this);
    return s && s->buddy ? CWnd::FromHandle(ui::HandleFromWidget(s->buddy.data())) : nullptr;
}

namespace ui {

// Each known class name, compared without case, gets its matching control object. A class
// registered only through RegisterControlClass gets a plain CWnd, and an unknown name gives null.
std::unique_ptr<CWnd> NewControlObject(std::u16string_view className)
{
    if (EqualNoCase16(className, u"Static"))
        return std::make_unique<CStatic>();
    if (EqualNoCase16(className, u"Button"))
        return std::make_unique<CButton>();
    if (EqualNoCase16(className, u"Edit"))
        return std::make_unique<CEdit>();
    if (EqualNoCase16(className, u"ComboBox"))
        return std::make_unique<CComboBox>();
    if (EqualNoCase16(className, u"ListBox"))
        return std::make_unique<CListBox>();
    if (EqualNoCase16(className, u"SysDateTimePick32"))
        return std::make_unique<CDateTimeCtrl>();
    if (EqualNoCase16(className, u"msctls_updown32"))
        return std::make_unique<CSpinButtonCtrl>();
    if (EqualNoCase16(className, u"SysListView32"))
        return std::make_unique<CListCtrl>();
    if (EqualNoCase16(className, u"SysTreeView32"))
        return std::make_unique<CTreeCtrl>();
    if (FindControlClass(className))
        return std::make_unique<CWnd>();
    return nullptr;
}

}  // namespace ui
