# What `cmake --install` puts where. On Linux: the programs, the desktop entry, the icon in the
# hicolor theme, the manual pages and the documentation. On Windows a flat folder (the ZIP):
# the programs beside a read-me and the licence.
include(GNUInstallDirs)

set(NEC_DATA ${PROJECT_SOURCE_DIR}/data)
set(NEC_DATA_OUT ${PROJECT_BINARY_DIR}/data)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
    set(NEC_INSTALL_BIN .)
else()
    set(NEC_INSTALL_BIN ${CMAKE_INSTALL_BINDIR})
endif()
# The window is missing where its toolkit is (or where NEC_BUILD_UI is off).
foreach(program nec-decoder nec-decode)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${NEC_INSTALL_BIN})
    endif()
endforeach()

if(WIN32)
    # Notepad and the console expect CRLF; the sources keep LF.
    configure_file(${NEC_DATA}/README-Windows.txt ${NEC_DATA_OUT}/README-Windows.txt
        @ONLY NEWLINE_STYLE CRLF)
    configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${NEC_DATA_OUT}/LICENSE.txt
        @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${NEC_DATA_OUT}/README-Windows.txt ${NEC_DATA_OUT}/LICENSE.txt
        DESTINATION .)
    return()
endif()

set(NEC_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/nec-decoder)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${NEC_DOC_DIR})
# The README shows it by this relative path.
install(FILES ${PROJECT_SOURCE_DIR}/docs/screenshot.png DESTINATION ${NEC_DOC_DIR}/docs)

set(NEC_MAN_PAGES nec-decode)
if(TARGET nec-decoder)
    list(APPEND NEC_MAN_PAGES nec-decoder)
    install(FILES ${NEC_DATA}/nec-decoder.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    set(NEC_ICONS ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    install(FILES ${NEC_DATA}/icons/nec-decoder.svg DESTINATION ${NEC_ICONS}/scalable/apps)
    # Pre-rendered by scripts/render-icons.sh, so the build needs no SVG renderer.
    foreach(size 16 32 48 64 128 256)
        install(FILES ${NEC_DATA}/icons/hicolor/${size}x${size}/apps/nec-decoder.png
            DESTINATION ${NEC_ICONS}/${size}x${size}/apps)
    endforeach()
endif()

# Manual pages go out compressed, as man-db and Debian expect; -n keeps the output the same
# from build to build.
find_program(NEC_GZIP gzip)
set(NEC_MAN_OUT)
foreach(page IN LISTS NEC_MAN_PAGES)
    set(source ${NEC_DATA}/man/${page}.1)
    if(NEC_GZIP)
        set(out ${NEC_DATA_OUT}/man/${page}.1.gz)
        add_custom_command(OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -E copy ${source} ${NEC_DATA_OUT}/man/${page}.1
            COMMAND ${NEC_GZIP} -9 -n -f ${NEC_DATA_OUT}/man/${page}.1
            DEPENDS ${source}
            COMMENT "Compressing the manual page ${page}.1"
            VERBATIM)
    else()
        set(out ${source})
    endif()
    list(APPEND NEC_MAN_OUT ${out})
endforeach()
add_custom_target(nec_man_pages ALL DEPENDS ${NEC_MAN_OUT})
install(FILES ${NEC_MAN_OUT} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
