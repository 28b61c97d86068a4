#pragma once

#include <QObject>
#include <vector>

namespace vx::support::testing {

// Each test class of this executable; main runs them all.
QObject* pageSheetTest();
QObject* alignManagerTest();
QObject* folderBrowserTest();
QObject* guiThreadTest();

inline std::vector<QObject*> allTests() {
    return {pageSheetTest(), alignManagerTest(), folderBrowserTest(), guiThreadTest()};
}

} // namespace vx::support::testing
