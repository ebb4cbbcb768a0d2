# Compiles through ccache when it is installed; a build without it works the same, only slower.
# A launcher the caller chose (CMAKE_CXX_COMPILER_LAUNCHER, also from the environment) wins.
#
# Every clone lives in a folder of its own (CI clones afresh each time). ccache hashes absolute
# paths and, for builds with debug information, the working folder; both differ from clone to
# clone, so paths are taken relative to the source folder (base_dir) and the working folder is
# left out of the hash (hash_dir off). The same commit in another folder then hits the cache.
# The debug information keeps the folder of the build that filled the cache; ctest and the
# programs do not read it.
option(NEC_CCACHE "Compile through ccache when it is installed" ON)
if(NEC_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(NEC_CCACHE_PROGRAM ccache)
    if(NEC_CCACHE_PROGRAM)
        set(nec_launcher ${CMAKE_COMMAND} -E env
            CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${NEC_CCACHE_PROGRAM})
        set(CMAKE_CXX_COMPILER_LAUNCHER ${nec_launcher})
        set(CMAKE_C_COMPILER_LAUNCHER ${nec_launcher})
        unset(nec_launcher)
    endif()
endif()
