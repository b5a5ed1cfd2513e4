# Installs the build into a scratch DESTDIR and checks that exactly the expected files land
# under the prefix, nothing outside it; of the GNOME Shell extension both forms, each declaring
# only Shells that load its form, together one run of Shells with no gap and none twice.
#   cmake -DBUILD_DIR=... -DSCRATCH=... -DMODULES_FROM=45 -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${SCRATCH}
            ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /opt/lumenveil-test
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(GLOB_RECURSE installed RELATIVE "${SCRATCH}" "${SCRATCH}/*")
list(SORT installed)
set(expected
    opt/lumenveil-test/bin/lumenveil
    opt/lumenveil-test/share/applications/lumenveil.desktop
    opt/lumenveil-test/share/doc/lumenveil/changelog.gz
    opt/lumenveil-test/share/doc/lumenveil/copyright
    opt/lumenveil-test/share/gnome-shell/extensions/lumenveil-legacy@quillmoor.com/extension.js
    opt/lumenveil-test/share/gnome-shell/extensions/lumenveil-legacy@quillmoor.com/metadata.json
    opt/lumenveil-test/share/gnome-shell/extensions/lumenveil@quillmoor.com/extension.js
    opt/lumenveil-test/share/gnome-shell/extensions/lumenveil@quillmoor.com/metadata.json
    opt/lumenveil-test/share/icons/hicolor/scalable/apps/lumenveil.svg
    opt/lumenveil-test/share/lumenveil/kwin/windows.js
    opt/lumenveil-test/share/man/man1/lumenveil.1.gz
    opt/lumenveil-test/share/metainfo/com.quillmoor.lumenveil.metainfo.xml)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()

set(extensions "${SCRATCH}/opt/lumenveil-test/share/gnome-shell/extensions")
set(declared)
foreach(uuid lumenveil-legacy@quillmoor.com lumenveil@quillmoor.com)
    file(READ "${extensions}/${uuid}/metadata.json" json)
    string(JSON named GET "${json}" uuid)
    if(NOT named STREQUAL uuid)
        message(FATAL_ERROR "${uuid}/metadata.json names ${named}: the Shell would refuse it")
    endif()
    # A module exports its extension; the Shells' own imports have no export.
    file(STRINGS "${extensions}/${uuid}/extension.js" exports REGEX "^export ")
    string(JSON count LENGTH "${json}" shell-version)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON version GET "${json}" shell-version ${index})
        if(version IN_LIST declared)
            message(FATAL_ERROR "GNOME Shell ${version} is declared by both forms")
        endif()
        list(APPEND declared ${version})
        if(exports AND version LESS MODULES_FROM)
            message(FATAL_ERROR "${uuid} is ES modules but declares GNOME Shell ${version}")
        elseif(NOT exports AND NOT version LESS MODULES_FROM)
            message(FATAL_ERROR "${uuid} has the Shell's own imports but declares GNOME Shell "
                "${version}, which loads modules")
        endif()
    endforeach()
endforeach()
list(SORT declared COMPARE NATURAL)
list(GET declared 0 oldest)
foreach(version IN LISTS declared)
    if(NOT version EQUAL oldest)
        message(FATAL_ERROR "the Shells declared skip ${oldest}: ${declared}")
    endif()
    math(EXPR oldest "${oldest} + 1")
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
