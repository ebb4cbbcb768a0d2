# GoogleTest: the system package natively; built from Debian's sources for a cross build,
# where no prebuilt Windows library exists.
if(CMAKE_CROSSCOMPILING)
    set(NEC_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources for cross builds")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(${NEC_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
    # Newer GoogleTest sources define these names themselves.
    foreach(lib gtest gtest_main gmock gmock_main)
        if(NOT TARGET GTest::${lib})
            add_library(GTest::${lib} ALIAS ${lib})
        endif()
    endforeach()
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Tests of a Wine cross build share one prefix per build folder (tools/wine/wine-run). A
# fixture prepares it first and stops its server last, so a run leaves no wineserver behind.
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine-run$")
    set(NEC_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    add_test(NAME wine_prefix_setup
        COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --prefix ${NEC_WINE_PREFIX} --setup)
    add_test(NAME wine_prefix_stop
        COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --prefix ${NEC_WINE_PREFIX} --stop)
    set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP nec_wine)
    set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP nec_wine)

    # Every discovered test joins the fixture. Discovery itself runs the program under Wine
    # when ctest starts, and the first run creates the prefix: allow it more than 5 s.
    function(gtest_discover_tests target)
        set(args ${ARGN})
        list(FIND args PROPERTIES at)
        if(at EQUAL -1)
            list(APPEND args PROPERTIES FIXTURES_REQUIRED nec_wine)
        else()
            math(EXPR at "${at} + 1")
            list(INSERT args ${at} FIXTURES_REQUIRED nec_wine)
        endif()
        if(NOT "DISCOVERY_TIMEOUT" IN_LIST args)
            list(APPEND args DISCOVERY_TIMEOUT 120)
        endif()
        _gtest_discover_tests(${target} ${args})
    endfunction()
endif()
