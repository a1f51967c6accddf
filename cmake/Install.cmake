# `cmake --install <build> --prefix <OA folder>` lays the programs out as an OA
# installation expects them: <OA>/bin/ with both programs, the language files and an
# example Service.ini, and <OA>/logs/. Service.ini and setting.ini are never installed,
# so an existing installation keeps its own.
set(QM_INSTALL_BIN bin)

foreach(program QMBackup QMRecovery)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${QM_INSTALL_BIN})
    endif()
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/Language/ DESTINATION ${QM_INSTALL_BIN}/Language
        FILES_MATCHING PATTERN "*.ini")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/Service.ini.example DESTINATION ${QM_INSTALL_BIN})
install(DIRECTORY DESTINATION logs)

# Desktop entries beside the programs, with the absolute path of this installation.
set(QM_ICON_QMBackup ${PROJECT_SOURCE_DIR}/backup/res/bitmaps/icon128-256.png)
set(QM_ICON_QMRecovery ${PROJECT_SOURCE_DIR}/recovery/res/icon128.png)
foreach(program QMBackup QMRecovery)
    if(TARGET ${program})
        install(FILES ${QM_ICON_${program}} DESTINATION ${QM_INSTALL_BIN} RENAME ${program}.png)
        install(CODE "
            set(bin \"\${CMAKE_INSTALL_PREFIX}/${QM_INSTALL_BIN}\")
            configure_file(\"${PROJECT_SOURCE_DIR}/packaging/${program}.desktop.in\"
                           \"\${bin}/${program}.desktop\" @ONLY)
            file(CHMOD \"\${bin}/${program}.desktop\" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                 GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
            message(STATUS \"Installing: \${bin}/${program}.desktop\")")
    endif()
endforeach()
