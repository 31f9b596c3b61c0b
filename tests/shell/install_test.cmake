# Installs a build into a fresh prefix and checks that the programs and the
# logo land in one folder and that the desktop entry starts the installed
# program by its full path.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DEXPECT_CLI=0|1 -P install_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(expected bin/nelvo-pdf-repair bin/logo.png)
if(EXPECT_CLI)
    list(APPEND expected bin/nelvo-pdf-repair-cli)
endif()
if(UNIX AND NOT APPLE)
    list(APPEND expected share/applications/nelvo-pdf-repair.desktop)
endif()
foreach(path IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()

if(UNIX AND NOT APPLE)
    file(STRINGS "${PREFIX}/share/applications/nelvo-pdf-repair.desktop" lines)
    foreach(line "Exec=\"${PREFIX}/bin/nelvo-pdf-repair\"" "Icon=${PREFIX}/bin/logo.png")
        if(NOT line IN_LIST lines)
            message(FATAL_ERROR "the desktop entry lacks the line: ${line}")
        endif()
    endforeach()
endif()
file(REMOVE_RECURSE "${PREFIX}")
