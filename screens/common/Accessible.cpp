/*
 * Gives Qt's accessibility layer its own interfaces for some widgets and filters every
 * accessibility event before it reaches the bus. Factory picks an interface by class name and by
 * dynamic properties that MarkModalPanel, MarkAlert and ReadAsRows set on widgets. Those functions
 * delete any interface already made with the wrong role, so the next query goes through Factory
 * again. Filter sits in the update handler chain: it masks password text, turns an Alert on a
 * message panel or marked label into ObjectShow, and passes everything else on through Forward.
 * Install must run first and does nothing on a second call.
 */
#include "Accessible.h"

#include "ClickableLabel.h"
#include "MessagePanel.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QTextDocumentFragment>

#include <algorithm>

namespace {

// Dynamic property names written by the accessible:: functions below and read back by Factory,
// Filter and the row interfaces, so both sides must use these constants.
const char* const ModalProperty = "accessibleModalPanel";
const char* const RowColumnsProperty = "accessibleRowColumns";
const char* const AlertProperty = "accessibleAlert";

// Plain-text labels are returned as they are. Rich text, or auto-format text that looks like
// markup, goes through an HTML fragment so tags never reach the screen reader: "<b>Key</b>"
// becomes "Key".
QString PlainLabelText(const QLabel* label)
{
    const QString text = label->text();
    if (label->textFormat() == Qt::PlainText) return text;
    if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(text))
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

// A clickable label or frame: a button that a screen reader can press.
class ClickableInterface : public QAccessibleWidget {
public:
    explicit ClickableInterface(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}

    // Only when the widget has no accessible name of its own does the name fall back, first to a
    // label's plain text and then to the tooltip.
    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) {
            if (const auto* label = qobject_cast<const QLabel*>(widget())) s = PlainLabelText(label);
            if (s.isEmpty()) s = widget()->toolTip();
        }
        return s;
    }
    // Press comes first in the list, ahead of the widget's own actions, which stay available.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // A disabled widget ignores the press, just as it would a click.
        if (!widget()->isEnabled()) return;
        // Factory builds this interface only for the ClickableLabel and ClickableFrame class
        // names, so these two casts cover every widget it is given.
        if (auto* label = qobject_cast<ClickableLabel*>(widget()))
            label->click();
        else if (auto* frame = qobject_cast<ClickableFrame*>(widget()))
            frame->click();
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        // Space and Return are the keys reported for press; any other action keeps the base
        // bindings.
        if (name == pressAction()) return {QStringLiteral("Space"), QStringLiteral("Return")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

// The message panel: an alert named by the message it shows.
class MessagePanelInterface : public QAccessibleWidget {
public:
    explicit MessagePanelInterface(QWidget* w) : QAccessibleWidget(w, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text t) const override
    {
        // Factory makes this interface only for the MessagePanel class name. The panel's label is
        // plain text, so its text is read unchanged as the name.
        const auto* panel = static_cast<const MessagePanel*>(widget());
        if (t == QAccessible::Name) return panel->label()->text();
        // The description is the panel's own accessible name, set in the MessagePanel constructor,
        // so the alert is named by the message and described as what it is.
        if (t == QAccessible::Description) return widget()->accessibleName(); // "Message"
        return QAccessibleWidget::text(t);
    }
};

// A label marked as an alert: read as one, named by the text it shows.
class AlertLabelInterface : public QAccessibleWidget {
public:
    explicit AlertLabelInterface(QWidget* w) : QAccessibleWidget(w, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text t) const override
    {
        // Factory uses this interface only for a QLabel that carries the alert property.
        if (t == QAccessible::Name) return PlainLabelText(static_cast<const QLabel*>(widget()));
        return QAccessibleWidget::text(t);
    }
};

// A screen: a top-level window of the program (Qt takes a plain widget for a filler).
class ScreenInterface : public QAccessibleWidget {
public:
    explicit ScreenInterface(QWidget* w) : QAccessibleWidget(w, QAccessible::Window) {}

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        // A screen with no accessible name is named by its window title.
        if (t == QAccessible::Name && s.isEmpty()) s = widget()->windowTitle();
        return s;
    }
};

// A confirmation panel over a screen that holds the keyboard while it is open.
class ModalPanelInterface : public QAccessibleWidget {
public:
    explicit ModalPanelInterface(QWidget* w) : QAccessibleWidget(w, QAccessible::Dialog) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Only the modal flag is added on top of the widget's state; the Dialog role comes from
        // the constructor.
        s.modal = true;
        return s;
    }
};

// A combo box named by its form (Qt names it by its current text on this
// platform, and the name given in the form never reaches the bus); the current
// text is its value.
class ComboBoxInterface : public QAccessibleWidget {
public:
    explicit ComboBoxInterface(QWidget* w) : QAccessibleWidget(w, QAccessible::ComboBox) {}

    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }

    // Child 0 is the popup's item view. Child 1, the line edit, exists only while the combo is
    // editable, and child, indexOfChild and childAt all follow that rule.
    int childCount() const override { return combo()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0) return QAccessible::queryAccessibleInterface(combo()->view());
        if (index == 1 && combo()->isEditable()) return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child) return -1;
        if (child->object() == combo()->view()) return 0;
        if (combo()->isEditable() && child->object() == combo()->lineEdit()) return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point arrives in global coordinates and is mapped into the line edit. Only the line
        // edit can be hit; anywhere else returns null.
        if (combo()->isEditable() && combo()->lineEdit()->rect().contains(combo()->lineEdit()->mapFromGlobal(QPoint(x, y))))
            return child(1);
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        // The value is always the current text, but the name falls back to it only when the form
        // gave none.
        if (t == QAccessible::Value) return combo()->currentText();
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) s = combo()->currentText();
        return s;
    }
    // The widget's own actions stay: a screen reader gives a control the focus through them.
    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // Both actions toggle the popup: it closes when its view is visible and opens otherwise.
        if (combo()->view()->isVisible())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        // Neither action has key bindings of its own.
        if (name == showMenuAction() || name == pressAction()) return {};
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

// A label whose text is there to be copied down (a key to type elsewhere):
// besides its name, its text can be read character by character and selected.
class SelectableLabelInterface : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit SelectableLabelInterface(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}

    QLabel* label() const { return static_cast<QLabel*>(widget()); }
    QString Plain() const { return PlainLabelText(label()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The text interface is what lets a screen reader read and select the label character by
        // character.
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) s = Plain();
        return s;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // The state is always read-only with selectable text, whatever the widget reports.
        s.readOnly = true;
        s.selectableText = true;
        return s;
    }

    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        // There is at most one selection, index 0. Its end is the start plus the length of the
        // selected text, and anything else reports 0, 0.
        if (index != 0 || !label()->hasSelectedText()) return;
        *start = label()->selectionStart();
        *end = *start + int(label()->selectedText().size());
    }
    int selectionCount() const override { return label()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { label()->setSelection(0, 0); }
    void setSelection(int, int start, int end) override
    {
        // Both ends are clamped to the text, and the end never falls before the start. With 10
        // characters, a request for -3 to 50 selects 0 to 10; a request for 7 to 2 selects nothing
        // at 7.
        const int size = characterCount();
        start = std::clamp(start, 0, size);
        end = std::clamp(end, start, size);
        label()->setSelection(start, end - start);
    }
    // The cursor is reported at the selection's start, or at 0 when nothing is selected; setting
    // it is ignored.
    int cursorPosition() const override { return label()->hasSelectedText() ? label()->selectionStart() : 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override
    {
        const QString all = Plain();
        start = std::clamp(start, 0, int(all.size()));
        // A negative end means the end of the text: on "ABCD", text(1, -1) gives "BCD".
        end = end < 0 ? int(all.size()) : std::clamp(end, start, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(Plain().size()); }
    // No geometry is given: an empty rectangle and offset -1.
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }
};

class RowsInterface;

// One row of a list read as rows: its cells' texts in order.
class RowInterface : public QAccessibleInterface {
public:
    // The view is held through QPointer, so a row outlives its view safely: it turns invalid
    // instead.
    RowInterface(QAbstractItemView* view, int row) : m_view(view), m_row(row) {}

    // A row becomes invalid once its view is gone or the model shrinks below it.
    bool isValid() const override { return m_view && m_row < RowCount(); }
    // A row has no QObject of its own; its window is its view's.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        QAccessibleInterface* p = parent();
        return p ? p->window() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid()) return {};
        QStringList cells;
        const int columns = Columns();
        const QAbstractItemModel* model = m_view->model();
        for (int c = 0; c < columns; ++c) {
            // Row r holds the model items r*columns to r*columns+columns-1 in column 0, and the
            // last row may be short. With 3 columns and 7 items, row 2 holds only item 6.
            const int item = m_row * columns + c;
            if (item >= model->rowCount(m_view->rootIndex())) break;
            cells << model->index(item, 0, m_view->rootIndex()).data(Qt::DisplayRole).toString();
        }
        return cells.join(QStringLiteral(", "));
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid()) return {};
        QRect r;
        const int columns = Columns();
        const QAbstractItemModel* model = m_view->model();
        for (int c = 0; c < columns; ++c) {
            const int item = m_row * columns + c;
            if (item >= model->rowCount(m_view->rootIndex())) break;
            // The row's rectangle is the union of its items' rectangles, clipped to the viewport
            // and mapped to global coordinates. A row scrolled out of view has an empty rectangle.
            r |= m_view->visualRect(model->index(item, 0, m_view->rootIndex()));
        }
        r = r.intersected(m_view->viewport()->rect());
        return r.isEmpty() ? QRect() : QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        // A row scrolled out of sight, or no longer valid, is marked invisible.
        if (!isValid() || rect().isEmpty()) s.invisible = true;
        s.readOnly = true;
        return s;
    }

    // There is always at least one column, so a missing or zero property reads as one.
    int Columns() const { return std::max(1, m_view->property(RowColumnsProperty).toInt()); }
    int RowCount() const
    {
        const int items = m_view->model() ? m_view->model()->rowCount(m_view->rootIndex()) : 0;
        // Rows are rounded up: 7 items in 3 columns make 3 rows.
        return (items + Columns() - 1) / Columns();
    }

private:
    QPointer<QAbstractItemView> m_view;
    int m_row;
};

// A list whose items are the cells of rows (name, amount, date): read as its
// rows, not as one item per cell.
class RowsInterface : public QAccessibleWidget {
public:
    explicit RowsInterface(QWidget* w) : QAccessibleWidget(w, QAccessible::List) {}
    ~RowsInterface() override
    {
        // Every row interface this list registered is deleted with it.
        for (QAccessible::Id id : std::as_const(m_rows)) QAccessible::deleteAccessibleInterface(id);
    }

    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }
    // A temporary row object is used only for its row-count arithmetic.
    int childCount() const override { return RowInterface(view(), 0).RowCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount()) return nullptr;
        // Each row's interface is made the first time it is asked for and registered once. Later
        // calls return the registered one, so a row keeps its identity; m_rows is mutable because
        // child is const.
        auto it = m_rows.constFind(index);
        if (it != m_rows.cend()) return QAccessible::accessibleInterface(*it);
        auto* row = new RowInterface(view(), index);
        m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child) return -1;
        // Only rows already handed out are found; any other interface gives -1.
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
            if (it.value() == id) return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        if (!index.isValid()) return nullptr;
        // A model row divided by the column count gives the accessible row: item 7 in 3 columns is
        // row 2.
        return child(index.row() / std::max(1, view()->property(RowColumnsProperty).toInt()));
    }

private:
    mutable QHash<int, QAccessible::Id> m_rows;
};

// Objects reach this by every class of their hierarchy, also the web engine's
// own, which are built without RTTI: only an object named by one of the
// classes below is touched, and the vptr check of the undefined-behaviour
// sanitizer, which cannot read such objects, is left out here.
#if defined(__clang__) || defined(__GNUC__)
#define AMBERVALE_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))
#else
#define AMBERVALE_NO_VPTR_CHECK
#endif

AMBERVALE_NO_VPTR_CHECK QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    enum class Kind { Modal, Clickable, Message, Screen, Combo, Rows, Label };
    Kind kind;
    // Only the class name is compared before the object is used. An unknown name returns null
    // before any cast, so Qt moves on to the next class in the object's hierarchy.
    if (className == QLatin1String("QFrame")) kind = Kind::Modal;
    else if (className == QLatin1String("ClickableLabel") || className == QLatin1String("ClickableFrame"))
        kind = Kind::Clickable;
    else if (className == QLatin1String("MessagePanel")) kind = Kind::Message;
    else if (className == QLatin1String("Screen")) kind = Kind::Screen;
    else if (className == QLatin1String("QComboBox")) kind = Kind::Combo;
    else if (className == QLatin1String("QListWidget")) kind = Kind::Rows;
    else if (className == QLatin1String("QLabel")) kind = Kind::Label;
    else return nullptr;
    // Every kind handled here is a widget, so anything else is left alone.
    if (!object || !object->isWidgetType()) return nullptr;
    auto* w = static_cast<QWidget*>(object);
    switch (kind) {
    // A null return keeps Qt's own interface. That happens for a QFrame without the modal mark, a
    // Screen that is not a top-level window, and a list of one column or fewer.
    case Kind::Modal: return w->property(ModalProperty).toBool() ? new ModalPanelInterface(w) : nullptr;
    case Kind::Clickable: return new ClickableInterface(w);
    case Kind::Message: return new MessagePanelInterface(w);
    case Kind::Screen: return w->isWindow() ? new ScreenInterface(w) : nullptr;
    case Kind::Combo: return new ComboBoxInterface(w);
    case Kind::Rows: return w->property(RowColumnsProperty).toInt() > 1 ? new RowsInterface(w) : nullptr;
    case Kind::Label: {
        // A label naming a field keeps Qt's own interface, which ties the two.
        auto* label = static_cast<QLabel*>(w);
        // The alert check comes first, so a label that is both an alert and selectable is read as
        // an alert. Selectable handling needs keyboard selection and no buddy.
        if (label->property(AlertProperty).toBool()) return new AlertLabelInterface(w);
        if ((label->textInteractionFlags() & Qt::TextSelectableByKeyboard) && !label->buddy())
            return new SelectableLabelInterface(w);
        return nullptr;
    }
    }
    return nullptr;
}

// The handler Filter replaced, saved by Install for Forward.
QAccessible::UpdateHandler g_previousHandler = nullptr;

// Passes an event on to whoever would have had it.
void Forward(QAccessibleEvent* event)
{
    // installUpdateHandler returns the handler it replaces, here Filter itself. The previous
    // handler is put back just for this one event and Filter is then restored; otherwise
    // updateAccessibility would re-enter Filter.
    void (*self)(QAccessibleEvent*) = QAccessible::installUpdateHandler(g_previousHandler);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(self);
}

QString Masked(const QLineEdit* edit, const QString& text)
{
    // The result has one mask character per character: three characters give three marks. The mask
    // is the style's password character for this edit.
    const QChar mask(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit));
    return QString(text.size(), mask);
}

// Every event on its way to the bus passes here.
AMBERVALE_NO_VPTR_CHECK void Filter(QAccessibleEvent* event)
{
    QObject* object = event->object();
    const QAccessible::Event type = event->type();
    const bool textChange =
        type == QAccessible::TextInserted || type == QAccessible::TextRemoved || type == QAccessible::TextUpdated;
    // Only text-change events coming from line edits are checked for masking.
    auto* edit = textChange ? qobject_cast<QLineEdit*>(object) : nullptr;
    if (edit && edit->echoMode() != QLineEdit::Normal) {
        // Qt sends a password field's real characters with each change: a
        // hidden field sends nothing, a shown one as many marks as characters.
        if (!edit->isVisible()) return;
        // Each event type is rebuilt at the same position with masked text. An update masks both
        // its removed and its inserted text. The original event is never forwarded.
        if (type == QAccessible::TextInserted) {
            auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
            QAccessibleTextInsertEvent masked(object, e->changePosition(), Masked(edit, e->textInserted()));
            Forward(&masked);
        } else if (type == QAccessible::TextRemoved) {
            auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
            QAccessibleTextRemoveEvent masked(object, e->changePosition(), Masked(edit, e->textRemoved()));
            Forward(&masked);
        } else {
            auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
            QAccessibleTextUpdateEvent masked(object, e->changePosition(), Masked(edit, e->textRemoved()),
                                              Masked(edit, e->textInserted()));
            Forward(&masked);
        }
        return;
    }
    // The alert handling applies to message panels and to labels marked by MarkAlert; any other
    // ObjectShow or Alert passes through unchanged.
    if ((type == QAccessible::ObjectShow || type == QAccessible::Alert) && object &&
        (qobject_cast<MessagePanel*>(object) || object->property(AlertProperty).toBool())) {
        // The bus forwards no alert event: a screen reader announces an alert
        // that becomes showing. The panel's own show is left out, so that one
        // message is announced once, also when it replaces another.
        if (type == QAccessible::ObjectShow) return;
        if (type == QAccessible::Alert) {
            QAccessibleEvent shown(object, QAccessible::ObjectShow);
            Forward(&shown);
            return;
        }
    }
    // All other events go on unchanged.
    Forward(event);
}

} // namespace

namespace accessible {

void Install()
{
    // The static flag makes later calls no-ops. Installing the handler twice would otherwise save
    // Filter as its own previous handler.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(Factory);
    g_previousHandler = QAccessible::installUpdateHandler(Filter);
}

void MarkModalPanel(QWidget* panel)
{
    // A panel already marked, or a null panel, is left as it is.
    if (!panel || panel->property(ModalProperty).toBool()) return;
    panel->setProperty(ModalProperty, true);
    // An interface made before the mark would keep the old role.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(panel);
    // Any interface that is not a dialog is deleted, so the next query runs Factory and gets a
    // ModalPanelInterface.
    if (iface && iface->role() != QAccessible::Dialog)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void MarkAlert(QWidget* label)
{
    // Works like MarkModalPanel, but with the alert property and the AlertMessage role.
    if (!label || label->property(AlertProperty).toBool()) return;
    label->setProperty(AlertProperty, true);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
    if (iface && iface->role() != QAccessible::AlertMessage)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void Announce(QWidget* alert)
{
    if (!alert) return;
    // Filter turns this Alert into ObjectShow for a message panel or a marked label. Any other
    // widget's Alert is forwarded as is.
    QAccessibleEvent event(alert, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

void ReadAsRows(QWidget* list, int columns)
{
    if (!list) return;
    // Unlike the marks, the column count is written on every call. An existing RowsInterface reads
    // it live, so only an interface of another kind has to be dropped. With one column or fewer,
    // Factory returns null and Qt's own list interface is used.
    list->setProperty(RowColumnsProperty, columns);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    if (iface && !dynamic_cast<RowsInterface*>(iface)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

} // namespace accessible
