# clang-tidy runs on every source of a target when CMAKE_CXX_CLANG_TIDY is set (the lint
# preset), also on the ones the build generates (Qt's resource and meta-object code): those are
# not ours to tidy. clang-tidy takes its configuration from the nearest .clang-tidy above a
# source, so one at the top of the build folder turns the checks off there. It refuses to run
# with no check at all; the one left looks at headers only, and the project's headers are
# checked where the project's own sources include them anyway.
if(CMAKE_CXX_CLANG_TIDY)
    file(WRITE ${CMAKE_BINARY_DIR}/.clang-tidy
        "# Written by cmake/Lint.cmake: generated sources are not linted.\n"
        "Checks: '-*,misc-definitions-in-headers'\n")
endif()

# A repeated build checks again only the files whose preprocessed text, compiler arguments or
# clang-tidy configuration changed (cmake/clang-tidy-cached), as ccache does for the compiler.
option(NEC_TIDY_CACHE "Remember the files clang-tidy found clean" ON)
if(CMAKE_CXX_CLANG_TIDY AND NEC_TIDY_CACHE AND CMAKE_HOST_UNIX)
    set(CMAKE_CXX_CLANG_TIDY
        ${PROJECT_SOURCE_DIR}/cmake/clang-tidy-cached ${PROJECT_SOURCE_DIR} ${CMAKE_CXX_CLANG_TIDY})
endif()
