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
