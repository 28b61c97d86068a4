/*
 * Drives a set of pages through one handler, either as a stack with wizard buttons or as tabs.
 * Changes of page go through moveTo(), which asks the old page to go, initialises the new one
 * once, asks it to activate and only then updates m_current. Pages have two numbers: the handler's
 * index and the position in m_pages, which matches the position in the stack or tab widget. Two
 * event filters feed the handler, one on the application for input to controls and one on each
 * page for its own events.
 */
#include "support/widgets/PageSheet.h"

#include "support/widgets/Tr.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vx::support {

namespace {

// ShortcutOverride is listed because Qt sends it ahead of the KeyPress, to let a control claim a
// key before shortcuts do. Mouse moves are not input here.
bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

QPushButton* makeButton(const char* text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(vx::tr(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default, so one with the focus would take over Enter.
    // Switching that off leaves Enter to the button chosen with setDefault().
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Input for the controls of the current page, seen before the controls (an application
// filter: it runs before any filter of the controls themselves).
class PageSheet::InputFilter final : public QObject {
public:
    explicit InputFilter(PageSheet* sheet) : QObject(sheet), m_sheet(sheet) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An application filter sees the events of all objects on the GUI thread, so the cheap
        // type test comes first. isWidgetType() must hold before preTranslate() casts watched to a
        // QWidget.
        return isInput(event->type()) && watched->isWidgetType() && m_sheet->preTranslate(watched, event);
    }

private:
    PageSheet* m_sheet;
};

PageSheet::PageSheet(IPageHandler* handler, bool wizard, const QString& caption, QWidget* parent)
    : QDialog(parent), m_handler(handler), m_wizard(wizard), m_caption(caption),
      m_inputFilter(new InputFilter(this)) {
    setObjectName(QStringLiteral("pageSheet"));
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout();
    m_help = makeButton(QT_TRANSLATE_NOOP("vx", "Help"), "helpButton", this);
    buttons->addWidget(m_help);
    buttons->addStretch();
    // Only the widgets of the chosen mode are created; the pointers of the other mode stay null,
    // and button() returns null for them.
    if (m_wizard) {
        m_stack = new QStackedWidget(this);
        m_stack->setObjectName(QStringLiteral("pages"));
        layout->addWidget(m_stack, 1);
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line);
        m_back = makeButton(QT_TRANSLATE_NOOP("vx", "< &Back"), "backButton", this);
        m_next = makeButton(QT_TRANSLATE_NOOP("vx", "&Next >"), "nextButton", this);
        m_finish = makeButton(QT_TRANSLATE_NOOP("vx", "&Finish"), "finishButton", this);
        m_cancel = makeButton(QT_TRANSLATE_NOOP("vx", "Cancel"), "cancelButton", this);
        m_next->setDefault(true);
        buttons->addWidget(m_back);
        buttons->addWidget(m_next);
        buttons->addWidget(m_finish);
        buttons->addSpacing(8);
        buttons->addWidget(m_cancel);
        connect(m_back, &QPushButton::clicked, this, &PageSheet::back);
        connect(m_next, &QPushButton::clicked, this, &PageSheet::next);
        connect(m_finish, &QPushButton::clicked, this, &PageSheet::finish);
    } else {
        m_tabs = new QTabWidget(this);
        m_tabs->setObjectName(QStringLiteral("pages"));
        layout->addWidget(m_tabs, 1);
        m_ok = makeButton(QT_TRANSLATE_NOOP("vx", "OK"), "okButton", this);
        m_cancel = makeButton(QT_TRANSLATE_NOOP("vx", "Cancel"), "cancelButton", this);
        m_apply = makeButton(QT_TRANSLATE_NOOP("vx", "&Apply"), "applyButton", this);
        m_ok->setDefault(true);
        buttons->addWidget(m_ok);
        buttons->addWidget(m_cancel);
        buttons->addWidget(m_apply);
        connect(m_ok, &QPushButton::clicked, this, [this] {
            if (apply()) {
                accept();
            }
        });
        connect(m_apply, &QPushButton::clicked, this, &PageSheet::apply);
        connect(m_tabs, &QTabWidget::currentChanged, this, &PageSheet::onTabChanged);
    }
    // reject() is virtual and QDialog also calls it for Escape and the close box, so every way of
    // cancelling reaches the handler through the same override.
    connect(m_cancel, &QPushButton::clicked, this, &PageSheet::reject);
    connect(m_help, &QPushButton::clicked, this, [this] { emit helpRequested(currentPage()); });
    layout->addLayout(buttons);
}

PageSheet::~PageSheet() {
    // The pages are child widgets and outlive this destructor body, so the filters come off before
    // the sheet's own members are gone.
    qApp->removeEventFilter(m_inputFilter);
    for (const Page& page : m_pages) {
        page.window->removeEventFilter(this);
    }
}

int PageSheet::addPage(QWidget* page, const QString& title, int index, const QIcon& icon, bool help) {
    // A negative index takes one more than the highest in use: after 3 and 7 comes 8, and an empty
    // sheet starts at 0.
    if (index < 0) {
        index = 0;
        for (const Page& existing : m_pages) {
            index = std::max(index, existing.index + 1);
        }
    }
    m_pages.push_back(Page{page, index, title, icon, help, false});
    page->installEventFilter(this);
    if (m_wizard) {
        m_stack->addWidget(page);
    } else {
        // The first tab added becomes current at once and emits currentChanged; the flag keeps
        // that from reaching the handler before the sheet is shown.
        m_switchingTabs = true;
        m_tabs->addTab(page, icon, title);
        m_switchingTabs = false;
    }
    return index;
}

// Returns the first match, so of two pages given the same index only the earlier can be found by
// it.
int PageSheet::positionOf(int index) const {
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i].index == index) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int PageSheet::positionOfWindow(const QObject* window) const {
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i].window == window) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int PageSheet::currentPage() const {
    return m_current < 0 ? -1 : m_pages[m_current].index;
}

QWidget* PageSheet::pageWindow(int index) const {
    const int position = positionOf(index);
    return position < 0 ? nullptr : m_pages[position].window;
}

QPushButton* PageSheet::button(Button which) const {
    switch (which) {
    case Button::Back:
        return m_back;
    case Button::Next:
        return m_next;
    case Button::Finish:
        return m_finish;
    case Button::Cancel:
        return m_cancel;
    case Button::Ok:
        return m_ok;
    case Button::Apply:
        return m_apply;
    case Button::Help:
        return m_help;
    }
    return nullptr;
}

void PageSheet::setToolTip(QWidget* control, const QString& text) {
    if (control != nullptr) {
        control->setToolTip(text);
    }
}

int PageSheet::run() {
    return exec();
}

void PageSheet::showEvent(QShowEvent* event) {
    // Help shows only when each page has help; a sheet without pages hides it.
    bool allHelp = !m_pages.empty();
    for (const Page& page : m_pages) {
        allHelp = allHelp && page.help;
    }
    m_help->setVisible(allHelp);
    qApp->removeEventFilter(m_inputFilter);
    qApp->installEventFilter(m_inputFilter);
    // The first page is filled before the base class handles the show event. A sheet shown again
    // keeps its current page and does not activate it anew.
    if (m_current < 0 && !m_pages.empty()) {
        moveTo(0);
    }
    QDialog::showEvent(event);
}

// Takes a position, not a handler index; -1 from positionOf() is refused here. Moving to the page
// that is already current skips onKillPage but asks onActivatePage again.
bool PageSheet::moveTo(int position) {
    if (position < 0 || position >= pageCount()) {
        return false;
    }
    if (m_current >= 0 && position != m_current) {
        const Page& leaving = m_pages[m_current];
        if (!m_handler->onKillPage(leaving.index, leaving.window)) {
            return false;
        }
    }
    Page& target = m_pages[position];
    if (!target.initialised) {
        // Set before the call, so a page change made from within onInitPage cannot initialise the
        // page a second time.
        target.initialised = true;
        m_handler->onInitPage(target.index, target.window);
    }
    if (!m_handler->onActivatePage(target.index, target.window)) {
        // A clicked tab is already in front when the handler refuses, so it is switched back. A
        // wizard's stack has not moved yet and needs no undoing.
        if (!m_wizard && m_current >= 0) {
            m_switchingTabs = true;
            m_tabs->setCurrentIndex(m_current);
            m_switchingTabs = false;
        }
        return false;
    }
    m_current = position;
    if (m_wizard) {
        m_stack->setCurrentIndex(position);
        updateWizard();
    } else if (m_tabs->currentIndex() != position) {
        m_switchingTabs = true;
        m_tabs->setCurrentIndex(position);
        m_switchingTabs = false;
    }
    return true;
}

// With three pages, position 0 has Back greyed and Next shown, and position 2 shows Finish
// instead. A single page is both first and last: Back greyed, Finish shown.
void PageSheet::updateWizard() {
    const bool last = m_current == pageCount() - 1;
    m_back->setEnabled(m_current > 0);
    m_next->setVisible(!last);
    m_finish->setVisible(last);
    (last ? m_finish : m_next)->setDefault(true);
    setWindowTitle(m_pages[m_current].title);
}

void PageSheet::onTabChanged(int position) {
    if (m_switchingTabs || position == m_current) {
        return;
    }
    const int before = m_current;
    // QTabWidget has switched before it signals, so a refusal by onKillPage, which moveTo() does
    // not undo, is reverted here.
    if (!moveTo(position) && before >= 0) {
        m_switchingTabs = true;
        m_tabs->setCurrentIndex(before);
        m_switchingTabs = false;
    }
}

bool PageSheet::next() {
    if (!m_wizard || m_current < 0 || m_current + 1 >= pageCount()) {
        return false;
    }
    const Page& page = m_pages[m_current];
    // onLeavePage comes first, then onKillPage inside moveTo(); either can keep the page.
    if (!m_handler->onLeavePage(page.index, page.window)) {
        return false;
    }
    return moveTo(m_current + 1);
}

bool PageSheet::back() {
    if (!m_wizard || m_current <= 0) {
        return false;
    }
    // onLeavePage is not asked, so unchecked entries do not block going back, but moveTo() still
    // asks onKillPage and onActivatePage.
    return moveTo(m_current - 1);
}

bool PageSheet::finish() {
    if (!m_wizard || m_current < 0) {
        return false;
    }
    const Page& page = m_pages[m_current];
    // onFinish runs only if the page agreed to be left. Closing through done() bypasses reject(),
    // so onCancel is not called.
    if (!m_handler->onLeavePage(page.index, page.window) || !m_handler->onFinish()) {
        return false;
    }
    done(QDialog::Accepted);
    return true;
}

// Leaves the sheet open and does not ask onKillPage. Apply followed by OK runs onFinish twice, so
// the handler must cope with storing repeatedly.
bool PageSheet::apply() {
    if (m_wizard || m_current < 0) {
        return false;
    }
    const Page& page = m_pages[m_current];
    return m_handler->onLeavePage(page.index, page.window) && m_handler->onFinish();
}

bool PageSheet::setCurrentPage(int index) {
    return moveTo(positionOf(index));
}

void PageSheet::reject() {
    if (!m_cancelled) {
        // Set before the call, so a reject() from within onCancel does not notify again. It is
        // never reset: one sheet reports one cancel at most.
        m_cancelled = true;
        m_handler->onCancel();
    }
    QDialog::reject();
}

bool PageSheet::preTranslate(QObject* watched, QEvent* event) {
    if (m_current < 0 || !isVisible()) {
        return false;
    }
    const Page& page = m_pages[m_current];
    auto* widget = static_cast<QWidget*>(watched);
    // isAncestorOf() stops at window borders, so input to a separate dialog opened from the page
    // is not offered to the handler.
    return (widget == page.window || page.window->isAncestorOf(widget)) &&
           m_handler->onPreTranslate(page.index, page.window, event);
}

bool PageSheet::eventFilter(QObject* watched, QEvent* event) {
    // Only the pages' own filter comes here: Qt has already given the event to the page's
    // layout, so the page is laid out whatever the handler does.
    const int position = positionOfWindow(watched);
    // While a page is handling an event, further events sent to pages pass straight through,
    // without onPageMessage or onAfterMessage.
    if (position < 0 || m_dispatching) {
        return QDialog::eventFilter(watched, event);
    }
    const Page& page = m_pages[position];
    if (m_handler->onPageMessage(page.index, page.window, event)) {
        return true;
    }
    // The page handles the event here, so that the handler can be told afterwards.
    m_dispatching = true;
    // QWidget::event() is protected but QObject::event() is public, hence the cast. The direct
    // call skips the event filters, and returning true below stops Qt from delivering the event a
    // second time.
    static_cast<QObject*>(page.window)->event(event);
    m_dispatching = false;
    m_handler->onAfterMessage(page.index, page.window, event);
    return true;
}

} // namespace vx::support
