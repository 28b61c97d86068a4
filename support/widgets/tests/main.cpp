/*
 * Runs the listed test objects one after another under a single QApplication; exits 0 when none
 * fails.
 */
#include "support/widgets/tests/SupportWidgetsTests.h"

#include <QApplication>
#include <QTest>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failed = 0;
    for (QObject* test : vx::support::testing::allTests()) {
        failed += QTest::qExec(test, argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
