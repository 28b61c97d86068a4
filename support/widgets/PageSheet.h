#pragma once

#include "support/widgets/IPageHandler.h"

#include <QDialog>
#include <QIcon>
#include <QString>
#include <vector>

class QPushButton;
class QStackedWidget;
class QTabWidget;

namespace vx::support {

// Runs pages as a wizard (Back, Next, Finish, Cancel) or as a tabbed dialog (OK, Cancel,
// Apply) and tells one IPageHandler about everything that happens on them.
//
// Wizard: Back is greyed on the first page, Finish stands in for Next on the last, the
// caption is the current page's title. Back never asks the handler; Next asks onLeavePage;
// Finish asks onLeavePage of the last page, then onFinish, and closes only when both agree.
// Tabs: the caption is the sheet's; Apply (and OK, which applies) asks onLeavePage of the
// current page, then onFinish.
class PageSheet final : public QDialog {
    Q_OBJECT
public:
    enum class Button { Back, Next, Finish, Cancel, Ok, Apply, Help };

    // handler is not owned and must outlive the sheet.
    PageSheet(IPageHandler* handler, bool wizard, const QString& caption, QWidget* parent = nullptr);
    ~PageSheet() override;
    PageSheet(const PageSheet&) = delete;
    PageSheet& operator=(const PageSheet&) = delete;

    // Appends page (the sheet takes it over). index is the number the handler is given for
    // it; -1 takes the next one. A page without help removes the Help button (any page
    // without help removes it for the whole sheet). Returns the page's index.
    int addPage(QWidget* page, const QString& title, int index = -1, const QIcon& icon = {},
                bool help = false);

    // Shows the sheet modally: QDialog::Accepted after Finish or OK, else Rejected.
    int run();

    // A tool tip for a control on a page (typically set in onInitPage).
    static void setToolTip(QWidget* control, const QString& text);

    [[nodiscard]] bool isWizard() const { return m_wizard; }
    [[nodiscard]] int pageCount() const { return static_cast<int>(m_pages.size()); }
    // The handler's index of the current page; -1 before the first page is shown.
    [[nodiscard]] int currentPage() const;
    [[nodiscard]] QWidget* pageWindow(int index) const;
    [[nodiscard]] QPushButton* button(Button which) const;

    // What the buttons do, callable directly. Each returns whether it went through.
    bool next();
    bool back();
    bool finish();
    bool apply();
    // Makes the page with this index current (tabs, or a jump in a wizard): the current page
    // is asked onKillPage, the new one onActivatePage.
    bool setCurrentPage(int index);

signals:
    void helpRequested(int page);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class InputFilter;
    bool preTranslate(QObject* watched, QEvent* event);

    struct Page {
        QWidget* window = nullptr;
        int index = 0;
        QString title;
        QIcon icon;
        bool help = false;
        bool initialised = false;
    };

    [[nodiscard]] int positionOf(int index) const;
    [[nodiscard]] int positionOfWindow(const QObject* window) const;
    bool moveTo(int position);
    void updateWizard();
    void onTabChanged(int position);

    IPageHandler* m_handler;
    bool m_wizard;
    QString m_caption;
    std::vector<Page> m_pages;
    int m_current = -1;
    bool m_cancelled = false;
    bool m_switchingTabs = false;
    bool m_dispatching = false;
    InputFilter* m_inputFilter;
    QStackedWidget* m_stack = nullptr;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_help = nullptr;
};

} // namespace vx::support
