# Installs a build into a fresh prefix and checks that the programs and the
# logo land in one folder, that the desktop entry starts the installed program
# by its full path with the files it is given and offers it for PDFs, and that
# its icon is in the icon theme: scalable, and 256 by 256 pixels.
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
set(icon_svg share/icons/hicolor/scalable/apps/nelvo-pdf-repair.svg)
set(icon_png share/icons/hicolor/256x256/apps/nelvo-pdf-repair.png)
if(UNIX AND NOT APPLE)
    list(APPEND expected share/applications/nelvo-pdf-repair.desktop ${icon_svg} ${icon_png})
endif()
foreach(path IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()

if(UNIX AND NOT APPLE)
    file(STRINGS "${PREFIX}/share/applications/nelvo-pdf-repair.desktop" lines)
    foreach(line "Exec=\"${PREFIX}/bin/nelvo-pdf-repair\" %F" "Icon=nelvo-pdf-repair"
                 "MimeType=application/pdf;")
        if(NOT line IN_LIST lines)
            message(FATAL_ERROR "the desktop entry lacks the line: ${line}")
        endif()
    endforeach()

    file(READ "${PREFIX}/${icon_svg}" svg LIMIT 4096)
    if(NOT svg MATCHES "<svg")
        message(FATAL_ERROR "not an SVG image: ${icon_svg}")
    endif()
    # A PNG file: the signature, then the IHDR chunk with width and height as
    # 32-bit big-endian numbers.
    file(READ "${PREFIX}/${icon_png}" png HEX LIMIT 24)
    if(NOT png MATCHES "^89504e470d0a1a0a0000000d49484452")
        message(FATAL_ERROR "not a PNG image: ${icon_png}")
    endif()
    string(SUBSTRING "${png}" 32 16 size)
    if(NOT size STREQUAL "0000010000000100")
        message(FATAL_ERROR "${icon_png} is not 256 by 256 pixels (IHDR size ${size})")
    endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
