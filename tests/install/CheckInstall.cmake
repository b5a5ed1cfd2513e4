# Installs the build into a scratch DESTDIR and checks that exactly the expected files land
# under the prefix, nothing outside it.
#   cmake -DBUILD_DIR=... -DSCRATCH=... -P CheckInstall.cmake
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
    opt/lumenveil-test/share/gnome-shell/extensions/lumenveil@quillmoor.com/extension.js
    opt/lumenveil-test/share/gnome-shell/extensions/lumenveil@quillmoor.com/metadata.json
    opt/lumenveil-test/share/icons/hicolor/scalable/apps/lumenveil.svg
    opt/lumenveil-test/share/lumenveil/kwin/windows.js
    opt/lumenveil-test/share/man/man1/lumenveil.1.gz
    opt/lumenveil-test/share/metainfo/com.quillmoor.lumenveil.metainfo.xml)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
