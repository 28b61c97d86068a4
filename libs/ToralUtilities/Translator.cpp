/*
 * Looks texts up in one loaded Qt translation file and rewrites the texts of whole widget trees.
 * load() and unload() swap the language under a mutex that translateIn() takes too. A walk goes
 * from translateWindow() through translateWidget() and translateActions(), with each text passing
 * translateRole(). That method keeps the source text and the last result as dynamic properties on
 * the object, so a switch of language starts from the source and not from an earlier translation.
 * load() does not walk the widgets; callers do that afterwards.
 */
#include "libs/ToralUtilities/Translator.h"

#include "support/widgets/Tr.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMutexLocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

namespace ToralUtilities {

namespace {

// Submenus nest a few levels at most; the bound only guards against a menu that holds itself.
constexpr int kMaxMenuDepth = 16;

// Names the property that holds the source text of one role; "text" gives "vxSource.text". Roles
// keep several texts of one object apart.
QByteArray sourceKey(const char* role) {
    return QByteArray("vxSource.") + role;
}
QByteArray shownKey(const char* role) {
    return QByteArray("vxShown.") + role;
}

} // namespace

bool Translator::load(const QString& path) {
    // The old language goes first, so a failed load leaves the program with its source texts.
    unload();
    QString file = path;
    // "German" becomes "German.qm", while a path that already ends in .qm is used as it is.
    if (QFileInfo(file).suffix() != QLatin1String("qm")) {
        file += QStringLiteral(".qm");
    }
    // QTranslator::load checks the file's magic and structure: a damaged file is refused.
    auto* language = new QTranslator();
    if (!QFileInfo(file).isFile() || !language->load(file) || language->isEmpty()) {
        delete language;
        return false;
    }
    QMutexLocker lock(&m_mutex);
    m_language = language;
    // Without an application object the language still serves translate(), but nothing is
    // installed.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::installTranslator(m_language);
    }
    return true;
}

void Translator::unload() {
    QMutexLocker lock(&m_mutex);
    if (m_language != nullptr) {
        if (QCoreApplication::instance() != nullptr) {
            // Taken out of the application before it is deleted, or the application would keep a
            // dangling pointer.
            QCoreApplication::removeTranslator(m_language);
        }
        delete m_language;
        m_language = nullptr;
    }
}

// Tries the shared context first and the given one second. Text found in neither comes back
// unchanged, so callers can show the result without a check.
QString Translator::translateIn(const char* context, const QString& text) const {
    if (text.isEmpty()) {
        return text;
    }
    QMutexLocker lock(&m_mutex);
    if (m_language == nullptr) {
        return text;
    }
    const QByteArray source = text.toUtf8();
    QString result = m_language->translate(vx::kTextContext, source.constData());
    if (result.isEmpty() && context != nullptr && *context != '\0') {
        result = m_language->translate(context, source.constData());
    }
    return result.isEmpty() ? text : result;
}

QString Translator::translate(const QString& text) {
    return translateIn(nullptr, text);
}

// For example, a label showing "Cancel" records that as source and "Abbrechen" as shown. After
// unload() it still shows "Abbrechen", which matches the record, so the lookup starts from
// "Cancel" again. Running it twice in one language changes nothing, which matters for an action
// reached both from a menu and from a toolbar.
QString Translator::translateRole(QObject* object, const char* role, const QString& shown,
                                  const char* context) {
    const QVariant source = object->property(sourceKey(role).constData());
    const QVariant last = object->property(shownKey(role).constData());
    // When the program has put a text of its own in since the last translation, that text is
    // the new source.
    const QString from = (source.isValid() && last.toString() == shown) ? source.toString() : shown;
    const QString result = translateIn(context, from);
    object->setProperty(sourceKey(role).constData(), from);
    object->setProperty(shownKey(role).constData(), result);
    return result;
}

void Translator::translateActions(QWidget* widget, const char* formContext, int depth) {
    if (depth > kMaxMenuDepth) {
        return;
    }
    for (QAction* action : widget->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        action->setText(translateRole(action, "text", action->text(), formContext));
        // An action with no tool tip of its own reports one made from its text; one equal to the
        // text needs no translation.
        if (!action->toolTip().isEmpty() && action->toolTip() != action->text()) {
            action->setToolTip(translateRole(action, "toolTip", action->toolTip(), formContext));
        }
        // A submenu's title is the text of its action, already translated above, so only the
        // entries inside remain.
        if (QMenu* menu = action->menu(); menu != nullptr && menu != widget) {
            translateActions(menu, formContext, depth + 1);
        }
    }
}

// Only texts that belong to the form are changed: a line edit gets its placeholder translated, not
// its content, and an editable combo box keeps its items.
void Translator::translateWidget(QWidget* widget, const char* context) {
    if (widget->isWindow() && !widget->windowTitle().isEmpty()) {
        widget->setWindowTitle(translateRole(widget, "windowTitle", widget->windowTitle(), context));
    }
    if (!widget->toolTip().isEmpty()) {
        widget->setToolTip(translateRole(widget, "toolTip", widget->toolTip(), context));
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (!label->text().isEmpty()) {
            label->setText(translateRole(label, "text", label->text(), context));
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (!button->text().isEmpty()) {
            button->setText(translateRole(button, "text", button->text(), context));
        }
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(translateRole(group, "title", group->title(), context));
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        if (!edit->placeholderText().isEmpty()) {
            edit->setPlaceholderText(translateRole(edit, "placeholder", edit->placeholderText(), context));
        }
    } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i) {
            // The tabs share one object for their records, so the index goes into the role:
            // "tab0", "tab1".
            const QByteArray role = "tab" + QByteArray::number(i);
            tabs->setTabText(i, translateRole(tabs, role.constData(), tabs->tabText(i), context));
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        if (!combo->isEditable()) {
            for (int i = 0; i < combo->count(); ++i) {
                const QByteArray role = "item" + QByteArray::number(i);
                combo->setItemText(i, translateRole(combo, role.constData(), combo->itemText(i), context));
            }
        }
    } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
        QTreeWidgetItem* header = tree->headerItem();
        for (int i = 0; header != nullptr && i < header->columnCount(); ++i) {
            // Header items are not QObjects and cannot hold properties; the tree keeps the records
            // for them.
            const QByteArray role = "column" + QByteArray::number(i);
            header->setText(i, translateRole(tree, role.constData(), header->text(i), context));
        }
    } else if (auto* table = qobject_cast<QTableWidget*>(widget)) {
        for (int i = 0; i < table->columnCount(); ++i) {
            if (QTableWidgetItem* item = table->horizontalHeaderItem(i)) {
                const QByteArray role = "column" + QByteArray::number(i);
                item->setText(translateRole(table, role.constData(), item->text(), context));
            }
        }
    }
    // A menu found among the children is left to the action that opens it; a menu on its own goes
    // through translateMenu().
    if (qobject_cast<QMenu*>(widget) == nullptr) {
        translateActions(widget, context, 0);
    }
}

void Translator::translateWindow(QWidget* window, int children, int /*flags*/) {
    if (window == nullptr) {
        return;
    }
    // Forms made with Designer keep their texts under the form's own name.
    const QByteArray formContext = window->objectName().toUtf8();
    translateWidget(window, formContext.constData());
    if (children != 0) {
        for (QWidget* child : window->findChildren<QWidget*>()) {
            translateWidget(child, formContext.constData());
        }
    }
}

void Translator::translateMenu(QWidget* menu) {
    if (menu != nullptr) {
        translateActions(menu, nullptr, 0);
    }
}

} // namespace ToralUtilities
