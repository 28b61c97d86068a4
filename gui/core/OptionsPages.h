#pragma once

#include "app/core/Settings.h"

#include <QKeySequence>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QKeySequenceEdit;

namespace Ui {
class OptionsGeneralPage;
class OptionsStartupPage;
class OptionsSecurityPage;
class OptionsHotKeysPage;
class OptionsFlashDrivePage;
} // namespace Ui

namespace vx::gui {

// What the options sheet needs from the program around it.
struct OptionsEnvironment {
    // Whether global hot keys can work in this session, and why not (platform/desktop's
    // GlobalHotKeys tells); the Hot keys page says so when they cannot.
    bool hotKeysAvailable = true;
    QString hotKeysUnavailableReason;
    // How this session measures the user's inactivity (platform/desktop's UserIdleTime tells);
    // the Security page says when it cannot, and what the logind hint gives where that is it.
    enum class IdleMeasure { Exact, LogindHint, None };
    IdleMeasure idleMeasure = IdleMeasure::Exact;
    // The container file chooser of "Add..." on the Startup page; empty when cancelled.
    std::function<QString(QWidget* owner)> chooseContainer;
};

// One page of the options sheet: its Designer form, translated, with tool tips and the
// reactions of its controls. The sheet's handler hands every page the same working copy of
// the settings.
class OptionsPageWidget : public QWidget {
public:
    using QWidget::QWidget;

    // Shows the settings in the controls; called once, the first time the page is shown.
    virtual void load(const Settings& settings) = 0;
    // Writes the controls into the settings. False when an entry is invalid: with
    // showProblems the page says so and puts the focus on it.
    virtual bool save(Settings& settings, bool showProblems) = 0;
};

// A page over the generated class `Form` of its Designer form: the constructor sets the form
// up on the page and translates it; the page reaches its controls through m_ui.
template <typename Form> class OptionsFormPage : public OptionsPageWidget {
protected:
    OptionsFormPage();
    ~OptionsFormPage() override;

    std::unique_ptr<Form> m_ui;
};

class OptionsGeneralPage final : public OptionsFormPage<Ui::OptionsGeneralPage> {
public:
    OptionsGeneralPage();

    void load(const Settings& settings) override;
    bool save(Settings& settings, bool showProblems) override;
};

class OptionsStartupPage final : public OptionsFormPage<Ui::OptionsStartupPage> {
public:
    explicit OptionsStartupPage(std::function<QString(QWidget* owner)> chooseContainer);

    void load(const Settings& settings) override;
    bool save(Settings& settings, bool showProblems) override;

private:
    void updateEnabling();
    void addStartup();
    void removeSelected();
    void removeAll();

    std::function<QString(QWidget* owner)> m_chooseContainer;
};

class OptionsSecurityPage final : public OptionsFormPage<Ui::OptionsSecurityPage> {
public:
    explicit OptionsSecurityPage(OptionsEnvironment::IdleMeasure idleMeasure);

    void load(const Settings& settings) override;
    // False with auto unmount on and a period that is not a number above 0.
    bool save(Settings& settings, bool showProblems) override;

private:
    void updateEnabling();
    void showIdleMeasure();

    OptionsEnvironment::IdleMeasure m_idleMeasure;
};

class OptionsHotKeysPage final : public OptionsFormPage<Ui::OptionsHotKeysPage> {
public:
    OptionsHotKeysPage(bool available, QString unavailableReason);

    void load(const Settings& settings) override;
    bool save(Settings& settings, bool showProblems) override;

    // The hot-key control's form of an entry and back (key code and modifier flags as the
    // settings store them). An empty sequence when the key has no Qt key.
    [[nodiscard]] static QKeySequence keySequenceOf(std::uint16_t virtualKey, std::uint16_t flags);
    // False when the sequence is empty or its key cannot be a hot key.
    static bool hotKeyOf(const QKeySequence& sequence, std::uint16_t& virtualKey, std::uint16_t& flags);

private:
    // A settings entry and the two controls that edit it.
    struct Row {
        const char* entry;
        QCheckBox* check;
        QKeySequenceEdit* key;
    };
    [[nodiscard]] std::array<Row, 2> rows() const;
    void updateEnabling();
    void showAvailability();

    bool m_available;
    QString m_unavailableReason;
};

class OptionsFlashDrivePage final : public OptionsFormPage<Ui::OptionsFlashDrivePage> {
public:
    void load(const Settings& settings) override;
    bool save(Settings& settings, bool showProblems) override;
};

} // namespace vx::gui
