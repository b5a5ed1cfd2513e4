# Fails when the newest GNOME Shell the tests run, the one in the Debian unstable root, is not
# among the Shells the built extension declares: that Shell would call it out of date.
#   cmake -DROOTS=... -DEXTENSIONS=<build>/share/gnome-shell/extensions -P ShellDeclaresNewest.cmake
# LUMENVEIL_ROOTS in the environment overrides ROOTS, as it does for the roots' own tests.
cmake_minimum_required(VERSION 3.25)
if(NOT "$ENV{LUMENVEIL_ROOTS}" STREQUAL "")
    set(ROOTS "$ENV{LUMENVEIL_ROOTS}")
elseif(NOT ROOTS)
    set(ROOTS /var/cache/lumenveil/roots)
endif()
set(root "${ROOTS}/sid")
set(marker "${root}/.lumenveil-root")
if(EXISTS "${marker}")
    file(STRINGS "${marker}" suite LIMIT_COUNT 1)
endif()
if(NOT suite STREQUAL "suite unstable")
    message(FATAL_ERROR "${root} is not a finished Debian unstable root (the test DebianRoot.sid "
        "makes it)")
endif()

# The installed gnome-shell's version in the root's package database; only the lines that
# matter, which hold no list separators.
file(STRINGS "${root}/var/lib/dpkg/status" fields REGEX "^(Package|Status|Version): ")
set(package "")
set(installed FALSE)
foreach(field IN LISTS fields)
    if(field MATCHES "^Package: (.*)$")
        set(package "${CMAKE_MATCH_1}")
        set(installed FALSE)
    elseif(package STREQUAL "gnome-shell" AND field MATCHES "^Status: .* installed$")
        set(installed TRUE)
    elseif(package STREQUAL "gnome-shell" AND installed
           AND field MATCHES "^Version: ([0-9]+:)?([0-9]+)")
        set(newest "${CMAKE_MATCH_2}")
    endif()
endforeach()
if(NOT newest)
    message(FATAL_ERROR "gnome-shell is not installed in ${root}")
endif()

file(GLOB metadata_files "${EXTENSIONS}/*/metadata.json")
set(declared)
foreach(metadata IN LISTS metadata_files)
    file(READ "${metadata}" json)
    string(JSON count LENGTH "${json}" shell-version)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON version GET "${json}" shell-version ${index})
        list(APPEND declared "${version}")
    endforeach()
endforeach()
if(NOT newest IN_LIST declared)
    list(JOIN declared ", " declared)
    message(FATAL_ERROR "Debian unstable's GNOME Shell is ${newest}, and the extension declares "
        "only ${declared} (in ${EXTENSIONS}): raise LUMENVEIL_SHELL_NEWEST in CMakeLists.txt "
        "to it once the tests pass there")
endif()
message(STATUS "Debian unstable's GNOME Shell ${newest} is declared")
