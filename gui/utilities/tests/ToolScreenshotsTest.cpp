/*
 * Fills each window with sample content and saves a picture of it, once per language row. The
 * windows test switches the shared translator first and then builds one window after another in
 * its own block, handing each to shoot, which adds the current language to the picture's name. The
 * text encrypter's title is compared with the row's expected text, which shows that the language
 * really took effect.
 */
#include "app/core/Settings.h"
#include "app/external/ToralUtilities.h"
#include "gui/core/CChangePasswordDlg.h"
#include "gui/core/CPasswordDlg.h"
#include "gui/core/CPasswordWithKeyFileDlg.h"
#include "gui/core/Language.h"
#include "gui/core/OptionsSheet.h"
#include "gui/utilities/CPasswordsGeneratorDlg.h"
#include "gui/utilities/CTextEncoderDlg.h"
#include "gui/utilities/CWipeManagerDlg.h"
#include "gui/utilities/ToolProgressWindow.h"
#include "support/widgets/PageSheet.h"
#include "support/widgets/Tr.h"
#include "support/widgets/testing/Screenshot.h"

#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace vx;
using namespace vx::gui;

// Pictures of every window of the security tools and of the options pages, in English and
// German, and a check that the German ones are German.
class ToolScreenshotsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windows_data();
    void windows();

private:
    void shoot(QWidget* window, const QString& name);
    // Fetched once in initTestCase and used by both language rows.
    ToralUtilities::ITranslator* m_translator = nullptr;
    // Set at the start of each row, before the first shoot, which reads it for the file name.
    QString m_language;
};

void ToolScreenshotsTest::initTestCase() {
    // When this fails, Qt Test does not run the test functions, so windows() never meets a null
    // translator.
    QVERIFY(ToralUtilities::getToralFactory()->getTranslator(&m_translator));
    // As in a desktop session: the offscreen platform names no icon theme.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
}

// For example "text-encrypter" in the German row becomes "text-encrypter-German", so the rows do
// not overwrite each other's pictures.
void ToolScreenshotsTest::shoot(QWidget* window, const QString& name) {
    testing::showAndSaveScreenshot(window, name + QStringLiteral("-") + m_language);
}

void ToolScreenshotsTest::windows_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("textEncrypterTitle");
    QTest::newRow("English") << "English"
                             << "Text encrypter";
    QTest::newRow("German") << "German" << QString::fromUtf8("Textverschlüsselung");
}

void ToolScreenshotsTest::windows() {
    QFETCH(QString, language);
    QFETCH(QString, textEncrypterTitle);
    m_language = language;
    // English has no file to load: it is what remains once a language is unloaded. Unloading first
    // keeps a row independent of the one before it.
    m_translator->unload();
    if (language != QLatin1String("English")) {
        QVERIFY2(m_translator->load(LanguageManager::languageFolder() + QStringLiteral("/") + language),
                 "build the vx_languages target first");
    }

    {
        // Built after the language is loaded, because the title is read right after construction.
        // The low iteration count keeps the key derivation short.
        CTextEncoderDlg dialog(nullptr, 1000);
        QCOMPARE(dialog.windowTitle(), textEncrypterTitle);
        dialog.findChild<QLineEdit*>("passwordEdit")->setText("secret");
        dialog.findChild<QPlainTextEdit*>("sourceEdit")
            ->setPlainText(
                QString::fromUtf8("Meet me at the station at noon.\nBring the blue folder – and the key."));
        // Called directly instead of through the button, so that the picture shows a filled result
        // box.
        dialog.encrypt();
        shoot(&dialog, "text-encrypter");
    }
    {
        CPasswordsGeneratorDlg dialog;
        dialog.generate();
        shoot(&dialog, "password-generator");
    }
    // Declared outside the block below so that the files outlive the dialog that lists them.
    QTemporaryDir dir;
    {
        for (const auto& [name, size] :
             std::initializer_list<std::pair<const char*, int>>{{"report.pdf", 48213},
                                                                {"notes.txt", 912},
                                                                {"photos/holiday.jpg", 2400000},
                                                                {"music/song.mp3", 5300000}}) {
            // The file is opened for writing without its folder being made, so
            // "photos/holiday.jpg" needs "photos" first.
            QDir().mkpath(QFileInfo(dir.filePath(name)).path());
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Sets the length without writing any content; the picture only needs files of
            // plausible sizes.
            QVERIFY(file.resize(size));
        }
        CWipeManagerDlg dialog;
        // Two files and two folders are passed, so the list is pictured with both kinds of input.
        dialog.importPaths({dir.filePath("report.pdf"), dir.filePath("notes.txt"), dir.filePath("photos"),
                            dir.filePath("music")});
        shoot(&dialog, "wipe-manager");
    }
    {
        ToolProgressWindow window(nullptr);
        window.setCaptionText(vx::tr("Wiping..."));
        window.setStep(vx::tr("Wiping files"));
        window.setText(vx::tr("Wiping \"%1\"...").arg("holiday.jpg"));
        // The range is set before the position, so the main bar stands at 40 of 100 while the
        // lower one stands at 70.
        window.setRange(100);
        window.setPos(40);
        window.showSubBar(true);
        window.setSubPos(70);
        shoot(&window, "wipe-progress");
        window.finish();
    }
    {
        // Only the middle flag differs between the two dialogs; it selects the form with a
        // keyfile.
        CChangePasswordDlg withKeyfile({false, true, false});
        shoot(&withKeyfile, "new-password-with-keyfile");
        CChangePasswordDlg plain({false, false, false});
        shoot(&plain, "new-password");
        CPasswordDlg password;
        shoot(&password, "password");
        CPasswordWithKeyFileDlg keyfile;
        shoot(&keyfile, "password-with-keyfile");
    }
    {
        Settings settings;
        settings.startups = {"/home/anna/Private.vxc", "/media/anna/USB/Work.vxc"};
        settings.runAtLogon = true;
        OptionsEnvironment environment;
        // The hot-keys page is pictured in the state where hot keys cannot be used and a reason is
        // given.
        environment.hotKeysAvailable = false;
        environment.hotKeysUnavailableReason = QStringLiteral("Wayland");
        OptionsHandler handler(settings, environment);
        // Locals are destroyed in reverse order, so the sheet goes before the handler, and the
        // handler before the settings and environment passed to it. Keep this order of
        // declarations.
        auto sheet = createOptionsSheet(handler, nullptr);
        // Index n names page n of the sheet, so this list must follow the order of the pages.
        const char* pages[] = {"general", "startup", "security", "hot-keys", "flash-drive"};
        sheet->show();
        for (int page = 0; page < 5; ++page) {
            QVERIFY(sheet->setCurrentPage(page));
            // A page that was hidden while the sheet took its size lays out when shown.
            sheet->pageWindow(page)->layout()->activate();
            shoot(sheet.get(), QStringLiteral("options-") + QString::fromLatin1(pages[page]));
        }
        sheet->button(support::PageSheet::Button::Cancel)->click();
    }
}

QTEST_MAIN(ToolScreenshotsTest)
#include "ToolScreenshotsTest.moc"
