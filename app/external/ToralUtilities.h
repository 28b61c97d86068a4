#pragma once

// The user-interface services library of the desktop program: splash, translator, task
// runner and progress window. Windows are Qt widgets; texts are QStrings.
//
// Every object handed out through an out-parameter (or returned by createSplash) carries one
// reference that the receiver owns and gives back with release(). The factory itself is one
// process-wide object and is never freed.

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace ToralUtilities {

// The first three virtual operations are the destructor, addRef and release.
class IToralObject {
public:
    virtual ~IToralObject() = default;
    // Returns the new count.
    virtual std::int32_t addRef() = 0;
    // Returns the new count; the object is gone once it reaches zero.
    virtual std::int32_t release() = 0;
};

// Splash modes.
inline constexpr int kSplashShowNow = 1;       // show(): on screen and painted before returning
inline constexpr int kSplashCloseByItself = 2; // finish(): vanishes kSplashPauseMs later
inline constexpr int kSplashCloseNow = 1;      // finish(): vanishes at once
inline constexpr int kSplashPauseMs = 1500;

class ISplash : public IToralObject {
public:
    virtual void show(int mode) = 0;
    virtual void finish(int mode) = 0;
    // A picture file or a Qt resource (":/..."); false when it cannot be read.
    virtual bool loadPicture(const QString& path) = 0;
};

class ITranslator : public IToralObject {
public:
    // Loads the language file at path (a .qm file; the suffix may be left out) in place of
    // the current one. False when it is missing or damaged: the program then stays in
    // English, the source language.
    virtual bool load(const QString& path) = 0;
    // The text in the current language; the text itself when none is loaded or the text is
    // not translated.
    virtual QString translate(const QString& text) = 0;
    // Translates the window's title and texts; with children != 0 also those of every
    // control inside it. The source text of each is kept, so a later call in another
    // language translates from the source again. flags is reserved (0).
    virtual void translateWindow(QWidget* window, int children = 1, int flags = 0) = 0;
    // Translates the entries of a QMenuBar or QMenu and its submenus.
    virtual void translateMenu(QWidget* menu) = 0;
    // Back to English.
    virtual void unload() = 0;
};

// The step sink a task runner hands to each step. Steps run on a worker thread; every call
// here may be made from it (window updates are carried over to the GUI thread).
class IBuilder {
public:
    virtual ~IBuilder() = default;
    // Lets the window catch up; a no-op off the GUI thread. Returns 0 once cancelled, else 1.
    virtual int pumpMessages() = 0;
    virtual void setText(const QString& text) = 0;
    virtual void setPos(int percent) = 0;
    virtual void showSubProgress(bool show) = 0;
    virtual void setSubPos(int percent) = 0;
    // The runner's window, as the owner of message boxes. The program's messageBoxFor may be
    // called with it from a step: it runs the box on the GUI thread and waits for the answer.
    virtual QWidget* getWindow() = 0;
    virtual bool isCancelled() = 0;
    virtual void showProgress(bool show) = 0;
    // Runs fn on the GUI thread and waits for it (a file dialog, a question of one's own).
    virtual void runOnGui(const std::function<void()>& fn) = 0;
};

// A step returns true to go on, false to stop the run.
using StepFunction = std::function<bool(IBuilder&)>;

class ITaskRunner : public IToralObject {
public:
    virtual void addStep(const QString& caption, StepFunction step) = 0;
    // Runs the steps one after another on a worker thread while the runner's window shows
    // modally over parent. 1 when every step returned true and nobody cancelled, else 0.
    // An exception thrown by a step ends the run and is thrown again here. Call on the GUI
    // thread.
    virtual int run(QWidget* parent, const QString& title) = 0;
    // Asked (Yes/No) before a cancel takes effect; empty cancels without asking.
    virtual void setCancelQuestion(const QString& text) = 0;
};

// A progress window with Cancel. Shown when created. Setters may be called from any thread.
class IProgress : public IToralObject {
public:
    virtual QWidget* getWindow() = 0;
    virtual void setRange(std::int64_t min, std::int64_t max) = 0;
    virtual void setPos(std::int64_t pos) = 0;
    virtual void setText(const QString& text) = 0;
    virtual void setCaption(const QString& text) = 0;
    // On the GUI thread: handles pending window events (call between units of work).
    // Returns 0 once cancelled, else 1.
    virtual int pumpMessages() = 0;
    virtual bool isCancelled() = 0;
    virtual void enableCancel(bool enable) = 0;
    // Runs work on a worker thread while this window stays up modally, and returns when it
    // is done. Called on a worker (the window then made from there, on the GUI thread), the
    // work runs on that worker; the GUI thread must keep handling events meanwhile.
    virtual void runWorker(const std::function<void(IProgress&)>& work) = 0;
};

class IToralFactory {
public:
    virtual ISplash* createSplash() = 0;
    // The one translator of the process, with a new reference.
    virtual bool getTranslator(ITranslator** out) = 0;
    virtual bool createTaskRunner(ITaskRunner** out) = 0;
    // The window is made and shown on the GUI thread, from whichever thread asks.
    virtual bool createProgress(IProgress** out, QWidget* parent) = 0;

protected:
    ~IToralFactory() = default;
};

// The process-wide factory (never freed). Create the QApplication first.
IToralFactory* getToralFactory();

} // namespace ToralUtilities
