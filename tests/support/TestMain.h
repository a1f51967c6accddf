#pragma once

#include "ProgramKind.h"

#include <QCoreApplication>
#include <QTest>

// A QTest main that fixes the program kind before anything of the runtime runs.
#define QM_TEST_MAIN(TestClass, kind)                                                                        \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        SetCurrentProgram(kind);                                                                             \
        QCoreApplication app(argc, argv);                                                                    \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
