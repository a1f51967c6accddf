# Qt's headers are most of what a file of ours costs to compile. Two precompiled headers,
# each built once, serve every target: the Qt Core headers the programs use most, and the
# whole of Qt Core for the tests and benchmarks, whose <QtTest> includes all of it.
# GCC takes a precompiled header only where the flags, and every macro defined when it was
# made, are the same; so the two donors compile with what all targets share (qm_common_cfg
# and Qt Core) and nothing else, and a target's own macros stay out of them.
option(QM_PRECOMPILED_HEADERS "Compile Qt's headers once for all targets" ON)

function(qm_targets_below dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        qm_targets_below(${sub} below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# A donor is a library of one empty file: CMake makes a target's header only for the
# languages of its sources.
function(qm_add_precompiled_donor name)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "")
    add_library(${name} OBJECT ${source})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF)
    target_link_libraries(${name} PRIVATE qm_common_cfg Qt6::Core)
    target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()

# Every executable and static library of ours reuses a donor's header; the objects of
# qt_add_resources and the donors themselves are left alone.
function(qm_use_precompiled_headers)
    if(NOT QM_PRECOMPILED_HEADERS)
        return()
    endif()
    qm_add_precompiled_donor(qm_pch_programs
        <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QDirIterator> <QElapsedTimer> <QFile>
        <QFileInfo> <QHash> <QList> <QMutex> <QObject> <QProcess> <QRegularExpression> <QSet> <QString>
        <QStringList> <QThread> <QVariant> <functional> <memory> <vector>)
    qm_add_precompiled_donor(qm_pch_tests <QtCore/QtCore>)

    qm_targets_below(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
            continue()
        endif()
        get_target_property(dir ${target} SOURCE_DIR)
        if(dir MATCHES "^${PROJECT_SOURCE_DIR}/(tests|bench)(/|$)")
            target_precompile_headers(${target} REUSE_FROM qm_pch_tests)
        else()
            target_precompile_headers(${target} REUSE_FROM qm_pch_programs)
        endif()
    endforeach()
endfunction()
