# nelvo_windows_manifest(TARGET): embeds the application manifest in a Windows
# program (long paths, Windows 10 compatibility); elsewhere it does nothing.
function(nelvo_windows_manifest target)
    if(NOT WIN32)
        return()
    endif()
    set(NELVO_MANIFEST_XML ${PROJECT_SOURCE_DIR}/cmake/windows-manifest.xml)
    set(rc ${PROJECT_BINARY_DIR}/windows-manifest.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows-manifest.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    # MSVC would add a manifest of its own beside the embedded one.
    if(MSVC)
        target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
endfunction()
