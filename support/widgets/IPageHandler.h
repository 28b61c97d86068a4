#pragma once

class QEvent;
class QWidget;

namespace vx::support {

// Everything that happens on the pages of a PageSheet, in one object: the handler of a
// wizard or an options dialog decides when pages are filled, checked and stored, and the
// pages (plain widgets, or classes over their forms) do the filling and storing. Page
// indices are those given to PageSheet::addPage.
class IPageHandler {
public:
    virtual ~IPageHandler() = default;

    // Next, and before Finish (Apply and OK in tab mode); false keeps the page.
    virtual bool onLeavePage(int page, QWidget* pageWindow) = 0;
    // Once, the first time the page is shown (before its first onActivatePage).
    virtual void onInitPage(int page, QWidget* pageWindow) = 0;
    // Every time the page becomes current; false refuses it (the sheet stays where it was).
    virtual bool onActivatePage(int page, QWidget* pageWindow) = 0;
    // When the page stops being current; false keeps it.
    virtual bool onKillPage(int page, QWidget* pageWindow) = 0;
    // After onLeavePage of the last page agreed (and on Apply/OK in tab mode); false keeps
    // the sheet open.
    virtual bool onFinish() = 0;
    // Once, when the sheet is cancelled (Cancel, Escape or the close box).
    virtual void onCancel() = 0;
    // Every event of the page window itself; true means handled (the page does not see it).
    virtual bool onPageMessage(int page, QWidget* pageWindow, QEvent* event) = 0;
    // After the page handled an event that onPageMessage left alone.
    virtual void onAfterMessage(int page, QWidget* pageWindow, QEvent* event) = 0;
    // Key and mouse input for any control on the page, before the control; true swallows it.
    virtual bool onPreTranslate(int page, QWidget* pageWindow, QEvent* event) = 0;
};

// A handler that agrees to everything and handles nothing: derive and override what you need.
class PageHandlerBase : public IPageHandler {
public:
    bool onLeavePage(int /*page*/, QWidget* /*pageWindow*/) override { return true; }
    void onInitPage(int /*page*/, QWidget* /*pageWindow*/) override {}
    bool onActivatePage(int /*page*/, QWidget* /*pageWindow*/) override { return true; }
    bool onKillPage(int /*page*/, QWidget* /*pageWindow*/) override { return true; }
    bool onFinish() override { return true; }
    void onCancel() override {}
    bool onPageMessage(int /*page*/, QWidget* /*pageWindow*/, QEvent* /*event*/) override { return false; }
    void onAfterMessage(int /*page*/, QWidget* /*pageWindow*/, QEvent* /*event*/) override {}
    bool onPreTranslate(int /*page*/, QWidget* /*pageWindow*/, QEvent* /*event*/) override { return false; }
};

} // namespace vx::support
